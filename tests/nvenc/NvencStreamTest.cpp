// What the NVIDIA encoder queues for the service, decoded with libavcodec: every packet decodes,
// the parameter sets and IDR pictures come where the settings put them, the picture is the
// compositor's picture in its true colours, and the stream keeps to the bit rate.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "AnnexB.h"
#include "EncodingTestSupport.h"
#include "NvencFrontSupport.h"
#include "Psnr.h"
#include "SamplePicture.h"

namespace {

using vesk::streamcheck::H264Decoder;
using vesk::streamcheck::PacketSummary;
using vesk::streamcheck::Summarise;
using vesk::test::BytesOf;
using vesk::test::SentFrame;

const char* ModeName(bool threadMode) { return threadMode ? "thread mode" : "direct mode"; }

class NvencStreamTest : public vesk::test::NvencFrontTest {
protected:
    // Paints both eyes with the sample picture of frame n (the right eye a later frame's).
    void SampleFrame(int n) {
        for (auto* eye : {left.Get(), right.Get()}) {
            const std::vector<uint8_t> picture =
                vesk::streamcheck::SamplePicture(kEye, kHeight, eye == left.Get() ? n : n + 1000);
            gpu.context->UpdateSubresource(eye, 0, nullptr, picture.data(), kEye * 4, 0);
        }
        const HeadPose pose = vesk::test::FramePose(n);
        front.EncodeFrame(&pose, left.Get(), right.Get(), nullptr);
        Drain();
    }

    // The composed picture, as the host's device sees it.
    std::vector<uint8_t> ComposedPicture() {
        const std::vector<uint32_t> texels =
            vsktest::ReadBack(gpu.device.Get(), gpu.context.Get(), front.GetRenderTarget()->GetTexture());
        std::vector<uint8_t> bytes(texels.size() * 4);
        std::memcpy(bytes.data(), texels.data(), bytes.size());
        return bytes;
    }
};

TEST_F(NvencStreamTest, EveryPacketDecodesWithParameterSetsFirstAndAnIdrPictureEveryPeriod) {
    constexpr int kIdrPeriod = 10;
    for (bool threadMode : {false, true}) {
        SCOPED_TRACE(ModeName(threadMode));
        StartAndWaitRunning(threadMode, kIdrPeriod);
        for (int n = 0; n < 25; ++n) {
            SampleFrame(n);
        }
        const std::vector<SentFrame> sent = Collect(25);
        front.ShutdownEncode();
        ASSERT_EQ(sent.size(), 25u);

        H264Decoder decoder;
        for (size_t i = 0; i < sent.size(); ++i) {
            SCOPED_TRACE("packet " + std::to_string(i));
            const std::vector<uint8_t> bytes = BytesOf(sent[i]);
            const PacketSummary summary = Summarise(bytes);
            EXPECT_TRUE(summary.startsWithStartCode);
            EXPECT_EQ(summary.idr, i % kIdrPeriod == 0);
            // Parameter sets only before the first IDR picture of the session.
            EXPECT_EQ(summary.sps, i == 0);
            EXPECT_EQ(summary.pps, i == 0);
            for (auto slice : summary.sliceTypes) {
                EXPECT_EQ(slice, i % kIdrPeriod == 0 ? vesk::streamcheck::kSliceI : vesk::streamcheck::kSliceP);
            }
            const vesk::streamcheck::DecodeResult result = decoder.Decode(bytes);
            EXPECT_TRUE(result.decoded) << result.error;
            EXPECT_TRUE(result.picture);
            EXPECT_EQ(decoder.Picture().width, 2 * kEye);
            EXPECT_EQ(decoder.Picture().height, kHeight);
        }
    }
}

TEST_F(NvencStreamTest, TheDecodedPictureIsTheCompositorsPictureInItsTrueColours) {
    // Every picture within 28 dB of what the compositor drew (4:2:0 alone costs this sample about 30
    // dB at this size), and far from the same picture with
    // red and blue swapped, which a wrong channel order would give.
    constexpr double kMinimumPsnr = 28.0;
    for (bool threadMode : {false, true}) {
        SCOPED_TRACE(ModeName(threadMode));
        StartAndWaitRunning(threadMode);
        H264Decoder decoder;
        for (int n = 0; n < 8; ++n) {
            SCOPED_TRACE(n);
            SampleFrame(n);
            const std::vector<uint8_t> composed = ComposedPicture();
            const std::vector<SentFrame> sent = Collect(1);
            ASSERT_EQ(sent.size(), 1u);
            ASSERT_TRUE(decoder.Decode(BytesOf(sent[0])).picture);
            const double psnr = vesk::streamcheck::RgbPsnr(composed.data(), decoder.Picture());
            EXPECT_GE(psnr, kMinimumPsnr);
            std::vector<uint8_t> swapped = composed;
            for (size_t at = 0; at < swapped.size(); at += 4) {
                std::swap(swapped[at], swapped[at + 2]);
            }
            EXPECT_LT(vesk::streamcheck::RgbPsnr(swapped.data(), decoder.Picture()), psnr - 10.0);
        }
        front.ShutdownEncode();
    }
}

TEST_F(NvencStreamTest, TheStreamKeepsToTheBitRate) {
    // Fresh noise in every frame needs more than 50 Mbit/s at this size, so the rate control
    // decides the size. Over half a second at 72 frames/s the stream stays between 40 % and
    // 105 % of 50 Mbit/s (x264 plans a one-frame VBV buffer cautiously and lands below the rate,
    // never above it), and no picture after the first takes more than twice its share.
    constexpr int kEyeSize = 384;
    constexpr int kFrames = 36;
    constexpr double kBitRate = 50e6;
    const double share = kBitRate / 72.0;
    vsktest::Gpu host = vsktest::MakeGpu();
    auto eyes = vsktest::MakeTexture(host.device.Get(), {2 * kEyeSize, kEyeSize});
    EncodingParams params = vesk::test::Params(host, 2 * kEyeSize, kEyeSize, false);
    params.bitRate = 50;
    front.StartEncode(&params);
    ASSERT_EQ(front.GetState(), Running);
    std::mt19937 random(7);
    std::vector<uint32_t> noise(size_t{2} * kEyeSize * kEyeSize);
    double bits = 0;
    for (int n = 0; n < kFrames; ++n) {
        for (uint32_t& texel : noise) {
            texel = random() | 0xFF000000u;
        }
        host.context->UpdateSubresource(eyes.Get(), 0, nullptr, noise.data(), 2 * kEyeSize * 4, 0);
        const HeadPose pose = vesk::test::FramePose(n);
        front.EncodeFrame(&pose, eyes.Get(), nullptr, nullptr);  // one texture holding both eyes
        const std::vector<SentFrame> sent = CollectNow();
        ASSERT_EQ(sent.size(), 1u);
        const double frameBits = 8.0 * sent[0].buffer.size();
        if (n > 0) {
            EXPECT_LT(frameBits, 2 * share) << "frame " << n;
        }
        bits += frameBits;
    }
    front.ShutdownEncode();
    const double expected = kBitRate * kFrames / 72.0;
    EXPECT_GE(bits, 0.4 * expected);
    EXPECT_LE(bits, 1.05 * expected);
}

}  // namespace
