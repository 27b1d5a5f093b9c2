/*
 * Provides the core's exported functions for tests. Each export appends a text record of its call
 * to one process-wide State under its mutex, and the getters hand back whatever the test stored
 * with the Set functions. The three encoding exports also log an EncodingCall and run inside an
 * EncodingScope, which counts overlapping calls with atomics and waits out the configured delay.
 * The state is a function-local static that lives for the whole process, so tests call Reset to
 * start from known values. The clock is only a counter that the test sets or advances.
 */
#include "FakeCore.h"

#include <atomic>
#include <mutex>
#include <thread>

#include "IUnityInterface.h"
#include "VeskXRCore.h"

namespace fake_core {

namespace {

// Handed out by VSK_GetEyeData until a test calls SetEyeData. Reset restores it.
const EyeData kDefaultEyeData{0.051876f, 1000.0f, -0.05575f, 0.05575f, -0.05575f, 0.05575f, 0.0f};

// Every field except the two atomics is read and written under mutex. The atomics let
// EncodingScope track running calls without taking the lock.
struct State {
    std::mutex mutex;
    HeadPose headPose{};
    ControllerData controllers[2]{};
    EyeData eyeData = kDefaultEyeData;
    bool ready = false;
    std::vector<std::string> calls;
    std::vector<EncodingCall> encodingCalls;
    std::chrono::microseconds encodingDelay{0};
    int64_t clockMs = 0;
    std::atomic<int> encodingInside{0};
    std::atomic<int> encodingOverlaps{0};
};

// A function-local static is built on first use, with initialization that C++11 makes thread-safe.
// It is shared by every test in the process.
State& Get() {
    static State state;
    return state;
}

// Takes the text by value and moves it into the log while holding the lock.
void Record(std::string call) {
    State& state = Get();
    std::lock_guard<std::mutex> lock(state.mutex);
    state.calls.push_back(std::move(call));
}

// Marks an encoding export running for its lifetime and counts the ones it meets.
class EncodingScope {
public:
    // fetch_add returns the count from before this call. A non-zero value means another encoding
    // export is still inside, so this call is counted as an overlap.
    explicit EncodingScope(EncodingCall call) {
        State& state = Get();
        if (state.encodingInside.fetch_add(1) != 0) ++state.encodingOverlaps;
        std::chrono::microseconds delay;
        {
            std::lock_guard<std::mutex> lock(state.mutex);
            state.encodingCalls.push_back(call);
            // The delay is read under the lock, but the sleep below happens after the lock is
            // released. This lets other exports record and enter while this one waits, which is
            // what makes overlaps observable.
            delay = state.encodingDelay;
        }
        if (delay.count() > 0) std::this_thread::sleep_for(delay);
    }
    // Decrementing on exit lets the next call that does not overlap see zero again.
    ~EncodingScope() { --Get().encodingInside; }
    // Copying is disabled because a copy would decrement encodingInside a second time.
    EncodingScope(const EncodingScope&) = delete;
    EncodingScope& operator=(const EncodingScope&) = delete;
};

}  // namespace

// encodingInside is not touched here. It returns to zero only as each running EncodingScope ends.
void Reset() {
    State& state = Get();
    std::lock_guard<std::mutex> lock(state.mutex);
    state.headPose = HeadPose{};
    state.controllers[0] = state.controllers[1] = ControllerData{};
    state.eyeData = kDefaultEyeData;
    state.ready = false;
    state.calls.clear();
    state.encodingCalls.clear();
    state.encodingDelay = std::chrono::microseconds(0);
    state.encodingOverlaps = 0;
    state.clockMs = 0;
}

void SetHeadPose(const HeadPose& pose) {
    std::lock_guard<std::mutex> lock(Get().mutex);
    Get().headPose = pose;
}

void SetControllers(const ControllerData& left, const ControllerData& right) {
    std::lock_guard<std::mutex> lock(Get().mutex);
    Get().controllers[0] = left;
    Get().controllers[1] = right;
}

void SetEyeData(const EyeData& eyeData) {
    std::lock_guard<std::mutex> lock(Get().mutex);
    Get().eyeData = eyeData;
}

void SetClientReady(bool ready) {
    std::lock_guard<std::mutex> lock(Get().mutex);
    Get().ready = ready;
}

// Returns a copy taken under the lock, so the caller can inspect it while exports keep recording.
std::vector<std::string> Calls() {
    std::lock_guard<std::mutex> lock(Get().mutex);
    return Get().calls;
}

// Clears both logs but keeps the delay, the overlap count and every set value.
void ClearCalls() {
    std::lock_guard<std::mutex> lock(Get().mutex);
    Get().calls.clear();
    Get().encodingCalls.clear();
}

std::vector<EncodingCall> EncodingCalls() {
    std::lock_guard<std::mutex> lock(Get().mutex);
    return Get().encodingCalls;
}

void SetEncodingDelay(std::chrono::microseconds delay) {
    std::lock_guard<std::mutex> lock(Get().mutex);
    Get().encodingDelay = delay;
}

// Reads the atomic without taking the lock.
int EncodingOverlaps() { return Get().encodingOverlaps; }

int64_t ClockMs() {
    std::lock_guard<std::mutex> lock(Get().mutex);
    return Get().clockMs;
}

void SetClockMs(int64_t ms) {
    std::lock_guard<std::mutex> lock(Get().mutex);
    Get().clockMs = ms;
}

// FetchClockNowMs reads this value through ClockMs, so advancing it moves the plug-in's clock.
void AdvanceClockMs(int64_t ms) {
    std::lock_guard<std::mutex> lock(Get().mutex);
    Get().clockMs += ms;
}

}  // namespace fake_core

using fake_core::Get;

void VSK_Start_PC() { fake_core::Record("VSK_Start_PC"); }

void VSK_OnDestroy_PC() { fake_core::Record("VSK_OnDestroy_PC"); }

// std::to_string prints a float with six decimals, so 0.016 is recorded as
// "VSK_Update_PC(0.016000)".
void VSK_Update_PC(float deltaTime) { fake_core::Record("VSK_Update_PC(" + std::to_string(deltaTime) + ")"); }

namespace fake_core {
namespace {

// Waits the same configured delay as EncodingScope, but logs no EncodingCall and counts no
// overlap.
void StayInside() {
    std::chrono::microseconds delay;
    {
        std::lock_guard<std::mutex> lock(Get().mutex);
        delay = Get().encodingDelay;
    }
    if (delay.count() > 0) std::this_thread::sleep_for(delay);
}

}  // namespace
}  // namespace fake_core

void VSK_ConnectClient(const char* ip, int32_t port) {
    // The call is recorded before the wait, so it shows in Calls as it enters. ip must not be
    // null.
    fake_core::Record(std::string("VSK_ConnectClient(") + ip + "," + std::to_string(port) + ")");
    fake_core::StayInside();
}

bool VSK_ClientIsReady() {
    fake_core::Record("VSK_ClientIsReady");
    fake_core::StayInside();
    std::lock_guard<std::mutex> lock(Get().mutex);
    // ready is read after the wait, so a SetClientReady made during the delay is still seen.
    return Get().ready;
}

void VSK_GetPredictedHeadPose(HeadPose* pose) {
    fake_core::Record("VSK_GetPredictedHeadPose");
    // pose must not be null. It is written while holding the lock.
    std::lock_guard<std::mutex> lock(Get().mutex);
    *pose = Get().headPose;
}

void VSK_GetControllerData(ControllerData* left, ControllerData* right) {
    fake_core::Record("VSK_GetControllerData");
    std::lock_guard<std::mutex> lock(Get().mutex);
    *left = Get().controllers[0];
    *right = Get().controllers[1];
}

void VSK_GetEyeData(EyeData* eyeData) {
    fake_core::Record("VSK_GetEyeData");
    std::lock_guard<std::mutex> lock(Get().mutex);
    *eyeData = Get().eyeData;
}

// Only the length is recorded; the bytes are never read.
void VSK_PushToBuffer(const uint8_t*, int32_t length) {
    fake_core::Record("VSK_PushToBuffer(" + std::to_string(length) + ")");
}

void VSK_StartEncode(const EncodingParams* p) {
    fake_core::EncodingCall call;
    call.kind = fake_core::EncodingCall::Kind::Start;
    // p must not be null. The copy is logged when the scope is constructed, so it appears in
    // EncodingCalls on entry.
    call.params = *p;
    const fake_core::EncodingScope scope(call);
    // This runs after the scope's wait, so the call appears in Calls only as it leaves.
    fake_core::Record("VSK_StartEncode(" + std::to_string(p->width) + "x" + std::to_string(p->height) + "," +
                      std::to_string(p->frameRate) + "fps," + std::to_string(p->bitRate) + "Mbit,idr" +
                      std::to_string(p->idrPeriod) + ",array" + std::to_string(p->textureArray) + ",thread" +
                      std::to_string(p->threadMode) + ")");
}

void VSK_EncodeFrame(HeadPose pose, ID3D11Texture2D* texture1, ID3D11Texture2D* texture2, std::ostream* dumpStream) {
    fake_core::EncodingCall call;
    call.kind = fake_core::EncodingCall::Kind::Encode;
    call.pose = pose;
    call.texture1 = texture1;
    // The texture and stream pointers are stored as given and never dereferenced.
    call.texture2 = texture2;
    call.dumpStream = dumpStream;
    const fake_core::EncodingScope scope(call);
    fake_core::Record("VSK_EncodeFrame");
}

void VSK_ShutdownEncode() {
    fake_core::EncodingCall call;
    call.kind = fake_core::EncodingCall::Kind::Shutdown;
    const fake_core::EncodingScope scope(call);
    fake_core::Record("VSK_ShutdownEncode");
}

// The callback is neither stored nor called.
void RegisterDebugCallback_Core(DebugCallback) { fake_core::Record("RegisterDebugCallback_Core"); }

// The real core carries its own Unity entries under the same names as the plug-in's.
extern "C" void UnityPluginLoad(IUnityInterfaces*) { fake_core::Record("core UnityPluginLoad"); }
extern "C" void UnityPluginUnload() { fake_core::Record("core UnityPluginUnload"); }
