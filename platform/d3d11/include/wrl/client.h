// Stand-in for <wrl/client.h>: Microsoft::WRL::ComPtr, the counted COM pointer (the subset in use).
#pragma once

#include <windows.h>

#include <cstddef>
#include <utility>

namespace Microsoft {
namespace WRL {

// Converting to T** or void** releases the held reference first, so the call that receives the
// address fills an empty pointer; the old object is dropped even if that call then fails.
template <class T>
class ComPtr;

namespace Details {

// What &comPtr gives: the pointer is released first, then its address is handed out.
template <class T>
class ComPtrRef {
public:
    explicit ComPtrRef(ComPtr<T>* ptr) : ptr_(ptr) {}
    operator T**() { return ptr_->ReleaseAndGetAddressOf(); }
    operator void**() { return reinterpret_cast<void**>(ptr_->ReleaseAndGetAddressOf()); }
    // Dereferencing gives the held pointer without releasing it.
    T* operator*() { return ptr_->Get(); }
    ComPtr<T>* Owner() const { return ptr_; }

private:
    ComPtr<T>* ptr_;
};

}  // namespace Details

template <class T>
class ComPtr {
public:
    using InterfaceType = T;

    ComPtr() noexcept = default;
    ComPtr(std::nullptr_t) noexcept {}
    // Adds its own reference, so wrapping a fresh object that came with one reference leaves two;
    // Attach takes over that one instead.
    ComPtr(T* ptr) noexcept : ptr_(ptr) { InternalAddRef(); }
    ComPtr(const ComPtr& other) noexcept : ptr_(other.ptr_) { InternalAddRef(); }
    template <class U>
    ComPtr(const ComPtr<U>& other) noexcept : ptr_(other.Get()) {
        InternalAddRef();
    }
    // Moves the reference over with no count change and leaves the source empty.
    ComPtr(ComPtr&& other) noexcept : ptr_(other.ptr_) { other.ptr_ = nullptr; }
    ~ComPtr() { InternalRelease(); }

    ComPtr& operator=(std::nullptr_t) noexcept {
        InternalRelease();
        return *this;
    }
    ComPtr& operator=(T* ptr) noexcept {
        // The temporary adds a reference to the new pointer before the swap hands it the old one
        // to release, so assigning the pointer already held keeps the object alive.
        ComPtr(ptr).Swap(*this);
        return *this;
    }
    ComPtr& operator=(const ComPtr& other) noexcept {
        ComPtr(other).Swap(*this);
        return *this;
    }
    ComPtr& operator=(ComPtr&& other) noexcept {
        ComPtr(std::move(other)).Swap(*this);
        return *this;
    }

    void Swap(ComPtr& other) noexcept { std::swap(ptr_, other.ptr_); }

    T* Get() const noexcept { return ptr_; }
    T* operator->() const noexcept { return ptr_; }
    explicit operator bool() const noexcept { return ptr_ != nullptr; }

    // &p is not the ComPtr's address but a ComPtrRef; GetAddressOf gives the slot without
    // releasing what it holds.
    Details::ComPtrRef<T> operator&() { return Details::ComPtrRef<T>(this); }
    T* const* GetAddressOf() const noexcept { return &ptr_; }
    T** GetAddressOf() noexcept { return &ptr_; }
    T** ReleaseAndGetAddressOf() noexcept {
        InternalRelease();
        return &ptr_;
    }

    // Takes over a reference without adding one.
    void Attach(T* ptr) noexcept {
        InternalRelease();
        ptr_ = ptr;
    }
    // Gives up the reference without releasing it.
    T* Detach() noexcept {
        T* ptr = ptr_;
        ptr_ = nullptr;
        return ptr;
    }
    // Returns what Release reports, or 0 when the pointer was already empty.
    unsigned long Reset() noexcept { return InternalRelease(); }

    HRESULT CopyTo(T** ptr) const noexcept {
        // Precondition: ptr is non-null. When this ComPtr is empty, null is written and S_OK is
        // still returned.
        InternalAddRef();
        *ptr = ptr_;
        return S_OK;
    }
    template <class U>
    HRESULT As(ComPtr<U>* other) const noexcept {
        // Precondition: this ComPtr is non-null. The target is released before the query, so it no
        // longer holds its old object whatever the result.
        return ptr_->QueryInterface(__uuidof(U), reinterpret_cast<void**>(other->ReleaseAndGetAddressOf()));
    }
    template <class U>
    HRESULT As(Details::ComPtrRef<U> other) const noexcept {
        return As(other.Owner());
    }

private:
    void InternalAddRef() const noexcept {
        if (ptr_ != nullptr) ptr_->AddRef();
    }
    unsigned long InternalRelease() noexcept {
        unsigned long count = 0;
        T* ptr = ptr_;
        if (ptr != nullptr) {
            // Cleared before Release, so anything run during the final release sees this ComPtr
            // empty instead of pointing at a freed object.
            ptr_ = nullptr;
            count = ptr->Release();
        }
        return count;
    }

    T* ptr_ = nullptr;
};

template <class T, class U>
bool operator==(const ComPtr<T>& a, const ComPtr<U>& b) noexcept {
    return a.Get() == b.Get();
}
template <class T, class U>
bool operator!=(const ComPtr<T>& a, const ComPtr<U>& b) noexcept {
    return a.Get() != b.Get();
}
template <class T>
bool operator==(const ComPtr<T>& a, std::nullptr_t) noexcept {
    return a.Get() == nullptr;
}
template <class T>
bool operator!=(const ComPtr<T>& a, std::nullptr_t) noexcept {
    return a.Get() != nullptr;
}

}  // namespace WRL
}  // namespace Microsoft

// IID_PPV_ARGS(&comPtr)
template <class T>
inline const IID& VskIidOfPointer(Microsoft::WRL::Details::ComPtrRef<T>) {
    return VskInterfaceId<T>::Get();
}
template <class T>
inline void** VskPpvOfPointer(Microsoft::WRL::Details::ComPtrRef<T> ref) {
    // The static_cast goes through operator void**, releasing what the ComPtr held before the call
    // fills it.
    return static_cast<void**>(ref);
}
