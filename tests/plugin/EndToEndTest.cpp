// The Unity host, the plug-in, the real core and the headset service together: what Unity sees is
// what the service tracks, converted into Unity's frame.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <thread>

#include "HeadsetService.h"
#include "LibraryPath.h"
#include "SampleStructs.h"
#include "ScopedWorkingDirectory.h"
#include "UnityHost.h"

using namespace plugin_test;
using namespace VeskSdkService::Interface;

namespace {

bool Near(const std::optional<unity_host::FeatureValue>& value, std::initializer_list<double> expected) {
    if (!value) return false;
    int i = 0;
    for (double e : expected) {
        if (std::abs(value->axis[i++] - static_cast<float>(e)) > 1e-6f) return false;
    }
    return true;
}

TEST(EndToEndTest, UnitySeesTheServicesPoseAndControllers) {
    vesk::test::ScopedWorkingDirectory workingDirectory;  // the core writes its log below it

    vesk::headset::HeadsetService service({"127.0.0.1", 0});
    const int port = service.Start();
    const iHeadPose pose = vesk::test::SampleHeadPose();
    const iEyeData eyes = vesk::test::SampleEyeData();
    const iCDataGroup controllers = vesk::test::SampleControllers();  // left connected, right not
    service.SetHeadPose(pose);
    service.SetEyeData(eyes);
    service.SetControllers(controllers);

    unity_host::UnityHost::Options options;
    options.threaded = true;
    unity_host::UnityHost host(options);
    ASSERT_TRUE(host.Load(LibraryPath("libUnityVeskVR.so"))) << host.LastError();
    ASSERT_TRUE(host.Initialize());
    ASSERT_TRUE(host.Start());
    ASSERT_TRUE(host.ConnectDirectPreview("127.0.0.1", port, 72, 1440));

    // Unity's frame: rotation (x, y, -z, w), position (-x, -y, z); eyes half the IPD to each side.
    const iQuaternion& r = pose.rotation;
    const iVector3& p = pose.position;
    const double halfIpd = static_cast<float>(eyes.ipd_) / 1000.0f / 2;
    const iControllerData& left = controllers.left;
    const unity_host::HostRecorder& record = host.Record();
    auto seen = [&] {
        return Near(record.Value(0, "DevicePosition"), {-p.x, -p.y, p.z}) &&
               Near(record.Value(0, "DeviceRotation"), {r.x, r.y, -r.z, r.w}) &&
               Near(record.Value(0, "LeftEyePosition"), {-p.x - halfIpd, -p.y, p.z}) &&
               Near(record.Value(0, "RightEyePosition"), {-p.x + halfIpd, -p.y, p.z}) &&
               Near(record.Value(1, "ControllerPosition"), {left.position.x, left.position.y, left.position.z}) &&
               Near(record.Value(1, "ControllerRotation"),
                    {left.rotation.x, left.rotation.y, left.rotation.z, left.rotation.w});
    };
    // The core connects after a pause of its own; then a few frames bring the pose to Unity.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!seen() && std::chrono::steady_clock::now() < deadline) {
        host.Frame();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    host.SyncGraphics();
    ASSERT_TRUE(seen()) << record.DescribeDevices();

    EXPECT_TRUE(Near(record.Value(1, "Joystick"), {left.joyStickPos.x, left.joyStickPos.y}));
    EXPECT_FLOAT_EQ(record.Value(1, "Trigger")->axis[0], static_cast<float>(left.triggerForce / 10.0));
    EXPECT_TRUE(record.Value(1, "TriggerButton")->binary);
    EXPECT_FALSE(record.Value(1, "GripButton")->binary) << "the grip force is the most negative int";
    EXPECT_EQ(record.ConnectedDevices(), (std::vector<UnityXRInternalInputDeviceId>{0, 1}));
    EXPECT_TRUE(record.Refusals().empty());

    host.Stop();
    host.Shutdown();
    host.Unload();
}

}  // namespace
