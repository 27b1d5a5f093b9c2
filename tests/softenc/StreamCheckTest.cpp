// The stream checker itself: Annex B splitting, slice types, the decoder's verdicts and PSNR.
#include <algorithm>
#include <cmath>

#include <gtest/gtest.h>

#include "AnnexB.h"
#include "H264Decoder.h"
#include "Psnr.h"
#include "SoftEncoderTestSupport.h"

namespace vesk::streamcheck {
namespace {

std::vector<int> Types(const std::vector<NalUnit>& nals) {
    std::vector<int> types;
    for (const auto& nal : nals) types.push_back(nal.type);
    return types;
}

TEST(StreamCheckTest, SplitsOnThreeAndFourByteStartCodes) {
    const std::vector<uint8_t> packet = {0xEE, 0x00, 0x00, 0x00, 0x01, 0x67, 0x42, 0x00, 0x00, 0x01, 0x68, 0xCE,
                                         0x00, 0x00, 0x00, 0x01, 0x65, 0x88, 0x80, 0x00, 0x00};
    const auto nals = SplitAnnexB(packet.data(), packet.size());
    ASSERT_EQ(Types(nals), (std::vector<int>{kNalSps, kNalPps, kNalIdrSlice}));
    // Leading garbage is skipped; trailing zeros belong to no NAL unit.
    EXPECT_EQ(nals[0].data, packet.data() + 5);
    EXPECT_EQ(nals[0].size, 2u);
    EXPECT_EQ(nals[1].size, 2u);
    EXPECT_EQ(nals[2].size, 3u);

    const PacketSummary s = Summarise(packet);
    EXPECT_FALSE(s.startsWithStartCode);
    EXPECT_TRUE(s.sps && s.pps && s.idr);

    EXPECT_TRUE(SplitAnnexB(nullptr, 0).empty());
    const std::vector<uint8_t> noStart = {0x65, 0x88, 0x00, 0x02};
    EXPECT_TRUE(SplitAnnexB(noStart.data(), noStart.size()).empty());
    EXPECT_FALSE(Summarise(noStart).startsWithStartCode);
}

TEST(StreamCheckTest, ReadsSliceTypesAcrossEmulationPrevention) {
    struct Case {
        std::vector<uint8_t> nal;
        SliceType type;
    };
    const Case cases[] = {
        // first_mb 0 ('1'), slice_type 7 ('0001000'): I.
        {{0x65, 0x88, 0x80}, kSliceI},
        // first_mb 0, slice_type 5 ('00110'): P.
        {{0x41, 0x9B}, kSliceP},
        // first_mb 0, slice_type 1 ('010'): B.
        {{0x01, 0xA0}, kSliceB},
        // first_mb 2^23 - 1 runs through two emulation-prevention bytes, then slice_type 2: I.
        {{0x41, 0x00, 0x00, 0x03, 0x01, 0x00, 0x00, 0x03, 0x00, 0xE0}, kSliceI},
        // Cut short.
        {{0x41, 0x00}, kSliceUnknown},
        // Not a slice.
        {{0x67, 0x88}, kSliceUnknown},
    };
    for (const Case& c : cases) {
        NalUnit nal{c.nal[0] & 0x1F, c.nal.data(), c.nal.size()};
        EXPECT_EQ(SliceTypeOf(nal), c.type) << "NAL type " << nal.type << ", " << c.nal.size() << " bytes";
    }
}

TEST(StreamCheckTest, DecoderRejectsGarbageAndPicturesWithoutParameterSets) {
    // One thread: one slice per picture and the same bytes every run, so the damage below always
    // lands inside a slice.
    auto settings = vsktest::SmallSettings();
    settings.threads = 1;
    auto encoder = vsktest::Open(settings);
    ASSERT_TRUE(encoder);
    const auto packets = vsktest::EncodeSample(*encoder, 0, 2);

    H264Decoder fresh;
    // A P picture with nothing before it.
    EXPECT_FALSE(fresh.Decode(packets[1].bytes).decoded);

    H264Decoder decoder;
    const std::vector<uint8_t> garbage = {0x00, 0x00, 0x00, 0x01, 0x65, 0xFF, 0xFF, 0xFF, 0x13, 0x37};
    const auto refused = decoder.Decode(garbage);
    EXPECT_FALSE(refused.decoded);
    EXPECT_FALSE(refused.picture);
    EXPECT_FALSE(refused.error.empty());
    EXPECT_FALSE(decoder.Decode(nullptr, 0).decoded);

    // Damage in the middle of a good IDR picture.
    auto damaged = packets[0].bytes;
    for (size_t i = damaged.size() / 2; i < damaged.size() / 2 + 64; ++i) damaged[i] ^= 0x5A;
    H264Decoder other;
    EXPECT_FALSE(other.Decode(damaged).decoded);

    // The undamaged stream still decodes from its start.
    H264Decoder clean;
    for (const auto& packet : packets) {
        const auto result = clean.Decode(packet.bytes);
        EXPECT_TRUE(result.decoded && result.picture) << result.error;
    }
}

TEST(StreamCheckTest, DecoderWithoutRgbaKeepsTheLumaAndConvertsOnlyWhenAsked) {
    auto encoder = vsktest::Open(vsktest::SmallSettings());
    ASSERT_TRUE(encoder);
    const auto packets = vsktest::EncodeSample(*encoder, 0, 3);

    H264Decoder rgba;
    H264Decoder planes(H264Decoder::Options{false});
    EXPECT_EQ(planes.Luma().data, nullptr) << "no picture yet";
    EXPECT_FALSE(planes.ConvertLast().empty());
    for (const auto& packet : packets) {
        ASSERT_TRUE(rgba.Decode(packet.bytes).picture);
        const DecodeResult result = planes.Decode(packet.bytes);
        ASSERT_TRUE(result.decoded && result.picture) << result.error;
        EXPECT_TRUE(planes.Picture().pixels.empty()) << "converted unasked";

        // Luma of the same picture in both: the RGBA one's light and dark where the plane's are.
        const LumaPlane luma = planes.Luma();
        const RgbaPicture& picture = rgba.Picture();
        ASSERT_EQ(luma.width, picture.width);
        ASSERT_EQ(luma.height, picture.height);
        ASSERT_GE(luma.stride, luma.width);
        double error = 0;
        for (int y = 0; y < luma.height; ++y) {
            for (int x = 0; x < luma.width; ++x) {
                const uint8_t* p = &picture.pixels[(static_cast<size_t>(y) * picture.width + x) * 4];
                const double fromRgb = 16 + (65.481 * p[0] + 128.553 * p[1] + 24.966 * p[2]) / 255;
                error = std::max(error, std::abs(fromRgb - luma.data[static_cast<size_t>(y) * luma.stride + x]));
            }
        }
        EXPECT_LT(error, 3.0);
    }
    ASSERT_EQ(planes.ConvertLast(), "");
    EXPECT_EQ(planes.Picture().pixels, rgba.Picture().pixels) << "the last picture, converted on request";
}

TEST(StreamCheckTest, RgbPsnrIgnoresAlphaAndFollowsTheError) {
    const int width = 4, height = 2;
    std::vector<uint8_t> a(width * height * 4, 100);
    std::vector<uint8_t> b = a;
    EXPECT_TRUE(std::isinf(RgbPsnr(a.data(), width * 4, b.data(), width * 4, width, height)));
    for (size_t i = 3; i < b.size(); i += 4) b[i] = 0;
    EXPECT_TRUE(std::isinf(RgbPsnr(a.data(), width * 4, b.data(), width * 4, width, height)));
    // Every red byte off by 3: MSE 3 over r, g and b.
    for (size_t i = 0; i < b.size(); i += 4) b[i] = 103;
    EXPECT_NEAR(RgbPsnr(a.data(), width * 4, b.data(), width * 4, width, height),
                10 * std::log10(255.0 * 255.0 / 3.0), 1e-9);
    // A wider pitch on one side reads the same pixels.
    std::vector<uint8_t> wide(height * (width * 4 + 8), 7);
    for (int y = 0; y < height; ++y) std::copy_n(&b[y * width * 4], width * 4, &wide[y * (width * 4 + 8)]);
    EXPECT_NEAR(RgbPsnr(a.data(), width * 4, wide.data(), width * 4 + 8, width, height),
                10 * std::log10(255.0 * 255.0 / 3.0), 1e-9);
}

}  // namespace
}  // namespace vesk::streamcheck
