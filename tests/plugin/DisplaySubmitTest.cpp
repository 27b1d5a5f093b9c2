// The display provider hands each frame rendered after a head-pose fetch to the core's encoder,
// and keeps the encoder's started mark true to what the core runs, whichever thread stops it.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <string>
#include <thread>

#include "PluginFixture.h"
#include "StampReader.h"

using namespace plugin_test;
using fake_core::EncodingCall;
using unity_host::HostSubsystem;
using unity_host::UnityHost;
using Kind = fake_core::EncodingCall::Kind;

namespace {

class DisplaySubmitTest : public PluginHostTest {
protected:
    void SetUp() override {
        PluginHostTest::SetUp();
        fake_core::SetHeadPose(MakeHeadPose({0.1f, 0.2f, 0.3f, 0.9f}, {1.0f, 2.0f, 3.0f}));
        fake_core::SetClientReady(true);
    }

    // Started, connected, eye textures made and the fetch clock running: the next Fetch fetches.
    std::unique_ptr<UnityHost> ConnectedDisplay(int fps = 72, int resolution = 1440, UnityHost::Options options = {}) {
        auto host = LoadHost(WithDevice(options));
        EXPECT_TRUE(host->Initialize());
        EXPECT_TRUE(host->Start());
        EXPECT_TRUE(host->ConnectDirectPreview("127.0.0.1", 45999, fps, resolution));
        Describe(*host);
        host->UpdateInput();
        fake_core::ClearCalls();
        return host;
    }

    static void Describe(UnityHost& host) {
        HostSubsystem* display = host.Display();
        UnityXRFrameSetupHints hints{};
        UnityXRNextFrameDesc next{};
        display->graphics->PopulateNextFrameDesc(display->Handle(), display->graphics->userData, &hints, &next);
    }

    // A headset update that fetches a head pose, which raises the new-frame mark.
    static void Fetch(UnityHost& host) {
        fake_core::AdvanceClockMs(1000);
        host.UpdateInput();
    }

    // Unity's submission of the frame rendered last; returns the core calls it made.
    static std::vector<std::string> Submit(UnityHost& host) {
        host.SyncGraphics();
        fake_core::ClearCalls();
        HostSubsystem* display = host.Display();
        EXPECT_EQ(display->graphics->SubmitCurrentFrame(display->Handle(), display->graphics->userData),
                  kUnitySubsystemErrorCodeSuccess);
        return fake_core::Calls();
    }

    static std::vector<std::string> GraphicsStop(UnityHost& host) {
        fake_core::ClearCalls();
        HostSubsystem* display = host.Display();
        EXPECT_EQ(display->graphics->Stop(display->Handle(), display->graphics->userData),
                  kUnitySubsystemErrorCodeSuccess);
        return fake_core::Calls();
    }

    // The native eye textures Unity has now, left then right.
    static std::vector<ID3D11Texture2D*> EyeTextures(UnityHost& host) {
        std::vector<ID3D11Texture2D*> textures;
        for (const unity_host::TextureRecord& texture : host.Record().Textures()) {
            if (!texture.destroyed) textures.push_back(static_cast<ID3D11Texture2D*>(texture.desc.color.nativePtr));
        }
        return textures;
    }

    static ULONG References(IUnknown* object) {
        object->AddRef();
        return object->Release();
    }

    static std::string StartOf(int fps, int resolution) {
        return "VSK_StartEncode(" + std::to_string(2 * resolution) + "x" + std::to_string(resolution) + "," +
               std::to_string(fps) + "fps,50Mbit,idr100,array0,thread0)";
    }
};

const std::string kReady = "VSK_ClientIsReady";
const std::string kEncode = "VSK_EncodeFrame";
const std::string kShutdown = "VSK_ShutdownEncode";

TEST_F(DisplaySubmitTest, TheFirstReadyFrameStartsTheEncoderAndIsEncodedOncePerFetch) {
    auto host = ConnectedDisplay(72, 1440);
    Microsoft::WRL::ComPtr<ID3D11DeviceContext> immediate;
    Device()->GetImmediateContext(&immediate);
    const ULONG contextReferences = References(immediate.Get());

    Fetch(*host);
    EXPECT_EQ(Submit(*host), (std::vector<std::string>{kReady, StartOf(72, 1440), kEncode}));
    EXPECT_EQ(References(immediate.Get()), contextReferences) << "the context's added reference is released";

    const std::vector<EncodingCall> calls = fake_core::EncodingCalls();
    ASSERT_EQ(calls.size(), 2u);
    const EncodingParams& params = calls[0].params;
    EXPECT_EQ(params.device, Device());
    EXPECT_EQ(params.context, immediate.Get());
    EXPECT_EQ(params.width, 2880);
    EXPECT_EQ(params.height, 1440);
    EXPECT_EQ(params.frameRate, 72);
    EXPECT_EQ(params.bitRate, 50);
    EXPECT_EQ(params.idrPeriod, 100);
    EXPECT_EQ(params.textureArray, 0);
    EXPECT_EQ(params.threadMode, 0);

    const EncodingCall& frame = calls[1];
    const std::vector<ID3D11Texture2D*> eyes = EyeTextures(*host);
    ASSERT_EQ(eyes.size(), 2u);
    EXPECT_EQ(frame.texture1, eyes[0]);
    EXPECT_EQ(frame.texture2, eyes[1]);
    EXPECT_EQ(frame.dumpStream, nullptr);
    EXPECT_EQ(frame.pose.poseTimeStampNs, 1000);
    EXPECT_EQ(frame.pose.poseFetchTimeNs, 2000);
    EXPECT_EQ(frame.pose.expectedDisplayTimeNs, 3000);
    EXPECT_EQ(frame.pose.rotation.z, 0.3f) << "the core's own frame, not Unity's";
    EXPECT_EQ(frame.pose.position.x, 1.0f);

    EXPECT_TRUE(Submit(*host).empty()) << "a second frame after the same fetch is not handed over";
    Fetch(*host);
    EXPECT_EQ(Submit(*host), (std::vector<std::string>{kReady, kEncode})) << "started once";
}

TEST_F(DisplaySubmitTest, WhileTheLinkIsNotReadyFramesAreDroppedAndTheEncoderStopsOnce) {
    auto host = ConnectedDisplay(72, 1440);
    Fetch(*host);
    Submit(*host);

    fake_core::SetClientReady(false);
    Fetch(*host);
    EXPECT_EQ(Submit(*host), (std::vector<std::string>{kReady, kShutdown}));
    Fetch(*host);
    EXPECT_EQ(Submit(*host), std::vector<std::string>{kReady});

    // The next ready frame starts it again with the settings current then.
    ASSERT_TRUE(host->ConnectDirectPreview("127.0.0.1", 45999, 30, 256));
    Describe(*host);
    fake_core::SetClientReady(true);
    Fetch(*host);
    EXPECT_EQ(Submit(*host), (std::vector<std::string>{kReady, StartOf(30, 256), kEncode}));
}

TEST_F(DisplaySubmitTest, WithoutAConnectedPreviewTheCoreIsNotAskedAndAStartedEncoderStops) {
    auto host = ConnectedDisplay();
    HostSubsystem* input = host->Input();

    // Input Start on its own clears the connection: no fetch follows, and a frame that was
    // fetched before goes nowhere, not even to ask whether the link is ready.
    Fetch(*host);
    ASSERT_EQ(input->lifecycle.Start(input->Handle(), nullptr), kUnitySubsystemErrorCodeSuccess);
    fake_core::AdvanceClockMs(1000);
    EXPECT_EQ(InputCalls(*host), std::vector<std::string>{"VSK_Update_PC(0.000000)"});
    EXPECT_TRUE(Submit(*host).empty());
    ASSERT_TRUE(host->ConnectDirectPreview("127.0.0.1", 45999, 72, 1440));
    EXPECT_TRUE(Submit(*host).empty()) << "the new-frame mark was taken";

    // Started, then disconnected by input Start (which leaves the started mark): the next frame
    // stops the encoder, once.
    Fetch(*host);
    ASSERT_EQ(Submit(*host), (std::vector<std::string>{kReady, StartOf(72, 1440), kEncode}));
    Fetch(*host);
    input->lifecycle.Start(input->Handle(), nullptr);
    EXPECT_EQ(Submit(*host), std::vector<std::string>{kShutdown});
    EXPECT_TRUE(GraphicsStop(*host).empty()) << "nothing left to stop";
}

TEST_F(DisplaySubmitTest, GraphicsStopShutsAStartedEncoderDownOnce) {
    auto host = ConnectedDisplay();
    EXPECT_TRUE(GraphicsStop(*host).empty()) << "not started";

    Fetch(*host);
    Submit(*host);
    EXPECT_EQ(GraphicsStop(*host), std::vector<std::string>{kShutdown});
    EXPECT_TRUE(GraphicsStop(*host).empty());

    Fetch(*host);
    EXPECT_EQ(Submit(*host), (std::vector<std::string>{kReady, StartOf(72, 1440), kEncode})) << "the mark was cleared";
}

TEST_F(DisplaySubmitTest, DisplayStopShutsAStartedEncoderDownSoTheNextStartTakesNewSettings) {
    auto host = ConnectedDisplay(72, 1440);
    Fetch(*host);
    Submit(*host);

    HostSubsystem* display = host->Display();
    fake_core::ClearCalls();
    display->lifecycle.Stop(display->Handle(), display->lifecycle.userData);
    EXPECT_EQ(fake_core::Calls(), std::vector<std::string>{kShutdown});
    ASSERT_EQ(display->lifecycle.Start(display->Handle(), display->lifecycle.userData),
              kUnitySubsystemErrorCodeSuccess);

    fake_core::ClearCalls();
    ASSERT_TRUE(host->ConnectDirectPreview("127.0.0.1", 45999, 60, 512));
    EXPECT_EQ(fake_core::Calls(), std::vector<std::string>{"VSK_ConnectClient(127.0.0.1,45999)"})
        << "the mark is clear: nothing left to stop";
    Describe(*host);
    Fetch(*host);
    EXPECT_EQ(Submit(*host), (std::vector<std::string>{kReady, StartOf(60, 512), kEncode}));
}

// A Unity without a Direct3D 11 device has nothing the core could encode with: it is never handed
// a null device or context.
TEST_F(DisplaySubmitTest, WithoutUnitysDeviceTheEncoderIsNotStarted) {
    auto host = LoadHost();
    ASSERT_TRUE(host->Initialize());
    ASSERT_TRUE(host->Start());
    ASSERT_TRUE(host->ConnectDirectPreview("127.0.0.1", 45999, 72, 64));
    host->Frame();
    for (int frame = 0; frame < 3; ++frame) {
        Fetch(*host);
        EXPECT_EQ(Submit(*host), std::vector<std::string>{kReady});
    }
    EXPECT_TRUE(GraphicsStop(*host).empty()) << "never marked started";
}

TEST_F(DisplaySubmitTest, EachEyeHandedOverCarriesTheStampOfItsFetch) {
    UnityHost::Options options;
    options.display.renderEyes = true;
    auto host = ConnectedDisplay(72, 96, options);
    HeadPose pose = MakeHeadPose({0.0f, 0.38f, 0.0f, 0.925f}, {0.0f, 1.6f, 0.0f});
    pose.poseTimeStampNs = 0x0123456789ABCDEF;
    fake_core::SetHeadPose(pose);
    fake_core::AdvanceClockMs(1000);
    host->RunFrames(1);

    const std::vector<EncodingCall> calls = fake_core::EncodingCalls();
    ASSERT_EQ(calls.size(), 2u);
    ASSERT_EQ(calls[1].kind, Kind::Encode);
    Microsoft::WRL::ComPtr<ID3D11DeviceContext> immediate;
    Device()->GetImmediateContext(&immediate);
    ID3D11Texture2D* eyes[2] = {calls[1].texture1, calls[1].texture2};
    for (int eye = 0; eye < 2; ++eye) {
        const std::vector<uint32_t> texels = vsktest::ReadBack(Device(), immediate.Get(), eyes[eye]);
        const auto view = vesk::scene::RgbaView::BottomUp(texels.data(), 96, 96, 96 * 4);
        const std::optional<vesk::scene::EyeStamp> stamp = vesk::scene::ReadEyeStamp(view, 0, 96);
        ASSERT_TRUE(stamp) << "eye " << eye;
        EXPECT_EQ(*stamp, (vesk::scene::EyeStamp{eye, pose.poseTimeStampNs}));
    }
    EXPECT_EQ(host->DisplayStatistics().framesRendered, 1u);
    EXPECT_EQ(host->DisplayStatistics().unknownStamps, 0u);
}

// Waits, with a deadline that only bounds a graphics thread that never gets there, until the call
// named has been entered since the calls were last cleared.
bool WaitUntilEntered(const std::string& call) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    const auto entered = [&call] {
        if (call == kReady) {
            const std::vector<std::string> calls = fake_core::Calls();
            return std::find(calls.begin(), calls.end(), call) != calls.end();
        }
        const Kind kind = call == kEncode ? Kind::Encode : Kind::Start;
        for (const EncodingCall& c : fake_core::EncodingCalls()) {
            if (c.kind == kind) return true;
        }
        return false;
    };
    while (!entered()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::yield();
    }
    return true;
}

// Unity stops the display on the main thread while its graphics thread hands a frame over.
// Wherever in the hand-over the Stop lands, once it has returned no encoder runs, and none is
// started or fed before the preview is connected again.
TEST_F(DisplaySubmitTest, ADisplayStopDuringAHandOverLeavesNoEncoderRunning) {
    struct Moment {
        const char* name;
        bool startedBefore;  // a frame was handed over since the connect
        std::string lands;   // the call the graphics thread is in when the Stop comes; empty: at once
    };
    const Moment moments[] = {
        {"as the first frame is posted", false, ""},
        {"while the link is asked", false, kReady},
        {"while the encoder starts", false, "VSK_StartEncode"},
        {"while the first frame is encoded", false, kEncode},
        {"as a later frame is posted", true, ""},
        {"while the link is asked for a later frame", true, kReady},
        {"while a later frame is encoded", true, kEncode},
    };
    const auto isHandOver = [](const std::string& call) {
        return call == kReady || call == kEncode || call == kShutdown || call.rfind("VSK_StartEncode", 0) == 0;
    };
    fake_core::SetEncodingDelay(std::chrono::milliseconds(2));
    UnityHost::Options options;
    options.threaded = true;
    options.keepHistory = false;
    auto host = ConnectedDisplay(72, 32, options);
    HostSubsystem* display = host->Display();

    for (int round = 0; round < 10; ++round) {
        for (const Moment& moment : moments) {
            SCOPED_TRACE(testing::Message() << "round " << round << ", Stop " << moment.name);
            ASSERT_TRUE(host->ConnectDirectPreview("127.0.0.1", 45999, 72, 32));
            if (moment.startedBefore) {
                Fetch(*host);
                host->Frame();
                host->SyncGraphics();
            }
            fake_core::ClearCalls();
            fake_core::AdvanceClockMs(1000);
            host->Frame();  // fetches, then the graphics thread hands the frame over
            if (!moment.lands.empty()) {
                ASSERT_TRUE(WaitUntilEntered(moment.lands));
            }
            display->lifecycle.Stop(display->Handle(), display->lifecycle.userData);
            const std::vector<std::string> byStop = fake_core::Calls();
            host->SyncGraphics();
            const std::vector<std::string> calls = fake_core::Calls();

            bool running = moment.startedBefore;
            for (const std::string& call : byStop) {
                if (call.rfind("VSK_StartEncode", 0) == 0) running = true;
                if (call == kShutdown) running = false;
            }
            EXPECT_FALSE(running) << "an encoder runs on behind the cleared mark";
            for (size_t i = byStop.size(); i < calls.size(); ++i) {
                EXPECT_FALSE(isHandOver(calls[i])) << calls[i] << " after the Stop";
            }
            ASSERT_EQ(display->lifecycle.Start(display->Handle(), display->lifecycle.userData),
                      kUnitySubsystemErrorCodeSuccess);
        }
    }
    EXPECT_EQ(fake_core::EncodingOverlaps(), 0);
}

// The application connects again and again on the main thread while the graphics thread hands
// frames over: the encoding exports never overlap, and no frame is encoded by an encoder that was
// started before the latest connect (it would run with the settings of an earlier one).
TEST_F(DisplaySubmitTest, ConnectsOnTheMainThreadNeverMeetTheGraphicsThreadsEncoding) {
    struct Settings {
        int port, fps, resolution;
    };
    const Settings settings[] = {{5001, 30, 32}, {5002, 60, 48}, {5003, 90, 64}};
    fake_core::SetEncodingDelay(std::chrono::microseconds(100));
    UnityHost::Options options;
    options.threaded = true;
    options.keepHistory = false;
    auto host = ConnectedDisplay(72, 32, options);
    HostSubsystem* display = host->Display();

    for (int i = 0; i < 300; ++i) {
        fake_core::AdvanceClockMs(1000);
        host->Frame();  // the graphics thread submits while this thread goes on
        const Settings& next = settings[i % 3];
        if (i % 7 == 3) {
            display->lifecycle.Stop(display->Handle(), display->lifecycle.userData);
            display->lifecycle.Start(display->Handle(), display->lifecycle.userData);
        }
        ASSERT_TRUE(host->ConnectDirectPreview("127.0.0.1", next.port, next.fps, next.resolution));
    }
    host->SyncGraphics();
    EXPECT_EQ(fake_core::EncodingOverlaps(), 0);

    // Replay the calls in the order the core saw them.
    std::map<std::string, std::string> startOfConnect;
    for (const Settings& s : settings) {
        startOfConnect["VSK_ConnectClient(127.0.0.1," + std::to_string(s.port) + ")"] = StartOf(s.fps, s.resolution);
    }
    std::string lastConnect = "VSK_ConnectClient(127.0.0.1,45999)";  // the connect before the loop
    startOfConnect[lastConnect] = StartOf(72, 32);
    bool started = false;
    int encoded = 0;
    for (const std::string& call : fake_core::Calls()) {
        if (call.rfind("VSK_ConnectClient", 0) == 0) {
            EXPECT_FALSE(started) << "a connect leaves no encoder running";
            lastConnect = call;
        } else if (call.rfind("VSK_StartEncode", 0) == 0) {
            EXPECT_FALSE(started);
            EXPECT_EQ(call, startOfConnect[lastConnect]) << "started with the settings of " << lastConnect;
            started = true;
        } else if (call == kShutdown) {
            started = false;
        } else if (call == kEncode) {
            EXPECT_TRUE(started) << "encoded after " << lastConnect << " without a start since";
            ++encoded;
        }
    }
    EXPECT_GT(encoded, 0);
}

}  // namespace
