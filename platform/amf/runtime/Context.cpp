/*
 * Holds one D3D11 device, set by InitDX11, together with a pool of spare textures, both guarded by
 * mMutex. AllocSurface wraps a texture in a DX11Surface. It reuses a pooled texture of the same
 * format and size when one exists, and otherwise creates one on a copy of the device taken outside
 * the lock. Recycle returns a texture to the pool. Terminate and the destructor empty the pool and
 * drop the device. AllocBuffer makes zero-filled host buffers.
 */
#include "Context.h"

#include <utility>

#include "Buffer.h"
#include "Surface.h"

using Microsoft::WRL::ComPtr;

namespace vsk::amfrt {

namespace {

// Textures kept for later surfaces; more than the encoder ever has in flight.
constexpr size_t kPoolSize = 8;

}  // namespace

Context::~Context() { Clear(); }

// Only RGBA and BGRA have a texture format, and every other format makes AllocSurface answer
// AMF_NOT_SUPPORTED.
DXGI_FORMAT Context::TextureFormat(amf::AMF_SURFACE_FORMAT format) {
    switch (format) {
        case amf::AMF_SURFACE_RGBA: return DXGI_FORMAT_R8G8B8A8_UNORM;
        case amf::AMF_SURFACE_BGRA: return DXGI_FORMAT_B8G8R8A8_UNORM;
        default: return DXGI_FORMAT_UNKNOWN;
    }
}

AMF_RESULT Context::Terminate() {
    CountCall("Terminate");
    Clear();
    return AMF_OK;
}

void Context::Clear() {
    std::lock_guard<std::mutex> lock(mMutex);
    mPool.clear();
    mDevice.Reset();
}

AMF_RESULT Context::InitDX11(void* pDevice, amf::AMF_DX_VERSION dxVersionRequired) {
    AMF_RESULT injected = AMF_OK;
    if (InjectedResult("InitDX11", &injected)) return injected;
    if (pDevice == nullptr) return AMF_INVALID_ARG;
    if (dxVersionRequired != amf::AMF_DX11_0 && dxVersionRequired != amf::AMF_DX11_1) return AMF_NOT_SUPPORTED;
    std::lock_guard<std::mutex> lock(mMutex);
    if (mDevice) return AMF_ALREADY_INITIALIZED;
    // Assigning a raw pointer to a ComPtr adds a reference, which Clear gives back.
    mDevice = static_cast<ID3D11Device*>(pDevice);
    return AMF_OK;
}

// The version is ignored, and the result is null before InitDX11 or after Terminate.
void* Context::GetDX11Device(amf::AMF_DX_VERSION) {
    std::lock_guard<std::mutex> lock(mMutex);
    return mDevice.Get();
}

// The copy holds its own reference, so the device outlives a concurrent Terminate.
ComPtr<ID3D11Device> Context::Device() const {
    std::lock_guard<std::mutex> lock(mMutex);
    return mDevice;
}

AMF_RESULT Context::AllocSurface(amf::AMF_MEMORY_TYPE type, amf::AMF_SURFACE_FORMAT format, amf_int32 width,
                                 amf_int32 height, amf::AMFSurface** ppSurface) {
    AMF_RESULT injected = AMF_OK;
    if (InjectedResult("AllocSurface", &injected)) return injected;
    if (ppSurface == nullptr) return AMF_INVALID_POINTER;
    *ppSurface = nullptr;
    // AMF_MEMORY_UNKNOWN is taken to mean DX11.
    if (type != amf::AMF_MEMORY_DX11 && type != amf::AMF_MEMORY_UNKNOWN) return AMF_NOT_SUPPORTED;
    const DXGI_FORMAT textureFormat = TextureFormat(format);
    if (textureFormat == DXGI_FORMAT_UNKNOWN) return AMF_NOT_SUPPORTED;
    if (width <= 0 || height <= 0) return AMF_INVALID_ARG;

    ComPtr<ID3D11Texture2D> texture;
    ComPtr<ID3D11Device> device;
    {
        std::lock_guard<std::mutex> lock(mMutex);
        if (!mDevice) return AMF_NOT_INITIALIZED;
        device = mDevice;
        // This takes the first match on format, width and height. A pooled BGRA 1920x1080 texture
        // serves a BGRA 1920x1080 request, but not an RGBA one of the same size.
        for (auto it = mPool.begin(); it != mPool.end(); ++it) {
            D3D11_TEXTURE2D_DESC desc{};
            (*it)->GetDesc(&desc);
            if (desc.Format == textureFormat && desc.Width == static_cast<UINT>(width) &&
                desc.Height == static_cast<UINT>(height)) {
                texture = std::move(*it);
                mPool.erase(it);
                break;
            }
        }
    }
    // The texture is created outside the lock, on the copied device.
    if (!texture) {
        D3D11_TEXTURE2D_DESC desc{};
        desc.Width = static_cast<UINT>(width);
        desc.Height = static_cast<UINT>(height);
        desc.MipLevels = 1;
        desc.ArraySize = 1;
        desc.Format = textureFormat;
        desc.SampleDesc = {1, 0};
        desc.Usage = D3D11_USAGE_DEFAULT;
        desc.BindFlags = D3D11_BIND_RENDER_TARGET | D3D11_BIND_SHADER_RESOURCE;
        if (FAILED(device->CreateTexture2D(&desc, nullptr, &texture))) return AMF_DIRECTX_FAILED;
    }
    HandOut(new DX11Surface(this, std::move(texture), format, width, height), ppSurface);
    return AMF_OK;
}

AMF_RESULT Context::AllocBuffer(amf::AMF_MEMORY_TYPE type, amf_size size, amf::AMFBuffer** ppBuffer) {
    if (ppBuffer == nullptr) return AMF_INVALID_POINTER;
    *ppBuffer = nullptr;
    if (type != amf::AMF_MEMORY_HOST && type != amf::AMF_MEMORY_UNKNOWN) return AMF_NOT_SUPPORTED;
    // The vector value-initialises its bytes to zero, and a size of 0 gives an empty buffer.
    HandOut(new HostBuffer(std::vector<uint8_t>(size)), ppBuffer);
    return AMF_OK;
}

void Context::Recycle(ComPtr<ID3D11Texture2D> texture) {
    if (!texture) return;
    std::lock_guard<std::mutex> lock(mMutex);
    ComPtr<ID3D11Device> owner;
    // GetDevice adds a reference into owner, which is released on return.
    texture->GetDevice(&owner);
    // After Terminate, or from a device this context no longer has, the texture just goes.
    if (mDevice && owner.Get() == mDevice.Get() && mPool.size() < kPoolSize) {
        mPool.push_back(std::move(texture));
    }
}

}  // namespace vsk::amfrt
