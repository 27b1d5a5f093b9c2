/*
 * Validates D3D11 buffer and 2D texture descriptions and builds Buffer and Texture2D objects over
 * their storage. CreateTexture works on a copy of the requested desc: ValidTextureDesc fills in a
 * zero MipLevels and rejects unsupported combinations. It then builds a TextureStorage held by
 * shared_ptr, copies each subresource's initial rows, and registers sharing when a shared misc
 * flag is set. A Texture2D reads its desc from that storage and forwards its shared-handle and
 * keyed-mutex calls to it; ReleaseSync first runs the owning device's queued work. ResolveResource
 * turns an ID3D11Resource back into its Buffer or Texture2D by asking for its dimension.
 */
#include "Resources.h"

#include <algorithm>
#include <cstring>

#include "Device.h"
#include "Formats.h"

namespace vsk::d3d11 {
namespace {

// Counts levels by halving the larger side until it reaches 1. For 100x60 the sizes are 100, 50,
// 25, 12, 6, 3, 1, which gives 7 levels; a 1x1 texture gets 1.
UINT FullMipChain(UINT width, UINT height) {
    UINT levels = 1;
    for (UINT size = std::max(width, height); size > 1; size >>= 1) ++levels;
    return levels;
}

// Checks CPU access against the usage: IMMUTABLE also needs initial data, DYNAMIC needs exactly
// write access, and STAGING needs some CPU access and no bind flags. An unknown usage value falls
// out of the switch and returns false.
bool ValidUsage(D3D11_USAGE usage, UINT bindFlags, UINT cpuAccess, bool hasData) {
    switch (usage) {
        case D3D11_USAGE_DEFAULT: return cpuAccess == 0;
        case D3D11_USAGE_IMMUTABLE: return cpuAccess == 0 && hasData;
        case D3D11_USAGE_DYNAMIC: return cpuAccess == D3D11_CPU_ACCESS_WRITE;
        case D3D11_USAGE_STAGING: return bindFlags == 0 && cpuAccess != 0;
    }
    return false;
}

// desc is taken by non-const reference because MipLevels 0 is replaced here, so the caller's copy
// ends up with the resolved count.
bool ValidTextureDesc(D3D11_TEXTURE2D_DESC& desc, bool hasData) {
    const TextureFormat* format = FindTextureFormat(desc.Format);
    if (format == nullptr) return false;
    if (desc.Width == 0 || desc.Height == 0 || desc.Width > D3D11_REQ_TEXTURE2D_U_OR_V_DIMENSION ||
        desc.Height > D3D11_REQ_TEXTURE2D_U_OR_V_DIMENSION || desc.ArraySize == 0 ||
        desc.ArraySize > D3D11_REQ_TEXTURE2D_ARRAY_AXIS_DIMENSION) {
        return false;
    }
    if (desc.SampleDesc.Count != 1 || desc.SampleDesc.Quality != 0) return false;  // no multisampling here
    const UINT fullChain = FullMipChain(desc.Width, desc.Height);
    // Zero asks for the full chain, so a 256x256 texture gets 9 levels.
    if (desc.MipLevels == 0) desc.MipLevels = fullChain;
    if (desc.MipLevels > fullChain) return false;
    if (!ValidUsage(desc.Usage, desc.BindFlags, desc.CPUAccessFlags, hasData)) return false;
    const UINT knownBinds = D3D11_BIND_SHADER_RESOURCE | D3D11_BIND_RENDER_TARGET | D3D11_BIND_DEPTH_STENCIL |
                            D3D11_BIND_DECODER | D3D11_BIND_VIDEO_ENCODER;
    // Any bind flag outside the list above is refused, for example a vertex buffer or unordered
    // access bind.
    if ((desc.BindFlags & ~knownBinds) != 0) return false;
    const bool depth = format->kind == FormatClass::DepthStencil;
    // Depth-stencil formats may be bound only as depth stencil, and other formats never as depth
    // stencil.
    if (depth && (desc.BindFlags & (D3D11_BIND_RENDER_TARGET | D3D11_BIND_SHADER_RESOURCE)) != 0) return false;
    if (!depth && (desc.BindFlags & D3D11_BIND_DEPTH_STENCIL) != 0) return false;
    // Planar formats need even width and height, a single mip, and no render-target bind.
    if (format->kind == FormatClass::Planar &&
        ((desc.Width % 2) != 0 || (desc.Height % 2) != 0 || desc.MipLevels != 1 ||
         (desc.BindFlags & D3D11_BIND_RENDER_TARGET) != 0)) {
        return false;
    }
    const UINT shared = desc.MiscFlags & (D3D11_RESOURCE_MISC_SHARED | D3D11_RESOURCE_MISC_SHARED_KEYEDMUTEX);
    // Exactly one of the two sharing flags may be set, and only on DEFAULT usage.
    if (shared != 0 && (shared == (D3D11_RESOURCE_MISC_SHARED | D3D11_RESOURCE_MISC_SHARED_KEYEDMUTEX) ||
                        desc.Usage != D3D11_USAGE_DEFAULT)) {
        return false;
    }
    // GENERATE_MIPS is accepted only when both the render-target and shader-resource binds are
    // set.
    if ((desc.MiscFlags & D3D11_RESOURCE_MISC_GENERATE_MIPS) != 0 &&
        (desc.BindFlags & (D3D11_BIND_RENDER_TARGET | D3D11_BIND_SHADER_RESOURCE)) !=
            (D3D11_BIND_RENDER_TARGET | D3D11_BIND_SHADER_RESOURCE)) {
        return false;
    }
    const UINT knownMisc = D3D11_RESOURCE_MISC_GENERATE_MIPS | D3D11_RESOURCE_MISC_SHARED |
                           D3D11_RESOURCE_MISC_SHARED_KEYEDMUTEX;
    return (desc.MiscFlags & ~knownMisc) == 0;
}

}  // namespace

Buffer::Buffer(Device* device, const D3D11_BUFFER_DESC& bufferDesc)
    : DeviceChild(Kind::Buffer, device), desc(bufferDesc), storage(bufferDesc.ByteWidth) {}

HRESULT Buffer::QueryInterface(REFIID riid, void** ppv) {
    return QueryFrom(riid, ppv,
                     {{IID_ID3D11Buffer, this}, {IID_ID3D11Resource, this}, {IID_ID3D11DeviceChild, this}});
}

void Buffer::GetType(D3D11_RESOURCE_DIMENSION* pDimension) {
    if (pDimension != nullptr) *pDimension = D3D11_RESOURCE_DIMENSION_BUFFER;
}

void Buffer::GetDesc(D3D11_BUFFER_DESC* pDesc) {
    if (pDesc != nullptr) *pDesc = desc;
}

// mapped is declared before storage_, so it is sized from storage before storage is moved into
// storage_; each subresource starts unmapped.
Texture2D::Texture2D(Device* device, std::shared_ptr<TextureStorage> storage)
    : DeviceChild(Kind::Texture2D, device), mapped(storage->subresources.size(), false), storage_(std::move(storage)) {}

Texture2D::~Texture2D() { storage_->Abandon(this); }

HRESULT Texture2D::QueryInterface(REFIID riid, void** ppv) {
    ID3D11Texture2D* texture = this;
    // IDXGIKeyedMutex is offered only when the desc carries the keyed-mutex flag. Otherwise the
    // request reaches the table below, which does not list that IID.
    if ((Desc().MiscFlags & D3D11_RESOURCE_MISC_SHARED_KEYEDMUTEX) != 0 && riid == IID_IDXGIKeyedMutex) {
        return QueryFrom(riid, ppv, {{IID_IDXGIKeyedMutex, static_cast<IDXGIKeyedMutex*>(this)}});
    }
    // The DXGI IIDs go through the IDXGIResource base because it is a separate base from
    // ID3D11Texture2D, so the pointer it yields differs.
    return QueryFrom(riid, ppv,
                     {{IID_ID3D11Texture2D, texture},
                      {IID_ID3D11Resource, texture},
                      {IID_ID3D11DeviceChild, texture},
                      {IID_IDXGIResource, static_cast<IDXGIResource*>(this)},
                      {IID_IDXGIDeviceSubObject, static_cast<IDXGIResource*>(this)},
                      {IID_IDXGIObject, static_cast<IDXGIResource*>(this)}});
}

void Texture2D::GetType(D3D11_RESOURCE_DIMENSION* pDimension) {
    if (pDimension != nullptr) *pDimension = D3D11_RESOURCE_DIMENSION_TEXTURE2D;
}

void Texture2D::GetDesc(D3D11_TEXTURE2D_DESC* pDesc) {
    if (pDesc != nullptr) *pDesc = Desc();
}

HRESULT Texture2D::GetParent(REFIID riid, void** ppParent) { return GetDevice(riid, ppParent); }

HRESULT Texture2D::GetDevice(REFIID riid, void** ppDevice) {
    return DeviceInterface(Owner())->QueryInterface(riid, ppDevice);
}

// The output is cleared first, so every failure leaves it null.
HRESULT Texture2D::GetSharedHandle(HANDLE* pSharedHandle) {
    if (pSharedHandle == nullptr) return E_INVALIDARG;
    *pSharedHandle = nullptr;
    if (HRESULT hr = InjectedFailure("GetSharedHandle"); FAILED(hr)) return hr;
    // A texture created without a sharing flag has no handle and gets E_INVALIDARG.
    if (storage_->SharedHandle() == nullptr) return E_INVALIDARG;
    *pSharedHandle = storage_->SharedHandle();
    return S_OK;
}

HRESULT Texture2D::AcquireSync(UINT64 Key, DWORD dwMilliseconds) {
    // Any result other than S_OK from the injected failure is returned, including other success
    // codes.
    if (HRESULT hr = InjectedFailure("AcquireSync"); hr != S_OK) return hr;
    return storage_->AcquireSync(this, Key, dwMilliseconds);
}

HRESULT Texture2D::ReleaseSync(UINT64 Key) {
    // Releasing the key hands over what this device did to the texture, as Windows submits it.
    RunQueuedWork(Owner());
    return storage_->ReleaseSync(this, Key);
}

// Each cast goes through the matching interface because only that base converts directly to the
// concrete class. Any other dimension leaves both pointers null, as does a null resource.
ResourceRef ResolveResource(ID3D11Resource* resource) {
    ResourceRef ref;
    if (resource == nullptr) return ref;
    D3D11_RESOURCE_DIMENSION dimension = D3D11_RESOURCE_DIMENSION_UNKNOWN;
    resource->GetType(&dimension);
    if (dimension == D3D11_RESOURCE_DIMENSION_BUFFER) ref.buffer = static_cast<Buffer*>(static_cast<ID3D11Buffer*>(resource));
    if (dimension == D3D11_RESOURCE_DIMENSION_TEXTURE2D) {
        ref.texture = static_cast<Texture2D*>(static_cast<ID3D11Texture2D*>(resource));
    }
    return ref;
}

HRESULT CreateTexture(Device* device, const D3D11_TEXTURE2D_DESC& requested, const D3D11_SUBRESOURCE_DATA* initialData,
                      Texture2D** texture) {
    D3D11_TEXTURE2D_DESC desc = requested;
    // Only the local copy is validated and resolved; the caller's requested desc stays unchanged.
    if (!ValidTextureDesc(desc, initialData != nullptr)) return E_INVALIDARG;
    auto storage = std::make_shared<TextureStorage>(desc);
    if (initialData != nullptr) {
        // initialData must hold one entry per subresource, in the storage's subresource order.
        for (size_t i = 0; i < storage->subresources.size(); ++i) {
            Subresource& sub = storage->subresources[i];
            const auto* source = static_cast<const uint8_t*>(initialData[i].pSysMem);
            // The source pitch may exceed the tight row, so rows are copied one by one. With
            // rowPitch 256 and SysMemPitch 512, rows are read at offsets 0, 512, 1024 and written
            // at 0, 256, 512.
            if (source == nullptr || initialData[i].SysMemPitch < sub.rowPitch) return E_INVALIDARG;
            for (UINT row = 0; row < sub.rows; ++row) {
                std::memcpy(sub.Writable() + size_t{row} * sub.rowPitch, source + size_t{row} * initialData[i].SysMemPitch,
                            sub.rowPitch);
            }
        }
    }
    if ((desc.MiscFlags & (D3D11_RESOURCE_MISC_SHARED | D3D11_RESOURCE_MISC_SHARED_KEYEDMUTEX)) != 0) {
        // The storage receives its own shared_ptr when it is registered for sharing.
        storage->Share(storage);
    }
    *texture = new Texture2D(device, std::move(storage));
    return S_OK;
}

HRESULT CreateBufferObject(Device* device, const D3D11_BUFFER_DESC& desc, const D3D11_SUBRESOURCE_DATA* initialData,
                           Buffer** buffer) {
    if (desc.ByteWidth == 0) return E_INVALIDARG;
    if (!ValidUsage(desc.Usage, desc.BindFlags, desc.CPUAccessFlags, initialData != nullptr)) return E_INVALIDARG;
    // A constant buffer must be a multiple of 16 bytes and carry no other bind flag: 48 bytes
    // passes, 40 fails.
    if ((desc.BindFlags & D3D11_BIND_CONSTANT_BUFFER) != 0 &&
        ((desc.ByteWidth % 16) != 0 || desc.BindFlags != D3D11_BIND_CONSTANT_BUFFER)) {
        return E_INVALIDARG;
    }
    if (initialData != nullptr && initialData->pSysMem == nullptr) return E_INVALIDARG;
    auto* created = new Buffer(device, desc);
    // Exactly ByteWidth bytes are copied from pSysMem.
    if (initialData != nullptr) std::memcpy(created->storage.bytes.data(), initialData->pSysMem, desc.ByteWidth);
    *buffer = created;
    return S_OK;
}

}  // namespace vsk::d3d11
