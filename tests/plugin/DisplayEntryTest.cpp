// Plug-in entry: what it registers with Unity, the display callbacks, and the preview export.
#include <VskD3D11Test.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <limits>

#include "PluginFixture.h"

using namespace plugin_test;
using unity_host::HostSubsystem;

namespace {

// Adds nothing to PluginHostTest; it only names this group of tests.
class DisplayEntryTest : public PluginHostTest {};

TEST_F(DisplayEntryTest, LoadRegistersBothSubsystemsAndInitializeTheirTables) {
    // This first host is loaded and dropped at once, so any core call it made would show in the
    // record checked next.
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
    // Only the display registers a context pointer with its lifecycle; the input subsystem passes
    // null.
    EXPECT_NE(display->lifecycle.userData, nullptr);
    EXPECT_EQ(input->lifecycle.userData, nullptr);
    // The provider tables are filled in only by Initialize, so both are still empty after load.
    EXPECT_FALSE(display->graphics);
    EXPECT_FALSE(input->input);

    ASSERT_TRUE(host->Initialize());
    ASSERT_TRUE(display->graphics && display->display);
    // Both display tables carry the lifecycle's context pointer, so lifecycle, graphics and
    // display callbacks all receive one context.
    EXPECT_EQ(display->graphics->userData, display->lifecycle.userData);
    EXPECT_EQ(display->display->userData, display->lifecycle.userData);
    // UpdateDisplayState is left unset while the mirror-view query is provided.
    EXPECT_EQ(display->display->UpdateDisplayState, nullptr);
    EXPECT_NE(display->display->QueryMirrorViewBlitDesc, nullptr);
    // Each element is true when that graphics callback is missing; all five must be set.
    for (auto entry : {display->graphics->Start == nullptr, display->graphics->SubmitCurrentFrame == nullptr,
                       display->graphics->PopulateNextFrameDesc == nullptr, display->graphics->Stop == nullptr,
                       display->graphics->BlitToMirrorViewRenderTarget == nullptr})
        EXPECT_FALSE(entry);

    ASSERT_TRUE(input->input);
    const UnityXRInputProvider& table = *input->input;
    // The input provider keeps no context; UpdateDeviceConfig and TryGetDeviceStateAtTime stay
    // null while the twelve entries below must be set.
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
    // Start before Initialize has no provider behind the context and must fail; Stop and Shutdown
    // return nothing and must simply be callable.
    EXPECT_EQ(display->lifecycle.Start(handle, context), kUnitySubsystemErrorCodeFailure) << "before Initialize";
    display->lifecycle.Stop(handle, context);
    display->lifecycle.Shutdown(handle, context);

    ASSERT_TRUE(host->Initialize());
    ASSERT_TRUE(host->Start());
    host->RunFrames(2);
    host->Stop();
    // This full cycle ends with Shutdown, which removes the provider behind the tables copied
    // next.
    host->Shutdown();

    // Unity keeps the tables; a late call must not reach the deleted provider.
    const UnityXRDisplayGraphicsThreadProvider gfx = *display->graphics;
    const UnityXRDisplayProvider provider = *display->display;
    UnityXRRenderingCapabilities capabilities{};
    UnityXRFrameSetupHints hints{};
    UnityXRNextFrameDesc next{};
    UnityXRMirrorViewRenderTargetDesc target{};
    // A blit info pointing at an empty target with both trailing fields 0; its contents do not
    // change the expected result, failure for every callback.
    const UnityXRMirrorViewBlitInfo blitInfo{&target, 0, 0};
    UnityXRMirrorViewBlitDesc blitDesc{};
    EXPECT_EQ(gfx.Start(handle, context, &capabilities), kUnitySubsystemErrorCodeFailure);
    EXPECT_EQ(gfx.PopulateNextFrameDesc(handle, context, &hints, &next), kUnitySubsystemErrorCodeFailure);
    EXPECT_EQ(gfx.SubmitCurrentFrame(handle, context), kUnitySubsystemErrorCodeFailure);
    EXPECT_EQ(gfx.BlitToMirrorViewRenderTarget(handle, context, blitInfo), kUnitySubsystemErrorCodeFailure);
    EXPECT_EQ(gfx.Stop(handle, context), kUnitySubsystemErrorCodeFailure);
    EXPECT_EQ(provider.QueryMirrorViewBlitDesc(handle, context, blitInfo, &blitDesc), kUnitySubsystemErrorCodeFailure);
    // The lifecycle entries, too, fail or do nothing once the provider is gone, as they did before
    // Initialize.
    EXPECT_EQ(display->lifecycle.Start(handle, context), kUnitySubsystemErrorCodeFailure);
    display->lifecycle.Stop(handle, context);
    display->lifecycle.Shutdown(handle, context);

    // A later Initialize brings a fresh provider.
    ASSERT_TRUE(host->Initialize());
    // The context read before the first Initialize still works: it stays valid across providers
    // and now reaches the fresh one.
    EXPECT_EQ(display->graphics->Start(handle, context, &capabilities), kUnitySubsystemErrorCodeSuccess);
    EXPECT_EQ(display->graphics->PopulateNextFrameDesc(handle, context, &hints, &next), kUnitySubsystemErrorCodeSuccess);
    EXPECT_EQ(display->graphics->Stop(handle, context), kUnitySubsystemErrorCodeSuccess);
}

TEST_F(DisplayEntryTest, DisplayStopAndStartLeaveThePreviewDisconnected) {
    auto host = StartPreview();
    FetchAndSettle(*host);
    HostSubsystem* display = host->Display();
    fake_core::ClearCalls();
    // Unity's lifecycle Stop and a following Start both go through without any core call.
    display->lifecycle.Stop(display->Handle(), display->lifecycle.userData);
    EXPECT_EQ(display->lifecycle.Start(display->Handle(), display->lifecycle.userData), kUnitySubsystemErrorCodeSuccess);
    EXPECT_TRUE(fake_core::Calls().empty()) << "the encoder is not shut down by the lifecycle Stop";

    // A second later an update makes only the core update call and no head-pose fetch, so the
    // lifecycle restart left the preview disconnected.
    fake_core::AdvanceClockMs(1000);
    EXPECT_EQ(InputCalls(*host), std::vector<std::string>{"VSK_Update_PC(0.000000)"});
}

TEST_F(DisplayEntryTest, ConnectRefusesOnlyANullAddressOrAPortOutOfRange) {
    auto host = LoadHost();
    host->Initialize();
    host->Start();
    // History and core calls are cleared so the checks below see only what the refused requests
    // cause.
    host->Record().ClearHistory();
    fake_core::ClearCalls();

    struct Request {
        const char* ip;
        int32_t port;
    };
    // Refused: a null address and ports 0, -1, 65536 and 111535; the last is 45999 + 65536, which
    // a 16-bit truncation would turn back into 45999, so refusing it shows the range check sees
    // the whole value.
    const Request refused[] = {{nullptr, 45999}, {"127.0.0.1", 0}, {"127.0.0.1", -1}, {"127.0.0.1", 65536},
                               {"127.0.0.1", 45999 + 65536}};
    for (const Request& r : refused) {
        EXPECT_FALSE(host->ConnectDirectPreview(r.ip, r.port, 72, 1440)) << (r.ip ? r.ip : "null") << ":" << r.port;
    }
    // No refused request reaches the core: not one VSK_ConnectClient call was made.
    EXPECT_TRUE(fake_core::Calls().empty());
    FetchAndSettle(*host);
    EXPECT_TRUE(host->Record().Writes().empty()) << "the preview must still count as disconnected";

    fake_core::ClearCalls();
    // The smallest and largest valid ports are accepted, frame rate and resolution of 1 cause no
    // refusal, and each request reaches the core once with address and port unchanged.
    EXPECT_TRUE(host->ConnectDirectPreview("10.0.0.2", 1, 1, 1));
    EXPECT_TRUE(host->ConnectDirectPreview("10.0.0.3", 65535, 72, 1440));
    EXPECT_EQ(fake_core::Calls(),
              (std::vector<std::string>{"VSK_ConnectClient(10.0.0.2,1)", "VSK_ConnectClient(10.0.0.3,65535)"}));
    // Connecting alone leaves the submit index at 0.
    EXPECT_EQ(host->GetSubmitIndex(), 0);
}

// A frame rate of 0 never fetches, a negative one fetches at every update; a resolution no eye
// texture can have makes none, so nothing is encoded, and a later usable one works again.
TEST_F(DisplayEntryTest, ConnectTakesAnyFrameRateAndResolution) {
    fake_core::SetClientReady(true);
    auto host = LoadHost(WithDevice());
    host->Initialize();
    host->Start();
    // Advances the core's clock by a second before each input update and counts head-pose fetches
    // across the given number of updates.
    auto fetches = [&](int frames) {
        int count = 0;
        for (int i = 0; i < frames; ++i) {
            fake_core::AdvanceClockMs(1000);
            const std::vector<std::string> calls = InputCalls(*host);
            count += static_cast<int>(std::count(calls.begin(), calls.end(), "VSK_GetPredictedHeadPose"));
        }
        return count;
    };

    ASSERT_TRUE(host->ConnectDirectPreview("127.0.0.1", 45999, 0, 64));
    // With frame rate 0, five seconds of updates bring no fetch.
    EXPECT_EQ(fetches(5), 0);
    ASSERT_TRUE(host->ConnectDirectPreview("127.0.0.1", 45999, -1, 64));
    for (int i = 0; i < 3; ++i) {  // the clock standing still
        const std::vector<std::string> calls = InputCalls(*host);
        // With a negative rate each update fetches exactly once even though no time passes.
        EXPECT_EQ(std::count(calls.begin(), calls.end(), "VSK_GetPredictedHeadPose"), 1) << "update " << i;
    }

    // Unity is not asked for a texture of an edge no Direct3D 11 texture can have (0 or less reads
    // as some four billion texels), and none is made natively; a usable size afterwards makes both
    // eyes again. The encoder is still asked to start, with twice the edge as its width, or 0 where
    // that does not fit in 32 bits, which the core refuses.
    struct Request {
        int32_t resolution;
        bool usable;
        int32_t startWidth;
    };
    // Worked through: 16385 doubles to 32770, a representable start width though the edge is one
    // over the Direct3D 11 limit of 16384; -1 doubles to -2; INT32_MIN and 2^30 double past the
    // int32 range, so their start width is 0.
    const Request requests[] = {
        {64, true, 128},
        {0, false, 0},
        {-1, false, -2},
        {std::numeric_limits<int32_t>::min(), false, 0},
        {16385, false, 32770},
        {1 << 30, false, 0},
        {48, true, 96},
    };
    // Each row must leave the native count exactly two above this for a usable size and equal to
    // it otherwise, so the previous size's textures are released on each change.
    const UINT nativeBefore = VskD3D11_GetLiveObjectCount("Texture2D");
    for (const Request& r : requests) {
        SCOPED_TRACE("resolution " + std::to_string(r.resolution));
        // A rate of -1 makes both of the following frames fetch, whatever the clock.
        ASSERT_TRUE(host->ConnectDirectPreview("127.0.0.1", 45999, -1, r.resolution));
        fake_core::ClearCalls();
        host->RunFrames(2);  // each fetches
        const std::vector<fake_core::EncodingCall> calls = fake_core::EncodingCalls();
        // The first encoding call is the encoder start, made even for an unusable size, carrying
        // the doubled width and the raw resolution as height.
        ASSERT_FALSE(calls.empty());
        EXPECT_EQ(calls[0].kind, fake_core::EncodingCall::Kind::Start);
        EXPECT_EQ(calls[0].params.width, r.startWidth);
        EXPECT_EQ(calls[0].params.height, r.resolution);
        // One encode per frame, so two for a usable size and none when there are no eye textures.
        EXPECT_EQ(std::count_if(calls.begin(), calls.end(),
                                [](const fake_core::EncodingCall& call) {
                                    return call.kind == fake_core::EncodingCall::Kind::Encode;
                                }),
                  r.usable ? 2 : 0);
        EXPECT_EQ(host->Record().LiveTextures(), r.usable ? 2u : 0u);
        // Any texture Unity still holds has the requested edge, cast to unsigned.
        for (const unity_host::TextureRecord& texture : host->Record().Textures()) {
            if (!texture.destroyed) {
                EXPECT_EQ(texture.desc.width, static_cast<uint32_t>(r.resolution));
            }
        }
        EXPECT_EQ(VskD3D11_GetLiveObjectCount("Texture2D"), nativeBefore + (r.usable ? 2u : 0u));
        // The frame description is still written with two passes; an unusable size shows as
        // texture id 0 in both.
        const std::optional<UnityXRNextFrameDesc> next = host->Record().LastFrame();
        ASSERT_TRUE(next);
        EXPECT_EQ(next->renderPassesCount, 2);
        EXPECT_EQ(next->renderPasses[0].textureId == 0, !r.usable);
        EXPECT_EQ(next->renderPasses[1].textureId == 0, !r.usable);
    }
    // Across all these rebuilds nothing was destroyed that Unity had not made.
    EXPECT_EQ(host->Record().UnknownTextureDestroys(), 0u);
}

// A plug-in loaded afresh starts from a fresh session: not connected, no encoder started, zero
// records, submit index 0, and a display provider that asks for 1440 x 1440.
TEST_F(DisplayEntryTest, AFreshlyLoadedPluginStartsFromTheSessionDefaults) {
    fake_core::SetControllers(MakeConnectedController(), MakeConnectedController());
    fake_core::SetClientReady(true);
    {
        auto used = StartPreview(72, WithDevice());
        FetchAndSettle(*used);
        // Three devices, ids 0 to 2, are connected, so there is controller state a later load
        // could carry over.
        ASSERT_EQ(used->Record().ConnectedDevices(), (std::vector<UnityXRInternalInputDeviceId>{0, 1, 2}));
        ASSERT_TRUE(used->ConnectDirectPreview("127.0.0.1", 45999, 30, 256));
        used->RunFrames(1);
    }

    // The plug-in is loaded again; everything below checks that nothing of the previous session
    // carried over.
    auto host = LoadHost(WithDevice());
    EXPECT_EQ(host->GetSubmitIndex(), 0);
    host->Initialize();
    fake_core::ClearCalls();
    HostSubsystem* display = host->Display();
    // Stopping graphics with no encoder started makes no core call.
    EXPECT_EQ(display->graphics->Stop(display->Handle(), display->graphics->userData), kUnitySubsystemErrorCodeSuccess);
    EXPECT_TRUE(fake_core::Calls().empty()) << "no encoder started";
    host->Start();
    host->Record().ClearHistory();
    fake_core::AdvanceClockMs(1000);
    EXPECT_EQ(InputCalls(*host), std::vector<std::string>{"VSK_Update_PC(0.000000)"}) << "not connected";

    ASSERT_TRUE(host->ConnectDirectPreview("127.0.0.1", 45999, 72, 1440));
    host->Frame();  // the first connected update only starts the fetch clock: no fetch yet
    host->SyncGraphics();
    EXPECT_TRUE(host->Record().ConnectionEvents().empty()) << "the controller records start zeroed";
    // Two eye textures at the connected size of 1440.
    const std::vector<unity_host::TextureRecord> textures = host->Record().Textures();
    ASSERT_EQ(textures.size(), 2u);
    EXPECT_EQ(textures[0].desc.width, 1440u);
    EXPECT_TRUE(fake_core::EncodingCalls().empty()) << "no head pose fetched, no frame handed over";
}

// After a restart without a preview, the controllers are not synchronised with their records.
TEST_F(DisplayEntryTest, NoControllerSyncAfterARestartWithoutAPreview) {
    fake_core::SetControllers(MakeConnectedController(), MakeConnectedController());
    auto host = StartPreview();
    FetchAndSettle(*host);
    // After one fetch three devices are connected, so both controller records say connected.
    ASSERT_EQ(host->Record().ConnectedDevices(), (std::vector<UnityXRInternalInputDeviceId>{0, 1, 2}));
    host->Stop();  // reports both controllers disconnected; their records still say connected
    host->Start();
    host->Record().ClearHistory();
    // History was cleared after Start, so only these three fetches are observed, and they must
    // produce neither connection events nor record writes.
    for (int i = 0; i < 3; ++i) FetchAndSettle(*host);
    EXPECT_TRUE(host->Record().ConnectionEvents().empty());
    EXPECT_TRUE(host->Record().Writes().empty());
}

TEST_F(DisplayEntryTest, ConnectNeedsALoadedPlugin) {
    // A host opened on the library without UnityPluginLoad, to check the connect export before
    // load and after unload.
    unity_host::UnityHost host;
    ASSERT_TRUE(host.Open(LibraryPath("libUnityVeskVRFake.so"))) << host.LastError();
    EXPECT_FALSE(host.ConnectDirectPreview("127.0.0.1", 45999, 72, 1440)) << "before UnityPluginLoad";
    host.PluginLoad();
    EXPECT_TRUE(host.ConnectDirectPreview("127.0.0.1", 45999, 72, 1440));
    host.PluginUnload();
    // Calls are cleared so the check below shows that the request refused after unload made no
    // core call.
    fake_core::ClearCalls();
    EXPECT_FALSE(host.ConnectDirectPreview("127.0.0.1", 45999, 72, 1440)) << "after UnityPluginUnload";
    EXPECT_TRUE(fake_core::Calls().empty());
}

}  // namespace
