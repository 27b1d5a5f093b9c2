/*
 * Helpers for the plug-in tests. Free builders make the fake core's head pose, eye data and
 * connected controller. PluginHostTest loads a host on the fake plug-in library, drives its frames
 * and captures the export calls the fake core records. Device creates the Direct3D 11 device on
 * first use and keeps it in the fixture, so WithDevice and any later call in one test share that
 * one device.
 */
#include "PluginFixture.h"

namespace plugin_test {

HeadPose MakeHeadPose(VskQuaternion rotation, VskVector3 position) {
    HeadPose pose{};
    pose.rotation = rotation;
    pose.position = position;
    // The three times are distinct and ordered, 1000 < 2000 < 3000, so a time copied into the
    // wrong field shows up in a comparison.
    pose.poseTimeStampNs = 1000;
    pose.poseFetchTimeNs = 2000;
    pose.expectedDisplayTimeNs = 3000;
    return pose;
}

EyeData MakeEyeData(float ipdMillimetres) {
    // This is the symmetric frustum from the projection test: near 0.1, far 1000, ±0.1 on both
    // axes. It gives a scale of 1 on x and y, so only the IPD varies between callers.
    return EyeData{0.1f, 1000.0f, -0.1f, 0.1f, -0.1f, 0.1f, ipdMillimetres};
}

ControllerData MakeConnectedController() {
    ControllerData controller{};
    controller.isConnect = 1;
    return controller;
}

std::vector<std::string> TraceTexts(const unity_host::HostRecorder& record) {
    std::vector<std::string> texts;
    for (const unity_host::TraceLine& line : record.Traces()) texts.push_back(line.text);
    return texts;
}

unity_host::UnityHost::Options PluginHostTest::WithDevice(unity_host::UnityHost::Options options) {
    options.offer.device = Device();
    return options;
}

ID3D11Device* PluginHostTest::Device() {
    // The GPU is made only while m_Gpu has no device, so repeated calls return the same device.
    if (!m_Gpu.device) m_Gpu = vsktest::MakeGpu();
    return m_Gpu.device.Get();
}

std::unique_ptr<unity_host::UnityHost> PluginHostTest::LoadHost(unity_host::UnityHost::Options options) {
    auto host = std::make_unique<unity_host::UnityHost>(options);
    EXPECT_TRUE(host->Load(LibraryPath("libUnityVeskVRFake.so"))) << host->LastError();
    return host;
}

std::unique_ptr<unity_host::UnityHost> PluginHostTest::StartPreview(int fps, unity_host::UnityHost::Options options) {
    auto host = LoadHost(options);
    EXPECT_TRUE(host->Initialize());
    EXPECT_TRUE(host->Start());
    EXPECT_TRUE(host->ConnectDirectPreview("127.0.0.1", 45999, fps, 1440));
    return host;
}

void PluginHostTest::FetchAndSettle(unity_host::UnityHost& host) {
    host.Frame();
    fake_core::AdvanceClockMs(1000);
    host.RunFrames(2);
}

std::vector<std::string> PluginHostTest::FrameCalls(unity_host::UnityHost& host) {
    // The calls are cleared before the frame and collected after SyncGraphics, so the graphics
    // thread's calls for this frame are included.
    fake_core::ClearCalls();
    host.Frame();
    host.SyncGraphics();
    return fake_core::Calls();
}

std::vector<std::string> PluginHostTest::InputCalls(unity_host::UnityHost& host) {
    // Graphics work still pending is synced before the clear, so its calls are not counted and
    // only UpdateInput's calls remain.
    host.SyncGraphics();
    fake_core::ClearCalls();
    host.UpdateInput();
    return fake_core::Calls();
}

}  // namespace plugin_test
