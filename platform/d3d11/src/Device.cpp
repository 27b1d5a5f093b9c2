/*
 * Implements the device's creation and DXGI methods and the D3D11CreateDevice entry point. Each
 * Create* method goes through Create: it clears the out pointer, asks InjectedFailure whether this
 * call name should fail, runs a lambda that validates the arguments and constructs the object, and
 * passes the result to Hand. The device owns its immediate context. The free functions at the top
 * let other code hold or release a Device, or run its immediate context's queued work, through a
 * bare Device pointer. D3D11CreateDevice checks the driver type and flags, picks the first
 * supported feature level in the caller's order and builds the device.
 */
#include "Device.h"

#include <algorithm>

#include "Dxgi.h"
#include "Resources.h"
#include "States.h"
#include "Views.h"

namespace vsk::d3d11 {

void RetainDevice(Device* device) { device->AddInternal(); }

void ReleaseDevice(Device* device) { device->ReleaseInternal(); }

ID3D11Device* DeviceInterface(Device* device) { return device; }

void RunQueuedWork(Device* device) { device->Immediate().RunQueuedWork(); }

Device::Device(UINT adapterIndex, D3D_FEATURE_LEVEL featureLevel, UINT flags)
    : Object(Kind::Device), adapterIndex_(adapterIndex), featureLevel_(featureLevel), flags_(flags),
      immediate_(Context::MakeImmediate(this)) {}

Device::~Device() = default;

void Device::OnLastPublicRelease() {
    // Queued work is done before the state goes, so that draws and copies still in the queue reach
    // memory once the application has let the device go.
    immediate_->RunQueuedWork();
    // What the immediate context holds would otherwise keep the device alive through its children.
    immediate_->ClearState();
}

HRESULT Device::QueryInterface(REFIID riid, void** ppv) {
    // Named locals pick the base-class pointer for each interface. IDXGIDevice and IDXGIObject are
    // bases of IDXGIDevice1, so one pointer serves all three.
    ID3D11Device* device = this;
    IDXGIDevice1* dxgi = this;
    return QueryFrom(riid, ppv,
                     {{IID_ID3D11Device, device},
                      {IID_IDXGIDevice1, dxgi},
                      {IID_IDXGIDevice, dxgi},
                      {IID_IDXGIObject, dxgi}});
}

template <class Impl, class Iface, class Make>
HRESULT Device::Create(const char* call, Iface** out, Make make) {
    // The out pointer is cleared before anything else, so every failure, injected ones included,
    // leaves it null.
    if (out != nullptr) *out = nullptr;
    if (HRESULT hr = InjectedFailure(call); FAILED(hr)) return hr;
    Impl* created = nullptr;
    // When make fails, nothing reaches Hand and out stays null.
    if (HRESULT hr = make(&created); FAILED(hr)) return hr;
    return Hand(created, out);
}

HRESULT Device::CreateBuffer(const D3D11_BUFFER_DESC* pDesc, const D3D11_SUBRESOURCE_DATA* pInitialData,
                             ID3D11Buffer** ppBuffer) {
    return Create<Buffer>("CreateBuffer", ppBuffer, [&](Buffer** buffer) {
        // The null-description check sits inside the lambda, so an injected failure for this call
        // wins over E_INVALIDARG.
        return pDesc != nullptr ? CreateBufferObject(this, *pDesc, pInitialData, buffer) : E_INVALIDARG;
    });
}

HRESULT Device::CreateTexture2D(const D3D11_TEXTURE2D_DESC* pDesc, const D3D11_SUBRESOURCE_DATA* pInitialData,
                                ID3D11Texture2D** ppTexture2D) {
    return Create<Texture2D>("CreateTexture2D", ppTexture2D, [&](Texture2D** texture) {
        return pDesc != nullptr ? CreateTexture(this, *pDesc, pInitialData, texture) : E_INVALIDARG;
    });
}

HRESULT Device::CreateShaderResourceView(ID3D11Resource* pResource, const D3D11_SHADER_RESOURCE_VIEW_DESC* pDesc,
                                         ID3D11ShaderResourceView** ppSRView) {
    return Create<ShaderResourceView>("CreateShaderResourceView", ppSRView,
                                      [&](ShaderResourceView** view) { return CreateSrv(this, pResource, pDesc, view); });
}

HRESULT Device::CreateRenderTargetView(ID3D11Resource* pResource, const D3D11_RENDER_TARGET_VIEW_DESC* pDesc,
                                       ID3D11RenderTargetView** ppRTView) {
    return Create<RenderTargetView>("CreateRenderTargetView", ppRTView,
                                    [&](RenderTargetView** view) { return CreateRtv(this, pResource, pDesc, view); });
}

HRESULT Device::CreateDepthStencilView(ID3D11Resource* pResource, const D3D11_DEPTH_STENCIL_VIEW_DESC* pDesc,
                                       ID3D11DepthStencilView** ppDepthStencilView) {
    return Create<DepthStencilView>("CreateDepthStencilView", ppDepthStencilView,
                                    [&](DepthStencilView** view) { return CreateDsv(this, pResource, pDesc, view); });
}

HRESULT Device::CreateInputLayout(const D3D11_INPUT_ELEMENT_DESC* pInputElementDescs, UINT NumElements,
                                  const void* pShaderBytecodeWithInputSignature, SIZE_T BytecodeLength,
                                  ID3D11InputLayout** ppInputLayout) {
    return Create<InputLayout>("CreateInputLayout", ppInputLayout, [&](InputLayout** layout) {
        // The bytecode must match a program that FindProgram knows; BuildInputLayout then checks
        // the element descriptions against that program.
        const ShaderProgram* program = FindProgram(pShaderBytecodeWithInputSignature, BytecodeLength);
        if (program == nullptr) return E_INVALIDARG;
        std::vector<InputElement> elements;
        if (HRESULT hr = BuildInputLayout(pInputElementDescs, NumElements, *program, elements); FAILED(hr)) return hr;
        *layout = new InputLayout(this, std::move(elements));
        return S_OK;
    });
}

template <class Impl, class Iface>
HRESULT Device::CreateShader(const char* call, Kind kind, ShaderStage stage, const void* bytecode, SIZE_T length,
                             Iface** out) {
    return Create<Impl>(call, out, [&](Impl** shader) {
        const ShaderProgram* program = FindProgram(bytecode, length);
        // Bytecode for the wrong stage is refused, for example pixel-shader bytecode passed to
        // CreateVertexShader. The class linkage argument is ignored.
        if (program == nullptr || program->stage != stage) return E_INVALIDARG;
        *shader = new Impl(kind, this, program);
        return S_OK;
    });
}

HRESULT Device::CreateVertexShader(const void* pShaderBytecode, SIZE_T BytecodeLength, ID3D11ClassLinkage*,
                                   ID3D11VertexShader** ppVertexShader) {
    return CreateShader<VertexShader>("CreateVertexShader", Kind::VertexShader, ShaderStage::Vertex, pShaderBytecode,
                                      BytecodeLength, ppVertexShader);
}

HRESULT Device::CreatePixelShader(const void* pShaderBytecode, SIZE_T BytecodeLength, ID3D11ClassLinkage*,
                                  ID3D11PixelShader** ppPixelShader) {
    return CreateShader<PixelShader>("CreatePixelShader", Kind::PixelShader, ShaderStage::Pixel, pShaderBytecode,
                                     BytecodeLength, ppPixelShader);
}

template <class Impl, class Iface, class Desc>
HRESULT Device::CreateState(const char* call, Kind kind, const Desc* desc, HRESULT (*check)(const Desc&), Iface** out) {
    return Create<Impl>(call, out, [&](Impl** state) {
        if (desc == nullptr) return E_INVALIDARG;
        // Each description type has its own check, which runs before any object is made, so a
        // rejected description creates nothing.
        if (HRESULT hr = check(*desc); FAILED(hr)) return hr;
        *state = new Impl(kind, this, *desc);
        return S_OK;
    });
}

HRESULT Device::CreateBlendState(const D3D11_BLEND_DESC* pBlendStateDesc, ID3D11BlendState** ppBlendState) {
    return CreateState<BlendState>("CreateBlendState", Kind::BlendState, pBlendStateDesc, CheckBlendDesc, ppBlendState);
}

HRESULT Device::CreateDepthStencilState(const D3D11_DEPTH_STENCIL_DESC* pDepthStencilDesc,
                                        ID3D11DepthStencilState** ppDepthStencilState) {
    return CreateState<DepthStencilState>("CreateDepthStencilState", Kind::DepthStencilState, pDepthStencilDesc,
                                          CheckDepthStencilDesc, ppDepthStencilState);
}

HRESULT Device::CreateRasterizerState(const D3D11_RASTERIZER_DESC* pRasterizerDesc,
                                      ID3D11RasterizerState** ppRasterizerState) {
    return CreateState<RasterizerState>("CreateRasterizerState", Kind::RasterizerState, pRasterizerDesc,
                                        CheckRasterizerDesc, ppRasterizerState);
}

HRESULT Device::CreateSamplerState(const D3D11_SAMPLER_DESC* pSamplerDesc, ID3D11SamplerState** ppSamplerState) {
    return CreateState<SamplerState>("CreateSamplerState", Kind::SamplerState, pSamplerDesc, CheckSamplerDesc,
                                     ppSamplerState);
}

HRESULT Device::CreateDeferredContext(UINT ContextFlags, ID3D11DeviceContext** ppDeferredContext) {
    return Create<Context>("CreateDeferredContext", ppDeferredContext, [&](Context** context) {
        if (ContextFlags != 0) return E_INVALIDARG;
        // A device created single-threaded refuses deferred contexts, with a different error from
        // the one for nonzero flags.
        if ((flags_ & D3D11_CREATE_DEVICE_SINGLETHREADED) != 0) return DXGI_ERROR_INVALID_CALL;
        *context = Context::MakeDeferred(this);
        return S_OK;
    });
}

HRESULT Device::OpenSharedResource(HANDLE hResource, REFIID ReturnedInterface, void** ppResource) {
    if (ppResource == nullptr) return E_INVALIDARG;
    *ppResource = nullptr;
    if (HRESULT hr = InjectedFailure("OpenSharedResource"); FAILED(hr)) return hr;
    // The new Texture2D wraps storage found by the handle, so it reads and writes the same texels
    // as the texture on the device that shared it.
    auto storage = FindSharedTexture(hResource);
    if (!storage) return E_INVALIDARG;
    auto* texture = new Texture2D(this, std::move(storage));
    const HRESULT hr = texture->QueryInterface(ReturnedInterface, ppResource);
    // The reference from construction is dropped only after QueryInterface has added the caller's,
    // so if the query fails, nothing is left holding the texture.
    texture->ReleasePublic();
    return hr;
}

void Device::GetImmediateContext(ID3D11DeviceContext** ppImmediateContext) {
    if (ppImmediateContext != nullptr) *ppImmediateContext = GiveOut<ID3D11DeviceContext>(immediate_.get());
}

HRESULT Device::GetParent(REFIID riid, void** ppParent) {
    // A fresh adapter is made for each call; its own reference is dropped once QueryInterface has
    // given the caller one.
    Adapter* adapter = MakeAdapter(adapterIndex_);
    const HRESULT hr = adapter->QueryInterface(riid, ppParent);
    adapter->ReleasePublic();
    return hr;
}

HRESULT Device::GetAdapter(IDXGIAdapter** pAdapter) {
    if (pAdapter == nullptr) return E_INVALIDARG;
    *pAdapter = MakeAdapter(adapterIndex_);
    return S_OK;
}

HRESULT Device::SetGPUThreadPriority(INT Priority) {
    // The range is -7 to 7 inclusive; the value is only stored and read back.
    if (Priority < -7 || Priority > 7) return E_INVALIDARG;
    gpuThreadPriority_ = Priority;
    return S_OK;
}

HRESULT Device::GetGPUThreadPriority(INT* pPriority) {
    if (pPriority == nullptr) return E_INVALIDARG;
    *pPriority = gpuThreadPriority_;
    return S_OK;
}

HRESULT Device::SetMaximumFrameLatency(UINT MaxLatency) {
    // Examples: 0 stores 3, 16 stores 16, and 17 fails and leaves the old value.
    if (MaxLatency > 16) return DXGI_ERROR_INVALID_CALL;
    maximumFrameLatency_ = MaxLatency == 0 ? 3 : MaxLatency;  // 0 restores the default
    return S_OK;
}

HRESULT Device::GetMaximumFrameLatency(UINT* pMaxLatency) {
    // A null pointer yields DXGI_ERROR_INVALID_CALL here, not E_INVALIDARG as in
    // GetGPUThreadPriority.
    if (pMaxLatency == nullptr) return DXGI_ERROR_INVALID_CALL;
    *pMaxLatency = maximumFrameLatency_;
    return S_OK;
}

namespace {

constexpr D3D_FEATURE_LEVEL kHighestLevel = D3D_FEATURE_LEVEL_11_0;
constexpr D3D_FEATURE_LEVEL kDefaultLevels[] = {D3D_FEATURE_LEVEL_11_0, D3D_FEATURE_LEVEL_10_1, D3D_FEATURE_LEVEL_10_0,
                                                D3D_FEATURE_LEVEL_9_3,  D3D_FEATURE_LEVEL_9_2,  D3D_FEATURE_LEVEL_9_1};

// A level counts as supported only if it is in kDefaultLevels and not above 11_0, so a request for
// 11_1 alone fails.
bool Supported(D3D_FEATURE_LEVEL level) {
    return std::find(std::begin(kDefaultLevels), std::end(kDefaultLevels), level) != std::end(kDefaultLevels) &&
           level <= kHighestLevel;
}

}  // namespace

}  // namespace vsk::d3d11

HRESULT D3D11CreateDevice(IDXGIAdapter* pAdapter, D3D_DRIVER_TYPE DriverType, HMODULE Software, UINT Flags,
                          const D3D_FEATURE_LEVEL* pFeatureLevels, UINT FeatureLevels, UINT SDKVersion,
                          ID3D11Device** ppDevice, D3D_FEATURE_LEVEL* pFeatureLevel,
                          ID3D11DeviceContext** ppImmediateContext) {
    using namespace vsk::d3d11;
    // Every output is reset first, so a failed call leaves a null device, a null context and a
    // feature level of 0.
    if (ppDevice != nullptr) *ppDevice = nullptr;
    if (ppImmediateContext != nullptr) *ppImmediateContext = nullptr;
    if (pFeatureLevel != nullptr) *pFeatureLevel = static_cast<D3D_FEATURE_LEVEL>(0);
    if (HRESULT hr = InjectedFailure("D3D11CreateDevice"); FAILED(hr)) return hr;
    // A non-null list with a count of 0 passes this check but fails later, because the search over
    // zero levels finds nothing.
    if (SDKVersion != D3D11_SDK_VERSION || (pFeatureLevels == nullptr && FeatureLevels != 0)) return E_INVALIDARG;
    // An adapter goes with driver type UNKNOWN only; without one the driver type chooses adapter 0.
    if ((pAdapter != nullptr) != (DriverType == D3D_DRIVER_TYPE_UNKNOWN)) return E_INVALIDARG;
    if (DriverType == D3D_DRIVER_TYPE_SOFTWARE && Software == nullptr) return E_INVALIDARG;
    // Of the driver types, only hardware, WARP and unknown-with-an-adapter get past this point.
    if (DriverType == D3D_DRIVER_TYPE_REFERENCE || DriverType == D3D_DRIVER_TYPE_NULL ||
        DriverType == D3D_DRIVER_TYPE_SOFTWARE) {
        return DXGI_ERROR_UNSUPPORTED;
    }
    if ((Flags & D3D11_CREATE_DEVICE_DEBUG) != 0) return DXGI_ERROR_SDK_COMPONENT_MISSING;

    const D3D_FEATURE_LEVEL* levels = pFeatureLevels != nullptr ? pFeatureLevels : kDefaultLevels;
    const UINT count = pFeatureLevels != nullptr ? FeatureLevels : static_cast<UINT>(std::size(kDefaultLevels));
    // The caller's order decides: the list {12_0, 10_1, 11_0} yields 10_1, because it is the first
    // supported entry.
    const D3D_FEATURE_LEVEL* chosen = std::find_if(levels, levels + count, Supported);
    if (chosen == levels + count) return E_INVALIDARG;

    // pAdapter is cast directly to Adapter, so it must be an adapter this code made.
    const UINT adapterIndex = pAdapter != nullptr ? static_cast<Adapter*>(pAdapter)->index : 0;
    if (pFeatureLevel != nullptr) *pFeatureLevel = *chosen;
    // The feature level is reported even when no device is asked for; S_FALSE then means the
    // device could be created.
    if (ppDevice == nullptr && ppImmediateContext == nullptr) return S_FALSE;
    auto* device = new Device(adapterIndex, *chosen, Flags);
    if (ppImmediateContext != nullptr) device->GetImmediateContext(ppImmediateContext);
    if (ppDevice != nullptr) {
        *ppDevice = device;
    } else {
        device->ReleasePublic();  // the context's reference keeps it
    }
    return S_OK;
}
