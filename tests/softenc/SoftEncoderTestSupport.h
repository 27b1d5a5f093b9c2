// Small sessions and their streams for the software encoder tests.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "SamplePicture.h"
#include "VskSoftEncoder.h"

namespace vsktest {

// Small enough for sanitizer builds on two cores, big enough for several slices and real structure.
constexpr int kWidth = 320;
constexpr int kHeight = 192;

vsk::SoftEncoderSettings SmallSettings();
std::unique_ptr<vsk::SoftEncoder> Open(const vsk::SoftEncoderSettings& settings);

// Encodes frames first .. first + count - 1 of the sample, forcing an IDR picture at the frames
// listed; fails the test on any error.
std::vector<vsk::SoftEncodedFrame> EncodeSample(vsk::SoftEncoder& encoder, int first, int count,
                                                const std::vector<int>& forceIdrAt = {},
                                                vesk::streamcheck::ByteOrder order = vesk::streamcheck::ByteOrder::Rgba);

size_t TotalBytes(const std::vector<vsk::SoftEncodedFrame>& packets, size_t from = 0, size_t to = SIZE_MAX);

}  // namespace vsktest
