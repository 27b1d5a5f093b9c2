// The software draw path: exact coverage, the eye compositor's quads, sampling, depth and states.
#include <gtest/gtest.h>

#include <set>
#include <utility>

#include "D3D11Support.h"

namespace {

using vsktest::ComPtr;
using vsktest::Rgba;

// gpu_ is built in its initializer, so every test starts with a device. MakeTarget may be called
// again for each case and binds a fresh target each time, and View makes a whole-resource view
// with no description.
class D3D11Draw : public testing::Test {
protected:
    // A width x height RGBA8 target bound with a full viewport, cleared to black.
    void MakeTarget(UINT width, UINT height, bool withDepth = false) {
        width_ = width;
        height_ = height;
        target_ = vsktest::MakeTexture(gpu_.device.Get(), {width, height});
        ASSERT_EQ(gpu_.device->CreateRenderTargetView(target_.Get(), nullptr, &targetView_), S_OK);
        const FLOAT black[4] = {0, 0, 0, 0};
        gpu_.context->ClearRenderTargetView(targetView_.Get(), black);
        if (withDepth) {
            auto depth = vsktest::MakeTexture(gpu_.device.Get(),
                                              {width, height, DXGI_FORMAT_D24_UNORM_S8_UINT, D3D11_BIND_DEPTH_STENCIL});
            ASSERT_EQ(gpu_.device->CreateDepthStencilView(depth.Get(), nullptr, &depthView_), S_OK);
            // Depth is cleared to 1.0, the far end, so a LESS test passes any nearer fragment;
            // stencil is cleared to 0.
            gpu_.context->ClearDepthStencilView(depthView_.Get(), D3D11_CLEAR_DEPTH | D3D11_CLEAR_STENCIL, 1.0f, 0);
        }
        // depthView_ is bound whenever it holds a view, including one left from an earlier call
        // that asked for none.
        gpu_.context->OMSetRenderTargets(1, targetView_.GetAddressOf(), depthView_.Get());
        const D3D11_VIEWPORT viewport = vsktest::Viewport(static_cast<float>(width), static_cast<float>(height));
        gpu_.context->RSSetViewports(1, &viewport);
    }

    // The tests index the result as y * width + x.
    std::vector<uint32_t> Pixels() { return vsktest::ReadBack(gpu_.device.Get(), gpu_.context.Get(), target_.Get()); }

    ComPtr<ID3D11ShaderResourceView> View(ID3D11Texture2D* texture) {
        ComPtr<ID3D11ShaderResourceView> view;
        EXPECT_EQ(gpu_.device->CreateShaderResourceView(texture, nullptr, &view), S_OK);
        return view;
    }

    vsktest::Gpu gpu_ = vsktest::MakeGpu();
    UINT width_ = 0, height_ = 0;
    ComPtr<ID3D11Texture2D> target_;
    ComPtr<ID3D11RenderTargetView> targetView_;
    ComPtr<ID3D11DepthStencilView> depthView_;
};

// Edges are in pixel units, and pixel centres lie at half-integers.
struct RectCase {
    float left, top, right, bottom;
    UINT firstColumn, lastColumn, firstRow, lastRow;  // pixels covered, inclusive
};

// Pixel (x, y) is covered when its centre (x + 0.5, y + 0.5) is inside. A centre exactly on a left
// or top edge counts; on a right or bottom edge it does not. Third case: left 2.5 takes column 2
// and right 5.5 drops column 5, giving columns 2 to 4; top 0.5 keeps row 0 and bottom 2.5 drops
// row 2. Fourth case: only centres 1.5 and 2.5 fit between 1.25 and 2.75, and only 2.5 fits
// between 1.75 and 3.25.
TEST_F(D3D11Draw, RectanglesCoverExactlyTheirPixels) {
    // Edges on pixel borders, and edges through pixel centres, where the top-left rule decides.
    const RectCase cases[] = {
        {2, 1, 5, 3, 2, 4, 1, 2},
        {0, 0, 8, 6, 0, 7, 0, 5},
        {2.5f, 0.5f, 5.5f, 2.5f, 2, 4, 0, 1},
        {1.25f, 1.75f, 2.75f, 3.25f, 1, 2, 2, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.left << "," << c.top << " - " << c.right << "," << c.bottom);
        // A fresh cleared target for each case, so no earlier rectangle remains.
        MakeTarget(8, 6);
        vsktest::ColorDraw draw(gpu_.device.Get(), gpu_.context.Get(), 8, 6);
        draw.Bind();
        draw.Rect(c.left, c.top, c.right, c.bottom, 0.5f, Rgba(255, 0, 0));
        const auto pixels = Pixels();
        for (UINT y = 0; y < 6; ++y) {
            for (UINT x = 0; x < 8; ++x) {
                const bool inside = x >= c.firstColumn && x <= c.lastColumn && y >= c.firstRow && y <= c.lastRow;
                EXPECT_EQ(pixels[y * 8 + x], inside ? Rgba(255, 0, 0) : 0u) << "pixel " << x << "," << y;
            }
        }
    }
}

TEST_F(D3D11Draw, AdjacentTrianglesCoverEveryPixelExactlyOnce) {
    // A fan around a point off the pixel grid, with edges through pixel centres: drawn one
    // triangle at a time, each pixel must belong to exactly one triangle.
    const float centre[2] = {4.5f, 3.5f};
    // The corners run round the 9 x 7 border, including the edge midpoints (4.5, 0) and (0, 3.5).
    // With the centre on pixel (4, 3)'s centre, the spokes along x = 4.5 and y = 3.5 pass exactly
    // through pixel centres. All six triangles share one winding.
    const float corners[6][2] = {{0, 0}, {4.5f, 0}, {9, 0}, {9, 7}, {0, 7}, {0, 3.5f}};
    std::vector<int> hits(9 * 7, 0);
    for (int i = 0; i < 6; ++i) {
        MakeTarget(9, 7);
        vsktest::ColorDraw draw(gpu_.device.Get(), gpu_.context.Get(), 9, 7);
        draw.Bind();
        const float triangle[3][2] = {{centre[0], centre[1]}, {corners[i][0], corners[i][1]},
                                      {corners[(i + 1) % 6][0], corners[(i + 1) % 6][1]}};
        draw.Triangle(triangle, 0.5f, Rgba(255, 255, 255));
        const auto pixels = Pixels();
        // Each triangle is drawn into its own cleared target, and any non-zero pixel counts as a
        // hit, so a total of 1 everywhere rules out both gaps and overlaps.
        for (size_t p = 0; p < pixels.size(); ++p) hits[p] += pixels[p] != 0 ? 1 : 0;
    }
    for (size_t p = 0; p < hits.size(); ++p) EXPECT_EQ(hits[p], 1) << "pixel " << p % 9 << "," << p / 9;
}

// The eye compositor's geometry: two quads side by side, each eye mirrored top to bottom.
TEST_F(D3D11Draw, CompositorTwoTexturesSideBySide) {
    // The depth buffer is bound with the default depth state; the quads' z of 0.5 is below the
    // cleared 1.0, so they pass.
    MakeTarget(8, 4, /*withDepth=*/true);
    const auto leftPixels = vsktest::Pattern(4, 4, 1);
    const auto rightPixels = vsktest::Pattern(4, 4, 2);
    auto left = vsktest::MakeTexture(gpu_.device.Get(), {4, 4}, {leftPixels});
    auto right = vsktest::MakeTexture(gpu_.device.Get(), {4, 4}, {rightPixels});
    D3D11_SAMPLER_DESC sampler = CD3D11_SAMPLER_DESC(CD3D11_DEFAULT());
    sampler.AddressU = sampler.AddressV = sampler.AddressW = D3D11_TEXTURE_ADDRESS_WRAP;
    auto pipeline = vsktest::MakeQuadPipeline(gpu_.device.Get(), sampler);
    pipeline.Bind(gpu_.context.Get());

    // Five floats per vertex, x, y, z, u, v, matching the 20-byte stride. The left quad spans clip
    // x -1 to 0 and the right spans 0 to 1. v is 0 at clip y -1, the bottom, and 1 at the top,
    // which mirrors each eye vertically.
    const float leftQuad[] = {-1, -1, 0.5f, 0, 0, 0, 1, 0.5f, 1, 1, 0, -1, 0.5f, 1, 0, -1, 1, 0.5f, 0, 1};
    const float rightQuad[] = {0, -1, 0.5f, 0, 0, 1, 1, 0.5f, 1, 1, 1, -1, 0.5f, 1, 0, 0, 1, 0.5f, 0, 1};
    // Two triangles per quad: bottom-left, top-right, bottom-right, then bottom-left, top-left,
    // top-right. They have the same winding as the fan above, so default culling keeps them.
    const uint16_t indices[] = {0, 1, 2, 0, 3, 1};
    auto ib = vsktest::MakeBuffer(gpu_.device.Get(), D3D11_BIND_INDEX_BUFFER, indices, sizeof(indices));
    gpu_.context->IASetIndexBuffer(ib.Get(), DXGI_FORMAT_R16_UINT, 0);
    const UINT stride = 20, offset = 0;
    // sizeof(leftQuad) serves both quads since the two arrays are the same size; the index buffer
    // stays bound across iterations.
    for (auto [quad, texture] : {std::make_pair(leftQuad, left.Get()), std::make_pair(rightQuad, right.Get())}) {
        auto vb = vsktest::MakeBuffer(gpu_.device.Get(), D3D11_BIND_VERTEX_BUFFER, quad, sizeof(leftQuad));
        gpu_.context->IASetVertexBuffers(0, 1, vb.GetAddressOf(), &stride, &offset);
        auto view = View(texture);
        gpu_.context->PSSetShaderResources(0, 1, view.GetAddressOf());
        gpu_.context->DrawIndexed(6, 0, 0);
    }
    const auto pixels = Pixels();
    for (UINT y = 0; y < 4; ++y) {
        for (UINT x = 0; x < 8; ++x) {
            const auto& eye = x < 4 ? leftPixels : rightPixels;
            // Pixel centres fall on texel centres, one texel per pixel, so filtering returns
            // texels unchanged. Row y reads texel row 3 - y; for example, pixel (5, 0) reads the
            // right eye's row 3, column 1.
            EXPECT_EQ(pixels[y * 8 + x], eye[(3 - y) * 4 + x % 4]) << "pixel " << x << "," << y;
        }
    }
}

TEST_F(D3D11Draw, CompositorTextureArraySlices) {
    MakeTarget(8, 4);
    const auto slice0 = vsktest::Pattern(4, 4, 10);
    const auto slice1 = vsktest::Pattern(4, 4, 20);
    // One 4 x 4 texture with two slices; the left half is checked against slice0 and the right
    // half against slice1.
    auto array = vsktest::MakeTexture(gpu_.device.Get(), {4, 4, DXGI_FORMAT_R8G8B8A8_UNORM, D3D11_BIND_SHADER_RESOURCE, 0, 2},
                                      {slice0, slice1});
    ComPtr<ID3D11VertexShader> vs;
    ComPtr<ID3D11PixelShader> ps;
    ComPtr<ID3D11InputLayout> layout;
    ASSERT_EQ(gpu_.device->CreateVertexShader(vsktest::kArrayVs, sizeof(vsktest::kArrayVs), nullptr, &vs), S_OK);
    ASSERT_EQ(gpu_.device->CreatePixelShader(vsktest::kArrayPs, sizeof(vsktest::kArrayPs), nullptr, &ps), S_OK);
    const D3D11_INPUT_ELEMENT_DESC elements[] = {
        {"POSITION", 0, DXGI_FORMAT_R32G32B32_FLOAT, 0, 0, D3D11_INPUT_PER_VERTEX_DATA, 0},
        {"TEXCOORD", 0, DXGI_FORMAT_R32G32_FLOAT, 0, D3D11_APPEND_ALIGNED_ELEMENT, D3D11_INPUT_PER_VERTEX_DATA, 0},
        {"TEXCOORD", 1, DXGI_FORMAT_R32G32_FLOAT, 0, D3D11_APPEND_ALIGNED_ELEMENT, D3D11_INPUT_PER_VERTEX_DATA, 0},
    };
    ASSERT_EQ(gpu_.device->CreateInputLayout(elements, 3, vsktest::kArrayVs, sizeof(vsktest::kArrayVs), &layout), S_OK);
    // Seven floats per vertex, stride 28: position, TEXCOORD0 and TEXCOORD1. TEXCOORD1 is (0, 0)
    // on the left quad and (1, 0) on the right, matching the slice each half is checked against.
    const float vertices[] = {-1, -1, 0.5f, 0, 0, 0, 0, 0, 1, 0.5f, 1, 1, 0, 0, 0, -1, 0.5f, 1, 0, 0, 0, -1, 1, 0.5f, 0, 1, 0, 0,
                              0,  -1, 0.5f, 0, 0, 1, 0, 1, 1, 0.5f, 1, 1, 1, 0, 1, -1, 0.5f, 1, 0, 1, 0, 0, 1, 0.5f, 0, 1, 1, 0};
    // The second quad's indices repeat the first pattern, offset by 4.
    const uint16_t indices[] = {0, 1, 2, 0, 3, 1, 4, 5, 6, 4, 7, 5};
    auto vb = vsktest::MakeBuffer(gpu_.device.Get(), D3D11_BIND_VERTEX_BUFFER, vertices, sizeof(vertices));
    auto ib = vsktest::MakeBuffer(gpu_.device.Get(), D3D11_BIND_INDEX_BUFFER, indices, sizeof(indices));
    const UINT stride = 28, offset = 0;
    gpu_.context->IASetVertexBuffers(0, 1, vb.GetAddressOf(), &stride, &offset);
    gpu_.context->IASetIndexBuffer(ib.Get(), DXGI_FORMAT_R16_UINT, 0);
    gpu_.context->IASetPrimitiveTopology(D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST);
    gpu_.context->IASetInputLayout(layout.Get());
    gpu_.context->VSSetShader(vs.Get(), nullptr, 0);
    gpu_.context->PSSetShader(ps.Get(), nullptr, 0);
    auto view = View(array.Get());  // no sampler bound: the default one
    gpu_.context->PSSetShaderResources(0, 1, view.GetAddressOf());
    gpu_.context->DrawIndexed(12, 0, 0);
    const auto pixels = Pixels();
    for (UINT y = 0; y < 4; ++y) {
        for (UINT x = 0; x < 8; ++x) {
            // As in the two-texture case, each half is mirrored top to bottom.
            EXPECT_EQ(pixels[y * 8 + x], (x < 4 ? slice0 : slice1)[(3 - y) * 4 + x % 4]) << "pixel " << x << "," << y;
        }
    }
}

// expected is the red channel of the four output pixels for texture coordinates running from u0 to
// u1.
struct SamplerCase {
    const char* name;
    D3D11_FILTER filter;
    D3D11_TEXTURE_ADDRESS_MODE address;
    float u0, u1;
    uint8_t expected[4];
};

// Pixel centres sit at u = u0 + (x + 0.5) / 4 * (u1 - u0), which in texel units is u * 2 - 0.5.
// For 0 to 1 that gives -0.25, 0.25, 0.75 and 1.25. Linear clamp blends 0 and 255 at 0.25 to
// 63.75, rounded to 64, and at 0.75 to 191. Linear wrap blends the first pixel with the wrapped
// texel 1, also giving 64. For 0 to 2, point sampling reads texels 0, 1, 2, 3, which wrap to 0, 1,
// 0, 1, mirror to 0, 1, 1, 0, and past 1.0 fall on the border's red.
TEST_F(D3D11Draw, SamplerFilteringAndAddressing) {
    // A 2 x 1 texture (red 0 and 255) stretched over 4 pixels.
    const SamplerCase cases[] = {
        {"point clamp", D3D11_FILTER_MIN_MAG_MIP_POINT, D3D11_TEXTURE_ADDRESS_CLAMP, 0, 1, {0, 0, 255, 255}},
        {"linear clamp", D3D11_FILTER_MIN_MAG_MIP_LINEAR, D3D11_TEXTURE_ADDRESS_CLAMP, 0, 1, {0, 64, 191, 255}},
        {"linear wrap", D3D11_FILTER_MIN_MAG_MIP_LINEAR, D3D11_TEXTURE_ADDRESS_WRAP, 0, 1, {64, 64, 191, 191}},
        {"point wrap, two repeats", D3D11_FILTER_MIN_MAG_MIP_POINT, D3D11_TEXTURE_ADDRESS_WRAP, 0, 2, {0, 255, 0, 255}},
        {"point mirror", D3D11_FILTER_MIN_MAG_MIP_POINT, D3D11_TEXTURE_ADDRESS_MIRROR, 0, 2, {0, 255, 255, 0}},
        {"point border", D3D11_FILTER_MIN_MAG_MIP_POINT, D3D11_TEXTURE_ADDRESS_BORDER, 0, 2, {0, 255, 128, 128}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        MakeTarget(4, 1);
        auto texture = vsktest::MakeTexture(gpu_.device.Get(), {2, 1}, {{Rgba(0, 0, 0), Rgba(255, 0, 0)}});
        D3D11_SAMPLER_DESC desc = CD3D11_SAMPLER_DESC(CD3D11_DEFAULT());
        desc.Filter = c.filter;
        desc.AddressU = desc.AddressV = desc.AddressW = c.address;
        // Only the border's red component matters, since only the low byte, which the expectations
        // treat as red, is compared.
        desc.BorderColor[0] = 128.0f / 255.0f;
        auto pipeline = vsktest::MakeQuadPipeline(gpu_.device.Get(), desc);
        pipeline.Bind(gpu_.context.Get());
        auto view = View(texture.Get());
        gpu_.context->PSSetShaderResources(0, 1, view.GetAddressOf());
        vsktest::DrawQuad(gpu_.device.Get(), gpu_.context.Get(), c.u0, c.u1);
        const auto pixels = Pixels();
        for (int x = 0; x < 4; ++x) EXPECT_EQ(pixels[x] & 0xFF, c.expected[x]) << "pixel " << x;
    }
}

// Nothing is bound at first, so sampling reads zero and the quad overwrites the white clear with
// zero. A view of a two-slice array texture, bound where the quad's program samples, must read
// zero as well. Each draw starts from a fresh white clear, so any zero comes from the draw.
TEST_F(D3D11Draw, UnboundOrMismatchedViewsReadZero) {
    MakeTarget(2, 2);
    auto pipeline = vsktest::MakeQuadPipeline(gpu_.device.Get(), CD3D11_SAMPLER_DESC(CD3D11_DEFAULT()));
    pipeline.Bind(gpu_.context.Get());
    const FLOAT white[4] = {1, 1, 1, 1};
    gpu_.context->ClearRenderTargetView(targetView_.Get(), white);
    vsktest::DrawQuad(gpu_.device.Get(), gpu_.context.Get(), 0, 1);
    EXPECT_EQ(Pixels(), std::vector<uint32_t>(4, 0));

    auto array = vsktest::MakeTexture(gpu_.device.Get(), {2, 2, DXGI_FORMAT_R8G8B8A8_UNORM, D3D11_BIND_SHADER_RESOURCE, 0, 2});
    auto view = View(array.Get());
    gpu_.context->PSSetShaderResources(0, 1, view.GetAddressOf());
    gpu_.context->ClearRenderTargetView(targetView_.Get(), white);
    vsktest::DrawQuad(gpu_.device.Get(), gpu_.context.Get(), 0, 1);
    EXPECT_EQ(Pixels(), std::vector<uint32_t>(4, 0));
}

struct DepthCase {
    const char* name;
    bool depthBuffer;
    D3D11_DEPTH_WRITE_MASK writeMask;
    D3D11_COMPARISON_FUNC func;
    bool useDefaultState;
    uint32_t overlap;  // the colour where the near (red, first) and far (green, second) rectangles meet
};

// Red at z 0.25 covers 0 to 3 and green at 0.75 covers 1 to 4, so pixel (2, 2), index 10, gets
// both. Default LESS with writes: red stores 0.25 and green fails. LESS_EQUAL without writes:
// depth stays 1.0 and green passes last. GREATER_EQUAL: both fail against 1.0, leaving black. With
// no depth buffer nothing is tested, and green, drawn last, wins.
TEST_F(D3D11Draw, DepthTestAndWrites) {
    const uint32_t red = Rgba(255, 0, 0), green = Rgba(0, 255, 0);
    const DepthCase cases[] = {
        {"default state: less, writes", true, D3D11_DEPTH_WRITE_MASK_ALL, D3D11_COMPARISON_LESS, true, red},
        {"hook state: less-equal, no writes", true, D3D11_DEPTH_WRITE_MASK_ZERO, D3D11_COMPARISON_LESS_EQUAL, false, green},
        {"greater-equal, writes", true, D3D11_DEPTH_WRITE_MASK_ALL, D3D11_COMPARISON_GREATER_EQUAL, false, 0},
        {"no depth buffer", false, D3D11_DEPTH_WRITE_MASK_ALL, D3D11_COMPARISON_LESS, true, green},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // MakeTarget binds depthView_ whenever it is set, so it is cleared first; otherwise the
        // previous case's buffer would be bound in the no-depth case.
        depthView_.Reset();
        MakeTarget(4, 4, c.depthBuffer);
        ComPtr<ID3D11DepthStencilState> state;
        if (!c.useDefaultState) {
            D3D11_DEPTH_STENCIL_DESC desc{};
            desc.DepthEnable = TRUE;
            desc.DepthWriteMask = c.writeMask;
            desc.DepthFunc = c.func;
            ASSERT_EQ(gpu_.device->CreateDepthStencilState(&desc, &state), S_OK);
        }
        // A null state selects the default depth-stencil state.
        gpu_.context->OMSetDepthStencilState(state.Get(), 0);
        vsktest::ColorDraw draw(gpu_.device.Get(), gpu_.context.Get(), 4, 4);
        draw.Bind();
        draw.Rect(0, 0, 3, 3, 0.25f, red);
        draw.Rect(1, 1, 4, 4, 0.75f, green);
        EXPECT_EQ(Pixels()[2 * 4 + 2], c.overlap);
    }
}

TEST_F(D3D11Draw, WriteMaskCullingAndTheHooksMatrix) {
    MakeTarget(4, 4);
    vsktest::ColorDraw draw(gpu_.device.Get(), gpu_.context.Get(), 4, 4);
    draw.Bind();
    const FLOAT blue[4] = {0, 0, 1, 1};

    // Only red is written.
    D3D11_BLEND_DESC blendDesc = CD3D11_BLEND_DESC(CD3D11_DEFAULT());
    blendDesc.RenderTarget[0].RenderTargetWriteMask = D3D11_COLOR_WRITE_ENABLE_RED;
    ComPtr<ID3D11BlendState> blend;
    ASSERT_EQ(gpu_.device->CreateBlendState(&blendDesc, &blend), S_OK);
    gpu_.context->ClearRenderTargetView(targetView_.Get(), blue);
    gpu_.context->OMSetBlendState(blend.Get(), nullptr, 0xFFFFFFFF);
    draw.Rect(0, 0, 4, 4, 0.5f, Rgba(255, 255, 255));
    // The blue clear keeps its blue and alpha; only red becomes 255.
    EXPECT_EQ(Pixels()[0], Rgba(255, 0, 255, 255));
    // Resets to the default blend state so later draws write every channel.
    gpu_.context->OMSetBlendState(nullptr, nullptr, 0xFFFFFFFF);

    // A counter-clockwise triangle: culled by the default state, drawn without culling.
    const float counterClockwise[3][2] = {{0, 0}, {0, 4}, {4, 4}};
    gpu_.context->ClearRenderTargetView(targetView_.Get(), blue);
    draw.Triangle(counterClockwise, 0.5f, Rgba(255, 255, 255));
    // Pixel (0, 3) has its centre inside the triangle, so it shows whether the triangle was drawn.
    EXPECT_EQ(Pixels()[3 * 4], Rgba(0, 0, 255, 255));
    D3D11_RASTERIZER_DESC rsDesc = CD3D11_RASTERIZER_DESC(CD3D11_DEFAULT());
    rsDesc.CullMode = D3D11_CULL_NONE;
    ComPtr<ID3D11RasterizerState> noCull;
    ASSERT_EQ(gpu_.device->CreateRasterizerState(&rsDesc, &noCull), S_OK);
    // The no-cull state stays bound for the matrix draw below.
    gpu_.context->RSSetState(noCull.Get());
    draw.Triangle(counterClockwise, 0.5f, Rgba(255, 255, 255));
    EXPECT_EQ(Pixels()[3 * 4], Rgba(255, 255, 255, 255));

    // The hook's vertex program: (x, y, z, 1) times the matrix; row 3 translates by half a width.
    const float translate[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 1.0f, 0, 0, 1};
    // The fourth row adds w times 1 to x: one clip unit, which is half of the clip width of 2, or
    // 2 of the 4 pixels.
    auto matrix = vsktest::MakeBuffer(gpu_.device.Get(), D3D11_BIND_CONSTANT_BUFFER, translate, sizeof(translate));
    gpu_.context->VSSetConstantBuffers(0, 1, matrix.GetAddressOf());
    gpu_.context->ClearRenderTargetView(targetView_.Get(), blue);
    draw.Rect(0, 0, 1, 4, 0.5f, Rgba(255, 255, 255));  // column 0, moved by 2 pixels
    const auto pixels = Pixels();
    EXPECT_EQ(pixels[0], Rgba(0, 0, 255, 255));
    EXPECT_EQ(pixels[2], Rgba(255, 255, 255, 255));
}

TEST_F(D3D11Draw, ShaderBlobsAndLayoutsAreChecked) {
    auto& device = gpu_.device;
    ComPtr<ID3D11VertexShader> vs;
    ComPtr<ID3D11PixelShader> ps;
    const char unknown[] = "VSK-SHADER:no.such.program";
    const char compiled[] = "DXBC\x01\x02";
    // Each blob tried here is refused: an unknown program name, the compiled blob, and a pixel
    // program offered as a vertex shader.
    EXPECT_EQ(device->CreateVertexShader(unknown, sizeof(unknown), nullptr, &vs), E_INVALIDARG);
    EXPECT_EQ(device->CreateVertexShader(compiled, sizeof(compiled), nullptr, &vs), E_INVALIDARG);
    EXPECT_EQ(device->CreateVertexShader(vsktest::kQuadPs, sizeof(vsktest::kQuadPs), nullptr, &vs), E_INVALIDARG);
    EXPECT_EQ(device->CreatePixelShader(vsktest::kQuadPs, sizeof(vsktest::kQuadPs) - 1, nullptr, &ps), S_OK);  // no NUL

    ComPtr<ID3D11InputLayout> layout;
    const D3D11_INPUT_ELEMENT_DESC onlyPosition[] = {
        {"POSITION", 0, DXGI_FORMAT_R32G32B32_FLOAT, 0, 0, D3D11_INPUT_PER_VERTEX_DATA, 0}};
    EXPECT_EQ(device->CreateInputLayout(onlyPosition, 1, vsktest::kQuadVs, sizeof(vsktest::kQuadVs), &layout),
              E_INVALIDARG);  // TEXCOORD0 unfed
    const D3D11_INPUT_ELEMENT_DESC lowerCase[] = {
        {"position", 0, DXGI_FORMAT_R32G32B32_FLOAT, 0, 0, D3D11_INPUT_PER_VERTEX_DATA, 0},
        {"texcoord", 0, DXGI_FORMAT_R32G32_FLOAT, 0, 12, D3D11_INPUT_PER_VERTEX_DATA, 0}};
    // Semantic names match regardless of case; the texcoord offset of 12 follows the three
    // position floats.
    EXPECT_EQ(device->CreateInputLayout(lowerCase, 2, vsktest::kQuadVs, sizeof(vsktest::kQuadVs), &layout), S_OK);

    D3D11_BLEND_DESC blending = CD3D11_BLEND_DESC(CD3D11_DEFAULT());
    // Enabling blending is what gets refused; the write-mask-only blend state in the earlier test
    // was accepted.
    blending.RenderTarget[0].BlendEnable = TRUE;
    ComPtr<ID3D11BlendState> blend;
    EXPECT_EQ(device->CreateBlendState(&blending, &blend), E_NOTIMPL);  // refused rather than drawn wrong
}

}  // namespace
