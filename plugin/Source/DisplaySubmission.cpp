// The display provider hands each frame rendered after a head-pose fetch to the core's encoder.
#include <d3d11.h>

#include <limits>

#include "Display.h"
#include "PreviewSession.h"
#include "VeskXRCore.h"

namespace {

constexpr int32_t kBitRateMbps = 50;
constexpr int32_t kIdrPeriodFrames = 100;

// Both eyes side by side. A width the encoder's 32 bits cannot hold is given as 0, which the core
// refuses, rather than one wrapped around to some other size.
int32_t SideBySideWidth(int32_t eyeResolution) {
    const int64_t width = 2 * static_cast<int64_t>(eyeResolution);
    const bool fits = width >= std::numeric_limits<int32_t>::min() && width <= std::numeric_limits<int32_t>::max();
    return fits ? static_cast<int32_t>(width) : 0;
}

}  // namespace

UnitySubsystemErrorCode DisplayProvider::GfxThreadStart(UnityXRRenderingCapabilities&) {
    return kUnitySubsystemErrorCodeSuccess;
}

UnitySubsystemErrorCode DisplayProvider::GfxThreadStop() {
    PreviewSession::GetInstance().StopEncoderIfStarted();
    return kUnitySubsystemErrorCodeSuccess;
}

UnitySubsystemErrorCode DisplayProvider::SubmitCurrentFrame() {
    HeadPose pose;
    if (PreviewSession::GetInstance().TakeNewFrame(pose)) SendFrameToEncoder(pose);
    return kUnitySubsystemErrorCodeSuccess;
}

bool DisplayProvider::HasEyeTextures() const {
    const size_t needed = m_SinglePass ? 1 : 2;
    if (m_NativeTextures.size() < needed) return false;
    for (size_t i = 0; i < needed; ++i) {
        if (m_NativeTextures[i] == nullptr) return false;
    }
    return true;
}

void DisplayProvider::SendFrameToEncoder(HeadPose pose) {
    PreviewSession& session = PreviewSession::GetInstance();
    // The whole decision runs under the encoder lock: a connect or a stop on another thread comes
    // before it or after it, never between a start and the settings it was made with.
    const PreviewSession::EncoderLock held = session.LockEncoder();
    if (session.IsConnected() && VSK_ClientIsReady()) {
        if (!session.IsEncoderStarted()) {
            // Without Unity's Direct3D 11 device there is nothing to encode with: the core is
            // never handed a null device or context.
            ID3D11Device* device = GetDevice();
            ID3D11DeviceContext* context = nullptr;
            if (device != nullptr) device->GetImmediateContext(&context);
            if (context == nullptr) return;

            const PreviewSession::StreamSettings settings = session.GetStreamSettings();
            EncodingParams params{};
            params.device = device;
            params.context = context;
            params.width = SideBySideWidth(settings.eyeResolution);
            params.height = settings.eyeResolution;
            params.frameRate = settings.fps;
            params.bitRate = kBitRateMbps;
            params.idrPeriod = kIdrPeriodFrames;
            params.textureArray = m_SinglePass;
            params.threadMode = false;
            VSK_StartEncode(&params);
            // The core borrows the context for as long as Unity's device lives.
            if (context != nullptr) context->Release();
            session.MarkEncoderStarted(held);
        }
        // A texture that could not be made is null: the core never receives one.
        if (HasEyeTextures()) {
            VSK_EncodeFrame(pose, m_NativeTextures[0], m_SinglePass ? nullptr : m_NativeTextures[1], nullptr);
        }
    } else if (session.IsEncoderStarted()) {
        session.StopEncoder(held);
    }
}
