// Source pictures for encoder checks: smooth colour, sharp edges, saturated patches and fine
// detail that moves from frame to frame.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace vesk::streamcheck {

enum class ByteOrder { Rgba, Bgra };

// Draws frame number frame into rows of at least width * 4 bytes, rowPitch apart; bytes past a
// row's width are left alone.
void DrawSample(uint8_t* pixels, size_t rowPitch, int width, int height, int frame, ByteOrder order);
// A tightly packed picture.
std::vector<uint8_t> SamplePicture(int width, int height, int frame, ByteOrder order = ByteOrder::Rgba);

}  // namespace vesk::streamcheck
