// _beginthreadex threads: their handles signal the end and carry the result.
#include <gtest/gtest.h>
#include <process.h>
#include <windows.h>

namespace {

// Shared between the test and its thread: the thread blocks on release and then returns result as
// its exit code.
struct Gate {
    HANDLE release;
    unsigned result;
};

// Waits on the gate's event without a timeout, then returns the gate's result, which becomes the
// thread's exit code.
unsigned __stdcall WaitAtGate(void* argument) {
    auto* gate = static_cast<Gate*>(argument);
    WaitForSingleObject(gate->release, INFINITE);
    return gate->result;
}

TEST(Win32Thread, HandleSignalsWhenTheThreadEnds) {
    // A manual-reset event, created unsignalled, so the thread stays blocked until SetEvent and
    // the event stays set afterwards.
    Gate gate{CreateEventW(nullptr, TRUE, FALSE, nullptr), 7};
    unsigned id = 0;
    HANDLE thread = reinterpret_cast<HANDLE>(_beginthreadex(nullptr, 0, WaitAtGate, &gate, 0, &id));
    ASSERT_NE(thread, nullptr);
    EXPECT_NE(id, 0u);
    // While the gate is closed the thread cannot end, so a 20 ms wait on its handle must time out
    // and the exit code must read STILL_ACTIVE.
    EXPECT_EQ(WaitForSingleObject(thread, 20), WAIT_TIMEOUT);
    DWORD code = 0;
    EXPECT_TRUE(GetExitCodeThread(thread, &code));
    EXPECT_EQ(code, STILL_ACTIVE);

    SetEvent(gate.release);
    EXPECT_EQ(WaitForSingleObject(thread, INFINITE), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForSingleObject(thread, 0), WAIT_OBJECT_0);  // stays signalled
    EXPECT_TRUE(GetExitCodeThread(thread, &code));
    // The exit code is WaitAtGate's return value, the 7 put in the gate.
    EXPECT_EQ(code, 7u);
    EXPECT_TRUE(CloseHandle(thread));
    CloseHandle(gate.release);
}

TEST(Win32Thread, ClosingTheHandleLeavesTheThreadRunning) {
    Gate gate{CreateEventW(nullptr, TRUE, FALSE, nullptr), 0};
    HANDLE done = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    // Lives on this test's stack; the test waits on done before returning, and the thread sets
    // done after its last use of the gate.
    struct Work {
        Gate* gate;
        HANDLE done;
    } work{&gate, done};
    HANDLE thread = reinterpret_cast<HANDLE>(_beginthreadex(
        nullptr, 0,
        [](void* argument) -> unsigned {
            auto* w = static_cast<Work*>(argument);
            WaitAtGate(w->gate);
            SetEvent(w->done);
            return 0;
        },
        &work, 0, nullptr));
    ASSERT_NE(thread, nullptr);
    // The handle is closed before the gate opens, so the done event is the only way left to see
    // the thread finish.
    EXPECT_TRUE(CloseHandle(thread));
    SetEvent(gate.release);
    EXPECT_EQ(WaitForSingleObject(done, 10000), WAIT_OBJECT_0);
    CloseHandle(done);
    CloseHandle(gate.release);
}

TEST(Win32Thread, RefusesWhatItCannotStart) {
    // A null start routine must be refused with 0 instead of a thread.
    EXPECT_EQ(_beginthreadex(nullptr, 0, nullptr, nullptr, 0, nullptr), 0u);
    Gate gate{nullptr, 0};
    // A suspended start is refused with 0, so no thread ever waits on this gate's null event.
    EXPECT_EQ(_beginthreadex(nullptr, 0, WaitAtGate, &gate, 4 /* CREATE_SUSPENDED */, nullptr), 0u);
}

}  // namespace
