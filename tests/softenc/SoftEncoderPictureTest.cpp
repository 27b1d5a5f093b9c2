// What comes out of the software encoder looks like what went in: colours, byte orders, row
// pitches and the conversion itself.
#include <cstring>

#include <gtest/gtest.h>

extern "C" {
#include <libavutil/pixfmt.h>
}

#include "H264Decoder.h"
#include "Psnr.h"
#include "SoftEncoderTestSupport.h"

namespace vsktest {
namespace {

using vesk::streamcheck::ByteOrder;
using vesk::streamcheck::H264Decoder;
using vesk::streamcheck::RgbPsnr;
using vesk::streamcheck::SamplePicture;

// The sample at a generous bit rate decodes to within this of its source (RGB PSNR); the same
// picture with red and blue exchanged stays far below it.
constexpr double kMatchDb = 32.0;
// Far enough below kMatchDb that a red and blue mix-up cannot pass the match check.
constexpr double kSwappedDb = 22.0;

vsk::SoftEncoderSettings Generous() {
    auto settings = SmallSettings();
    // 8 Mbit/s with a one-frame buffer at 30 fps: 8'000'000 / 30 = 266'666 bits.
    settings.averageBitRate = settings.maxBitRate = 8'000'000;
    settings.vbvBufferSize = settings.vbvInitialDelay = 8'000'000 / 30;
    return settings;
}

// x264's slice threads share rate-control state as they run, so only a single-threaded session
// gives the same bytes for the same pictures every time.
vsk::SoftEncoderSettings Repeatable() {
    auto settings = Generous();
    settings.threads = 1;
    return settings;
}

std::vector<uint8_t> SwapRedBlue(std::vector<uint8_t> pixels) {
    // Exchanges bytes 0 and 2 of each 4-byte pixel; alpha and green stay put.
    for (size_t i = 0; i < pixels.size(); i += 4) std::swap(pixels[i], pixels[i + 2]);
    return pixels;
}

TEST(SoftEncoderPictureTest, DecodedPictureMatchesTheSourceInEitherByteOrder) {
    for (const ByteOrder order : {ByteOrder::Rgba, ByteOrder::Bgra}) {
        SCOPED_TRACE(order == ByteOrder::Rgba ? "RGBA" : "BGRA");
        // A new encoder per byte order, so each starts its stream afresh.
        auto encoder = Open(Generous());
        ASSERT_TRUE(encoder);
        const auto packets = EncodeSample(*encoder, 0, 3, {}, order);
        H264Decoder decoder;
        for (int frame = 0; frame < 3; ++frame) {
            const auto result = decoder.Decode(packets[frame].bytes);
            ASSERT_TRUE(result.picture) << result.error;
            const auto& picture = decoder.Picture();
            ASSERT_EQ(picture.width, kWidth);
            ASSERT_EQ(picture.height, kHeight);
            // The decoder gives r g b a whatever order went in.
            const auto source = SamplePicture(kWidth, kHeight, frame, ByteOrder::Rgba);
            EXPECT_GE(RgbPsnr(source.data(), picture), kMatchDb) << "frame " << frame;
            // Shows the channels were not exchanged on the way: the same picture with red and blue
            // swapped must score clearly worse.
            EXPECT_LT(RgbPsnr(SwapRedBlue(source).data(), picture), kSwappedDb) << "frame " << frame;
        }
    }
}

TEST(SoftEncoderPictureTest, StreamSignalsBt601LimitedRange) {
    auto encoder = Open(SmallSettings());
    ASSERT_TRUE(encoder);
    H264Decoder decoder;
    ASSERT_TRUE(decoder.Decode(EncodeSample(*encoder, 0, 1)[0].bytes).picture);
    // SMPTE 170M is the BT.601 matrix, and the MPEG range is limited range.
    EXPECT_EQ(decoder.Picture().colorMatrix, AVCOL_SPC_SMPTE170M);
    EXPECT_EQ(decoder.Picture().colorRange, AVCOL_RANGE_MPEG);
}

TEST(SoftEncoderPictureTest, RowPitchWiderThanTheRowEncodesTheSamePicture) {
    const size_t pitch = kWidth * 4 + 96;
    // The padding gets a byte value of its own, so reading it would change the encoded picture.
    std::vector<uint8_t> padded(pitch * kHeight, 0xA5);
    vesk::streamcheck::DrawSample(padded.data(), pitch, kWidth, kHeight, 0, ByteOrder::Rgba);
    const auto tight = SamplePicture(kWidth, kHeight, 0);

    // One thread, so the byte-for-byte comparison is meaningful.
    const auto settings = Repeatable();
    // Two encoders opened alike, so each encodes its first picture from the same state.
    auto wide = Open(settings);
    auto packed = Open(settings);
    ASSERT_TRUE(wide && packed);
    vsk::SoftEncodedFrame fromWide, fromPacked;
    std::string error;
    ASSERT_TRUE(wide->Encode(padded.data(), pitch, vsk::SoftPixelFormat::RGBA, false, fromWide, &error)) << error;
    ASSERT_TRUE(packed->Encode(tight.data(), kWidth * 4, vsk::SoftPixelFormat::RGBA, false, fromPacked, &error));
    // Equal packets show the encoder read only kWidth * 4 bytes of each padded row.
    EXPECT_EQ(fromWide.bytes, fromPacked.bytes);

    H264Decoder decoder;
    ASSERT_TRUE(decoder.Decode(fromWide.bytes).picture);
    EXPECT_GE(RgbPsnr(tight.data(), decoder.Picture()), kMatchDb);
}

TEST(SoftEncoderPictureTest, EncodingConvertedPlanesGivesTheSamePacketsAsEncodingRgba) {
    const auto settings = Repeatable();
    auto fromRgba = Open(settings);
    auto fromI420 = Open(settings);
    ASSERT_TRUE(fromRgba && fromI420);
    // Strides wider than the planes, so EncodeI420 has to honour them rather than assume packed
    // rows.
    const size_t strideY = kWidth + 32, strideUV = kWidth / 2 + 16;
    std::vector<uint8_t> y(strideY * kHeight), u(strideUV * kHeight / 2), v(strideUV * kHeight / 2);
    for (int frame = 0; frame < 3; ++frame) {
        const auto pixels = SamplePicture(kWidth, kHeight, frame, ByteOrder::Bgra);
        vsk::ConvertToI420(pixels.data(), kWidth * 4, vsk::SoftPixelFormat::BGRA, kWidth, kHeight, y.data(), u.data(),
                           v.data(), strideY, strideUV);
        vsk::SoftEncodedFrame a, b;
        std::string error;
        ASSERT_TRUE(fromRgba->Encode(pixels.data(), kWidth * 4, vsk::SoftPixelFormat::BGRA, false, a, &error));
        // The RGBA path spends time converting; the I420 path below spends none.
        EXPECT_GT(fromRgba->LastTimings().convertMs, 0.0);
        EXPECT_GT(fromRgba->LastTimings().encodeMs, 0.0);
        ASSERT_TRUE(fromI420->EncodeI420(vsk::SoftI420View{y.data(), u.data(), v.data(), strideY, strideUV}, false, b,
                                         &error))
            << error;
        EXPECT_EQ(fromI420->LastTimings().convertMs, 0.0);
        EXPECT_GT(fromI420->LastTimings().encodeMs, 0.0);
        // Same packets for each of three frames, so the conversion inside Encode matches
        // ConvertToI420 and the encoders' later states agree too.
        EXPECT_EQ(a.bytes, b.bytes) << "frame " << frame;
    }
}

TEST(SoftEncoderPictureTest, ConversionGivesBt601LimitedRangeValues) {
    struct Case {
        uint8_t r, g, b;
        int y, u, v;
    };
    // BT.601 limited range, rounded; the conversion may differ by one.
    const Case cases[] = {
        {0, 0, 0, 16, 128, 128},       {255, 255, 255, 235, 128, 128}, {255, 0, 0, 81, 90, 240},
        {0, 255, 0, 145, 54, 34},      {0, 0, 255, 41, 240, 110},      {128, 128, 128, 126, 128, 128},
        {255, 255, 0, 210, 16, 146},   {40, 180, 220, 139, 166, 64},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.r) + " " + std::to_string(c.g) + " " + std::to_string(c.b));
        for (const ByteOrder order : {ByteOrder::Rgba, ByteOrder::Bgra}) {
            // A 4 x 2 block of one colour, converted as the engine does.
            std::vector<uint8_t> pixels(4 * 2 * 4);
            for (size_t i = 0; i < pixels.size(); i += 4) {
                pixels[i] = order == ByteOrder::Rgba ? c.r : c.b;
                pixels[i + 1] = c.g;
                pixels[i + 2] = order == ByteOrder::Rgba ? c.b : c.r;
                pixels[i + 3] = 255;
            }
            uint8_t y[8], u[2], v[2];
            // Pitch 16 is four pixels of four bytes; the chroma stride is half the luma stride of
            // 4.
            vsk::ConvertToI420(pixels.data(), 16, order == ByteOrder::Rgba ? vsk::SoftPixelFormat::RGBA
                                                                           : vsk::SoftPixelFormat::BGRA,
                               4, 2, y, u, v, 4, 2);
            for (uint8_t luma : y) EXPECT_NEAR(luma, c.y, 1);
            for (int i = 0; i < 2; ++i) {
                EXPECT_NEAR(u[i], c.u, 1);
                EXPECT_NEAR(v[i], c.v, 1);
            }
        }
    }
}

TEST(SoftEncoderPictureTest, ConversionFollowsTheFormulaAtEveryPixel) {
    // Wide enough for the vector path and a tail after it; random bytes catch any mixed-up lane.
    const int width = 70, height = 4;
    const size_t pitch = width * 4 + 8;
    std::vector<uint8_t> pixels(pitch * height);
    uint32_t seed = 12345;
    for (auto& byte : pixels) {
        seed = seed * 1664525u + 1013904223u;
        byte = static_cast<uint8_t>(seed >> 24);
    }
    for (const ByteOrder order : {ByteOrder::Rgba, ByteOrder::Bgra}) {
        SCOPED_TRACE(order == ByteOrder::Rgba ? "RGBA" : "BGRA");
        // Green is always byte 1; blue sits opposite red, at 2 - red.
        const int red = order == ByteOrder::Rgba ? 0 : 2;
        const auto channel = [&](int x, int y, int c) { return static_cast<double>(pixels[y * pitch + x * 4 + c]); };
        std::vector<uint8_t> y(width * height), u(width / 2 * height / 2), v(width / 2 * height / 2);
        vsk::ConvertToI420(pixels.data(), pitch,
                           order == ByteOrder::Rgba ? vsk::SoftPixelFormat::RGBA : vsk::SoftPixelFormat::BGRA, width,
                           height, y.data(), u.data(), v.data(), width, width / 2);
        for (int row = 0; row < height; ++row) {
            for (int x = 0; x < width; ++x) {
                // BT.601 limited-range luma with its coefficients scaled to 8-bit input.
                const double expected = 16 + (65.481 * channel(x, row, red) + 128.553 * channel(x, row, 1) +
                                              24.966 * channel(x, row, 2 - red)) / 255;
                ASSERT_NEAR(y[row * width + x], expected, 1.0) << "luma at " << x << ", " << row;
            }
        }
        for (int row = 0; row < height / 2; ++row) {
            for (int x = 0; x < width / 2; ++x) {
                // Each chroma sample covers one 2 x 2 block; its expected value comes from the
                // block's mean colour.
                double mean[3] = {};
                for (int c = 0; c < 3; ++c) {
                    mean[c] = (channel(2 * x, 2 * row, c) + channel(2 * x + 1, 2 * row, c) +
                               channel(2 * x, 2 * row + 1, c) + channel(2 * x + 1, 2 * row + 1, c)) / 4;
                }
                const double r = mean[red], g = mean[1], b = mean[2 - red];
                // The means round up twice on the way: up to one more than exact.
                ASSERT_NEAR(u[row * width / 2 + x], 128 + (-37.797 * r - 74.203 * g + 112.0 * b) / 255, 1.5)
                    << "blue difference at " << x << ", " << row;
                ASSERT_NEAR(v[row * width / 2 + x], 128 + (112.0 * r - 93.786 * g - 18.214 * b) / 255, 1.5)
                    << "red difference at " << x << ", " << row;
            }
        }
    }
}

TEST(SoftEncoderPictureTest, ChromaIsTheMeanOfEachBlock) {
    // Left block: black and white rows; right block: red beside blue.
    const uint8_t pixels[2][4][4] = {{{0, 0, 0, 255}, {0, 0, 0, 255}, {255, 0, 0, 255}, {0, 0, 255, 255}},
                                     {{255, 255, 255, 255}, {255, 255, 255, 255}, {255, 0, 0, 255}, {0, 0, 255, 255}}};
    uint8_t y[8], u[2], v[2];
    // Pitch 16 for four RGBA pixels per row, giving two chroma samples per plane.
    vsk::ConvertToI420(&pixels[0][0][0], 16, vsk::SoftPixelFormat::RGBA, 4, 2, y, u, v, 4, 2);
    // The left block's mean is grey (127.5 in each channel), so both chroma values sit at the
    // middle, 128.
    EXPECT_NEAR(u[0], 128, 1);
    EXPECT_NEAR(v[0], 128, 1);
    // Mean colour (128, 0, 128).
    EXPECT_NEAR(u[1], 165, 1);
    EXPECT_NEAR(v[1], 175, 1);
}

}  // namespace
}  // namespace vsktest
