// The software encoder's stream: every packet decodes, and parameter sets, IDR and I pictures
// fall where the session's settings put them.
#include <gtest/gtest.h>

#include "AnnexB.h"
#include "H264Decoder.h"
#include "SoftEncoderTestSupport.h"

namespace vsktest {
namespace {

using vesk::streamcheck::H264Decoder;
using vesk::streamcheck::PacketSummary;
using vesk::streamcheck::Summarise;

// Decodes every packet in order; each must give its picture.
void ExpectAllDecode(const std::vector<vsk::SoftEncodedFrame>& packets) {
    // One decoder carries across all packets, because later pictures reference earlier ones and
    // parameter sets may appear only in the first packet. A packet that decodes but yields no
    // picture still fails.
    H264Decoder decoder;
    for (size_t i = 0; i < packets.size(); ++i) {
        const auto result = decoder.Decode(packets[i].bytes);
        EXPECT_TRUE(result.decoded) << "packet " << i << ": " << result.error;
        EXPECT_TRUE(result.picture) << "packet " << i;
    }
}

// gopLength, idrPeriod, repeatParameterSets and forceIdrAt go into the session. idrAt and intraAt
// list the frame indices expected; pictures defaults to 24.
struct Placement {
    const char* name;
    uint32_t gopLength;
    uint32_t idrPeriod;
    bool repeatParameterSets;
    std::vector<int> forceIdrAt;
    std::vector<int> idrAt;    // all other pictures are not IDR
    std::vector<int> intraAt;  // non-IDR I pictures; all others are P
    int pictures = 24;
};

void PrintTo(const Placement& placement, std::ostream* os) { *os << placement.name; }

class PicturePlacementTest : public testing::TestWithParam<Placement> {};

TEST_P(PicturePlacementTest, ParameterSetsIdrAndIntraPicturesFallWhereTheSettingsSay) {
    const Placement& p = GetParam();
    auto settings = SmallSettings();
    settings.gopLength = p.gopLength;
    settings.idrPeriod = p.idrPeriod;
    settings.repeatParameterSets = p.repeatParameterSets;
    auto encoder = Open(settings);
    ASSERT_TRUE(encoder);
    const auto packets = EncodeSample(*encoder, 0, p.pictures, p.forceIdrAt);
    ASSERT_EQ(packets.size(), static_cast<size_t>(p.pictures));
    ExpectAllDecode(packets);

    for (int i = 0; i < p.pictures; ++i) {
        SCOPED_TRACE("picture " + std::to_string(i));
        const PacketSummary s = Summarise(packets[i].bytes);
        // std::count over the short expected lists is just a membership test.
        const bool idr = std::count(p.idrAt.begin(), p.idrAt.end(), i) > 0;
        const bool intra = std::count(p.intraAt.begin(), p.intraAt.end(), i) > 0;
        EXPECT_TRUE(s.startsWithStartCode);
        EXPECT_EQ(packets[i].frameIndex, i);
        EXPECT_EQ(packets[i].idr, idr);
        EXPECT_EQ(s.idr, idr);
        EXPECT_EQ(s.Intra(), idr || intra);
        // The first packet always carries SPS and PPS. A later packet carries them only when it is
        // IDR and the settings repeat them.
        const bool parameterSets = i == 0 || (idr && p.repeatParameterSets);
        EXPECT_EQ(s.sps, parameterSets);
        EXPECT_EQ(s.pps, parameterSets);
        if (parameterSets) {
            // SPS and PPS lead the packet.
            ASSERT_GE(s.nalTypes.size(), 3u);
            EXPECT_EQ(s.nalTypes[0], vesk::streamcheck::kNalSps);
            EXPECT_EQ(s.nalTypes[1], vesk::streamcheck::kNalPps);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Settings, PicturePlacementTest,
    testing::Values(
        Placement{"FirstIdrOnly", 0xFFFFFFFFu, 0, false, {}, {0}, {}},
        Placement{"IdrPeriod", 0xFFFFFFFFu, 10, false, {}, {0, 10, 20}, {}},
        Placement{"IdrPeriodRepeatingParameterSets", 0xFFFFFFFFu, 10, true, {}, {0, 10, 20}, {}},
        // A forced IDR picture starts the period again.
        Placement{"ForcedIdr", 0xFFFFFFFFu, 10, false, {7}, {0, 7, 17}, {}},
        Placement{"GopWithoutIdr", 6, 0, false, {}, {0}, {6, 12, 18}},
        // Further apart than x264 itself would keep an I picture from becoming IDR.
        Placement{"LongGopWithoutIdr", 32, 0, false, {}, {0}, {32, 64}, 70},
        Placement{"GopInsideIdrPeriod", 4, 10, true, {}, {0, 10, 20}, {4, 8, 14, 18}},
        Placement{"EveryPictureIntra", 1, 0, false, {}, {0}, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15,
                                                               16, 17, 18, 19, 20, 21, 22, 23}}),
    [](const testing::TestParamInfo<Placement>& info) { return std::string(info.param.name); });

TEST(SoftEncoderStreamTest, ALaterIdrPictureDecodesOnItsOwnOnlyWhenItRepeatsTheParameterSets) {
    for (const bool repeat : {false, true}) {
        SCOPED_TRACE(repeat ? "repeating" : "first only");
        auto settings = SmallSettings();
        settings.idrPeriod = 5;
        settings.repeatParameterSets = repeat;
        auto encoder = Open(settings);
        ASSERT_TRUE(encoder);
        // With idrPeriod 5 the second IDR picture is frame 5, so six pictures reach it.
        const auto packets = EncodeSample(*encoder, 0, 6);
        ASSERT_TRUE(packets[5].idr);
        // A decoder that joins at the second IDR picture.
        H264Decoder late;
        // The fresh decoder sees only packet 5. Without repeated SPS and PPS it has nothing to
        // decode the slices with.
        EXPECT_EQ(late.Decode(packets[5].bytes).decoded, repeat);
    }
}

TEST(SoftEncoderStreamTest, ProfileAndLevelAreSignalledAsAsked) {
    struct Case {
        vsk::SoftProfile profile;
        int level;
        int profileIdc;
        int levelIdc;
    };
    // profile_idc 66, 77 and 100 are H.264's codes for Baseline, Main and High. level_idc is the
    // level times ten, as in the settings.
    for (const Case c : {Case{vsk::SoftProfile::Baseline, 30, 66, 30}, Case{vsk::SoftProfile::Main, 41, 77, 41},
                         Case{vsk::SoftProfile::High, 51, 100, 51}}) {
        SCOPED_TRACE("profile_idc " + std::to_string(c.profileIdc));
        auto settings = SmallSettings();
        settings.profile = c.profile;
        settings.level = c.level;
        auto encoder = Open(settings);
        ASSERT_TRUE(encoder);
        const auto packets = EncodeSample(*encoder, 0, 4);
        ExpectAllDecode(packets);
        const auto nals = vesk::streamcheck::SplitAnnexB(packets[0].bytes.data(), packets[0].bytes.size());
        ASSERT_FALSE(nals.empty());
        ASSERT_EQ(nals[0].type, vesk::streamcheck::kNalSps);
        ASSERT_GE(nals[0].size, 4u);
        // In an SPS, byte 0 is the NAL header, byte 1 is profile_idc, byte 2 holds the constraint
        // flags and byte 3 is level_idc. This is why at least 4 bytes are asserted.
        EXPECT_EQ(nals[0].data[1], c.profileIdc);
        EXPECT_EQ(nals[0].data[3], c.levelIdc);
    }
}

TEST(SoftEncoderStreamTest, EachRateControlGivesADecodableStream) {
    for (const auto mode : {vsk::SoftRateControl::Cbr, vsk::SoftRateControl::Vbr, vsk::SoftRateControl::ConstQp}) {
        SCOPED_TRACE(static_cast<int>(mode));
        auto settings = SmallSettings();
        settings.rateControl = mode;
        // A maximum of 4,000,000 keeps VBR above its 2,000,000 average. A zero buffer and delay
        // are accepted by all three modes.
        settings.maxBitRate = 4'000'000;
        settings.vbvBufferSize = 0;
        settings.vbvInitialDelay = 0;
        auto encoder = Open(settings);
        ASSERT_TRUE(encoder);
        ExpectAllDecode(EncodeSample(*encoder, 0, 8));
    }
}

TEST(SoftEncoderStreamTest, ConstantQpFollowsTheQp) {
    size_t bytes[2] = {};
    const int qps[2] = {18, 40};
    for (int i = 0; i < 2; ++i) {
        auto settings = SmallSettings();
        settings.rateControl = vsk::SoftRateControl::ConstQp;
        settings.constQp = qps[i];
        auto encoder = Open(settings);
        ASSERT_TRUE(encoder);
        bytes[i] = TotalBytes(EncodeSample(*encoder, 0, 8));
    }
    // QP 40 quantises far more coarsely than QP 18, so the stream at 18 must be over three times
    // the size.
    EXPECT_GT(bytes[0], 3 * bytes[1]) << "QP 18: " << bytes[0] << " bytes, QP 40: " << bytes[1];
}

TEST(SoftEncoderStreamTest, BFramesHoldPicturesBackUntilFlushWhenNotLowLatency) {
    auto settings = SmallSettings();
    settings.lowLatency = false;
    settings.bFrames = 2;
    auto encoder = Open(settings);
    ASSERT_TRUE(encoder);
    auto packets = EncodeSample(*encoder, 0, 12);
    // An empty packet means the encoder held that picture back to order the B-frames. Flush must
    // return exactly that many.
    const auto held = std::count_if(packets.begin(), packets.end(), [](const auto& p) { return p.bytes.empty(); });
    EXPECT_GT(held, 0);
    std::vector<vsk::SoftEncodedFrame> rest;
    std::string error;
    ASSERT_TRUE(encoder->Flush(rest, &error)) << error;
    EXPECT_EQ(static_cast<size_t>(held), rest.size());

    packets.insert(packets.end(), rest.begin(), rest.end());
    // After dropping the empty packets, the 12 remaining are in decode order, so their frame
    // indices are not sorted.
    packets.erase(std::remove_if(packets.begin(), packets.end(), [](const auto& p) { return p.bytes.empty(); }),
                  packets.end());
    ASSERT_EQ(packets.size(), 12u);
    std::vector<int64_t> indices;
    H264Decoder decoder;
    int pictures = 0;
    bool sawB = false;
    for (const auto& packet : packets) {
        indices.push_back(packet.frameIndex);
        const auto result = decoder.Decode(packet.bytes);
        EXPECT_TRUE(result.decoded) << result.error;
        pictures += result.picture ? 1 : 0;
        for (const auto type : Summarise(packet.bytes).sliceTypes) sawB = sawB || type == vesk::streamcheck::kSliceB;
    }
    // The decoder may also hold pictures back for display order. Its Flush yields those, so all 12
    // pictures are counted.
    pictures += static_cast<int>(decoder.Flush().size());
    EXPECT_EQ(pictures, 12);
    EXPECT_TRUE(sawB);
    // Sorted, the indices must be exactly 0 to 11: every frame out once, none lost or repeated.
    std::sort(indices.begin(), indices.end());
    for (int i = 0; i < 12; ++i) EXPECT_EQ(indices[i], i);
}

TEST(SoftEncoderStreamTest, LowLatencyNeverHoldsAPictureBack) {
    auto settings = SmallSettings();
    // threads 0 is accepted, whereas -1 is refused in the settings tests.
    settings.threads = 0;
    auto encoder = Open(settings);
    ASSERT_TRUE(encoder);
    // Every Encode call must return its own packet at once, so Flush has nothing left to return.
    for (const auto& packet : EncodeSample(*encoder, 0, 10)) EXPECT_FALSE(packet.bytes.empty());
    std::vector<vsk::SoftEncodedFrame> rest;
    std::string error;
    EXPECT_TRUE(encoder->Flush(rest, &error)) << error;
    EXPECT_TRUE(rest.empty());
}

}  // namespace
}  // namespace vsktest
