// Stand-in for <process.h>: thread creation as the C runtime of Windows offers it.
#pragma once

#include "windows.h"

// Starts a thread running start(arglist) and returns its handle (0 on failure, errno set).
// WaitForSingleObject on the handle returns once start has returned, GetExitCodeThread gives its
// result, CloseHandle releases the handle (the thread runs on). security and stack_size are
// ignored; initflag must be 0 (suspended start is not offered).
VSK_WIN32_API uintptr_t _beginthreadex(void* security, unsigned stack_size, unsigned(__stdcall* start)(void*),
                                       void* arglist, unsigned initflag, unsigned* thrdaddr);
