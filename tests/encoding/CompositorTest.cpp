// The eye compositor: its pictures texel by texel, the host's state, texture changes and failures.
#include <gtest/gtest.h>

#include <VskD3D11Test.h>

#include <cmath>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "D3D11Support.h"
#include "EncodingTestSupport.h"
#include "LogCapture.h"
#include "encoding/TextureRenderTarget.h"

namespace {

using Microsoft::WRL::ComPtr;
using vesk::test::ClearTexel;
using vesk::test::FillTexture;
using vesk::test::FlipRows;
using vesk::test::LogCapture;
using vesk::test::Picture;
using vesk::test::SideBySide;
using vsktest::MakeTexture;
using vsktest::Pattern;
using vsktest::TextureSpec;

// Eye textures made by Eye default to this size, so in the layout tests each eye texel lands on
// exactly one picture texel, and the expected pictures can be exact copies rather than filtered
// values.
constexpr UINT kEye = 8;  // eyes of 8 x 8 into a 16 x 8 picture
constexpr UINT kWidth = 2 * kEye;
constexpr UINT kHeight = kEye;

// Every test gets its own device and immediate context from MakeGpu, and its own log capture.
// Injected failures are cleared on both sides, so one that a test arms and never consumes cannot
// fire in the next test.
class CompositorTest : public ::testing::Test {
protected:
    void SetUp() override { VskD3D11_ClearInjectedFailures(); }
    void TearDown() override { VskD3D11_ClearInjectedFailures(); }

    // The target is always kWidth x kHeight on the fixture's device and immediate context.
    // textureArray chooses the layout in which texture1 is one array that holds both eyes as
    // slices.
    HRESULT Init(TextureRenderTarget& target, bool textureArray = false) {
        return target.Initialize(gpu.device.Get(), gpu.context.Get(), kWidth, kHeight, textureArray, false);
    }

    // One call is one frame: RenderQuad draws into the target, and ReadBack copies the target into
    // a row-major Picture of kWidth x kHeight texels. Calling it twice on one target therefore
    // exercises whatever the first frame left cached.
    Picture Compose(TextureRenderTarget& target, ID3D11Texture2D* texture1, ID3D11Texture2D* texture2) {
        target.RenderQuad(texture1, texture2);
        return vsktest::ReadBack(gpu.device.Get(), gpu.context.Get(), target.GetTexture());
    }

    // Each eye is a single texture kHeight high. Its width stays kEye except for the double-wide
    // layout, which passes kWidth.
    ComPtr<ID3D11Texture2D> Eye(const Picture& texels, UINT width = kEye) {
        return MakeTexture(gpu.device.Get(), {width, kHeight}, {texels});
    }

    // Declared before log, so the device exists first; every texture in these tests is built on
    // it.
    vsktest::Gpu gpu = vsktest::MakeGpu();
    LogCapture log;
};

// Each layout the host may hand over, drawn twice: the first frame makes the shaders and views,
// the second runs on what the first made.
TEST_F(CompositorTest, ComposesEachEyeLayoutSideBySideMirroredTopToBottom) {
    // Distinct pattern seeds give each eye different texels, so a swapped or repeated eye changes
    // the picture.
    const Picture left = Pattern(kEye, kHeight, 1);
    const Picture right = Pattern(kEye, kHeight, 2);
    const Picture both = Pattern(kWidth, kHeight, 3);
    // What the right half must hold when no right texture is bound: kEye x kHeight zero texels.
    const Picture none(size_t{kEye} * kHeight, 0);

    // The textures are made through functions so that each case builds them only after its own
    // target has been initialised, and no texture outlives its case.
    struct Case {
        const char* name;
        bool textureArray;
        std::function<ComPtr<ID3D11Texture2D>()> texture1;
        std::function<ComPtr<ID3D11Texture2D>()> texture2;
        Picture expected;
    };
    const std::vector<Case> cases = {
        {"two textures", false, [&] { return Eye(left); }, [&] { return Eye(right); },
         SideBySide(FlipRows(left, kEye, kHeight), FlipRows(right, kEye, kHeight), kEye, kHeight)},
        // Twice as wide as high: it holds both eyes, and texture2 is ignored.
        {"double-wide texture", false, [&] { return Eye(both, kWidth); }, [&] { return Eye(right); },
         FlipRows(both, kWidth, kHeight)},
        // No right eye: the right quad is drawn with no texture bound.
        {"no right texture", false, [&] { return Eye(left); }, [] { return ComPtr<ID3D11Texture2D>(); },
         SideBySide(FlipRows(left, kEye, kHeight), none, kEye, kHeight)},
        {"texture array", true,
         [&] {
             TextureSpec spec{kEye, kHeight};
             spec.arraySize = 2;
             return MakeTexture(gpu.device.Get(), spec, {left, right});
         },
         [] { return ComPtr<ID3D11Texture2D>(); },
         SideBySide(FlipRows(left, kEye, kHeight), FlipRows(right, kEye, kHeight), kEye, kHeight)},
    };

    // Each case needs a fresh target, because textureArray is fixed at Initialize. The two
    // identical Compose checks compare the first frame, which creates the shaders and views, with
    // the second, which reuses them.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TextureRenderTarget target;
        ASSERT_EQ(Init(target, c.textureArray), S_OK);
        const ComPtr<ID3D11Texture2D> texture1 = c.texture1();
        const ComPtr<ID3D11Texture2D> texture2 = c.texture2();
        EXPECT_EQ(Compose(target, texture1.Get(), texture2.Get()), c.expected);
        EXPECT_EQ(Compose(target, texture1.Get(), texture2.Get()), c.expected);
    }
}

// A skip of 0 and a count of 1 fail only the first CreateVertexShader. Initialize still succeeds,
// so the failing call is the one made by the first RenderQuad, and the whole picture, both halves,
// must then be the clear colour.
TEST_F(CompositorTest, LeavesTheClearColourWhereNothingCanBeDrawn) {
    // Without a vertex shader neither quad is drawn; the rest of the sequence goes on.
    VskD3D11_InjectFailure("CreateVertexShader", E_OUTOFMEMORY, 0, 1);
    TextureRenderTarget target;
    ASSERT_EQ(Init(target), S_OK);
    const auto left = Eye(Pattern(kEye, kHeight, 1));
    const auto right = Eye(Pattern(kEye, kHeight, 2));
    EXPECT_EQ(Compose(target, left.Get(), right.Get()), Picture(size_t{kWidth} * kHeight, ClearTexel()));
}

// The target must notice a new texture for either eye at every frame. It must also show a
// texture's current contents rather than what the texture held when it was first drawn.
TEST_F(CompositorTest, FollowsEveryChangeOfEitherEyeTexture) {
    TextureRenderTarget target;
    ASSERT_EQ(Init(target), S_OK);
    const Picture texels[] = {Pattern(kEye, kHeight, 1), Pattern(kEye, kHeight, 2), Pattern(kEye, kHeight, 3),
                              Pattern(kEye, kHeight, 4)};
    const ComPtr<ID3D11Texture2D> left1 = Eye(texels[0]), right1 = Eye(texels[1]);
    const ComPtr<ID3D11Texture2D> left2 = Eye(texels[2]), right2 = Eye(texels[3]);
    auto expected = [](const Picture& l, const Picture& r) {
        return SideBySide(FlipRows(l, kEye, kHeight), FlipRows(r, kEye, kHeight), kEye, kHeight);
    };

    EXPECT_EQ(Compose(target, left1.Get(), right1.Get()), expected(texels[0], texels[1]));
    // A first frame with new textures logs nothing; only a change against the previous frame is
    // reported.
    EXPECT_TRUE(log.Lines().empty());

    EXPECT_EQ(Compose(target, left2.Get(), right1.Get()), expected(texels[2], texels[1]));
    // The left texture differs from the previous frame's, so the info line appears exactly once.
    EXPECT_EQ(log.Count("[info] TextureRenderTarget::RenderQuad  mSourceTexture != texture1"), 1u);

    // Only the right eye's texture changes: the right half must follow it.
    EXPECT_EQ(Compose(target, left2.Get(), right2.Get()), expected(texels[2], texels[3]));

    // New contents of the same textures show at the next frame.
    FillTexture(gpu.context.Get(), right2.Get(), vsktest::Rgba(1, 2, 3, 4));
    // right2 is the same object as in the previous frame, but it is now uniformly Rgba(1, 2, 3,
    // 4). Mirroring a uniform colour changes nothing, so the whole right half must be that colour.
    EXPECT_EQ(Compose(target, left2.Get(), right2.Get()),
              expected(texels[2], Picture(size_t{kEye} * kHeight, vsktest::Rgba(1, 2, 3, 4))));
}

// In the array layout, a second and different array passed as texture1 must still show the first
// array's slices. The view made at the first frame is kept, and the second array's pattern seeds 3
// and 4 must never appear.
TEST_F(CompositorTest, KeepsTheViewOfTheFirstTextureArray) {
    TextureRenderTarget target;
    ASSERT_EQ(Init(target, true), S_OK);
    TextureSpec spec{kEye, kHeight};
    spec.arraySize = 2;
    const Picture a0 = Pattern(kEye, kHeight, 1), a1 = Pattern(kEye, kHeight, 2);
    const auto first = MakeTexture(gpu.device.Get(), spec, {a0, a1});
    const auto second = MakeTexture(gpu.device.Get(), spec, {Pattern(kEye, kHeight, 3), Pattern(kEye, kHeight, 4)});
    const Picture expected = SideBySide(FlipRows(a0, kEye, kHeight), FlipRows(a1, kEye, kHeight), kEye, kHeight);
    // texture2 is null: in the array layout, slice 1 of texture1 supplies the right eye.
    EXPECT_EQ(Compose(target, first.Get(), nullptr), expected);
    EXPECT_EQ(Compose(target, second.Get(), nullptr), expected);
}

// What a linear filter with wrapped addressing reads at (u, v) of a texture of width x height.
uint32_t SampleLinearWrap(const Picture& texels, UINT width, UINT height, double u, double v) {
    const double x = u * width - 0.5, y = v * height - 0.5;
    const double x0 = std::floor(x), y0 = std::floor(y);
    const double tx = x - x0, ty = y - y0;
    // index is always a whole number from floor, so the cast is exact. C++ % keeps the sign of the
    // dividend, so n is added and % taken again; this maps -1 to size - 1 and size to 0.
    const auto wrap = [](double index, UINT size) {
        const long n = static_cast<long>(size);
        return static_cast<size_t>((static_cast<long>(index) % n + n) % n);
    };
    const auto at = [&](double column, double row) { return texels[wrap(row, height) * width + wrap(column, width)]; };
    // The corner order matches the weights: (x0, y0), (x0 + 1, y0), (x0, y0 + 1), (x0 + 1, y0 +
    // 1). The four weights always sum to 1.
    const uint32_t corners[4] = {at(x0, y0), at(x0 + 1, y0), at(x0, y0 + 1), at(x0 + 1, y0 + 1)};
    const double weights[4] = {(1 - tx) * (1 - ty), tx * (1 - ty), (1 - tx) * ty, tx * ty};
    uint32_t result = 0;
    // Each of the four 8-bit channels, at bit 8 * channel, is blended on its own and rounded with
    // lround. Because the weights sum to 1, no sum exceeds 255, so no channel spills into its
    // neighbour.
    for (int channel = 0; channel < 4; ++channel) {
        double sum = 0;
        for (int i = 0; i < 4; ++i) sum += weights[i] * ((corners[i] >> (8 * channel)) & 0xFF);
        result |= static_cast<uint32_t>(std::lround(sum)) << (8 * channel);
    }
    return result;
}

// Two texels match when every channel differs by at most 1. This absorbs rounding that differs
// between the GPU filter and the double arithmetic of SampleLinearWrap.
bool Near(uint32_t a, uint32_t b) {
    for (int channel = 0; channel < 4; ++channel) {
        // Both bytes are converted to int before subtracting, so a channel of a that is smaller
        // than b's gives a negative difference instead of a wrapped unsigned one.
        const int difference = static_cast<int>((a >> (8 * channel)) & 0xFF) - static_cast<int>((b >> (8 * channel)) & 0xFF);
        if (std::abs(difference) > 1) return false;
    }
    return true;
}

// Eyes that are not the size of their half of the picture: each pixel is filtered linearly
// from the four nearest texels, and at the edges those come from the opposite edge (wrap).
TEST_F(CompositorTest, FiltersEyesOfAnotherSizeLinearlyWithWrappedEdges) {
    // The sizes are smaller than the 8 x 8 half, odd and unequal, and larger than the half. Each
    // is checked for wrapping at the edges.
    const struct {
        UINT width, height;
    } sizes[] = {{2, 2}, {3, 5}, {13, 11}};
    for (const auto& size : sizes) {
        SCOPED_TRACE(std::to_string(size.width) + " x " + std::to_string(size.height));
        Picture left(size_t{size.width} * size.height), right(left.size());
        for (size_t i = 0; i < left.size(); ++i) {
            // Channel values come from the texel index. The uint8_t casts reduce values outside
            // 0..255 modulo 256, so even the 143 texels of 13 x 11 get defined, varied bytes. The
            // left eye's alpha varies as well.
            left[i] = vsktest::Rgba(static_cast<uint8_t>(40 * i), static_cast<uint8_t>(250 - 30 * i),
                                    static_cast<uint8_t>(i % 2 ? 255 : 0), static_cast<uint8_t>(100 + 10 * i));
            right[i] = vsktest::Rgba(static_cast<uint8_t>(255 - 50 * i), static_cast<uint8_t>(i % 3 ? 200 : 10),
                                     static_cast<uint8_t>(20 * i), 255);
        }
        const auto leftTexture = MakeTexture(gpu.device.Get(), {size.width, size.height}, {left});
        const auto rightTexture = MakeTexture(gpu.device.Get(), {size.width, size.height}, {right});
        TextureRenderTarget target;
        ASSERT_EQ(Init(target), S_OK);
        const Picture picture = Compose(target, leftTexture.Get(), rightTexture.Get());

        // Every mismatch is counted, but only the first five are reported, so a wrong size yields
        // at most five messages plus the final count.
        int wrong = 0;
        for (UINT row = 0; row < kHeight; ++row) {
            // The bottom of the picture shows v = 0 of each eye.
            const double v = 1.0 - (row + 0.5) / kHeight;
            for (UINT column = 0; column < kWidth; ++column) {
                const bool leftHalf = column < kEye;
                // u is measured within each half, so column 8 gives the right eye's u = 0.5 / 8 =
                // 0.0625, the same as column 0 gives the left eye.
                const double u = ((leftHalf ? column : column - kEye) + 0.5) / kEye;
                const uint32_t expected = SampleLinearWrap(leftHalf ? left : right, size.width, size.height, u, v);
                const uint32_t got = picture[size_t{row} * kWidth + column];
                if (!Near(got, expected) && ++wrong <= 5) {
                    ADD_FAILURE() << "pixel (" << column << ", " << row << "): " << std::hex << got << " instead of "
                                  << expected;
                }
            }
        }
        EXPECT_EQ(wrong, 0);
    }
}

// Everything the host may have bound on its immediate context, read back through the getters.
struct HostState {
    // Reads slot 0 and a single binding of each kind. The D3D11 getters add a reference to each
    // interface they return, and the ComPtr members keep it. No object seen in a snapshot can
    // therefore be freed, and its address reused by another object, before the comparison.
    explicit HostState(ID3D11DeviceContext* c) {
        c->OMGetRenderTargets(1, &target, &depth);
        // Tells RSGetViewports there is room for one viewport.
        viewportCount = 1;
        c->RSGetViewports(&viewportCount, &viewport);
        c->RSGetState(&rasterizer);
        c->OMGetBlendState(&blend, blendFactor, &sampleMask);
        c->OMGetDepthStencilState(&depthStencil, &stencilRef);
        c->VSGetShader(&vs, nullptr, nullptr);
        c->PSGetShader(&ps, nullptr, nullptr);
        c->PSGetShaderResources(0, 1, &resource);
        c->PSGetSamplers(0, 1, &sampler);
        c->IAGetInputLayout(&layout);
        c->IAGetVertexBuffers(0, 1, &vertices, &stride, &offset);
        c->IAGetIndexBuffer(&indices, &indexFormat, &indexOffset);
        c->IAGetPrimitiveTopology(&topology);
    }
    // Interfaces are compared by pointer, so the host's very objects must be bound again
    // afterwards. A different object with an equal description fails.
    void ExpectSameAs(const HostState& o) const {
        EXPECT_EQ(target.Get(), o.target.Get());
        EXPECT_EQ(depth.Get(), o.depth.Get());
        EXPECT_EQ(viewportCount, o.viewportCount);
        EXPECT_EQ(viewport.TopLeftX, o.viewport.TopLeftX);
        EXPECT_EQ(viewport.Width, o.viewport.Width);
        EXPECT_EQ(viewport.Height, o.viewport.Height);
        EXPECT_EQ(rasterizer.Get(), o.rasterizer.Get());
        EXPECT_EQ(blend.Get(), o.blend.Get());
        for (int i = 0; i < 4; ++i) EXPECT_EQ(blendFactor[i], o.blendFactor[i]);
        EXPECT_EQ(sampleMask, o.sampleMask);
        EXPECT_EQ(depthStencil.Get(), o.depthStencil.Get());
        EXPECT_EQ(stencilRef, o.stencilRef);
        EXPECT_EQ(vs.Get(), o.vs.Get());
        EXPECT_EQ(ps.Get(), o.ps.Get());
        EXPECT_EQ(resource.Get(), o.resource.Get());
        EXPECT_EQ(sampler.Get(), o.sampler.Get());
        EXPECT_EQ(layout.Get(), o.layout.Get());
        EXPECT_EQ(vertices.Get(), o.vertices.Get());
        EXPECT_EQ(stride, o.stride);
        EXPECT_EQ(offset, o.offset);
        EXPECT_EQ(indices.Get(), o.indices.Get());
        EXPECT_EQ(indexFormat, o.indexFormat);
        EXPECT_EQ(topology, o.topology);
    }
    ComPtr<ID3D11RenderTargetView> target;
    ComPtr<ID3D11DepthStencilView> depth;
    UINT viewportCount = 0;
    D3D11_VIEWPORT viewport{};
    ComPtr<ID3D11RasterizerState> rasterizer;
    ComPtr<ID3D11BlendState> blend;
    FLOAT blendFactor[4] = {};
    UINT sampleMask = 0;
    ComPtr<ID3D11DepthStencilState> depthStencil;
    UINT stencilRef = 0;
    ComPtr<ID3D11VertexShader> vs;
    ComPtr<ID3D11PixelShader> ps;
    ComPtr<ID3D11ShaderResourceView> resource;
    ComPtr<ID3D11SamplerState> sampler;
    ComPtr<ID3D11InputLayout> layout;
    ComPtr<ID3D11Buffer> vertices;
    UINT stride = 0, offset = 0;
    ComPtr<ID3D11Buffer> indices;
    DXGI_FORMAT indexFormat = DXGI_FORMAT_UNKNOWN;
    UINT indexOffset = 0;
    D3D11_PRIMITIVE_TOPOLOGY topology = D3D11_PRIMITIVE_TOPOLOGY_UNDEFINED;
};

TEST_F(CompositorTest, LeavesTheHostsPipelineStateAsItWas) {
    ID3D11Device* device = gpu.device.Get();
    ID3D11DeviceContext* context = gpu.context.Get();
    // A host mid-frame: its own target, depth, states, shaders, resources and geometry bound.
    const auto hostTarget = MakeTexture(device, {4, 4});
    const auto hostSource = MakeTexture(device, {4, 4});
    ComPtr<ID3D11RenderTargetView> rtv;
    ASSERT_EQ(device->CreateRenderTargetView(hostTarget.Get(), nullptr, &rtv), S_OK);
    const auto depthTexture =
        MakeTexture(device, {4, 4, DXGI_FORMAT_D24_UNORM_S8_UINT, D3D11_BIND_DEPTH_STENCIL});
    ComPtr<ID3D11DepthStencilView> dsv;
    ASSERT_EQ(device->CreateDepthStencilView(depthTexture.Get(), nullptr, &dsv), S_OK);
    ComPtr<ID3D11ShaderResourceView> srv;
    ASSERT_EQ(device->CreateShaderResourceView(hostSource.Get(), nullptr, &srv), S_OK);
    // The host's states carry values other than the defaults: front-face culling here, and a depth
    // test that always passes below.
    D3D11_RASTERIZER_DESC rasterizerDesc = CD3D11_RASTERIZER_DESC(CD3D11_DEFAULT{});
    rasterizerDesc.CullMode = D3D11_CULL_FRONT;
    ComPtr<ID3D11RasterizerState> rasterizer;
    ASSERT_EQ(device->CreateRasterizerState(&rasterizerDesc, &rasterizer), S_OK);
    const CD3D11_BLEND_DESC blendDesc(CD3D11_DEFAULT{});
    ComPtr<ID3D11BlendState> blend;
    ASSERT_EQ(device->CreateBlendState(&blendDesc, &blend), S_OK);
    CD3D11_DEPTH_STENCIL_DESC depthDesc(CD3D11_DEFAULT{});
    depthDesc.DepthFunc = D3D11_COMPARISON_ALWAYS;
    ComPtr<ID3D11DepthStencilState> depthState;
    ASSERT_EQ(device->CreateDepthStencilState(&depthDesc, &depthState), S_OK);
    vsktest::QuadPipeline pipeline = vsktest::MakeQuadPipeline(device, CD3D11_SAMPLER_DESC(CD3D11_DEFAULT{}));
    // Only the bindings are compared, so the buffer contents are all zero; 20 floats at a stride
    // of 20 bytes make four vertices.
    const float vertexData[20] = {};
    const auto vertexBuffer = vsktest::MakeBuffer(device, D3D11_BIND_VERTEX_BUFFER, vertexData, sizeof(vertexData));
    const uint16_t indexData[6] = {};
    const auto indexBuffer = vsktest::MakeBuffer(device, D3D11_BIND_INDEX_BUFFER, indexData, sizeof(indexData));

    pipeline.Bind(context);
    context->OMSetRenderTargets(1, rtv.GetAddressOf(), dsv.Get());
    // TopLeftX 1, TopLeftY 0, width 3 and height 2: small and offset, so it can be told apart from
    // a viewport that covers the picture.
    const D3D11_VIEWPORT viewport{1.0f, 0.0f, 3.0f, 2.0f, 0.0f, 1.0f};
    context->RSSetViewports(1, &viewport);
    context->RSSetState(rasterizer.Get());
    const FLOAT factor[4] = {0.25f, 0.5f, 0.75f, 1.0f};
    // The blend factor and the sample mask 0x0f differ from the defaults.
    context->OMSetBlendState(blend.Get(), factor, 0x0f);
    context->OMSetDepthStencilState(depthState.Get(), 3);
    context->PSSetShaderResources(0, 1, srv.GetAddressOf());
    const UINT stride = 20, offset = 0;
    context->IASetVertexBuffers(0, 1, vertexBuffer.GetAddressOf(), &stride, &offset);
    // A 16-bit index format at an offset of 2.
    context->IASetIndexBuffer(indexBuffer.Get(), DXGI_FORMAT_R16_UINT, 2);
    // A line list, not a triangle topology.
    context->IASetPrimitiveTopology(D3D11_PRIMITIVE_TOPOLOGY_LINELIST);
    // Taken after every host binding and before the target exists, so Initialize as well as
    // RenderQuad must leave the context as it found it.
    const HostState before(context);

    TextureRenderTarget target;
    ASSERT_EQ(Init(target), S_OK);
    const auto left = Eye(Pattern(kEye, kHeight, 1));
    const auto right = Eye(Pattern(kEye, kHeight, 2));
    // Checked after each of two frames. The first creates the compositor's shaders and views, the
    // second reuses them, and both must restore everything.
    target.RenderQuad(left.Get(), right.Get());
    HostState(context).ExpectSameAs(before);
    target.RenderQuad(left.Get(), right.Get());
    HostState(context).ExpectSameAs(before);
}

TEST_F(CompositorTest, TargetIsASharedRgbaTextureThatAnotherDeviceSees) {
    TextureRenderTarget target;
    ASSERT_EQ(Init(target), S_OK);
    D3D11_TEXTURE2D_DESC desc{};
    target.GetTexture()->GetDesc(&desc);
    EXPECT_EQ(desc.Width, kWidth);
    EXPECT_EQ(desc.Height, kHeight);
    EXPECT_EQ(desc.Format, DXGI_FORMAT_R8G8B8A8_UNORM);
    // Exact equality: D3D11_RESOURCE_MISC_SHARED and no other misc flag.
    EXPECT_EQ(desc.MiscFlags, static_cast<UINT>(D3D11_RESOURCE_MISC_SHARED));
    ASSERT_NE(target.GetSharedHandle(), nullptr);

    const auto left = Eye(Pattern(kEye, kHeight, 1));
    const auto right = Eye(Pattern(kEye, kHeight, 2));
    const Picture composed = Compose(target, left.Get(), right.Get());

    // A second, independent device. The shared handle must open there as a texture whose read-back
    // equals what the first device composed, with no further step by the test between the frame
    // and the read.
    const vsktest::Gpu other = vsktest::MakeGpu();
    ComPtr<ID3D11Texture2D> opened;
    ASSERT_EQ(other.device->OpenSharedResource(target.GetSharedHandle(), IID_PPV_ARGS(&opened)), S_OK);
    EXPECT_EQ(vsktest::ReadBack(other.device.Get(), other.context.Get(), opened.Get()), composed);
}

TEST_F(CompositorTest, InitializeReportsTheFirstFailureAndDrawsNothingAfterIt) {
    struct Case {
        const char* call;
        UINT skip;
    };
    // The skip count lets that many earlier calls of the same name succeed, so skip 1 passes the
    // target's CreateTexture2D and fails the depth texture's. Each case must make Initialize
    // return the injected E_OUTOFMEMORY.
    const Case cases[] = {
        {"CreateTexture2D", 0},           // the target
        {"CreateRenderTargetView", 0},
        {"CreateShaderResourceView", 0},  // the target's own view
        {"CreateTexture2D", 1},           // the depth texture
        {"CreateDepthStencilView", 0},
        {"CreateDeferredContext", 0},
    };
    const auto left = Eye(Pattern(kEye, kHeight, 1));
    const auto right = Eye(Pattern(kEye, kHeight, 2));
    // Counted after the eye textures exist, so they belong to the baseline.
    const UINT liveBefore = VskD3D11_GetLiveObjectCount(nullptr);
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.call) + " skip " + std::to_string(c.skip));
        VskD3D11_InjectFailure(c.call, E_OUTOFMEMORY, c.skip, 1);
        {
            TextureRenderTarget target;
            EXPECT_EQ(Init(target), E_OUTOFMEMORY);
            target.RenderQuad(left.Get(), right.Get());
        }
        EXPECT_EQ(VskD3D11_GetLiveObjectCount(nullptr), liveBefore);
        VskD3D11_ClearInjectedFailures();
    }
    // Of all six failures, only the deferred-context one writes this line, and it writes it once.
    EXPECT_EQ(log.Count("[info] CreateDeferredContext: HRESULT is failed!"), 1u);
}

// The failure is armed after Initialize, so the target's own view already exists. The frame must
// come out as zero texels in both halves, and the error must be logged once.
TEST_F(CompositorTest, AnEyeViewThatCannotBeMadeIsLoggedAndTheFrameStillDrawn) {
    TextureRenderTarget target;
    ASSERT_EQ(Init(target), S_OK);
    // The next view is the left eye's; without it no right view is made either.
    VskD3D11_InjectFailure("CreateShaderResourceView", E_OUTOFMEMORY, 0, 1);
    const auto left = Eye(Pattern(kEye, kHeight, 1));
    const auto right = Eye(Pattern(kEye, kHeight, 2));
    EXPECT_EQ(Compose(target, left.Get(), right.Get()), Picture(size_t{kWidth} * kHeight, 0));
    EXPECT_EQ(log.Count("[error] create shader resource view is failed!"), 1u);
}

// afterFirst is taken once the first frame has made whatever the target keeps between frames.
// Three more frames must not change that count, no command list may remain at a frame's end, and
// destroying the target must return to the count taken before it.
TEST_F(CompositorTest, ReleasesPerFrameObjectsWithinTheFrameAndEverythingAtTheEnd) {
    const auto left = Eye(Pattern(kEye, kHeight, 1));
    const auto right = Eye(Pattern(kEye, kHeight, 2));
    const UINT liveBefore = VskD3D11_GetLiveObjectCount(nullptr);
    {
        TextureRenderTarget target;
        ASSERT_EQ(Init(target), S_OK);
        target.RenderQuad(left.Get(), right.Get());
        const UINT afterFirst = VskD3D11_GetLiveObjectCount(nullptr);
        for (int frame = 0; frame < 3; ++frame) {
            target.RenderQuad(left.Get(), right.Get());
        }
        EXPECT_EQ(VskD3D11_GetLiveObjectCount(nullptr), afterFirst);
        EXPECT_EQ(VskD3D11_GetLiveObjectCount("CommandList"), 0u);
    }
    EXPECT_EQ(VskD3D11_GetLiveObjectCount(nullptr), liveBefore);
}

}  // namespace
