/*
 * Implements the format lookups and conversions declared in Formats.h. These are a fixed table of
 * the texture formats textures may have, depth quantization to 24 bits, and the byte size and
 * decoding of vertex elements.
 */
#include "Formats.h"

#include <cmath>
#include <cstring>

namespace vsk::d3d11 {
namespace {

// Searched linearly by FindTextureFormat; any format not listed here gets null.
constexpr TextureFormat kTextureFormats[] = {
    {DXGI_FORMAT_R8G8B8A8_UNORM, FormatClass::Color, 4},
    {DXGI_FORMAT_B8G8R8A8_UNORM, FormatClass::Color, 4},
    {DXGI_FORMAT_D24_UNORM_S8_UINT, FormatClass::DepthStencil, 4},
    {DXGI_FORMAT_NV12, FormatClass::Planar, 1},
};

float ReadFloat(const uint8_t* data) {
    float value;
    std::memcpy(&value, data, sizeof(value));
    return value;
}

}  // namespace

const TextureFormat* FindTextureFormat(DXGI_FORMAT format) {
    for (const auto& entry : kTextureFormats) {
        if (entry.format == format) return &entry;
    }
    return nullptr;
}

bool IsColorFormat(DXGI_FORMAT format) {
    return format == DXGI_FORMAT_R8G8B8A8_UNORM || format == DXGI_FORMAT_B8G8R8A8_UNORM;
}

uint32_t QuantizeDepth(float depth) {
    // The negated comparison sends NaN, as well as 0 and negatives, to 0.
    if (!(depth > 0.0f)) return 0;
    if (depth >= 1.0f) return 0xFFFFFF;
    // Scales to the 24-bit range: 0.5 gives 8388607.5, which lround rounds to 8388608.
    return static_cast<uint32_t>(std::lround(static_cast<double>(depth) * 16777215.0));
}

UINT VertexFormatSize(DXGI_FORMAT format) {
    switch (format) {
        case DXGI_FORMAT_R32G32B32A32_FLOAT: return 16;
        case DXGI_FORMAT_R32G32B32_FLOAT: return 12;
        case DXGI_FORMAT_R32G32_FLOAT: return 8;
        case DXGI_FORMAT_R32_FLOAT: return 4;
        case DXGI_FORMAT_R8G8B8A8_UNORM: return 4;
        case DXGI_FORMAT_B8G8R8A8_UNORM: return 4;
        default: return 0;
    }
}

Float4 ReadVertexElement(DXGI_FORMAT format, const uint8_t* data) {
    // Components an element lacks read as 0, and w as 1.
    Float4 value{0.0f, 0.0f, 0.0f, 1.0f};
    switch (format) {
        // Falls through from the widest float format, so each case reads its own last component
        // and every smaller one. For example, R32G32_FLOAT reads y at offset 4 and x at 0, leaving
        // z at 0 and w at 1.
        case DXGI_FORMAT_R32G32B32A32_FLOAT: value.w = ReadFloat(data + 12); [[fallthrough]];
        case DXGI_FORMAT_R32G32B32_FLOAT: value.z = ReadFloat(data + 8); [[fallthrough]];
        case DXGI_FORMAT_R32G32_FLOAT: value.y = ReadFloat(data + 4); [[fallthrough]];
        case DXGI_FORMAT_R32_FLOAT: value.x = ReadFloat(data); break;
        case DXGI_FORMAT_R8G8B8A8_UNORM:
        // The unorm colour formats replace the whole value, so w comes from the alpha byte and not
        // the default 1.
        case DXGI_FORMAT_B8G8R8A8_UNORM: value = ReadColor(format, data); break;
        // An unlisted format reads as (0, 0, 0, 1) without touching data.
        default: break;
    }
    return value;
}

}  // namespace vsk::d3d11
