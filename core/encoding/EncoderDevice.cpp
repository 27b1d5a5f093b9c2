/*
 * Creates the Direct3D 11 device and immediate context for an encoder, first asking for the debug
 * layer and retrying without it when no device comes back. It rejects devices below feature level
 * 11_0 and turns on the context's multithread protection.
 */
#include "encoding/EncoderDevice.h"

namespace {

// A non-null adapter requires D3D_DRIVER_TYPE_UNKNOWN, and the null feature-level list asks the
// runtime for its default levels.
HRESULT MakeDevice(IDXGIAdapter* adapter, UINT flags, ID3D11Device** device, D3D_FEATURE_LEVEL* level,
                   ID3D11DeviceContext** context) {
    return D3D11CreateDevice(adapter, D3D_DRIVER_TYPE_UNKNOWN, nullptr, flags, nullptr, 0, D3D11_SDK_VERSION, device,
                             level, context);
}

}  // namespace

bool CreateD3D11Device(IDXGIAdapter* adapter, ID3D11Device** device, ID3D11DeviceContext** context) {
    // Starts below 11_0, so if creation never writes a level the check further down still fails.
    D3D_FEATURE_LEVEL level = D3D_FEATURE_LEVEL_9_1;
    HRESULT hr = MakeDevice(adapter, D3D11_CREATE_DEVICE_DEBUG, device, &level, context);
    if (*device == nullptr) {
        // No debug layer on this machine.
        hr = MakeDevice(adapter, 0, device, &level, context);
    }
    if (FAILED(hr) || level < D3D_FEATURE_LEVEL_11_0) {
        return false;
    }
    ID3D11Multithread* multithread = nullptr;
    // Multithread protection makes the context take its own lock around each call.
    if (SUCCEEDED((*context)->QueryInterface(IID_PPV_ARGS(&multithread)))) {
        multithread->SetMultithreadProtected(TRUE);
        multithread->Release();
    }
    return true;
}
