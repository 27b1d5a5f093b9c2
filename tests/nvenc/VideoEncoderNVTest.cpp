// VideoEncoderNV through the encoder front, in direct and thread mode: the session it opens,
// each packet with its own frame's pose, restarts, the dump stream, frames that cannot be
// encoded, and what the library's own front does with it.
#include <VskD3D11Test.h>
#include <VskWin32Test.h>
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "EncodingTestSupport.h"
#include "NvencFrontSupport.h"
#include "VeskXRCore.h"

namespace {

using vesk::test::BytesOf;
using vesk::test::FramePose;
using vesk::test::InspectableVideoEncoderNV;
using vesk::test::NvencLine;
using vesk::test::NvencLines;
using vesk::test::Params;
using vesk::test::SentFrame;
using vesk::test::ThrowError;
using vesk::test::WaitUntil;

std::string Info(const std::string& text) { return "[info] " + text; }
const char* ModeName(bool threadMode) { return threadMode ? "thread mode" : "direct mode"; }

using VideoEncoderNVTest = vesk::test::NvencFrontTest;

TEST_F(VideoEncoderNVTest, InitialisesTheSessionWithTheFrontsSettings) {
    for (bool threadMode : {false, true}) {
        SCOPED_TRACE(ModeName(threadMode));
        vsktest::Gpu host = vsktest::MakeGpu();
        EncodingParams params = Params(host, 2880, 1440, threadMode);
        params.frameRate = 72;
        params.bitRate = 50;
        params.idrPeriod = 100;
        front.StartEncode(&params);
        ASSERT_TRUE(WaitUntil([&] { return front.GetState() == Running; }));

        NV_ENC_INITIALIZE_PARAMS init{};
        NV_ENC_CONFIG config{};
        ASSERT_TRUE(VskNvEnc_GetLastInitializeParams(&init, &config));
        EXPECT_TRUE(init.encodeGUID == NV_ENC_CODEC_H264_GUID);
        EXPECT_TRUE(init.presetGUID == NV_ENC_PRESET_LOW_LATENCY_HQ_GUID);
        EXPECT_EQ(init.tuningInfo, NV_ENC_TUNING_INFO_UNDEFINED);
        EXPECT_EQ(init.encodeWidth, 2880u);
        EXPECT_EQ(init.darWidth, 2880u);
        EXPECT_EQ(init.encodeHeight, 1440u);
        EXPECT_EQ(init.darHeight, 1440u);
        EXPECT_EQ(init.frameRateNum, 72u);
        EXPECT_EQ(init.frameRateDen, 1u);
        EXPECT_EQ(init.enableEncodeAsync, 1u);
        EXPECT_EQ(init.enablePTD, 1u);
        EXPECT_EQ(config.gopLength, 0xFFFFFFFFu);
        EXPECT_EQ(config.frameIntervalP, 1);
        EXPECT_EQ(config.rcParams.rateControlMode, NV_ENC_PARAMS_RC_CBR_LOWDELAY_HQ);
        EXPECT_EQ(config.rcParams.averageBitRate, 50000000u);
        EXPECT_EQ(config.rcParams.maxBitRate, 50000000u);
        EXPECT_EQ(config.rcParams.vbvBufferSize, 694444u);
        EXPECT_EQ(config.rcParams.vbvInitialDelay, 694444u);
        EXPECT_EQ(config.encodeCodecConfig.h264Config.idrPeriod, 100u);
        EXPECT_EQ(config.encodeCodecConfig.h264Config.repeatSPSPPS, 0u);
        EXPECT_EQ(config.encodeCodecConfig.h264Config.maxNumRefFrames, 0u);
        front.ShutdownEncode();
    }
    ExpectEverythingReleased();
    EXPECT_EQ(log.Count(Info("Successfully InnitializeVideoEnncoder() !!!")), 1u);
}

TEST_F(VideoEncoderNVTest, EachPacketGoesOutWithThePoseOfItsOwnFrame) {
    int frame = 0;
    for (bool threadMode : {false, true}) {
        SCOPED_TRACE(ModeName(threadMode));
        StartAndWaitRunning(threadMode);
        std::vector<int> frames;
        for (int n = 0; n < 6; ++n, ++frame) {
            Frame(frame);
            frames.push_back(frame);
            if (!threadMode) {
                // Direct mode: the frame's packet has left with its pose before EncodeFrame returns.
                EXPECT_EQ(encoder->PosesWaiting(), 0u);
            }
        }
        ExpectFramesWithTheirPoses(Collect(frames.size()), frames);
        front.ShutdownEncode();  // the encoder thread has ended: its counter can be read
        EXPECT_EQ(*front.GetFrameCounter(), 6u);
        EXPECT_TRUE(CollectNow().empty()) << "the end of stream sends nothing";
    }
    EXPECT_TRUE(NvencLines(log).empty());
    ExpectEverythingReleased();
}

TEST_F(VideoEncoderNVTest, ARestartOpensANewSessionWithAnEmptyPoseQueue) {
    for (bool threadMode : {false, true}) {
        SCOPED_TRACE(ModeName(threadMode));
        StartAndWaitRunning(threadMode);
        Frame(0);
        Frame(1);
        // Thread mode: the stop overrides the frame waiting, whose pose was recorded.
        front.ShutdownEncode();
        EXPECT_EQ(encoder->PosesWaiting(), 0u);
        EXPECT_EQ(encoder->Session(), nullptr);
        EXPECT_EQ(VskNvEnc_GetCounts().sessions, 0u);
        CollectNow();

        StartAndWaitRunning(threadMode);
        EXPECT_EQ(VskNvEnc_GetCounts().sessions, 1u);
        EXPECT_NE(encoder->Session(), nullptr);
        EXPECT_EQ(encoder->PosesWaiting(), 0u);
        EXPECT_EQ(*front.GetFrameCounter(), 0u);
        Frame(7);
        Frame(8);
        ExpectFramesWithTheirPoses(Collect(2), {7, 8});
        front.ShutdownEncode();
    }
    ExpectEverythingReleased();
}

TEST_F(VideoEncoderNVTest, ThreadModeDumpsWhatItSendsAsARawH264StreamAndDirectModeDumpsNothing) {
    for (bool threadMode : {false, true}) {
        SCOPED_TRACE(ModeName(threadMode));
        StartAndWaitRunning(threadMode);
        std::ostringstream dump;
        Frame(0);  // no stream: nothing written
        for (int n = 1; n < 5; ++n) {
            Frame(n, &dump);
        }
        const std::vector<SentFrame> sent = Collect(5);
        front.ShutdownEncode();
        ASSERT_EQ(sent.size(), 5u);
        if (!threadMode) {
            EXPECT_TRUE(dump.str().empty());
            continue;
        }
        std::string expected;
        for (size_t i = 1; i < sent.size(); ++i) {
            expected += sent[i].buffer;
        }
        EXPECT_EQ(dump.str(), expected);
        // The dump alone is a stream a decoder takes, access unit by access unit.
        vesk::streamcheck::H264Decoder decoder;
        ASSERT_TRUE(decoder.Decode(BytesOf(sent[0])).picture);
        size_t at = 0;
        for (size_t i = 1; i < sent.size(); ++i) {
            const std::string unit = dump.str().substr(at, sent[i].buffer.size());
            at += unit.size();
            EXPECT_TRUE(decoder.Decode(reinterpret_cast<const uint8_t*>(unit.data()), unit.size()).picture);
        }
    }
}

TEST_F(VideoEncoderNVTest, AThreadModeFrameThatCannotBeReadTakesItsPoseAlong) {
    // Frame 2 is skipped on the encoder thread; every later packet keeps its own pose.
    struct Case {
        const char* name;
        bool keyedMutex;
    };
    for (const Case& c : {Case{"shared texture cannot be opened", false}, Case{"keyed mutex held elsewhere", true}}) {
        SCOPED_TRACE(c.name);
        StartAndWaitRunning(true);
        // The host's own keyed-mutex texture, read in place of the compositor's.
        Microsoft::WRL::ComPtr<ID3D11Texture2D> keyed;
        Microsoft::WRL::ComPtr<IDXGIKeyedMutex> hostKey;
        if (c.keyedMutex) {
            keyed = vsktest::MakeTexture(gpu.device.Get(), {2 * kEye, kHeight, DXGI_FORMAT_R8G8B8A8_UNORM,
                                                            D3D11_BIND_SHADER_RESOURCE | D3D11_BIND_RENDER_TARGET,
                                                            D3D11_RESOURCE_MISC_SHARED_KEYEDMUTEX});
            ASSERT_EQ(keyed.As(&hostKey), S_OK);
            Microsoft::WRL::ComPtr<IDXGIResource> resource;
            ASSERT_EQ(keyed.As(&resource), S_OK);
            HANDLE handle = nullptr;
            ASSERT_EQ(resource->GetSharedHandle(&handle), S_OK);
            encoder->sharedOverride = handle;
        } else {
            VskD3D11_InjectFailure("OpenSharedResource", E_OUTOFMEMORY, 2, 1);
        }
        for (int n = 0; n < 5; ++n) {
            if (c.keyedMutex) {
                // The host paints its texture like the compositor's picture and hands it over,
                // except frame 2's, which it keeps until the encoder thread has given up on it.
                ASSERT_EQ(hostKey->AcquireSync(0, 20000), S_OK);
                const vesk::test::Picture picture =
                    vesk::test::SideBySide(vesk::test::Picture(kEye * kHeight, vesk::test::LeftColour(n)),
                                           vesk::test::Picture(kEye * kHeight, vesk::test::RightColour(n)), kEye,
                                           kHeight);
                gpu.context->UpdateSubresource(keyed.Get(), 0, nullptr, picture.data(), 2 * kEye * 4, 0);
                if (n != 2) {
                    ASSERT_EQ(hostKey->ReleaseSync(0), S_OK);
                }
            }
            Frame(n);
            if (c.keyedMutex) {
                // The host takes the key again only once the encoder thread is done with the frame.
                ASSERT_TRUE(WaitUntil([&] { return front.GetState() == Running; }));
                if (n == 2) {
                    ASSERT_EQ(hostKey->ReleaseSync(0), S_OK);
                }
            }
        }
        ExpectFramesWithTheirPoses(Collect(4), {0, 1, 3, 4});
        EXPECT_EQ(encoder->PosesWaiting(), 0u);
        encoder->sharedOverride = nullptr;
        front.ShutdownEncode();
        CollectNow();
    }
    ExpectEverythingReleased();
}

TEST_F(VideoEncoderNVTest, AThreadModeFrameWithoutASharedHandleTakesItsPoseAlong) {
    // A compositor whose texture gave no shared handle: the encoder thread can open nothing, so
    // every frame is skipped, and no pose piles up behind them.
    VskD3D11_InjectFailure("GetSharedHandle", E_FAIL, 0, 1);
    StartAndWaitRunning(true);
    for (int n = 0; n < 4; ++n) {
        Frame(n);
    }
    ASSERT_TRUE(WaitUntil([&] { return front.GetState() == Running; }));
    EXPECT_EQ(encoder->PosesWaiting(), 0u);
    front.ShutdownEncode();
    EXPECT_TRUE(CollectNow().empty());
}

TEST_F(VideoEncoderNVTest, AFrameThatBringsNoPacketLeavesNoPoseBehind) {
    // Frame 2 fails in the driver; the frames after it go out with their own poses.
    // A frame the driver took counts in the front's frame counter though its packet is empty.
    struct Case {
        const char* name;
        const char* call;
        std::vector<NvencLine> lines;
        uint64_t framesCounted;
    };
    const Case cases[] = {
        {"bitstream lock fails", "nvEncLockBitstream",
         {vesk::test::ApiCall(NV_ENC_ERR_GENERIC, "NvEncoder::GetEncodedPacket")}, 5},
        {"submission fails", "nvEncEncodePicture",
         {ThrowError("nvEncEncodePicture API failed", NV_ENC_ERR_GENERIC, "NvEncoder::EncodeFrame")}, 4},
    };
    for (const Case& c : cases) {
        for (bool threadMode : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + ", " + ModeName(threadMode));
            vesk::test::LogCapture lines;
            // Every picture an IDR picture: a packet that never went out breaks no later picture.
            StartAndWaitRunning(threadMode, 1);
            VskNvEnc_InjectStatus(c.call, NV_ENC_ERR_GENERIC, 2, 1);
            for (int n = 0; n < 5; ++n) {
                Frame(n);
            }
            const std::vector<SentFrame> sent = Collect(4);
            ExpectFramesWithTheirPoses(sent, {0, 1, 3, 4});
            EXPECT_EQ(encoder->PosesWaiting(), 0u);
            EXPECT_EQ(VskNvEnc_GetCounts().mappings, 0u);
            front.ShutdownEncode();
            EXPECT_EQ(*front.GetFrameCounter(), c.framesCounted);
            // The lock's failure shows, and its unlock finds nothing locked.
            std::vector<NvencLine> expected = c.lines;
            if (std::string(c.call) == "nvEncLockBitstream") {
                expected.push_back(vesk::test::ApiCall(NV_ENC_ERR_INVALID_CALL, "NvEncoder::GetEncodedPacket"));
            }
            EXPECT_EQ(NvencLines(lines), expected);
            for (const std::string& line : lines.Lines()) {
                EXPECT_NE(line.rfind("[error]", 0), 0u) << "an empty packet reached the send queue: " << line;
            }
        }
    }
    ExpectEverythingReleased();
}

TEST_F(VideoEncoderNVTest, ManyStartsAndStopsInBothModesLeaveNothingBehind) {
    const DWORD handlesBefore = VskWin32_GetOpenHandleCount();
    StartAndWaitRunning(false);  // the encoder object and its handles live from here on
    front.ShutdownEncode();
    const DWORD withEncoder = VskWin32_GetOpenHandleCount();
    for (int cycle = 0; cycle < 20; ++cycle) {
        const bool threadMode = cycle % 2 == 1;
        StartAndWaitRunning(threadMode);
        Frame(cycle);
        if (cycle % 3 == 0) {
            Frame(cycle + 1);
        }
        front.ShutdownEncode();
        CollectNow();
        ASSERT_EQ(VskNvEnc_GetCounts().sessions, 0u) << cycle;
    }
    EXPECT_EQ(VskWin32_GetOpenHandleCount(), withEncoder);
    EXPECT_GE(withEncoder, handlesBefore);
    ExpectEverythingReleased();
}

TEST_F(VideoEncoderNVTest, WithoutTheRuntimeTheEncoderRunsAndEveryFrameIsSkippedWithItsPose) {
    VskWin32_SetLibraryBlocked(L"nvEncodeAPI64.dll", TRUE);
    for (bool threadMode : {false, true}) {
        SCOPED_TRACE(ModeName(threadMode));
        StartAndWaitRunning(threadMode);
        EXPECT_EQ(front.GetState(), Running);
        for (int n = 0; n < 3; ++n) {
            Frame(n);
        }
        front.ShutdownEncode();
        EXPECT_EQ(encoder->PosesWaiting(), 0u);
        EXPECT_TRUE(CollectNow().empty());
    }
    size_t missing = 0;
    for (const NvencLine& line : NvencLines(log)) {
        missing += line.message == "NVENC library file is not found. Please ensure NV driver is installed" ? 1 : 0;
    }
    EXPECT_EQ(missing, 2u);
    EXPECT_EQ(log.Count(Info("******************* Shutdown ! ********************")), 2u);
    ExpectEverythingReleased();
}

// The library's own front, through the exports, with the encoders built in, on a machine
// without the AMF runtime: direct mode falls back to NVENC, and thread mode then reuses that
// encoder.
TEST(VideoEncoderNVExports, DirectModeFallsBackToNvencAndThreadModeReusesIt) {
    vesk::test::NvencRuntimeTest::ResetHooks();
    struct WithoutAmf {
        WithoutAmf() { VskWin32_SetLibraryBlocked(L"amfrt64.dll", TRUE); }
        ~WithoutAmf() { VskWin32_SetLibraryBlocked(L"amfrt64.dll", FALSE); }
    } withoutAmf;
    vesk::test::LogCapture log;
    vsktest::Gpu host = vsktest::MakeGpu();
    Microsoft::WRL::ComPtr<ID3D11Texture2D> left = vsktest::MakeTexture(host.device.Get(), {32, 32});
    Microsoft::WRL::ComPtr<ID3D11Texture2D> right = vsktest::MakeTexture(host.device.Get(), {32, 32});
    SdkServiceManager& link = SdkServiceManager::GetInstance();
    link.ClearBuffer();
    size_t sent = 0;
    for (bool threadMode : {false, true}) {
        SCOPED_TRACE(ModeName(threadMode));
        const EncodingParams params = Params(host, 64, 32, threadMode);
        VSK_StartEncode(&params);
        ASSERT_TRUE(WaitUntil([] { return gVideoEncoderManager.GetState() == Running; }));
        for (int n = 0; n < 3; ++n) {
            VSK_EncodeFrame(FramePose(n), left.Get(), right.Get(), nullptr);
        }
        // Every frame's packet is out before the stop, which would override a frame waiting.
        const size_t expected = sent + 3;
        EXPECT_TRUE(WaitUntil([&] {
            while (!link.PopFrame().buffer.empty()) {
                ++sent;
            }
            return sent == expected;
        }));
        VSK_ShutdownEncode();
    }
    EXPECT_EQ(sent, 6u);
    EXPECT_EQ(log.Count(Info("====== VideoEncoderVCE is not available.  ======")), 1u);
    EXPECT_EQ(log.Count(Info("====== Nvidia  VideoEncodeNV ======")), 1u);
    EXPECT_EQ(log.Count(Info("====== Nvidia  VideoEncodeNV Multi ======")), 0u);
    EXPECT_EQ(log.Count(Info("Successfully InnitializeVideoEnncoder() !!!")), 1u);
    const VskNvEncCounts counts = VskNvEnc_GetCounts();
    EXPECT_EQ(counts.sessions + counts.registrations + counts.mappings + counts.bitstreamBuffers + counts.events, 0u);
}

}  // namespace
