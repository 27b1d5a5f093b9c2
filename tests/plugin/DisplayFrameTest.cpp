// The display provider's eye textures and the frame description it gives Unity.
#include <VskD3D11Test.h>
#include <gtest/gtest.h>

#include <cstring>

#include "PluginFixture.h"

using namespace plugin_test;
using unity_host::HostSubsystem;
using unity_host::TextureRecord;
using unity_host::UnityHost;

namespace {

// Fill byte for the description record; a field still made wholly of it was not written by the
// provider.
constexpr uint8_t kUnwritten = 0xCD;

// Adds helpers that drive the display provider directly through its graphics table and inspect the
// textures Unity made for it.
class DisplayFrameTest : public PluginHostTest {
protected:
    // Loaded, initialized and started on this test's device; the preview is not connected.
    std::unique_ptr<UnityHost> StartDisplay(UnityHost::Options options = {}) {
        auto host = LoadHost(WithDevice(options));
        EXPECT_TRUE(host->Initialize());
        EXPECT_TRUE(host->Start());
        return host;
    }

    // Hints for a full viewport at resolution scale 1; changedFlags is the only part the callers
    // vary.
    static UnityXRFrameSetupHints Hints(uint64_t changedFlags = 0) {
        UnityXRFrameSetupHints hints{};
        hints.appSetup.renderViewport = {0.0f, 0.0f, 1.0f, 1.0f};
        hints.appSetup.textureResolutionScale = 1.0f;
        hints.changedFlags = changedFlags;
        return hints;
    }

    // The description the provider writes over a record Unity filled with kUnwritten bytes.
    static UnityXRNextFrameDesc Describe(UnityHost& host, const UnityXRFrameSetupHints& hints) {
        HostSubsystem* display = host.Display();
        UnityXRNextFrameDesc next;
        // Filling every byte with kUnwritten lets Unwritten tell fields the provider left alone
        // from those it set, even where it set zero.
        std::memset(&next, kUnwritten, sizeof(next));
        EXPECT_EQ(
            display->graphics->PopulateNextFrameDesc(display->Handle(), display->graphics->userData, &hints, &next),
            kUnitySubsystemErrorCodeSuccess);
        return next;
    }

    // Textures Unity still holds, in creation order; destroyed records are dropped.
    static std::vector<TextureRecord> LiveTextures(UnityHost& host) {
        std::vector<TextureRecord> live;
        for (const TextureRecord& texture : host.Record().Textures()) {
            if (!texture.destroyed) live.push_back(texture);
        }
        return live;
    }

    // Reads the native description back through the color pointer, which must point at a live
    // ID3D11Texture2D.
    static D3D11_TEXTURE2D_DESC NativeDesc(const TextureRecord& texture) {
        D3D11_TEXTURE2D_DESC desc{};
        static_cast<ID3D11Texture2D*>(texture.desc.color.nativePtr)->GetDesc(&desc);
        return desc;
    }
};

// True only when every byte of the field still equals kUnwritten; any byte the provider wrote with
// another value makes it false.
template <typename T>
bool Unwritten(const T& field) {
    const auto* bytes = reinterpret_cast<const uint8_t*>(&field);
    for (size_t i = 0; i < sizeof(T); ++i) {
        if (bytes[i] != kUnwritten) return false;
    }
    return true;
}

TEST_F(DisplayFrameTest, FirstDescriptionMakesTwoEyeTexturesAndDescribesOnePassEach) {
    auto host = StartDisplay();
    const UnityXRNextFrameDesc next = Describe(*host, Hints());

    const std::vector<TextureRecord> textures = host->Record().Textures();
    ASSERT_EQ(textures.size(), 2u);
    ASSERT_EQ(next.renderPassesCount, 2);
    for (int eye = 0; eye < 2; ++eye) {
        SCOPED_TRACE("eye " + std::to_string(eye));
        const TextureRecord& texture = textures[eye];
        ASSERT_NE(texture.desc.color.nativePtr, nullptr);
        EXPECT_EQ(texture.desc.width, 1440u);
        EXPECT_EQ(texture.desc.height, 1440u);
        // Eye textures are plain 2D, not arrays, so the array length stays 0.
        EXPECT_EQ(texture.desc.textureArrayLength, 0u);
        // Every other byte of Unity's description stays zero.
        UnityXRRenderTextureDesc zeroed = texture.desc;
        zeroed.color.nativePtr = nullptr;
        zeroed.width = zeroed.height = 0;
        const UnityXRRenderTextureDesc zeros{};
        EXPECT_EQ(std::memcmp(&zeroed, &zeros, sizeof(zeros)), 0);

        const D3D11_TEXTURE2D_DESC desc = NativeDesc(texture);
        EXPECT_EQ(desc.Width, 1440u);
        EXPECT_EQ(desc.Height, 1440u);
        EXPECT_EQ(desc.MipLevels, 1u);
        EXPECT_EQ(desc.ArraySize, 1u);
        EXPECT_EQ(desc.Format, DXGI_FORMAT_R8G8B8A8_UNORM);
        EXPECT_EQ(desc.SampleDesc.Count, 1u);
        EXPECT_EQ(desc.SampleDesc.Quality, 0u);
        EXPECT_EQ(desc.Usage, D3D11_USAGE_DEFAULT);
        // The bind flags are compared as one raw mask, so any added or missing flag fails.
        EXPECT_EQ(desc.BindFlags, 0x28u);
        EXPECT_EQ(desc.CPUAccessFlags, 0u);
        EXPECT_EQ(desc.MiscFlags, 0u);

        // Each eye gets its own render pass using its own texture, with culling pass index 0 or 1
        // to match.
        const UnityXRRenderPass& pass = next.renderPasses[eye];
        EXPECT_EQ(pass.textureId, texture.id);
        EXPECT_EQ(pass.cullingPassIndex, eye);
        EXPECT_EQ(pass.renderParamsCount, 1);
        // Only the first render params are filled, and even there the array slice is left as Unity
        // gave it.
        EXPECT_TRUE(Unwritten(pass.renderParams[0].textureArraySlice));
        EXPECT_TRUE(Unwritten(pass.renderParams[1]));
    }
    EXPECT_NE(textures[0].id, textures[1].id);
    EXPECT_NE(textures[0].desc.color.nativePtr, textures[1].desc.color.nativePtr);
    // The culling pass count and the unused third pass are left untouched.
    EXPECT_TRUE(Unwritten(next.cullingPassesCount));
    EXPECT_TRUE(Unwritten(next.renderPasses[2]));

    // The next description keeps them.
    Describe(*host, Hints());
    EXPECT_EQ(host->Record().Textures().size(), 2u);
}

TEST_F(DisplayFrameTest, ASizeRequestRebuildsUnityTexturesFirstThenTheNativeOnes) {
    auto host = StartDisplay();
    Describe(*host, Hints());
    // The native count once the first pair exists; after the rebuild it must come back to this.
    const UINT liveBefore = VskD3D11_GetLiveObjectCount("Texture2D");

    // Resolution 1024 replaces the default 1440.
    ASSERT_TRUE(host->ConnectDirectPreview("127.0.0.1", 45999, 72, 1024));
    const UnityXRNextFrameDesc next = Describe(*host, Hints());

    const std::vector<TextureRecord> textures = host->Record().Textures();
    ASSERT_EQ(textures.size(), 4u);
    for (int old = 0; old < 2; ++old) {
        EXPECT_TRUE(textures[old].destroyed);
        EXPECT_EQ(textures[old].nativeRefsAtDestroy, 1) << "the provider releases its texture after Unity's is gone";
    }
    for (int eye = 0; eye < 2; ++eye) {
        const TextureRecord& made = textures[2 + eye];
        EXPECT_FALSE(made.destroyed);
        EXPECT_EQ(made.desc.width, 1024u);
        EXPECT_EQ(NativeDesc(made).Width, 1024u);
        EXPECT_EQ(NativeDesc(made).Height, 1024u);
        EXPECT_EQ(next.renderPasses[eye].textureId, made.id);
    }
    EXPECT_EQ(VskD3D11_GetLiveObjectCount("Texture2D"), liveBefore) << "the old native textures are released";
}

TEST_F(DisplayFrameTest, OnlyChangeFlagBitsZeroAndTwoRebuild) {
    struct Case {
        uint64_t flags;
        bool rebuilds;
    };
    // ~5 sets every bit except 0 and 2 and must not rebuild; the single-pass and resolution-scale
    // flags, alone or among all bits, must.
    const Case cases[] = {
        {0, false},
        {kUnityXRFrameSetupHintsChangedRenderViewport, false},
        {~uint64_t{5}, false},
        {kUnityXRFrameSetupHintsChangedSinglePassRendering, true},
        {kUnityXRFrameSetupHintsChangedTextureResolutionScale, true},
        {~uint64_t{0}, true},
    };
    auto host = StartDisplay();
    // Size 256, so a rebuild that kept the current size can be told from a return to the default
    // 1440.
    ASSERT_TRUE(host->ConnectDirectPreview("127.0.0.1", 45999, 72, 256));
    // This first description makes the pair each case compares against.
    Describe(*host, Hints());
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "flags 0x" << std::hex << c.flags);
        const std::vector<TextureRecord> before = LiveTextures(*host);
        const UnityXRNextFrameDesc next = Describe(*host, Hints(c.flags));
        const std::vector<TextureRecord> after = LiveTextures(*host);
        ASSERT_EQ(after.size(), 2u);
        // A rebuild shows as new ids for both eyes; otherwise both ids stay the same.
        EXPECT_EQ(after[0].id != before[0].id, c.rebuilds);
        EXPECT_EQ(after[1].id != before[1].id, c.rebuilds);
        EXPECT_EQ(after[0].desc.width, 256u) << "a rebuild keeps the current size";
        EXPECT_EQ(next.renderPasses[0].textureId, after[0].id);
    }
}

TEST_F(DisplayFrameTest, EyePosesProjectionAndViewportComeFromTheEyeDataAndHints) {
    fake_core::SetEyeData(MakeEyeData(64.0f));
    auto host = StartDisplay();
    UnityXRFrameSetupHints hints = Hints();
    hints.appSetup.renderViewport = {0.125f, 0.25f, 0.5f, 0.625f};
    // Calls are cleared so only the eye-data fetches of this one description are counted.
    fake_core::ClearCalls();
    const UnityXRNextFrameDesc next = Describe(*host, hints);

    EXPECT_EQ(fake_core::Calls(), std::vector<std::string>(6, "VSK_GetEyeData")) << "fetched afresh for every value";
    // One projection matrix for both eyes, in the order its floats are copied out below, compared
    // within 1e-5.
    const float expected[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, -1.0002f, -0.20002f, 0, 0, -1, 0};
    for (int eye = 0; eye < 2; ++eye) {
        SCOPED_TRACE("eye " + std::to_string(eye));
        const UnityXRRenderParams& params = next.renderPasses[eye].renderParams[0];
        const UnityXRCullingPass& culling = next.cullingPasses[eye];
        // Left eye at -0.032 and right eye at +0.032 along x, half of the 0.064 separation each
        // way.
        const float x = eye == 0 ? -0.032f : 0.032f;
        // The render pose and the culling pose must agree, each with identity rotation.
        for (const UnityXRPose* pose : {&params.deviceAnchorToEyePose, &culling.deviceAnchorToCullingPose}) {
            EXPECT_FLOAT_EQ(pose->position.x, x);
            EXPECT_EQ(pose->position.y, 0.0f);
            EXPECT_EQ(pose->position.z, 0.0f);
            EXPECT_EQ(pose->rotation.x, 0.0f);
            EXPECT_EQ(pose->rotation.y, 0.0f);
            EXPECT_EQ(pose->rotation.z, 0.0f);
            EXPECT_EQ(pose->rotation.w, 1.0f);
        }
        EXPECT_FLOAT_EQ(culling.separation, 0.064f);
        for (const UnityXRProjection* projection : {&params.projection, &culling.projection}) {
            EXPECT_EQ(projection->type, kUnityXRProjectionTypeMatrix);
            float m[16];
            std::memcpy(m, &projection->data.matrix, sizeof(m));
            for (int i = 0; i < 16; ++i) EXPECT_NEAR(m[i], expected[i], 1e-5f) << "index " << i;
        }
        // The viewport is copied from the hints unchanged.
        EXPECT_EQ(params.viewportRect.x, 0.125f);
        EXPECT_EQ(params.viewportRect.y, 0.25f);
        EXPECT_EQ(params.viewportRect.width, 0.5f);
        EXPECT_EQ(params.viewportRect.height, 0.625f);
    }
}

TEST_F(DisplayFrameTest, AFreshProviderAfterShutdownAsksForTheDefaultSize) {
    auto host = StartDisplay();
    ASSERT_TRUE(host->ConnectDirectPreview("127.0.0.1", 45999, 72, 1024));
    // One frame at 1024 makes textures of that size.
    host->RunFrames(1);
    ASSERT_EQ(LiveTextures(*host).at(0).desc.width, 1024u);
    host->Stop();
    host->Shutdown();
    EXPECT_TRUE(LiveTextures(*host).empty()) << "the provider's textures went with it";

    // The provider made by this Initialize starts from the default size, not the 1024 asked of the
    // previous one.
    ASSERT_TRUE(host->Initialize());
    ASSERT_TRUE(host->Start());
    host->RunFrames(1);
    const std::vector<TextureRecord> textures = LiveTextures(*host);
    ASSERT_EQ(textures.size(), 2u);
    EXPECT_EQ(textures[0].desc.width, 1440u);
    EXPECT_EQ(NativeDesc(textures[1]).Height, 1440u);
}

TEST_F(DisplayFrameTest, NoEyeTextureOutlivesItsProvider) {
    // Called before the baseline count, so objects it brings into being belong to the baseline and
    // not to the lifecycles below.
    Device();
    const UINT liveBefore = VskD3D11_GetLiveObjectCount(nullptr);
    {
        UnityHost::Options options;
        options.keepHistory = false;
        auto host = LoadHost(WithDevice(options));
        // A hundred full lifecycles, each with one resize from 48 to 32, so a texture leaked per
        // cycle would add up.
        for (int lifecycle = 0; lifecycle < 100; ++lifecycle) {
            ASSERT_TRUE(host->Initialize());
            ASSERT_TRUE(host->Start());
            ASSERT_TRUE(host->ConnectDirectPreview("127.0.0.1", 45999, 72, 48));
            host->RunFrames(1);
            ASSERT_TRUE(host->ConnectDirectPreview("127.0.0.1", 45999, 72, 32));  // one rebuild in between
            host->RunFrames(1);
            ASSERT_EQ(host->Record().LiveTextures(), 2u);
            host->Stop();
            host->Shutdown();
            ASSERT_EQ(host->Record().LiveTextures(), 0u) << "lifecycle " << lifecycle;
        }
    }
    // Once the host is destroyed, the live native count is back at the baseline.
    EXPECT_EQ(VskD3D11_GetLiveObjectCount(nullptr), liveBefore);
}

TEST_F(DisplayFrameTest, TexturesThatCouldNotBeMadeAreNeitherLeakedNorHandedOver) {
    struct Case {
        const char* name;
        UINT failedNativeEye;  // 0 left, 1 right
        int unityRefusals;     // of the first render textures asked for
    };
    const Case cases[] = {
        {"left native texture fails", 0, 0},
        {"right native texture fails, Unity refuses the left eye", 1, 1},
    };
    // A head pose and a ready client, so the frame below fetches and tries to encode.
    fake_core::SetHeadPose(MakeHeadPose({0, 0, 0, 1}, {0, 0, 0}));
    fake_core::SetClientReady(true);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fake_core::ClearCalls();
        // Injects an out-of-memory failure into native texture creation for the eye the case
        // names.
        VskD3D11_InjectFailure("CreateTexture2D", E_OUTOFMEMORY, c.failedNativeEye, 1);
        const UINT liveBefore = VskD3D11_GetLiveObjectCount("Texture2D");
        auto host = StartDisplay();
        // With unityRefusals at 1, Unity refuses the first render texture it is asked for.
        host->Record().FailTextureCreations(c.unityRefusals);
        ASSERT_TRUE(host->ConnectDirectPreview("127.0.0.1", 45999, 72, 64));
        // A first frame, then a second on the clock, so the next frame fetches.
        host->Frame();
        fake_core::AdvanceClockMs(1000);
        host->RunFrames(1);  // fetches, describes and submits
        // Failures are cleared straight away, so the rebuild below and the next case create
        // textures normally.
        VskD3D11_ClearInjectedFailures();

        const std::vector<TextureRecord> made = host->Record().Textures();
        // Unity keeps records only of textures it made: 2 in the first case, 1 in the second.
        ASSERT_EQ(made.size(), static_cast<size_t>(2 - c.unityRefusals));
        // failedNativeEye - unityRefusals finds the failed eye's record, 0 - 0 = 0 for the left
        // eye and 1 - 1 = 0 for the right eye once the left was refused; its native pointer is
        // null.
        EXPECT_EQ(made[c.failedNativeEye - c.unityRefusals].desc.color.nativePtr, nullptr);
        const std::optional<UnityXRNextFrameDesc> next = host->Record().LastFrame();
        ASSERT_TRUE(next);
        if (c.unityRefusals > 0) {
            // A refused eye is described with texture id 0.
            EXPECT_EQ(next->renderPasses[0].textureId, 0u);
        }
        std::vector<fake_core::EncodingCall> calls = fake_core::EncodingCalls();
        ASSERT_EQ(calls.size(), 1u) << "the encoder starts, but no frame goes without both eyes";
        EXPECT_EQ(calls[0].kind, fake_core::EncodingCall::Kind::Start);

        // The next size rebuilds everything: a native texture that Unity never registered is
        // released too, and a render texture Unity refused is not destroyed.
        ASSERT_TRUE(host->ConnectDirectPreview("127.0.0.1", 45999, 72, 32));
        host->RunFrames(1);
        host->Stop();
        host->Shutdown();
        // Nothing Unity did not make is destroyed, so the refused render texture is not destroyed.
        EXPECT_EQ(host->Record().UnknownTextureDestroys(), 0u);
        host.reset();
        // Every native texture, including the one Unity never registered, is released once the
        // host is gone.
        EXPECT_EQ(VskD3D11_GetLiveObjectCount("Texture2D"), liveBefore);
    }
}

}  // namespace
