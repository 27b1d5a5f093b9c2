// Unity's XR trace interface: printf-style log lines from XR providers.
#pragma once

#include "IUnityInterface.h"

enum XRLogType : int32_t {
    kXRLogTypeError = 0,
    kXRLogTypeAssert = 1,
    kXRLogTypeWarning = 2,
    kXRLogTypeLog = 3,
    kXRLogTypeException = 4,
    kXRLogTypeDebug = 5,
};

UNITY_DECLARE_INTERFACE(IUnityXRTrace) {
    void(UNITY_INTERFACE_API* Trace)(XRLogType logType, const char* message, ...)
        __attribute__((format(printf, 2, 3)));
};
UNITY_REGISTER_INTERFACE_GUID(0xC633A7C9398B4A95, 0xC225399ED5A2328F, IUnityXRTrace)
