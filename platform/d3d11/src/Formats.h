// Pixel formats of textures and vertices: sizes and conversion to and from floats.
#pragma once

#include <d3d11.h>

#include <cstdint>

namespace vsk::d3d11 {

struct Float4 {
    float x = 0, y = 0, z = 0, w = 0;
};

enum class FormatClass { Color, DepthStencil, Planar };

struct TextureFormat {
    DXGI_FORMAT format;
    FormatClass kind;
    UINT bytesPerPixel;  // of the luma plane for planar formats
};

// Null for formats textures cannot have here.
const TextureFormat* FindTextureFormat(DXGI_FORMAT format);

// R8G8B8A8_UNORM and B8G8R8A8_UNORM: what views may read and render targets may write.
bool IsColorFormat(DXGI_FORMAT format);
// Inline: the sampler reads four texels for every pixel it shades.
inline Float4 ReadColor(DXGI_FORMAT format, const uint8_t* texel) {
    constexpr float kScale = 1.0f / 255.0f;
    const bool bgra = format == DXGI_FORMAT_B8G8R8A8_UNORM;
    return {texel[bgra ? 2 : 0] * kScale, texel[1] * kScale, texel[bgra ? 0 : 2] * kScale, texel[3] * kScale};
}
inline uint8_t ToUnorm8(float value) {
    if (!(value > 0.0f)) return 0;  // also NaN
    if (value >= 1.0f) return 255;
    return static_cast<uint8_t>(value * 255.0f + 0.5f);
}

// Writes the channels that writeMask (D3D11_COLOR_WRITE_ENABLE bits) allows.
inline void WriteColor(DXGI_FORMAT format, uint8_t* texel, const Float4& color, UINT writeMask) {
    const bool bgra = format == DXGI_FORMAT_B8G8R8A8_UNORM;
    if (writeMask & D3D11_COLOR_WRITE_ENABLE_RED) texel[bgra ? 2 : 0] = ToUnorm8(color.x);
    if (writeMask & D3D11_COLOR_WRITE_ENABLE_GREEN) texel[1] = ToUnorm8(color.y);
    if (writeMask & D3D11_COLOR_WRITE_ENABLE_BLUE) texel[bgra ? 0 : 2] = ToUnorm8(color.z);
    if (writeMask & D3D11_COLOR_WRITE_ENABLE_ALPHA) texel[3] = ToUnorm8(color.w);
}

// D24_UNORM_S8_UINT: depth in the low 24 bits, stencil in the high 8.
uint32_t QuantizeDepth(float depth);

// Vertex element formats; 0 for formats the input assembler does not read here.
UINT VertexFormatSize(DXGI_FORMAT format);
Float4 ReadVertexElement(DXGI_FORMAT format, const uint8_t* data);

}  // namespace vsk::d3d11
