// Shaders, input layouts and the four state objects.
#pragma once

#include <string>
#include <vector>

#include "Object.h"
#include "ShaderPrograms.h"

namespace vsk::d3d11 {

template <class Iface>
class Shader final : public DeviceChild<Iface> {
public:
    Shader(Kind kind, Device* device, const ShaderProgram* program)
        : DeviceChild<Iface>(kind, device), program(program) {}
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override {
        return QueryFrom(riid, ppv, {{__uuidof(Iface), this}, {IID_ID3D11DeviceChild, this}});
    }
    const ShaderProgram* const program;
};
using VertexShader = Shader<ID3D11VertexShader>;
using PixelShader = Shader<ID3D11PixelShader>;

struct InputElement {
    std::string semantic;  // upper case
    UINT semanticIndex;
    DXGI_FORMAT format;
    UINT slot;
    UINT offset;  // resolved from D3D11_APPEND_ALIGNED_ELEMENT
};

class InputLayout final : public DeviceChild<ID3D11InputLayout> {
public:
    InputLayout(Device* device, std::vector<InputElement> elements)
        : DeviceChild(Kind::InputLayout, device), elements(std::move(elements)) {}
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override;
    // The element feeding semantic, or null.
    const InputElement* Find(const Semantic& semantic) const;

    const std::vector<InputElement> elements;
};

// A state object: its interface with GetDesc over a copy of the description.
template <class Iface, class Desc>
class State final : public DeviceChild<Iface> {
public:
    State(Kind kind, Device* device, const Desc& desc) : DeviceChild<Iface>(kind, device), desc(desc) {}
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override {
        return QueryFrom(riid, ppv, {{__uuidof(Iface), this}, {IID_ID3D11DeviceChild, this}});
    }
    void STDMETHODCALLTYPE GetDesc(Desc* pDesc) override {
        if (pDesc != nullptr) *pDesc = desc;
    }
    const Desc desc;
};
using SamplerState = State<ID3D11SamplerState, D3D11_SAMPLER_DESC>;
using RasterizerState = State<ID3D11RasterizerState, D3D11_RASTERIZER_DESC>;
using BlendState = State<ID3D11BlendState, D3D11_BLEND_DESC>;
using DepthStencilState = State<ID3D11DepthStencilState, D3D11_DEPTH_STENCIL_DESC>;

// Descriptions this layer can draw with; the others are refused at creation.
HRESULT CheckSamplerDesc(const D3D11_SAMPLER_DESC& desc);
HRESULT CheckRasterizerDesc(const D3D11_RASTERIZER_DESC& desc);
HRESULT CheckBlendDesc(const D3D11_BLEND_DESC& desc);
HRESULT CheckDepthStencilDesc(const D3D11_DEPTH_STENCIL_DESC& desc);

// Checks the elements against the vertex program and resolves their offsets.
HRESULT BuildInputLayout(const D3D11_INPUT_ELEMENT_DESC* descs, UINT count, const ShaderProgram& program,
                         std::vector<InputElement>& elements);

}  // namespace vsk::d3d11
