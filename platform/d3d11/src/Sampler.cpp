// Texture sampling for the pixel programs.
#include <cmath>

#include "PipelineState.h"

namespace vsk::d3d11 {
namespace {

// The texel index along one axis for addressing mode mode, or -1 for the border.
int Address(int index, int size, D3D11_TEXTURE_ADDRESS_MODE mode) {
    // Worked for size 4: WRAP maps -1 to 3. MIRROR uses a period of 8, so 5 maps to 2 and -1 maps
    // to 0. BORDER maps -1 or 4 to -1.
    switch (mode) {
        case D3D11_TEXTURE_ADDRESS_WRAP: {
            // C++ % keeps the sign of the dividend, so a negative remainder is shifted up by size.
            const int wrapped = index % size;
            return wrapped < 0 ? wrapped + size : wrapped;
        }
        case D3D11_TEXTURE_ADDRESS_MIRROR: {
            const int period = 2 * size;
            int m = index % period;
            if (m < 0) m += period;
            return m < size ? m : period - 1 - m;
        }
        case D3D11_TEXTURE_ADDRESS_BORDER: return index < 0 || index >= size ? -1 : index;
        // Every other mode clamps to the nearest edge texel.
        default: return index < 0 ? 0 : index >= size ? size - 1 : index;
    }
}

inline Float4 Fetch(const Subresource& sub, DXGI_FORMAT format, int x, int y, const D3D11_SAMPLER_DESC& sampler) {
    // Casting to unsigned turns a negative index into a huge value, so one comparison per axis
    // checks both ends.
    if (static_cast<unsigned>(x) < sub.width && static_cast<unsigned>(y) < sub.height) {
        return ReadColor(format, sub.Texel(static_cast<UINT>(x), static_cast<UINT>(y), 4));  // inside: no addressing
    }
    const int ax = Address(x, static_cast<int>(sub.width), sampler.AddressU);
    const int ay = Address(y, static_cast<int>(sub.height), sampler.AddressV);
    // The border color is returned as the sampler's floats, without conversion through the format.
    if (ax < 0 || ay < 0) return {sampler.BorderColor[0], sampler.BorderColor[1], sampler.BorderColor[2], sampler.BorderColor[3]};
    return ReadColor(format, sub.Texel(static_cast<UINT>(ax), static_cast<UINT>(ay), 4));
}

// floor() as an int, kept in a range where the addressing arithmetic cannot overflow.
int FloorIndex(float value) {
    constexpr float kLimit = 16777216.0f;
    // NaN fails both comparisons and lands here, where it maps to 0; values beyond the limit are
    // clamped to plus or minus 16777216.
    if (!(value > -kLimit)) return value != value ? 0 : -16777216;  // also NaN
    if (!(value < kLimit)) return 16777216;
    const int truncated = static_cast<int>(value);
    // The cast truncates toward zero, so a negative value with a fraction steps down one: -1.5
    // truncates to -1 and returns -2.
    return value < static_cast<float>(truncated) ? truncated - 1 : truncated;
}

Float4 Weighted(const Float4 (&t)[4], const float (&w)[4]) {
    return {t[0].x * w[0] + t[1].x * w[1] + t[2].x * w[2] + t[3].x * w[3],
            t[0].y * w[0] + t[1].y * w[1] + t[2].y * w[2] + t[3].y * w[3],
            t[0].z * w[0] + t[1].z * w[1] + t[2].z * w[2] + t[3].z * w[3],
            t[0].w * w[0] + t[1].w * w[1] + t[2].w * w[2] + t[3].w * w[3]};
}

}  // namespace

const Subresource* SampledSubresource(const ShaderResourceView* view, float slice, bool arrayRead) {
    const bool arrayView = view != nullptr && view->desc.ViewDimension == D3D11_SRV_DIMENSION_TEXTURE2DARRAY;
    // A missing view, or an array view read as a plain 2D texture (or the reverse), yields null.
    if (view == nullptr || arrayView != arrayRead) return nullptr;
    const ViewRange& range = view->range;
    UINT layer = 0;
    if (arrayRead) {
        const float rounded = std::nearbyint(slice);
        // Rounding is to the nearest slice, and NaN or values at or below zero give layer 0. The
        // result is capped at sliceCount - 1, so 2.6 on a 3-slice view picks layer 2.
        layer = !(rounded > 0.0f) ? 0 : static_cast<UINT>(std::fmin(rounded, static_cast<float>(range.sliceCount - 1)));
    }
    const TextureStorage& storage = view->Texture()->Storage();
    // Subresources are laid out slice by slice, each with MipLevels entries; only the view's first
    // mip is sampled. With firstMip 1, firstSlice 2, layer 1 and 4 mips, the index is 1 + 3 * 4 =
    // 13.
    return &storage.subresources[range.firstMip + (range.firstSlice + layer) * storage.desc.MipLevels];
}

Float4 SampleView(const ShaderResourceView* view, const D3D11_SAMPLER_DESC& sampler, float u, float v, float slice,
                  bool arrayRead) {
    const Subresource* found = SampledSubresource(view, slice, arrayRead);
    if (found == nullptr) return {};
    const Subresource& sub = *found;
    const DXGI_FORMAT format = view->desc.Format;
    // Normalized coordinates are scaled to texel units, so u = 0.3 on a width of 10 gives x = 3.
    const float x = u * static_cast<float>(sub.width);
    const float y = v * static_cast<float>(sub.height);
    // The magnification bit decides: there are no derivatives to choose by.
    if ((sampler.Filter & 0x4) == 0) {
        return Fetch(sub, format, FloorIndex(x), FloorIndex(y), sampler);
    }
    // Texel centres sit at half-integers, so the coordinate is shifted half a texel. For x = 3.75,
    // fx = 3.25, x0 = 3 and tx = 0.25, so texel 3 weighs 0.75 and texel 4 weighs 0.25.
    const float fx = x - 0.5f;
    const float fy = y - 0.5f;
    const int x0 = FloorIndex(fx);
    const int y0 = FloorIndex(fy);
    const float tx = fx - static_cast<float>(x0);
    const float ty = fy - static_cast<float>(y0);
    Float4 texels[4];
    // The fast path needs x0 + 1 and y0 + 1 inside the subresource as well, so the 2x2 block never
    // crosses an edge.
    if (x0 >= 0 && y0 >= 0 && static_cast<UINT>(x0) + 1 < sub.width && static_cast<UINT>(y0) + 1 < sub.height) {
        // All four inside: no addressing, and the two rows read straight.
        const uint8_t* top = sub.Texel(static_cast<UINT>(x0), static_cast<UINT>(y0), 4);
        // The lower row is one rowPitch further on, and the right-hand neighbour is 4 bytes on,
        // matching the texel size passed to Texel.
        const uint8_t* bottom = top + sub.rowPitch;
        texels[0] = ReadColor(format, top);
        texels[1] = ReadColor(format, top + 4);
        texels[2] = ReadColor(format, bottom);
        texels[3] = ReadColor(format, bottom + 4);
    } else {
        // Near an edge each of the four texels goes through Fetch, so addressing or the border
        // color applies to each one separately.
        texels[0] = Fetch(sub, format, x0, y0, sampler);
        texels[1] = Fetch(sub, format, x0 + 1, y0, sampler);
        texels[2] = Fetch(sub, format, x0, y0 + 1, sampler);
        texels[3] = Fetch(sub, format, x0 + 1, y0 + 1, sampler);
    }
    // The four weights always sum to 1, so sampling a uniform area returns that color unchanged.
    const float weights[4] = {(1 - tx) * (1 - ty), tx * (1 - ty), (1 - tx) * ty, tx * ty};
    return Weighted(texels, weights);
}

}  // namespace vsk::d3d11
