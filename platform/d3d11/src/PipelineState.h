// The state a device context holds: everything the setters bind.
#pragma once

#include <array>

#include "Resources.h"
#include "States.h"
#include "Views.h"

namespace vsk::d3d11 {

struct VertexBufferBinding {
    Ref<Buffer> buffer;
    UINT stride = 0;
    UINT offset = 0;
};

struct PipelineState {
    Ref<InputLayout> inputLayout;
    std::array<VertexBufferBinding, D3D11_IA_VERTEX_INPUT_RESOURCE_SLOT_COUNT> vertexBuffers;
    Ref<Buffer> indexBuffer;
    DXGI_FORMAT indexFormat = DXGI_FORMAT_UNKNOWN;
    UINT indexOffset = 0;
    D3D11_PRIMITIVE_TOPOLOGY topology = D3D11_PRIMITIVE_TOPOLOGY_UNDEFINED;

    Ref<VertexShader> vertexShader;
    std::array<Ref<Buffer>, D3D11_COMMONSHADER_CONSTANT_BUFFER_API_SLOT_COUNT> vsConstantBuffers;
    Ref<PixelShader> pixelShader;
    std::array<Ref<ShaderResourceView>, D3D11_COMMONSHADER_INPUT_RESOURCE_SLOT_COUNT> psResources;
    std::array<Ref<SamplerState>, D3D11_COMMONSHADER_SAMPLER_SLOT_COUNT> psSamplers;

    std::array<Ref<RenderTargetView>, D3D11_SIMULTANEOUS_RENDER_TARGET_COUNT> renderTargets;
    Ref<DepthStencilView> depthStencilView;
    Ref<BlendState> blendState;
    std::array<FLOAT, 4> blendFactor = {1.0f, 1.0f, 1.0f, 1.0f};
    UINT sampleMask = 0xFFFFFFFFu;
    Ref<DepthStencilState> depthStencilState;
    UINT stencilRef = 0;

    Ref<RasterizerState> rasterizerState;
    UINT viewportCount = 0;
    std::array<D3D11_VIEWPORT, D3D11_VIEWPORT_AND_SCISSORRECT_OBJECT_COUNT_PER_PIPELINE> viewports{};
};

struct DrawCall {
    bool indexed;
    UINT count;
    UINT start;
    INT baseVertex;
    bool reference;  // drawn the reference way (VskD3D11Test.h)
};

// Whether draws issued now are drawn the reference way. A draw takes it when issued, as it
// may run later.
bool ReferenceDrawOn();

// Runs a draw through the pipeline with this state.
void ExecuteDraw(const PipelineState& state, const DrawCall& call);

// The subresource a sample of view reads (slice as the sample gives it), or null when the
// view is missing or of the other dimension, which samples read as zero.
const Subresource* SampledSubresource(const ShaderResourceView* view, float slice, bool arrayRead);
// Samples a view's texture (the caller holds the storage's lock).
Float4 SampleView(const ShaderResourceView* view, const D3D11_SAMPLER_DESC& sampler, float u, float v, float slice,
                  bool arrayRead);

}  // namespace vsk::d3d11
