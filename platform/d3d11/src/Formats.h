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
Float4 ReadColor(DXGI_FORMAT format, const uint8_t* texel);
// Writes the channels that writeMask (D3D11_COLOR_WRITE_ENABLE bits) allows.
void WriteColor(DXGI_FORMAT format, uint8_t* texel, const Float4& color, UINT writeMask);

// D24_UNORM_S8_UINT: depth in the low 24 bits, stencil in the high 8.
uint32_t QuantizeDepth(float depth);

// Vertex element formats; 0 for formats the input assembler does not read here.
UINT VertexFormatSize(DXGI_FORMAT format);
Float4 ReadVertexElement(DXGI_FORMAT format, const uint8_t* data);

}  // namespace vsk::d3d11
