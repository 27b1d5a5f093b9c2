// The input subsystem's lifecycle, its trace lines, and the requests it answers.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "PluginFixture.h"

using namespace plugin_test;
using unity_host::ConnectionEvent;

namespace {

class LifecycleTest : public PluginHostTest {
protected:
    // Keeps from the fake core's calls only core start, core destroy and every call whose text
    // begins with VSK_ConnectClient. rfind at position 0 is a prefix test, so the arguments in the
    // recorded text do not matter.
    static std::vector<std::string> LifecycleCalls() {
        std::vector<std::string> calls = fake_core::Calls();
        calls.erase(std::remove_if(calls.begin(), calls.end(),
                                   [](const std::string& c) {
                                       return c != "VSK_Start_PC" && c != "VSK_OnDestroy_PC" &&
                                              c.rfind("VSK_ConnectClient", 0) != 0;
                                   }),
                    calls.end());
        return calls;
    }
};

// Two start and stop rounds around one preview connection; the traces, connection events and core
// calls must all follow that order.
TEST_F(LifecycleTest, StartStopStartTracesAndReportsTheHeadset) {
    auto host = LoadHost();
    ASSERT_TRUE(host->Initialize());
    ASSERT_TRUE(host->Start());
    ASSERT_TRUE(host->ConnectDirectPreview("127.0.0.1", 45999, 72, 1440));
    host->Stop();
    ASSERT_TRUE(host->Start());
    host->Stop();
    host->Shutdown();

    EXPECT_EQ(TraceTexts(host->Record()), (std::vector<std::string>{
                                              "[XR Input Provider]: Load_Input.",
                                              "[XR Input Provider] Lifecycle_Initialize\n",
                                              "[XR Input Provider] Lifecycle_Start\n",
                                              "[XR Input Provider] Lifecycle_Stop\n",
                                              "[XR Input Provider] Lifecycle_Start\n",
                                              "[XR Input Provider] Lifecycle_Stop\n",
                                              "[XR Input Provider] Lifecycle_Shutdown",
                                          }));
    for (const unity_host::TraceLine& line : host->Record().Traces()) EXPECT_EQ(line.type, kXRLogTypeLog);
    // Only the headset, device 0, appears: it is reported connected on each Start and disconnected
    // on each Stop, and no controller event shows up.
    EXPECT_EQ(host->Record().ConnectionEvents(),
              (std::vector<ConnectionEvent>{{0, true}, {0, false}, {0, true}, {0, false}}));
    // Each Start calls the core's start and each Stop its destroy. The connect call carries the
    // address and port given to ConnectDirectPreview, and the second Start does not reconnect.
    EXPECT_EQ(LifecycleCalls(), (std::vector<std::string>{"VSK_Start_PC", "VSK_ConnectClient(127.0.0.1,45999)",
                                                          "VSK_OnDestroy_PC", "VSK_Start_PC", "VSK_OnDestroy_PC"}));

    // The tracking boundary is a 2 by 2 square on the plane y = 0, with its four corners in this
    // fixed order.
    const std::vector<UnityXRVector3> boundary = host->Record().TrackingBoundary();
    const float expected[4][3] = {{-1, 0, 1}, {1, 0, 1}, {1, 0, -1}, {-1, 0, -1}};
    ASSERT_EQ(boundary.size(), 4u);
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(boundary[i].x, expected[i][0]);
        EXPECT_EQ(boundary[i].y, expected[i][1]);
        EXPECT_EQ(boundary[i].z, expected[i][2]);
    }
}

TEST_F(LifecycleTest, StartMarksThePreviewDisconnected) {
    // After a stop and restart no head pose is fetched, even a second later with a frame run: only
    // the update call appears.
    auto host = StartPreview();
    host->Stop();
    host->Start();
    fake_core::AdvanceClockMs(1000);
    host->Frame();
    fake_core::AdvanceClockMs(1000);
    EXPECT_EQ(InputCalls(*host), std::vector<std::string>{"VSK_Update_PC(0.000000)"});
}

TEST_F(LifecycleTest, StopReportsTheHeadsetThenEachReportedController) {
    fake_core::SetControllers(MakeConnectedController(), MakeConnectedController());
    auto host = StartPreview();
    FetchAndSettle(*host);
    ASSERT_EQ(host->Record().ConnectedDevices(), (std::vector<UnityXRInternalInputDeviceId>{0, 1, 2}));
    host->Record().ClearHistory();

    // Stop reports the headset first, then each controller that was reported connected, in id
    // order.
    host->Stop();
    EXPECT_EQ(host->Record().ConnectionEvents(),
              (std::vector<ConnectionEvent>{{0, false}, {1, false}, {2, false}}));

    // Nothing left reported: the next Stop reports only the headset.
    host->Start();
    host->Record().ClearHistory();
    host->Stop();
    EXPECT_EQ(host->Record().ConnectionEvents(), (std::vector<ConnectionEvent>{{0, false}}));

    // The controllers are reported again once a preview is connected and their records say so.
    host->Start();
    ASSERT_TRUE(host->ConnectDirectPreview("127.0.0.1", 45999, 72, 1440));
    host->Record().ClearHistory();
    // A single frame suffices here. The headset's own connect event came before the history was
    // cleared, so only the controller events remain.
    host->RunFrames(1);
    EXPECT_EQ(host->Record().ConnectionEvents(), (std::vector<ConnectionEvent>{{1, true}, {2, true}}));
}

// The same requests are made with trace offered and without it; every return value must match, and
// only the trace lines may differ.
TEST_F(LifecycleTest, RequestsAnswerTheSameWithOrWithoutTrace) {
    for (bool withTrace : {true, false}) {
        SCOPED_TRACE(withTrace ? "with trace" : "without trace");
        unity_host::UnityHost::Options options;
        options.offer.trace = withTrace;
        auto host = LoadHost(options);
        host->Initialize();
        host->Record().ClearHistory();
        unity_host::HostSubsystem* input = host->Input();
        ASSERT_NE(input, nullptr);
        const UnityXRInputProvider& p = *input->input;
        const UnitySubsystemHandle h = input->Handle();

        EXPECT_EQ(p.HandleRecenter(h, nullptr), kUnitySubsystemErrorCodeSuccess);
        // Haptic impulse and buffer requests are refused, and so is any event.
        EXPECT_EQ(p.HandleHapticImpulse(h, nullptr, 1, 0, 0.5f, 0.1f), kUnitySubsystemErrorCodeFailure);
        const unsigned char samples[3] = {1, 2, 3};
        EXPECT_EQ(p.HandleHapticBuffer(h, nullptr, 2, 1, 3, samples), kUnitySubsystemErrorCodeFailure);
        UnityXRHapticCapabilities capabilities;
        // Filling the capabilities with 0xFF bytes first proves the query overwrites every checked
        // field with zero or false.
        std::memset(&capabilities, 0xFF, sizeof(capabilities));
        EXPECT_EQ(p.QueryHapticCapabilities(h, nullptr, 2, &capabilities), kUnitySubsystemErrorCodeSuccess);
        EXPECT_EQ(capabilities.numChannels, 0u);
        EXPECT_FALSE(capabilities.supportsImpulse);
        EXPECT_FALSE(capabilities.supportsBuffer);
        EXPECT_EQ(capabilities.bufferFrequencyHz, 0u);
        EXPECT_EQ(capabilities.bufferMaxSize, 0u);
        EXPECT_EQ(capabilities.bufferOptimalSize, 0u);
        EXPECT_EQ(p.HandleHapticStop(h, nullptr, 1), kUnitySubsystemErrorCodeSuccess);
        EXPECT_EQ(p.HandleEvent(h, nullptr, 7, 0, nullptr, 0), kUnitySubsystemErrorCodeFailure);

        UnityXRInputTrackingOriginModeFlags mode = 0, modes = 0;
        EXPECT_EQ(p.QueryTrackingOriginMode(h, nullptr, &mode), kUnitySubsystemErrorCodeSuccess);
        EXPECT_EQ(p.QuerySupportedTrackingOriginModes(h, nullptr, &modes), kUnitySubsystemErrorCodeSuccess);
        // Only tracking origin mode flag 1 is reported and accepted. 3 is refused too, so a
        // requested mode must match exactly, not merely include flag 1.
        EXPECT_EQ(mode, 1u);
        EXPECT_EQ(modes, 1u);
        EXPECT_EQ(p.SetTrackingOriginMode(h, nullptr, 1), kUnitySubsystemErrorCodeSuccess);
        for (UnityXRInputTrackingOriginModeFlags refused : {0u, 2u, 3u, 4u, 8u})
            EXPECT_EQ(p.SetTrackingOriginMode(h, nullptr, refused), kUnitySubsystemErrorCodeFailure) << refused;

        // With trace on, only recenter, the two haptic requests, the capabilities query and haptic
        // stop leave a line; HandleEvent and the tracking origin calls leave none. Some lines end
        // in a newline and others do not, and the expected texts keep that difference.
        const std::vector<std::string> expected =
            withTrace ? std::vector<std::string>{
                            "[XR Input Provider]: Handle Recenter received.",
                            "[XR Input Provider]: Handle Haptic Impulse received with DeviceId[1], Channel[0], "
                            "Amplitude[0.500000], Duration[0.100000].\n",
                            "[XR Input Provider]: Handle Haptic Buffer received with DeviceId[2], Channel[1], "
                            "Buffer Size[3].\n",
                            "[XR Input Provider]: Query Haptic Capabilities received with DeviceId[2].\n",
                            "[XR Input Provider]: Handle Haptic Stop received.\n",
                        }
                      : std::vector<std::string>{};
        EXPECT_EQ(TraceTexts(host->Record()), expected);
    }
}

// Each half offers the plug-in only one of the two subsystem interfaces and checks that the other
// still works alone.
TEST_F(LifecycleTest, EachSubsystemStandsWithoutTheOther) {
    {
        SCOPED_TRACE("no display interface");
        unity_host::UnityHost::Options options;
        options.offer.display = false;
        auto host = LoadHost(options);
        EXPECT_EQ(host->Display(), nullptr);
        ASSERT_NE(host->Input(), nullptr);
        EXPECT_EQ(host->Input()->pluginName, "UnityVeskVR");
        EXPECT_EQ(host->Input()->id, "VeskVR input");
        EXPECT_TRUE(host->Initialize());
        EXPECT_TRUE(host->Start());
        // Without the display subsystem the preview still connects, and a fetch still writes the
        // headset position.
        EXPECT_TRUE(host->ConnectDirectPreview("127.0.0.1", 45999, 72, 1024));
        FetchAndSettle(*host);
        EXPECT_TRUE(host->Record().Value(0, "DevicePosition"));
    }
    {
        SCOPED_TRACE("no input interface");
        unity_host::UnityHost::Options options;
        options.offer.input = false;
        auto host = LoadHost(options);
        EXPECT_EQ(host->Input(), nullptr);
        ASSERT_NE(host->Display(), nullptr);
        // With input not offered, no trace line appears at all, not even the load line.
        EXPECT_TRUE(host->Record().Traces().empty());
        EXPECT_TRUE(host->Initialize());
        EXPECT_TRUE(host->Start());
        host->RunFrames(2);
    }
}

}  // namespace
