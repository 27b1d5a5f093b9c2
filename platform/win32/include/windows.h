// Stand-in for <windows.h> on Linux: the Win32 types, constants and kernel calls VeskXR uses.
//
// Kernel objects (events, mutexes, threads) live in the one shared library VeskWin32, so every
// module of a process sees the same objects and names. LoadLibraryW maps a Windows library name
// to a Linux shared object: "X.dll" (or a bare "X") is "libX.so"; backslashes in a path are folder
// separators. A name with a folder is loaded from that folder only; a bare name is looked for in
// the folder of VeskWin32 itself (where the build puts every library of the system, as Windows
// looks in the application's folder first), then in the folder given to SetDllDirectoryW, then
// on the loader's search path (LD_LIBRARY_PATH and the system folders).
// HMODULE is the address at which a module is mapped, as on Windows.
//
// Nothing here defines _WIN32 or the macros min, max, near, far or ERROR: third-party headers
// must keep seeing Linux. Constants are typed constants rather than macros for the same reason.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cwchar>

#define VSK_WIN32_API extern "C" __attribute__((visibility("default")))

// Calling conventions mean nothing on x86-64 Linux.
#define WINAPI
#define CALLBACK
#define APIENTRY
#define STDMETHODCALLTYPE
#ifndef __stdcall
#define __stdcall
#endif

typedef int BOOL;
typedef unsigned char BYTE;
typedef char CHAR;
typedef uint16_t WORD;
typedef uint32_t DWORD;
typedef int32_t LONG;
typedef uint32_t ULONG;
typedef unsigned short USHORT;
typedef int INT;
typedef unsigned int UINT;
typedef int8_t INT8;
typedef uint8_t UINT8;
typedef int16_t INT16;
typedef uint16_t UINT16;
typedef int32_t INT32;
typedef uint32_t UINT32;
typedef int64_t INT64;
typedef uint64_t UINT64;
typedef int64_t LONGLONG;
typedef uint64_t ULONGLONG;
typedef float FLOAT;
typedef size_t SIZE_T;
typedef intptr_t INT_PTR;
typedef uintptr_t UINT_PTR;
typedef intptr_t LONG_PTR;
typedef uintptr_t ULONG_PTR;
typedef uintptr_t DWORD_PTR;
typedef wchar_t WCHAR;
typedef void* PVOID;
typedef void* LPVOID;
typedef const void* LPCVOID;
typedef char* LPSTR;
typedef const char* LPCSTR;
typedef const char* LPCCH;
typedef WCHAR* LPWSTR;
typedef const WCHAR* LPCWSTR;
typedef const WCHAR* LPCWCH;
typedef DWORD* LPDWORD;
typedef BOOL* LPBOOL;
typedef LONG HRESULT;

typedef void* HANDLE;
typedef struct HINSTANCE__* HINSTANCE;
typedef HINSTANCE HMODULE;
typedef struct HMONITOR__* HMONITOR;
// Any exported function; callers cast it to the type they know.
typedef void (*FARPROC)(void);

#ifndef TRUE
#define TRUE 1
#endif
#ifndef FALSE
#define FALSE 0
#endif

#define INVALID_HANDLE_VALUE ((HANDLE)(LONG_PTR)-1)
#define SUCCEEDED(hr) (((HRESULT)(hr)) >= 0)
#define FAILED(hr) (((HRESULT)(hr)) < 0)

constexpr DWORD MAX_PATH = 260;
constexpr DWORD INFINITE = 0xFFFFFFFFu;

constexpr DWORD WAIT_OBJECT_0 = 0x00000000u;
constexpr DWORD WAIT_ABANDONED = 0x00000080u;
constexpr DWORD WAIT_TIMEOUT = 0x00000102u;
constexpr DWORD WAIT_FAILED = 0xFFFFFFFFu;
constexpr DWORD STILL_ACTIVE = 259;

constexpr HRESULT S_OK = 0;
constexpr HRESULT S_FALSE = 1;
constexpr HRESULT E_NOTIMPL = static_cast<HRESULT>(0x80004001u);
constexpr HRESULT E_NOINTERFACE = static_cast<HRESULT>(0x80004002u);
constexpr HRESULT E_POINTER = static_cast<HRESULT>(0x80004003u);
constexpr HRESULT E_FAIL = static_cast<HRESULT>(0x80004005u);
constexpr HRESULT E_OUTOFMEMORY = static_cast<HRESULT>(0x8007000Eu);
constexpr HRESULT E_INVALIDARG = static_cast<HRESULT>(0x80070057u);

// Error codes of GetLastError.
constexpr DWORD ERROR_SUCCESS = 0;
constexpr DWORD ERROR_INVALID_HANDLE = 6;
constexpr DWORD ERROR_NOT_ENOUGH_MEMORY = 8;
constexpr DWORD ERROR_BAD_LENGTH = 24;
constexpr DWORD ERROR_INVALID_PARAMETER = 87;
constexpr DWORD ERROR_INSUFFICIENT_BUFFER = 122;
constexpr DWORD ERROR_MOD_NOT_FOUND = 126;
constexpr DWORD ERROR_PROC_NOT_FOUND = 127;
constexpr DWORD ERROR_ALREADY_EXISTS = 183;
constexpr DWORD ERROR_NOT_OWNER = 288;

constexpr UINT CP_ACP = 0;
constexpr UINT CP_UTF8 = 65001;

constexpr DWORD MEM_COMMIT = 0x00001000u;
constexpr DWORD MEM_IMAGE = 0x01000000u;
constexpr DWORD PAGE_EXECUTE_READ = 0x20u;

typedef struct _GUID {
    uint32_t Data1;
    uint16_t Data2;
    uint16_t Data3;
    uint8_t Data4[8];
} GUID;
typedef GUID IID;
typedef const GUID& REFGUID;
typedef const IID& REFIID;

inline bool operator==(const GUID& a, const GUID& b) {
    if (a.Data1 != b.Data1 || a.Data2 != b.Data2 || a.Data3 != b.Data3) return false;
    for (int i = 0; i < 8; ++i) {
        if (a.Data4[i] != b.Data4[i]) return false;
    }
    return true;
}
inline bool operator!=(const GUID& a, const GUID& b) { return !(a == b); }
inline BOOL IsEqualGUID(REFGUID a, REFGUID b) { return a == b ? TRUE : FALSE; }
inline BOOL IsEqualIID(REFIID a, REFIID b) { return a == b ? TRUE : FALSE; }

typedef struct _LUID {
    DWORD LowPart;
    LONG HighPart;
} LUID;

typedef union _LARGE_INTEGER {
    struct {
        DWORD LowPart;
        LONG HighPart;
    };
    struct {
        DWORD LowPart;
        LONG HighPart;
    } u;
    LONGLONG QuadPart;
} LARGE_INTEGER;

typedef struct tagRECT {
    LONG left;
    LONG top;
    LONG right;
    LONG bottom;
} RECT;

typedef struct _SECURITY_ATTRIBUTES {
    DWORD nLength;
    LPVOID lpSecurityDescriptor;
    BOOL bInheritHandle;
} SECURITY_ATTRIBUTES, *LPSECURITY_ATTRIBUTES;

typedef struct _MEMORY_BASIC_INFORMATION {
    PVOID BaseAddress;
    PVOID AllocationBase;  // for an address inside a module: the module's HMODULE
    DWORD AllocationProtect;
    SIZE_T RegionSize;
    DWORD State;
    DWORD Protect;
    DWORD Type;
} MEMORY_BASIC_INFORMATION, *PMEMORY_BASIC_INFORMATION;

// Errors
VSK_WIN32_API DWORD GetLastError(void);
VSK_WIN32_API void SetLastError(DWORD error);

// Kernel objects. Names are one namespace for events and mutexes; a name that exists already
// gives a new handle to the same object and sets ERROR_ALREADY_EXISTS (bInitialOwner and
// bInitialState are then ignored), a name held by an object of the other kind fails.
// Mutexes are owned by a thread and recursive; a mutex whose owner thread ends is released, and
// the next wait that takes it returns WAIT_ABANDONED.
VSK_WIN32_API HANDLE CreateMutexW(LPSECURITY_ATTRIBUTES attributes, BOOL bInitialOwner, LPCWSTR lpName);
VSK_WIN32_API BOOL ReleaseMutex(HANDLE hMutex);
VSK_WIN32_API HANDLE CreateEventW(LPSECURITY_ATTRIBUTES attributes, BOOL bManualReset, BOOL bInitialState,
                                  LPCWSTR lpName);
VSK_WIN32_API BOOL SetEvent(HANDLE hEvent);
VSK_WIN32_API BOOL ResetEvent(HANDLE hEvent);
VSK_WIN32_API DWORD WaitForSingleObject(HANDLE hHandle, DWORD dwMilliseconds);
VSK_WIN32_API BOOL CloseHandle(HANDLE hObject);
VSK_WIN32_API BOOL GetExitCodeThread(HANDLE hThread, LPDWORD lpExitCode);

// Time
VSK_WIN32_API void Sleep(DWORD dwMilliseconds);
// A monotonic counter of 10,000,000 ticks a second.
VSK_WIN32_API BOOL QueryPerformanceCounter(LARGE_INTEGER* lpPerformanceCount);
VSK_WIN32_API BOOL QueryPerformanceFrequency(LARGE_INTEGER* lpFrequency);

// Modules
VSK_WIN32_API HMODULE LoadLibraryW(LPCWSTR lpLibFileName);
VSK_WIN32_API FARPROC GetProcAddress(HMODULE hModule, LPCSTR lpProcName);
VSK_WIN32_API BOOL FreeLibrary(HMODULE hLibModule);
VSK_WIN32_API BOOL SetDllDirectoryW(LPCWSTR lpPathName);
// The module's full path with backslashes as separators; hModule null names the executable.
VSK_WIN32_API DWORD GetModuleFileNameW(HMODULE hModule, LPWSTR lpFilename, DWORD nSize);
// Describes only addresses inside loaded modules (AllocationBase is the module); other addresses
// fail with ERROR_INVALID_PARAMETER.
VSK_WIN32_API SIZE_T VirtualQuery(LPCVOID lpAddress, PMEMORY_BASIC_INFORMATION lpBuffer, SIZE_T dwLength);

// Diagnostics: written to standard error.
VSK_WIN32_API void OutputDebugStringA(LPCSTR lpOutputString);

// Text: CP_UTF8 (and CP_ACP, which is UTF-8 here) only.
VSK_WIN32_API int WideCharToMultiByte(UINT CodePage, DWORD dwFlags, LPCWCH lpWideCharStr, int cchWideChar,
                                      LPSTR lpMultiByteStr, int cbMultiByte, LPCCH lpDefaultChar,
                                      LPBOOL lpUsedDefaultChar);

#include "unknwn.h"
