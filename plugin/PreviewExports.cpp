// The application's entries into direct preview.
#include "Display.h"
#include "PreviewSession.h"
#include "ProviderContext.h"
#include "UnityVeskVR.h"
#include "VeskXRCore.h"

namespace {

// Without an address there is nothing to connect to, and a port outside 1..65535 would be cut
// to 16 bits and connect somewhere else. Frame rate and resolution take effect further down.
bool IsValidPreviewRequest(const char* ip, int32_t port) { return ip != nullptr && port >= 1 && port <= 65535; }

}  // namespace

extern "C" UNITY_INTERFACE_EXPORT bool VeskPlugin_ConnectDirectPreview(const char* ip, int32_t port, int32_t fps,
                                                                       int32_t resolution) {
    ProviderContext* context = s_ProviderContext;
    if (context == nullptr) return false;
    if (!IsValidPreviewRequest(ip, port)) return false;

    try {
        PreviewSession& session = PreviewSession::GetInstance();
        // One step for the graphics thread: it never sees the encoder stopped with the old
        // settings still in force, so its next start takes the new ones.
        const PreviewSession::EncoderLock held = session.LockEncoder();
        session.StopEncoderIfStarted(held);
        VSK_ConnectClient(ip, port);
        if (context->displayProvider != nullptr) context->displayProvider->SetTextureSize(resolution, resolution);
        session.Configure(ip, port, fps, resolution);
        return true;
    } catch (...) {
        return false;
    }
}

extern "C" UNITY_INTERFACE_EXPORT int32_t VeskPlugin_GetSubmitIndex() {
    return PreviewSession::GetInstance().GetSubmitIndex();
}

extern "C" UNITY_INTERFACE_EXPORT void SetUserDefinedSettings(UserDefinedSettings settings) {
    PreviewSession::GetInstance().SetUserSettings(settings);
}
