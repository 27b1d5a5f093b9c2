// Events and mutexes: states, time-outs, names and ownership across threads.
#include <gtest/gtest.h>
#include <process.h>
#include <windows.h>

#include <atomic>
#include <thread>
#include <vector>

#include "VskWin32Test.h"

namespace {

// Long enough never to expire on a loaded machine when the awaited thing does happen.
constexpr DWORD kGenerous = 10000;

// These are the expected results of two zero-time waits made straight after `CreateEventW` with
// these arguments.
struct EventCase {
    BOOL manualReset;
    BOOL initialState;
    DWORD firstWait;
    DWORD secondWait;
};

TEST(Win32Event, InitialStateAndResetMode) {
    const EventCase cases[] = {
        {FALSE, TRUE, WAIT_OBJECT_0, WAIT_TIMEOUT},   // auto-reset: one wait consumes the signal
        {FALSE, FALSE, WAIT_TIMEOUT, WAIT_TIMEOUT},
        {TRUE, TRUE, WAIT_OBJECT_0, WAIT_OBJECT_0},  // manual-reset: stays signalled
        {TRUE, FALSE, WAIT_TIMEOUT, WAIT_TIMEOUT},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "manual " << c.manualReset << " initial " << c.initialState);
        HANDLE event = CreateEventW(nullptr, c.manualReset, c.initialState, nullptr);
        ASSERT_NE(event, nullptr);
        EXPECT_EQ(WaitForSingleObject(event, 0), c.firstWait);
        EXPECT_EQ(WaitForSingleObject(event, 0), c.secondWait);
        EXPECT_TRUE(SetEvent(event));
        // After the initial checks, each event type behaves the same: `SetEvent` signals it and
        // `ResetEvent` clears it.
        EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_OBJECT_0);
        EXPECT_TRUE(ResetEvent(event));
        EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_TIMEOUT);
        EXPECT_TRUE(CloseHandle(event));
    }
}

TEST(Win32Event, TimedWaitExpiresWithoutSignal) {
    HANDLE event = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    // The 30 ms wait is short because no signal ever comes.
    EXPECT_EQ(WaitForSingleObject(event, 30), WAIT_TIMEOUT);
    CloseHandle(event);
}

TEST(Win32Event, SetOnAnotherThreadWakesAnInfiniteWait) {
    HANDLE event = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    // The setter may run before or after the wait starts; either way, the infinite wait returns
    // signalled.
    std::thread setter([event] { SetEvent(event); });
    EXPECT_EQ(WaitForSingleObject(event, INFINITE), WAIT_OBJECT_0);
    setter.join();
    CloseHandle(event);
}

// Both waiters are given 300 ms. A single `SetEvent` on an auto-reset event frees exactly one of
// them, even if it is set before either starts waiting, so the other times out.
TEST(Win32Event, AutoResetReleasesOneWaiterPerSignal) {
    HANDLE event = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    std::atomic<int> woken{0};
    std::vector<std::thread> waiters;
    for (int i = 0; i < 2; ++i) {
        waiters.emplace_back([&] {
            if (WaitForSingleObject(event, 300) == WAIT_OBJECT_0) ++woken;
        });
    }
    SetEvent(event);
    for (auto& waiter : waiters) waiter.join();
    EXPECT_EQ(woken.load(), 1);
    CloseHandle(event);
}

TEST(Win32Mutex, NameFindsTheSameObjectAndOwnerExcludesOthers) {
    HANDLE first = CreateMutexW(nullptr, FALSE, L"vesk test mutex shared");
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(GetLastError(), ERROR_SUCCESS);
    HANDLE second = CreateMutexW(nullptr, FALSE, L"vesk test mutex shared");
    ASSERT_NE(second, nullptr);
    // Opening an existing name returns a new handle to the same object and reports
    // `ERROR_ALREADY_EXISTS`.
    EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
    EXPECT_NE(first, second);

    ASSERT_EQ(WaitForSingleObject(first, 0), WAIT_OBJECT_0);
    DWORD whileOwned = 0;
    // Another thread waiting through the second handle times out while the main thread owns the
    // mutex through the first, which shows both handles reach the same mutex.
    std::thread([&] { whileOwned = WaitForSingleObject(second, 50); }).join();
    EXPECT_EQ(whileOwned, WAIT_TIMEOUT);

    DWORD afterRelease = 0;
    // This thread's wait can only finish once the main thread releases; it then releases the mutex
    // itself, so ownership does not end abandoned.
    std::thread other([&] {
        afterRelease = WaitForSingleObject(second, kGenerous);
        ReleaseMutex(second);
    });
    EXPECT_TRUE(ReleaseMutex(first));
    other.join();
    EXPECT_EQ(afterRelease, WAIT_OBJECT_0);
    CloseHandle(first);
    CloseHandle(second);
}

TEST(Win32Mutex, RecursiveOwnershipNeedsAsManyReleases) {
    HANDLE mutex = CreateMutexW(nullptr, TRUE, nullptr);  // owned from the start
    // Created owned, one further wait on the owning thread makes the recursion count 2, so one
    // release still leaves the mutex owned.
    ASSERT_EQ(WaitForSingleObject(mutex, 0), WAIT_OBJECT_0);
    EXPECT_TRUE(ReleaseMutex(mutex));
    DWORD stillOwned = 0;
    std::thread([&] { stillOwned = WaitForSingleObject(mutex, 0); }).join();
    EXPECT_EQ(stillOwned, WAIT_TIMEOUT);
    EXPECT_TRUE(ReleaseMutex(mutex));
    EXPECT_FALSE(ReleaseMutex(mutex));  // no longer owned
    EXPECT_EQ(GetLastError(), ERROR_NOT_OWNER);
    CloseHandle(mutex);
}

TEST(Win32Mutex, OnlyTheOwnerMayRelease) {
    HANDLE mutex = CreateMutexW(nullptr, FALSE, nullptr);
    ASSERT_EQ(WaitForSingleObject(mutex, 0), WAIT_OBJECT_0);
    BOOL released = TRUE;
    DWORD error = 0;
    std::thread([&] {
        released = ReleaseMutex(mutex);
        error = GetLastError();
    }).join();
    EXPECT_FALSE(released);
    EXPECT_EQ(error, ERROR_NOT_OWNER);
    EXPECT_TRUE(ReleaseMutex(mutex));
    CloseHandle(mutex);
}

// The thread takes the mutex and ends without releasing it; it returns 0 only if it got the mutex.
unsigned __stdcall TakeMutexAndEnd(void* mutex) {
    return WaitForSingleObject(static_cast<HANDLE>(mutex), 0) == WAIT_OBJECT_0 ? 0 : 1;
}

TEST(Win32Mutex, OwnerThreadEndingAbandonsTheMutex) {
    HANDLE mutex = CreateMutexW(nullptr, FALSE, nullptr);
    // Both kinds of thread: _beginthreadex and a standard thread.
    HANDLE thread = reinterpret_cast<HANDLE>(_beginthreadex(nullptr, 0, TakeMutexAndEnd, mutex, 0, nullptr));
    ASSERT_NE(thread, nullptr);
    ASSERT_EQ(WaitForSingleObject(thread, kGenerous), WAIT_OBJECT_0);
    CloseHandle(thread);
    // `WAIT_ABANDONED` still hands ownership to the waiter, so a release is required; after that,
    // waits return `WAIT_OBJECT_0` as normal.
    EXPECT_EQ(WaitForSingleObject(mutex, 0), WAIT_ABANDONED);  // and now it is ours
    EXPECT_TRUE(ReleaseMutex(mutex));
    EXPECT_EQ(WaitForSingleObject(mutex, 0), WAIT_OBJECT_0);
    EXPECT_TRUE(ReleaseMutex(mutex));

    // A standard thread that ends while owning the mutex abandons it the same way.
    std::thread([mutex] { TakeMutexAndEnd(mutex); }).join();
    EXPECT_EQ(WaitForSingleObject(mutex, 0), WAIT_ABANDONED);
    EXPECT_TRUE(ReleaseMutex(mutex));
    CloseHandle(mutex);
}

TEST(Win32Names, KindsShareOneNamespaceAndNamesEndWithTheirObjects) {
    HANDLE event = CreateEventW(nullptr, TRUE, TRUE, L"vesk test name");
    ASSERT_NE(event, nullptr);
    // Events and mutexes share one namespace, so a mutex can't take a name an event holds; the
    // call fails with `ERROR_INVALID_HANDLE`.
    EXPECT_EQ(CreateMutexW(nullptr, FALSE, L"vesk test name"), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    CloseHandle(event);

    // The last handle closed: the name makes a new, unsignalled object.
    HANDLE again = CreateEventW(nullptr, TRUE, FALSE, L"vesk test name");
    EXPECT_EQ(GetLastError(), ERROR_SUCCESS);
    EXPECT_EQ(WaitForSingleObject(again, 0), WAIT_TIMEOUT);
    CloseHandle(again);
}

TEST(Win32Handles, InvalidHandlesFailAndHandlesAreCounted) {
    // The test compares counts against the starting count rather than an absolute value, so
    // handles left open elsewhere don't affect it.
    const DWORD before = VskWin32_GetOpenHandleCount();
    HANDLE event = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    EXPECT_EQ(VskWin32_GetOpenHandleCount(), before + 1);
    EXPECT_TRUE(CloseHandle(event));
    EXPECT_EQ(VskWin32_GetOpenHandleCount(), before);

    // A handle that has been closed stays invalid, so closing or waiting on it fails with
    // `ERROR_INVALID_HANDLE`.
    EXPECT_FALSE(CloseHandle(event));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_FAILED);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    EXPECT_FALSE(SetEvent(nullptr));
    // Neither null nor `INVALID_HANDLE_VALUE` works as a handle for these calls.
    EXPECT_FALSE(ReleaseMutex(INVALID_HANDLE_VALUE));
}

}  // namespace
