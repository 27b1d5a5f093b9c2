/*
 * Holds the runtime's test bookkeeping in one process-wide Hooks record behind a single mutex:
 * per-kind live counts, per-name call counts, injected results, a queue of scripted outputs, the
 * properties set on the last created component, and summed encode timings. Runtime code feeds it
 * through LiveObject, InjectedResult, CountCall, TakeScriptedOutput, ComponentCreated, PropertySet
 * and AddEncodeTimings. Tests read and steer the same record through the function table that
 * VskAmfTest_GetHooks exports. Reset leaves the live counts and the last component untouched, so
 * objects that outlive a reset still count themselves out correctly.
 */
#include "TestHooks.h"

#include <VskWin32Test.h>

#include <array>
#include <deque>
#include <map>
#include <mutex>
#include <string>

#include "Buffer.h"
#include "VskAmfTest.h"
#include "amf/core/Factory.h"

namespace vsk::amfrt {

namespace {

// The next `skip` calls run as usual, the `count` calls after them answer `result`, and later
// calls run as usual again. For example, skip 1 and count 2 make calls 2 and 3 fail and leave
// calls 1 and 4 untouched.
struct Injection {
    AMF_RESULT result = AMF_OK;
    unsigned skip = 0;
    unsigned count = 0;
};

struct Hooks {
    std::mutex mutex;
    // Indexed by the LiveKind value; its order Context, Component, Surface, Buffer must match the
    // `kinds` names in GetLiveCount.
    std::array<unsigned, 4> live{};
    std::map<std::string, Injection> injections;
    std::map<std::string, unsigned> calls;
    std::deque<VskAmfScriptedOutput> outputs;
    bool outputsHeld = false;
    // Only this component's property sets are recorded; it is compared by address and never
    // dereferenced.
    const void* lastComponent = nullptr;
    std::vector<VskAmfPropertySet> properties;
    VskAmfEncodeTimings timings;
};

// Never destroyed: objects may still count themselves out while the process ends.
Hooks& State() {
    static Hooks* hooks = new Hooks();
    return *hooks;
}

}  // namespace

LiveObject::LiveObject(LiveKind kind) : mKind(kind) {
    Hooks& hooks = State();
    std::lock_guard<std::mutex> lock(hooks.mutex);
    ++hooks.live[static_cast<size_t>(kind)];
}

LiveObject::~LiveObject() {
    Hooks& hooks = State();
    std::lock_guard<std::mutex> lock(hooks.mutex);
    --hooks.live[static_cast<size_t>(mKind)];
}

bool InjectedResult(const char* call, AMF_RESULT* result) {
    Hooks& hooks = State();
    std::lock_guard<std::mutex> lock(hooks.mutex);
    // Counted before the injection check, so calls that are injected, skipped or exhausted all
    // show up in GetCallCount.
    ++hooks.calls[call];
    const auto it = hooks.injections.find(call);
    if (it == hooks.injections.end()) return false;
    Injection& injection = it->second;
    if (injection.skip > 0) {
        --injection.skip;
        return false;
    }
    // An exhausted entry stays in the map but no longer answers; only SetResult or Reset replaces
    // or drops it.
    if (injection.count == 0) return false;
    --injection.count;
    *result = injection.result;
    return true;
}

void CountCall(const char* call) {
    Hooks& hooks = State();
    std::lock_guard<std::mutex> lock(hooks.mutex);
    ++hooks.calls[call];
}

bool TakeScriptedOutput(AMF_RESULT* result, amf::AMFData** data) {
    VskAmfScriptedOutput output;
    {
        Hooks& hooks = State();
        std::lock_guard<std::mutex> lock(hooks.mutex);
        // The output is popped under the lock, but its buffer is built after the lock is released.
        if (hooks.outputs.empty()) return false;
        output = std::move(hooks.outputs.front());
        hooks.outputs.pop_front();
    }
    *result = output.result;
    *data = nullptr;
    if (output.hasData) {
        auto* buffer = new HostBuffer(std::move(output.bytes));
        // The index property is set only when the script names one; an empty name leaves the
        // buffer without properties.
        if (!output.indexProperty.empty()) {
            buffer->SetProperty(output.indexProperty.c_str(), output.index);
        }
        HandOut(buffer, data);
    }
    return true;
}

bool OutputsHeld() {
    Hooks& hooks = State();
    std::lock_guard<std::mutex> lock(hooks.mutex);
    return hooks.outputsHeld;
}

void ComponentCreated(const void* component) {
    Hooks& hooks = State();
    std::lock_guard<std::mutex> lock(hooks.mutex);
    hooks.lastComponent = component;
    // A new component starts an empty record, so GetPropertiesSet shows only the newest
    // component's properties.
    hooks.properties.clear();
}

void PropertySet(const void* component, const wchar_t* name, const amf::AMFVariantStruct& value, bool beforeInit) {
    Hooks& hooks = State();
    std::lock_guard<std::mutex> lock(hooks.mutex);
    if (component == hooks.lastComponent) {
        hooks.properties.push_back({name, value, beforeInit});
    }
}

void AddEncodeTimings(double convertMs, double encodeMs) {
    Hooks& hooks = State();
    std::lock_guard<std::mutex> lock(hooks.mutex);
    ++hooks.timings.frames;
    hooks.timings.convertMs += convertMs;
    hooks.timings.encodeMs += encodeMs;
}

}  // namespace vsk::amfrt

namespace vsk::amfrt {

namespace {

void SetResult(const char* call, AMF_RESULT result, unsigned skip, unsigned count) {
    if (call == nullptr) return;
    auto& hooks = State();
    std::lock_guard<std::mutex> lock(hooks.mutex);
    // Assignment replaces any earlier entry for the same name, including its remaining skip and
    // count.
    hooks.injections[call] = {result, skip, count};
}

void QueueOutput(const VskAmfScriptedOutput& output) {
    auto& hooks = State();
    std::lock_guard<std::mutex> lock(hooks.mutex);
    hooks.outputs.push_back(output);
}

void HoldOutputs(bool hold) {
    auto& hooks = State();
    std::lock_guard<std::mutex> lock(hooks.mutex);
    hooks.outputsHeld = hold;
}

unsigned ScriptedOutputsLeft() {
    auto& hooks = State();
    std::lock_guard<std::mutex> lock(hooks.mutex);
    return static_cast<unsigned>(hooks.outputs.size());
}

void Reset() {
    auto& hooks = State();
    std::lock_guard<std::mutex> lock(hooks.mutex);
    hooks.injections.clear();
    hooks.calls.clear();
    hooks.outputs.clear();
    hooks.outputsHeld = false;
    hooks.properties.clear();
    hooks.timings = {};
}

unsigned GetCallCount(const char* call) {
    if (call == nullptr) return 0;
    auto& hooks = State();
    std::lock_guard<std::mutex> lock(hooks.mutex);
    const auto it = hooks.calls.find(call);
    return it == hooks.calls.end() ? 0 : it->second;
}

unsigned GetLiveCount(const char* kind) {
    if (kind == nullptr) return 0;
    const std::string name = kind;
    // This kind is not kept in `live`; it is answered from the Win32 layer's count of loads of the
    // runtime library, which AMFFactoryHelper raises once per reference.
    if (name == "RuntimeReference") {
        return VskWin32_GetLibraryLoadCount(AMF_DLL_NAME);
    }
    static const std::array<const char*, 4> kinds = {"Context", "Component", "Surface", "Buffer"};
    auto& hooks = State();
    std::lock_guard<std::mutex> lock(hooks.mutex);
    for (size_t i = 0; i < kinds.size(); ++i) {
        if (name == kinds[i]) return hooks.live[i];
    }
    // A kind name that is not known counts 0 rather than failing.
    return 0;
}

std::vector<VskAmfPropertySet> GetPropertiesSet() {
    auto& hooks = State();
    std::lock_guard<std::mutex> lock(hooks.mutex);
    return hooks.properties;
}

VskAmfEncodeTimings GetEncodeTimings() {
    auto& hooks = State();
    std::lock_guard<std::mutex> lock(hooks.mutex);
    return hooks.timings;
}

// Positional aggregate initialisation: the order of these functions must follow the field order of
// VskAmfTestHooks.
const VskAmfTestHooks kHooks = {SetResult,    QueueOutput,  ScriptedOutputsLeft, Reset,      GetCallCount,
                                GetLiveCount, GetPropertiesSet, GetEncodeTimings,  HoldOutputs};

}  // namespace

}  // namespace vsk::amfrt

// C linkage and default visibility let a client find this by name with GetProcAddress; the table
// it returns is static for the life of the loaded library.
extern "C" __attribute__((visibility("default"))) const VskAmfTestHooks* VskAmfTest_GetHooks() {
    return &vsk::amfrt::kHooks;
}
