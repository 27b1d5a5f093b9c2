// Unity's XR display interface: the provider tables and the frame, texture and mirror records.
#pragma once

#include <cstddef>
#include <cstdint>

#include "IUnityGraphics.h"
#include "UnitySubsystemTypes.h"
#include "UnityXRTypes.h"

// Bytes that no provider of ours reads or writes are laid out by our choice and kept as
// reserved or unused fields, so the offsets the provider relies on stay where they must be.

enum { kUnityXRMaxRenderPasses = 4, kUnityXRMaxRenderParams = 2, kUnityXRMaxCullingPasses = 4,
       // These are the capacities of the fixed arrays below. Each array has a companion count that
       // says how many leading entries are in use, ranging from 0 to the capacity. Changing a
       // capacity moves every later offset, and the asserts at the end of the file would catch
       // that.
       kUnityXRMaxMirrorViewBlits = 4 };

// The provider receives this record as a writable pointer in the graphics-thread Start callback.
struct UnityXRRenderingCapabilities {
    bool noSinglePassRenderingSupport;
    bool invalidateRenderStateAfterEachCallback;
    bool skipPresentToMainScreen;
};

// Each flag is its own bit, so changes combine with OR. For example, a viewport change together
// with a scale change gives 1<<1 | 1<<2 = 6. None (0) means nothing changed.
typedef uint64_t UnityXRFrameSetupHintsChanged;
enum : uint64_t {
    kUnityXRFrameSetupHintsChangedNone = 0,
    kUnityXRFrameSetupHintsChangedSinglePassRendering = 1ull << 0,
    kUnityXRFrameSetupHintsChangedRenderViewport = 1ull << 1,
    kUnityXRFrameSetupHintsChangedTextureResolutionScale = 1ull << 2,
};

// What the application asks of the next frame, and which of it changed since the last one.
struct UnityXRFrameSetupHints {
    // Layout of these fields: sRGB sits at 0 and the viewport at 4, taking 16 bytes up to 20.
    // zNear is at 20, zFar at 24 and singlePassRendering at 28. Three bytes of padding put
    // textureResolutionScale at 32, and reserved runs from 36 to 80.
    struct AppSetup {
        bool sRGB;
        UnityXRRectf renderViewport;
        float zNear;
        float zFar;
        bool singlePassRendering;
        float textureResolutionScale;
        uint8_t reserved[44];
    } appSetup;
    // This field lands at 80, an 8-byte-aligned offset, so the whole record is 88 bytes, as the
    // asserts require.
    UnityXRFrameSetupHintsChanged changedFlags;
};

// The provider fills this record through the nextFrame pointer of PopulateNextFrameDesc, after
// reading the const frameHints that come with the same call.
struct UnityXRNextFrameDesc {
    struct UnityXRRenderPass {
        UnityXRRenderTextureId textureId;
        int32_t cullingPassIndex;
        // Each entry is 120 bytes. The pose takes 28 bytes, and the projection runs from 28 to 96.
        // A 4-byte reserved word follows, then the array slice at 100 and the viewport at 104.
        struct UnityXRRenderParams {
            UnityXRPose deviceAnchorToEyePose;
            UnityXRProjection projection;
            uint32_t reserved;
            int32_t textureArraySlice;
            UnityXRRectf viewportRect;
        } renderParams[kUnityXRMaxRenderParams];
        // This count sits after two 120-byte entries, at 8 + 240 = 248, which makes each render
        // pass 252 bytes. It ranges from 0 to kUnityXRMaxRenderParams (2).
        int32_t renderParamsCount;
    } renderPasses[kUnityXRMaxRenderPasses];

    // Four 252-byte render passes take 1008 bytes, so this array starts at 1008. Each culling pass
    // is 100 bytes: a 28-byte pose, a 68-byte projection, then separation at 96.
    struct UnityXRCullingPass {
        UnityXRPose deviceAnchorToCullingPose;
        UnityXRProjection projection;
        float separation;
    } cullingPasses[kUnityXRMaxCullingPasses];

    // These counts follow four 100-byte culling passes, so they start at 1008 + 400 = 1408. Each
    // count ranges from 0 to 4.
    int32_t renderPassesCount;
    int32_t cullingPassesCount;
};

// The enum is 32 bits wide, so the format field takes exactly 4 bytes ahead of the pointer-sized
// union in UnityXRRenderTextureDesc.
enum UnityXRRenderTextureFormat : int32_t {
    kUnityXRRenderTextureFormatRGBA32 = 0,
    kUnityXRRenderTextureFormatBGRA32 = 1,
    kUnityXRRenderTextureFormatReference = 2,
    kUnityXRRenderTextureFormatNone = 3,
};

enum UnityXRDepthTextureFormat : int32_t {
    kUnityXRDepthTextureFormat24bitOrGreater = 0,
    kUnityXRDepthTextureFormat16bit = 1,
    kUnityXRDepthTextureFormatReference = 2,
    kUnityXRDepthTextureFormatNone = 3,
};

// With 8-byte pointers, 4 bytes of padding follow colorFormat so the color union lands on 8.
// depthFormat sits at 16, the depth union at 24 and the sizes from 32, for 48 bytes in all. With
// 4-byte pointers the color union would sit at 4 and the asserts would fail.
struct UnityXRRenderTextureDesc {
    UnityXRRenderTextureFormat colorFormat;
    // nativePtr and referenceTextureId share storage, so only one of them holds a value at a time.
    // Writing one overwrites the other.
    union {
        void* nativePtr;
        UnityXRRenderTextureId referenceTextureId;
    } color;
    UnityXRDepthTextureFormat depthFormat;
    union {
        void* nativePtr;
        UnityXRRenderTextureId referenceTextureId;
    } depth;
    uint32_t width;
    uint32_t height;
    uint32_t textureArrayLength;
    uint32_t flags;
};

// reserved0 fills bytes 1 to 3 after the bool, so the scaled sizes sit at 4 and 6 and the full
// sizes at 8 and 10. reserved1 fills bytes 12 to 15 so that rtNative lands on 16.
struct UnityXRMirrorViewRenderTargetDesc {
    bool rtIsSRGB;
    uint8_t reserved0[3];
    uint16_t rtScaledWidth;
    uint16_t rtScaledHeight;
    uint16_t rtWidth;
    uint16_t rtHeight;
    uint32_t reserved1;
    UnityRenderBuffer rtNative;
};

// The pointer sits at 0, the mode at 8 and the reserved word at 12, for 16 bytes. The record goes
// by value to both BlitToMirrorViewRenderTarget and QueryMirrorViewBlitDesc, and the callee can
// only read the target description through the const pointer.
struct UnityXRMirrorViewBlitInfo {
    const UnityXRMirrorViewRenderTargetDesc* mirrorRtDesc;
    int32_t mirrorBlitMode;
    int32_t reserved;
};

// This record is 40 bytes: the id at 0, the slice at 4, and the two 16-byte rectangles at 8 and
// 24.
struct UnityXRMirrorViewBlit {
    UnityXRRenderTextureId srcTexId;
    int32_t srcTexArraySlice;
    UnityXRRectf srcRect;
    UnityXRRectf destRect;
};

// The provider fills this record through QueryMirrorViewBlitDesc. The two bools are followed by 2
// bytes of padding, the count sits at 4, and up to four 40-byte blits start at 8.
struct UnityXRMirrorViewBlitDesc {
    bool nativeBlitAvailable;
    bool nativeBlitInvalidStates;
    int32_t blitParamsCount;
    UnityXRMirrorViewBlit blitParams[kUnityXRMaxMirrorViewBlits];
};

// This type is declared only. UpdateDisplayState passes it by pointer, so none of its members are
// used here.
struct UnityXRDisplayState;

// This table holds userData plus five callbacks, which is six pointer slots as asserted. Unity
// reads the slots by position, so the order must stay as written. Each callback takes the
// subsystem handle and a userData pointer first.
struct UnityXRDisplayGraphicsThreadProvider {
    void* userData;
    UnitySubsystemErrorCode(UNITY_INTERFACE_API* Start)(UnitySubsystemHandle handle, void* userData,
                                                        UnityXRRenderingCapabilities* renderingCaps);
    UnitySubsystemErrorCode(UNITY_INTERFACE_API* SubmitCurrentFrame)(UnitySubsystemHandle handle, void* userData);
    UnitySubsystemErrorCode(UNITY_INTERFACE_API* PopulateNextFrameDesc)(UnitySubsystemHandle handle, void* userData,
                                                                        const UnityXRFrameSetupHints* frameHints,
                                                                        UnityXRNextFrameDesc* nextFrame);
    UnitySubsystemErrorCode(UNITY_INTERFACE_API* Stop)(UnitySubsystemHandle handle, void* userData);
    UnitySubsystemErrorCode(UNITY_INTERFACE_API* BlitToMirrorViewRenderTarget)(
        UnitySubsystemHandle handle, void* userData, const UnityXRMirrorViewBlitInfo mirrorBlitInfo);
};

// This table holds userData plus two callbacks, three pointer slots in all. Its field order must
// stay as written.
struct UnityXRDisplayProvider {
    void* userData;
    UnitySubsystemErrorCode(UNITY_INTERFACE_API* UpdateDisplayState)(UnitySubsystemHandle handle, void* userData,
                                                                     UnityXRDisplayState* state);
    UnitySubsystemErrorCode(UNITY_INTERFACE_API* QueryMirrorViewBlitDesc)(
        UnitySubsystemHandle handle, void* userData, const UnityXRMirrorViewBlitInfo mirrorBlitInfo,
        UnityXRMirrorViewBlitDesc* blitDescriptor);
};

// RegisterLifecycleProvider keys the lifecycle table by plugin name and id. The other two
// registration calls need a UnitySubsystemHandle, the same type the lifecycle callbacks receive.
UNITY_DECLARE_INTERFACE(IUnityXRDisplayInterface) {
    UnitySubsystemErrorCode(UNITY_INTERFACE_API* RegisterLifecycleProvider)(const char* pluginName, const char* id,
                                                                            const UnityLifecycleProvider* provider);
    UnitySubsystemErrorCode(UNITY_INTERFACE_API* RegisterProvider)(UnitySubsystemHandle handle,
                                                                   const UnityXRDisplayProvider* provider);
    UnitySubsystemErrorCode(UNITY_INTERFACE_API* RegisterProviderForGraphicsThread)(
        UnitySubsystemHandle handle, const UnityXRDisplayGraphicsThreadProvider* provider);
    // CreateTexture writes the new id to outTexId. That id is what render passes carry in
    // textureId and what DestroyTexture later takes.
    UnitySubsystemErrorCode(UNITY_INTERFACE_API* CreateTexture)(UnitySubsystemHandle handle,
                                                                const UnityXRRenderTextureDesc* desc,
                                                                UnityXRRenderTextureId* outTexId);
    UnitySubsystemErrorCode(UNITY_INTERFACE_API* DestroyTexture)(UnitySubsystemHandle handle,
                                                                 UnityXRRenderTextureId texId);
};
UNITY_REGISTER_INTERFACE_GUID(0x940E64D2E52243EC, 0xA348F3026B1B1193, IUnityXRDisplayInterface)

using UnityXRRenderPass = UnityXRNextFrameDesc::UnityXRRenderPass;
using UnityXRRenderParams = UnityXRRenderPass::UnityXRRenderParams;
using UnityXRCullingPass = UnityXRNextFrameDesc::UnityXRCullingPass;

// These checks pin the offsets worked out in the comments above. If a field is added, removed or
// resized, the build stops here.
static_assert(offsetof(UnityXRFrameSetupHints, appSetup.renderViewport) == 4, "frame hints layout");
static_assert(offsetof(UnityXRFrameSetupHints, appSetup.textureResolutionScale) == 32, "frame hints layout");
static_assert(offsetof(UnityXRFrameSetupHints, changedFlags) == 80, "frame hints layout");
static_assert(sizeof(UnityXRFrameSetupHints) == 88, "frame hints layout");

static_assert(sizeof(UnityXRRenderParams) == 120, "render parameter layout");
static_assert(offsetof(UnityXRRenderParams, projection) == 28, "render parameter layout");
static_assert(offsetof(UnityXRRenderParams, textureArraySlice) == 100, "render parameter layout");
static_assert(offsetof(UnityXRRenderParams, viewportRect) == 104, "render parameter layout");

static_assert(sizeof(UnityXRRenderPass) == 252, "render pass layout");
static_assert(offsetof(UnityXRRenderPass, cullingPassIndex) == 4, "render pass layout");
static_assert(offsetof(UnityXRRenderPass, renderParams) == 8, "render pass layout");
static_assert(offsetof(UnityXRRenderPass, renderParamsCount) == 248, "render pass layout");

static_assert(sizeof(UnityXRCullingPass) == 100, "culling pass layout");
static_assert(offsetof(UnityXRCullingPass, projection) == 28, "culling pass layout");
static_assert(offsetof(UnityXRCullingPass, separation) == 96, "culling pass layout");

// This offset equals 4 render passes × 252 bytes = 1008. The counts then follow 4 × 100 bytes of
// culling passes.
static_assert(offsetof(UnityXRNextFrameDesc, cullingPasses) == 1008, "next-frame description layout");
static_assert(offsetof(UnityXRNextFrameDesc, renderPassesCount) == 1408, "next-frame description layout");

static_assert(sizeof(UnityXRRenderTextureDesc) == 48, "render-texture description layout");
static_assert(offsetof(UnityXRRenderTextureDesc, color) == 8, "render-texture description layout");
static_assert(offsetof(UnityXRRenderTextureDesc, width) == 32, "render-texture description layout");
static_assert(offsetof(UnityXRRenderTextureDesc, height) == 36, "render-texture description layout");
static_assert(offsetof(UnityXRRenderTextureDesc, textureArrayLength) == 40, "render-texture description layout");

static_assert(offsetof(UnityXRMirrorViewRenderTargetDesc, rtScaledWidth) == 4, "mirror target layout");
static_assert(offsetof(UnityXRMirrorViewRenderTargetDesc, rtScaledHeight) == 6, "mirror target layout");
static_assert(offsetof(UnityXRMirrorViewRenderTargetDesc, rtNative) == 16, "mirror target layout");
static_assert(sizeof(UnityXRMirrorViewBlitInfo) == 16, "mirror blit information layout");
static_assert(offsetof(UnityXRMirrorViewBlitInfo, mirrorRtDesc) == 0, "mirror blit information layout");

static_assert(sizeof(UnityXRMirrorViewBlit) == 40, "mirror blit layout");
static_assert(offsetof(UnityXRMirrorViewBlit, srcTexArraySlice) == 4, "mirror blit layout");
static_assert(offsetof(UnityXRMirrorViewBlit, srcRect) == 8, "mirror blit layout");
static_assert(offsetof(UnityXRMirrorViewBlit, destRect) == 24, "mirror blit layout");
static_assert(offsetof(UnityXRMirrorViewBlitDesc, blitParamsCount) == 4, "mirror blit description layout");
static_assert(offsetof(UnityXRMirrorViewBlitDesc, blitParams) == 8, "mirror blit description layout");

// The table size is checked in pointer-sized slots, so the check holds on any pointer width as
// long as no field is added or removed.
static_assert(sizeof(UnityXRDisplayGraphicsThreadProvider) == 6 * sizeof(void*), "graphics-thread table layout");
static_assert(sizeof(UnityXRDisplayProvider) == 3 * sizeof(void*), "display table layout");
