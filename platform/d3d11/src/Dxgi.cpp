/*
 * Implements the DXGI factory and its adapters. A factory lists kAdapterCount software adapters
 * and makes a new Adapter object on each EnumAdapters call. Each adapter keeps a reference to its
 * factory, so GetParent can answer through it. Adapters report no outputs and a description built
 * from their index. CreateDXGIFactory1 and MakeAdapter both start from a new factory and drop
 * their own reference once another holder exists.
 */
#include "Dxgi.h"

#include <cwchar>

namespace vsk::d3d11 {

HRESULT Factory::QueryInterface(REFIID riid, void** ppv) {
    return QueryFrom(riid, ppv, {{IID_IDXGIFactory1, this}, {IID_IDXGIFactory, this}, {IID_IDXGIObject, this}});
}

HRESULT Factory::GetParent(REFIID, void** ppParent) {
    if (ppParent != nullptr) *ppParent = nullptr;
    return E_NOINTERFACE;
}

HRESULT Factory::EnumAdapters(UINT Adapter, IDXGIAdapter** ppAdapter) {
    if (ppAdapter == nullptr) return E_INVALIDARG;
    *ppAdapter = nullptr;
    // The injected failure is checked before the index, so a failing test hook wins even for an
    // out-of-range adapter.
    if (HRESULT hr = InjectedFailure("EnumAdapters"); FAILED(hr)) return hr;
    if (Adapter >= kAdapterCount) return DXGI_ERROR_NOT_FOUND;
    *ppAdapter = new class Adapter(this, Adapter);
    return S_OK;
}

Adapter::Adapter(Factory* factory, UINT adapterIndex) : Object(Kind::Adapter), index(adapterIndex), factory_(factory) {}

HRESULT Adapter::QueryInterface(REFIID riid, void** ppv) {
    return QueryFrom(riid, ppv, {{IID_IDXGIAdapter, this}, {IID_IDXGIObject, this}});
}

HRESULT Adapter::GetParent(REFIID riid, void** ppParent) { return factory_->QueryInterface(riid, ppParent); }

HRESULT Adapter::EnumOutputs(UINT, IDXGIOutput** ppOutput) {
    if (ppOutput != nullptr) *ppOutput = nullptr;
    return DXGI_ERROR_NOT_FOUND;  // no displays
}

HRESULT Adapter::GetDesc(DXGI_ADAPTER_DESC* pDesc) {
    if (pDesc == nullptr) return E_INVALIDARG;
    *pDesc = {};
    std::swprintf(pDesc->Description, 128, L"Vesk Software Adapter %u", index);
    pDesc->DeviceId = index;
    pDesc->SharedSystemMemory = SIZE_T{1} << 30;
    // The low part is 0x1000 plus the index, e.g. 0x1001 for adapter 1, which keeps each adapter's
    // LUID distinct.
    pDesc->AdapterLuid = {0x1000 + index, 0};
    return S_OK;
}

Adapter* MakeAdapter(UINT index) {
    auto* factory = new Factory();
    auto* adapter = new Adapter(factory, index);
    factory->ReleasePublic();  // the adapter holds it now
    return adapter;
}

}  // namespace vsk::d3d11

HRESULT CreateDXGIFactory1(REFIID riid, void** ppFactory) {
    if (ppFactory == nullptr) return E_INVALIDARG;
    *ppFactory = nullptr;
    if (HRESULT hr = vsk::d3d11::InjectedFailure("CreateDXGIFactory1"); FAILED(hr)) return hr;
    auto* factory = new vsk::d3d11::Factory();
    const HRESULT hr = factory->QueryInterface(riid, ppFactory);
    // Released on both paths. On success the caller keeps the reference QueryInterface handed out;
    // on an unsupported riid, nothing else holds the factory.
    factory->ReleasePublic();
    return hr;
}
