// What the AMF encoder queues, decoded with libavcodec: every packet decodes to the compositor's
// picture of its own frame, and the stream follows the bit rate.
#include <gtest/gtest.h>

#include <VskAmfTest.h>
#include <VskD3D11Test.h>

#include <cstdint>
#include <utility>
#include <memory>
#include <string>
#include <vector>

#include "AmfTestSupport.h"
#include "AnnexB.h"
#include "D3D11Support.h"
#include "EncodingTestSupport.h"
#include "FakeEncoder.h"
#include "H264Decoder.h"
#include "LogCapture.h"
#include "Psnr.h"
#include "SamplePicture.h"
#include "SdkServiceManagerTestAccess.h"
#include "encoding/AMFTextureEncoder.h"
#include "encoding/VideoEncoderManager.h"

namespace {

using Microsoft::WRL::ComPtr;
using vesk::streamcheck::ByteOrder;
using vesk::streamcheck::H264Decoder;
using vesk::streamcheck::RgbPsnr;
using vesk::test::FramePose;
using vesk::test::NoAmfObjectsLive;
using vesk::test::TakeQueuedFrames;
using VideoFrame = SdkServiceManager::VideoFrame;

constexpr int kFrameRate = 72;

class AmfStreamTest : public ::testing::Test {
protected:
    void SetUp() override {
        VskAmfTest_Reset();
        SdkServiceManagerTestAccess::Reset();
        EncoderFactory factory = DefaultEncoderFactory();
        factory.createNvenc = nvenc.Factory().createNvenc;
        front.SetEncoderFactory(factory);
    }
    void TearDown() override {
        front.ShutdownEncode();
        SdkServiceManagerTestAccess::Reset();
        EXPECT_TRUE(NoAmfObjectsLive());
    }

    void Start(int eye, int bitRateMbps) {
        left = vsktest::MakeTexture(gpu.device.Get(), {UINT(eye), UINT(eye)});
        right = vsktest::MakeTexture(gpu.device.Get(), {UINT(eye), UINT(eye)});
        mEye = eye;
        EncodingParams params = vesk::test::Params(gpu, 2 * eye, eye);
        params.bitRate = bitRateMbps;
        front.StartEncode(&params);
        ASSERT_EQ(front.GetState(), Running);
    }

    // Draws frame n's eyes (the right eye a few frames ahead), encodes it and takes its packet
    // off the send queue; the compositor's picture of the frame goes to *composed when asked.
    VideoFrame Frame(int n, std::vector<uint8_t>* composed = nullptr) {
        const std::vector<uint8_t> leftEye = vesk::streamcheck::SamplePicture(mEye, mEye, n, ByteOrder::Rgba);
        const std::vector<uint8_t> rightEye = vesk::streamcheck::SamplePicture(mEye, mEye, n + 5, ByteOrder::Rgba);
        gpu.context->UpdateSubresource(left.Get(), 0, nullptr, leftEye.data(), UINT(mEye) * 4, 0);
        gpu.context->UpdateSubresource(right.Get(), 0, nullptr, rightEye.data(), UINT(mEye) * 4, 0);
        const HeadPose pose = FramePose(n);
        front.EncodeFrame(&pose, left.Get(), right.Get(), nullptr);
        if (composed != nullptr) {
            const std::vector<uint32_t> texels =
                vsktest::ReadBack(gpu.device.Get(), gpu.context.Get(), front.GetRenderTarget()->GetTexture());
            composed->assign(reinterpret_cast<const uint8_t*>(texels.data()),
                             reinterpret_cast<const uint8_t*>(texels.data() + texels.size()));
        }
        const std::vector<VideoFrame> queued = TakeQueuedFrames(1);
        return queued.empty() ? VideoFrame() : queued[0];
    }

    vsktest::Gpu gpu = vsktest::MakeGpu();
    ComPtr<ID3D11Texture2D> left;
    ComPtr<ID3D11Texture2D> right;
    int mEye = 0;
    vesk::test::FakeEncoders nvenc;
    VideoEncoderManager front;
    vesk::test::LogCapture log;
};

// The compositor's picture of a frame decodes back from that frame's packet to within kMatchDb
// (RGB PSNR; the sample's saturated edges lose this much to 4:2:0 chroma), while the picture
// of the frame before, or the right picture with red and blue exchanged, stays below kOtherDb.
constexpr double kMatchDb = 27.0;
constexpr double kOtherDb = 22.0;

// Over two seconds a constant-bit-rate stream stays within these fractions of its bit rate.
constexpr double kRateLow = 0.6;
constexpr double kRateHigh = 1.15;

std::vector<uint8_t> SwapRedBlue(std::vector<uint8_t> pixels) {
    for (size_t i = 0; i < pixels.size(); i += 4) std::swap(pixels[i], pixels[i + 2]);
    return pixels;
}

double MegabitsPerSecond(size_t bytes, int frames) { return 8.0 * double(bytes) * kFrameRate / frames / 1e6; }

TEST_F(AmfStreamTest, EveryPacketDecodesToTheCompositorsPictureOfItsFrame) {
    Start(64, 50);
    H264Decoder decoder;
    std::vector<uint8_t> previous;
    for (int n = 0; n < 40; ++n) {
        SCOPED_TRACE("frame " + std::to_string(n));
        std::vector<uint8_t> composed;
        const VideoFrame packet = Frame(n, &composed);
        ASSERT_FALSE(packet.buffer.empty());
        EXPECT_EQ(packet.headPos.poseTimeStampNs, FramePose(n).poseTimeStampNs);
        const std::vector<uint8_t> bytes(packet.buffer.begin(), packet.buffer.end());
        const auto summary = vesk::streamcheck::Summarise(bytes);
        EXPECT_TRUE(summary.startsWithStartCode);
        if (n == 0) {
            EXPECT_TRUE(summary.sps && summary.pps && summary.idr);
        }
        const auto result = decoder.Decode(bytes);
        ASSERT_TRUE(result.decoded && result.picture) << result.error;
        const auto& picture = decoder.Picture();
        ASSERT_EQ(picture.width, 128);
        ASSERT_EQ(picture.height, 64);
        EXPECT_GE(RgbPsnr(composed.data(), picture), kMatchDb);
        EXPECT_LT(RgbPsnr(SwapRedBlue(composed).data(), picture), kOtherDb);
        if (!previous.empty()) {
            EXPECT_LT(RgbPsnr(previous.data(), picture), kOtherDb);
        }
        previous = composed;
    }
}

TEST_F(AmfStreamTest, TheStreamFollowsTheBitRate) {
    const int frames = 2 * kFrameRate;
    for (const int mbps : {1, 4}) {
        SCOPED_TRACE(std::to_string(mbps) + " Mbit/s");
        Start(128, mbps);
        size_t bytes = 0;
        for (int n = 0; n < frames; ++n) {
            bytes += Frame(n).buffer.size();
        }
        front.ShutdownEncode();
        const double rate = MegabitsPerSecond(bytes, frames);
        EXPECT_GE(rate, kRateLow * mbps);
        EXPECT_LE(rate, kRateHigh * mbps);
    }
}

// The bit rate set on the component between frames, as the encoder does for every frame,
// governs the frames after it.
TEST_F(AmfStreamTest, ATargetBitrateSetBetweenFramesTakesEffect) {
    constexpr int kWidth = 384;
    constexpr int kHeight = 192;
    vesk::test::AmfSession session(gpu.device.Get());
    vesk::test::CollectedOutputs outputs;
    {
        AMFTextureEncoder encoder;
        encoder.Init(session.Context(), 0, kWidth, kHeight, kFrameRate, 8000000, amf::AMF_SURFACE_RGBA,
                     outputs.Receiver());
        encoder.Start();
        const int second = kFrameRate;
        for (int n = 0; n < 3 * second; ++n) {
            if (n == second) {
                encoder.GetComponent()->SetProperty(L"TargetBitrate", amf_int64{2000000});
            }
            amf::AMFSurfacePtr surface = session.Surface(amf::AMF_SURFACE_RGBA, kWidth, kHeight);
            ASSERT_NE(surface, nullptr);
            const std::vector<uint8_t> picture = vesk::streamcheck::SamplePicture(kWidth, kHeight, n);
            gpu.context->UpdateSubresource(static_cast<ID3D11Texture2D*>(surface->GetPlaneAt(0)->GetNative()), 0,
                                           nullptr, picture.data(), kWidth * 4, 0);
            ASSERT_EQ(encoder.Submit(surface), AMF_OK);
            // One at a time: the component takes a few surfaces only.
            ASSERT_TRUE(outputs.WaitForCount(static_cast<size_t>(n) + 1));
        }
        encoder.Shutdown();
        const auto packets = outputs.Bytes();
        ASSERT_EQ(packets.size(), static_cast<size_t>(3 * second));
        const auto bytesOf = [&](int from, int to) {
            size_t bytes = 0;
            for (int n = from; n < to; ++n) bytes += packets[static_cast<size_t>(n)].size();
            return bytes;
        };
        // The last second after the change, once the buffer has drained, against the first.
        const double before = MegabitsPerSecond(bytesOf(0, second), second);
        const double after = MegabitsPerSecond(bytesOf(2 * second, 3 * second), second);
        EXPECT_GE(before, kRateLow * 8);
        EXPECT_LE(before, kRateHigh * 8);
        EXPECT_GE(after, kRateLow * 2);
        EXPECT_LE(after, kRateHigh * 2);
        outputs.Clear();
    }
}

}  // namespace
