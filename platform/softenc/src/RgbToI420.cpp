#include "RgbToI420.h"

#include <immintrin.h>

namespace vsk {
namespace {

// BT.601 limited range in 8-bit fixed point. Each chroma sample comes from its 2x2 block averaged
// first down (rounding up) and then across (rounding up), exactly as the vector code's pavgb does,
// so both paths give the same bytes.
inline uint8_t Luma(int r, int g, int b) { return static_cast<uint8_t>(((66 * r + 129 * g + 25 * b + 128) >> 8) + 16); }
inline uint8_t ChromaBlue(int r, int g, int b) {
    return static_cast<uint8_t>(((-38 * r - 74 * g + 112 * b + 128) >> 8) + 128);
}
inline uint8_t ChromaRed(int r, int g, int b) {
    return static_cast<uint8_t>(((112 * r - 94 * g - 18 * b + 128) >> 8) + 128);
}
inline int Mean2(int a, int b) { return (a + b + 1) >> 1; }
inline int Mean4(int topLeft, int topRight, int bottomLeft, int bottomRight) {
    return Mean2(Mean2(topLeft, bottomLeft), Mean2(topRight, bottomRight));
}

struct Rows {
    const uint8_t* top;
    const uint8_t* bottom;
    uint8_t* yTop;
    uint8_t* yBottom;
    uint8_t* u;
    uint8_t* v;
};

// Pixels [from, to) of a pair of rows; R and B are the byte offsets of red and blue.
template <int R, int B>
void RowPairScalar(const Rows& rows, int from, int to) {
    for (int x = from; x < to; x += 2) {
        const uint8_t* a = rows.top + 4 * x;
        const uint8_t* c = rows.bottom + 4 * x;
        rows.yTop[x] = Luma(a[R], a[1], a[B]);
        rows.yTop[x + 1] = Luma(a[4 + R], a[5], a[4 + B]);
        rows.yBottom[x] = Luma(c[R], c[1], c[B]);
        rows.yBottom[x + 1] = Luma(c[4 + R], c[5], c[4 + B]);
        const int r = Mean4(a[R], a[4 + R], c[R], c[4 + R]);
        const int g = Mean4(a[1], a[5], c[1], c[5]);
        const int b = Mean4(a[B], a[4 + B], c[B], c[4 + B]);
        rows.u[x / 2] = ChromaBlue(r, g, b);
        rows.v[x / 2] = ChromaRed(r, g, b);
    }
}

constexpr int kVectorPixels = 32;

// Weights in the byte order of a pixel, red at R and blue at B, alpha weighed 0.
template <int R, int B>
__attribute__((target("avx2"))) __m256i Weights(int red, int green, int blue) {
    int8_t w[4] = {};
    w[R] = static_cast<int8_t>(red);
    w[1] = static_cast<int8_t>(green);
    w[B] = static_cast<int8_t>(blue);
    int32_t word = 0;
    __builtin_memcpy(&word, w, 4);
    return _mm256_set1_epi32(word);
}

// 32 luma samples from 32 pixels. Luma weights do not fit a signed byte, so they are the
// unsigned operand of maddubs and the pixels, less 128, the signed one; the 128s come back in
// the constant: 66R + 129G + 25B + 128 + (16 << 8) = sum(w * (p - 128)) + 32384.
__attribute__((target("avx2"))) inline void LumaRow(const uint8_t* src, uint8_t* dst, __m256i weights) {
    const __m256i flip = _mm256_set1_epi8(static_cast<char>(0x80));
    const __m256i bias = _mm256_set1_epi16(32384);
    __m256i sums[2];
    for (int half = 0; half < 2; ++half) {
        const __m256i p0 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src + 64 * half));
        const __m256i p1 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src + 64 * half + 32));
        const __m256i m0 = _mm256_maddubs_epi16(weights, _mm256_xor_si256(p0, flip));
        const __m256i m1 = _mm256_maddubs_epi16(weights, _mm256_xor_si256(p1, flip));
        // Unsigned from here on: the biased sum lies in 4224..60324.
        sums[half] = _mm256_srli_epi16(_mm256_add_epi16(_mm256_hadd_epi16(m0, m1), bias), 8);
    }
    // Lanes hold groups of four pixels in the order 0 2 4 6 | 1 3 5 7.
    const __m256i packed = _mm256_packus_epi16(sums[0], sums[1]);
    const __m256i ordered = _mm256_permutevar8x32_epi32(packed, _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst), ordered);
}

// 8 block means of 16 pixels of two rows, in pixel order.
__attribute__((target("avx2"))) inline __m256i BlockMeans(const uint8_t* top, const uint8_t* bottom) {
    const __m256i pickEven = _mm256_setr_epi32(0, 2, 4, 6, 0, 2, 4, 6);
    __m256i halves[2];
    for (int i = 0; i < 2; ++i) {
        const __m256i down = _mm256_avg_epu8(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(top + 32 * i)),
                                             _mm256_loadu_si256(reinterpret_cast<const __m256i*>(bottom + 32 * i)));
        const __m256i across = _mm256_avg_epu8(down, _mm256_shuffle_epi32(down, 0xB1));
        halves[i] = _mm256_permutevar8x32_epi32(across, pickEven);
    }
    return _mm256_blend_epi32(halves[0], halves[1], 0xF0);
}

// 16 chroma sums from the means of 32 pixels: lanes hold 0-3, 8-11 | 4-7, 12-15.
__attribute__((target("avx2"))) inline __m256i ChromaSums(__m256i first, __m256i second, __m256i weights) {
    const __m256i sum = _mm256_hadd_epi16(_mm256_maddubs_epi16(first, weights), _mm256_maddubs_epi16(second, weights));
    return _mm256_add_epi16(_mm256_srai_epi16(_mm256_add_epi16(sum, _mm256_set1_epi16(128)), 8),
                            _mm256_set1_epi16(128));
}

template <int R, int B>
__attribute__((target("avx2"))) void RowPairAvx2(const Rows& rows, int width) {
    const __m256i lumaWeights = Weights<R, B>(66, 129, 25);
    const __m256i blueWeights = Weights<R, B>(-38, -74, 112);
    const __m256i redWeights = Weights<R, B>(112, -94, -18);
    const int vectorEnd = width - width % kVectorPixels;
    for (int x = 0; x < vectorEnd; x += kVectorPixels) {
        const uint8_t* top = rows.top + 4 * x;
        const uint8_t* bottom = rows.bottom + 4 * x;
        LumaRow(top, rows.yTop + x, lumaWeights);
        LumaRow(bottom, rows.yBottom + x, lumaWeights);
        const __m256i first = BlockMeans(top, bottom);
        const __m256i second = BlockMeans(top + 64, bottom + 64);
        const __m256i packed = _mm256_packus_epi16(ChromaSums(first, second, blueWeights),
                                                   ChromaSums(first, second, redWeights));
        // Dwords: U 0-3, U 8-11, V 0-3, V 8-11 | U 4-7, U 12-15, V 4-7, V 12-15.
        const __m256i ordered = _mm256_permutevar8x32_epi32(packed, _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(rows.u + x / 2), _mm256_castsi256_si128(ordered));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(rows.v + x / 2), _mm256_extracti128_si256(ordered, 1));
    }
    RowPairScalar<R, B>(rows, vectorEnd, width);
}

using RowPairFunction = void (*)(const Rows&, int);

template <int R, int B>
void RowPairPlain(const Rows& rows, int width) {
    RowPairScalar<R, B>(rows, 0, width);
}

RowPairFunction Pick(SoftPixelFormat format) {
    static const bool avx2 = __builtin_cpu_supports("avx2");
    if (format == SoftPixelFormat::RGBA) return avx2 ? RowPairAvx2<0, 2> : RowPairPlain<0, 2>;
    return avx2 ? RowPairAvx2<2, 0> : RowPairPlain<2, 0>;
}

}  // namespace

void ConvertRows(const uint8_t* pixels, size_t rowPitch, SoftPixelFormat format, int width, int rowBegin, int rowEnd,
                 const I420Target& t) {
    const RowPairFunction rowPair = Pick(format);
    for (int row = rowBegin; row < rowEnd; row += 2) {
        const size_t r = static_cast<size_t>(row);
        rowPair(Rows{pixels + r * rowPitch, pixels + (r + 1) * rowPitch, t.y + r * t.strideY,
                     t.y + (r + 1) * t.strideY, t.u + r / 2 * t.strideUV, t.v + r / 2 * t.strideUV},
                width);
    }
}

void ConvertToI420(const uint8_t* pixels, size_t rowPitch, SoftPixelFormat format, int width, int height, uint8_t* y,
                   uint8_t* u, uint8_t* v, size_t strideY, size_t strideUV) {
    ConvertRows(pixels, rowPitch, format, width, 0, height, I420Target{y, u, v, strideY, strideUV});
}

}  // namespace vsk
