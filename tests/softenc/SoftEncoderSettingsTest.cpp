// Settings and calls the software encoder refuses, with a reason, leaving a session unharmed.
#include <functional>

#include <gtest/gtest.h>

#include "H264Decoder.h"
#include "SoftEncoderTestSupport.h"

namespace vsktest {
namespace {

// One refused case. name labels the test, change turns SmallSettings into the refused setting, and
// reasonHas is text the error must contain.
struct Refusal {
    const char* name;
    std::function<void(vsk::SoftEncoderSettings&)> change;
    const char* reasonHas;
};

// gtest prints a parameter in failure messages. Printing only the name keeps the std::function
// member out of them.
void PrintTo(const Refusal& refusal, std::ostream* os) { *os << refusal.name; }

class RefusedSettingsTest : public testing::TestWithParam<Refusal> {};

// Starting from SmallSettings and changing one thing ties the refusal to that change. The second
// Create checks that the same refusal happens without an error string.
TEST_P(RefusedSettingsTest, CreateRefusesWithAReason) {
    auto settings = SmallSettings();
    GetParam().change(settings);
    std::string error;
    EXPECT_EQ(vsk::SoftEncoder::Create(settings, &error), nullptr);
    EXPECT_NE(error.find(GetParam().reasonHas), std::string::npos) << error;
    // No error string to fill is no reason to crash.
    EXPECT_EQ(vsk::SoftEncoder::Create(settings, nullptr), nullptr);
}

using S = vsk::SoftEncoderSettings;
INSTANTIATE_TEST_SUITE_P(
    Settings, RefusedSettingsTest,
    testing::Values(
        Refusal{"ZeroWidth", [](S& s) { s.width = 0; }, "picture size"},
        Refusal{"NegativeHeight", [](S& s) { s.height = -2; }, "picture size"},
        Refusal{"OddWidth", [](S& s) { s.width = 321; }, "picture size"},
        Refusal{"OddHeight", [](S& s) { s.height = 191; }, "picture size"},
        Refusal{"NoFrameRate", [](S& s) { s.frameRateNum = 0; }, "frame rate"},
        Refusal{"FrameRateBelowOne", [](S& s) { s.frameRateDen = 2, s.frameRateNum = 1; }, "frame rate"},
        Refusal{"NoFrameRateDenominator", [](S& s) { s.frameRateDen = 0; }, "frame rate"},
        Refusal{"CbrWithoutBitRate", [](S& s) { s.averageBitRate = 0; }, "bit rate"},
        Refusal{"VbrWithNegativeBitRate", [](S& s) { s.rateControl = vsk::SoftRateControl::Vbr, s.averageBitRate = -5; },
                "bit rate"},
        Refusal{"VbrMaximumBelowAverage", [](S& s) { s.rateControl = vsk::SoftRateControl::Vbr, s.maxBitRate = 1000; },
                "maximum bit rate"},
        Refusal{"NegativeVbvBuffer", [](S& s) { s.vbvBufferSize = -1; }, "VBV buffer"},
        Refusal{"InitialDelayBeyondBuffer", [](S& s) { s.vbvInitialDelay = s.vbvBufferSize + 1; }, "initial delay"},
        Refusal{"ConstQpZero", [](S& s) { s.rateControl = vsk::SoftRateControl::ConstQp, s.constQp = 0; }, "QP"},
        Refusal{"ConstQpAbove51", [](S& s) { s.rateControl = vsk::SoftRateControl::ConstQp, s.constQp = 52; }, "QP"},
        Refusal{"QpRangeInverted", [](S& s) { s.qpMin = 30, s.qpMax = 20; }, "QP range"},
        Refusal{"QpMaxAbove51", [](S& s) { s.qpMax = 60; }, "QP range"},
        Refusal{"GopOfZero", [](S& s) { s.gopLength = 0; }, "GOP"},
        Refusal{"BFramesInLowLatency", [](S& s) { s.bFrames = 2; }, "low-latency"},
        Refusal{"BFramesInBaseline", [](S& s) { s.bFrames = 2, s.lowLatency = false, s.profile = vsk::SoftProfile::Baseline; },
                "Baseline"},
        Refusal{"TooManyBFrames", [](S& s) { s.bFrames = 17, s.lowLatency = false; }, "B-frames"},
        Refusal{"UnknownLevel", [](S& s) { s.level = 35; }, "level"},
        Refusal{"NegativeThreads", [](S& s) { s.threads = -1; }, "threads"},
        Refusal{"WiderThanLibx264Goes", [](S& s) { s.width = 16386; }, "picture size"}),
    [](const testing::TestParamInfo<Refusal>& info) { return std::string(info.param.name); });

// Every bad call comes before the first good Encode. The stream checks at the end then show that
// none of them used a frame index or the first IDR picture.
TEST(SoftEncoderSettingsTest, BadCallsAreRefusedAndTheSessionGoesOn) {
    auto encoder = Open(SmallSettings());
    ASSERT_TRUE(encoder);
    const auto pixels = vesk::streamcheck::SamplePicture(kWidth, kHeight, 0);
    vsk::SoftEncodedFrame out;
    std::string error;

    EXPECT_FALSE(encoder->Encode(nullptr, kWidth * 4, vsk::SoftPixelFormat::RGBA, false, out, &error));
    EXPECT_NE(error.find("pixels"), std::string::npos) << error;
    // Clearing stops an earlier message from satisfying the next search.
    error.clear();
    // 320 × 4 − 4 = 1276 bytes, one RGBA pixel short of a full 1280-byte row.
    EXPECT_FALSE(encoder->Encode(pixels.data(), kWidth * 4 - 4, vsk::SoftPixelFormat::RGBA, false, out, &error));
    EXPECT_NE(error.find("row pitch"), std::string::npos) << error;
    error.clear();
    EXPECT_FALSE(encoder->EncodeI420(vsk::SoftI420View{}, false, out, &error));
    EXPECT_NE(error.find("plane"), std::string::npos) << error;

    // Each pair is refused: an average of zero, a small positive average of 999, and a negative
    // one. Streaming the average labels the iteration that fails.
    for (const auto& [average, maximum] : {std::pair<int64_t, int64_t>{0, 0}, {999, 999}, {-1000, 0}}) {
        error.clear();
        EXPECT_FALSE(encoder->SetBitRate(average, maximum, &error)) << average;
        EXPECT_NE(error.find("bit rate"), std::string::npos) << error;
    }
    // The refused calls left the session's average at SmallSettings' 2,000,000.
    EXPECT_EQ(encoder->Settings().averageBitRate, SmallSettings().averageBitRate);

    // Nothing of the above reached the stream: it starts with its IDR picture and decodes.
    const auto packets = EncodeSample(*encoder, 0, 3);
    EXPECT_TRUE(packets[0].idr);
    EXPECT_EQ(packets[0].frameIndex, 0);
    vesk::streamcheck::H264Decoder decoder;
    for (const auto& packet : packets) EXPECT_TRUE(decoder.Decode(packet.bytes).decoded);
}

TEST(SoftEncoderSettingsTest, SetBitRateIsRefusedWhereItCannotApply) {
    auto constQp = SmallSettings();
    constQp.rateControl = vsk::SoftRateControl::ConstQp;
    auto vbr = SmallSettings();
    vbr.rateControl = vsk::SoftRateControl::Vbr;
    // The maximum is raised above the 2,000,000 average, because VBR with its maximum below the
    // average is refused at Create.
    vbr.maxBitRate = 3'000'000;
    auto a = Open(constQp);
    auto b = Open(vbr);
    ASSERT_TRUE(a && b);
    std::string error;
    EXPECT_FALSE(a->SetBitRate(1'000'000, 1'000'000, &error));
    EXPECT_NE(error.find("constant-QP"), std::string::npos) << error;
    error.clear();
    EXPECT_FALSE(b->SetBitRate(2'000'000, 1'000'000, &error));
    EXPECT_NE(error.find("maximum bit rate"), std::string::npos) << error;
    // A maximum of 0 is accepted here, unlike a maximum below the average.
    EXPECT_TRUE(b->SetBitRate(1'000'000, 0, &error)) << error;
}

TEST(SoftEncoderSettingsTest, SettingsAreKeptAsGiven) {
    auto settings = SmallSettings();
    settings.idrPeriod = 77;
    settings.level = 41;
    auto encoder = Open(settings);
    ASSERT_TRUE(encoder);
    // 77 is compared as unsigned, to match idrPeriod's type. Neither 77 nor level 41 is rounded or
    // replaced.
    EXPECT_EQ(encoder->Settings().idrPeriod, 77u);
    EXPECT_EQ(encoder->Settings().level, 41);
    EXPECT_EQ(encoder->Settings().width, kWidth);
}

}  // namespace
}  // namespace vsktest
