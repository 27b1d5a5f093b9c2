// Stamps drawn through the Direct3D 11 layer and read back from eye textures and from side-by-side
// pictures as the compositor makes them, also when the picture is noisy and blurred.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>

#include "D3D11Support.h"
#include "SceneRenderer.h"
#include "StampReader.h"

using namespace vesk::scene;
using vsktest::ComPtr;

namespace {

// Members are built in declaration order, so `gpu` exists before `renderer` is constructed from
// its device; each test gets a fresh pair.
class StampReaderTest : public ::testing::Test {
protected:
    // The eye as its texture holds it: bottom-up, 4 bytes a texel.
    std::vector<uint32_t> Render(int size, const EyeView& view) {
        // A new size-by-size texture on each call, drawn with a scene built for that same size.
        ComPtr<ID3D11Texture2D> texture =
            vsktest::MakeTexture(gpu.device.Get(), {static_cast<UINT>(size), static_cast<UINT>(size)});
        // EXPECT rather than ASSERT: a failed draw still reads back, and the stamp checks that
        // follow then fail.
        EXPECT_EQ(renderer.DrawEye(gpu.context.Get(), texture.Get(), BuildEyeScene(view, size)), S_OK);
        return vsktest::ReadBack(gpu.device.Get(), gpu.context.Get(), texture.Get());
    }

    // The eyes get different yaws, 0.3 and 0.6, and opposite offsets, so their pictures differ
    // beyond the stamp.
    static EyeView View(int eye, int64_t stamp) {
        EyeView view;
        view.eye = eye;
        view.poseTimeStampNs = stamp;
        view.yaw = 0.3f * (eye + 1);
        view.eyeOffsetX = eye == 0 ? -0.032f : 0.032f;
        return view;
    }

    // Both eyes side by side and upright, as the compositor puts them in the encoded picture.
    static std::vector<uint32_t> SideBySide(const std::vector<uint32_t>& left, const std::vector<uint32_t>& right,
                                            int size) {
        // Picture row y takes texel row size-1-y, turning the bottom-up texture upright: with size
        // 128, row 0 takes row 127. The left argument fills columns [0, size) and the right one
        // [size, 2 * size).
        std::vector<uint32_t> picture(static_cast<size_t>(2 * size) * size);
        for (int y = 0; y < size; ++y) {
            const size_t from = static_cast<size_t>(size - 1 - y) * size;
            std::copy_n(&left[from], size, &picture[static_cast<size_t>(y) * 2 * size]);
            std::copy_n(&right[from], size, &picture[static_cast<size_t>(y) * 2 * size + size]);
        }
        return picture;
    }

    vsktest::Gpu gpu = vsktest::MakeGpu();
    SceneRenderer renderer{gpu.device.Get()};
};

TEST_F(StampReaderTest, EyeTexturesAreReadBottomUp) {
    ASSERT_TRUE(renderer.Ready());
    // Adding `size` to the stamp gives each size its own value to read back.
    for (int size : {96, 250, 480}) {
        SCOPED_TRACE("eye size " + std::to_string(size));
        for (int eye : {0, 1}) {
            const EyeView view = View(eye, 1700000000123456789 + size);
            const std::vector<uint32_t> texels = Render(size, view);
            const std::optional<EyeStamp> stamp =
                ReadEyeStamp(RgbaView::BottomUp(texels.data(), size, size, size * 4), 0, size);
            ASSERT_TRUE(stamp);
            EXPECT_EQ(*stamp, (EyeStamp{eye, view.poseTimeStampNs}));
            // Read as top-down, the same texels are flipped vertically, and the reader must find
            // no stamp in them.
            EXPECT_FALSE(ReadEyeStamp(RgbaView::TopDown(texels.data(), size, size, size * 4), 0, size))
                << "upside down it is no stamp";
        }
    }
    // At 95 pixels the reader finds no stamp, even though one is drawn.
    const std::vector<uint32_t> small = Render(95, View(0, 7));
    EXPECT_FALSE(ReadEyeStamp(RgbaView::BottomUp(small.data(), 95, 95, 95 * 4), 0, 95)) << "cells under 4 pixels";
}

TEST_F(StampReaderTest, SideBySidePicturesSayWhichEyeIsWhere) {
    constexpr int kSize = 128;
    constexpr int kWidth = 2 * kSize;
    const std::vector<uint32_t> left = Render(kSize, View(0, 42));
    const std::vector<uint32_t> right = Render(kSize, View(1, 42));

    // As RGBA, and as the luma plane a decoder gives: limited range, rows padded with bright
    // samples no reader may take for a cell.
    auto read = [&](const std::vector<uint32_t>& picture, bool luma) {
        if (!luma) return ReadFrameStamps(RgbaView::TopDown(picture.data(), kWidth, kSize, kWidth * 4));
        // Rows are 40 samples longer than the picture, and the padding keeps 255, the brightest
        // value.
        constexpr int kStride = kWidth + 40;
        std::vector<uint8_t> plane(static_cast<size_t>(kStride) * kSize, 255);
        for (int y = 0; y < kSize; ++y) {
            for (int x = 0; x < kWidth; ++x) {
                const uint32_t texel = picture[static_cast<size_t>(y) * kWidth + x];
                // Red sits in the low byte; the limited-range BT.601 integer formula maps white to
                // 16 + ((220 * 255 + 128) >> 8) = 235 and black to 16.
                const int r = texel & 0xFF, g = (texel >> 8) & 0xFF, b = (texel >> 16) & 0xFF;
                plane[static_cast<size_t>(y) * kStride + x] =
                    static_cast<uint8_t>(16 + ((66 * r + 129 * g + 25 * b + 128) >> 8));
            }
        }
        return ReadFrameStamps(LumaView{plane.data(), kWidth, kSize, kStride});
    };
    for (const bool luma : {false, true}) {
        SCOPED_TRACE(luma ? "luma" : "RGBA");
        FrameStamps stamps = read(SideBySide(left, right, kSize), luma);
        ASSERT_TRUE(stamps.left && stamps.right);
        EXPECT_EQ(*stamps.left, (EyeStamp{0, 42}));
        EXPECT_EQ(*stamps.right, (EyeStamp{1, 42}));

        // With the halves swapped, eye 1 lies on the left, and the reader reports each half's
        // encoded eye, not its position.
        stamps = read(SideBySide(right, left, kSize), luma);
        ASSERT_TRUE(stamps.left && stamps.right);
        EXPECT_EQ(stamps.left->eye, 1);
        EXPECT_EQ(stamps.right->eye, 0);
    }
}

TEST_F(StampReaderTest, NoiseAndBlurDoNotChangeTheStampButLostContrastHidesIt) {
    constexpr int kSize = 96;
    const std::vector<uint32_t> clean = Render(kSize, View(1, 0x0123456789ABCDEF));
    auto read = [&](const std::vector<uint32_t>& texels) {
        return ReadEyeStamp(RgbaView::BottomUp(texels.data(), kSize, kSize, kSize * 4), 0, kSize);
    };
    // The vector is taken by value, so the input is left untouched; R, G and B are changed and
    // clamped to 0..255, and the fourth byte is kept.
    auto channels = [](std::vector<uint32_t> texels, auto change) {
        for (uint32_t& texel : texels) {
            uint8_t c[4];
            std::memcpy(c, &texel, 4);
            for (int i = 0; i < 3; ++i) c[i] = static_cast<uint8_t>(std::clamp(change(c[i]), 0, 255));
            std::memcpy(&texel, c, 4);
        }
        return texels;
    };

    // A horizontal blur over three texels smears every edge, then noise of up to 40 either way.
    std::vector<uint32_t> blurred = clean;
    // Interior texels get the mean of themselves and their two horizontal neighbours, read from
    // `clean` so that no mean uses an already blurred neighbour; the first and last columns stay
    // as they were.
    for (int y = 0; y < kSize; ++y) {
        for (int x = 1; x + 1 < kSize; ++x) {
            for (int byte = 0; byte < 3; ++byte) {
                auto at = [&](int dx) { return (clean[y * kSize + x + dx] >> (8 * byte)) & 0xFF; };
                const uint32_t mean = (at(-1) + at(0) + at(1)) / 3;
                blurred[y * kSize + x] = (blurred[y * kSize + x] & ~(0xFFu << (8 * byte))) | (mean << (8 * byte));
            }
        }
    }
    // The fixed seed gives the same noise on every run.
    std::mt19937 random(7);
    std::uniform_int_distribution<int> noise(-40, 40);
    const std::vector<uint32_t> noisy = channels(blurred, [&](int c) { return c + noise(random); });
    ASSERT_TRUE(read(noisy));
    EXPECT_EQ(*read(noisy), (EyeStamp{1, 0x0123456789ABCDEF}));

    // Fading maps 0..255 onto 100..151, leaving black and white only 51 apart.
    const std::vector<uint32_t> faded = channels(clean, [](int c) { return 100 + c / 5; });
    EXPECT_FALSE(read(faded)) << "white and black too close to tell apart";
    const std::vector<uint32_t> grey(clean.size(), vsktest::Rgba(128, 128, 128));
    EXPECT_FALSE(read(grey));
}

}  // namespace
