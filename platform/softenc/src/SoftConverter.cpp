/*
 * Converts a whole RGBA or BGRA picture to I420 by running ConvertRows over row bands on a
 * RowBands pool sized from the thread setting. Convert writes either one packed buffer (Y, then U,
 * then V, each chroma plane a quarter of the luma) or the planes and strides the caller gives.
 */
#include <algorithm>
#include <thread>

#include "RgbToI420.h"
#include "RowBands.h"
#include "VskSoftEncoder.h"

namespace vsk {

namespace {

// As the engine's own conversion: memory bandwidth bounds it, which a few threads already fill.
constexpr int kMaxThreads = 8;

int Helpers(int threads) {
    const int wanted = threads > 0 ? threads : static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
    // Minus one because the caller's thread takes bands too: threads 0 on an 8-core machine gives
    // 7 helpers, and threads 1 gives none.
    return std::min(wanted, kMaxThreads) - 1;
}

}  // namespace

struct SoftConverter::Bands {
    explicit Bands(int helpers) : rows(helpers) {}
    RowBands rows;
};

SoftConverter::SoftConverter(int width, int height, int threads)
    : width_(width),
      height_(height),
      bandRows_(std::max(2, height / ((Helpers(threads) + 1) * 4) & ~1)),
      bands_(std::make_unique<Bands>(Helpers(threads))) {}

SoftConverter::~SoftConverter() = default;

size_t SoftConverter::PictureSize() const { return size_t(width_) * height_ * 3 / 2; }

SoftI420View SoftConverter::Layout(const uint8_t* picture) const {
    const size_t luma = size_t(width_) * height_;
    return {picture, picture + luma, picture + luma + luma / 4, size_t(width_), size_t(width_) / 2};
}

void SoftConverter::Convert(const uint8_t* pixels, size_t rowPitch, SoftPixelFormat format, uint8_t* picture) {
    const size_t luma = size_t(width_) * height_;
    Convert(pixels, rowPitch, format, picture, picture + luma, picture + luma + luma / 4, size_t(width_),
            size_t(width_) / 2);
}

void SoftConverter::Convert(const uint8_t* pixels, size_t rowPitch, SoftPixelFormat format, uint8_t* y, uint8_t* u,
                            uint8_t* v, size_t strideY, size_t strideUV) {
    const I420Target target{y, u, v, strideY, strideUV};
    bands_->rows.Run(height_, bandRows_, [&](int rowBegin, int rowEnd) {
        ConvertRows(pixels, rowPitch, format, width_, rowBegin, rowEnd, target);
    });
}

}  // namespace vsk
