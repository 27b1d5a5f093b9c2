// Placeholder bodies of the exports until the runtime lands.
#include "VeskXRCore.h"

#include <cstring>

void VSK_Start_PC() {}
void VSK_OnDestroy_PC() {}
void VSK_Update_PC(float) {}
void VSK_ConnectClient(const char*, int32_t) {}
bool VSK_ClientIsReady() { return false; }
void VSK_GetPredictedHeadPose(HeadPose* pose) { std::memset(pose, 0, sizeof(*pose)); }
void VSK_GetControllerData(ControllerData* left, ControllerData* right) {
    std::memset(left, 0, sizeof(*left));
    std::memset(right, 0, sizeof(*right));
}
void VSK_GetEyeData(EyeData* eyeData) {
    *eyeData = EyeData{0.051876f, 1000.0f, -0.05575f, 0.05575f, -0.05575f, 0.05575f, 0.0f};
}
void VSK_PushToBuffer(const uint8_t*, int32_t) {}
void VSK_StartEncode(const EncodingParams*) {}
void VSK_EncodeFrame(HeadPose, ID3D11Texture2D*, ID3D11Texture2D*, std::ostream*) {}
void VSK_ShutdownEncode() {}
void RegisterDebugCallback_Core(DebugCallback) {}
