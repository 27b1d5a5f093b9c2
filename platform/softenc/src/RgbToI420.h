// RGBA or BGRA to I420, BT.601 limited range, a band of rows at a time.
#pragma once

#include <cstddef>
#include <cstdint>

#include "VskSoftEncoder.h"

namespace vsk {

struct I420Target {
    uint8_t* y;
    uint8_t* u;
    uint8_t* v;
    size_t strideY;
    size_t strideUV;
};

// Rows rowBegin (even) up to rowEnd (even, exclusive) of a picture of even width.
void ConvertRows(const uint8_t* pixels, size_t rowPitch, SoftPixelFormat format, int width, int rowBegin, int rowEnd,
                 const I420Target& target);

}  // namespace vsk
