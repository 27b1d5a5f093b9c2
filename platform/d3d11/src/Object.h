// Reference counting of the layer's COM objects, their live counts and the COM glue.
//
// Each object has two counts: the public one of AddRef/Release and an internal one held by the
// runtime (views on their resource, contexts on bound objects, command lists on what they
// recorded, children on their device). An object is deleted when both reach zero.
#pragma once

#include <d3d11.h>

#include <atomic>
#include <cstdint>
#include <initializer_list>
#include <utility>

namespace vsk::d3d11 {

enum class Kind {
    Device,
    DeviceContext,
    Buffer,
    Texture2D,
    ShaderResourceView,
    RenderTargetView,
    DepthStencilView,
    VertexShader,
    PixelShader,
    InputLayout,
    SamplerState,
    RasterizerState,
    BlendState,
    DepthStencilState,
    CommandList,
    Factory,
    Adapter,
    Count
};

class Object {
public:
    explicit Object(Kind kind);
    virtual ~Object();
    Object(const Object&) = delete;
    Object& operator=(const Object&) = delete;

    ULONG AddPublic();
    ULONG ReleasePublic();
    void AddInternal();
    void ReleaseInternal();

protected:
    // The application let go of its last reference; the object may live on internally.
    virtual void OnLastPublicRelease() {}

private:
    static constexpr uint64_t kPublicOne = uint64_t{1} << 32;
    std::atomic<uint64_t> counts_{kPublicOne};  // public count in the high half
    const Kind kind_;
};

UINT LiveObjectCount(const char* kindName);

// An internal reference.
template <class T>
class Ref {
public:
    Ref() = default;
    Ref(T* object) : object_(object) {  // NOLINT: implicit, like a pointer
        if (object_ != nullptr) object_->AddInternal();
    }
    Ref(const Ref& other) : Ref(other.object_) {}
    Ref(Ref&& other) noexcept : object_(std::exchange(other.object_, nullptr)) {}
    ~Ref() { Reset(); }
    Ref& operator=(Ref other) noexcept {
        std::swap(object_, other.object_);
        return *this;
    }
    void Reset() {
        if (object_ != nullptr) std::exchange(object_, nullptr)->ReleaseInternal();
    }
    T* Get() const { return object_; }
    T* operator->() const { return object_; }
    explicit operator bool() const { return object_ != nullptr; }

private:
    T* object_ = nullptr;
};

// Hands an object out to the application: one more public reference.
template <class I>
I* GiveOut(I* iface) {
    if (iface != nullptr) iface->AddRef();
    return iface;
}

struct InterfaceEntry {
    const IID& iid;
    IUnknown* iface;
};

// QueryInterface over the interfaces an object offers; the first one also answers IUnknown.
HRESULT QueryFrom(REFIID riid, void** ppv, std::initializer_list<InterfaceEntry> entries);

// Returns the injected failure for `call`, or S_OK when the call is to run as usual.
HRESULT InjectedFailure(const char* call);

#define VSK_COM_REFCOUNT                                                   \
    ULONG STDMETHODCALLTYPE AddRef() override { return AddPublic(); }      \
    ULONG STDMETHODCALLTYPE Release() override { return ReleasePublic(); }

class Device;

// A device child: keeps its device alive and answers GetDevice.
template <class Iface>
class DeviceChild : public Iface, public Object {
public:
    DeviceChild(Kind kind, Device* device);
    ~DeviceChild() override;
    void STDMETHODCALLTYPE GetDevice(ID3D11Device** ppDevice) override;
    Device* Owner() const { return device_; }

    VSK_COM_REFCOUNT

protected:
    DeviceChild(Kind kind, Device* device, bool holdDevice);

private:
    Device* device_;
    bool holdsDevice_;
};

// Implemented with the device.
void RetainDevice(Device* device);
void ReleaseDevice(Device* device);
ID3D11Device* DeviceInterface(Device* device);
// Runs what the device's immediate context has queued.
void RunQueuedWork(Device* device);

template <class Iface>
DeviceChild<Iface>::DeviceChild(Kind kind, Device* device) : DeviceChild(kind, device, true) {}

template <class Iface>
DeviceChild<Iface>::DeviceChild(Kind kind, Device* device, bool holdDevice)
    : Object(kind), device_(device), holdsDevice_(holdDevice) {
    if (holdsDevice_) RetainDevice(device_);
}

template <class Iface>
DeviceChild<Iface>::~DeviceChild() {
    if (holdsDevice_) ReleaseDevice(device_);
}

template <class Iface>
void DeviceChild<Iface>::GetDevice(ID3D11Device** ppDevice) {
    if (ppDevice != nullptr) *ppDevice = GiveOut(DeviceInterface(device_));
}

// Validation-only creation (null output) reports S_FALSE, as Direct3D does.
template <class I, class T>
HRESULT Hand(T* created, I** out) {
    if (out == nullptr) {
        created->ReleasePublic();
        return S_FALSE;
    }
    *out = created;
    return S_OK;
}

}  // namespace vsk::d3d11
