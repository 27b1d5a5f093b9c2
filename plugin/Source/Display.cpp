// The display provider's lifecycle, its eye textures and the next-frame description.
#include "Display.h"

#include <d3d11.h>

#include <cassert>

#include "IUnityGraphicsD3D11.h"
#include "PreviewSession.h"

namespace {

// Bits of the hints' change flags that invalidate the eye textures.
constexpr uint64_t kRebuildFlags =
    kUnityXRFrameSetupHintsChangedSinglePassRendering | kUnityXRFrameSetupHintsChangedTextureResolutionScale;

constexpr int32_t kEyeCount = 2;

// True only for 1 up to Direct3D 11's largest 2D texture edge; 0 and negative sizes fail.
bool IsTextureEdge(int32_t edge) {
    return edge > 0 && static_cast<uint32_t>(edge) <= D3D11_REQ_TEXTURE2D_U_OR_V_DIMENSION;
}

}  // namespace

// The requested size starts equal to the built size, so the first frame rebuilds only because no
// textures exist yet.
DisplayProvider::DisplayProvider(ProviderContext& context, UnitySubsystemHandle handle)
    : ProviderBase(context, handle), m_RequestedSize(PackSize(kDefaultTextureSize, kDefaultTextureSize)) {}

DisplayProvider::~DisplayProvider() { DestroyTextures(); }

UnitySubsystemErrorCode DisplayProvider::Initialize() { return kUnitySubsystemErrorCodeSuccess; }

UnitySubsystemErrorCode DisplayProvider::Start() { return kUnitySubsystemErrorCodeSuccess; }

// Stopping the subsystem disconnects the preview and shuts a started encoder down, so no encoder
// runs on after the display stops.
void DisplayProvider::Stop() { PreviewSession::GetInstance().ResetConnection(); }

void DisplayProvider::Shutdown() {}

// Width goes in the high 32 bits and height in the low 32, both through uint32_t: 1920 by 1080
// packs to (1920 << 32) | 1080.
uint64_t DisplayProvider::PackSize(int32_t width, int32_t height) {
    return (static_cast<uint64_t>(static_cast<uint32_t>(width)) << 32) | static_cast<uint32_t>(height);
}

void DisplayProvider::SetTextureSize(int32_t width, int32_t height) { m_RequestedSize.store(PackSize(width, height)); }

std::pair<int32_t, int32_t> DisplayProvider::GetRequestedTextureSize() const {
    const uint64_t size = m_RequestedSize.load();
    return {static_cast<int32_t>(size >> 32), static_cast<int32_t>(size & 0xFFFFFFFFu)};
}

ID3D11Device* DisplayProvider::GetDevice() const {
    IUnityGraphicsD3D11* graphics =
        m_Context.interfaces != nullptr ? m_Context.interfaces->Get<IUnityGraphicsD3D11>() : nullptr;
    return graphics != nullptr ? graphics->GetDevice() : nullptr;
}

UnitySubsystemErrorCode DisplayProvider::PopulateNextFrameDesc(const UnityXRFrameSetupHints& hints,
                                                               UnityXRNextFrameDesc& next) {
    // A rebuild is due when no textures exist, when the requested size differs from the built one,
    // or when the hints report a change of single-pass mode or resolution scale. The new size is
    // stored before the textures are made from it.
    bool rebuild = m_UnityTextures.empty();
    const auto [requestedWidth, requestedHeight] = GetRequestedTextureSize();
    if (requestedWidth != m_TextureWidth || requestedHeight != m_TextureHeight) {
        rebuild = true;
        m_TextureWidth = requestedWidth;
        m_TextureHeight = requestedHeight;
    }
    if ((hints.changedFlags & kRebuildFlags) != 0) rebuild = true;

    if (rebuild) {
        DestroyTextures();
        // Single pass uses one array texture with a slice per eye; otherwise each eye gets its own
        // plain texture with array length 0.
        if (m_SinglePass) {
            CreateTextures(1, kEyeCount, hints.appSetup.textureResolutionScale);
        } else {
            CreateTextures(kEyeCount, 0, hints.appSetup.textureResolutionScale);
        }
    }

    PreviewSession& session = PreviewSession::GetInstance();
    // One render pass draws both eyes into their own slices. One culling pass, set from the left
    // eye's pose and projection and given the IPD as its separation, serves both eyes.
    if (m_SinglePass) {
        next.renderPassesCount = 1;
        UnityXRRenderPass& pass = next.renderPasses[0];
        pass.textureId = m_UnityTextures[0];
        pass.renderParamsCount = kEyeCount;
        pass.cullingPassIndex = 0;
        for (int32_t eye = 0; eye < kEyeCount; ++eye) {
            UnityXRRenderParams& params = pass.renderParams[eye];
            params.deviceAnchorToEyePose = GetEyePose(eye);
            params.projection = GetProjection(eye);
            params.textureArraySlice = eye;
        }
        UnityXRCullingPass& culling = next.cullingPasses[0];
        culling.deviceAnchorToCullingPose = GetEyePose(0);
        culling.projection = GetProjection(0);
        culling.separation = session.GetIpd();
        return kUnitySubsystemErrorCodeSuccess;
    }

    // Each eye gets its own render pass and culling pass. Pose and projection are computed once
    // per eye and copied to both, so culling and drawing agree.
    next.renderPassesCount = kEyeCount;
    for (int32_t eye = 0; eye < kEyeCount; ++eye) {
        UnityXRRenderPass& pass = next.renderPasses[eye];
        pass.textureId = m_UnityTextures[static_cast<size_t>(eye)];
        pass.renderParamsCount = 1;
        pass.cullingPassIndex = eye;

        UnityXRCullingPass& culling = next.cullingPasses[eye];
        // Every GetIpd, GetEyePose and GetProjection call fetches a fresh eye record from the
        // core.
        culling.separation = session.GetIpd();

        UnityXRRenderParams& params = pass.renderParams[0];
        const UnityXRPose pose = GetEyePose(eye);
        culling.deviceAnchorToCullingPose = pose;
        params.deviceAnchorToEyePose = pose;

        const UnityXRProjection projection = GetProjection(eye);
        culling.projection = projection;
        params.projection = projection;

        params.viewportRect = hints.appSetup.renderViewport;
    }
    return kUnitySubsystemErrorCodeSuccess;
}

void DisplayProvider::CreateTextures(int32_t count, int32_t arrayLength, float) {
    // Both lists are sized to count before the size check and filled with null and 0.
    // DestroyTextures therefore finds equal lengths, and a later frame does not see the lists as
    // empty.
    m_NativeTextures.assign(static_cast<size_t>(count), nullptr);
    m_UnityTextures.assign(static_cast<size_t>(count), 0);
    // No texture for an edge no Direct3D 11 texture can have: Unity would take zero or less as some
    // four billion texels and, without a native texture, try to allocate the size itself. The
    // entries stay empty until a usable size is requested.
    if (!IsTextureEdge(m_TextureWidth) || !IsTextureEdge(m_TextureHeight)) return;
    for (size_t i = 0; i < m_NativeTextures.size(); ++i) {
        D3D11_TEXTURE2D_DESC dxDesc{};
        dxDesc.Width = static_cast<UINT>(m_TextureWidth);
        dxDesc.Height = static_cast<UINT>(m_TextureHeight);
        dxDesc.MipLevels = 1;
        // Direct3D 11 needs an array size of at least 1, so array length 0 asks for a plain
        // texture.
        dxDesc.ArraySize = arrayLength == 0 ? 1 : static_cast<UINT>(arrayLength);
        dxDesc.Format = DXGI_FORMAT_R8G8B8A8_UNORM;
        dxDesc.SampleDesc.Count = 1;
        dxDesc.SampleDesc.Quality = 0;
        dxDesc.Usage = D3D11_USAGE_DEFAULT;
        // Bound as a render target so Unity can draw the eye into it, and as a shader resource so
        // it can be sampled.
        dxDesc.BindFlags = D3D11_BIND_SHADER_RESOURCE | D3D11_BIND_RENDER_TARGET;
        dxDesc.CPUAccessFlags = 0;
        dxDesc.MiscFlags = 0;

        // A texture that cannot be made stays null; no frame is handed over without it.
        ID3D11Texture2D* nativeTex = nullptr;
        if (ID3D11Device* device = GetDevice()) device->CreateTexture2D(&dxDesc, nullptr, &nativeTex);
        m_NativeTextures[i] = nativeTex;

        UnityXRRenderTextureDesc uDesc{};
        uDesc.color.nativePtr = nativeTex;
        uDesc.width = static_cast<uint32_t>(m_TextureWidth);
        uDesc.height = static_cast<uint32_t>(m_TextureHeight);
        // Unity receives the array length as given, which is 0 in the two-texture case.
        uDesc.textureArrayLength = static_cast<uint32_t>(arrayLength);

        // Starts at 0, the id that DestroyTextures treats as no Unity texture.
        UnityXRRenderTextureId uTexId = 0;
        m_Context.display->CreateTexture(m_Handle, &uDesc, &uTexId);
        m_UnityTextures[i] = uTexId;
    }
}

void DisplayProvider::DestroyTextures() {
    assert(m_NativeTextures.size() == m_UnityTextures.size());
    for (size_t i = 0; i < m_UnityTextures.size(); ++i) {
        if (m_UnityTextures[i] != 0) m_Context.display->DestroyTexture(m_Handle, m_UnityTextures[i]);
        // Released also when Unity refused its render texture: nobody else would.
        if (m_NativeTextures[i] != nullptr) m_NativeTextures[i]->Release();
    }
    // Emptied lists make the next PopulateNextFrameDesc rebuild.
    m_NativeTextures.clear();
    m_UnityTextures.clear();
}

// The left eye sits half the IPD to the left and the right eye half to the right, both unrotated:
// an IPD of 0.064 gives x of -0.032 and 0.032. Any other index stays at the origin.
UnityXRPose DisplayProvider::GetEyePose(int32_t eye) {
    const float ipd = PreviewSession::GetInstance().GetIpd();
    UnityXRPose pose{};
    pose.position = {0.0f, 0.0f, 0.0f};
    if (eye == 0) pose.position.x = -ipd / 2;
    if (eye == 1) pose.position.x = ipd / 2;
    pose.rotation = {0.0f, 0.0f, 0.0f, 1.0f};
    return pose;
}

// Both eyes get the same projection; the eye index is not consulted.
UnityXRProjection DisplayProvider::GetProjection(int32_t) { return PreviewSession::GetInstance().GetProjection(); }
