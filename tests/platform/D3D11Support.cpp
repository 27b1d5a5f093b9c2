/*
 * Provides Direct3D 11 test helpers: a hardware device, textures and buffers filled from CPU data,
 * a staging read-back of any subresource, and two ways to draw. `ColorDraw` turns pixel-space
 * shapes into clip-space triangles through an identity matrix. `QuadPipeline` with `DrawQuad`
 * draws one full-viewport textured quad. Creation failures are reported with `EXPECT_EQ` rather
 * than `ASSERT`, so a failed call returns an empty `ComPtr` and the test goes on. For the draw
 * helpers, the caller binds render targets, viewports, textures and states, and must call `Bind`
 * before drawing.
 */
#include "D3D11Support.h"

#include <gtest/gtest.h>

#include <cstring>

namespace vsktest {


// Copying the bytes, rather than shifting them into place, puts r first in memory whatever the
// host byte order, which is how an R8G8B8A8 texel is laid out.
uint32_t Rgba(uint8_t r, uint8_t g, uint8_t b, uint8_t a) {
    const uint8_t bytes[4] = {r, g, b, a};
    uint32_t value;
    std::memcpy(&value, bytes, 4);
    return value;
}

// Texels are row-major, `width * height` in all, with alpha 255 from the `Rgba` default; red is x
// * 10 and green is y * 10, truncated to 8 bits, so x = 30 gives red 300 mod 256 = 44.
std::vector<uint32_t> Pattern(UINT width, UINT height, uint8_t tag) {
    std::vector<uint32_t> texels;
    for (UINT y = 0; y < height; ++y) {
        for (UINT x = 0; x < width; ++x) texels.push_back(Rgba(static_cast<uint8_t>(x * 10), static_cast<uint8_t>(y * 10), tag));
    }
    return texels;
}

// Passing no adapter, no feature-level list and no flags lets the runtime pick the highest feature
// level; on failure the check is logged and both pointers stay null.
Gpu MakeGpu() {
    Gpu gpu;
    const HRESULT hr = D3D11CreateDevice(nullptr, D3D_DRIVER_TYPE_HARDWARE, nullptr, 0, nullptr, 0, D3D11_SDK_VERSION,
                                         &gpu.device, nullptr, &gpu.context);
    EXPECT_EQ(hr, S_OK);
    return gpu;
}

// There is one mip level and no multisampling, so for an array texture subresource i is simply
// slice i.
D3D11_TEXTURE2D_DESC Describe(const TextureSpec& spec) {
    D3D11_TEXTURE2D_DESC desc{};
    desc.Width = spec.width;
    desc.Height = spec.height;
    desc.MipLevels = 1;
    desc.ArraySize = spec.arraySize;
    desc.Format = spec.format;
    desc.SampleDesc.Count = 1;
    desc.Usage = D3D11_USAGE_DEFAULT;
    desc.BindFlags = spec.bindFlags;
    desc.MiscFlags = spec.miscFlags;
    return desc;
}

ComPtr<ID3D11Texture2D> MakeTexture(ID3D11Device* device, const TextureSpec& spec,
                                    const std::vector<std::vector<uint32_t>>& slices) {
    const D3D11_TEXTURE2D_DESC desc = Describe(spec);
    std::vector<D3D11_SUBRESOURCE_DATA> data;
    // The row pitch of `width * 4` assumes 4-byte texels; slice pitch is unused for 2D textures.
    // When slices are given there must be one per array slice, each `width * height` long.
    for (const auto& slice : slices) data.push_back({slice.data(), spec.width * 4, 0});
    ComPtr<ID3D11Texture2D> texture;
    // An empty slice list passes no initial data, so the texture starts zeroed as the header
    // states.
    EXPECT_EQ(device->CreateTexture2D(&desc, data.empty() ? nullptr : data.data(), &texture), S_OK);
    return texture;
}

// The whole texture is copied to a staging twin with the same size, format, mips and array size.
// Then only the asked-for subresource is mapped and packed into a tight row-major vector.
std::vector<uint32_t> ReadBack(ID3D11Device* device, ID3D11DeviceContext* context, ID3D11Texture2D* texture,
                               UINT subresource) {
    D3D11_TEXTURE2D_DESC desc{};
    texture->GetDesc(&desc);
    desc.Usage = D3D11_USAGE_STAGING;
    desc.BindFlags = 0;
    desc.CPUAccessFlags = D3D11_CPU_ACCESS_READ;
    // Bind and misc flags are cleared because a staging resource cannot carry bind flags or flags
    // such as shared or cube.
    desc.MiscFlags = 0;
    ComPtr<ID3D11Texture2D> staging;
    EXPECT_EQ(device->CreateTexture2D(&desc, nullptr, &staging), S_OK);
    if (!staging) return {};
    context->CopyResource(staging.Get(), texture);
    D3D11_MAPPED_SUBRESOURCE mapped{};
    EXPECT_EQ(context->Map(staging.Get(), subresource, D3D11_MAP_READ, 0, &mapped), S_OK);
    // Subresource indices run mip-first (mip + slice * MipLevels), so the remainder is the mip:
    // with 3 mips, subresource 4 is slice 1, mip 1, and a width of 8 becomes 4.
    const UINT mip = subresource % desc.MipLevels;
    const UINT width = std::max(1u, desc.Width >> mip);
    const UINT height = std::max(1u, desc.Height >> mip);
    std::vector<uint32_t> texels(size_t{width} * height);
    // Rows are copied one at a time because `RowPitch` may be larger than `width * 4` through
    // driver padding.
    for (UINT y = 0; y < height; ++y) {
        std::memcpy(texels.data() + size_t{y} * width, static_cast<uint8_t*>(mapped.pData) + size_t{y} * mapped.RowPitch,
                    width * 4);
    }
    context->Unmap(staging.Get(), subresource);
    return texels;
}

ComPtr<ID3D11Buffer> MakeBuffer(ID3D11Device* device, UINT bindFlags, const void* data, UINT size) {
    // The fields are ByteWidth, usage, bind flags, no CPU access, no misc flags and no structure
    // stride.
    D3D11_BUFFER_DESC desc{size, D3D11_USAGE_DEFAULT, bindFlags, 0, 0, 0};
    D3D11_SUBRESOURCE_DATA initial{data, 0, 0};
    ComPtr<ID3D11Buffer> buffer;
    // A null data pointer creates an uninitialised buffer; buffers ignore the pitch fields of the
    // initial data.
    EXPECT_EQ(device->CreateBuffer(&desc, data != nullptr ? &initial : nullptr, &buffer), S_OK);
    return buffer;
}

// The viewport has a top-left origin of 0, 0 and the full 0 to 1 depth range.
D3D11_VIEWPORT Viewport(float width, float height) { return {0.0f, 0.0f, width, height, 0.0f, 1.0f}; }

ColorDraw::ColorDraw(ID3D11Device* device, ID3D11DeviceContext* context, UINT targetWidth, UINT targetHeight)
    : device_(device), context_(context), width_(static_cast<float>(targetWidth)), height_(static_cast<float>(targetHeight)) {
    EXPECT_EQ(device->CreateVertexShader(kColorVs, sizeof(kColorVs), nullptr, &vs_), S_OK);
    EXPECT_EQ(device->CreatePixelShader(kColorPs, sizeof(kColorPs), nullptr, &ps_), S_OK);
    // Each vertex is 16 bytes: three floats of position, then four colour bytes at offset 12,
    // matching what `Vertices` writes.
    const D3D11_INPUT_ELEMENT_DESC elements[] = {
        {"POSITION", 0, DXGI_FORMAT_R32G32B32_FLOAT, 0, 0, D3D11_INPUT_PER_VERTEX_DATA, 0},
        {"COLOR", 0, DXGI_FORMAT_R8G8B8A8_UNORM, 0, 12, D3D11_INPUT_PER_VERTEX_DATA, 0},
    };
    EXPECT_EQ(device->CreateInputLayout(elements, 2, kColorVs, sizeof(kColorVs), &layout_), S_OK);
    const float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    // With the identity matrix the shader leaves positions unchanged, so `Vertices` must already
    // give clip-space coordinates.
    matrix_ = MakeBuffer(device, D3D11_BIND_CONSTANT_BUFFER, identity, sizeof(identity));
}

void ColorDraw::Bind() {
    context_->VSSetShader(vs_.Get(), nullptr, 0);
    context_->PSSetShader(ps_.Get(), nullptr, 0);
    context_->IASetInputLayout(layout_.Get());
    context_->IASetPrimitiveTopology(D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST);
    context_->VSSetConstantBuffers(0, 1, matrix_.GetAddressOf());
}

// A fresh vertex buffer is made for each call and drawn at once. Every complete x, y, z triple
// becomes one vertex, and all vertices share the one colour.
void ColorDraw::Vertices(const std::vector<float>& positions, uint32_t color) {
    std::vector<uint8_t> bytes;
    for (size_t i = 0; i + 3 <= positions.size(); i += 3) {
        // Pixels map to clip space with y flipped: with a width of 100, x 0 gives -1 and x 100
        // gives 1; y 0 gives 1 and y = height gives -1. z passes through unchanged.
        const float clip[3] = {positions[i] / width_ * 2.0f - 1.0f, 1.0f - positions[i + 1] / height_ * 2.0f,
                               positions[i + 2]};
        const auto* p = reinterpret_cast<const uint8_t*>(clip);
        bytes.insert(bytes.end(), p, p + 12);
        const auto* c = reinterpret_cast<const uint8_t*>(&color);
        bytes.insert(bytes.end(), c, c + 4);
    }
    ComPtr<ID3D11Buffer> buffer = MakeBuffer(device_, D3D11_BIND_VERTEX_BUFFER, bytes.data(), static_cast<UINT>(bytes.size()));
    const UINT stride = 16, offset = 0;
    context_->IASetVertexBuffers(0, 1, buffer.GetAddressOf(), &stride, &offset);
    // The vertex count is `positions.size() / 3`, which is the same as the number of triples
    // written, since any leftover floats were skipped.
    context_->Draw(static_cast<UINT>(positions.size() / 3), 0);
}

void ColorDraw::Rect(float left, float top, float right, float bottom, float z, uint32_t color) {
    // On screen, with y growing downward, the triangles are (left, bottom), (left, top), (right,
    // top) and (left, bottom), (right, top), (right, bottom).
    Vertices({left, bottom, z, left, top, z, right, top, z, left, bottom, z, right, top, z, right, bottom, z}, color);
}

void ColorDraw::Triangle(const float (&points)[3][2], float z, uint32_t color) {
    Vertices({points[0][0], points[0][1], z, points[1][0], points[1][1], z, points[2][0], points[2][1], z}, color);
}

// This binds the shaders, the layout and sampler slot 0; the caller binds the texture, the targets
// and the viewport.
void QuadPipeline::Bind(ID3D11DeviceContext* context) {
    context->VSSetShader(vs.Get(), nullptr, 0);
    context->PSSetShader(ps.Get(), nullptr, 0);
    context->IASetInputLayout(layout.Get());
    context->IASetPrimitiveTopology(D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST);
    context->PSSetSamplers(0, 1, sampler.GetAddressOf());
}

QuadPipeline MakeQuadPipeline(ID3D11Device* device, const D3D11_SAMPLER_DESC& sampler) {
    QuadPipeline pipeline;
    EXPECT_EQ(device->CreateVertexShader(kQuadVs, sizeof(kQuadVs), nullptr, &pipeline.vs), S_OK);
    EXPECT_EQ(device->CreatePixelShader(kQuadPs, sizeof(kQuadPs), nullptr, &pipeline.ps), S_OK);
    // Each vertex is 20 bytes: three floats of position, then two floats of texture coordinate at
    // offset 12, matching the stride that `DrawQuad` uses.
    const D3D11_INPUT_ELEMENT_DESC elements[] = {
        {"POSITION", 0, DXGI_FORMAT_R32G32B32_FLOAT, 0, 0, D3D11_INPUT_PER_VERTEX_DATA, 0},
        {"TEXCOORD", 0, DXGI_FORMAT_R32G32_FLOAT, 0, 12, D3D11_INPUT_PER_VERTEX_DATA, 0},
    };
    EXPECT_EQ(device->CreateInputLayout(elements, 2, kQuadVs, sizeof(kQuadVs), &pipeline.layout), S_OK);
    EXPECT_EQ(device->CreateSamplerState(&sampler, &pipeline.sampler), S_OK);
    return pipeline;
}

void DrawQuad(ID3D11Device* device, ID3D11DeviceContext* context, float u0, float u1) {
    // The compositor's quad layout: clockwise, v = 0 at the bottom of the target.
    const float vertices[] = {-1, -1, 0.5f, u0, 0, 1, 1, 0.5f, u1, 1, 1, -1, 0.5f, u1, 0, -1, 1, 0.5f, u0, 1};
    // The corners are 0 bottom-left, 1 top-right, 2 bottom-right and 3 top-left, so the triangles
    // are (0, 1, 2) and (0, 3, 1).
    const uint16_t indices[] = {0, 1, 2, 0, 3, 1};
    ComPtr<ID3D11Buffer> vb = MakeBuffer(device, D3D11_BIND_VERTEX_BUFFER, vertices, sizeof(vertices));
    ComPtr<ID3D11Buffer> ib = MakeBuffer(device, D3D11_BIND_INDEX_BUFFER, indices, sizeof(indices));
    // The stride is five floats: x, y, z, u, v.
    const UINT stride = 20, offset = 0;
    context->IASetVertexBuffers(0, 1, vb.GetAddressOf(), &stride, &offset);
    context->IASetIndexBuffer(ib.Get(), DXGI_FORMAT_R16_UINT, 0);
    context->DrawIndexed(6, 0, 0);
}

}  // namespace vsktest
