#include "SamplePicture.h"

namespace vesk::streamcheck {
namespace {

struct Rgb {
    uint8_t r, g, b;
};

// Saturated patches that travel across the picture, a quarter of its height tall.
constexpr Rgb kPatches[] = {{230, 20, 20}, {20, 200, 40}, {30, 40, 220}, {240, 220, 30}};

uint32_t Hash(uint32_t x) {
    x ^= x >> 16;
    x *= 0x7feb352dU;
    x ^= x >> 15;
    x *= 0x846ca68bU;
    x ^= x >> 16;
    return x;
}

Rgb At(int x, int y, int width, int height, int frame) {
    // Background: red across, green down, blue along the diagonal.
    Rgb c{static_cast<uint8_t>(40 + 180 * x / width), static_cast<uint8_t>(40 + 180 * y / height),
          static_cast<uint8_t>(200 - 160 * (x + y) / (width + height))};
    const int size = height / 4 > 0 ? height / 4 : 1;
    for (int i = 0; i < 4; ++i) {
        const int left = (i * width / 4 + frame * (i + 1) * 2) % width;
        const int top = i * height / 4;
        const int dx = (x - left + width) % width;
        if (dx < size && y >= top && y < top + size) c = kPatches[i];
    }
    // Fine detail in blocks of 4 x 4 that shift by a pixel per frame: work for the encoder.
    const uint32_t grain = Hash(static_cast<uint32_t>(((x + frame) / 4) * 7919 + (y / 4) * 104729)) & 31u;
    const auto add = [grain](uint8_t v) { return static_cast<uint8_t>(v > 223 ? v - grain : v + grain); };
    return Rgb{add(c.r), add(c.g), add(c.b)};
}

}  // namespace

void DrawSample(uint8_t* pixels, size_t rowPitch, int width, int height, int frame, ByteOrder order) {
    const int red = order == ByteOrder::Rgba ? 0 : 2;
    for (int y = 0; y < height; ++y) {
        uint8_t* row = pixels + static_cast<size_t>(y) * rowPitch;
        for (int x = 0; x < width; ++x) {
            const Rgb c = At(x, y, width, height, frame);
            uint8_t* p = row + static_cast<size_t>(x) * 4;
            p[red] = c.r;
            p[1] = c.g;
            p[2 - red] = c.b;
            p[3] = 255;
        }
    }
}

std::vector<uint8_t> SamplePicture(int width, int height, int frame, ByteOrder order) {
    std::vector<uint8_t> pixels(static_cast<size_t>(width) * static_cast<size_t>(height) * 4);
    DrawSample(pixels.data(), static_cast<size_t>(width) * 4, width, height, frame, order);
    return pixels;
}

}  // namespace vesk::streamcheck
