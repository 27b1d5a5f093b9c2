// Texture sampling for the pixel programs.
#include <cmath>

#include "PipelineState.h"

namespace vsk::d3d11 {
namespace {

// The texel index along one axis for addressing mode mode, or -1 for the border.
int Address(int index, int size, D3D11_TEXTURE_ADDRESS_MODE mode) {
    switch (mode) {
        case D3D11_TEXTURE_ADDRESS_WRAP: {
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
        default: return index < 0 ? 0 : index >= size ? size - 1 : index;
    }
}

Float4 Fetch(const Subresource& sub, DXGI_FORMAT format, int x, int y, const D3D11_SAMPLER_DESC& sampler) {
    const int ax = Address(x, static_cast<int>(sub.width), sampler.AddressU);
    const int ay = Address(y, static_cast<int>(sub.height), sampler.AddressV);
    if (ax < 0 || ay < 0) return {sampler.BorderColor[0], sampler.BorderColor[1], sampler.BorderColor[2], sampler.BorderColor[3]};
    return ReadColor(format, sub.Texel(static_cast<UINT>(ax), static_cast<UINT>(ay), 4));
}

// floor() as an int, kept in a range where the addressing arithmetic cannot overflow.
int FloorIndex(float value) {
    if (!std::isfinite(value)) return 0;
    return static_cast<int>(std::floor(std::fmax(-16777216.0f, std::fmin(16777216.0f, value))));
}

Float4 Lerp(const Float4& a, const Float4& b, float t) {
    return {a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t, a.z + (b.z - a.z) * t, a.w + (b.w - a.w) * t};
}

}  // namespace

Float4 SampleView(const ShaderResourceView* view, const D3D11_SAMPLER_DESC& sampler, float u, float v, float slice,
                  bool arrayRead) {
    const bool arrayView = view != nullptr && view->desc.ViewDimension == D3D11_SRV_DIMENSION_TEXTURE2DARRAY;
    if (view == nullptr || arrayView != arrayRead) return {};
    const ViewRange& range = view->range;
    UINT layer = 0;
    if (arrayRead) {
        const float rounded = std::nearbyint(slice);
        layer = !(rounded > 0.0f) ? 0 : static_cast<UINT>(std::fmin(rounded, static_cast<float>(range.sliceCount - 1)));
    }
    const TextureStorage& storage = view->Texture()->Storage();
    const Subresource& sub = storage.subresources[range.firstMip + (range.firstSlice + layer) * storage.desc.MipLevels];
    const DXGI_FORMAT format = view->desc.Format;
    const float x = u * static_cast<float>(sub.width);
    const float y = v * static_cast<float>(sub.height);
    // The magnification bit decides: there are no derivatives to choose by.
    if ((sampler.Filter & 0x4) == 0) {
        return Fetch(sub, format, FloorIndex(x), FloorIndex(y), sampler);
    }
    const float fx = x - 0.5f;
    const float fy = y - 0.5f;
    const int x0 = FloorIndex(fx);
    const int y0 = FloorIndex(fy);
    const float tx = fx - static_cast<float>(x0);
    const float ty = fy - static_cast<float>(y0);
    const Float4 top = Lerp(Fetch(sub, format, x0, y0, sampler), Fetch(sub, format, x0 + 1, y0, sampler), tx);
    const Float4 bottom = Lerp(Fetch(sub, format, x0, y0 + 1, sampler), Fetch(sub, format, x0 + 1, y0 + 1, sampler), tx);
    return Lerp(top, bottom, ty);
}

}  // namespace vsk::d3d11
