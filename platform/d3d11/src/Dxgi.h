// DXGI factories and the software adapters they list.
#pragma once

#include "Object.h"

namespace vsk::d3d11 {

constexpr UINT kAdapterCount = 2;

class Factory final : public IDXGIFactory1, public Object {
public:
    Factory() : Object(Kind::Factory) {}
    VSK_COM_REFCOUNT
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override;
    HRESULT STDMETHODCALLTYPE GetParent(REFIID riid, void** ppParent) override;
    HRESULT STDMETHODCALLTYPE EnumAdapters(UINT Adapter, IDXGIAdapter** ppAdapter) override;
    BOOL STDMETHODCALLTYPE IsCurrent() override { return TRUE; }
};

class Adapter final : public IDXGIAdapter, public Object {
public:
    Adapter(Factory* factory, UINT index);
    VSK_COM_REFCOUNT
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override;
    HRESULT STDMETHODCALLTYPE GetParent(REFIID riid, void** ppParent) override;
    HRESULT STDMETHODCALLTYPE EnumOutputs(UINT Output, IDXGIOutput** ppOutput) override;
    HRESULT STDMETHODCALLTYPE GetDesc(DXGI_ADAPTER_DESC* pDesc) override;

    const UINT index;

private:
    Ref<Factory> factory_;
};

// A new adapter object for adapter index, with a factory of its own.
Adapter* MakeAdapter(UINT index);

}  // namespace vsk::d3d11
