// Plug-in entry: what it registers with Unity, the display callbacks, and the preview export.
#include <gtest/gtest.h>

#include "PluginFixture.h"

using namespace plugin_test;
using unity_host::HostSubsystem;

namespace {

class DisplayEntryTest : public PluginHostTest {};

TEST_F(DisplayEntryTest, LoadRegistersBothSubsystemsAndInitializeTheirTables) {
    auto host = LoadHost();
    host.reset();
    EXPECT_TRUE(fake_core::Calls().empty()) << "the core's own Unity entries must not be the ones called";
    host = LoadHost();
    HostSubsystem* display = host->Display();
    HostSubsystem* input = host->Input();
    ASSERT_NE(display, nullptr);
    ASSERT_NE(input, nullptr);
    EXPECT_EQ(display->pluginName, "UnityVeskVR");
    EXPECT_EQ(display->id, "VeskVR display");
    EXPECT_EQ(input->pluginName, "UnityVeskVR");
    EXPECT_EQ(input->id, "VeskVR input");
    EXPECT_NE(display->lifecycle.userData, nullptr);
    EXPECT_EQ(input->lifecycle.userData, nullptr);
    EXPECT_FALSE(display->graphics);
    EXPECT_FALSE(input->input);

    ASSERT_TRUE(host->Initialize());
    ASSERT_TRUE(display->graphics && display->display);
    EXPECT_EQ(display->graphics->userData, display->lifecycle.userData);
    EXPECT_EQ(display->display->userData, display->lifecycle.userData);
    EXPECT_EQ(display->display->UpdateDisplayState, nullptr);
    EXPECT_NE(display->display->QueryMirrorViewBlitDesc, nullptr);
    for (auto entry : {display->graphics->Start == nullptr, display->graphics->SubmitCurrentFrame == nullptr,
                       display->graphics->PopulateNextFrameDesc == nullptr, display->graphics->Stop == nullptr,
                       display->graphics->BlitToMirrorViewRenderTarget == nullptr})
        EXPECT_FALSE(entry);

    ASSERT_TRUE(input->input);
    const UnityXRInputProvider& table = *input->input;
    EXPECT_EQ(table.userData, nullptr);
    EXPECT_EQ(table.UpdateDeviceConfig, nullptr);
    EXPECT_EQ(table.TryGetDeviceStateAtTime, nullptr);
    for (bool missing : {table.Tick == nullptr, table.FillDeviceDefinition == nullptr,
                         table.UpdateDeviceState == nullptr, table.HandleEvent == nullptr,
                         table.HandleRecenter == nullptr, table.HandleHapticImpulse == nullptr,
                         table.HandleHapticBuffer == nullptr, table.QueryHapticCapabilities == nullptr,
                         table.HandleHapticStop == nullptr, table.QueryTrackingOriginMode == nullptr,
                         table.QuerySupportedTrackingOriginModes == nullptr, table.SetTrackingOriginMode == nullptr})
        EXPECT_FALSE(missing);
}

TEST_F(DisplayEntryTest, DisplayCallbacksWithoutAProviderFail) {
    auto host = LoadHost();
    HostSubsystem* display = host->Display();
    void* context = display->lifecycle.userData;
    const UnitySubsystemHandle handle = display->Handle();
    EXPECT_EQ(display->lifecycle.Start(handle, context), kUnitySubsystemErrorCodeFailure) << "before Initialize";
    display->lifecycle.Stop(handle, context);
    display->lifecycle.Shutdown(handle, context);

    ASSERT_TRUE(host->Initialize());
    ASSERT_TRUE(host->Start());
    host->RunFrames(2);
    host->Stop();
    host->Shutdown();

    // Unity keeps the tables; a late call must not reach the deleted provider.
    const UnityXRDisplayGraphicsThreadProvider gfx = *display->graphics;
    const UnityXRDisplayProvider provider = *display->display;
    UnityXRRenderingCapabilities capabilities{};
    UnityXRFrameSetupHints hints{};
    UnityXRNextFrameDesc next{};
    UnityXRMirrorViewRenderTargetDesc target{};
    const UnityXRMirrorViewBlitInfo blitInfo{&target, 0, 0};
    UnityXRMirrorViewBlitDesc blitDesc{};
    EXPECT_EQ(gfx.Start(handle, context, &capabilities), kUnitySubsystemErrorCodeFailure);
    EXPECT_EQ(gfx.PopulateNextFrameDesc(handle, context, &hints, &next), kUnitySubsystemErrorCodeFailure);
    EXPECT_EQ(gfx.SubmitCurrentFrame(handle, context), kUnitySubsystemErrorCodeFailure);
    EXPECT_EQ(gfx.BlitToMirrorViewRenderTarget(handle, context, blitInfo), kUnitySubsystemErrorCodeFailure);
    EXPECT_EQ(gfx.Stop(handle, context), kUnitySubsystemErrorCodeFailure);
    EXPECT_EQ(provider.QueryMirrorViewBlitDesc(handle, context, blitInfo, &blitDesc), kUnitySubsystemErrorCodeFailure);
    EXPECT_EQ(display->lifecycle.Start(handle, context), kUnitySubsystemErrorCodeFailure);
    display->lifecycle.Stop(handle, context);
    display->lifecycle.Shutdown(handle, context);

    // A later Initialize brings a fresh provider.
    ASSERT_TRUE(host->Initialize());
    EXPECT_EQ(display->graphics->Start(handle, context, &capabilities), kUnitySubsystemErrorCodeSuccess);
    EXPECT_EQ(display->graphics->PopulateNextFrameDesc(handle, context, &hints, &next), kUnitySubsystemErrorCodeSuccess);
    EXPECT_EQ(display->graphics->Stop(handle, context), kUnitySubsystemErrorCodeSuccess);
}

TEST_F(DisplayEntryTest, DisplayStopAndStartLeaveThePreviewDisconnected) {
    auto host = StartPreview();
    FetchAndSettle(*host);
    HostSubsystem* display = host->Display();
    fake_core::ClearCalls();
    display->lifecycle.Stop(display->Handle(), display->lifecycle.userData);
    EXPECT_EQ(display->lifecycle.Start(display->Handle(), display->lifecycle.userData), kUnitySubsystemErrorCodeSuccess);
    EXPECT_TRUE(fake_core::Calls().empty()) << "the encoder is not shut down by the lifecycle Stop";

    fake_core::AdvanceClockMs(1000);
    EXPECT_EQ(FrameCalls(*host), std::vector<std::string>{"VSK_Update_PC(0.000000)"});
}

TEST_F(DisplayEntryTest, ConnectRefusesBadRequestsAndChangesNothing) {
    auto host = LoadHost();
    host->Initialize();
    host->Start();
    host->Record().ClearHistory();
    fake_core::ClearCalls();

    struct Request {
        const char* ip;
        int32_t port, fps, resolution;
    };
    const Request refused[] = {
        {nullptr, 45999, 72, 1440}, {"127.0.0.1", 0, 72, 1440},  {"127.0.0.1", -1, 72, 1440},
        {"127.0.0.1", 65536, 72, 1440}, {"127.0.0.1", 45999, 0, 1440}, {"127.0.0.1", 45999, -72, 1440},
        {"127.0.0.1", 45999, 72, 0},    {"127.0.0.1", 45999, 72, -1},
    };
    for (const Request& r : refused) {
        EXPECT_FALSE(host->ConnectDirectPreview(r.ip, r.port, r.fps, r.resolution))
            << (r.ip ? r.ip : "null") << ":" << r.port << " " << r.fps << " fps " << r.resolution;
    }
    EXPECT_TRUE(fake_core::Calls().empty());
    FetchAndSettle(*host);
    EXPECT_TRUE(host->Record().Writes().empty()) << "the preview must still count as disconnected";

    fake_core::ClearCalls();
    EXPECT_TRUE(host->ConnectDirectPreview("10.0.0.2", 1, 1, 1));
    EXPECT_TRUE(host->ConnectDirectPreview("10.0.0.3", 65535, 72, 1440));
    EXPECT_EQ(fake_core::Calls(),
              (std::vector<std::string>{"VSK_ConnectClient(10.0.0.2,1)", "VSK_ConnectClient(10.0.0.3,65535)"}));
    EXPECT_EQ(host->GetSubmitIndex(), 0);
}

TEST_F(DisplayEntryTest, ConnectNeedsALoadedPlugin) {
    unity_host::UnityHost host;
    ASSERT_TRUE(host.Open(LibraryPath("libUnityVeskVRFake.so"))) << host.LastError();
    EXPECT_FALSE(host.ConnectDirectPreview("127.0.0.1", 45999, 72, 1440)) << "before UnityPluginLoad";
    host.PluginLoad();
    EXPECT_TRUE(host.ConnectDirectPreview("127.0.0.1", 45999, 72, 1440));
    host.PluginUnload();
    fake_core::ClearCalls();
    EXPECT_FALSE(host.ConnectDirectPreview("127.0.0.1", 45999, 72, 1440)) << "after UnityPluginUnload";
    EXPECT_TRUE(fake_core::Calls().empty());
}

}  // namespace
