/*
 * Holds texture memory and its sharing. SharedBytes is a reference-counted block that Subresource
 * copies on write. Whole-picture blocks of at least 1 MiB go back to a small pool when their last
 * holder lets go, and the next allocation of exactly that size takes them from it. TextureStorage
 * lays out one subresource per mip and array slice, registers itself under a made-up handle when
 * shared, and emulates a keyed mutex with a condition variable. StorageLock locks a set of
 * storages in address order.
 */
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
    // Never destroyed, so a TextureStorage that goes during process exit still finds the registry
    // its destructor erases from.
    static SharedTextures* shared = new SharedTextures();
    return *shared;
}

// Apart from kernel handles, which count up from 4.
constexpr uintptr_t kSharedHandleBase = uintptr_t{0x40000000} << 16;

}  // namespace

struct SharedBytes::Block {
    // Starts at one, for the SharedBytes that creates the block.
    std::atomic<long> holders{1};
    size_t size = 0;
    std::unique_ptr<uint8_t[]> bytes;
};

namespace {

// Memory of whole pictures let go lately, for the next picture of the same size. A picture's
// worth of fresh pages costs more than writing it (the first touch of each page faults), and a
// copy that shares a render target makes the target's next draw take new memory every frame.
class SpareBlocks {
public:
    static constexpr size_t kMinSize = size_t{1} << 20;
    static constexpr size_t kMaxBlocks = 4;

    std::unique_ptr<uint8_t[]> Take(size_t size) {
        if (size < kMinSize) return nullptr;
        std::lock_guard<std::mutex> lock(mutex_);
        for (auto it = spare_.begin(); it != spare_.end(); ++it) {
            // Only an exact size match is reused; a larger spare block is not cut down.
            if (it->size == size) {
                std::unique_ptr<uint8_t[]> bytes = std::move(it->bytes);
                spare_.erase(it);
                return bytes;
            }
        }
        return nullptr;
    }

    // Keeps bytes unless enough are kept already; the oldest go first.
    void Give(size_t size, std::unique_ptr<uint8_t[]> bytes) {
        if (size < kMinSize || !bytes) return;
        // Declared before the lock, so any dropped block is freed after the mutex is released.
        std::unique_ptr<uint8_t[]> dropped;
        std::lock_guard<std::mutex> lock(mutex_);
        if (spare_.size() == kMaxBlocks) {
            dropped = std::move(spare_.front().bytes);
            spare_.erase(spare_.begin());
        }
        spare_.push_back({size, std::move(bytes)});
    }

private:
    struct Spare {
        size_t size;
        std::unique_ptr<uint8_t[]> bytes;
    };
    std::mutex mutex_;
    std::vector<Spare> spare_;
};

// Never destroyed: textures may still go while the process exits.
SpareBlocks& TheSpareBlocks() {
    static SpareBlocks* spare = new SpareBlocks();
    return *spare;
}

}  // namespace

SharedBytes::SharedBytes(size_t size, bool zeroed) : block_(new Block) {
    block_->size = size;
    block_->bytes = TheSpareBlocks().Take(size);
    if (!block_->bytes) {
        // A fresh block is zeroed by value-initialisation; a recycled one needs the memset, since
        // it holds an earlier picture.
        block_->bytes.reset(zeroed ? new uint8_t[size]() : new uint8_t[size]);
    } else if (zeroed) {
        std::memset(block_->bytes.get(), 0, size);
    }
}

SharedBytes::SharedBytes(const SharedBytes& other) : block_(other.block_) {
    if (block_ != nullptr) block_->holders.fetch_add(1, std::memory_order_relaxed);
}

SharedBytes& SharedBytes::operator=(const SharedBytes& other) {
    // The count rises before Release, so assigning an object to itself cannot free the block.
    if (other.block_ != nullptr) other.block_->holders.fetch_add(1, std::memory_order_relaxed);
    Release();
    block_ = other.block_;
    return *this;
}

SharedBytes::~SharedBytes() { Release(); }

void SharedBytes::Release() {
    // The last holder recycles the memory. Acquire-release ordering makes the other holders'
    // writes finish before the block is reused.
    if (block_ != nullptr && block_->holders.fetch_sub(1, std::memory_order_acq_rel) == 1) {
        TheSpareBlocks().Give(block_->size, std::move(block_->bytes));
        delete block_;
    }
    block_ = nullptr;
}

uint8_t* SharedBytes::Data() const { return block_ != nullptr ? block_->bytes.get() : nullptr; }

size_t SharedBytes::Size() const { return block_ != nullptr ? block_->size : 0; }

bool SharedBytes::Unique() const {
    // An empty SharedBytes counts as unique.
    return block_ == nullptr || block_->holders.load(std::memory_order_acquire) == 1;
}

void Subresource::Allocate(size_t size) { bytes_ = SharedBytes(size, true); }

uint8_t* Subresource::Writable() {
    // Only a holder of the storage's lock writes, and only to bytes no other subresource shares.
    if (!bytes_.Unique()) {
        // Copy-on-write: the new block is not zeroed, because the copy overwrites all of it.
        SharedBytes own(bytes_.Size(), false);
        std::memcpy(own.Data(), bytes_.Data(), bytes_.Size());
        bytes_ = own;
    }
    return bytes_.Data();
}

uint8_t* Subresource::Overwritten() {
    // Unlike Writable, the old bytes are not copied when the block is shared; the caller must
    // write everything it later reads.
    if (!bytes_.Unique()) bytes_ = SharedBytes(bytes_.Size(), false);
    return bytes_.Data();
}

void Subresource::ShareFrom(const Subresource& other) { bytes_ = other.bytes_; }

TextureStorage::TextureStorage(const D3D11_TEXTURE2D_DESC& textureDesc)
    : desc(textureDesc), bytesPerPixel(FindTextureFormat(textureDesc.Format)->bytesPerPixel) {
    const bool planar = FindTextureFormat(desc.Format)->kind == FormatClass::Planar;
    subresources.resize(size_t{desc.MipLevels} * desc.ArraySize);
    for (UINT slice = 0; slice < desc.ArraySize; ++slice) {
        for (UINT mip = 0; mip < desc.MipLevels; ++mip) {
            // Subresource index is mip + slice × MipLevels. Sizes halve per mip with a floor of 1:
            // a width of 1000 gives 125 at mip 3.
            Subresource& sub = subresources[mip + size_t{slice} * desc.MipLevels];
            sub.width = std::max(1u, desc.Width >> mip);
            sub.height = std::max(1u, desc.Height >> mip);
            sub.rowPitch = sub.width * bytesPerPixel;
            // Planar formats add half as many rows again, so a height of 720 gives 1080 rows.
            sub.rows = planar ? sub.height + sub.height / 2 : sub.height;
            sub.Allocate(size_t{sub.rowPitch} * sub.rows);
        }
    }
}

TextureStorage::~TextureStorage() {
    if (sharedHandle_ == nullptr) return;
    auto& shared = TheSharedTextures();
    std::lock_guard<std::mutex> lock(shared.mutex);
    // The map holds only weak references, so lookups already fail once the last shared_ptr is
    // gone. Erasing here also frees the entry.
    shared.byHandle.erase(sharedHandle_);
}

void TextureStorage::Share(const std::shared_ptr<TextureStorage>& self) {
    auto& shared = TheSharedTextures();
    std::lock_guard<std::mutex> lock(shared.mutex);
    // Each handle is 4 above the previous one, so the first is the base plus 4.
    shared.next += 4;
    sharedHandle_ = reinterpret_cast<HANDLE>(kSharedHandleBase + shared.next);
    shared.byHandle[sharedHandle_] = self;
}

std::shared_ptr<TextureStorage> FindSharedTexture(HANDLE handle) {
    auto& shared = TheSharedTextures();
    std::lock_guard<std::mutex> lock(shared.mutex);
    auto it = shared.byHandle.find(handle);
    // Null for an unknown handle, or when the storage is already being destroyed.
    return it == shared.byHandle.end() ? nullptr : it->second.lock();
}

bool TextureStorage::KeyHeldBy(const void* owner) {
    std::lock_guard<std::mutex> lock(keyMutex_);
    return keyOwner_ == owner;
}

HRESULT TextureStorage::AcquireSync(const void* owner, UINT64 key, DWORD milliseconds) {
    std::unique_lock<std::mutex> lock(keyMutex_);
    if (keyOwner_ == owner) return DXGI_ERROR_INVALID_CALL;  // not re-entrant
    // The wait ends when no one holds the key and the last release passed this key. Once Abandon
    // has run, the wait ends at once instead.
    auto ready = [&] { return abandoned_ || (keyOwner_ == nullptr && key_ == key); };
    if (milliseconds == INFINITE) {
        keyReleased_.wait(lock, ready);
    } else if (!keyReleased_.wait_for(lock, std::chrono::milliseconds(milliseconds), ready)) {
        return static_cast<HRESULT>(WAIT_TIMEOUT);
    }
    // Abandonment is checked before taking ownership, so an abandoned storage is never acquired.
    if (abandoned_) return static_cast<HRESULT>(WAIT_ABANDONED);
    keyOwner_ = owner;
    return S_OK;
}

HRESULT TextureStorage::ReleaseSync(const void* owner, UINT64 key) {
    std::lock_guard<std::mutex> lock(keyMutex_);
    if (keyOwner_ != owner) return DXGI_ERROR_INVALID_CALL;
    keyOwner_ = nullptr;
    // The key passed here is the one the next acquirer must ask for.
    key_ = key;
    keyReleased_.notify_all();
    return S_OK;
}

void TextureStorage::Abandon(const void* owner) {
    std::lock_guard<std::mutex> lock(keyMutex_);
    // Only the current holder can abandon. Waiters wake up and get WAIT_ABANDONED.
    if (keyOwner_ != owner) return;
    keyOwner_ = nullptr;
    abandoned_ = true;
    keyReleased_.notify_all();
}

StorageLock::StorageLock(std::vector<Storage*> storages) : storages_(std::move(storages)) {
    // Nulls are dropped, and the sort and dedupe lock each mutex once, in address order. Two
    // StorageLocks over overlapping sets then cannot deadlock.
    storages_.erase(std::remove(storages_.begin(), storages_.end(), nullptr), storages_.end());
    std::sort(storages_.begin(), storages_.end());
    storages_.erase(std::unique(storages_.begin(), storages_.end()), storages_.end());
    for (Storage* storage : storages_) storage->mutex.lock();
}

StorageLock::~StorageLock() {
    // Unlocks in reverse of the locking order.
    for (auto it = storages_.rbegin(); it != storages_.rend(); ++it) (*it)->mutex.unlock();
}

}  // namespace vsk::d3d11
