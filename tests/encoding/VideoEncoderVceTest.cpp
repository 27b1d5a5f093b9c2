// The AMF encoder through the encoder front and the exports, against the stand-in runtime: choice of encoder,
// poses by frame number, shutdown and drain, failures, and what every run leaves behind.
#include <gtest/gtest.h>

#include <VskAmfTest.h>
#include <VskD3D11Test.h>
#include <VskWin32Test.h>
#include <amf/components/VideoEncoderVCE.h>
#include <amf/core/Factory.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "AmfTestSupport.h"
#include "D3D11Support.h"
#include "EncodingTestSupport.h"
#include "FakeEncoder.h"
#include "LogCapture.h"
#include "SdkServiceManagerTestAccess.h"
#include "Threads.h"
#include "VeskXRCore.h"
#include "encoding/VideoEncoderManager.h"
#include "encoding/VideoEncoderVCE.h"

// Looks into the encoder's pose map and frame event, which the system never exposes.
struct VideoEncoderVCETestAccess {
    static size_t PosesWaiting(VideoEncoderVCE& encoder) {
        WaitForSingleObject(encoder.mHeadPoseMutex, INFINITE);
        const size_t waiting = encoder.headPoseQueue.size();
        ReleaseMutex(encoder.mHeadPoseMutex);
        return waiting;
    }
    static HANDLE FrameEvent(VideoEncoderVCE& encoder) { return encoder.mFrameEvent; }
    static HANDLE PoseLock(VideoEncoderVCE& encoder) { return encoder.mHeadPoseMutex; }
};

namespace {

using Microsoft::WRL::ComPtr;
using vesk::test::AmfSession;
using vesk::test::FakeEncoders;
using vesk::test::FramePose;
using vesk::test::NoAmfObjectsLive;
using vesk::test::Params;
using vesk::test::ScriptedPacket;
using vesk::test::TakeQueuedFrames;
using vesk::test::WaitUntil;
using VideoFrame = SdkServiceManager::VideoFrame;

constexpr int32_t kWidth = 64;  // eyes of 32 x 32
constexpr int32_t kHeight = 32;

std::string Info(const std::string& text) { return "[info] " + text; }

// Each line of part appears in lines, in this order and next to each other.
bool ContainsInOrder(const std::vector<std::string>& lines, const std::vector<std::string>& part) {
    return std::search(lines.begin(), lines.end(), part.begin(), part.end()) != lines.end();
}

// The frames whose poses went out with these packets, in order.
std::vector<int64_t> PoseFrames(const std::vector<VideoFrame>& frames) {
    std::vector<int64_t> numbers;
    for (const VideoFrame& frame : frames) numbers.push_back(frame.headPos.poseTimeStampNs - FramePose(0).poseTimeStampNs);
    return numbers;
}

std::vector<uint8_t> BytesOf(const VideoFrame& frame) { return {frame.buffer.begin(), frame.buffer.end()}; }

size_t PosesWaiting(const std::shared_ptr<VideoEncoderVCE>& encoder) {
    return VideoEncoderVCETestAccess::PosesWaiting(*encoder);
}

class VideoEncoderVceTest : public ::testing::Test {
protected:
    void SetUp() override {
        VskAmfTest_Reset();
        VskD3D11_ClearInjectedFailures();
        SdkServiceManagerTestAccess::Reset();
        front = MakeFront();
    }
    void TearDown() override {
        front.reset();
        VskWin32_SetLibraryBlocked(AMF_DLL_NAME, FALSE);
        VskAmfTest_Reset();
        VskD3D11_ClearInjectedFailures();
        SdkServiceManagerTestAccess::Reset();
        EXPECT_TRUE(NoAmfObjectsLive());
    }

    // A front with the system's AMF encoder and a fake NVENC encoder behind it.
    std::unique_ptr<VideoEncoderManager> MakeFront() {
        auto made = std::make_unique<VideoEncoderManager>();
        EncoderFactory factory = DefaultEncoderFactory();
        factory.createAmf = [this](VideoEncoderManager* owner) -> std::shared_ptr<VideoEncoderBase> {
            ++amfAttempts;
            auto encoder = std::make_shared<VideoEncoderVCE>(owner);
            amf = encoder;
            return encoder;
        };
        factory.createNvenc = nvenc.Factory().createNvenc;
        made->SetEncoderFactory(factory);
        return made;
    }

    void Start(bool threadMode = false) {
        const EncodingParams params = Params(gpu, kWidth, kHeight, threadMode);
        front->StartEncode(&params);
    }

    void StartRunning(bool threadMode = false) {
        Start(threadMode);
        ASSERT_TRUE(WaitUntil([&] { return front->GetState() == Running; })) << front->GetState();
    }

    void Frame(int n) {
        vesk::test::FillTexture(gpu.context.Get(), left.Get(), vsktest::Rgba(static_cast<uint8_t>(n * 16), 40, 0));
        vesk::test::FillTexture(gpu.context.Get(), right.Get(), vsktest::Rgba(0, 40, static_cast<uint8_t>(n * 16)));
        const HeadPose pose = FramePose(n);
        front->EncodeFrame(&pose, left.Get(), right.Get(), nullptr);
    }

    // Frames from..to-1, each taken off the send queue before the next (so no drop policy applies).
    std::vector<VideoFrame> FramesOneByOne(int from, int to) {
        std::vector<VideoFrame> queued;
        for (int n = from; n < to; ++n) {
            Frame(n);
            const std::vector<VideoFrame> one = TakeQueuedFrames(1);
            if (one.size() != 1) {
                ADD_FAILURE() << "no packet for frame " << n;
                break;
            }
            queued.push_back(one[0]);
        }
        return queued;
    }

    std::shared_ptr<VideoEncoderVCE> Amf() const { return amf.lock(); }

    vsktest::Gpu gpu = vsktest::MakeGpu();
    ComPtr<ID3D11Texture2D> left = vsktest::MakeTexture(gpu.device.Get(), {32, 32});
    ComPtr<ID3D11Texture2D> right = vsktest::MakeTexture(gpu.device.Get(), {32, 32});
    FakeEncoders nvenc;
    std::atomic<int> amfAttempts{0};
    std::weak_ptr<VideoEncoderVCE> amf;
    std::unique_ptr<VideoEncoderManager> front;
    vesk::test::LogCapture log;

    const std::string kDrainLine = Info("------------------------AMFTextureEncoder::Shutdown() m_amfEncoder->Drain");
    const std::string kDrainedLine = Info("------------------------AMFTextureEncoder::Shutdown() OK.");
};

TEST_F(VideoEncoderVceTest, TheFirstDirectStartPicksAmfAndEachPacketLeavesWithItsFramesPose) {
    Start();
    EXPECT_EQ(front->GetState(), Running);
    ASSERT_NE(Amf(), nullptr);
    EXPECT_EQ(Amf()->GetName(), "VideoEncoderVCE");
    EXPECT_EQ(nvenc.Attempts("VideoEncoderNV"), 0);
    EXPECT_EQ(VskAmfTest_GetLiveCount("RuntimeReference"), 1u);
    EXPECT_TRUE(ContainsInOrder(log.Lines(), {Info("Successfully initialized VideoEncoderVCE."),
                                              Info("====== VideoEncoderVCE is available.  ======")}));

    const std::vector<VideoFrame> queued = FramesOneByOne(0, 4);
    EXPECT_EQ(PoseFrames(queued), (std::vector<int64_t>{0, 1, 2, 3}));
    for (const VideoFrame& frame : queued) {
        ASSERT_GT(frame.buffer.size(), 4u);
        EXPECT_EQ(BytesOf(frame)[3], 1);  // Annex B, start code first
        EXPECT_EQ(frame.headPos.rotation.y, FramePose(static_cast<int>(&frame - queued.data())).rotation.y);
    }
    EXPECT_EQ(*front->GetFrameCounter(), 4u);
    EXPECT_EQ(PosesWaiting(Amf()), 0u);

    front->ShutdownEncode();
    EXPECT_EQ(front->GetState(), Idle);
    EXPECT_TRUE(NoAmfObjectsLive());
    EXPECT_TRUE(ContainsInOrder(log.Lines(),
                                {kDrainLine, kDrainedLine,
                                 Info("====================== VideoEncoderVCE shutdown. end =================="),
                                 Info("******************* Shutdown ! ********************")}));
}

// Whatever step of the start fails, the front falls back to NVENC and the AMF encoder holds
// nothing afterwards: no runtime reference, context or component.
TEST_F(VideoEncoderVceTest, AnAmfStartThatFailsFallsBackToNvencHoldingNothing) {
    struct Case {
        const char* name;
        const char* failingCall;  // null: the runtime library is missing
        const char* message;
        unsigned contextsMade;    // each terminated before it is released
    };
    const Case cases[] = {
        {"no runtime", nullptr, "g_AMFFactory.Init() is failed.", 0},
        {"no context", "CreateContext", "AMF Error.", 0},
        {"no Direct3D 11", "InitDX11", "AMF Error.", 1},
        {"no component", "CreateComponent", "AMF Error.", 1},
        {"component does not start", "Init", "AMF Error.", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        front = MakeFront();
        const int nvencBefore = nvenc.Created("VideoEncoderNV");
        if (c.failingCall == nullptr) {
            VskWin32_SetLibraryBlocked(AMF_DLL_NAME, TRUE);
        } else {
            VskAmfTest_SetResult(c.failingCall, AMF_FAIL, 0, 1);
        }
        vesk::test::LogCapture lines;
        const unsigned terminated = VskAmfTest_GetCallCount("Terminate");
        Start();
        EXPECT_EQ(front->GetState(), Running);
        EXPECT_EQ(nvenc.Created("VideoEncoderNV"), nvencBefore + 1);
        EXPECT_EQ(Amf(), nullptr);  // dropped by the front
        EXPECT_TRUE(NoAmfObjectsLive());
        EXPECT_EQ(VskAmfTest_GetCallCount("Terminate"), terminated + c.contextsMade);
        EXPECT_TRUE(ContainsInOrder(lines.Lines(),
                                    {Info("====== VideoEncoderVCE Initialize is failed: " + std::string(c.message) +
                                          "  ======"),
                                     Info("====== VideoEncoderVCE is not available.  ======"),
                                     Info("====== Nvidia  VideoEncodeNV ======")}));
        EXPECT_FALSE(lines.Contains(Info("Successfully initialized VideoEncoderVCE.")));
        front->ShutdownEncode();

        // AMF is not tried again for this front.
        const int attempts = amfAttempts;
        VskWin32_SetLibraryBlocked(AMF_DLL_NAME, FALSE);
        Start();
        EXPECT_EQ(amfAttempts, attempts);
        front->ShutdownEncode();
    }
}

TEST_F(VideoEncoderVceTest, AFailedRestartLeavesTheFrontStoppedAndHoldsNothing) {
    StartRunning();
    front->ShutdownEncode();
    VskAmfTest_SetResult("Init", AMF_FAIL, 0, 1);
    Start();
    EXPECT_EQ(front->GetState(), Idle);
    EXPECT_TRUE(log.Contains(Info("====== VideoEncoderVCE initialize is failed.  ======")));
    EXPECT_TRUE(NoAmfObjectsLive());
    EXPECT_EQ(nvenc.Attempts("VideoEncoderNV"), 0);

    StartRunning();
    EXPECT_EQ(PoseFrames(FramesOneByOne(0, 1)), (std::vector<int64_t>{0}));
    front->ShutdownEncode();
}

// Both sides use the low 32 bits of the frame counter.
TEST_F(VideoEncoderVceTest, FrameNumbersFromTwoToTheThirtyOneOnStillFindTheirPoses) {
    for (const uint64_t first : {(uint64_t{1} << 31) - 2, (uint64_t{1} << 32) - 2, (uint64_t{5} << 32) + 7}) {
        SCOPED_TRACE(first);
        StartRunning();
        *front->GetFrameCounter() = first;
        EXPECT_EQ(PoseFrames(FramesOneByOne(0, 4)), (std::vector<int64_t>{0, 1, 2, 3}));
        EXPECT_EQ(*front->GetFrameCounter(), first + 4);
        EXPECT_EQ(PosesWaiting(Amf()), 0u);
        front->ShutdownEncode();
    }
}

// What the output side does with each output: look the pose up by frame number, strip a leading
// delimiter, queue the packet, and set the frame event whatever it found.
TEST_F(VideoEncoderVceTest, EachOutputGoesOutWithThePoseLastRecordedUnderItsNumber) {
    StartRunning();
    const std::shared_ptr<VideoEncoderVCE> encoder = Amf();
    const HANDLE frameEvent = VideoEncoderVCETestAccess::FrameEvent(*encoder);
    const auto script = [](std::vector<uint8_t> bytes, bool indexed, amf_int64 index) {
        VskAmfScriptedOutput output;
        output.hasData = true;
        output.bytes = std::move(bytes);
        if (indexed) output.indexProperty = VideoEncoderVCE::FrameIndexProperty;
        output.index = index;
        VskAmfTest_QueueOutput(output);
    };

    // Two poses under one number before its output: the later one goes out.
    const HeadPose first = FramePose(1);
    const HeadPose second = FramePose(2);
    encoder->PushEncodingData(7, &first);
    encoder->PushEncodingData(7, &second);
    ResetEvent(frameEvent);
    script(ScriptedPacket(7), true, 7);
    std::vector<VideoFrame> queued = TakeQueuedFrames(1);
    ASSERT_EQ(queued.size(), 1u);
    EXPECT_EQ(PoseFrames(queued), (std::vector<int64_t>{2}));
    EXPECT_EQ(BytesOf(queued[0]), ScriptedPacket(7));
    EXPECT_EQ(PosesWaiting(encoder), 0u);
    // Set once the output is handled, a moment after its packet was queued.
    EXPECT_TRUE(WaitUntil([&] { return WaitForSingleObject(frameEvent, 0) == WAIT_OBJECT_0; }));

    // Outputs with a number that has no pose, or with none at all: logged, not queued, the
    // event still set.
    for (const bool indexed : {true, false}) {
        SCOPED_TRACE(indexed ? "unknown number" : "no number");
        const size_t logged = log.Count(Info("headPoseQueue.empty()."));
        ResetEvent(frameEvent);
        script(ScriptedPacket(8), indexed, 8);
        ASSERT_TRUE(log.WaitFor(Info("headPoseQueue.empty()."), std::chrono::seconds(20), logged + 1));
        EXPECT_TRUE(WaitUntil([&] { return WaitForSingleObject(frameEvent, 0) == WAIT_OBJECT_0; }));
        EXPECT_EQ(SdkServiceManagerTestAccess::QueueSize(), 0);
    }

    // An output that is not a buffer carries no packet: its pose is dropped, with a line.
    {
        AmfSession session(gpu.device.Get());
        amf::AMFSurfacePtr surface = session.Surface(amf::AMF_SURFACE_RGBA, 16, 16);
        ASSERT_NE(surface, nullptr);
        surface->SetProperty(VideoEncoderVCE::FrameIndexProperty, amf_int64{9});
        encoder->PushEncodingData(9, &first);
        ResetEvent(frameEvent);
        encoder->Receive(surface);
        EXPECT_EQ(log.Count(Info("AMF output is not a buffer: its pose is dropped.")), 1u);
        EXPECT_EQ(PosesWaiting(encoder), 0u);
        EXPECT_EQ(WaitForSingleObject(frameEvent, 0), WAIT_OBJECT_0);
        EXPECT_EQ(SdkServiceManagerTestAccess::QueueSize(), 0);
    }

    // A leading 7-byte delimiter of the 0x46 kind is not sent.
    encoder->PushEncodingData(-3, &first);
    script({0x00, 0x00, 0x00, 0x01, 0x46, 0x01, 0x50, 0x00, 0x00, 0x00, 0x01}, true, 0xFFFFFFFDll);
    queued = TakeQueuedFrames(1);
    ASSERT_EQ(queued.size(), 1u);
    EXPECT_EQ(BytesOf(queued[0]), (std::vector<uint8_t>{0x00, 0x00, 0x00, 0x01}));
    EXPECT_EQ(PoseFrames(queued), (std::vector<int64_t>{1}));
    front->ShutdownEncode();
}

TEST(StripLeadingAudTest, SkipsOnlyASevenByteDelimiterOfThe0x46KindFollowedByAStartCode) {
    const std::vector<uint8_t> delimited = {0, 0, 0, 1, 0x46, 0xAA, 0xBB, 0, 0, 0, 1};
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        int length;  // what the output says; the bytes may go on beyond it
        int skipped;
    };
    const std::vector<Case> cases = {
        {"11 bytes", delimited, 11, 7},
        {"with a slice after it", {0, 0, 0, 1, 0x46, 0x01, 0x50, 0, 0, 0, 1, 0x41, 0x9A}, 13, 7},
        {"the same pattern in 10 bytes", delimited, 10, 0},
        {"H.264 access-unit delimiter", {0, 0, 0, 1, 0x09, 0xF0, 0, 0, 0, 1, 0x65}, 11, 0},
        {"no start code after it", {0, 0, 0, 1, 0x46, 0x01, 0x50, 0, 0, 1, 0x41}, 11, 0},
        {"three-byte start code first", {0, 0, 1, 0x46, 0x01, 0x50, 0, 0, 0, 0, 1, 0x41}, 12, 0},
        {"empty", {}, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> bytes = c.bytes;
        uint8_t* packet = bytes.data();
        int length = c.length;
        StripLeadingAUD(&packet, &length);
        EXPECT_EQ(packet, bytes.data() + c.skipped);
        EXPECT_EQ(length, c.length - c.skipped);
    }
}

TEST(ApplyFramePropertiesTest, ClearsTheDelimiterAndAsksForAnIdrPictureOnlyWhenTold) {
    vsktest::Gpu gpu = vsktest::MakeGpu();
    AmfSession session(gpu.device.Get());
    vesk::test::LogCapture log;
    for (const bool idr : {false, true}) {
        SCOPED_TRACE(idr ? "IDR" : "no IDR");
        amf::AMFSurfacePtr surface = session.Surface(amf::AMF_SURFACE_RGBA, 16, 16);
        ASSERT_NE(surface, nullptr);
        ApplyFrameProperties(surface, idr);
        bool aud = true;
        EXPECT_EQ(surface->GetProperty(AMF_VIDEO_ENCODER_INSERT_AUD, &aud), AMF_OK);
        EXPECT_FALSE(aud);
        EXPECT_EQ(surface->GetPropertyCount(), idr ? 4u : 1u);
        amf_int64 pictureType = 0;
        bool sps = false;
        bool pps = false;
        surface->GetProperty(AMF_VIDEO_ENCODER_FORCE_PICTURE_TYPE, &pictureType);
        surface->GetProperty(AMF_VIDEO_ENCODER_INSERT_SPS, &sps);
        surface->GetProperty(AMF_VIDEO_ENCODER_INSERT_PPS, &pps);
        EXPECT_EQ(pictureType, idr ? AMF_VIDEO_ENCODER_PICTURE_TYPE_IDR : 0);
        EXPECT_EQ(sps, idr);
        EXPECT_EQ(pps, idr);
    }
    EXPECT_EQ(log.Lines(), (std::vector<std::string>{Info("Inserting IDR frame for H.264.")}));
}

// A surface the component refuses brings no packet: its pose does not stay behind, however
// long the run, and the frame counter still counts it.
TEST_F(VideoEncoderVceTest, ASurfaceTheComponentRefusesLeavesNoPoseBehind) {
    StartRunning();
    VskAmfTest_SetResult("SubmitInput", AMF_INPUT_FULL, 2, 10);
    std::vector<int64_t> sent;
    for (int n = 0; n < 20; ++n) {
        Frame(n);
        const bool refused = n >= 2 && n < 12;
        if (refused) {
            EXPECT_EQ(PosesWaiting(Amf()), 0u) << "frame " << n;
            continue;
        }
        const std::vector<VideoFrame> one = TakeQueuedFrames(1);
        ASSERT_EQ(one.size(), 1u) << "frame " << n;
        sent.push_back(PoseFrames(one)[0]);
    }
    EXPECT_EQ(sent, (std::vector<int64_t>{0, 1, 12, 13, 14, 15, 16, 17, 18, 19}));
    EXPECT_EQ(*front->GetFrameCounter(), 20u);
    EXPECT_EQ(PosesWaiting(Amf()), 0u);
    front->ShutdownEncode();
}

TEST_F(VideoEncoderVceTest, ShutdownReturnsOnlyOnceEveryDrainedPacketIsQueued) {
    for (int run = 0; run < 5; ++run) {
        SCOPED_TRACE(run);
        SdkServiceManagerTestAccess::Reset();
        VskAmfTest_Reset();
        StartRunning();
        // At most four, so that the send queue's drop policy keeps them all.
        for (int n = 0; n < 4; ++n) {
            Frame(n);
        }
        front->ShutdownEncode();
        const unsigned accepted = VskAmfTest_GetCallCount("Accepted");
        EXPECT_GE(accepted, 1u);
        EXPECT_EQ(SdkServiceManagerTestAccess::QueueSize(), static_cast<int32_t>(accepted));
        EXPECT_EQ(PosesWaiting(Amf()), 0u);
        EXPECT_TRUE(NoAmfObjectsLive());
    }
}

// The encoder goes (no shutdown first) while its output thread still has a frame to bring out:
// that frame's packet goes out with its pose before the context, the runtime reference, the pose
// lock and the pose map go. The runtime holds the output back until the teardown has reached the
// component; anything gone by then is gone before the packet is handled (and the pose map, once
// destroyed, is a use after free for the sanitizers).
TEST_F(VideoEncoderVceTest, AnEncoderThatGoesWhileItsOutputThreadRunsStopsItFirst) {
    StartRunning();
    const HANDLE poseLock = VideoEncoderVCETestAccess::PoseLock(*Amf());
    VskAmfTest_HoldOutputs(true);
    Frame(0);
    std::thread destroyer([&] { front.reset(); });
    EXPECT_TRUE(WaitUntil([] { return VskAmfTest_GetCallCount("Drain") >= 1; }));
    EXPECT_EQ(VskAmfTest_GetCallCount("Terminate"), 0u) << "the context was terminated";
    EXPECT_EQ(VskAmfTest_GetLiveCount("Context"), 1u);
    EXPECT_EQ(VskAmfTest_GetLiveCount("RuntimeReference"), 1u);
    if (WaitForSingleObject(poseLock, 0) == WAIT_OBJECT_0) {
        ReleaseMutex(poseLock);
    } else {
        ADD_FAILURE() << "the pose lock was closed";
    }
    EXPECT_EQ(SdkServiceManagerTestAccess::QueueSize(), 0);
    VskAmfTest_HoldOutputs(false);
    destroyer.join();
    EXPECT_EQ(PoseFrames(TakeQueuedFrames(1)), (std::vector<int64_t>{0}));
    EXPECT_EQ(VskAmfTest_GetCallCount("Terminate"), 1u);
    EXPECT_TRUE(NoAmfObjectsLive());
}

// A start that finds the encoder running (as the front never makes one) ends the running
// session first: its packets still go out, its output thread is not replaced while it runs, and
// its runtime reference, context and component are let go.
TEST_F(VideoEncoderVceTest, InitializeOnARunningEncoderEndsTheRunningSessionFirst) {
    StartRunning();
    Frame(0);
    Amf()->Initialize();
    EXPECT_EQ(PoseFrames(TakeQueuedFrames(1)), (std::vector<int64_t>{0}));
    EXPECT_EQ(VskAmfTest_GetLiveCount("RuntimeReference"), 1u);
    EXPECT_EQ(VskAmfTest_GetLiveCount("Context"), 1u);
    EXPECT_EQ(VskAmfTest_GetLiveCount("Component"), 1u);
    EXPECT_EQ(VskAmfTest_GetCallCount("Terminate"), 1u);
    EXPECT_EQ(PoseFrames(FramesOneByOne(1, 3)), (std::vector<int64_t>{1, 2}));
    front->ShutdownEncode();
    EXPECT_TRUE(NoAmfObjectsLive());
}

// Another user of the runtime in the process holds a reference of its own: the encoder's starts,
// stops, failed start and destruction drop only the references the encoder took.
TEST_F(VideoEncoderVceTest, AnEncoderDropsOnlyTheRuntimeReferencesItTook) {
    {
        AmfSession elsewhere(gpu.device.Get());
        const auto references = [] { return VskAmfTest_GetLiveCount("RuntimeReference"); };
        ASSERT_EQ(references(), 1u);
        for (const bool threadMode : {false, true}) {
            SCOPED_TRACE(threadMode ? "thread mode" : "direct mode");
            StartRunning(threadMode);
            EXPECT_EQ(references(), 2u);
            EXPECT_EQ(PoseFrames(FramesOneByOne(0, 1)), (std::vector<int64_t>{0}));
            front->ShutdownEncode();
            EXPECT_EQ(references(), 1u);
        }
        VskAmfTest_SetResult("Init", AMF_FAIL, 0, 1);
        Start();
        EXPECT_EQ(front->GetState(), Idle);
        EXPECT_EQ(references(), 1u) << "after a failed start";
        StartRunning();
        front.reset();
        EXPECT_EQ(references(), 1u) << "after going while running";
        front = MakeFront();
        StartRunning();
        front->ShutdownEncode();
        front.reset();
        EXPECT_EQ(references(), 1u) << "after going once stopped";
        EXPECT_NE(elsewhere.Surface(amf::AMF_SURFACE_RGBA, 16, 16), nullptr);
    }
    EXPECT_TRUE(NoAmfObjectsLive());
}

// Thread mode after direct runs uses the AMF encoder made then, through its thread operations,
// on the encoder thread's own device.
TEST_F(VideoEncoderVceTest, ThreadModeAfterDirectRunsDrivesTheSameAmfEncoder) {
    StartRunning();
    EXPECT_EQ(PoseFrames(FramesOneByOne(0, 2)), (std::vector<int64_t>{0, 1}));
    front->ShutdownEncode();
    const UINT objectsBefore = VskD3D11_GetLiveObjectCount(nullptr);

    StartRunning(true);
    EXPECT_NE(front->mD3DDevice, gpu.device.Get());
    EXPECT_EQ(PoseFrames(FramesOneByOne(2, 5)), (std::vector<int64_t>{2, 3, 4}));

    // A frame the encoder thread cannot open is skipped with its pose; the next one goes out.
    VskD3D11_InjectFailure("OpenSharedResource", E_FAIL, 0, 1);
    Frame(5);
    ASSERT_TRUE(log.WaitFor(Info("OpenSharedResource : HRESULT is failed."), std::chrono::seconds(20)));
    EXPECT_EQ(PoseFrames(FramesOneByOne(6, 7)), (std::vector<int64_t>{6}));
    EXPECT_EQ(PosesWaiting(Amf()), 0u);

    // Frames back to back: each is handed over only once the encoder thread has taken the one
    // before, though the output thread also sets the frame event, so none is overwritten.
    const unsigned submitted = VskAmfTest_GetCallCount("SubmitInput");
    for (int n = 7; n < 10; ++n) {
        Frame(n);
    }
    ASSERT_TRUE(WaitUntil([&] { return VskAmfTest_GetCallCount("SubmitInput") == submitted + 3; }));
    EXPECT_EQ(PoseFrames(TakeQueuedFrames(3)), (std::vector<int64_t>{7, 8, 9}));

    front->ShutdownEncode();
    EXPECT_EQ(amfAttempts, 1);
    EXPECT_EQ(nvenc.Attempts("VideoEncoderNV"), 0);
    EXPECT_EQ(front->mD3DDevice, nullptr);
    EXPECT_EQ(front->mD3DContext, nullptr);
    EXPECT_EQ(front->mDXGIAdapter, nullptr);
    EXPECT_EQ(VskD3D11_GetLiveObjectCount(nullptr), objectsBefore);
    EXPECT_TRUE(NoAmfObjectsLive());
    EXPECT_TRUE(ContainsInOrder(
        log.Lines(), {Info("====================== VideoEncoderVCE shutdown multi thread. begin =================="),
                      kDrainLine, kDrainedLine,
                      Info("====================== Successfully shutdown VideoEncoderVCE.==============")}));
}

TEST_F(VideoEncoderVceTest, AHundredStartsAndStopsLeaveNothingBehind) {
    // One run of each mode first: the encoder object and its handles exist from then on.
    for (const bool threadMode : {false, true}) {
        StartRunning(threadMode);
        front->ShutdownEncode();
    }
    const int threadsBefore = vesk::test::BaselineThreadCount();
    const DWORD handlesBefore = VskWin32_GetOpenHandleCount();
    const UINT objectsBefore = VskD3D11_GetLiveObjectCount(nullptr);
    for (int run = 0; run < 100; ++run) {
        SCOPED_TRACE(run);
        SdkServiceManagerTestAccess::Reset();
        StartRunning(run % 2 == 1);
        Frame(run);
        front->ShutdownEncode();
        ASSERT_EQ(front->GetState(), Idle);
        ASSERT_TRUE(NoAmfObjectsLive());
    }
    EXPECT_EQ(VskWin32_GetOpenHandleCount(), handlesBefore);
    EXPECT_EQ(VskD3D11_GetLiveObjectCount(nullptr), objectsBefore);
    // Every context, of either mode's stop, terminated before it was released.
    EXPECT_EQ(VskAmfTest_GetCallCount("Terminate"), VskAmfTest_GetCallCount("CreateContext"));
    EXPECT_TRUE(vesk::test::WaitForThreadsAtMost(threadsBefore));
}

// "AMF Error." from a frame never leaves VSK_EncodeFrame nor ends the encoder thread: that frame
// is dropped with its pose and the next one goes out with its own.
TEST_F(VideoEncoderVceTest, AFrameWithoutASurfaceIsDroppedAndTheRunGoesOnThroughTheExports) {
    for (const bool threadMode : {false, true}) {
        SCOPED_TRACE(threadMode ? "thread mode" : "direct mode");
        SdkServiceManagerTestAccess::Reset();
        EncodingParams params = Params(gpu, kWidth, kHeight, threadMode);
        VSK_StartEncode(&params);
        ASSERT_TRUE(WaitUntil([] { return gVideoEncoderManager.GetState() == Running; }));
        VskAmfTest_SetResult("AllocSurface", AMF_OUT_OF_MEMORY, 0, 1);
        for (int n = 0; n < 3; ++n) {
            vesk::test::FillTexture(gpu.context.Get(), left.Get(), vsktest::Rgba(static_cast<uint8_t>(n), 0, 0));
            VSK_EncodeFrame(FramePose(n), left.Get(), right.Get(), nullptr);
            if (n > 0) {
                EXPECT_EQ(PoseFrames(TakeQueuedFrames(1)), (std::vector<int64_t>{n}));
            }
        }
        VSK_ShutdownEncode();
        EXPECT_TRUE(NoAmfObjectsLive());
    }
    EXPECT_EQ(log.Count(Info("====== EncodeFrame is failed: AMF Error.  ======")), 1u);
    EXPECT_EQ(log.Count(Info("====== ThreadEncodeFrame is failed: AMF Error.  ======")), 1u);
}

}  // namespace
