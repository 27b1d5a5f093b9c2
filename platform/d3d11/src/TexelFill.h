// Filling memory with one 4-byte texel, as clears and solid spans do.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace vsk::d3d11 {

// Writes texel count times from out on.
inline void FillTexels(uint8_t* out, size_t count, uint32_t texel) {
    uint8_t bytes[4];
    std::memcpy(bytes, &texel, 4);
    if (bytes[0] == bytes[1] && bytes[1] == bytes[2] && bytes[2] == bytes[3]) {
        std::memset(out, bytes[0], count * 4);
        return;
    }
    // One block written texel by texel, then copied on: the library's copy beats a loop of
    // stores, and the block stays in the nearest cache.
    constexpr size_t kBlock = 1024;
    const size_t block = std::min(count, kBlock);
    using Lanes = uint32_t __attribute__((vector_size(16)));
    const Lanes four = {texel, texel, texel, texel};
    size_t i = 0;
    for (; i + 4 <= block; i += 4) std::memcpy(out + 4 * i, &four, sizeof(four));
    for (; i < block; ++i) std::memcpy(out + 4 * i, &texel, 4);
    for (size_t done = block; done < count; done += block) {
        std::memcpy(out + 4 * done, out, 4 * std::min(block, count - done));
    }
}

}  // namespace vsk::d3d11
