/*
 * Keeps the test-hook state that the runtime consults and tests drive, all behind one mutex in a
 * single object created with defaults on first use and never freed. The runtime asks it for
 * injected statuses by call name, the reported maximum version and capability answers. It also
 * feeds in the last initialize parameters and per-picture timings. The exported VskNvEnc_
 * functions set injections, version and capabilities and read the records back. Live-object
 * counters sit apart as atomics so the runtime can count without the lock. A reset restores
 * version, injections and capabilities but leaves recorded parameters, timings and counters as
 * they are.
 */
#include "Hooks.h"

#include <map>
#include <mutex>
#include <string>

namespace vsk::nvenc {
namespace {

// 11 << 4 is 176, and OR 1 gives 177 (0xB1), the form NvEncodeAPIGetMaxSupportedVersion reports;
// it differs from the byte layout of NVENCAPI_VERSION.
constexpr uint32_t kDefaultVersion = (NVENCAPI_MAJOR_VERSION << 4) | NVENCAPI_MINOR_VERSION;

// A pending failure for one call name: the first skip calls pass, the next count calls get status,
// then the entry is removed.
struct Injection {
    NVENCSTATUS status;
    uint32_t skip;
    uint32_t count;
};

// Every field is guarded by mutex; the Counters are kept outside it as atomics.
struct HookState {
    std::mutex mutex;
    uint32_t version = kDefaultVersion;
    std::map<std::string, Injection> injections;
    std::map<uint32_t, int> capabilities;
    bool haveInitializeParams = false;
    NV_ENC_INITIALIZE_PARAMS initializeParams{};
    NV_ENC_CONFIG config{};
    VskNvEncTimings timings{};
};

// Restores only the version, injections and capability answers; recorded initialize parameters and
// timings survive. Any capability without an entry answers 0, so after a reset only async encode
// reads 1.
void SetDefaults(HookState& state) {
    state.version = kDefaultVersion;
    state.injections.clear();
    state.capabilities.clear();
    state.capabilities[NV_ENC_CAPS_ASYNC_ENCODE_SUPPORT] = 1;
}

// Never destroyed: clients may call into the runtime while the process exits.
HookState& State() {
    // A function-local static is initialized once even with concurrent first callers, so
    // SetDefaults has run before any caller sees the state.
    static HookState* state = [] {
        auto* made = new HookState();
        SetDefaults(*made);
        return made;
    }();
    return *state;
}

}  // namespace

// Example: skip 2, count 1 gives no injection on the first two calls and the status on the third.
// The entry is then erased, so the fourth call passes again. count is at least 1 while an entry
// exists, because VskNvEnc_InjectStatus erases rather than storing zero, so the decrement cannot
// wrap.
std::optional<NVENCSTATUS> InjectedStatus(const char* call) {
    HookState& state = State();
    std::lock_guard<std::mutex> lock(state.mutex);
    // call must not be null: it becomes a std::string for the lookup and must match the stored
    // name exactly.
    auto it = state.injections.find(call);
    if (it == state.injections.end()) return std::nullopt;
    Injection& injection = it->second;
    if (injection.skip > 0) {
        --injection.skip;
        return std::nullopt;
    }
    const NVENCSTATUS status = injection.status;
    if (--injection.count == 0) state.injections.erase(it);
    return status;
}

uint32_t ReportedVersion() {
    HookState& state = State();
    std::lock_guard<std::mutex> lock(state.mutex);
    return state.version;
}

int CapabilityAnswer(NV_ENC_CAPS capsToQuery) {
    HookState& state = State();
    std::lock_guard<std::mutex> lock(state.mutex);
    auto it = state.capabilities.find(capsToQuery);
    // A capability with no entry answers 0.
    return it == state.capabilities.end() ? 0 : it->second;
}

Counters& Counts() {
    // Atomics, so the runtime counts without taking the state mutex; never freed, like the state.
    static Counters* counters = new Counters();
    return *counters;
}

void RecordInitializeParams(const NV_ENC_INITIALIZE_PARAMS& params, const NV_ENC_CONFIG& config) {
    HookState& state = State();
    std::lock_guard<std::mutex> lock(state.mutex);
    state.haveInitializeParams = true;
    state.initializeParams = params;
    // Only the pointer is cleared here; the configuration it pointed to is kept by value in
    // config.
    state.initializeParams.encodeConfig = nullptr;
    state.config = config;
}

void RecordTimings(double deviceWorkMs, double convertMs, double encodeMs) {
    HookState& state = State();
    std::lock_guard<std::mutex> lock(state.mutex);
    // pictures counts calls and each time is summed, so a per-picture average is a total divided
    // by pictures. For example, three calls of 2.0 ms encode give encodeMs 6.0.
    ++state.timings.pictures;
    state.timings.deviceWorkMs += deviceWorkMs;
    state.timings.convertMs += convertMs;
    state.timings.encodeMs += encodeMs;
}

}  // namespace vsk::nvenc

using namespace vsk::nvenc;

void VskNvEnc_SetMaxSupportedVersion(uint32_t version) {
    HookState& state = State();
    std::lock_guard<std::mutex> lock(state.mutex);
    state.version = version;
}

void VskNvEnc_InjectStatus(const char* call, NVENCSTATUS status, uint32_t skip, uint32_t count) {
    if (call == nullptr) return;
    HookState& state = State();
    std::lock_guard<std::mutex> lock(state.mutex);
    // A count of 0 removes any pending injection for that name. A nonzero count replaces the entry
    // whole, skip included.
    if (count == 0) {
        state.injections.erase(call);
    } else {
        state.injections[call] = {status, skip, count};
    }
}

void VskNvEnc_SetCapability(NV_ENC_CAPS capsToQuery, int value) {
    HookState& state = State();
    std::lock_guard<std::mutex> lock(state.mutex);
    // Setting 0 answers the same as having no entry.
    state.capabilities[capsToQuery] = value;
}

void VskNvEnc_Reset(void) {
    HookState& state = State();
    std::lock_guard<std::mutex> lock(state.mutex);
    SetDefaults(state);
}

VskNvEncCounts VskNvEnc_GetCounts(void) {
    Counters& counts = Counts();
    // Each counter is loaded separately, so while other threads run, the five values need not come
    // from one instant.
    return {counts.sessions.load(), counts.registrations.load(), counts.mappings.load(),
            counts.bitstreamBuffers.load(), counts.events.load()};
}

uint32_t VskNvEnc_GetUnknownUnmaps(void) { return Counts().unknownUnmaps.load(); }

BOOL VskNvEnc_GetLastInitializeParams(NV_ENC_INITIALIZE_PARAMS* params, NV_ENC_CONFIG* config) {
    HookState& state = State();
    std::lock_guard<std::mutex> lock(state.mutex);
    // FALSE until the runtime first records an initialize call; either output pointer may be null
    // to skip that copy.
    if (!state.haveInitializeParams) return FALSE;
    if (params != nullptr) *params = state.initializeParams;
    if (config != nullptr) *config = state.config;
    return TRUE;
}

VskNvEncTimings VskNvEnc_TakeTimings(void) {
    HookState& state = State();
    std::lock_guard<std::mutex> lock(state.mutex);
    const VskNvEncTimings taken = state.timings;
    // Taking resets the totals, so each call returns only what accumulated since the previous one.
    state.timings = {};
    return taken;
}
