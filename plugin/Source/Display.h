// The XR display provider: eye textures, frame description, frame submission and mirror view.
#pragma once

#include <atomic>
#include <cstdint>
#include <utility>
#include <vector>

#include "IUnityXRDisplay.h"
#include "ProviderContext.h"
#include "VeskTypes.h"

struct ID3D11Device;
struct ID3D11Texture2D;

class DisplayProvider : public ProviderBase {
public:
    static constexpr int32_t kDefaultTextureSize = 1440;

    DisplayProvider(ProviderContext& context, UnitySubsystemHandle handle);
    // Destroys the Unity textures and releases the native ones: no eye texture outlives its provider.
    ~DisplayProvider() override;

    UnitySubsystemErrorCode Initialize() override;
    UnitySubsystemErrorCode Start() override;
    void Stop() override;
    void Shutdown() override;

    // Called on the application's thread; the graphics thread picks the pair up at the next frame.
    void SetTextureSize(int32_t width, int32_t height);
    std::pair<int32_t, int32_t> GetRequestedTextureSize() const;

    // --- Eye textures and frame description (graphics thread) ---
    UnitySubsystemErrorCode PopulateNextFrameDesc(const UnityXRFrameSetupHints& hints, UnityXRNextFrameDesc& next);
    void CreateTextures(int32_t count, int32_t arrayLength, float textureResolutionScale);
    void DestroyTextures();
    UnityXRPose GetEyePose(int32_t eye);
    UnityXRProjection GetProjection(int32_t eye);

    // --- Frame submission and mirror view (graphics thread) ---
    UnitySubsystemErrorCode GfxThreadStart(UnityXRRenderingCapabilities& renderingCaps);
    UnitySubsystemErrorCode SubmitCurrentFrame();
    void SendFrameToEncoder(HeadPose pose);
    UnitySubsystemErrorCode GfxThreadStop();
    UnitySubsystemErrorCode QueryMirrorViewBlitDesc(const UnityXRMirrorViewBlitInfo mirrorBlitInfo,
                                                    UnityXRMirrorViewBlitDesc& blitDescriptor,
                                                    ProviderContext& context);
    UnitySubsystemErrorCode BlitToMirrorViewRenderTarget(const UnityXRMirrorViewBlitInfo mirrorBlitInfo,
                                                         ProviderContext& context);

private:
    static uint64_t PackSize(int32_t width, int32_t height);
    // Unity's Direct3D 11 device, or null when Unity offers none.
    ID3D11Device* GetDevice() const;
    // Every eye texture the frame needs exists natively.
    bool HasEyeTextures() const;

    // Requested width in the high half, height in the low half: one store, one consistent pair.
    std::atomic<uint64_t> m_RequestedSize;
    int32_t m_TextureWidth = kDefaultTextureSize;
    int32_t m_TextureHeight = kDefaultTextureSize;
    bool m_SinglePass = false;
    std::vector<ID3D11Texture2D*> m_NativeTextures;
    std::vector<UnityXRRenderTextureId> m_UnityTextures;
};
