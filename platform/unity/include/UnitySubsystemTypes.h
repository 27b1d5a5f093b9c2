// What every Unity subsystem shares: status codes, the subsystem handle and the lifecycle table.
#pragma once

#include <cstddef>
#include <cstdint>

#include "IUnityInterface.h"

enum UnitySubsystemErrorCode : int32_t {
    kUnitySubsystemErrorCodeSuccess = 0,
    kUnitySubsystemErrorCodeFailure = 1,
    kUnitySubsystemErrorCodeInvalidArguments = 2,
};

// Opaque to providers; Unity passes it back in every callback of the subsystem.
typedef struct UnitySubsystem* UnitySubsystemHandle;

struct UnityLifecycleProvider {
    void* userData;
    UnitySubsystemErrorCode(UNITY_INTERFACE_API* Initialize)(UnitySubsystemHandle handle, void* userData);
    UnitySubsystemErrorCode(UNITY_INTERFACE_API* Start)(UnitySubsystemHandle handle, void* userData);
    void(UNITY_INTERFACE_API* Stop)(UnitySubsystemHandle handle, void* userData);
    void(UNITY_INTERFACE_API* Shutdown)(UnitySubsystemHandle handle, void* userData);
};

static_assert(sizeof(UnitySubsystemErrorCode) == 4, "status codes are 32-bit");
static_assert(sizeof(UnityLifecycleProvider) == 5 * sizeof(void*), "lifecycle table layout");
static_assert(offsetof(UnityLifecycleProvider, Shutdown) == 4 * sizeof(void*), "lifecycle table layout");
