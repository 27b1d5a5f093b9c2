// Win32 calls without kernel objects: errors, time, debug output and text conversion.
#include <windows.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <thread>

#include "Text.h"
#include "VskWin32Test.h"

// C linkage makes this one definition satisfy callers that declare the identifier extern "C".
extern "C" const IID IID_IUnknown = {0x00000000, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};

namespace {

// The value is per thread, as in Win32. A SetLastError on one thread is invisible to GetLastError
// on another, and each new thread starts at ERROR_SUCCESS.
thread_local DWORD t_lastError = ERROR_SUCCESS;

struct DebugOutput {
    std::mutex mutex;
    VskDebugOutputHook hook = nullptr;
    void* context = nullptr;
};

DebugOutput& TheDebugOutput() {
    // The object is never deleted, so OutputDebugStringA still finds a live mutex during static
    // destruction at exit. The function-local static is initialised once, with thread safety.
    static DebugOutput* output = new DebugOutput();
    return *output;
}

}  // namespace

DWORD GetLastError(void) { return t_lastError; }

void SetLastError(DWORD error) { t_lastError = error; }

void Sleep(DWORD dwMilliseconds) {
    // Zero yields the rest of the time slice instead of sleeping.
    if (dwMilliseconds == 0) {
        std::this_thread::yield();
    } else {
        std::this_thread::sleep_for(std::chrono::milliseconds(dwMilliseconds));
    }
}

BOOL QueryPerformanceCounter(LARGE_INTEGER* lpPerformanceCount) {
    if (lpPerformanceCount == nullptr) return FALSE;
    const auto now = std::chrono::steady_clock::now().time_since_epoch();
    // The count is in 100 ns ticks, to match the 10 MHz frequency below; 1.5 s gives 15,000,000.
    // The steady clock's epoch is unspecified, so only differences mean anything.
    lpPerformanceCount->QuadPart = std::chrono::duration_cast<std::chrono::nanoseconds>(now).count() / 100;
    return TRUE;
}

BOOL QueryPerformanceFrequency(LARGE_INTEGER* lpFrequency) {
    if (lpFrequency == nullptr) return FALSE;
    lpFrequency->QuadPart = 10000000;
    return TRUE;
}

void OutputDebugStringA(LPCSTR lpOutputString) {
    if (lpOutputString == nullptr) return;
    // Output goes to stderr whether or not a hook is set. The hook call holds the same mutex as
    // VskWin32_SetDebugOutputHook, so a hook is never paired with another hook's context.
    std::fputs(lpOutputString, stderr);
    auto& output = TheDebugOutput();
    std::lock_guard<std::mutex> lock(output.mutex);
    if (output.hook != nullptr) output.hook(lpOutputString, output.context);
}

void VskWin32_SetDebugOutputHook(VskDebugOutputHook hook, void* context) {
    auto& output = TheDebugOutput();
    std::lock_guard<std::mutex> lock(output.mutex);
    output.hook = hook;
    output.context = context;
}

int WideCharToMultiByte(UINT CodePage, DWORD, LPCWCH lpWideCharStr, int cchWideChar, LPSTR lpMultiByteStr,
                        int cbMultiByte, LPCCH, LPBOOL lpUsedDefaultChar) {
    // CP_ACP is encoded as UTF-8 too. The flags and the default-character argument are ignored.
    if ((CodePage != CP_UTF8 && CodePage != CP_ACP) || lpWideCharStr == nullptr || cchWideChar == 0 ||
        cbMultiByte < 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    // -1: the text ends at its terminator, which is converted too.
    const size_t length = cchWideChar < 0 ? std::wcslen(lpWideCharStr) + 1 : static_cast<size_t>(cchWideChar);
    const std::string text = vsk::win32::WideToUtf8(lpWideCharStr, length);
    if (lpUsedDefaultChar != nullptr) *lpUsedDefaultChar = FALSE;
    // Size query: returns the bytes needed without touching lpMultiByteStr. L"é" with cchWideChar
    // -1 needs 2 + 1 = 3.
    if (cbMultiByte == 0) return static_cast<int>(text.size());
    if (text.size() > static_cast<size_t>(cbMultiByte)) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return 0;
    }
    // No terminator is added. With -1 the converted terminator is already part of text.
    std::memcpy(lpMultiByteStr, text.data(), text.size());
    return static_cast<int>(text.size());
}
