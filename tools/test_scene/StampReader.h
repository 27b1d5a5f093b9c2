// Reads test-scene stamps back from a picture: an eye texture, or a decoded frame of the stream.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

#include "StampCode.h"

namespace vesk::scene {

// 8-bit RGBA pixels, rows `rowPitch` bytes apart from the top row at `top`. A negative pitch walks
// memory backwards: a bottom-up picture (an eye texture as the compositor shows it) is read
// upright with BottomUp.
struct RgbaView {
    const uint8_t* top = nullptr;
    int width = 0;
    int height = 0;
    std::ptrdiff_t rowPitch = 0;

    static RgbaView TopDown(const void* data, int width, int height, std::ptrdiff_t rowPitch);
    static RgbaView BottomUp(const void* data, int width, int height, std::ptrdiff_t rowPitch);
    const uint8_t* Pixel(int x, int y) const { return top + y * rowPitch + static_cast<std::ptrdiff_t>(x) * 4; }
    int Luma(int x, int y) const {
        const uint8_t* p = Pixel(x, y);
        return (77 * p[0] + 150 * p[1] + 29 * p[2]) >> 8;
    }
};

// 8-bit luma samples (a decoded picture's Y plane, either range), rows `rowPitch` bytes apart
// from the top row at `top`. The cells are black and white, so luma alone tells them apart.
struct LumaView {
    const uint8_t* top = nullptr;
    int width = 0;
    int height = 0;
    std::ptrdiff_t rowPitch = 0;

    int Luma(int x, int y) const { return top[y * rowPitch + x]; }
};

// The stamp of the square eye picture of `eyeSize` pixels whose left edge is at `eyeLeft`;
// null when it cannot be read or does not check.
std::optional<EyeStamp> ReadEyeStamp(const RgbaView& picture, int eyeLeft, int eyeSize);
std::optional<EyeStamp> ReadEyeStamp(const LumaView& picture, int eyeLeft, int eyeSize);

// Both stamps of a side-by-side picture: two square eyes as tall as the picture.
struct FrameStamps {
    std::optional<EyeStamp> left;
    std::optional<EyeStamp> right;
};
FrameStamps ReadFrameStamps(const RgbaView& picture);
FrameStamps ReadFrameStamps(const LumaView& picture);

}  // namespace vesk::scene
