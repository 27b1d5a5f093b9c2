// Hooks of the Win32 stand-in for tests: recording debug output, hiding libraries, counting handles.
#pragma once

#include "windows.h"

typedef void (*VskDebugOutputHook)(const char* text, void* context);

// Every OutputDebugStringA also goes to hook (null: none). The hook must not call
// OutputDebugStringA itself.
VSK_WIN32_API void VskWin32_SetDebugOutputHook(VskDebugOutputHook hook, void* context);

// While blocked, LoadLibraryW of that library (matched by file name, e.g. L"amfrt64.dll",
// in any folder) fails with ERROR_MOD_NOT_FOUND, as on a machine without it.
VSK_WIN32_API void VskWin32_SetLibraryBlocked(LPCWSTR name, BOOL blocked);

// Loads of that library (matched by file name, as above) by LoadLibraryW not yet undone by
// FreeLibrary.
VSK_WIN32_API DWORD VskWin32_GetLibraryLoadCount(LPCWSTR name);

// Number of kernel-object handles open in the process.
VSK_WIN32_API DWORD VskWin32_GetOpenHandleCount(void);
