// The exported interface of VeskXRCore: plain functions under undecorated names.
#pragma once

#include <cstdint>
#include <iosfwd>

#include "VeskTypes.h"

// extern "C" keeps the names undecorated and default visibility exports them from the shared
// library.
#define VSK_EXPORT extern "C" __attribute__((visibility("default")))

VSK_EXPORT void VSK_Start_PC();
VSK_EXPORT void VSK_OnDestroy_PC();
// deltaTime is accepted but never read.
VSK_EXPORT void VSK_Update_PC(float deltaTime);
VSK_EXPORT void VSK_ConnectClient(const char* ip, int32_t port);
VSK_EXPORT bool VSK_ClientIsReady();
// Each getter writes the latest stored record through its pointer, which must be non-null.
VSK_EXPORT void VSK_GetPredictedHeadPose(HeadPose* pose);
VSK_EXPORT void VSK_GetControllerData(ControllerData* left, ControllerData* right);
VSK_EXPORT void VSK_GetEyeData(EyeData* eyeData);
VSK_EXPORT void VSK_PushToBuffer(const uint8_t* data, int32_t length);
// params is passed to the encoder manager as given.
VSK_EXPORT void VSK_StartEncode(const EncodingParams* params);
VSK_EXPORT void VSK_EncodeFrame(HeadPose pose, ID3D11Texture2D* texture1, ID3D11Texture2D* texture2,
                                std::ostream* dumpStream);
VSK_EXPORT void VSK_ShutdownEncode();
VSK_EXPORT void RegisterDebugCallback_Core(DebugCallback callback);
