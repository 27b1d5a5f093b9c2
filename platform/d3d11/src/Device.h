// The device: creates every resource, view, shader and state, and owns the immediate context.
#pragma once

#include <atomic>
#include <memory>

#include "Context.h"

namespace vsk::d3d11 {

// One object answers both as the D3D11 device and as its DXGI device. Object is the same base that
// the factory and adapter classes here derive from.
class Device final : public ID3D11Device, public IDXGIDevice1, public Object {
public:
    // The three arguments go into const members, so they stay fixed for the device's whole life;
    // GetFeatureLevel and GetCreationFlags return the last two exactly as given.
    Device(UINT adapterIndex, D3D_FEATURE_LEVEL featureLevel, UINT flags);
    ~Device() override;

    // The same macro the DXGI factory and adapter classes place before their QueryInterface.
    VSK_COM_REFCOUNT
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override;

    HRESULT STDMETHODCALLTYPE CreateBuffer(const D3D11_BUFFER_DESC* pDesc, const D3D11_SUBRESOURCE_DATA* pInitialData,
                                           ID3D11Buffer** ppBuffer) override;
    HRESULT STDMETHODCALLTYPE CreateTexture2D(const D3D11_TEXTURE2D_DESC* pDesc,
                                              const D3D11_SUBRESOURCE_DATA* pInitialData,
                                              ID3D11Texture2D** ppTexture2D) override;
    HRESULT STDMETHODCALLTYPE CreateShaderResourceView(ID3D11Resource* pResource,
                                                       const D3D11_SHADER_RESOURCE_VIEW_DESC* pDesc,
                                                       ID3D11ShaderResourceView** ppSRView) override;
    HRESULT STDMETHODCALLTYPE CreateRenderTargetView(ID3D11Resource* pResource,
                                                     const D3D11_RENDER_TARGET_VIEW_DESC* pDesc,
                                                     ID3D11RenderTargetView** ppRTView) override;
    HRESULT STDMETHODCALLTYPE CreateDepthStencilView(ID3D11Resource* pResource,
                                                     const D3D11_DEPTH_STENCIL_VIEW_DESC* pDesc,
                                                     ID3D11DepthStencilView** ppDepthStencilView) override;
    HRESULT STDMETHODCALLTYPE CreateInputLayout(const D3D11_INPUT_ELEMENT_DESC* pInputElementDescs, UINT NumElements,
                                                const void* pShaderBytecodeWithInputSignature, SIZE_T BytecodeLength,
                                                ID3D11InputLayout** ppInputLayout) override;
    HRESULT STDMETHODCALLTYPE CreateVertexShader(const void* pShaderBytecode, SIZE_T BytecodeLength,
                                                 ID3D11ClassLinkage* pClassLinkage,
                                                 ID3D11VertexShader** ppVertexShader) override;
    HRESULT STDMETHODCALLTYPE CreatePixelShader(const void* pShaderBytecode, SIZE_T BytecodeLength,
                                                ID3D11ClassLinkage* pClassLinkage,
                                                ID3D11PixelShader** ppPixelShader) override;
    HRESULT STDMETHODCALLTYPE CreateBlendState(const D3D11_BLEND_DESC* pBlendStateDesc,
                                               ID3D11BlendState** ppBlendState) override;
    HRESULT STDMETHODCALLTYPE CreateDepthStencilState(const D3D11_DEPTH_STENCIL_DESC* pDepthStencilDesc,
                                                      ID3D11DepthStencilState** ppDepthStencilState) override;
    HRESULT STDMETHODCALLTYPE CreateRasterizerState(const D3D11_RASTERIZER_DESC* pRasterizerDesc,
                                                    ID3D11RasterizerState** ppRasterizerState) override;
    HRESULT STDMETHODCALLTYPE CreateSamplerState(const D3D11_SAMPLER_DESC* pSamplerDesc,
                                                 ID3D11SamplerState** ppSamplerState) override;
    HRESULT STDMETHODCALLTYPE CreateDeferredContext(UINT ContextFlags, ID3D11DeviceContext** ppDeferredContext) override;
    HRESULT STDMETHODCALLTYPE OpenSharedResource(HANDLE hResource, REFIID ReturnedInterface, void** ppResource) override;
    D3D_FEATURE_LEVEL STDMETHODCALLTYPE GetFeatureLevel() override { return featureLevel_; }
    UINT STDMETHODCALLTYPE GetCreationFlags() override { return flags_; }
    // The COM counterpart of Immediate(). Under the D3D11 contract it hands the caller a
    // referenced interface pointer rather than a bare reference.
    void STDMETHODCALLTYPE GetImmediateContext(ID3D11DeviceContext** ppImmediateContext) override;

    // IDXGIDevice1
    HRESULT STDMETHODCALLTYPE GetParent(REFIID riid, void** ppParent) override;
    HRESULT STDMETHODCALLTYPE GetAdapter(IDXGIAdapter** pAdapter) override;
    HRESULT STDMETHODCALLTYPE SetGPUThreadPriority(INT Priority) override;
    HRESULT STDMETHODCALLTYPE GetGPUThreadPriority(INT* pPriority) override;
    HRESULT STDMETHODCALLTYPE SetMaximumFrameLatency(UINT MaxLatency) override;
    HRESULT STDMETHODCALLTYPE GetMaximumFrameLatency(UINT* pMaxLatency) override;

    // Dereferences immediate_ without a check, so it relies on that pointer being set.
    Context& Immediate() { return *immediate_; }

private:
    void OnLastPublicRelease() override;
    // The frame of every creation: out cleared, injected failure, make(&object), hand-out.
    template <class Impl, class Iface, class Make>
    HRESULT Create(const char* call, Iface** out, Make make);
    // The check function is chosen per descriptor type and returns the HRESULT for an invalid
    // description. This lets one template serve every state descriptor with its own validation.
    // kind is an Object Kind, like the one Object's constructor takes.
    template <class Impl, class Iface, class Desc>
    HRESULT CreateState(const char* call, Kind kind, const Desc* desc, HRESULT (*check)(const Desc&), Iface** out);
    // The shader counterpart of CreateState: stage names the pipeline stage that the length bytes
    // of bytecode are for.
    template <class Impl, class Iface>
    HRESULT CreateShader(const char* call, Kind kind, ShaderStage stage, const void* bytecode, SIZE_T length, Iface** out);

    // Index among the software adapters, fixed at construction.
    const UINT adapterIndex_;
    const D3D_FEATURE_LEVEL featureLevel_;
    const UINT flags_;
    // Owned by the device, so the context's lifetime cannot outlast it.
    std::unique_ptr<Context> immediate_;
    // Atomic, so the IDXGIDevice1 getter and setter can run on different threads without a data
    // race; it starts at 0.
    std::atomic<INT> gpuThreadPriority_{0};
    // Starts at 3 and is atomic for the same reason as the priority.
    std::atomic<UINT> maximumFrameLatency_{3};
};

}  // namespace vsk::d3d11
