/*
 * Checks Direct3D 11 state, sampler and input-layout descriptions against what this layer can
 * draw, and answers interface queries for input layouts. Each check returns E_INVALIDARG for
 * values outside the API's ranges and E_NOTIMPL for valid features the layer does not draw.
 * BuildInputLayout resolves each element's byte offset, and every input the vertex program reads
 * must be fed by one element.
 */
#include "States.h"

#include <algorithm>
#include <cctype>

namespace vsk::d3d11 {
namespace {

std::string Upper(const char* text) {
    std::string result(text);
    // The cast to unsigned char keeps std::toupper defined for bytes above 127.
    std::transform(result.begin(), result.end(), result.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return result;
}

bool InRange(int value, int low, int high) { return value >= low && value <= high; }

// The accepted modes run from wrap through border; mirror-once lies past border, so it fails here.
bool ValidAddress(D3D11_TEXTURE_ADDRESS_MODE mode) {
    return InRange(mode, D3D11_TEXTURE_ADDRESS_WRAP, D3D11_TEXTURE_ADDRESS_BORDER);
}

}  // namespace

HRESULT InputLayout::QueryInterface(REFIID riid, void** ppv) {
    return QueryFrom(riid, ppv, {{IID_ID3D11InputLayout, this}, {IID_ID3D11DeviceChild, this}});
}

const InputElement* InputLayout::Find(const Semantic& semantic) const {
    for (const auto& element : elements) {
        if (element.semantic == semantic.name && element.semanticIndex == semantic.index) return &element;
    }
    return nullptr;
}

HRESULT CheckSamplerDesc(const D3D11_SAMPLER_DESC& desc) {
    if (!ValidAddress(desc.AddressU) || !ValidAddress(desc.AddressV) || !ValidAddress(desc.AddressW)) {
        // Mirror-once on U or V counts as unimplemented; any other out-of-range mode, including
        // mirror-once on W alone, is invalid.
        return desc.AddressU == D3D11_TEXTURE_ADDRESS_MIRROR_ONCE || desc.AddressV == D3D11_TEXTURE_ADDRESS_MIRROR_ONCE
                   ? E_NOTIMPL
                   : E_INVALIDARG;
    }
    // A filter with any bit outside the accepted mask is refused.
    if (desc.MaxAnisotropy > 16 || (desc.Filter & ~0xD5) != 0) return E_INVALIDARG;
    return S_OK;
}

HRESULT CheckRasterizerDesc(const D3D11_RASTERIZER_DESC& desc) {
    if (!InRange(desc.FillMode, D3D11_FILL_WIREFRAME, D3D11_FILL_SOLID) ||
        !InRange(desc.CullMode, D3D11_CULL_NONE, D3D11_CULL_BACK)) {
        return E_INVALIDARG;
    }
    // Valid but undrawn: wireframe fill and any depth bias.
    if (desc.FillMode == D3D11_FILL_WIREFRAME || desc.DepthBias != 0 || desc.SlopeScaledDepthBias != 0.0f) {
        return E_NOTIMPL;
    }
    return S_OK;
}

HRESULT CheckBlendDesc(const D3D11_BLEND_DESC& desc) {
    if (desc.AlphaToCoverageEnable) return E_NOTIMPL;
    for (const auto& target : desc.RenderTarget) {
        if (target.BlendEnable) return E_NOTIMPL;
        // The check runs over every render target's entry, not just the first.
        if (target.RenderTargetWriteMask > D3D11_COLOR_WRITE_ENABLE_ALL) return E_INVALIDARG;
    }
    return S_OK;
}

HRESULT CheckDepthStencilDesc(const D3D11_DEPTH_STENCIL_DESC& desc) {
    // DepthFunc is checked only when depth testing is on; with it off, any value passes.
    if (!InRange(desc.DepthWriteMask, D3D11_DEPTH_WRITE_MASK_ZERO, D3D11_DEPTH_WRITE_MASK_ALL) ||
        (desc.DepthEnable && !InRange(desc.DepthFunc, D3D11_COMPARISON_NEVER, D3D11_COMPARISON_ALWAYS))) {
        return E_INVALIDARG;
    }
    return desc.StencilEnable ? E_NOTIMPL : S_OK;
}

HRESULT BuildInputLayout(const D3D11_INPUT_ELEMENT_DESC* descs, UINT count, const ShaderProgram& program,
                         std::vector<InputElement>& elements) {
    // A null array is allowed only when count is zero.
    if (program.stage != ShaderStage::Vertex || (count > 0 && descs == nullptr)) return E_INVALIDARG;
    UINT slotEnd[D3D11_IA_VERTEX_INPUT_RESOURCE_SLOT_COUNT] = {};
    for (UINT i = 0; i < count; ++i) {
        const D3D11_INPUT_ELEMENT_DESC& desc = descs[i];
        const UINT size = VertexFormatSize(desc.Format);
        if (desc.SemanticName == nullptr || size == 0 || desc.InputSlot >= D3D11_IA_VERTEX_INPUT_RESOURCE_SLOT_COUNT) {
            return E_INVALIDARG;
        }
        // An appended element starts where the previous element in the same slot ended, or at 0 if
        // there was none. For example, after a 12-byte element at offset 0 in slot 1, the next
        // appended element there gets offset 12.
        InputElement element{Upper(desc.SemanticName), desc.SemanticIndex, desc.Format, desc.InputSlot,
                             desc.AlignedByteOffset == D3D11_APPEND_ALIGNED_ELEMENT ? slotEnd[desc.InputSlot]
                                                                                    : desc.AlignedByteOffset};
        // Names are already upper case, so two elements differing only in case count as
        // duplicates.
        for (const auto& other : elements) {
            if (other.semantic == element.semantic && other.semanticIndex == element.semanticIndex) return E_INVALIDARG;
        }
        slotEnd[desc.InputSlot] = element.offset + size;
        // On a later failure, elements keeps what was pushed up to that point.
        elements.push_back(std::move(element));
    }
    for (const auto& input : program.inputs) {
        const bool fed = std::any_of(elements.begin(), elements.end(), [&](const InputElement& element) {
            return element.semantic == input.name && element.semanticIndex == input.index;
        });
        if (!fed) return E_INVALIDARG;
    }
    return S_OK;
}

}  // namespace vsk::d3d11
