// Triangles after set-up, what a draw writes into, and the per-pixel depth rules that the
// rasteriser and its span shortcuts share.
#pragma once

#include <algorithm>
#include <cstdint>
#include <string_view>

#include "PipelineState.h"

namespace vsk::d3d11 {

constexpr int64_t kSubPixel = 256;  // positions snap to 1/256 of a pixel

struct ScreenVertex {
    int64_t x, y;  // fixed point, kSubPixel units
    float z;       // depth after the perspective divide
    float invW;
};

// A triangle clockwise on the target, with the vertex program's outputs in the same order.
struct RasterTriangle {
    ScreenVertex s[3];
    VertexOutput out[3];
    int64_t area;       // twice the area, in kSubPixel units squared
    bool topLeft[3];    // edge e runs from vertex e + 1 to vertex e + 2
    int64_t left, top;  // the pixels that may be covered: [left, right) x [top, bottom),
    int64_t right, bottom;  // inside the viewport and the targets
};

// Render target 0, the depth target and the states of one draw.
struct RasterTarget {
    D3D11_RASTERIZER_DESC rasterizer;
    D3D11_DEPTH_STENCIL_DESC depthState;
    UINT writeMask = D3D11_COLOR_WRITE_ENABLE_ALL;
    D3D11_VIEWPORT viewport;
    Subresource* color = nullptr;
    DXGI_FORMAT colorFormat = DXGI_FORMAT_UNKNOWN;
    Subresource* depth = nullptr;
    UINT width = 0;
    UINT height = 0;

    bool DepthTested() const { return depth != nullptr && depthState.DepthEnable; }
};

// Pixel programs that only sample t0 with s0 at varying 0 (and, from an array, the slice at
// varying 1's x), which paths that skip calling them need to know.
enum class TextureRead { None, Texture2D, Texture2DArray };

inline TextureRead TextureReadOf(const ShaderProgram& program) {
    const std::string_view name = program.name;
    if (name == "compositor.quad.ps") return TextureRead::Texture2D;
    if (name == "compositor.array.ps") return TextureRead::Texture2DArray;
    return TextureRead::None;
}

// The depth a pixel carries for its interpolated z, mapped into the viewport's depth range.
inline float ViewportDepth(const D3D11_VIEWPORT& viewport, double z) {
    const float lo = std::min(viewport.MinDepth, viewport.MaxDepth);
    const float hi = std::max(viewport.MinDepth, viewport.MaxDepth);
    return std::clamp(static_cast<float>(viewport.MinDepth + z * (viewport.MaxDepth - viewport.MinDepth)), lo, hi);
}

inline bool DepthPasses(D3D11_COMPARISON_FUNC func, uint32_t incoming, uint32_t stored) {
    switch (func) {
        case D3D11_COMPARISON_NEVER: return false;
        case D3D11_COMPARISON_LESS: return incoming < stored;
        case D3D11_COMPARISON_EQUAL: return incoming == stored;
        case D3D11_COMPARISON_LESS_EQUAL: return incoming <= stored;
        case D3D11_COMPARISON_GREATER: return incoming > stored;
        case D3D11_COMPARISON_NOT_EQUAL: return incoming != stored;
        case D3D11_COMPARISON_GREATER_EQUAL: return incoming >= stored;
        default: return true;
    }
}

}  // namespace vsk::d3d11
