// Stand-in for <dxgi.h>: factories, adapters, DXGI devices, shared resources and keyed mutexes.
//
// The factory lists two software adapters, "Vesk Software Adapter 0" and "Vesk Software
// Adapter 1", with the LUIDs {0x1000, 0} and {0x1001, 0}; they have no outputs. Adapter 0 is the
// one a device gets when it is created without an adapter.
#pragma once

#include <windows.h>

#include "dxgiformat.h"

#define VSK_DXGI_API extern "C" __attribute__((visibility("default")))

constexpr HRESULT DXGI_ERROR_INVALID_CALL = static_cast<HRESULT>(0x887A0001u);
constexpr HRESULT DXGI_ERROR_NOT_FOUND = static_cast<HRESULT>(0x887A0002u);
constexpr HRESULT DXGI_ERROR_MORE_DATA = static_cast<HRESULT>(0x887A0003u);
constexpr HRESULT DXGI_ERROR_UNSUPPORTED = static_cast<HRESULT>(0x887A0004u);
constexpr HRESULT DXGI_ERROR_WAS_STILL_DRAWING = static_cast<HRESULT>(0x887A000Au);
constexpr HRESULT DXGI_ERROR_SDK_COMPONENT_MISSING = static_cast<HRESULT>(0x887A002Du);

typedef struct DXGI_SAMPLE_DESC {
    UINT Count;
    UINT Quality;
} DXGI_SAMPLE_DESC;

typedef struct DXGI_ADAPTER_DESC {
    WCHAR Description[128];
    UINT VendorId;
    UINT DeviceId;
    UINT SubSysId;
    UINT Revision;
    SIZE_T DedicatedVideoMemory;
    SIZE_T DedicatedSystemMemory;
    SIZE_T SharedSystemMemory;
    LUID AdapterLuid;
} DXGI_ADAPTER_DESC;

typedef enum DXGI_MODE_ROTATION {
    DXGI_MODE_ROTATION_UNSPECIFIED = 0,
    DXGI_MODE_ROTATION_IDENTITY = 1
} DXGI_MODE_ROTATION;

typedef struct DXGI_OUTPUT_DESC {
    WCHAR DeviceName[32];
    RECT DesktopCoordinates;
    BOOL AttachedToDesktop;
    DXGI_MODE_ROTATION Rotation;
    HMONITOR Monitor;
} DXGI_OUTPUT_DESC;

struct IDXGIObject : public IUnknown {
    virtual HRESULT STDMETHODCALLTYPE GetParent(REFIID riid, void** ppParent) = 0;
};

struct IDXGIDeviceSubObject : public IDXGIObject {
    virtual HRESULT STDMETHODCALLTYPE GetDevice(REFIID riid, void** ppDevice) = 0;
};

struct IDXGIResource : public IDXGIDeviceSubObject {
    // The handle that ID3D11Device::OpenSharedResource opens on any device of the process.
    virtual HRESULT STDMETHODCALLTYPE GetSharedHandle(HANDLE* pSharedHandle) = 0;
};

struct IDXGIKeyedMutex : public IDXGIDeviceSubObject {
    // Waits until the resource is released with Key; WAIT_TIMEOUT after dwMilliseconds. Only the
    // holder's device reads or writes the resource (d3d11.h).
    virtual HRESULT STDMETHODCALLTYPE AcquireSync(UINT64 Key, DWORD dwMilliseconds) = 0;
    // Runs the device's queued work first, so the next holder sees it.
    virtual HRESULT STDMETHODCALLTYPE ReleaseSync(UINT64 Key) = 0;
};

struct IDXGIOutput : public IDXGIObject {
    virtual HRESULT STDMETHODCALLTYPE GetDesc(DXGI_OUTPUT_DESC* pDesc) = 0;
};

struct IDXGIAdapter : public IDXGIObject {
    virtual HRESULT STDMETHODCALLTYPE EnumOutputs(UINT Output, IDXGIOutput** ppOutput) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetDesc(DXGI_ADAPTER_DESC* pDesc) = 0;
};

struct IDXGIFactory : public IDXGIObject {
    virtual HRESULT STDMETHODCALLTYPE EnumAdapters(UINT Adapter, IDXGIAdapter** ppAdapter) = 0;
};

struct IDXGIFactory1 : public IDXGIFactory {
    virtual BOOL STDMETHODCALLTYPE IsCurrent() = 0;
};

struct IDXGIDevice : public IDXGIObject {
    virtual HRESULT STDMETHODCALLTYPE GetAdapter(IDXGIAdapter** pAdapter) = 0;
    virtual HRESULT STDMETHODCALLTYPE SetGPUThreadPriority(INT Priority) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetGPUThreadPriority(INT* pPriority) = 0;
};

struct IDXGIDevice1 : public IDXGIDevice {
    virtual HRESULT STDMETHODCALLTYPE SetMaximumFrameLatency(UINT MaxLatency) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetMaximumFrameLatency(UINT* pMaxLatency) = 0;
};

VSK_INTERFACE_ID(IDXGIObject)
VSK_INTERFACE_ID(IDXGIDeviceSubObject)
VSK_INTERFACE_ID(IDXGIResource)
VSK_INTERFACE_ID(IDXGIKeyedMutex)
VSK_INTERFACE_ID(IDXGIOutput)
VSK_INTERFACE_ID(IDXGIAdapter)
VSK_INTERFACE_ID(IDXGIFactory)
VSK_INTERFACE_ID(IDXGIFactory1)
VSK_INTERFACE_ID(IDXGIDevice)
VSK_INTERFACE_ID(IDXGIDevice1)

VSK_DXGI_API HRESULT CreateDXGIFactory1(REFIID riid, void** ppFactory);
