// Buffers and 2D textures.
#pragma once

#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

#include "Object.h"
#include "Storage.h"

namespace vsk::d3d11 {

class Buffer final : public DeviceChild<ID3D11Buffer> {
public:
    Buffer(Device* device, const D3D11_BUFFER_DESC& desc);
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override;
    void STDMETHODCALLTYPE GetType(D3D11_RESOURCE_DIMENSION* pDimension) override;
    void STDMETHODCALLTYPE GetDesc(D3D11_BUFFER_DESC* pDesc) override;

    const D3D11_BUFFER_DESC desc;
    BufferStorage storage;
    bool mapped = false;
};

class Texture2D final : public DeviceChild<ID3D11Texture2D>, public IDXGIResource, public IDXGIKeyedMutex {
public:
    Texture2D(Device* device, std::shared_ptr<TextureStorage> storage);
    ~Texture2D() override;

    VSK_COM_REFCOUNT
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override;
    void STDMETHODCALLTYPE GetType(D3D11_RESOURCE_DIMENSION* pDimension) override;
    void STDMETHODCALLTYPE GetDesc(D3D11_TEXTURE2D_DESC* pDesc) override;
    void STDMETHODCALLTYPE GetDevice(ID3D11Device** ppDevice) override { DeviceChild::GetDevice(ppDevice); }

    // IDXGIResource and IDXGIKeyedMutex
    HRESULT STDMETHODCALLTYPE GetParent(REFIID riid, void** ppParent) override;
    HRESULT STDMETHODCALLTYPE GetDevice(REFIID riid, void** ppDevice) override;
    HRESULT STDMETHODCALLTYPE GetSharedHandle(HANDLE* pSharedHandle) override;
    HRESULT STDMETHODCALLTYPE AcquireSync(UINT64 Key, DWORD dwMilliseconds) override;
    HRESULT STDMETHODCALLTYPE ReleaseSync(UINT64 Key) override;

    TextureStorage& Storage() const { return *storage_; }
    // False for a keyed-mutex texture whose key this object (this device) does not hold: the
    // device's commands then neither read nor write it.
    bool Accessible() const { return !storage_->HasKeyedMutex() || storage_->KeyHeldBy(this); }
    const D3D11_TEXTURE2D_DESC& Desc() const { return storage_->desc; }
    std::vector<bool> mapped;  // per subresource, of this device's view of the memory
    // Staging subresources mapped now: the rows Map handed out, at the pitch it gave, and
    // whether they go back to the texture at Unmap.
    struct StagingMap {
        std::vector<uint8_t> rows;
        UINT pitch = 0;
        bool writes = false;
    };
    std::unordered_map<UINT, StagingMap> stagingMaps;

private:
    std::shared_ptr<TextureStorage> storage_;
};

// The D3D11 resource behind an ID3D11Resource: exactly one of the two is set.
struct ResourceRef {
    Buffer* buffer = nullptr;
    Texture2D* texture = nullptr;
};
ResourceRef ResolveResource(ID3D11Resource* resource);

// Validates desc (resolving MipLevels 0) and makes a texture; initial data may be null.
HRESULT CreateTexture(Device* device, const D3D11_TEXTURE2D_DESC& desc, const D3D11_SUBRESOURCE_DATA* initialData,
                      Texture2D** texture);
HRESULT CreateBufferObject(Device* device, const D3D11_BUFFER_DESC& desc, const D3D11_SUBRESOURCE_DATA* initialData,
                           Buffer** buffer);

}  // namespace vsk::d3d11
