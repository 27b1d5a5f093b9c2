// Triangles whose pixels can be written without running the pixel program for each one, with
// exactly the bytes the program would give: one colour for every pixel (all varyings the same
// at the three vertices), or texels copied 1:1 from a texture (a texture program whose
// coordinates land on texel centres, one texel per pixel, possibly mirrored), as the eye
// compositor and solid rectangles draw.
#pragma once

#include "Raster.h"

namespace vsk::d3d11 {

struct SpanShortcut {
    enum class Kind {
        None,     // shade each pixel
        Nothing,  // depth clipping removes every pixel
        Fill,     // every pixel gets `texel`
        Copy,     // pixel (x, y) gets texel (originX + stepX * x, originY + stepY * y) of `source`
    };
    Kind kind = Kind::None;

    // Whether each pixel is tested against depth (and then written with `depth` when the state
    // writes depth); otherwise every pixel passes.
    bool depthTest = false;
    uint32_t depth = 0;

    uint8_t texel[4] = {};       // Fill: the bytes of the colour in the target's format
    uint8_t channelMask[4] = {};  // Fill: 0xFF for the bytes the write mask lets through

    const Subresource* source = nullptr;
    bool swapRedBlue = false;  // source and target differ in RGBA against BGRA order
    int64_t originX = 0, originY = 0;
    int stepX = 1, stepY = 1;
};

// The shortcuts of one draw.
class SpanShortcuts {
public:
    // readsTarget: the draw samples the texture it renders into; then none are taken.
    SpanShortcuts(const PipelineState& state, const RasterTarget& target, const ShaderProgram& pixelProgram,
                  int varyings, const PixelResources& resources, bool readsTarget);

    SpanShortcut Choose(const RasterTriangle& triangle) const;

    // Writes the pixels [left, right) of row y, all of them covered by the triangle that
    // `shortcut` was chosen for. False, having written nothing, when this span needs the pixel
    // program after all (texels outside the source texture).
    bool WriteSpan(const SpanShortcut& shortcut, int64_t y, int64_t left, int64_t right) const;
    // Whether a Copy span reads texels inside its source only (WriteSpan then writes it).
    static bool CopiesInside(const SpanShortcut& shortcut, int64_t y, int64_t left, int64_t right);

private:
    bool ChooseDepth(const RasterTriangle& triangle, SpanShortcut& shortcut) const;
    bool ChooseFill(const RasterTriangle& triangle, SpanShortcut& shortcut) const;
    bool ChooseCopy(const RasterTriangle& triangle, SpanShortcut& shortcut) const;
    // Tests count depth texels against incoming, writing those that pass when the state writes
    // depth; sets passed[i] to all ones for each that passes, 0 otherwise, and returns how many did.
    size_t TestDepth(uint8_t* depth, size_t count, uint32_t incoming, uint32_t* passed) const;
    void WriteRun(const SpanShortcut& shortcut, int64_t y, int64_t left, int64_t right) const;

    const RasterTarget& target_;
    const ShaderProgram& pixelProgram_;
    const int varyings_;
    const PixelResources& resources_;
    const ShaderResourceView* view_ = nullptr;  // t0
    D3D11_SAMPLER_DESC sampler_;                // s0
    TextureRead read_ = TextureRead::None;
    bool enabled_ = false;
};

}  // namespace vsk::d3d11
