// The engine's threaded conversion on its own against the plain one-thread conversion.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "VskSoftEncoder.h"

namespace {

TEST(SoftConverterTest, GivesTheOneThreadConversionsBytesForEverySplitOfRows) {
    struct Case {
        int width, height, threads;
        vsk::SoftPixelFormat format;
    };
    // Sizes from one 2 x 2 block to a full 2880 x 1440 picture, and row counts such as 6 rows on 3
    // threads and 1002 on 8, so the rows split into uneven shares.
    const Case cases[] = {
        {2, 2, 1, vsk::SoftPixelFormat::RGBA},        {64, 6, 3, vsk::SoftPixelFormat::BGRA},
        {640, 362, 0, vsk::SoftPixelFormat::RGBA},    {2880, 1440, 0, vsk::SoftPixelFormat::RGBA},
        {1000, 1002, 8, vsk::SoftPixelFormat::BGRA},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << " x " << c.height << ", " << c.threads << " threads");
        // The 12 padding bytes are filled with noise too, so a conversion that read them would
        // give different bytes.
        const size_t pitch = size_t(c.width) * 4 + 12;  // rows further apart than their bytes
        std::vector<uint8_t> pixels(pitch * c.height);
        uint32_t noise = 7;
        for (uint8_t& byte : pixels) {
            // A linear congruential step; its high byte is kept as the pixel byte.
            noise = noise * 1664525u + 1013904223u;
            byte = static_cast<uint8_t>(noise >> 24);
        }
        vsk::SoftConverter converter(c.width, c.height, c.threads);
        // Luma plane plus two quarter-size chroma planes, e.g. 2 x 2 gives 4 + 1 + 1 = 6 bytes.
        ASSERT_EQ(converter.PictureSize(), size_t(c.width) * c.height * 3 / 2);
        // Prefilled with 0xAA here and 0x55 below, so a byte left unwritten by either conversion
        // cannot match.
        std::vector<uint8_t> converted(converter.PictureSize(), 0xAA);
        converter.Convert(pixels.data(), pitch, c.format, converted.data());

        std::vector<uint8_t> expected(converter.PictureSize(), 0x55);
        const size_t luma = size_t(c.width) * c.height;
        uint8_t* y = expected.data();
        uint8_t* u = y + luma;
        // Each chroma plane is a quarter of the luma size, so V starts luma / 4 after U.
        uint8_t* v = u + luma / 4;
        const vsk::SoftI420View layout = converter.Layout(expected.data());
        EXPECT_EQ(layout.y, y);
        EXPECT_EQ(layout.u, u);
        EXPECT_EQ(layout.v, v);
        EXPECT_EQ(layout.strideY, size_t(c.width));
        EXPECT_EQ(layout.strideUV, size_t(c.width) / 2);
        vsk::ConvertToI420(pixels.data(), pitch, c.format, c.width, c.height, y, u, v, size_t(c.width),
                           size_t(c.width) / 2);
        // The threaded and one-thread results must agree in every byte, padding-free layout
        // included.
        EXPECT_TRUE(converted == expected);
    }
}

}  // namespace
