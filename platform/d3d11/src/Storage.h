// The memory behind buffers and textures. Textures opened through a shared handle on other
// devices share one TextureStorage; every access to the bytes holds the storage's mutex.
#pragma once

#include <d3d11.h>

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

namespace vsk::d3d11 {

class Storage {
public:
    virtual ~Storage() = default;
    std::mutex mutex;
};

class BufferStorage final : public Storage {
public:
    explicit BufferStorage(UINT size) : bytes(size) {}
    std::vector<uint8_t> bytes;
};

class HeldRows;

struct Subresource {
    UINT width = 0;
    UINT height = 0;
    UINT rowPitch = 0;  // bytes a row
    UINT rows = 0;      // height, plus the chroma rows of planar formats
    std::vector<uint8_t> bytes;
    // Render and depth targets: rows whose texels are held as runs of one value instead of in
    // bytes, as clears leave them. Wherever heldRows is set, bytes may be stale: call
    // ReleaseTexels (HeldTexels.h) before reading or writing them.
    std::shared_ptr<HeldRows> heldRows;

    uint8_t* Texel(UINT x, UINT y, UINT bytesPerPixel) { return bytes.data() + size_t{y} * rowPitch + size_t{x} * bytesPerPixel; }
    const uint8_t* Texel(UINT x, UINT y, UINT bytesPerPixel) const {
        return bytes.data() + size_t{y} * rowPitch + size_t{x} * bytesPerPixel;
    }
};

class TextureStorage final : public Storage {
public:
    // desc must have been validated; its MipLevels must be resolved (not 0).
    explicit TextureStorage(const D3D11_TEXTURE2D_DESC& desc);
    ~TextureStorage() override;

    const D3D11_TEXTURE2D_DESC desc;
    const UINT bytesPerPixel;
    std::vector<Subresource> subresources;  // mip + slice * MipLevels

    // The handle OpenSharedResource takes; null unless the texture was created shared.
    HANDLE SharedHandle() const { return sharedHandle_; }
    void Share(const std::shared_ptr<TextureStorage>& self);

    // Keyed mutex of D3D11_RESOURCE_MISC_SHARED_KEYEDMUTEX textures. owner is the texture object
    // (one per device) that calls.
    HRESULT AcquireSync(const void* owner, UINT64 key, DWORD milliseconds);
    HRESULT ReleaseSync(const void* owner, UINT64 key);
    void Abandon(const void* owner);

private:
    HANDLE sharedHandle_ = nullptr;
    std::mutex keyMutex_;
    std::condition_variable keyReleased_;
    UINT64 key_ = 0;
    const void* keyOwner_ = nullptr;
    bool abandoned_ = false;
};

std::shared_ptr<TextureStorage> FindSharedTexture(HANDLE handle);

// Locks several storages at once, in address order, so that two draws never deadlock.
class StorageLock {
public:
    explicit StorageLock(std::vector<Storage*> storages);
    ~StorageLock();
    StorageLock(const StorageLock&) = delete;
    StorageLock& operator=(const StorageLock&) = delete;

private:
    std::vector<Storage*> storages_;
};

}  // namespace vsk::d3d11
