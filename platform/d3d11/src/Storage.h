// The memory behind buffers and textures. Textures opened through a shared handle on other
// devices share one TextureStorage; every access to the bytes holds the storage's mutex.
#pragma once

#include <d3d11.h>

#include <atomic>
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

// Bytes that copies share until one of them writes. A holder that finds itself the only one
// (Unique) also sees everything the holders before it did with the bytes: the count is released
// by each holder that lets go and read with acquire.
class SharedBytes {
public:
    SharedBytes() = default;
    // size bytes, zeroed when asked.
    SharedBytes(size_t size, bool zeroed);
    SharedBytes(const SharedBytes& other);
    SharedBytes& operator=(const SharedBytes& other);
    ~SharedBytes();

    uint8_t* Data() const;
    size_t Size() const;
    bool Unique() const;

private:
    struct Block;
    void Release();
    Block* block_ = nullptr;
};

// The memory of one mip level of one slice. A copy shares the memory of its source until either
// side writes (a GPU copies at a small fraction of a frame's time; a processor does not): every
// write goes through Writable, Overwritten or the non-const Texel, which give the writer memory
// of its own first.
struct Subresource {
    UINT width = 0;
    UINT height = 0;
    UINT rowPitch = 0;  // bytes a row
    UINT rows = 0;      // height, plus the chroma rows of planar formats

    // size zeroed bytes of this subresource's own.
    void Allocate(size_t size);
    size_t Size() const { return bytes_.Size(); }
    const uint8_t* Data() const { return bytes_.Data(); }
    uint8_t* Writable();
    // For a write that covers every byte: no copy of shared memory is made first.
    uint8_t* Overwritten();
    // The copy: other's memory, shared.
    void ShareFrom(const Subresource& other);

    uint8_t* Texel(UINT x, UINT y, UINT bytesPerPixel) {
        return Writable() + size_t{y} * rowPitch + size_t{x} * bytesPerPixel;
    }
    const uint8_t* Texel(UINT x, UINT y, UINT bytesPerPixel) const {
        return Data() + size_t{y} * rowPitch + size_t{x} * bytesPerPixel;
    }

private:
    SharedBytes bytes_;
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
    bool HasKeyedMutex() const { return (desc.MiscFlags & D3D11_RESOURCE_MISC_SHARED_KEYEDMUTEX) != 0; }
    bool KeyHeldBy(const void* owner);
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
