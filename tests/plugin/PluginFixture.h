// Shared set-up of the plug-in tests: a Unity host with the plug-in built against the fake core.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "D3D11Support.h"
#include "FakeCore.h"
#include "LibraryPath.h"
#include "UnityHost.h"

namespace plugin_test {

// The head pose and eye data used across the tests.
HeadPose MakeHeadPose(VskQuaternion rotation, VskVector3 position);
EyeData MakeEyeData(float ipdMillimetres);
ControllerData MakeConnectedController();

std::vector<std::string> TraceTexts(const unity_host::HostRecorder& record);

class PluginHostTest : public ::testing::Test {
protected:
    void SetUp() override { fake_core::Reset(); }

    // Options of a host whose Unity renders with Direct3D 11 on this test's device.
    unity_host::UnityHost::Options WithDevice(unity_host::UnityHost::Options options = {});
    ID3D11Device* Device();

    // A host with the plug-in loaded (UnityPluginLoad has run).
    std::unique_ptr<unity_host::UnityHost> LoadHost(unity_host::UnityHost::Options options = {});
    // Loaded, initialized, started and the preview connected at fps.
    std::unique_ptr<unity_host::UnityHost> StartPreview(int fps = 72, unity_host::UnityHost::Options options = {});
    // Makes sure a head-pose fetch has happened and the controllers have caught up with it: a frame to
    // start the fetch clock (if it has not run yet), a second later the fetching frame, one more frame
    // for the tick and the controller updates.
    void FetchAndSettle(unity_host::UnityHost& host);
    // Runs one frame and returns the export calls the fake core saw during it.
    std::vector<std::string> FrameCalls(unity_host::UnityHost& host);
    // Runs the main thread's part of a frame and returns the calls the input side made in it.
    std::vector<std::string> InputCalls(unity_host::UnityHost& host);

private:
    vsktest::Gpu m_Gpu;
};

}  // namespace plugin_test
