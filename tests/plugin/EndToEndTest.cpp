// The Unity host, the plug-in, the real core and the headset service together: what Unity sees is
// what the service tracks, converted into Unity's frame.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "HeadsetService.h"
#include "LibraryPath.h"
#include "UnityHost.h"
#include "ScopedWorkingDirectory.h"

using namespace plugin_test;
using namespace VeskSdkService::Interface;

namespace {

iVector3 Vector(double x, double y, double z) {
    iVector3 v;
    v.x = x;
    v.y = y;
    v.z = z;
    return v;
}

iQuaternion Rotation(double x, double y, double z, double w) {
    iQuaternion q;
    q.x = x;
    q.y = y;
    q.z = z;
    q.w = w;
    return q;
}

bool Near(const std::optional<unity_host::FeatureValue>& value, std::initializer_list<float> expected) {
    if (!value) return false;
    int i = 0;
    for (float e : expected) {
        if (std::abs(value->axis[i++] - e) > 1e-6f) return false;
    }
    return true;
}

TEST(EndToEndTest, UnitySeesTheServicesPoseAndControllers) {
    vesk::test::ScopedWorkingDirectory workingDirectory;  // the core writes its log below it

    vesk::headset::HeadsetService service({"127.0.0.1", 0});
    const int port = service.Start();
    iHeadPose pose;
    pose.rotation = Rotation(0.1, 0.2, 0.3, 0.9);
    pose.position = Vector(1.0, 2.0, 3.0);
    pose.poseTimeStampNs = pose.poseFetchTimeNs = 1000;
    pose.expectedDisplayTimeNs = 2000;
    service.SetHeadPose(pose);
    iEyeData eyes;
    eyes.near_ = 0.1;
    eyes.far_ = 1000.0;
    eyes.left_ = eyes.bottom_ = -0.1;
    eyes.right_ = eyes.top_ = 0.1;
    eyes.ipd_ = 64.0;
    service.SetEyeData(eyes);
    iCDataGroup controllers;
    controllers.left.isConnect = 1;
    controllers.left.button = 0x10;
    controllers.left.triggerForce = 5;
    controllers.left.position = Vector(0.5, 1.5, -0.25);
    controllers.left.rotation = Rotation(0.0, 0.6, 0.0, 0.8);
    service.SetControllers(controllers);

    unity_host::UnityHost::Options options;
    options.threaded = true;
    unity_host::UnityHost host(options);
    ASSERT_TRUE(host.Load(LibraryPath("libUnityVeskVR.so"))) << host.LastError();
    ASSERT_TRUE(host.Initialize());
    ASSERT_TRUE(host.Start());
    ASSERT_TRUE(host.ConnectDirectPreview("127.0.0.1", port, 72, 1440));

    const unity_host::HostRecorder& record = host.Record();
    auto seen = [&] {
        return Near(record.Value(0, "DevicePosition"), {-1.0f, -2.0f, 3.0f}) &&
               Near(record.Value(0, "DeviceRotation"), {0.1f, 0.2f, -0.3f, 0.9f}) &&
               Near(record.Value(0, "LeftEyePosition"), {-1.032f, -2.0f, 3.0f}) &&
               Near(record.Value(1, "ControllerPosition"), {0.5f, 1.5f, -0.25f}) &&
               Near(record.Value(1, "ControllerRotation"), {0.0f, 0.6f, 0.0f, 0.8f});
    };
    // The core connects after a pause of its own; then a few frames bring the pose to Unity.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!seen() && std::chrono::steady_clock::now() < deadline) {
        host.Frame();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    host.SyncGraphics();
    ASSERT_TRUE(seen()) << record.DescribeDevices();
    EXPECT_TRUE(record.Value(1, "X")->binary);
    EXPECT_TRUE(record.Value(1, "TriggerButton")->binary);
    EXPECT_FLOAT_EQ(record.Value(1, "Trigger")->axis[0], 0.5f);
    EXPECT_TRUE(record.Refusals().empty());

    host.Stop();
    host.Shutdown();
    host.Unload();
}

}  // namespace
