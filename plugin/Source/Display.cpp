#include "Display.h"

#include "PreviewSession.h"

DisplayProvider::DisplayProvider(ProviderContext& context, UnitySubsystemHandle handle)
    : ProviderBase(context, handle), m_RequestedSize(PackSize(kDefaultTextureSize, kDefaultTextureSize)) {}

UnitySubsystemErrorCode DisplayProvider::Initialize() { return kUnitySubsystemErrorCodeSuccess; }

UnitySubsystemErrorCode DisplayProvider::Start() { return kUnitySubsystemErrorCodeSuccess; }

void DisplayProvider::Stop() { PreviewSession::GetInstance().ResetConnection(); }

void DisplayProvider::Shutdown() {}

uint64_t DisplayProvider::PackSize(int32_t width, int32_t height) {
    return (static_cast<uint64_t>(static_cast<uint32_t>(width)) << 32) | static_cast<uint32_t>(height);
}

void DisplayProvider::SetTextureSize(int32_t width, int32_t height) { m_RequestedSize.store(PackSize(width, height)); }

std::pair<int32_t, int32_t> DisplayProvider::GetRequestedTextureSize() const {
    const uint64_t size = m_RequestedSize.load();
    return {static_cast<int32_t>(size >> 32), static_cast<int32_t>(size & 0xFFFFFFFFu)};
}

UnitySubsystemErrorCode DisplayProvider::GfxThreadStart(UnityXRRenderingCapabilities&) {
    return kUnitySubsystemErrorCodeSuccess;
}

UnitySubsystemErrorCode DisplayProvider::GfxThreadStop() {
    PreviewSession::GetInstance().StopEncoderIfStarted();
    return kUnitySubsystemErrorCodeSuccess;
}

// The eye textures, the frame description, the hand-over to the encoder and the mirror view need
// the Direct3D 11 device; until that layer is wired in, Unity gets an empty frame and no mirror.
UnitySubsystemErrorCode DisplayProvider::PopulateNextFrameDesc(const UnityXRFrameSetupHints&, UnityXRNextFrameDesc&) {
    return kUnitySubsystemErrorCodeSuccess;
}

UnitySubsystemErrorCode DisplayProvider::SubmitCurrentFrame() { return kUnitySubsystemErrorCodeSuccess; }

UnitySubsystemErrorCode DisplayProvider::QueryMirrorViewBlitDesc(const UnityXRMirrorViewBlitInfo,
                                                                 UnityXRMirrorViewBlitDesc&, ProviderContext& context) {
    if (context.displayProvider == nullptr || context.displayProvider->m_UnityTextures.empty())
        return kUnitySubsystemErrorCodeFailure;
    return kUnitySubsystemErrorCodeSuccess;
}

UnitySubsystemErrorCode DisplayProvider::BlitToMirrorViewRenderTarget(const UnityXRMirrorViewBlitInfo,
                                                                      ProviderContext&) {
    return kUnitySubsystemErrorCodeSuccess;
}
