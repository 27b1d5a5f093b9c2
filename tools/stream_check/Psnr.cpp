/*
 * Sums the squared differences of the red, green and blue bytes row by row, then turns their mean
 * into PSNR against a peak of 255.
 */
#include "Psnr.h"

#include <cmath>
#include <limits>

namespace vesk::streamcheck {

double RgbPsnr(const uint8_t* a, size_t pitchA, const uint8_t* b, size_t pitchB, int width, int height) {
    double squares = 0;
    for (int y = 0; y < height; ++y) {
        const uint8_t* rowA = a + static_cast<size_t>(y) * pitchA;
        const uint8_t* rowB = b + static_cast<size_t>(y) * pitchB;
        // x steps four bytes a pixel and c covers offsets 0 to 2, so alpha at offset 3 is skipped.
        for (int x = 0; x < width * 4; x += 4) {
            for (int c = 0; c < 3; ++c) {
                const double d = static_cast<double>(rowA[x + c]) - static_cast<double>(rowB[x + c]);
                squares += d * d;
            }
        }
    }
    const double samples = 3.0 * width * height;
    // Zero size and identical pictures both give infinity.
    if (samples <= 0 || squares == 0) return std::numeric_limits<double>::infinity();
    // A mean squared error of 1 gives 10 · log10(65025) ≈ 48.13 dB.
    return 10.0 * std::log10(255.0 * 255.0 / (squares / samples));
}

double RgbPsnr(const uint8_t* expected, const RgbaPicture& decoded) {
    // Both pitches are width * 4, so expected must be tightly packed.
    const size_t pitch = static_cast<size_t>(decoded.width) * 4;
    return RgbPsnr(expected, pitch, decoded.pixels.data(), pitch, decoded.width, decoded.height);
}

}  // namespace vesk::streamcheck
