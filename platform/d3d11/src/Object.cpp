/*
 * Keeps live object counts per kind, the two-part reference count, COM interface lookup and a
 * table of injected failures keyed by call name. Each Object's constructor and destructor adjust
 * the counter for its kind, which LiveObjectCount sums. VskD3D11_InjectFailure fills the table
 * under its mutex and InjectedFailure consumes it: the first skip calls pass, then count calls
 * return the stored HRESULT.
 */
#include "Object.h"

#include <array>
#include <cstring>
#include <mutex>
#include <string>
#include <unordered_map>

#include "VskD3D11Test.h"

namespace vsk::d3d11 {
namespace {

// Names must follow Kind's order, since LiveObjectCount matches a name to its counter by index.
constexpr std::array<const char*, static_cast<size_t>(Kind::Count)> kKindNames = {
    "Device",           "DeviceContext",     "Buffer",        "Texture2D",    "ShaderResourceView",
    "RenderTargetView", "DepthStencilView",  "VertexShader",  "PixelShader",  "InputLayout",
    "SamplerState",     "RasterizerState",   "BlendState",    "DepthStencilState",
    "CommandList",      "Factory",           "Adapter"};

std::array<std::atomic<UINT>, static_cast<size_t>(Kind::Count)> g_live{};

struct Failure {
    HRESULT hr;
    UINT skip;
    UINT count;
};

struct Failures {
    std::mutex mutex;
    std::unordered_map<std::string, Failure> byCall;
};

Failures& TheFailures() {
    // Allocated and never freed, so calls made while statics are being destroyed still find it.
    static Failures* failures = new Failures();
    return *failures;
}

}  // namespace

Object::Object(Kind kind) : kind_(kind) { ++g_live[static_cast<size_t>(kind_)]; }

Object::~Object() { --g_live[static_cast<size_t>(kind_)]; }

// fetch_add returns the old value, so its high half plus one is the new public count: old
// 0x100000003 gives 1, and 2 is returned.
ULONG Object::AddPublic() { return static_cast<ULONG>((counts_.fetch_add(kPublicOne) >> 32) + 1); }

ULONG Object::ReleasePublic() {
    AddInternal();  // keeps the object while it reacts to the release
    const auto remaining = static_cast<ULONG>((counts_.fetch_sub(kPublicOne) >> 32) - 1);
    if (remaining == 0) OnLastPublicRelease();
    ReleaseInternal();
    return remaining;
}

void Object::AddInternal() { counts_.fetch_add(1); }

void Object::ReleaseInternal() {
    // An old value of 1 means the public half is already zero and this was the last internal
    // reference.
    if (counts_.fetch_sub(1) == 1) delete this;
}

UINT LiveObjectCount(const char* kindName) {
    UINT total = 0;
    for (size_t i = 0; i < kKindNames.size(); ++i) {
        if (kindName == nullptr || std::strcmp(kindName, kKindNames[i]) == 0) total += g_live[i].load();
    }
    return total;
}

HRESULT QueryFrom(REFIID riid, void** ppv, std::initializer_list<InterfaceEntry> entries) {
    if (ppv == nullptr) return E_POINTER;
    *ppv = nullptr;
    for (const auto& entry : entries) {
        // IUnknown is answered by the first entry alone.
        if (entry.iid == riid || (riid == IID_IUnknown && &entry == entries.begin())) {
            entry.iface->AddRef();
            *ppv = entry.iface;
            return S_OK;
        }
    }
    return E_NOINTERFACE;
}

HRESULT InjectedFailure(const char* call) {
    auto& failures = TheFailures();
    std::lock_guard<std::mutex> lock(failures.mutex);
    auto it = failures.byCall.find(call);
    if (it == failures.byCall.end()) return S_OK;
    Failure& failure = it->second;
    if (failure.skip > 0) {
        --failure.skip;
        return S_OK;
    }
    const HRESULT hr = failure.hr;
    // With skip 1 and count 2, the first call passes and the next two fail before the entry is
    // erased.
    if (--failure.count == 0) failures.byCall.erase(it);
    return hr;
}

}  // namespace vsk::d3d11

UINT VskD3D11_GetLiveObjectCount(const char* kind) { return vsk::d3d11::LiveObjectCount(kind); }

void VskD3D11_InjectFailure(const char* call, HRESULT hr, UINT skip, UINT count) {
    if (call == nullptr) return;
    auto& failures = vsk::d3d11::TheFailures();
    std::lock_guard<std::mutex> lock(failures.mutex);
    // A count of zero removes the entry; otherwise any earlier entry for the call is replaced.
    if (count == 0) {
        failures.byCall.erase(call);
    } else {
        failures.byCall[call] = {hr, skip, count};
    }
}

void VskD3D11_ClearInjectedFailures(void) {
    auto& failures = vsk::d3d11::TheFailures();
    std::lock_guard<std::mutex> lock(failures.mutex);
    failures.byCall.clear();
}
