// The exported interface of UnityVeskVR beside Unity's two plug-in entries.
#pragma once

#include <cstddef>
#include <cstdint>

#include "IUnityInterface.h"

// The application's preview settings, handed over whole; the plug-in stores them and reads
// no field. Only the size and the two float defaults are fixed; the rest is laid out by our
// choice as opaque bytes.
struct UserDefinedSettings {
    uint8_t reserved0[36] = {};
    float userFloat0 = 0.0f;
    float userFloat1 = 0.0f;
    uint8_t reserved1[16] = {};
};
static_assert(sizeof(UserDefinedSettings) == 60, "UserDefinedSettings layout");
static_assert(offsetof(UserDefinedSettings, userFloat0) == 36, "UserDefinedSettings layout");
static_assert(offsetof(UserDefinedSettings, userFloat1) == 40, "UserDefinedSettings layout");

extern "C" {
UNITY_INTERFACE_EXPORT void UNITY_INTERFACE_API UnityPluginLoad(IUnityInterfaces* unityInterfaces);
UNITY_INTERFACE_EXPORT void UNITY_INTERFACE_API UnityPluginUnload();
UNITY_INTERFACE_EXPORT bool VeskPlugin_ConnectDirectPreview(const char* ip, int32_t port, int32_t fps,
                                                            int32_t resolution);
UNITY_INTERFACE_EXPORT int32_t VeskPlugin_GetSubmitIndex();
UNITY_INTERFACE_EXPORT void SetUserDefinedSettings(UserDefinedSettings settings);
}
