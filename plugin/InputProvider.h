// The XR input subsystem "VeskVR input": registration and the callbacks Unity calls on it.
#pragma once

#include "IUnityInterface.h"
#include "IUnityXRInput.h"
#include "IUnityXRTrace.h"

// Unity's input interface, kept from Load_Input for the life of the process.
extern IUnityXRInputInterface* s_Input;
extern IUnityXRTrace* s_Trace;

void Load_Input(IUnityInterfaces* interfaces);

// A trace line of the input provider; skipped while Unity offers no trace interface.
#define VESK_INPUT_TRACE(...)                                         \
    do {                                                              \
        if (s_Trace != nullptr) s_Trace->Trace(kXRLogTypeLog, __VA_ARGS__); \
    } while (0)
