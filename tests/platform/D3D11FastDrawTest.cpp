// The draw path's fast ways against its reference draw: covered spans, rows spread over threads,
// texels copied 1:1, solid fills and depth held as runs give the very bytes that testing and
// shading every pixel on its own gives, and step aside wherever they could not.
#include <gtest/gtest.h>

#include <VskD3D11Driver.h>
#include <VskD3D11Test.h>

#include <array>
#include <cstring>
#include <cmath>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "D3D11Support.h"

namespace {

using vsktest::ComPtr;

constexpr char kTexturedVs[] = "VSK-SHADER:compositor.quad.vs";
constexpr char kTexturedPs[] = "VSK-SHADER:compositor.quad.ps";
constexpr uint32_t kStencil = 0x5Au;

// A vertex of the texture programs, placed in target pixels; w scales the clip position.
struct TexVertex {
    float x, y, z, u, v;
    float slice = 0;
    float w = 1;
};

// A vertex of the colour programs, in target pixels.
struct ColorVertex {
    float x, y, z;
    std::array<float, 4> color;
};

struct TargetSpec {
    UINT width;
    UINT height;
    bool depth = false;
    DXGI_FORMAT format = DXGI_FORMAT_R8G8B8A8_UNORM;
    // The viewport, {0, 0, width, height, 0, 1} when Width is 0.
    D3D11_VIEWPORT viewport{};
};

struct Frame {
    std::vector<uint32_t> color;
    std::vector<uint32_t> depth;        // read by the driver call, empty without depth
    std::vector<uint32_t> copiedDepth;  // the same after a CopyResource into another depth texture
};

std::vector<uint32_t> RandomTexels(size_t count, uint32_t seed) {
    std::mt19937 random(seed);
    std::vector<uint32_t> texels(count);
    for (auto& texel : texels) texel = random();
    return texels;
}

// Six vertices: the quad with corners (x0, y0) - (x1, y1) showing (u0, v0) - (u1, v1).
std::vector<TexVertex> Quad(float x0, float y0, float x1, float y1, float u0, float v0, float u1, float v1,
                            float z = 0.5f, float slice = 0) {
    const TexVertex a{x0, y0, z, u0, v0, slice}, b{x1, y0, z, u1, v0, slice};
    const TexVertex c{x1, y1, z, u1, v1, slice}, d{x0, y1, z, u0, v1, slice};
    return {a, b, c, a, c, d};
}

std::vector<ColorVertex> Rect(float x0, float y0, float x1, float y1, float z, std::array<float, 4> color) {
    const ColorVertex a{x0, y0, z, color}, b{x1, y0, z, color}, c{x1, y1, z, color}, d{x0, y1, z, color};
    return {a, b, c, a, c, d};
}

std::array<float, 4> Unorm(uint32_t rgba) {
    return {(rgba & 0xFF) / 255.0f, ((rgba >> 8) & 0xFF) / 255.0f, ((rgba >> 16) & 0xFF) / 255.0f, (rgba >> 24) / 255.0f};
}

class FastDraw : public testing::Test {
protected:
    using Scene = std::function<void()>;

    // Resetting here returns the driver to the fast path even when a test stops partway through a
    // render or a produce call that had selected the reference draw.
    void TearDown() override { VskD3D11_UseReferenceDraw(FALSE); }

    // Draws scene into a fresh target (and depth target, cleared to 1 with a stencil of its own)
    // and reads everything back.
    Frame Render(const TargetSpec& spec, const Scene& scene, bool reference) {
        // The path is chosen before anything is created or cleared, so the clears below run under
        // the same setting as the scene.
        VskD3D11_UseReferenceDraw(reference ? TRUE : FALSE);
        ID3D11Device* device = gpu_.device.Get();
        ID3D11DeviceContext* context = gpu_.context.Get();
        // ClearState drops the shaders, views, blend, depth and rasterizer states left by the
        // previous render, so a scene that sets no depth state gets the default one: depth test
        // LESS with writes on.
        context->ClearState();
        // spec_ is stored because Clip and ReadDepth read it while the scene runs; a zero viewport
        // Width is filled in here with the whole target.
        spec_ = spec;
        if (spec_.viewport.Width == 0) spec_.viewport = vsktest::Viewport(float(spec.width), float(spec.height));
        // Each render gets a fresh texture, so the fast and reference frames never share contents.
        target_ = vsktest::MakeTexture(device, {spec.width, spec.height, spec.format});
        ComPtr<ID3D11RenderTargetView> view;
        EXPECT_EQ(device->CreateRenderTargetView(target_.Get(), nullptr, &view), S_OK);
        // Pixels the scene leaves alone keep this colour, and the empty-scene render in
        // ExpectSameAsReference compares against it.
        const FLOAT background[4] = {0.1f, 0.2f, 0.3f, 0.4f};
        context->ClearRenderTargetView(view.Get(), background);
        ComPtr<ID3D11Texture2D> depth;
        ComPtr<ID3D11DepthStencilView> depthView;
        if (spec.depth) {
            depth = DepthTexture(spec);
            EXPECT_EQ(device->CreateDepthStencilView(depth.Get(), nullptr, &depthView), S_OK);
            // Depth starts at the far value 1, so with the default LESS test the first surface
            // drawn anywhere passes.
            context->ClearDepthStencilView(depthView.Get(), D3D11_CLEAR_DEPTH | D3D11_CLEAR_STENCIL, 1.0f, kStencil);
        }
        // A plain target passes a null depth view, which leaves depth unbound.
        context->OMSetRenderTargets(1, view.GetAddressOf(), depthView.Get());
        context->RSSetViewports(1, &spec_.viewport);
        // Culling stays out of the way unless a scene sets a state of its own.
        SetRasterizer(D3D11_CULL_NONE, TRUE);
        scene();

        Frame frame;
        frame.color = vsktest::ReadBack(device, context, target_.Get());
        if (spec.depth) {
            // The copy is taken and read before the original is read, so CopyResource meets the
            // depth exactly as the scene left it, not after a read-back.
            ComPtr<ID3D11Texture2D> copy = DepthTexture(spec);
            context->CopyResource(copy.Get(), depth.Get());
            frame.copiedDepth = ReadDepth(copy.Get());
            frame.depth = ReadDepth(depth.Get());
        }
        // The fast path is restored before returning, so work done between renders, such as
        // creating the next source, does not run under the reference setting.
        VskD3D11_UseReferenceDraw(FALSE);
        return frame;
    }

    // Returns how many texels the scene changed, in colour or depth.
    size_t ExpectSameAsReference(const TargetSpec& spec, const Scene& scene) {
        // Fast first, then reference, from the same scene callable. Plain targets give empty depth
        // vectors on both sides, which compare equal.
        const Frame fast = Render(spec, scene, false);
        const Frame reference = Render(spec, scene, true);
        ExpectSameTexels("colour", fast.color, reference.color, spec.width);
        ExpectSameTexels("depth", fast.depth, reference.depth, spec.width);
        ExpectSameTexels("copied depth", fast.copiedDepth, reference.copiedDepth, spec.width);
        // An empty scene drawn on the same spec gives the untouched frame. The returned count lets
        // tests reject a scene that left every pixel as cleared, for example because it was wholly
        // culled or placed off the target.
        const Frame untouched = Render(spec, [] {}, true);
        size_t changed = 0;
        for (size_t i = 0; i < reference.color.size(); ++i) {
            const bool depthChanged = !reference.depth.empty() && reference.depth[i] != untouched.depth[i];
            // || binds tighter than ?:, so a pixel counts once whether its colour, its depth or
            // both changed.
            changed += reference.color[i] != untouched.color[i] || depthChanged ? 1 : 0;
        }
        return changed;
    }

    static void ExpectSameTexels(const char* what, const std::vector<uint32_t>& fast,
                                 const std::vector<uint32_t>& reference, UINT width) {
        // Sizes must match before indexing; ASSERT returns from this function only, so the caller
        // goes on to the next comparison.
        ASSERT_EQ(fast.size(), reference.size()) << what;
        size_t differ = 0;
        std::string first;
        for (size_t i = 0; i < fast.size(); ++i) {
            if (fast[i] == reference[i]) continue;
            if (++differ <= 5) {
                char line[96];
                // Position comes from the flat index. With width 41, index 125 is reported as
                // (2,3). Only the first five mismatches are spelled out, but all of them are
                // counted.
                std::snprintf(line, sizeof(line), " (%zu,%zu) %08x not %08x", i % width, i / width, fast[i], reference[i]);
                first += line;
            }
        }
        EXPECT_EQ(differ, 0u) << what << " texels differ from the reference draw:" << first;
    }

    ComPtr<ID3D11Texture2D> DepthTexture(const TargetSpec& spec) {
        // The same description serves the depth target and the CopyResource destination in Render,
        // so the copy is between identical textures.
        return vsktest::MakeTexture(gpu_.device.Get(),
                                    {spec.width, spec.height, DXGI_FORMAT_D24_UNORM_S8_UINT, D3D11_BIND_DEPTH_STENCIL});
    }

    std::vector<uint32_t> ReadDepth(ID3D11Texture2D* texture) {
        // One 32-bit word per texel with a row pitch of width*4. It is sized from spec_, so it is
        // only valid for textures shaped like the current target.
        std::vector<uint32_t> texels(size_t{spec_.width} * spec_.height);
        EXPECT_EQ(VskD3D11_ReadSubresource(texture, 0, texels.data(), spec_.width * 4, texels.size() * 4), S_OK);
        return texels;
    }

    // A width x height texture of random texels (slices of them for an array).
    ComPtr<ID3D11ShaderResourceView> Source(UINT width, UINT height, uint32_t seed, UINT slices = 1,
                                            DXGI_FORMAT format = DXGI_FORMAT_R8G8B8A8_UNORM) {
        // Slice s is filled from seed + s, so slices differ. Seed 21 with three slices uses 21, 22
        // and 23. Texels are random in all four bytes, alpha included.
        std::vector<std::vector<uint32_t>> data;
        for (UINT s = 0; s < slices; ++s) data.push_back(RandomTexels(size_t{width} * height, seed + s));
        vsktest::TextureSpec spec{width, height, format};
        spec.arraySize = slices;
        ComPtr<ID3D11Texture2D> texture = vsktest::MakeTexture(gpu_.device.Get(), spec, data);
        ComPtr<ID3D11ShaderResourceView> view;
        EXPECT_EQ(gpu_.device->CreateShaderResourceView(texture.Get(), nullptr, &view), S_OK);
        return view;
    }

    // The texture programs with view at t0 and sampler at s0; array views take the array programs.
    void BindTextured(ID3D11ShaderResourceView* view, const D3D11_SAMPLER_DESC& samplerDesc) {
        // With a null view, viewDesc stays zeroed. Its dimension is then not an array, so the
        // plain texture programs are used and t0 is bound empty.
        ID3D11Device* device = gpu_.device.Get();
        D3D11_SHADER_RESOURCE_VIEW_DESC viewDesc{};
        if (view != nullptr) view->GetDesc(&viewDesc);
        const bool array = viewDesc.ViewDimension == D3D11_SRV_DIMENSION_TEXTURE2DARRAY;
        const char* vs = array ? vsktest::kArrayVs : kTexturedVs;
        // sizeof counts each marker string's terminating zero, so that byte is part of what
        // CreateVertexShader and CreateInputLayout receive.
        const size_t vsSize = array ? sizeof(vsktest::kArrayVs) : sizeof(kTexturedVs);
        const char* ps = array ? vsktest::kArrayPs : kTexturedPs;
        const size_t psSize = array ? sizeof(vsktest::kArrayPs) : sizeof(kTexturedPs);
        ComPtr<ID3D11VertexShader> vertexShader;
        ComPtr<ID3D11PixelShader> pixelShader;
        ComPtr<ID3D11InputLayout> layout;
        ComPtr<ID3D11SamplerState> sampler;
        EXPECT_EQ(device->CreateVertexShader(vs, vsSize, nullptr, &vertexShader), S_OK);
        EXPECT_EQ(device->CreatePixelShader(ps, psSize, nullptr, &pixelShader), S_OK);
        // Each vertex is 32 bytes: a four-float clip position at 0, u and v at 16, then slice and
        // a zero pad as TEXCOORD1 at 24. DrawTextured writes exactly this order. The array and
        // plain programs share this layout.
        const D3D11_INPUT_ELEMENT_DESC elements[] = {
            {"POSITION", 0, DXGI_FORMAT_R32G32B32A32_FLOAT, 0, 0, D3D11_INPUT_PER_VERTEX_DATA, 0},
            {"TEXCOORD", 0, DXGI_FORMAT_R32G32_FLOAT, 0, 16, D3D11_INPUT_PER_VERTEX_DATA, 0},
            {"TEXCOORD", 1, DXGI_FORMAT_R32G32_FLOAT, 0, 24, D3D11_INPUT_PER_VERTEX_DATA, 0},
        };
        EXPECT_EQ(device->CreateInputLayout(elements, 3, vs, vsSize, &layout), S_OK);
        EXPECT_EQ(device->CreateSamplerState(&samplerDesc, &sampler), S_OK);
        ID3D11DeviceContext* context = gpu_.context.Get();
        // The device context keeps its own references to bound objects, so these local ComPtrs can
        // release theirs when the method returns.
        context->VSSetShader(vertexShader.Get(), nullptr, 0);
        context->PSSetShader(pixelShader.Get(), nullptr, 0);
        context->IASetInputLayout(layout.Get());
        context->IASetPrimitiveTopology(D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST);
        // The address of the possibly null view is passed, so a null view also clears any earlier
        // binding at t0.
        context->PSSetShaderResources(0, 1, &view);
        context->PSSetSamplers(0, 1, sampler.GetAddressOf());
    }

    void DrawTextured(const std::vector<TexVertex>& vertices) {
        // Per vertex, the clip position already scaled by w is followed by u, v, slice and a zero,
        // eight floats matching BindTextured's 32-byte layout.
        std::vector<float> data;
        for (const TexVertex& v : vertices) {
            const std::array<float, 4> clip = Clip(v.x, v.y, v.z, v.w);
            data.insert(data.end(), clip.begin(), clip.end());
            data.insert(data.end(), {v.u, v.v, v.slice, 0.0f});
        }
        Draw(data, 32);
    }

    // The colour programs; matrix (four rows) defaults to the identity.
    void BindColor(std::array<float, 16> matrix = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}) {
        // The matrix goes into a 64-byte constant buffer at VS slot b0. Each call rebuilds shaders
        // and layout, so BindColor can follow BindTextured in the same scene.
        ID3D11Device* device = gpu_.device.Get();
        ComPtr<ID3D11VertexShader> vertexShader;
        ComPtr<ID3D11PixelShader> pixelShader;
        ComPtr<ID3D11InputLayout> layout;
        EXPECT_EQ(device->CreateVertexShader(vsktest::kColorVs, sizeof(vsktest::kColorVs), nullptr, &vertexShader), S_OK);
        EXPECT_EQ(device->CreatePixelShader(vsktest::kColorPs, sizeof(vsktest::kColorPs), nullptr, &pixelShader), S_OK);
        // The position is three floats, so the shader's fourth component comes from the input
        // assembler's default of 1. The colour follows at byte 12, making 28-byte records.
        const D3D11_INPUT_ELEMENT_DESC elements[] = {
            {"POSITION", 0, DXGI_FORMAT_R32G32B32_FLOAT, 0, 0, D3D11_INPUT_PER_VERTEX_DATA, 0},
            {"COLOR", 0, DXGI_FORMAT_R32G32B32A32_FLOAT, 0, 12, D3D11_INPUT_PER_VERTEX_DATA, 0},
        };
        EXPECT_EQ(device->CreateInputLayout(elements, 2, vsktest::kColorVs, sizeof(vsktest::kColorVs), &layout), S_OK);
        ComPtr<ID3D11Buffer> constants =
            vsktest::MakeBuffer(device, D3D11_BIND_CONSTANT_BUFFER, matrix.data(), sizeof(float) * 16);
        ID3D11DeviceContext* context = gpu_.context.Get();
        context->VSSetShader(vertexShader.Get(), nullptr, 0);
        context->PSSetShader(pixelShader.Get(), nullptr, 0);
        context->IASetInputLayout(layout.Get());
        context->IASetPrimitiveTopology(D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST);
        context->VSSetConstantBuffers(0, 1, constants.GetAddressOf());
    }

    void DrawColor(const std::vector<ColorVertex>& vertices) {
        std::vector<float> data;
        for (const ColorVertex& v : vertices) {
            const std::array<float, 4> clip = Clip(v.x, v.y, v.z, 1.0f);
            // Only x, y and z of the clip position are sent; w is dropped because Clip was called
            // with w = 1.
            data.insert(data.end(), {clip[0], clip[1], clip[2]});
            data.insert(data.end(), v.color.begin(), v.color.end());
        }
        Draw(data, 28);
    }

    void SetRasterizer(D3D11_CULL_MODE cull, BOOL depthClip) {
        // Starts from the default description (solid fill, back faces culled, clockwise front,
        // depth clip on) and changes only cull mode and depth clipping.
        D3D11_RASTERIZER_DESC desc = CD3D11_RASTERIZER_DESC(CD3D11_DEFAULT());
        desc.CullMode = cull;
        desc.DepthClipEnable = depthClip;
        ComPtr<ID3D11RasterizerState> state;
        EXPECT_EQ(gpu_.device->CreateRasterizerState(&desc, &state), S_OK);
        gpu_.context->RSSetState(state.Get());
    }

    void SetDepthState(D3D11_COMPARISON_FUNC func, D3D11_DEPTH_WRITE_MASK writes = D3D11_DEPTH_WRITE_MASK_ALL) {
        // From the default description: depth test on, stencil off. Only the comparison and the
        // write mask change, and the stencil reference is 0.
        D3D11_DEPTH_STENCIL_DESC desc = CD3D11_DEPTH_STENCIL_DESC(CD3D11_DEFAULT());
        desc.DepthFunc = func;
        desc.DepthWriteMask = writes;
        ComPtr<ID3D11DepthStencilState> state;
        EXPECT_EQ(gpu_.device->CreateDepthStencilState(&desc, &state), S_OK);
        gpu_.context->OMSetDepthStencilState(state.Get(), 0);
    }

    void SetWriteMask(UINT8 mask) {
        // Blending stays off in the default description, so only the colour channels a pixel may
        // write change; the sample mask lets every sample through.
        D3D11_BLEND_DESC desc = CD3D11_BLEND_DESC(CD3D11_DEFAULT());
        desc.RenderTarget[0].RenderTargetWriteMask = mask;
        ComPtr<ID3D11BlendState> state;
        EXPECT_EQ(gpu_.device->CreateBlendState(&desc, &state), S_OK);
        gpu_.context->OMSetBlendState(state.Get(), nullptr, 0xFFFFFFFF);
    }

    // Pixel coordinates of the current viewport to clip space, scaled by w.
    std::array<float, 4> Clip(float x, float y, float z, float w) const {
        // Pixel x maps to -1..1 across the viewport and y is flipped. With viewport {5.25, 3, 40,
        // 30}, pixel (7,5) gives x = (1.75/40)*2-1 = -0.9125 and y = 1-(2/30)*2 ≈ 0.867. A w of 2
        // doubles all four components, so after the divide the vertex lands on the same pixel. z
        // is passed through, and the viewport's depth range maps it.
        const D3D11_VIEWPORT& vp = spec_.viewport;
        return {((x - vp.TopLeftX) / vp.Width * 2.0f - 1.0f) * w, (1.0f - (y - vp.TopLeftY) / vp.Height * 2.0f) * w,
                z * w, w};
    }

    void Draw(const std::vector<float>& data, UINT stride) {
        // A new vertex buffer per draw. The count is bytes over stride: six TexVertex give 48
        // floats, 192 bytes and 6 vertices at stride 32.
        ComPtr<ID3D11Buffer> buffer = vsktest::MakeBuffer(gpu_.device.Get(), D3D11_BIND_VERTEX_BUFFER, data.data(),
                                                          static_cast<UINT>(data.size() * sizeof(float)));
        const UINT offset = 0;
        gpu_.context->IASetVertexBuffers(0, 1, buffer.GetAddressOf(), &stride, &offset);
        gpu_.context->Draw(static_cast<UINT>(data.size() * 4 / stride), 0);
    }

    // Each fixture instance gets its own device and context, so state never crosses tests.
    vsktest::Gpu gpu_ = vsktest::MakeGpu();
    // spec_ describes the target of the render in progress; Clip and ReadDepth depend on it being
    // set by Render or by the produce lambda first.
    TargetSpec spec_{0, 0};
    // Kept in the fixture so a scene can make a view of the very texture it is drawing into.
    ComPtr<ID3D11Texture2D> target_;
};

D3D11_SAMPLER_DESC Sampler(D3D11_FILTER filter, D3D11_TEXTURE_ADDRESS_MODE address) {
    // Only red and alpha of the border colour are set here; green and blue keep what the default
    // description gives. The border cases therefore show a colour distinct from black.
    D3D11_SAMPLER_DESC desc = CD3D11_SAMPLER_DESC(CD3D11_DEFAULT());
    desc.Filter = filter;
    desc.AddressU = desc.AddressV = desc.AddressW = address;
    desc.BorderColor[0] = 0.25f;
    desc.BorderColor[3] = 1.0f;
    return desc;
}

// Linear filtering with wrapping. At 1:1 on the grid, each pixel centre falls on a texel centre,
// so the filter returns texels unchanged, and the cases below vary one thing at a time around
// that.
const D3D11_SAMPLER_DESC kLinearWrap = Sampler(D3D11_FILTER_MIN_MAG_MIP_LINEAR, D3D11_TEXTURE_ADDRESS_WRAP);

// sourceFormat and writeMask default to RGBA and all channels, so most cases list only the target,
// source size, sampler and vertices.
struct TexturedCase {
    const char* name;
    TargetSpec target;
    UINT sourceWidth, sourceHeight;
    D3D11_SAMPLER_DESC sampler;
    std::vector<TexVertex> vertices;
    DXGI_FORMAT sourceFormat = DXGI_FORMAT_R8G8B8A8_UNORM;
    UINT8 writeMask = D3D11_COLOR_WRITE_ENABLE_ALL;
};

TEST_F(FastDraw, TexturedQuadsMatchTheReferenceWhetherCopiedOrShaded) {
    // kHalf and kSnap are offsets in target pixels added to quad corners: half a pixel, and 1/256
    // of a pixel.
    const float kHalf = 0.5f, kSnap = 1.0f / 256.0f;
    // 64 x 43 pixels showing texels -5 to 58 and -3 to 39 of 37 x 23, one texel a pixel.
    const std::vector<TexVertex> kPast =
        Quad(-4, -3, 60, 40, -5.0f / 37, -3.0f / 23, (-5.0f + 64) / 37, (-3.0f + 43) / 23);
    // 37 x 23 texels; pictures of that size are copied when they land 1:1 on the pixel grid.
    const std::vector<TexturedCase> cases = {
        {"1:1, mirrored top to bottom as the compositor draws", {41, 29}, 37, 23, kLinearWrap,
         Quad(2, 3, 39, 26, 0, 1, 1, 0)},
        {"1:1 upright, partly outside the target", {32, 20}, 37, 23, kLinearWrap, Quad(-3, -2, 34, 21, 0, 0, 1, 1)},
        {"1:1 mirrored left to right", {41, 29}, 37, 23, kLinearWrap, Quad(2, 3, 39, 26, 1, 0, 0, 1)},
        {"1:1 mirrored both ways, point sampling", {41, 29}, 37, 23,
         Sampler(D3D11_FILTER_MIN_MAG_MIP_POINT, D3D11_TEXTURE_ADDRESS_CLAMP), Quad(2, 3, 39, 26, 1, 1, 0, 0)},
        {"half a pixel off the grid: texels blend", {41, 29}, 37, 23, kLinearWrap,
         Quad(2 + kHalf, 3, 39 + kHalf, 26, 0, 0, 1, 1)},
        {"a 256th of a pixel off the grid", {41, 29}, 37, 23, kLinearWrap,
         Quad(2 + kSnap, 3 + kSnap, 39 + kSnap, 26 + kSnap, 0, 0, 1, 1)},
        {"scaled up", {80, 50}, 37, 23, kLinearWrap, Quad(3, 2, 77, 48, 0, 0, 1, 1)},
        {"scaled down", {20, 12}, 37, 23, kLinearWrap, Quad(1, 0, 19.5f, 11.5f, 0, 0, 1, 1)},
        {"stretched along x only", {60, 29}, 37, 23, kLinearWrap, Quad(2, 3, 57.5f, 26, 0, 0, 1, 1)},
        {"a quarter turn", {30, 45}, 37, 23, kLinearWrap,
         {{3, 4, 0.5f, 0, 1}, {3, 41, 0.5f, 1, 1}, {26, 41, 0.5f, 1, 0}, {3, 4, 0.5f, 0, 1}, {26, 41, 0.5f, 1, 0},
          {26, 4, 0.5f, 0, 0}}},
        {"turned by 30 degrees", {48, 48}, 37, 23, kLinearWrap,
         {{10, 2, 0.5f, 0, 0}, {42.04f, 20.5f, 0.5f, 1, 0}, {30.54f, 40.42f, 0.5f, 1, 1}, {10, 2, 0.5f, 0, 0},
          {30.54f, 40.42f, 0.5f, 1, 1}, {-1.5f, 21.92f, 0.5f, 0, 1}}},
        {"1:1 on screen but in perspective", {41, 29}, 37, 23, kLinearWrap,
         {{2, 3, 0.5f, 0, 0, 0, 1}, {39, 3, 0.5f, 1, 0, 0, 2}, {39, 26, 0.5f, 1, 1, 0, 2}, {2, 3, 0.5f, 0, 0, 0, 1},
          {39, 26, 0.5f, 1, 1, 0, 2}, {2, 26, 0.5f, 0, 1, 0, 1}}},
        {"1:1 reaching past the texture, wrapped", {60, 40}, 37, 23, kLinearWrap, kPast},
        {"1:1 reaching past the texture, clamped", {60, 40}, 37, 23,
         Sampler(D3D11_FILTER_MIN_MAG_MIP_LINEAR, D3D11_TEXTURE_ADDRESS_CLAMP), kPast},
        {"1:1 reaching past the texture, border", {60, 40}, 37, 23,
         Sampler(D3D11_FILTER_MIN_MAG_MIP_LINEAR, D3D11_TEXTURE_ADDRESS_BORDER), kPast},
        {"1:1 reaching past the texture, mirrored", {60, 40}, 37, 23,
         Sampler(D3D11_FILTER_MIN_MAG_MIP_POINT, D3D11_TEXTURE_ADDRESS_MIRROR), kPast},
        {"1:1 one texel past the right and bottom edges, clamped", {41, 29}, 37, 23,
         Sampler(D3D11_FILTER_MIN_MAG_MIP_POINT, D3D11_TEXTURE_ADDRESS_CLAMP),
         Quad(2, 3, 39, 26, 1.0f / 37, 1.0f / 23, 38.0f / 37, 24.0f / 23)},
        {"BGRA texels into an RGBA target", {41, 29}, 37, 23, kLinearWrap, Quad(2, 3, 39, 26, 0, 1, 1, 0),
         DXGI_FORMAT_B8G8R8A8_UNORM},
        {"RGBA texels into a BGRA target", {41, 29, false, DXGI_FORMAT_B8G8R8A8_UNORM}, 37, 23, kLinearWrap,
         Quad(2, 3, 39, 26, 1, 0, 0, 1)},
        {"only red and alpha written", {41, 29}, 37, 23, kLinearWrap, Quad(2, 3, 39, 26, 0, 1, 1, 0),
         DXGI_FORMAT_R8G8B8A8_UNORM, D3D11_COLOR_WRITE_ENABLE_RED | D3D11_COLOR_WRITE_ENABLE_ALPHA},
        {"a viewport off the origin at a fractional offset",
         {50, 40, false, DXGI_FORMAT_R8G8B8A8_UNORM, {5.25f, 3, 40, 30, 0, 1}}, 37, 23, kLinearWrap,
         Quad(7, 5, 44, 28, 0, 0, 1, 1)},
        {"a texture wider than the copy takes", {4100, 3}, 4100, 2, kLinearWrap, Quad(0, 1, 4100, 3, 0, 0, 1, 1)},
    };
    // Every case samples a fresh source built from seed 11, so a failure is reproducible by name.
    // EXPECT_GT makes sure each draw changed something. The "one texel past" case maps u
    // 1/37..38/37, so its last column asks for texel 37, which clamping turns into 36.
    for (const TexturedCase& c : cases) {
        SCOPED_TRACE(c.name);
        const auto source = Source(c.sourceWidth, c.sourceHeight, 11, 1, c.sourceFormat);
        EXPECT_GT(ExpectSameAsReference(c.target, [&] {
            BindTextured(source.Get(), c.sampler);
            // The blend state is left at its default unless the case masks channels, since
            // ClearState in Render has already reset it.
            if (c.writeMask != D3D11_COLOR_WRITE_ENABLE_ALL) SetWriteMask(c.writeMask);
            DrawTextured(c.vertices);
        }), 0u);
    }
}

TEST_F(FastDraw, ArraySlicesMissingViewsAndAReadOfTheTargetItselfMatchTheReference) {
    const auto array = Source(16, 12, 21, 3);
    const TargetSpec target{40, 30};
    // Slices 0 and 1 side by side, 0.6 rounding to 1, and 7 clamped to the last.
    EXPECT_GT(ExpectSameAsReference(target, [&] {
        // Three source slices from seeds 21 to 23. The first quad shows slice 0 flipped top to
        // bottom at (2,2)-(18,14).
        BindTextured(array.Get(), kLinearWrap);
        std::vector<TexVertex> vertices = Quad(2, 2, 18, 14, 0, 1, 1, 0, 0.5f, 0);
        for (auto [x, slice] : {std::pair{19.0f, 1.0f}, std::pair{2.0f, 0.6f}, std::pair{19.0f, 7.0f}}) {
            // Slice 1 goes to the top row next to slice 0; slices 0.6 and 7 go to the lower row at
            // y 16..28.
            const float y = slice == 1.0f ? 2.0f : 16.0f;
            const auto more = Quad(x, y, x + 16, y + 12, 0, 0, 1, 1, 0.5f, slice);
            vertices.insert(vertices.end(), more.begin(), more.end());
        }
        DrawTextured(vertices);
    }), 0u);
    // No view bound: every sample reads zero.
    EXPECT_GT(ExpectSameAsReference(target, [&] {
        // BindTextured with null picks the plain programs and binds nothing at t0.
        BindTextured(nullptr, kLinearWrap);
        DrawTextured(Quad(2, 2, 18, 14, 0, 1, 1, 0));
    }), 0u);
    // The target read while it is drawn, each pixel from three to its left: pixel by pixel the
    // colours run on along the row, which a copy of the row would not give.
    EXPECT_GT(ExpectSameAsReference(target, [&] {
        // The view is made of target_, the colour texture Render just created for this frame.
        // ASSERT here returns only from the scene lambda, so Render still reads back.
        ComPtr<ID3D11ShaderResourceView> self;
        ASSERT_EQ(gpu_.device->CreateShaderResourceView(target_.Get(), nullptr, &self), S_OK);
        BindColor();
        // The rect fills the top-left 20 x 15 with one colour first, so there is something to be
        // dragged along the row.
        DrawColor(Rect(0, 0, 20, 15, 0.5f, {1, 0.5f, 0.25f, 1}));
        BindTextured(self.Get(), Sampler(D3D11_FILTER_MIN_MAG_MIP_POINT, D3D11_TEXTURE_ADDRESS_WRAP));
        // The quad spans 40 pixels from x 3 with u 0..1 on a 40-wide target, so each pixel samples
        // texel x-3, wrapping at the left edge.
        DrawTextured(Quad(3, 0, 43, 30, 0, 0, 1, 1));
    }), 0u);
}

struct DepthCase {
    // The viewport defaults to all zeros, which Render replaces with the whole target; DepthCase
    // leaves it that way unless a case sets one.
    const char* name;
    float nearZ, farZ;  // the small quad drawn first, then the 1:1 picture and a fill
    D3D11_COMPARISON_FUNC func = D3D11_COMPARISON_LESS;
    D3D11_DEPTH_WRITE_MASK writes = D3D11_DEPTH_WRITE_MASK_ALL;
    BOOL depthClip = TRUE;
    D3D11_VIEWPORT viewport{};
};

TEST_F(FastDraw, DepthRulesMatchTheReferenceOnCopiesAndFills) {
    const std::vector<DepthCase> cases = {
        {"less: the picture behind a nearer quad", 0.25f, 0.5f},
        {"less-equal at equal depth", 0.5f, 0.5f, D3D11_COMPARISON_LESS_EQUAL},
        {"greater", 1.0f, 0.5f, D3D11_COMPARISON_GREATER},
        {"equal", 0.5f, 1.0f, D3D11_COMPARISON_EQUAL},
        {"not equal", 0.5f, 0.5f, D3D11_COMPARISON_NOT_EQUAL},
        {"never", 0.25f, 0.5f, D3D11_COMPARISON_NEVER},
        {"always, depth not written", 0.75f, 0.5f, D3D11_COMPARISON_ALWAYS, D3D11_DEPTH_WRITE_MASK_ZERO},
        {"at depth 1, where clipping decides pixel by pixel", 0.25f, 1.0f},
        {"beyond depth 1: clipped", 0.25f, 1.25f},
        {"in front of depth 0: clipped", 0.25f, -0.25f},
        {"beyond 1 without depth clipping", 0.25f, 1.5f, D3D11_COMPARISON_LESS, D3D11_DEPTH_WRITE_MASK_ALL, FALSE},
        {"a viewport depth range of 0.2 to 0.4", 0.75f, 0.5f, D3D11_COMPARISON_LESS, D3D11_DEPTH_WRITE_MASK_ALL, TRUE,
         {0, 0, 44, 30, 0.2f, 0.4f}},
        {"a reversed viewport depth range", 0.25f, 0.5f, D3D11_COMPARISON_GREATER, D3D11_DEPTH_WRITE_MASK_ALL, TRUE,
         {0, 0, 44, 30, 1.0f, 0.0f}},
    };
    const auto picture = Source(37, 23, 31);
    for (const DepthCase& c : cases) {
        SCOPED_TRACE(c.name);
        TargetSpec target{44, 30, true};
        target.viewport = c.viewport;
        // Fills (the colour programs) and copies (the picture) over the same depth.
        ExpectSameAsReference(target, [&] {
            // Each scene draws a green rect at nearZ over (10,8)-(30,20), then the 1:1 picture at
            // farZ, then a full-target fill at farZ. In the "less" case, the picture hides behind
            // the 0.25 quad, and the fill at 0.5 then fails wherever the picture or quad wrote
            // depth. With the 0.2..0.4 viewport, nearZ 0.75 becomes 0.35 and farZ 0.5 becomes 0.3,
            // so the picture passes over the quad. The count is not checked, because with NEVER or
            // clipped depth nothing may change.
            SetDepthState(c.func, c.writes);
            SetRasterizer(D3D11_CULL_NONE, c.depthClip);
            BindColor();
            DrawColor(Rect(10, 8, 30, 20, c.nearZ, {0, 1, 0, 1}));
            BindTextured(picture.Get(), kLinearWrap);
            DrawTextured(Quad(3, 4, 40, 27, 0, 1, 1, 0, c.farZ));
            BindColor();
            DrawColor(Rect(0, 0, 44, 30, c.farZ, {0.5f, 0.25f, 1.0f / 3.0f, 1}));
        });
    }
}

TEST_F(FastDraw, DepthThatVariesOrSplitsRowsIntoManyRunsMatchesTheReference) {
    const auto picture = Source(37, 23, 41);
    const TargetSpec target{44, 30, true};
    // A sloped picture: per-pixel depth.
    EXPECT_GT(ExpectSameAsReference(target, [&] {
        // With the default LESS state, the sloped picture runs from depth 0.06 at x 3 to 0.8 at x
        // 40. The second quad, flipped both ways at 0.4, shows only where x/50 > 0.4, that is
        // right of x 20.
        BindTextured(picture.Get(), kLinearWrap);
        std::vector<TexVertex> sloped = Quad(3, 4, 40, 27, 0, 1, 1, 0);
        for (size_t i = 0; i < sloped.size(); ++i) sloped[i].z = sloped[i].x / 50.0f;
        DrawTextured(sloped);
        DrawTextured(Quad(3, 4, 40, 27, 1, 1, 0, 0, 0.4f));
    }), 0u);
    // Columns at ever nearer depths: more runs a row than are held, then a picture over them.
    EXPECT_GT(ExpectSameAsReference(target, [&] {
        // Twenty one-pixel columns at x = 1+2i, depths 0.9 down to 0.14, with one-pixel gaps left
        // at depth 1.
        BindColor();
        for (int i = 0; i < 20; ++i) {
            // Each byte of 0x0A0B0C times i stays below 256 for i up to 19, for example 0x0A*19 =
            // 0xBE, so no carry reaches the next channel: red is 12i, green 11i and blue 10i, over
            // alpha 255.
            DrawColor(Rect(1.0f + 2 * i, 0, 2.0f + 2 * i, 30, 0.9f - 0.04f * i, Unorm(0xFF000000u | (i * 0x0A0B0C))));
        }
        BindTextured(picture.Get(), kLinearWrap);
        // The picture at 0.5 passes over columns with depth above 0.5, that is i < 10, and over
        // every gap.
        DrawTextured(Quad(3, 4, 40, 27, 0, 1, 1, 0, 0.5f));
    }), 0u);
    // Partial clears of held depth: depth alone, then stencil alone.
    EXPECT_GT(ExpectSameAsReference(target, [&] {
        // A red rect writes depth 0.3, then the whole depth plane is cleared to 0.6 with stencil
        // kept.
        BindColor();
        DrawColor(Rect(4, 4, 30, 20, 0.3f, {1, 0, 0, 1}));
        ComPtr<ID3D11DepthStencilView> depth;
        // OMGetRenderTargets returns the bound depth view with a reference that the ComPtr
        // releases.
        gpu_.context->OMGetRenderTargets(0, nullptr, &depth);
        gpu_.context->ClearDepthStencilView(depth.Get(), D3D11_CLEAR_DEPTH, 0.6f, 0);
        // The blue bar at 0.5 passes everywhere against 0.6 and writes 0.5. After the stencil-only
        // clear, whose 0.0 depth is ignored, the cyan bar at 0.55 shows only where depth is still
        // 0.6.
        DrawColor(Rect(10, 0, 20, 30, 0.5f, {0, 0, 1, 1}));
        gpu_.context->ClearDepthStencilView(depth.Get(), D3D11_CLEAR_STENCIL, 0.0f, 7);
        DrawColor(Rect(0, 10, 44, 14, 0.55f, {0, 1, 1, 1}));
    }), 0u);
}

TEST_F(FastDraw, SolidQuadsMatchTheReference) {
    std::mt19937 random(5);
    std::uniform_real_distribution<float> x(-5, 70), y(-5, 50), size(0.2f, 30), depth(0.0f, 1.0f);
    // Each call draws 40 rects from the shared engine, so successive calls give different rects.
    // Sizes from 0.2 pixels let some rects miss every pixel centre.
    auto rects = [&](bool fractionalColours) {
        std::vector<ColorVertex> vertices;
        for (int i = 0; i < 40; ++i) {
            const float left = x(random), top = y(random);
            std::array<float, 4> color = Unorm(random());
            // Blue runs -0.25, -0.15, -0.05, 0.05, 0.15 with i % 5, and alpha is 1.75, so values
            // outside 0..1 must be saturated by the UNORM write alike on both paths.
            if (fractionalColours) color = {0.5f, 1.0f / 3.0f, -0.25f + 0.1f * (i % 5), 1.75f};
            const auto rect = Rect(left, top, left + size(random), top + size(random), depth(random), color);
            vertices.insert(vertices.end(), rect.begin(), rect.end());
        }
        return vertices;
    };
    // Declarators are initialised in order, so bytes always gets the first 40 rects and fractions
    // the second.
    const std::vector<ColorVertex> bytes = rects(false), fractions = rects(true);
    // Two corners of each triangle alike and the third not: shaded pixel by pixel.
    std::vector<ColorVertex> twoColours = rects(false);
    // Indices 2, 5, 8… are the third vertex of each triangle; its green is flipped, for example
    // 0.2 becomes 0.8.
    for (size_t i = 2; i < twoColours.size(); i += 3) twoColours[i].color[1] = 1.0f - twoColours[i].color[1];
    // Culling as the default state has it: a clockwise rectangle is drawn, so some of these are culled.
    std::vector<ColorVertex> mixedWinding = rects(false);
    // Stepping by 12 visits every other rect. Swapping its vertices 1 and 2 reverses the first
    // triangle, so under back-face culling only that rect's second triangle remains.
    for (size_t i = 0; i < mixedWinding.size(); i += 12) std::swap(mixedWinding[i + 1], mixedWinding[i + 2]);

    const TargetSpec plain{64, 48}, withDepth{64, 48, true};
    // Depth targets use the default LESS state, so among overlapping rects the nearest drawn so
    // far wins, not the last drawn.
    EXPECT_GT(ExpectSameAsReference(plain, [&] { BindColor(); DrawColor(bytes); }), 0u);
    EXPECT_GT(ExpectSameAsReference(plain, [&] { BindColor(); DrawColor(fractions); }), 0u);
    EXPECT_GT(ExpectSameAsReference(plain, [&] { BindColor(); DrawColor(twoColours); }), 0u);
    EXPECT_GT(ExpectSameAsReference(withDepth, [&] { BindColor(); DrawColor(bytes); }), 0u);
    EXPECT_GT(ExpectSameAsReference(withDepth, [&] {
        BindColor();
        SetWriteMask(D3D11_COLOR_WRITE_ENABLE_GREEN | D3D11_COLOR_WRITE_ENABLE_BLUE);
        DrawColor(bytes);
    }), 0u);
    EXPECT_GT(ExpectSameAsReference(plain, [&] {
        SetRasterizer(D3D11_CULL_BACK, TRUE);
        BindColor();
        DrawColor(mixedWinding);
    }), 0u);
    // w growing across the target: one colour still fills, whatever each vertex's w.
    EXPECT_GT(ExpectSameAsReference(withDepth, [&] {
        // The colour programs get this matrix instead of the identity; the rect set is the
        // fractional one.
        BindColor({1, 0, 0, 0.5f, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1});
        DrawColor(fractions);
    }), 0u);
}

TEST_F(FastDraw, ArbitraryTrianglesCoverAndShadeTheSamePixelsAsTheReference) {
    // Vertices on the pixel grid, on pixel centres and at random sub-pixel places; slivers; large
    // triangles reaching off the target; each vertex its own colour and depth, so every pixel is
    // shaded. Enough of them to be spread over threads.
    std::mt19937 random(9);
    // grid values times 0.5 give -20..300 in half-pixel steps, so vertices sit on pixel corners
    // (whole numbers) or pixel centres (halves).
    std::uniform_int_distribution<int> grid(-40, 2 * 300);
    std::uniform_real_distribution<float> anywhere(-100, 400), unit(0, 1);
    std::vector<ColorVertex> vertices;
    for (int i = 0; i < 300; ++i) {
        for (int k = 0; k < 3; ++k) {
            float px, py;
            switch (i % 3) {
                case 0: px = grid(random) * 0.5f; py = grid(random) * 0.5f; break;    // grid and centres
                case 1: px = anywhere(random); py = anywhere(random); break;
                // anywhere * 0.05 spans -5..20, so x stays within 145..170 while y ranges over
                // -100..400, giving tall thin triangles.
                default: px = 150 + anywhere(random) * 0.05f; py = anywhere(random); break;  // slivers
            }
            vertices.push_back({px, py, unit(random), {unit(random), unit(random), unit(random), 1}});
        }
    }
    // Winding is random, so back-face culling drops some triangles. With depth, the default LESS
    // test lets each vertex's random depth decide overlaps.
    for (bool depth : {false, true}) {
        SCOPED_TRACE(depth ? "with depth" : "without depth");
        EXPECT_GT(ExpectSameAsReference({300, 300, depth}, [&] {
            SetRasterizer(D3D11_CULL_BACK, TRUE);
            BindColor();
            DrawColor(vertices);
        }), 0u);
    }
}

// A cleared target holds its rows as runs until something needs the bytes: every way of reading
// or changing the texture must find the cleared texels and the drawn ones where they belong.
TEST_F(FastDraw, ClearedAndPartlyDrawnTexturesReadTheSameThroughEveryPath) {
    // A 13 x 7 texture, small enough that per-texel mismatches are easy to read in the failure
    // text.
    constexpr UINT kWidth = 13, kHeight = 7;
    using Texels = std::vector<uint32_t>;
    using Consumer = std::function<Texels(ID3D11Texture2D*)>;
    ID3D11Device* device = gpu_.device.Get();
    ID3D11DeviceContext* context = gpu_.context.Get();
    const auto source = Source(6, 4, 61);

    // Cleared, then a 1:1 picture over the middle of rows 1 to 4, and a clear colour of 0.5.
    auto produce = [&](bool reference, UINT miscFlags, const Consumer& consume) {
        // Same order as Render: the path is chosen first, then state is cleared, then the texture
        // is created and cleared.
        VskD3D11_UseReferenceDraw(reference ? TRUE : FALSE);
        context->ClearState();
        vsktest::TextureSpec spec{kWidth, kHeight};
        spec.miscFlags = miscFlags;
        D3D11_TEXTURE2D_DESC desc = vsktest::Describe(spec);
        // MipLevels 0 asks for the full chain (13x7, 6x3, 3x1, 1x1), which GenerateMips then
        // fills.
        if (miscFlags & D3D11_RESOURCE_MISC_GENERATE_MIPS) desc.MipLevels = 0;
        ComPtr<ID3D11Texture2D> texture;
        EXPECT_EQ(device->CreateTexture2D(&desc, nullptr, &texture), S_OK);
        // The view names format and mip 0 explicitly, so it renders into level 0 even when the
        // texture has a mip chain.
        D3D11_RENDER_TARGET_VIEW_DESC viewDesc{DXGI_FORMAT_R8G8B8A8_UNORM, D3D11_RTV_DIMENSION_TEXTURE2D, {}};
        ComPtr<ID3D11RenderTargetView> view;
        EXPECT_EQ(device->CreateRenderTargetView(texture.Get(), &viewDesc, &view), S_OK);
        const FLOAT half[4] = {0.5f, 0.25f, 0.75f, 0.5f};
        context->ClearRenderTargetView(view.Get(), half);
        // spec_ and the viewport are set by hand because Clip reads them and Render is not used
        // here.
        spec_ = {kWidth, kHeight};
        spec_.viewport = vsktest::Viewport(float(kWidth), float(kHeight));
        context->OMSetRenderTargets(1, view.GetAddressOf(), nullptr);
        context->RSSetViewports(1, &spec_.viewport);
        SetRasterizer(D3D11_CULL_NONE, TRUE);
        BindTextured(source.Get(), kLinearWrap);
        // The 6 x 4 source lands 1:1 on columns 4..9 and rows 1..4; everything else keeps the
        // clear colour.
        DrawTextured(Quad(4, 1, 10, 5, 0, 0, 1, 1));
        // The texture is unbound as a target before the consumer reads, samples, shares or mips
        // it.
        context->OMSetRenderTargets(0, nullptr, nullptr);
        Texels texels = consume(texture.Get());
        VskD3D11_UseReferenceDraw(FALSE);
        return texels;
    };
    auto driverRead = [&](ID3D11Texture2D* texture) {
        Texels texels(size_t{kWidth} * kHeight);
        // Pitch kWidth*4 bytes per row, one word per texel, read from mip 0.
        EXPECT_EQ(VskD3D11_ReadSubresource(texture, 0, texels.data(), kWidth * 4, texels.size() * 4), S_OK);
        return texels;
    };
    // A draw that reads the texture: 1:1 copies read what the clear left as it is, other draws
    // sample its bytes.
    auto sampledInto = [&](std::vector<TexVertex> quad, D3D11_FILTER filter) -> Consumer {
        // quad and filter are copied into the returned callable because sampledInto's own
        // parameters end when it returns; device, context and driverRead live for the whole test
        // and are captured by reference.
        return [&, quad, filter](ID3D11Texture2D* texture) {
            // A separate target, not cleared, receives the sampled draw through the same viewport
            // as the source texture.
            ComPtr<ID3D11Texture2D> other = vsktest::MakeTexture(device, {kWidth, kHeight});
            ComPtr<ID3D11RenderTargetView> otherView;
            EXPECT_EQ(device->CreateRenderTargetView(other.Get(), nullptr, &otherView), S_OK);
            ComPtr<ID3D11ShaderResourceView> sampled;
            EXPECT_EQ(device->CreateShaderResourceView(texture, nullptr, &sampled), S_OK);
            context->OMSetRenderTargets(1, otherView.GetAddressOf(), nullptr);
            BindTextured(sampled.Get(), Sampler(filter, D3D11_TEXTURE_ADDRESS_CLAMP));
            DrawTextured(quad);
            return driverRead(other.Get());
        };
    };
    struct Case {
        const char* name;
        UINT miscFlags;
        Consumer consume;
    };
    const std::vector<Case> cases = {
        {"read by the driver call", 0, driverRead},
        {"read in place by the driver call", 0,
         [&](ID3D11Texture2D* texture) {
             Texels texels;
             // The callback may see rows padded to rowPitch, so it appends exactly width texels of
             // four bytes from each row's start.
             auto read = [](void* user, const void* bytes, UINT rowPitch, UINT width, UINT height) {
                 auto& out = *static_cast<Texels*>(user);
                 for (UINT y = 0; y < height; ++y) {
                     const auto* row = static_cast<const uint8_t*>(bytes) + size_t{y} * rowPitch;
                     const size_t at = out.size();
                     out.resize(at + width);
                     std::memcpy(out.data() + at, row, size_t{width} * 4);
                 }
             };
             EXPECT_EQ(VskD3D11_ReadSubresourceInPlace(texture, 0, read, &texels), S_OK);
             return texels;
         }},
        {"copied to a staging texture and mapped", 0,
         [&](ID3D11Texture2D* texture) { return vsktest::ReadBack(device, context, texture); }},
        {"copied over another cleared texture", 0,
         [&](ID3D11Texture2D* texture) {
             // The destination is cleared green first, so a copy that kept any of the
             // destination's own cleared rows would show up.
             ComPtr<ID3D11Texture2D> copy = vsktest::MakeTexture(device, {kWidth, kHeight});
             ComPtr<ID3D11RenderTargetView> copyView;
             EXPECT_EQ(device->CreateRenderTargetView(copy.Get(), nullptr, &copyView), S_OK);
             const FLOAT other[4] = {0, 1, 0, 1};
             context->ClearRenderTargetView(copyView.Get(), other);
             context->CopyResource(copy.Get(), texture);
             return driverRead(copy.Get());
         }},
        {"partly updated from memory", 0,
         [&](ID3D11Texture2D* texture) {
             const uint32_t patch[4] = {0x01020304u, 0x05060708u, 0x090A0B0Cu, 0x0D0E0F10u};
             // The box covers columns 2..3 and rows 3..4, cleared texels just left of the picture.
             // The 8-byte pitch fits two texels a row.
             const D3D11_BOX box{2, 3, 0, 4, 5, 1};
             context->UpdateSubresource(texture, 0, &box, patch, 8, 0);
             return driverRead(texture);
         }},
        {"sampled into another target", 0, sampledInto(Quad(0, 0, kWidth, kHeight, 0, 0, 1, 1), D3D11_FILTER_MIN_MAG_MIP_POINT)},
        {"sampled mirrored into another target", 0,
         sampledInto(Quad(0, 0, kWidth, kHeight, 1, 0, 0, 1), D3D11_FILTER_MIN_MAG_MIP_POINT)},
        {"sampled smaller into another target", 0,
         sampledInto(Quad(0, 0, kWidth - 4, kHeight - 2, 0, 0, 1, 1), D3D11_FILTER_MIN_MAG_MIP_LINEAR)},
        {"read through another device", D3D11_RESOURCE_MISC_SHARED,
         [&](ID3D11Texture2D* texture) {
             context->Flush();  // other devices see the work only once it has run
             ComPtr<IDXGIResource> resource;
             EXPECT_EQ(texture->QueryInterface(IID_PPV_ARGS(&resource)), S_OK);
             HANDLE handle = nullptr;
             // GetSharedHandle works only because produce created this texture with the shared
             // flag this case passes.
             EXPECT_EQ(resource->GetSharedHandle(&handle), S_OK);
             const vsktest::Gpu other = vsktest::MakeGpu();
             ComPtr<ID3D11Texture2D> opened;
             EXPECT_EQ(other.device->OpenSharedResource(handle, IID_PPV_ARGS(&opened)), S_OK);
             return vsktest::ReadBack(other.device.Get(), other.context.Get(), opened.Get());
         }},
        {"with its mip chain generated", D3D11_RESOURCE_MISC_GENERATE_MIPS,
         [&](ID3D11Texture2D* texture) {
             ComPtr<ID3D11ShaderResourceView> all;
             EXPECT_EQ(device->CreateShaderResourceView(texture, nullptr, &all), S_OK);
             context->GenerateMips(all.Get());
             // Mip 0 and mip 1 are appended into one vector, so both levels are compared.
             Texels texels = vsktest::ReadBack(device, context, texture, 0);
             const Texels mip1 = vsktest::ReadBack(device, context, texture, 1);
             texels.insert(texels.end(), mip1.begin(), mip1.end());
             return texels;
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Both paths produce and consume the texture from scratch, with the same consumer.
        const Texels fast = produce(false, c.miscFlags, c.consume);
        const Texels reference = produce(true, c.miscFlags, c.consume);
        ExpectSameTexels("texels", fast, reference, kWidth);
        // Texel (6,2) lies inside the picture and texel (0,0) in the clear, so equal values here
        // would mean the draw did not reach the texture.
        EXPECT_NE(fast.front(), fast[size_t{2} * kWidth + 6]) << "nothing drawn over the clear";
    }
}

TEST_F(FastDraw, TheCompositorsFrameAtALargeSizeMatchesTheReference) {
    // Large enough for clears and draws to be spread over threads; the viewport leaves a margin
    // of the clear colour.
    constexpr UINT kEye = 301;
    // Two 301 x 257 eyes from seeds 51 and 52. Each is drawn 1:1 and flipped top to bottom, left
    // eye then right, side by side.
    const auto left = Source(kEye, 257, 51);
    const auto right = Source(kEye, 257, 52);
    // The width is 2*301 + 6 = 608 and the height 263, so the 602 x 257 viewport at (3,3) leaves a
    // three-pixel margin all round.
    TargetSpec target{2 * kEye + 6, 263, true};
    target.viewport = {3, 3, 2 * kEye, 257, 0, 1};
    EXPECT_GT(ExpectSameAsReference(target, [&] {
        BindTextured(left.Get(), kLinearWrap);
        DrawTextured(Quad(3, 3, 3 + kEye, 260, 0, 1, 1, 0));
        BindTextured(right.Get(), kLinearWrap);
        DrawTextured(Quad(3 + kEye, 3, 3 + 2 * kEye, 260, 0, 1, 1, 0));
    }), 0u);
}

}  // namespace
