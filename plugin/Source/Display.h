// The XR display provider: eye textures, frame description, frame submission and mirror view.
#pragma once

#include <atomic>
#include <cstdint>
#include <utility>
#include <vector>

#include "IUnityXRDisplay.h"
#include "ProviderContext.h"

struct ID3D11Texture2D;

class DisplayProvider : public ProviderBase {
public:
    static constexpr int32_t kDefaultTextureSize = 1440;

    DisplayProvider(ProviderContext& context, UnitySubsystemHandle handle);
    ~DisplayProvider() override = default;

    UnitySubsystemErrorCode Initialize() override;
    UnitySubsystemErrorCode Start() override;
    void Stop() override;
    void Shutdown() override;

    // Called on the application's thread; the graphics thread picks the pair up at the next frame.
    void SetTextureSize(int32_t width, int32_t height);
    std::pair<int32_t, int32_t> GetRequestedTextureSize() const;

    UnitySubsystemErrorCode PopulateNextFrameDesc(const UnityXRFrameSetupHints& hints, UnityXRNextFrameDesc& next);

    UnitySubsystemErrorCode GfxThreadStart(UnityXRRenderingCapabilities& renderingCaps);
    UnitySubsystemErrorCode SubmitCurrentFrame();
    UnitySubsystemErrorCode GfxThreadStop();
    UnitySubsystemErrorCode QueryMirrorViewBlitDesc(const UnityXRMirrorViewBlitInfo mirrorBlitInfo,
                                                    UnityXRMirrorViewBlitDesc& blitDescriptor,
                                                    ProviderContext& context);
    UnitySubsystemErrorCode BlitToMirrorViewRenderTarget(const UnityXRMirrorViewBlitInfo mirrorBlitInfo,
                                                         ProviderContext& context);

private:
    static uint64_t PackSize(int32_t width, int32_t height);

    // Requested width in the high half, height in the low half: one store, one consistent pair.
    std::atomic<uint64_t> m_RequestedSize;
    int32_t m_TextureWidth = kDefaultTextureSize;
    int32_t m_TextureHeight = kDefaultTextureSize;
    bool m_SinglePass = false;
    std::vector<ID3D11Texture2D*> m_NativeTextures;
    std::vector<UnityXRRenderTextureId> m_UnityTextures;
};
