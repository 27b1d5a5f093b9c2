#include "RgbToI420.h"

namespace vsk {
namespace {

// BT.601 limited range in 8-bit fixed point; every chroma sample is the mean of its 2x2 block.
inline uint8_t Luma(int r, int g, int b) { return static_cast<uint8_t>(((66 * r + 129 * g + 25 * b + 128) >> 8) + 16); }
inline uint8_t ChromaBlue(int r, int g, int b) {
    return static_cast<uint8_t>(((-38 * r - 74 * g + 112 * b + 128) >> 8) + 128);
}
inline uint8_t ChromaRed(int r, int g, int b) {
    return static_cast<uint8_t>(((112 * r - 94 * g - 18 * b + 128) >> 8) + 128);
}

// Written so the compiler vectorises it; R and B are the byte offsets of red and blue.
template <int R, int B>
__attribute__((always_inline)) inline void RowPair(const uint8_t* __restrict top, const uint8_t* __restrict bottom,
                                                   int width, uint8_t* __restrict yTop, uint8_t* __restrict yBottom,
                                                   uint8_t* __restrict u, uint8_t* __restrict v) {
    for (int x = 0; x < width / 2; ++x) {
        const uint8_t* a = top + 8 * x;
        const uint8_t* c = bottom + 8 * x;
        yTop[2 * x] = Luma(a[R], a[1], a[B]);
        yTop[2 * x + 1] = Luma(a[4 + R], a[5], a[4 + B]);
        yBottom[2 * x] = Luma(c[R], c[1], c[B]);
        yBottom[2 * x + 1] = Luma(c[4 + R], c[5], c[4 + B]);
        const int r = (a[R] + a[4 + R] + c[R] + c[4 + R] + 2) >> 2;
        const int g = (a[1] + a[5] + c[1] + c[5] + 2) >> 2;
        const int b = (a[B] + a[4 + B] + c[B] + c[4 + B] + 2) >> 2;
        u[x] = ChromaBlue(r, g, b);
        v[x] = ChromaRed(r, g, b);
    }
}

#define VSK_VECTOR_CLONES __attribute__((target_clones("avx2", "default")))

VSK_VECTOR_CLONES void RowPairRgba(const uint8_t* top, const uint8_t* bottom, int width, uint8_t* yTop,
                                   uint8_t* yBottom, uint8_t* u, uint8_t* v) {
    RowPair<0, 2>(top, bottom, width, yTop, yBottom, u, v);
}

VSK_VECTOR_CLONES void RowPairBgra(const uint8_t* top, const uint8_t* bottom, int width, uint8_t* yTop,
                                   uint8_t* yBottom, uint8_t* u, uint8_t* v) {
    RowPair<2, 0>(top, bottom, width, yTop, yBottom, u, v);
}

}  // namespace

void ConvertRows(const uint8_t* pixels, size_t rowPitch, SoftPixelFormat format, int width, int rowBegin, int rowEnd,
                 const I420Target& t) {
    const auto rowPair = format == SoftPixelFormat::RGBA ? RowPairRgba : RowPairBgra;
    for (int row = rowBegin; row < rowEnd; row += 2) {
        const size_t r = static_cast<size_t>(row);
        rowPair(pixels + r * rowPitch, pixels + (r + 1) * rowPitch, width, t.y + r * t.strideY,
                t.y + (r + 1) * t.strideY, t.u + r / 2 * t.strideUV, t.v + r / 2 * t.strideUV);
    }
}

void ConvertToI420(const uint8_t* pixels, size_t rowPitch, SoftPixelFormat format, int width, int height, uint8_t* y,
                   uint8_t* u, uint8_t* v, size_t strideY, size_t strideUV) {
    ConvertRows(pixels, rowPitch, format, width, 0, height, I420Target{y, u, v, strideY, strideUV});
}

}  // namespace vsk
