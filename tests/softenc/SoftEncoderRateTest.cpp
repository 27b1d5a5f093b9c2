// The software encoder's bit rate: CBR holds it, VBR stays under its maximum, SetBitRate moves it.
#include <gtest/gtest.h>

#include "H264Decoder.h"
#include "SoftEncoderTestSupport.h"

namespace vsktest {
namespace {

constexpr int kFps = 30;
// Over seconds of the moving sample a CBR stream stays between these fractions of its bit rate:
// x264 plans a one-frame VBV buffer cautiously and lands below the rate, never above it.
constexpr double kCbrLow = 0.6;
constexpr double kCbrHigh = 1.05;

double BitsPerSecond(size_t bytes, int frames) { return 8.0 * static_cast<double>(bytes) * kFps / frames; }

vsk::SoftEncoderSettings Cbr(int64_t bitRate) {
    auto settings = SmallSettings();
    settings.averageBitRate = settings.maxBitRate = bitRate;
    settings.vbvBufferSize = settings.vbvInitialDelay = bitRate / kFps;
    return settings;
}

void ExpectCbrRate(double rate, double bitRate) {
    EXPECT_GE(rate, kCbrLow * bitRate) << "bit rate " << bitRate;
    EXPECT_LE(rate, kCbrHigh * bitRate) << "bit rate " << bitRate;
}

TEST(SoftEncoderRateTest, CbrStreamFollowsTheBitRate) {
    // The two bands do not overlap: each stream follows its own rate.
    for (const int64_t bitRate : {400'000, 1'600'000}) {
        auto encoder = Open(Cbr(bitRate));
        ASSERT_TRUE(encoder);
        const int frames = 3 * kFps;
        ExpectCbrRate(BitsPerSecond(TotalBytes(EncodeSample(*encoder, 0, frames)), frames),
                      static_cast<double>(bitRate));
    }
}

TEST(SoftEncoderRateTest, CbrKeepsEachPictureNearTheVbvBuffer) {
    const int64_t bitRate = 1'000'000;
    auto encoder = Open(Cbr(bitRate));
    ASSERT_TRUE(encoder);
    const auto packets = EncodeSample(*encoder, 0, 2 * kFps);
    // One frame's worth of buffer: no picture after the first may take much more than its share.
    const size_t frameShare = static_cast<size_t>(bitRate / kFps / 8);
    for (size_t i = 1; i < packets.size(); ++i) EXPECT_LT(packets[i].bytes.size(), 2 * frameShare) << "picture " << i;
}

TEST(SoftEncoderRateTest, VbrStaysUnderItsMaximum) {
    auto settings = SmallSettings();
    settings.rateControl = vsk::SoftRateControl::Vbr;
    settings.averageBitRate = 500'000;
    settings.maxBitRate = 800'000;
    settings.vbvBufferSize = 800'000 / kFps;
    settings.vbvInitialDelay = 0;
    auto encoder = Open(settings);
    ASSERT_TRUE(encoder);
    const int frames = 3 * kFps;
    const double rate = BitsPerSecond(TotalBytes(EncodeSample(*encoder, 0, frames)), frames);
    EXPECT_LE(rate, kCbrHigh * 800'000);
    EXPECT_GE(rate, kCbrLow * 500'000);
}

TEST(SoftEncoderRateTest, SetBitRateTakesEffectFromTheNextPicture) {
    auto encoder = Open(Cbr(1'600'000));
    ASSERT_TRUE(encoder);
    const int second = kFps;
    auto packets = EncodeSample(*encoder, 0, 2 * second);
    std::string error;
    ASSERT_TRUE(encoder->SetBitRate(400'000, 400'000, &error)) << error;
    EXPECT_EQ(encoder->Settings().averageBitRate, 400'000);
    const auto after = EncodeSample(*encoder, 2 * second, 2 * second);
    packets.insert(packets.end(), after.begin(), after.end());

    // The first second after the change is judged from its second picture on, as the buffer drains.
    const double before = BitsPerSecond(TotalBytes(packets, second, 2 * second), second);
    const double later = BitsPerSecond(TotalBytes(packets, 3 * second, 4 * second), second);
    ExpectCbrRate(before, 1'600'000);
    ExpectCbrRate(later, 400'000);
    EXPECT_LT(packets[2 * second + 1].bytes.size(), packets[2 * second - 1].bytes.size());

    vesk::streamcheck::H264Decoder decoder;
    for (const auto& packet : packets) EXPECT_TRUE(decoder.Decode(packet.bytes).decoded);
}

}  // namespace
}  // namespace vsktest
