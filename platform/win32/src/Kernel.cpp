// Win32 calls on kernel objects: events, mutexes, waits, handles and threads.
#include <process.h>
#include <windows.h>

#include <atomic>
#include <cerrno>
#include <system_error>

#include "KernelObjects.h"
#include "VskWin32Test.h"

using vsk::win32::EventObject;
using vsk::win32::HandleTable;
using vsk::win32::KernelObject;
using vsk::win32::MutexObject;
using vsk::win32::ObjectKind;
using vsk::win32::ThreadObject;

namespace {

// Gives the object behind the handle only when it is of the expected kind; an unknown handle and a
// handle of another kind both fail with ERROR_INVALID_HANDLE. The returned shared_ptr keeps the
// object alive for the rest of the call even if another thread closes the handle meanwhile.
template <class T>
std::shared_ptr<T> FindObject(HANDLE handle, ObjectKind kind) {
    auto object = HandleTable::Instance().Find(handle);
    if (!object || object->Kind() != kind) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    return std::static_pointer_cast<T>(object);
}

HANDLE CreateObject(LPCWSTR name, ObjectKind kind, const std::function<std::shared_ptr<KernelObject>()>& create) {
    // An unnamed object is always new. Setting ERROR_SUCCESS, as OpenOrCreate does for a new named
    // object, keeps callers that test GetLastError for ERROR_ALREADY_EXISTS from reading an
    // earlier call's error.
    if (name == nullptr || *name == L'\0') {
        SetLastError(ERROR_SUCCESS);
        return HandleTable::Instance().Insert(create());
    }
    return HandleTable::Instance().OpenOrCreate(name, kind, create);
}

}  // namespace

HANDLE CreateMutexW(LPSECURITY_ATTRIBUTES, BOOL bInitialOwner, LPCWSTR lpName) {
    return CreateObject(lpName, ObjectKind::Mutex, [bInitialOwner] {
        auto mutex = std::make_shared<MutexObject>();
        if (bInitialOwner) mutex->Wait(0);  // taken before any other thread can see the name
        return mutex;
    });
}

BOOL ReleaseMutex(HANDLE hMutex) {
    auto mutex = FindObject<MutexObject>(hMutex, ObjectKind::Mutex);
    if (!mutex) return FALSE;
    if (!mutex->Release()) {
        SetLastError(ERROR_NOT_OWNER);
        return FALSE;
    }
    return TRUE;
}

HANDLE CreateEventW(LPSECURITY_ATTRIBUTES, BOOL bManualReset, BOOL bInitialState, LPCWSTR lpName) {
    return CreateObject(lpName, ObjectKind::Event, [bManualReset, bInitialState] {
        return std::make_shared<EventObject>(bManualReset != FALSE, bInitialState != FALSE);
    });
}

BOOL SetEvent(HANDLE hEvent) {
    auto event = FindObject<EventObject>(hEvent, ObjectKind::Event);
    if (!event) return FALSE;
    event->Set();
    return TRUE;
}

BOOL ResetEvent(HANDLE hEvent) {
    auto event = FindObject<EventObject>(hEvent, ObjectKind::Event);
    if (!event) return FALSE;
    event->Reset();
    return TRUE;
}

DWORD WaitForSingleObject(HANDLE hHandle, DWORD dwMilliseconds) {
    // Any kind of object can be waited on; the result comes from that kind's Wait.
    auto object = HandleTable::Instance().Find(hHandle);
    if (!object) {
        SetLastError(ERROR_INVALID_HANDLE);
        return WAIT_FAILED;
    }
    return object->Wait(dwMilliseconds);
}

BOOL CloseHandle(HANDLE hObject) {
    if (!HandleTable::Instance().Close(hObject)) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    return TRUE;
}

BOOL GetExitCodeThread(HANDLE hThread, LPDWORD lpExitCode) {
    auto thread = FindObject<ThreadObject>(hThread, ObjectKind::Thread);
    if (!thread || lpExitCode == nullptr) {
        // A bad handle has already set ERROR_INVALID_HANDLE in FindObject; only a null out-pointer
        // sets ERROR_INVALID_PARAMETER.
        if (thread) SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    *lpExitCode = thread->ExitCode();
    return TRUE;
}

uintptr_t _beginthreadex(void*, unsigned, unsigned(__stdcall* start)(void*), void* arglist, unsigned initflag,
                         unsigned* thrdaddr) {
    // Only an immediate start is supported, so any initflag other than 0 fails; failures return 0
    // and set errno.
    if (start == nullptr || initflag != 0) {
        errno = EINVAL;
        return 0;
    }
    static std::atomic<unsigned> nextThreadId{1};
    auto thread = std::make_shared<ThreadObject>();
    // The handle exists before the thread starts, and the lambda holds the object, so Finish
    // always has an object to mark even if the handle is closed first.
    HANDLE handle = HandleTable::Instance().Insert(thread);
    try {
        std::thread([thread, start, arglist] {
            const unsigned exitCode = start(arglist);
            // Windows releases a dead thread's mutexes before the thread counts as ended.
            vsk::win32::AbandonMutexesOfThisThread();
            thread->Finish(exitCode);
        }).detach();
    } catch (const std::system_error&) {
        // Undoes the insertion so that a failed start leaves no handle behind.
        HandleTable::Instance().Close(handle);
        errno = EAGAIN;
        return 0;
    }
    // Thread ids come from a process-wide counter starting at 1, not from the system.
    if (thrdaddr != nullptr) *thrdaddr = nextThreadId++;
    return reinterpret_cast<uintptr_t>(handle);
}

DWORD VskWin32_GetOpenHandleCount(void) { return static_cast<DWORD>(HandleTable::Instance().Count()); }
