// The desktop mirror: the blit the display provider describes and the clear it draws itself.
#include <gtest/gtest.h>

#include <cstring>

#include "EyeScene.h"
#include "PluginFixture.h"

using namespace plugin_test;
using unity_host::HostSubsystem;
using unity_host::UnityHost;

namespace {

// Fill byte for bytes the provider has not written. Query fills the whole description with it
// before each call, so Untouched and the single-byte checks in the first test can tell written
// fields from unwritten ones.
constexpr uint8_t kUnwritten = 0xCD;

class DisplayMirrorTest : public PluginHostTest {
protected:
    // Loads the host with a device, initializes, starts and connects the preview at 72 fps and
    // resolution 64. It then runs one frame so the eye textures exist. It uses EXPECT rather than
    // ASSERT because the helper returns a value.
    std::unique_ptr<UnityHost> DisplayWithTextures(UnityHost::Options options = {}) {
        auto host = LoadHost(WithDevice(options));
        EXPECT_TRUE(host->Initialize());
        EXPECT_TRUE(host->Start());
        EXPECT_TRUE(host->ConnectDirectPreview("127.0.0.1", 45999, 72, 64));
        host->RunFrames(1);
        return host;
    }

    // A mirror target of the scaled size Unity renders it at; its unscaled size is the same unless given.
    static UnitySubsystemErrorCode Query(UnityHost& host, uint16_t width, uint16_t height,
                                         UnityXRMirrorViewBlitDesc& desc, uint16_t unscaledWidth = 0,
                                         uint16_t unscaledHeight = 0) {
        UnityXRMirrorViewRenderTargetDesc target{};
        target.rtScaledWidth = width;
        target.rtScaledHeight = height;
        target.rtWidth = unscaledWidth != 0 ? unscaledWidth : width;
        target.rtHeight = unscaledHeight != 0 ? unscaledHeight : height;
        // The blit info points at this one stack target, so the provider only sees sizes set here.
        const UnityXRMirrorViewBlitInfo info{&target, 0, 0};
        // Cleared before the call so any byte the provider leaves alone still reads kUnwritten
        // afterwards.
        std::memset(&desc, kUnwritten, sizeof(desc));
        HostSubsystem* display = host.Display();
        // Calls the display provider's callback directly with its own handle and userData, as
        // Unity would.
        return display->display->QueryMirrorViewBlitDesc(display->Handle(), display->display->userData, info, &desc);
    }

    // True only if every byte still holds kUnwritten, which means the provider wrote nothing at
    // all.
    static bool Untouched(const UnityXRMirrorViewBlitDesc& desc) {
        const auto* bytes = reinterpret_cast<const uint8_t*>(&desc);
        for (size_t i = 0; i < sizeof(desc); ++i) {
            if (bytes[i] != kUnwritten) return false;
        }
        return true;
    }
};

TEST_F(DisplayMirrorTest, TheLeftEyeIsFittedToTheSourceAspect) {
    struct Case {
        uint16_t width, height;                  // scaled: what the blit fills
        uint16_t unscaledWidth, unscaledHeight;  // 0: as scaled
        UnityXRRectf source;
    };
    // At 1920 x 1200 (aspect 1.6) the source rect is the full texture. At 1920 x 1080 (aspect
    // 1.78) the full width is kept, 1.6 / 1.78 = 0.9 of the height is taken and it is centred at y
    // = 0.05. At 1200 x 1200 the width is cut to 1 / 1.6 = 0.625, centred at x = 0.1875. In the
    // last two cases the unscaled size has the 1.6 aspect, yet the expected rects match the scaled
    // size.
    const Case cases[] = {
        {1920, 1080, 0, 0, {0.0f, 0.05f, 1.0f, 0.9f}},
        {1200, 1200, 0, 0, {0.1875f, 0.0f, 0.625f, 1.0f}},
        {800, 600, 0, 0, {0.0833333f, 0.0f, 0.8333333f, 1.0f}},
        {1920, 1200, 0, 0, {0.0f, 0.0f, 1.0f, 1.0f}},
        // Scaled down from a target of the source's own aspect: the scaled size decides.
        {1920, 1080, 3840, 2400, {0.0f, 0.05f, 1.0f, 0.9f}},
        {1200, 1200, 1920, 1200, {0.1875f, 0.0f, 0.625f, 1.0f}},
    };
    auto host = DisplayWithTextures();
    // The first texture the host recorded is the left eye.
    const UnityXRRenderTextureId leftEye = host->Record().Textures().at(0).id;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height) + " of " +
                     std::to_string(c.unscaledWidth) + " x " + std::to_string(c.unscaledHeight));
        UnityXRMirrorViewBlitDesc desc;
        ASSERT_EQ(Query(*host, c.width, c.height, desc, c.unscaledWidth, c.unscaledHeight),
                  kUnitySubsystemErrorCodeSuccess);
        EXPECT_EQ(desc.blitParamsCount, 1);
        const UnityXRMirrorViewBlit& blit = desc.blitParams[0];
        EXPECT_EQ(blit.srcTexId, leftEye);
        EXPECT_EQ(blit.srcTexArraySlice, 0);
        EXPECT_NEAR(blit.srcRect.x, c.source.x, 1e-6f);
        EXPECT_NEAR(blit.srcRect.y, c.source.y, 1e-6f);
        EXPECT_NEAR(blit.srcRect.width, c.source.width, 1e-6f);
        EXPECT_NEAR(blit.srcRect.height, c.source.height, 1e-6f);
        // The destination is always the whole target, so exact equality is expected.
        EXPECT_EQ(blit.destRect.x, 0.0f);
        EXPECT_EQ(blit.destRect.y, 0.0f);
        EXPECT_EQ(blit.destRect.width, 1.0f);
        EXPECT_EQ(blit.destRect.height, 1.0f);
        // Unity's own fields and the blits past the first are left as Unity passed them.
        EXPECT_EQ(reinterpret_cast<const uint8_t*>(&desc)[0], kUnwritten);
        EXPECT_EQ(reinterpret_cast<const uint8_t*>(&desc.blitParams[1])[0], kUnwritten);
    }
}

TEST_F(DisplayMirrorTest, NothingIsDescribedWithoutAnEyeTextureOrForAnEmptyTarget) {
    auto host = LoadHost(WithDevice());
    ASSERT_TRUE(host->Initialize());
    UnityXRMirrorViewBlitDesc desc;
    // Only initialized, with no frame run, so no eye texture exists yet.
    EXPECT_EQ(Query(*host, 1920, 1080, desc), kUnitySubsystemErrorCodeFailure) << "before the first description";
    EXPECT_TRUE(Untouched(desc));

    // The first host is destroyed before the second is loaded.
    host = nullptr;
    host = DisplayWithTextures();
    // A zero scaled width or height fails even with a nonzero unscaled size of 1920 x 1080. This
    // shows it is the scaled size that is checked.
    for (auto [width, height] : {std::pair<uint16_t, uint16_t>{0, 1080}, {1920, 0}, {0, 0}}) {
        EXPECT_EQ(Query(*host, width, height, desc, 1920, 1080), kUnitySubsystemErrorCodeFailure)
            << width << " x " << height;
        EXPECT_TRUE(Untouched(desc)) << width << " x " << height;
    }

    // Unity refused the left eye's render texture: there is nothing to show.
    host = nullptr;
    host = LoadHost(WithDevice());
    ASSERT_TRUE(host->Initialize());
    // The next texture creation fails, so the frame run below never gets a left eye texture.
    host->Record().FailTextureCreations(1);
    host->RunFrames(1);
    EXPECT_EQ(Query(*host, 1920, 1080, desc), kUnitySubsystemErrorCodeFailure);
    EXPECT_TRUE(Untouched(desc));
}

TEST_F(DisplayMirrorTest, TheGraphicsThreadBlitClearsTheMirrorToBlueAndLeavesItBound) {
    auto host = DisplayWithTextures();
    vsktest::TextureSpec spec{32, 20};
    Microsoft::WRL::ComPtr<ID3D11Texture2D> mirror = vsktest::MakeTexture(Device(), spec);
    Microsoft::WRL::ComPtr<ID3D11RenderTargetView> view;
    ASSERT_EQ(Device()->CreateRenderTargetView(mirror.Get(), nullptr, &view), S_OK);
    Microsoft::WRL::ComPtr<ID3D11DeviceContext> immediate;
    Device()->GetImmediateContext(&immediate);
    // AddRef then Release returns the current count, giving a baseline. The check after the blit
    // uses it to show the blit leaves no extra reference on the context.
    immediate->AddRef();
    const ULONG contextReferences = immediate->Release();

    UnityXRMirrorViewRenderTargetDesc target{};
    target.rtScaledWidth = target.rtWidth = 32;
    target.rtScaledHeight = target.rtHeight = 20;
    // The native render buffer is the view pointer itself, cast.
    target.rtNative = reinterpret_cast<UnityRenderBuffer>(view.Get());  // this host's render buffers are views
    HostSubsystem* display = host->Display();
    EXPECT_EQ(display->graphics->BlitToMirrorViewRenderTarget(display->Handle(), display->graphics->userData,
                                                              UnityXRMirrorViewBlitInfo{&target, 0, 0}),
              kUnitySubsystemErrorCodeSuccess);

    // Zero-initialized so every slot the query does not fill reads as null.
    ID3D11RenderTargetView* bound[D3D11_SIMULTANEOUS_RENDER_TARGET_COUNT] = {};
    ID3D11DepthStencilView* depth = nullptr;
    // OMGetRenderTargets adds a reference to each view it returns, so the loop below releases
    // them. The depth view is expected to be null.
    immediate->OMGetRenderTargets(D3D11_SIMULTANEOUS_RENDER_TARGET_COUNT, bound, &depth);
    EXPECT_EQ(bound[0], view.Get());
    for (UINT i = 1; i < D3D11_SIMULTANEOUS_RENDER_TARGET_COUNT; ++i) EXPECT_EQ(bound[i], nullptr);
    EXPECT_EQ(depth, nullptr);
    for (ID3D11RenderTargetView* v : bound) {
        if (v != nullptr) v->Release();
    }
    immediate->AddRef();
    EXPECT_EQ(immediate->Release(), contextReferences);

    // Every texel of the 32 x 20 target must be opaque blue, so the clear covers all of it.
    for (uint32_t texel : vsktest::ReadBack(Device(), immediate.Get(), mirror.Get())) {
        ASSERT_EQ(texel, vsktest::Rgba(0, 0, 255, 255));
    }
}

// The host plays both of Unity's mirror paths: the blit the provider describes shows the left eye
// (its background, never the right eye's); the provider's own blit shows blue.
TEST_F(DisplayMirrorTest, TheHostsMirrorShowsTheLeftEyeOrTheProvidersBlue) {
    // One pass for each mirror path, each with a fresh host.
    for (bool native : {false, true}) {
        SCOPED_TRACE(native ? "native blit" : "described blit");
        UnityHost::Options options;
        options.display.renderEyes = true;
        options.display.mirrorWidth = 40;
        options.display.mirrorHeight = 25;
        options.display.nativeMirrorBlit = native;
        auto host = DisplayWithTextures(options);
        host->RunFrames(1);
        const std::vector<uint32_t> mirror = host->ReadMirror();
        // 40 x 25 = 1000 texels.
        ASSERT_EQ(mirror.size(), 40u * 25u);

        auto colorOf = [](const vesk::scene::Rgba8& c) { return vsktest::Rgba(c.r, c.g, c.b, c.a); };
        const auto count = [&](uint32_t texel) { return std::count(mirror.begin(), mirror.end(), texel); };
        const uint32_t blue = vsktest::Rgba(0, 0, 255, 255);
        if (native) {
            EXPECT_EQ(count(blue), static_cast<long>(mirror.size()));
            // Two blits: one from the frame run in DisplayWithTextures and one from the frame run
            // just above.
            EXPECT_EQ(host->DisplayStatistics().nativeBlits, 2u);
        } else {
            // The left eye's background is present and the right eye's is absent. No blue shows
            // that the provider's own clear was not used.
            EXPECT_GT(count(colorOf(vesk::scene::BackgroundOf(0))), 0);
            EXPECT_EQ(count(colorOf(vesk::scene::BackgroundOf(1))), 0);
            EXPECT_EQ(count(blue), 0);
            EXPECT_EQ(host->DisplayStatistics().describedBlits, 2u);
        }
    }
}

}  // namespace
