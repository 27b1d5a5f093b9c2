/*
 * Plays Unity's part for the display provider each frame: it draws the test scene into the eye
 * textures a frame describes and asks the provider how to fill the mirror view. Textures are
 * looked up by id through HostRecorder; the scene renderer, the mirror target and the immediate
 * context are each made on first use and kept. Counters of rendered frames, unknown stamps and
 * both kinds of mirror blit feed Stats, and ReadMirror reads the mirror target back.
 */
#include "HostDisplay.h"

#include "EyeScene.h"

namespace unity_host {

HostDisplay::HostDisplay(HostRecorder& recorder, ID3D11Device* device, DisplayOptions options)
    : m_Recorder(recorder), m_Device(device), m_Options(options) {}

HostDisplay::~HostDisplay() = default;

ID3D11DeviceContext* HostDisplay::Context() {
    // Fetched once and cached in m_Context; stays null while there is no device.
    if (!m_Context && m_Device != nullptr) m_Device->GetImmediateContext(&m_Context);
    return m_Context.Get();
}

void HostDisplay::RenderEyes(const UnityXRNextFrameDesc& next, const FramePose& pose) {
    if (!m_Options.renderEyes || m_Device == nullptr) return;
    // Made on the first frame; if its setup failed, every later DrawEye fails and no frame counts
    // as rendered.
    if (!m_Scene) m_Scene = std::make_unique<vesk::scene::SceneRenderer>(m_Device);

    vesk::scene::EyeView view;
    view.poseTimeStampNs = pose.poseTimeStampNs;
    vesk::scene::YawPitchOf(pose.rotation.x, pose.rotation.y, pose.rotation.z, pose.rotation.w, view.yaw, view.pitch);

    // A frame with no render passes starts false, so it is never counted.
    bool everyEye = next.renderPassesCount > 0;
    // Passes beyond kUnityXRMaxRenderPasses are ignored. The pass index becomes the eye, so pass 0
    // is drawn as the left eye and pass 1 as the right.
    for (int32_t pass = 0; pass < next.renderPassesCount && pass < kUnityXRMaxRenderPasses; ++pass) {
        const UnityXRRenderPass& renderPass = next.renderPasses[pass];
        auto* texture = static_cast<ID3D11Texture2D*>(m_Recorder.NativeTexture(renderPass.textureId));
        if (texture == nullptr || renderPass.renderParamsCount < 1) {
            everyEye = false;
            continue;
        }
        D3D11_TEXTURE2D_DESC desc{};
        texture->GetDesc(&desc);
        view.eye = pass;
        view.eyeOffsetX = renderPass.renderParams[0].deviceAnchorToEyePose.position.x;
        // The texture's width is used as the square eye size that the scene layout expects.
        const vesk::scene::EyeScene scene = vesk::scene::BuildEyeScene(view, static_cast<int>(desc.Width));
        // DrawEye runs before everyEye is tested, so later passes are still drawn after one fails.
        everyEye = SUCCEEDED(m_Scene->DrawEye(Context(), texture, scene)) && everyEye;
        // Records the last pass's texture size, even when its draw failed.
        m_EyeWidth = desc.Width;
        m_EyeHeight = desc.Height;
    }
    if (!everyEye) return;
    ++m_FramesRendered;
    // Counts frames whose pose reached Unity but whose fetch time stamp was not found.
    if (pose.fetched && !pose.stampKnown) ++m_UnknownStamps;
    m_LastStampNs = pose.poseTimeStampNs;
}

void HostDisplay::UpdateMirror(HostSubsystem& display) {
    if (m_Options.mirrorWidth <= 0 || m_Options.mirrorHeight <= 0 || m_Device == nullptr || !display.display) return;
    if (!m_Mirror) m_Mirror = std::make_unique<MirrorTarget>(m_Device, m_Options.mirrorWidth, m_Options.mirrorHeight);
    // A mirror target that failed to set up stays failed, and every later call returns here.
    if (!m_Mirror->Ready()) return;

    const UnityXRMirrorViewBlitInfo info{&m_Mirror->Describe(), 0, 0};
    UnityXRMirrorViewBlitDesc desc{};
    // Offers a native blit when the options allow it; the provider's answer comes back in the same
    // field.
    desc.nativeBlitAvailable = m_Options.nativeMirrorBlit;
    const UnityXRDisplayProvider& provider = *display.display;
    if (provider.QueryMirrorViewBlitDesc(display.Handle(), provider.userData, info, &desc) !=
        kUnitySubsystemErrorCodeSuccess) {
        return;  // nothing to show yet
    }
    // Counted even when no graphics provider is present to perform the blit.
    if (desc.nativeBlitAvailable) {
        if (display.graphics)
            display.graphics->BlitToMirrorViewRenderTarget(display.Handle(), display.graphics->userData, info);
        ++m_NativeBlits;
        return;
    }
    // Each described blit copies srcRect of its source texture to destRect of the mirror; unknown
    // texture ids are skipped.
    for (int32_t i = 0; i < desc.blitParamsCount && i < kUnityXRMaxMirrorViewBlits; ++i) {
        const UnityXRMirrorViewBlit& blit = desc.blitParams[i];
        auto* source = static_cast<ID3D11Texture2D*>(m_Recorder.NativeTexture(blit.srcTexId));
        if (source != nullptr) m_Mirror->Blit(Context(), source, blit.srcRect, blit.destRect);
    }
    // Counted once per call, even when the provider listed no blits.
    ++m_DescribedBlits;
}

DisplayStats HostDisplay::Stats() const {
    DisplayStats stats;
    stats.framesRendered = m_FramesRendered;
    stats.unknownStamps = m_UnknownStamps;
    stats.describedBlits = m_DescribedBlits;
    stats.nativeBlits = m_NativeBlits;
    stats.lastStampNs = m_LastStampNs;
    stats.eyeWidth = m_EyeWidth;
    stats.eyeHeight = m_EyeHeight;
    return stats;
}

std::vector<uint32_t> HostDisplay::ReadMirror() {
    // Until UpdateMirror has made a mirror target there is nothing to read, and the result is
    // empty.
    if (!m_Mirror) return {};
    return m_Mirror->ReadBack(Context());
}

}  // namespace unity_host
