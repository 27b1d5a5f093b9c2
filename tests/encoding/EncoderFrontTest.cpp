// The encoder front: its states through start, encode and shutdown in both modes, the choice
// of encoder, refused starts, and frames that fail.
#include <gtest/gtest.h>

#include <VskD3D11Test.h>
#include <VskWin32Test.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "D3D11Support.h"
#include "EncodingTestSupport.h"
#include "FakeEncoder.h"
#include "LogCapture.h"
#include "Threads.h"
#include "VeskXRCore.h"
#include "encoding/VideoEncoderManager.h"
#include "service/SdkServiceManager.h"

namespace {

using Microsoft::WRL::ComPtr;
using vesk::test::FakeEncoder;
using vesk::test::FakeEncoders;
using vesk::test::FramePose;
using vesk::test::LeftTexelOf;
using vesk::test::Params;
using vesk::test::RightTexelOf;
using vesk::test::RunWithin;
using vesk::test::SentPacket;
using vesk::test::WaitUntil;
using vsktest::Rgba;

// 16 x 8 holds two 8 x 8 eyes, the size of the fixture's left and right textures.
constexpr int32_t kWidth = 16;  // eyes of 8 x 8
constexpr int32_t kHeight = 8;

// Log lines are captured with their level in front, as in "[info] ...".
std::string Info(const std::string& text) { return "[info] " + text; }

// The tests count this line to tell how many shutdowns took effect. Shutdowns on a front that
// never started, or that stopped after a failed start, do not log it.
const std::string kShutdownLine = Info("******************* Shutdown ! ********************");

// Each frame paints the eyes in colours of their own, so a packet tells which frame it shows.
uint32_t LeftColour(int frame) { return Rgba(static_cast<uint8_t>(frame), 10, 0); }
// Red carries the frame number and green tells the eyes apart (10 left, 20 right). A packet's two
// sampled texels thus name its frame and show that the eyes were not swapped; frames past 255
// would wrap.
uint32_t RightColour(int frame) { return Rgba(static_cast<uint8_t>(frame), 20, 0); }

// Every packet went out with the pose of the frame its picture shows, in the order of frames.
void ExpectFramesWithTheirPoses(const std::vector<SentPacket>& sent, const std::vector<int>& frames) {
    ASSERT_EQ(sent.size(), frames.size());
    for (size_t i = 0; i < sent.size(); ++i) {
        SCOPED_TRACE("packet " + std::to_string(i));
        EXPECT_EQ(LeftTexelOf(sent[i].bytes), LeftColour(frames[i]));
        EXPECT_EQ(RightTexelOf(sent[i].bytes), RightColour(frames[i]));
        EXPECT_EQ(sent[i].pose.poseTimeStampNs, FramePose(frames[i]).poseTimeStampNs);
        EXPECT_EQ(sent[i].pose.rotation.y, FramePose(frames[i]).rotation.y);
    }
}

// SetUp installs the encoder factory before any start, so every encoder the front makes is
// recorded in encoders. Members are destroyed in reverse order, so front goes before encoders, the
// eye textures and the device.
class EncoderFrontTest : public ::testing::Test {
protected:
    void SetUp() override {
        VskD3D11_ClearInjectedFailures();
        front.SetEncoderFactory(encoders.Factory());
    }
    void TearDown() override { VskD3D11_ClearInjectedFailures(); }

    // params lives only for this call. threadMode selects thread mode, where encoding runs on the
    // encoder thread, over direct mode, where each frame is finished within EncodeFrame.
    void Start(bool threadMode, int32_t width = kWidth, int32_t height = kHeight) {
        const EncodingParams params = Params(gpu, width, height, threadMode);
        RunWithin("StartEncode", [&] { front.StartEncode(&params); });
    }

    // A thread-mode start can return before the encoder thread has initialised, in state
    // InitRequested, so this waits for Running.
    void StartAndWaitRunning(bool threadMode) {
        Start(threadMode);
        ASSERT_TRUE(WaitUntil([&] { return front.GetState() == Running; })) << front.GetState();
    }

    // Both eyes are repainted before the call, so frame n's packet shows the colours of n. The
    // calling thread is recorded for the thread-mode check, and dump, when given, receives the
    // packet bytes.
    void Frame(int n, std::ostream* dump = nullptr) {
        vesk::test::FillTexture(gpu.context.Get(), left.Get(), LeftColour(n));
        vesk::test::FillTexture(gpu.context.Get(), right.Get(), RightColour(n));
        const HeadPose pose = FramePose(n);
        RunWithin("EncodeFrame", [&] {
            callers.push_back(std::this_thread::get_id());
            front.EncodeFrame(&pose, left.Get(), right.Get(), dump);
        });
    }

    void Shutdown() {
        RunWithin("ShutdownEncode", [&] { front.ShutdownEncode(); });
    }

    // The encoder made most recently, or null before the first start; later starts reuse it.
    std::shared_ptr<FakeEncoder> Encoder() const { return encoders.Last(); }

    // A direct run makes the encoder object, so a test can set it up before a thread-mode start.
    std::shared_ptr<FakeEncoder> MakeEncoder() {
        Start(false);
        Shutdown();
        return Encoder();
    }

    // Declared first because left and right are built on its device, in member order.
    vsktest::Gpu gpu = vsktest::MakeGpu();
    ComPtr<ID3D11Texture2D> left = vsktest::MakeTexture(gpu.device.Get(), {8, 8});
    ComPtr<ID3D11Texture2D> right = vsktest::MakeTexture(gpu.device.Get(), {8, 8});
    FakeEncoders encoders;
    VideoEncoderManager front;
    vesk::test::LogCapture log;
    std::vector<std::thread::id> callers;  // the threads Frame called the front on
};

TEST_F(EncoderFrontTest, DirectModeStartsEncodesEachFrameWithItsPoseAndShutsDown) {
    // Nothing before a start.
    Frame(0);
    Shutdown();
    EXPECT_EQ(front.GetState(), Idle);
    EXPECT_EQ(Encoder(), nullptr);
    EXPECT_FALSE(log.Contains(kShutdownLine));

    Start(false);
    EXPECT_EQ(front.GetState(), Running);
    EXPECT_EQ(front.GetWidth(), kWidth);
    EXPECT_EQ(front.GetHeight(), kHeight);
    // 72 frames per second, 50000000 bit/s and an IDR period of 100 come from Params. Bit rates
    // are given in Mbit/s and reported in bit/s, as the restart test shows.
    EXPECT_EQ(front.GetFrameRate(), 72);
    EXPECT_EQ(front.GetBitRate(), 50000000);
    EXPECT_EQ(front.GetIdrPeriod(), 100);
    EXPECT_NE(front.GetRenderTarget(), nullptr);
    EXPECT_TRUE(log.Contains(
        Info("====================== Context D3D11_DEVICE_CONTEXT_IMMEDIATE ============================")));
    EXPECT_TRUE(log.Contains(Info("====== VideoEncoderVCE is available.  ======")));

    for (int n = 0; n < 3; ++n) {
        Frame(n);
        EXPECT_EQ(front.GetState(), Running);
    }
    ExpectFramesWithTheirPoses(Encoder()->Sent(), {0, 1, 2});
    // Initialize runs once at the start, and each frame's pose is pushed before that frame's
    // EncodeFrame.
    EXPECT_EQ(Encoder()->Calls(),
              (std::vector<std::string>{"Initialize", "PushEncodingData 0", "EncodeFrame", "PushEncodingData 1",
                                        "EncodeFrame", "PushEncodingData 2", "EncodeFrame"}));
    // No pose is left queued without its frame.
    EXPECT_EQ(Encoder()->PosesWaiting(), 0u);
    // GetFrameCounter points at the count of frames encoded since the start.
    EXPECT_EQ(*front.GetFrameCounter(), 3u);

    // A second start while running changes nothing, not even the settings.
    Start(false, 32, 16);
    EXPECT_EQ(front.GetWidth(), kWidth);
    EXPECT_EQ(Encoder()->CountCalls("Initialize"), 1u);

    Shutdown();
    EXPECT_EQ(front.GetState(), Idle);
    // The compositor is released with the shutdown.
    EXPECT_EQ(front.GetRenderTarget(), nullptr);
    EXPECT_EQ(Encoder()->CountCalls("Shutdown"), 1u);
    EXPECT_EQ(log.Count(kShutdownLine), 1u);

    // Nothing after the shutdown.
    const size_t callsBefore = Encoder()->Calls().size();
    Frame(3);
    Shutdown();
    EXPECT_EQ(Encoder()->Calls().size(), callsBefore);
    EXPECT_EQ(log.Count(kShutdownLine), 1u);
}

TEST_F(EncoderFrontTest, ARestartTakesNewSettingsAndReinitialisesTheSameEncoder) {
    Start(false);
    Frame(0);
    Shutdown();

    // 3000 Mbit/s does not fit 32 bits in bit/s.
    EncodingParams params = Params(gpu, 32, 16, false);
    // In Mbit/s, 3000 becomes 3000000000 bit/s, beyond INT32_MAX, and GetBitRate must return it
    // whole.
    params.bitRate = 3000;
    params.frameRate = 90;
    params.idrPeriod = 7;
    // Called directly, because a direct-mode start finishes within StartEncode.
    front.StartEncode(&params);
    EXPECT_EQ(front.GetState(), Running);
    EXPECT_EQ(front.GetBitRate(), 3000000000LL);
    EXPECT_EQ(front.GetFrameRate(), 90);
    EXPECT_EQ(front.GetIdrPeriod(), 7);
    // The counter restarts from 0 with the new start.
    EXPECT_EQ(*front.GetFrameCounter(), 0u);
    D3D11_TEXTURE2D_DESC desc{};
    // The compositor is rebuilt at the new size.
    front.GetRenderTarget()->GetTexture()->GetDesc(&desc);
    EXPECT_EQ(desc.Width, 32u);
    EXPECT_EQ(desc.Height, 16u);
    EXPECT_TRUE(log.Contains(Info("====== mVideoEncoderBase != nullptr.  ======")));

    Frame(1);
    // Still one VCE object, now initialised twice. Its Sent holds frame 0 from the first run and
    // frame 1 from the second.
    EXPECT_EQ(encoders.Created("VideoEncoderVCE"), 1);
    EXPECT_EQ(Encoder()->CountCalls("Initialize"), 2u);
    ExpectFramesWithTheirPoses(Encoder()->Sent(), {0, 1});
}

// The encoder is chosen at the first start and kept for every later start, of either mode.
TEST_F(EncoderFrontTest, ChoosesTheEncoderAtTheFirstStartAndKeepsItsKind) {
    // amfAvailable is handed to the factory, and amfInitializeFails arms one failing Initialize of
    // the VCE encoder. kind is the name the kept encoder must report, and amfAttempts is how many
    // VCE attempts are allowed over all four runs.
    struct Case {
        const char* name;
        bool amfAvailable;
        bool amfInitializeFails;
        bool firstInThreadMode;
        const char* kind;
        int amfAttempts;
        std::vector<std::string> lines;
    };
    // A thread-mode first start goes straight to NV without trying AMF. The other cases start in
    // direct mode, where AMF is tried once, and its absence or a failed initialisation falls back
    // to NV.
    const std::vector<Case> cases = {
        {"AMF starts", true, false, false, "VideoEncoderVCE", 1, {"====== VideoEncoderVCE is available.  ======"}},
        {"no AMF runtime", false, false, false, "VideoEncoderNV", 1,
         {"====== VideoEncoderVCE is not available.  ======", "====== Nvidia  VideoEncodeNV ======"}},
        {"AMF fails to initialise", true, true, false, "VideoEncoderNV", 1,
         {"====== VideoEncoderVCE is not available.  ======", "====== Nvidia  VideoEncodeNV ======"}},
        {"thread mode first", true, false, true, "VideoEncoderNV", 0, {"====== Nvidia  VideoEncodeNV Multi ======"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Everything is made per case, so the counts and logged lines cover only that case's four
        // runs.
        FakeEncoders made;
        made.failInitialize["VideoEncoderVCE"] = c.amfInitializeFails ? 1 : 0;
        VideoEncoderManager chooser;
        chooser.SetEncoderFactory(made.Factory(c.amfAvailable));
        vesk::test::LogCapture lines;

        // First start, then direct, thread and direct runs again, one frame each.
        size_t runs = 0;
        for (bool threadMode : {c.firstInThreadMode, false, true, false}) {
            EncodingParams params = Params(gpu, kWidth, kHeight, threadMode);
            RunWithin("StartEncode", [&] { chooser.StartEncode(&params); });
            ASSERT_TRUE(WaitUntil([&] { return chooser.GetState() == Running; }));
            const HeadPose pose = FramePose(0);
            RunWithin("EncodeFrame", [&] { chooser.EncodeFrame(&pose, left.Get(), right.Get(), nullptr); });
            ++runs;
            // Packets accumulate on the one kept encoder, so after run k it has sent k of them. In
            // thread mode, the wait also covers the encoder thread finishing its work.
            ASSERT_TRUE(WaitUntil([&] { return made.Last()->Sent().size() == runs; }));
            RunWithin("ShutdownEncode", [&] { chooser.ShutdownEncode(); });
        }
        EXPECT_EQ(made.Attempts("VideoEncoderVCE"), c.amfAttempts);
        EXPECT_EQ(made.Created("VideoEncoderNV"), std::string(c.kind) == "VideoEncoderNV" ? 1 : 0);
        const std::shared_ptr<FakeEncoder> encoder = made.Last();
        ASSERT_NE(encoder, nullptr);
        EXPECT_EQ(encoder->GetName(), c.kind);
        // Each choice line appears exactly once over four runs, because it is logged at the first
        // start only.
        for (const std::string& line : c.lines) {
            EXPECT_EQ(lines.Count(Info(line)), 1u) << line;
        }
    }
}

TEST_F(EncoderFrontTest, AnEncoderThatCannotBeInitialisedLeavesTheFrontStopped) {
    // A later start whose re-initialisation fails: no fall-back, stopped until the next start.
    Start(false);
    Shutdown();
    // Arms one failing Initialize for the reused encoder.
    Encoder()->failInitialize = 1;
    Start(false);
    EXPECT_EQ(front.GetState(), Idle);
    EXPECT_EQ(front.GetRenderTarget(), nullptr);
    EXPECT_TRUE(log.Contains(Info("====== VideoEncoderVCE initialize is failed.  ======")));
    // A frame on the stopped front pushes nothing, and the following shutdown logs no shutdown
    // line, so the count stays at the first one.
    Frame(0);
    Shutdown();
    EXPECT_EQ(Encoder()->CountCalls("PushEncodingData 0"), 0u);
    EXPECT_EQ(log.Count(kShutdownLine), 1u);
    // The single armed failure is spent, so the same VCE encoder starts and NV is never tried.
    Start(false);
    EXPECT_EQ(front.GetState(), Running);
    EXPECT_EQ(encoders.Attempts("VideoEncoderNV"), 0);
    Shutdown();

    // The fall-back's own initialisation fails at the first start: stopped, and NVENC stays the kind.
    FakeEncoders made;
    made.failInitialize["VideoEncoderNV"] = 1;
    VideoEncoderManager fallBack;
    fallBack.SetEncoderFactory(made.Factory(false));
    EncodingParams params = Params(gpu, kWidth, kHeight, false);
    fallBack.StartEncode(&params);
    EXPECT_EQ(fallBack.GetState(), Idle);
    EXPECT_EQ(fallBack.GetRenderTarget(), nullptr);
    // The second start reuses the NV object: over both starts there is one AMF attempt and one NV
    // creation.
    fallBack.StartEncode(&params);
    EXPECT_EQ(fallBack.GetState(), Running);
    EXPECT_EQ(made.Attempts("VideoEncoderVCE"), 1);
    EXPECT_EQ(made.Created("VideoEncoderNV"), 1);
    fallBack.ShutdownEncode();
}

TEST_F(EncoderFrontTest, RefusesSettingsThatCannotBeEncoded) {
    struct Case {
        int32_t width, height, frameRate;
    };
    // Each case has one zero or negative value among width, height and frame rate.
    const Case cases[] = {{0, 8, 72}, {16, 0, 72}, {16, 8, 0}, {-16, 8, 72}, {16, -8, 72}, {16, 8, -72}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height) + " at " +
                     std::to_string(c.frameRate));
        EncodingParams params = Params(gpu, c.width, c.height, false);
        params.frameRate = c.frameRate;
        front.StartEncode(&params);
        EXPECT_EQ(front.GetState(), Idle);
        EXPECT_EQ(front.GetRenderTarget(), nullptr);
        // The refusal names all three values.
        EXPECT_EQ(log.Count(Info("====== StartEncode refused: width " + std::to_string(c.width) + ", height " +
                                 std::to_string(c.height) + " and frame rate " + std::to_string(c.frameRate) +
                                 " must be positive.  ======")),
                  1u);
    }
    // A refused start never reaches the choice of encoder.
    EXPECT_EQ(encoders.Attempts("VideoEncoderVCE"), 0);
    // Refusals leave nothing behind: a valid start afterwards runs with its own width.
    Start(false);
    EXPECT_EQ(front.GetState(), Running);
    EXPECT_EQ(front.GetWidth(), kWidth);
}

TEST_F(EncoderFrontTest, ACompositorWithoutItsTargetLeavesTheFrontStopped) {
    for (bool threadMode : {false, true}) {
        SCOPED_TRACE(threadMode ? "thread mode" : "direct mode");
        // Fails the first CreateTexture2D, the compositor's target, in each mode.
        VskD3D11_InjectFailure("CreateTexture2D", E_OUTOFMEMORY, 0, 1);
        Start(threadMode);
        EXPECT_EQ(front.GetState(), Idle);
        EXPECT_EQ(front.GetRenderTarget(), nullptr);
        // A frame on the front that was left stopped must do no harm.
        Frame(0);
    }
    EXPECT_EQ(log.Count(Info("====== TextureRenderTarget initialize is failed.  ======")), 2u);
    // The compositor is built before any encoder is tried.
    EXPECT_EQ(encoders.Attempts("VideoEncoderVCE") + encoders.Attempts("VideoEncoderNV"), 0);
}

TEST_F(EncoderFrontTest, AFrameWhoseEncodingThrowsIsDroppedWithItsPose) {
    // Before the frame is submitted, or after it (the frame counter has moved on by then).
    const struct {
        const char* text;
        // Points at the FakeEncoder counter that arms the failure; it is set through .* on
        // whichever encoder is current.
        std::atomic<int> FakeEncoder::*failure;
    } failures[] = {{"no input surface", &FakeEncoder::failEncode}, {"no output", &FakeEncoder::failAfterSubmit}};
    for (const auto& failure : failures) {
        for (bool threadMode : {false, true}) {
            SCOPED_TRACE(std::string(failure.text) + (threadMode ? ", thread mode" : ", direct mode"));
            StartAndWaitRunning(threadMode);
            const std::shared_ptr<FakeEncoder> encoder = Encoder();
            (*encoder).*failure.failure = 1;
            // The same encoder serves all four runs, so its packets and drops are counted from
            // here.
            const size_t sentBefore = encoder->Sent().size();
            const size_t dropsBefore = encoder->CountCalls("DropEncodingData 0");
            for (int n = 0; n < 3; ++n) {
                Frame(n);  // must not throw, nor hang on the frame that failed before it
            }
            // Three frames with one failing give two packets; in thread mode they arrive
            // asynchronously.
            ASSERT_TRUE(WaitUntil([&] { return encoder->Sent().size() == sentBefore + 2; }));
            std::vector<SentPacket> sent = encoder->Sent();
            // Keeps only this run's packets.
            sent.erase(sent.begin(), sent.begin() + static_cast<std::ptrdiff_t>(sentBefore));
            // Frame 0 failed: frame 1 goes out with its own pose, not with frame 0's.
            ExpectFramesWithTheirPoses(sent, {1, 2});
            // Frame 0's pose is dropped exactly once.
            EXPECT_EQ(encoder->CountCalls("DropEncodingData 0"), dropsBefore + 1);
            EXPECT_EQ(encoder->PosesWaiting(), 0u);
            // A failed frame does not stop the front.
            EXPECT_NE(front.GetState(), Idle);
            Shutdown();
            EXPECT_EQ(front.GetState(), Idle);
        }
        // Each failure is logged once per mode: as EncodeFrame in direct mode and as
        // ThreadEncodeFrame in thread mode.
        EXPECT_EQ(log.Count(Info("====== EncodeFrame is failed: " + std::string(failure.text) + "  ======")), 1u);
        EXPECT_EQ(log.Count(Info("====== ThreadEncodeFrame is failed: " + std::string(failure.text) + "  ======")),
                  1u);
    }
}

TEST_F(EncoderFrontTest, ThreadModeEncodesOnTheEncoderThreadAndEndsItAtShutdown) {
    // Counted before the first start, so the difference checked after shutdown is the encoder's
    // own handles.
    const DWORD handlesBefore = VskWin32_GetOpenHandleCount();
    Start(true);
    // Start itself makes the encoder, before the thread reaches Running.
    const std::shared_ptr<FakeEncoder> encoder = Encoder();
    ASSERT_TRUE(WaitUntil([&] { return front.GetState() == Running; }));

    std::ostringstream dump;
    for (int n = 0; n < 5; ++n) {
        Frame(n, &dump);
    }
    // Frames are encoded on the encoder thread after Frame returns, so the test waits for all five
    // packets before shutting down.
    ASSERT_TRUE(WaitUntil([&] { return encoder->Sent().size() == 5; }));
    Shutdown();
    EXPECT_EQ(front.GetState(), Idle);
    EXPECT_EQ(front.GetRenderTarget(), nullptr);
    EXPECT_EQ(log.Count(kShutdownLine), 1u);
    // The thread has been joined and its handle closed: only the encoder's own two remain.
    EXPECT_EQ(VskWin32_GetOpenHandleCount(), handlesBefore + 2);
    // The front lets go of the device at shutdown.
    EXPECT_EQ(front.mD3DDevice, nullptr);

    const std::vector<SentPacket> sent = encoder->Sent();
    ExpectFramesWithTheirPoses(sent, {0, 1, 2, 3, 4});
    std::string packets;
    for (const SentPacket& packet : sent) {
        packets.append(packet.bytes.begin(), packet.bytes.end());
    }
    // The dump receives every packet's bytes, concatenated in frame order.
    EXPECT_EQ(dump.str(), packets);
    // No frame was encoded on a thread that called the front.
    for (const std::thread::id& thread : encoder->EncodeThreads()) {
        EXPECT_EQ(std::count(callers.begin(), callers.end(), thread), 0);
    }
    EXPECT_EQ(encoder->CountCalls("ThreadInitialize"), 1u);
    EXPECT_EQ(encoder->CountCalls("ThreadShutdown"), 1u);

    // Nothing after the shutdown, and no wait for a thread that is gone.
    Frame(5);
    Shutdown();
    EXPECT_EQ(encoder->CountCalls("PushEncodingData 5"), 0u);
    EXPECT_EQ(log.Count(kShutdownLine), 1u);
}

TEST_F(EncoderFrontTest, ThreadModeDropsFramesUntilTheEncoderIsInitialised) {
    // HoldThreadInitialize must be armed on the encoder before the thread-mode start, hence
    // MakeEncoder.
    const std::shared_ptr<FakeEncoder> encoder = MakeEncoder();
    encoder->HoldThreadInitialize();
    Start(true);
    // Initialisation is held, so the front stays InitRequested.
    EXPECT_EQ(front.GetState(), InitRequested);
    for (int n = 0; n < 3; ++n) {
        Frame(n);
    }
    encoder->ReleaseThreadInitialize();
    ASSERT_TRUE(WaitUntil([&] { return front.GetState() == Running; }));
    // Frames 0 to 2 came before Running and were dropped without being pushed.
    EXPECT_EQ(encoder->CountCalls("PushEncodingData 0"), 0u);
    Frame(3);
    ASSERT_TRUE(WaitUntil([&] { return encoder->Sent().size() == 1; }));
    Shutdown();
    ExpectFramesWithTheirPoses(encoder->Sent(), {3});
}

TEST_F(EncoderFrontTest, AThreadThatCannotInitialiseLeavesTheFrontStoppedUntilTheNextStart) {
    // Arms one failing ThreadInitialize on the kept encoder.
    MakeEncoder()->failThreadInitialize = 1;
    // Counted after MakeEncoder, so the encoder's handles are part of the baseline. The thread's
    // own handle must be closed even though the thread ended by itself.
    const DWORD handlesBefore = VskWin32_GetOpenHandleCount();
    Start(true);
    // A thread whose initialisation fails still calls ThreadShutdown, after which the front
    // returns to Idle.
    ASSERT_TRUE(WaitUntil([&] { return Encoder()->CountCalls("ThreadShutdown") == 1; }));
    ASSERT_TRUE(WaitUntil([&] { return front.GetState() == Idle; }));
    Frame(0);
    Shutdown();
    EXPECT_EQ(Encoder()->CountCalls("PushEncodingData 0"), 0u);
    EXPECT_EQ(VskWin32_GetOpenHandleCount(), handlesBefore);

    // The failure was a one-off, so the next start runs.
    StartAndWaitRunning(true);
    Frame(1);
    ASSERT_TRUE(WaitUntil([&] { return Encoder()->Sent().size() == 1; }));
    Shutdown();
    ExpectFramesWithTheirPoses(Encoder()->Sent(), {1});
}

TEST_F(EncoderFrontTest, ThreadModeStartedAndShutDownAtOnceManyTimesLeavesNothingBehind) {
    // Taken before the first start, so the count to wait for is one without any encoder thread.
    const int threadsBefore = vesk::test::BaselineThreadCount();
    // One run first, so the encoder object and its two handles exist already.
    Start(true);
    Shutdown();
    const DWORD handlesBefore = VskWin32_GetOpenHandleCount();
    const UINT objectsBefore = VskD3D11_GetLiveObjectCount(nullptr);
    // Each shutdown follows its start at once, often before the thread has initialised, yet every
    // run must still end Idle.
    for (int run = 0; run < 100; ++run) {
        Start(true);
        Shutdown();
        ASSERT_EQ(front.GetState(), Idle) << "run " << run;
    }
    EXPECT_EQ(VskWin32_GetOpenHandleCount(), handlesBefore);
    EXPECT_EQ(VskD3D11_GetLiveObjectCount(nullptr), objectsBefore);
    EXPECT_TRUE(vesk::test::WaitForThreadsAtMost(threadsBefore));
    // Every ThreadInitialize is matched by a ThreadShutdown.
    EXPECT_EQ(Encoder()->CountCalls("ThreadInitialize"), Encoder()->CountCalls("ThreadShutdown"));
    // One shutdown line for each of the 101 runs.
    EXPECT_EQ(log.Count(kShutdownLine), 101u);
}

TEST_F(EncoderFrontTest, AFrontThatGoesEndsItsEncoderThread) {
    const int threadsBefore = vesk::test::BaselineThreadCount();
    const DWORD handlesBefore = VskWin32_GetOpenHandleCount();
    std::shared_ptr<FakeEncoder> encoder;
    // This front is destroyed without ShutdownEncode.
    auto leaving = std::make_unique<VideoEncoderManager>();
    leaving->SetEncoderFactory(encoders.Factory());
    const EncodingParams params = Params(gpu, kWidth, kHeight, true);
    leaving->StartEncode(&params);
    EXPECT_TRUE(WaitUntil([&] { return leaving->GetState() == Running; }));
    encoder = Encoder();
    // Destroying the front ends its thread, which calls ThreadShutdown once.
    RunWithin("the front's destructor", [&] { leaving.reset(); });
    EXPECT_EQ(encoder->CountCalls("ThreadShutdown"), 1u);
    EXPECT_TRUE(vesk::test::WaitForThreadsAtMost(threadsBefore));
    EXPECT_EQ(VskWin32_GetOpenHandleCount(), handlesBefore + 2);  // the encoder object lives on here
}

TEST_F(EncoderFrontTest, EachFramesPoseReachesTheSendQueueWithThatFrame) {
    // The link is a process-wide singleton, so its queue is cleared first.
    SdkServiceManager& link = SdkServiceManager::GetInstance();
    link.ClearBuffer();
    // Frame numbers continue across the modes: 0 to 2 in direct mode, 3 to 5 in thread mode.
    int frame = 0;
    for (bool threadMode : {false, true}) {
        SCOPED_TRACE(threadMode ? "thread mode" : "direct mode");
        StartAndWaitRunning(threadMode);
        const size_t sentBefore = Encoder()->Sent().size();
        for (int n = 0; n < 3; ++n) {
            Frame(frame++);
        }
        ASSERT_TRUE(WaitUntil([&] { return Encoder()->Sent().size() == sentBefore + 3; }));
        Shutdown();
    }

    for (int n = 0; n < frame; ++n) {
        SCOPED_TRACE("frame " + std::to_string(n));
        // Queued frames come out in order, each with its packet and every field of its pose.
        const SdkServiceManager::VideoFrame queued = link.PopFrame();
        const std::vector<uint8_t> bytes(queued.buffer.begin(), queued.buffer.end());
        ASSERT_EQ(bytes.size(), vesk::test::kPacketHeader + 8);
        EXPECT_EQ(LeftTexelOf(bytes), LeftColour(n));
        EXPECT_EQ(RightTexelOf(bytes), RightColour(n));
        const HeadPose pose = FramePose(n);
        EXPECT_EQ(queued.headPos.rotation.x, pose.rotation.x);
        EXPECT_EQ(queued.headPos.rotation.y, pose.rotation.y);
        EXPECT_EQ(queued.headPos.rotation.z, pose.rotation.z);
        EXPECT_EQ(queued.headPos.rotation.w, pose.rotation.w);
        EXPECT_EQ(queued.headPos.poseTimeStampNs, pose.poseTimeStampNs);
        EXPECT_EQ(queued.headPos.poseFetchTimeNs, pose.poseFetchTimeNs);
        EXPECT_EQ(queued.headPos.expectedDisplayTimeNs, pose.expectedDisplayTimeNs);
    }
    // All six frames have been popped, and an empty queue yields an empty buffer.
    EXPECT_TRUE(link.PopFrame().buffer.empty());
}

TEST_F(EncoderFrontTest, LogsThePrimaryAdapterOfTheDevice) {
    int32_t index = -1;
    // There is no device before a start, so the call returns false and logs nothing.
    EXPECT_FALSE(front.LogPrimaryAdapter(&index));
    Start(false);
    EXPECT_TRUE(front.LogPrimaryAdapter(&index));
    EXPECT_EQ(index, 0);
    // A null index is accepted.
    EXPECT_TRUE(front.LogPrimaryAdapter(nullptr));
    // Only the two successful calls log the adapter.
    EXPECT_EQ(log.Count(Info("primary adapter info:Vesk Software Adapter 0")), 2u);
}

}  // namespace
