#include "Storage.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <unordered_map>

#include "Formats.h"

namespace vsk::d3d11 {
namespace {

struct SharedTextures {
    std::mutex mutex;
    uintptr_t next = 0;
    std::unordered_map<HANDLE, std::weak_ptr<TextureStorage>> byHandle;
};

SharedTextures& TheSharedTextures() {
    static SharedTextures* shared = new SharedTextures();
    return *shared;
}

// Apart from kernel handles, which count up from 4.
constexpr uintptr_t kSharedHandleBase = uintptr_t{0x40000000} << 16;

}  // namespace

void Subresource::Allocate(size_t size) {
    bytes_.reset(new uint8_t[size]());
    size_ = size;
}

uint8_t* Subresource::Writable() {
    // Only a holder of the storage's lock writes, and only to memory no other subresource shares.
    if (bytes_.use_count() > 1) {
        std::shared_ptr<uint8_t[]> own(new uint8_t[size_]);
        std::memcpy(own.get(), bytes_.get(), size_);
        bytes_ = std::move(own);
    }
    return bytes_.get();
}

uint8_t* Subresource::Overwritten() {
    if (bytes_.use_count() > 1) {
        bytes_.reset(new uint8_t[size_]);
    }
    return bytes_.get();
}

void Subresource::ShareFrom(const Subresource& other) {
    bytes_ = other.bytes_;
    size_ = other.size_;
}

TextureStorage::TextureStorage(const D3D11_TEXTURE2D_DESC& textureDesc)
    : desc(textureDesc), bytesPerPixel(FindTextureFormat(textureDesc.Format)->bytesPerPixel) {
    const bool planar = FindTextureFormat(desc.Format)->kind == FormatClass::Planar;
    subresources.resize(size_t{desc.MipLevels} * desc.ArraySize);
    for (UINT slice = 0; slice < desc.ArraySize; ++slice) {
        for (UINT mip = 0; mip < desc.MipLevels; ++mip) {
            Subresource& sub = subresources[mip + size_t{slice} * desc.MipLevels];
            sub.width = std::max(1u, desc.Width >> mip);
            sub.height = std::max(1u, desc.Height >> mip);
            sub.rowPitch = sub.width * bytesPerPixel;
            sub.rows = planar ? sub.height + sub.height / 2 : sub.height;
            sub.Allocate(size_t{sub.rowPitch} * sub.rows);
        }
    }
}

TextureStorage::~TextureStorage() {
    if (sharedHandle_ == nullptr) return;
    auto& shared = TheSharedTextures();
    std::lock_guard<std::mutex> lock(shared.mutex);
    shared.byHandle.erase(sharedHandle_);
}

void TextureStorage::Share(const std::shared_ptr<TextureStorage>& self) {
    auto& shared = TheSharedTextures();
    std::lock_guard<std::mutex> lock(shared.mutex);
    shared.next += 4;
    sharedHandle_ = reinterpret_cast<HANDLE>(kSharedHandleBase + shared.next);
    shared.byHandle[sharedHandle_] = self;
}

std::shared_ptr<TextureStorage> FindSharedTexture(HANDLE handle) {
    auto& shared = TheSharedTextures();
    std::lock_guard<std::mutex> lock(shared.mutex);
    auto it = shared.byHandle.find(handle);
    return it == shared.byHandle.end() ? nullptr : it->second.lock();
}

bool TextureStorage::KeyHeldBy(const void* owner) {
    std::lock_guard<std::mutex> lock(keyMutex_);
    return keyOwner_ == owner;
}

HRESULT TextureStorage::AcquireSync(const void* owner, UINT64 key, DWORD milliseconds) {
    std::unique_lock<std::mutex> lock(keyMutex_);
    if (keyOwner_ == owner) return DXGI_ERROR_INVALID_CALL;  // not re-entrant
    auto ready = [&] { return abandoned_ || (keyOwner_ == nullptr && key_ == key); };
    if (milliseconds == INFINITE) {
        keyReleased_.wait(lock, ready);
    } else if (!keyReleased_.wait_for(lock, std::chrono::milliseconds(milliseconds), ready)) {
        return static_cast<HRESULT>(WAIT_TIMEOUT);
    }
    if (abandoned_) return static_cast<HRESULT>(WAIT_ABANDONED);
    keyOwner_ = owner;
    return S_OK;
}

HRESULT TextureStorage::ReleaseSync(const void* owner, UINT64 key) {
    std::lock_guard<std::mutex> lock(keyMutex_);
    if (keyOwner_ != owner) return DXGI_ERROR_INVALID_CALL;
    keyOwner_ = nullptr;
    key_ = key;
    keyReleased_.notify_all();
    return S_OK;
}

void TextureStorage::Abandon(const void* owner) {
    std::lock_guard<std::mutex> lock(keyMutex_);
    if (keyOwner_ != owner) return;
    keyOwner_ = nullptr;
    abandoned_ = true;
    keyReleased_.notify_all();
}

StorageLock::StorageLock(std::vector<Storage*> storages) : storages_(std::move(storages)) {
    storages_.erase(std::remove(storages_.begin(), storages_.end(), nullptr), storages_.end());
    std::sort(storages_.begin(), storages_.end());
    storages_.erase(std::unique(storages_.begin(), storages_.end()), storages_.end());
    for (Storage* storage : storages_) storage->mutex.lock();
}

StorageLock::~StorageLock() {
    for (auto it = storages_.rbegin(); it != storages_.rend(); ++it) (*it)->mutex.unlock();
}

}  // namespace vsk::d3d11
