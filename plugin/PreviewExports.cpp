// The application's entries into direct preview.
#include "Display.h"
#include "PreviewSession.h"
#include "ProviderContext.h"
#include "UnityVeskVR.h"
#include "VeskXRCore.h"

namespace {

// A frame rate of 0 would later divide by zero in the encoder; a bad port or address can
// never connect. Such a request is refused before anything changes.
bool IsValidPreviewRequest(const char* ip, int32_t port, int32_t fps, int32_t resolution) {
    return ip != nullptr && port >= 1 && port <= 65535 && fps > 0 && resolution > 0;
}

}  // namespace

extern "C" UNITY_INTERFACE_EXPORT bool VeskPlugin_ConnectDirectPreview(const char* ip, int32_t port, int32_t fps,
                                                                       int32_t resolution) {
    ProviderContext* context = s_ProviderContext;
    if (context == nullptr) return false;
    if (!IsValidPreviewRequest(ip, port, fps, resolution)) return false;

    try {
        PreviewSession& session = PreviewSession::GetInstance();
        session.StopEncoderIfStarted();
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
