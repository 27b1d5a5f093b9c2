// How close two RGBA pictures are.
#pragma once

#include <cstddef>
#include <cstdint>

#include "H264Decoder.h"

namespace vesk::streamcheck {

// PSNR in dB over the red, green and blue bytes (alpha is ignored) of two pictures of one size,
// each with its own row pitch; infinite when they are equal.
double RgbPsnr(const uint8_t* a, size_t pitchA, const uint8_t* b, size_t pitchB, int width, int height);
// A tightly packed picture of the decoded picture's size against the decoded picture.
double RgbPsnr(const uint8_t* expected, const RgbaPicture& decoded);

}  // namespace vesk::streamcheck
