// The desktop mirror: a blit of the left eye fitted to a fixed source aspect, or a blue clear.
#include <d3d11.h>

#include "Display.h"
#include "IUnityGraphicsD3D11.h"

namespace {

// The source size the mirror is fitted to, whatever the eye textures' size.
constexpr float kMirrorSourceWidth = 1920.0f;
constexpr float kMirrorSourceHeight = 1200.0f;

}  // namespace

UnitySubsystemErrorCode DisplayProvider::QueryMirrorViewBlitDesc(const UnityXRMirrorViewBlitInfo mirrorBlitInfo,
                                                                 UnityXRMirrorViewBlitDesc& blitDescriptor,
                                                                 ProviderContext& context) {
    DisplayProvider* provider = context.displayProvider;
    if (provider == nullptr || provider->m_UnityTextures.empty() || provider->m_UnityTextures[0] == 0) {
        return kUnitySubsystemErrorCodeFailure;
    }
    const UnityXRMirrorViewRenderTargetDesc* target = mirrorBlitInfo.mirrorRtDesc;
    // An empty target has no aspect to fit; describing it would give a not-a-number rectangle.
    if (target == nullptr || target->rtScaledWidth == 0 || target->rtScaledHeight == 0) {
        return kUnitySubsystemErrorCodeFailure;
    }

    const float destWidth = static_cast<float>(target->rtScaledWidth);
    const float destHeight = static_cast<float>(target->rtScaledHeight);
    const float ratio = (kMirrorSourceWidth / kMirrorSourceHeight) / (destWidth / destHeight);

    UnityXRRectf source{0.0f, 0.0f, 1.0f, 1.0f};
    if (ratio > 1.0f) {
        source.width = 1.0f / ratio;
        source.x = 0.5f - source.width / 2.0f;
    } else {
        source.height = ratio;
        source.y = 0.5f - source.height / 2.0f;
    }

    blitDescriptor.blitParamsCount = 1;
    UnityXRMirrorViewBlit& blit = blitDescriptor.blitParams[0];
    blit.srcTexId = provider->m_UnityTextures[0];
    blit.srcTexArraySlice = 0;
    blit.srcRect = source;
    blit.destRect = {0.0f, 0.0f, 1.0f, 1.0f};
    return kUnitySubsystemErrorCodeSuccess;
}

UnitySubsystemErrorCode DisplayProvider::BlitToMirrorViewRenderTarget(const UnityXRMirrorViewBlitInfo mirrorBlitInfo,
                                                                      ProviderContext& context) {
    IUnityGraphicsD3D11* graphics =
        context.interfaces != nullptr ? context.interfaces->Get<IUnityGraphicsD3D11>() : nullptr;
    ID3D11Device* device = graphics != nullptr ? graphics->GetDevice() : nullptr;
    if (device == nullptr || mirrorBlitInfo.mirrorRtDesc == nullptr) return kUnitySubsystemErrorCodeSuccess;
    ID3D11RenderTargetView* view = graphics->RTVFromRenderBuffer(mirrorBlitInfo.mirrorRtDesc->rtNative);
    if (view == nullptr) return kUnitySubsystemErrorCodeSuccess;

    ID3D11DeviceContext* immediate = nullptr;
    device->GetImmediateContext(&immediate);
    if (immediate == nullptr) return kUnitySubsystemErrorCodeSuccess;
    immediate->OMSetRenderTargets(1, &view, nullptr);
    const FLOAT clrColor[4] = {0.0f, 0.0f, 1.0f, 1.0f};
    immediate->ClearRenderTargetView(view, clrColor);
    // The view stays bound; only the reference the query added goes.
    immediate->Release();
    return kUnitySubsystemErrorCodeSuccess;
}
