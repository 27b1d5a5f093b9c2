/*
 * Gives the software encoder tests their common session and stream helpers. SmallSettings builds
 * one CBR session at 30 frames per second on a 320×192 picture, and most tests change only a field
 * or two of it. Open creates the encoder, reports a refusal as a failed expectation and still
 * returns the pointer, which may be null, so callers add their own ASSERT_TRUE. EncodeSample feeds
 * the encoder numbered sample pictures, forcing IDR pictures where asked. TotalBytes sums the
 * packet sizes over a range.
 */
#include "SoftEncoderTestSupport.h"

#include <algorithm>

#include <gtest/gtest.h>

namespace vsktest {

vsk::SoftEncoderSettings SmallSettings() {
    vsk::SoftEncoderSettings s;
    s.width = kWidth;
    s.height = kHeight;
    s.frameRateNum = 30;
    s.rateControl = vsk::SoftRateControl::Cbr;
    s.averageBitRate = 2'000'000;
    s.maxBitRate = 2'000'000;
    // 2,000,000 / 30 = 66,666, one frame's share of the average rate. The initial delay matches it
    // exactly, so the settings tests need only add 1 to push the delay past the buffer.
    s.vbvBufferSize = 2'000'000 / 30;
    s.vbvInitialDelay = 2'000'000 / 30;
    s.threads = 2;
    return s;
}

std::unique_ptr<vsk::SoftEncoder> Open(const vsk::SoftEncoderSettings& settings) {
    std::string error;
    auto encoder = vsk::SoftEncoder::Create(settings, &error);
    // EXPECT rather than ASSERT: a helper that returns a value cannot use ASSERT, so the failure
    // is recorded and the null pointer is handed back for the caller to check.
    EXPECT_TRUE(encoder) << error;
    return encoder;
}

std::vector<vsk::SoftEncodedFrame> EncodeSample(vsk::SoftEncoder& encoder, int first, int count,
                                                const std::vector<int>& forceIdrAt,
                                                vesk::streamcheck::ByteOrder order) {
    const vsk::SoftEncoderSettings& s = encoder.Settings();
    const auto format =
        order == vesk::streamcheck::ByteOrder::Rgba ? vsk::SoftPixelFormat::RGBA : vsk::SoftPixelFormat::BGRA;
    std::vector<vsk::SoftEncodedFrame> packets;
    for (int frame = first; frame < first + count; ++frame) {
        const auto pixels = vesk::streamcheck::SamplePicture(s.width, s.height, frame, order);
        // A frame not listed in forceIdrAt is encoded with force false, so with the default empty
        // list the encoder alone decides where IDR pictures fall.
        const bool force = std::find(forceIdrAt.begin(), forceIdrAt.end(), frame) != forceIdrAt.end();
        vsk::SoftEncodedFrame out;
        std::string error;
        // Rows are packed at width × 4 bytes, computed in size_t. The pixel format is picked to
        // match the byte order the sample was drawn in. Packets are kept even when empty, so the
        // vector always holds count entries in call order.
        EXPECT_TRUE(encoder.Encode(pixels.data(), static_cast<size_t>(s.width) * 4, format, force, out, &error))
            << "frame " << frame << ": " << error;
        packets.push_back(std::move(out));
    }
    return packets;
}

size_t TotalBytes(const std::vector<vsk::SoftEncodedFrame>& packets, size_t from, size_t to) {
    size_t total = 0;
    // Clamping to packets.size() lets the default SIZE_MAX mean "to the end". A from at or past
    // the end gives 0.
    for (size_t i = from; i < std::min(to, packets.size()); ++i) total += packets[i].bytes.size();
    return total;
}

}  // namespace vsktest
