/*
 * Draws an EyeScene into one Direct3D 11 texture as coloured triangles. The constructor builds the
 * vertex and pixel programs, an input layout matching ColorVertex and an immutable identity matrix
 * once, and records in ready_ whether all four succeeded; DrawEye refuses to run otherwise. Each
 * DrawEye call makes a render-target view and an immutable vertex buffer for that one scene. It
 * then clears to the background, draws the rectangles in list order so later ones cover earlier
 * ones, and unbinds the target.
 */
#include "SceneRenderer.h"

#include <cstring>
#include <vector>

namespace vesk::scene {

namespace {

const BYTE kColorVs[] = "VSK-SHADER:hook.color.vs";
const BYTE kColorPs[] = "VSK-SHADER:hook.color.ps";

// One vertex as the input layout reads it: three floats of clip-space position at byte 0 and four
// colour bytes at byte 12, read as UNORM so 255 becomes 1.0.
struct ColorVertex {
    float position[3];
    uint8_t color[4];
};
// The stride given to IASetVertexBuffers and the offset 12 in the input layout both rely on this
// 16-byte packing.
static_assert(sizeof(ColorVertex) == 16, "vertex stride");

// Two clockwise triangles of rect, in clip space of a bottom-up target of width x height.
void AppendRect(const ColoredRect& r, float width, float height, std::vector<ColorVertex>& out) {
    // Maps pixel columns onto clip x in [-1, 1]: with width 1536, left 384 gives 2 * 384 / 1536 -
    // 1 = -0.5 and right 1536 gives 1.
    const float left = 2.0f * static_cast<float>(r.rect.left) / width - 1.0f;
    const float right = 2.0f * static_cast<float>(r.rect.right) / width - 1.0f;
    // Picture row y lies at target row height - y.
    const float top = 2.0f * static_cast<float>(r.rect.top) / height - 1.0f;
    // Picture row 0 maps to clip y -1, the bottom of the viewport, which Direct3D puts on the
    // texture's last row; so bottom, the larger picture row, lies higher in clip space than top.
    const float bottom = 2.0f * static_cast<float>(r.rect.bottom) / height - 1.0f;
    const uint8_t c[4] = {r.color.r, r.color.g, r.color.b, r.color.a};
    auto vertex = [&](float x, float y) {
        // Depth 0.5 sits inside clip space's [0, 1] range; no depth target is bound, so it matters
        // only for clipping.
        ColorVertex v{{x, y, 0.5f}, {}};
        std::memcpy(v.color, c, sizeof(c));
        out.push_back(v);
    };
    // The picture's top is the target's bottom: (left, top) is the target's lower left corner.
    vertex(left, top);
    // Going up from (left, top) and then right makes each triangle clockwise on screen. DrawEye
    // sets the default rasterizer state, which culls counter-clockwise triangles, so this order
    // keeps them drawn.
    vertex(left, bottom);
    vertex(right, bottom);
    vertex(left, top);
    vertex(right, bottom);
    vertex(right, top);
}

}  // namespace

SceneRenderer::SceneRenderer(ID3D11Device* device) : device_(device) {
    // With no device, ready_ stays false and DrawEye answers E_INVALIDARG.
    if (device == nullptr) return;
    const D3D11_INPUT_ELEMENT_DESC elements[] = {
        {"POSITION", 0, DXGI_FORMAT_R32G32B32_FLOAT, 0, 0, D3D11_INPUT_PER_VERTEX_DATA, 0},
        {"COLOR", 0, DXGI_FORMAT_R8G8B8A8_UNORM, 0, 12, D3D11_INPUT_PER_VERTEX_DATA, 0},
    };
    // Positions arrive already in clip space, so the matrix bound as the vertex stage's constant
    // buffer 0 is the identity.
    const float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    D3D11_BUFFER_DESC matrixDesc{};
    matrixDesc.ByteWidth = sizeof(identity);
    matrixDesc.Usage = D3D11_USAGE_IMMUTABLE;
    matrixDesc.BindFlags = D3D11_BIND_CONSTANT_BUFFER;
    D3D11_SUBRESOURCE_DATA matrixData{identity, 0, 0};
    // The && chain stops at the first failure and leaves the later objects null; any failure keeps
    // ready_ false for the renderer's whole life.
    ready_ = SUCCEEDED(device->CreateVertexShader(kColorVs, sizeof(kColorVs), nullptr, &vertexShader_)) &&
             SUCCEEDED(device->CreatePixelShader(kColorPs, sizeof(kColorPs), nullptr, &pixelShader_)) &&
             SUCCEEDED(device->CreateInputLayout(elements, 2, kColorVs, sizeof(kColorVs), &layout_)) &&
             SUCCEEDED(device->CreateBuffer(&matrixDesc, &matrixData, &matrix_));
}

HRESULT SceneRenderer::DrawEye(ID3D11DeviceContext* context, ID3D11Texture2D* texture, const EyeScene& scene) {
    // A renderer whose setup failed is refused with the same E_INVALIDARG as a null argument.
    if (!ready_ || context == nullptr || texture == nullptr) return E_INVALIDARG;
    D3D11_TEXTURE2D_DESC desc{};
    texture->GetDesc(&desc);

    D3D11_RENDER_TARGET_VIEW_DESC viewDesc{};
    viewDesc.Format = desc.Format;
    // Array textures get a one-slice array view. FirstArraySlice and MipSlice stay zero from the
    // value-initialised desc, selecting slice 0, mip 0. The view uses the texture's own format.
    viewDesc.ViewDimension = desc.ArraySize > 1 ? D3D11_RTV_DIMENSION_TEXTURE2DARRAY : D3D11_RTV_DIMENSION_TEXTURE2D;
    if (desc.ArraySize > 1) viewDesc.Texture2DArray.ArraySize = 1;
    Microsoft::WRL::ComPtr<ID3D11RenderTargetView> view;
    HRESULT hr = device_->CreateRenderTargetView(texture, &viewDesc, &view);
    // Failing here returns before any state on context is touched.
    if (FAILED(hr)) return hr;

    const auto width = static_cast<float>(desc.Width);
    const auto height = static_cast<float>(desc.Height);
    std::vector<ColorVertex> vertices;
    // Six vertices per rectangle, two triangles each.
    vertices.reserve(scene.rects.size() * 6);
    for (const ColoredRect& rect : scene.rects) AppendRect(rect, width, height, vertices);

    Microsoft::WRL::ComPtr<ID3D11Buffer> vertexBuffer;
    // With no rectangles no buffer is made, since D3D11 rejects a zero ByteWidth; the target is
    // still cleared to the background.
    if (!vertices.empty()) {
        D3D11_BUFFER_DESC bufferDesc{};
        bufferDesc.ByteWidth = static_cast<UINT>(vertices.size() * sizeof(ColorVertex));
        bufferDesc.Usage = D3D11_USAGE_IMMUTABLE;
        bufferDesc.BindFlags = D3D11_BIND_VERTEX_BUFFER;
        D3D11_SUBRESOURCE_DATA data{vertices.data(), 0, 0};
        hr = device_->CreateBuffer(&bufferDesc, &data, &vertexBuffer);
        // A failed buffer returns before the target is bound, so nothing is cleared or drawn.
        if (FAILED(hr)) return hr;
    }

    ID3D11RenderTargetView* target = view.Get();
    context->OMSetRenderTargets(1, &target, nullptr);
    // Channels scale from 0..255 to 0..1: 255 becomes 1.0 and 30 about 0.118.
    const FLOAT background[4] = {scene.background.r / 255.0f, scene.background.g / 255.0f, scene.background.b / 255.0f,
                                 scene.background.a / 255.0f};
    context->ClearRenderTargetView(target, background);
    if (vertexBuffer) {
        // Covers the whole of mip 0, matching the width and height that AppendRect's clip-space
        // mapping used.
        const D3D11_VIEWPORT viewport{0.0f, 0.0f, width, height, 0.0f, 1.0f};
        context->RSSetViewports(1, &viewport);
        // Null states restore Direct3D's defaults whatever the caller left bound: back-face
        // culling, no blending so colours are written as given, and no depth test.
        context->RSSetState(nullptr);
        context->OMSetBlendState(nullptr, nullptr, 0xFFFFFFFF);
        context->OMSetDepthStencilState(nullptr, 0);
        context->IASetInputLayout(layout_.Get());
        context->IASetPrimitiveTopology(D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST);
        const UINT stride = sizeof(ColorVertex), offset = 0;
        context->IASetVertexBuffers(0, 1, vertexBuffer.GetAddressOf(), &stride, &offset);
        context->VSSetShader(vertexShader_.Get(), nullptr, 0);
        context->VSSetConstantBuffers(0, 1, matrix_.GetAddressOf());
        context->PSSetShader(pixelShader_.Get(), nullptr, 0);
        // One call draws every rectangle; list order is draw order, so what BuildEyeScene pushed
        // last lands on top.
        context->Draw(static_cast<UINT>(vertices.size()), 0);
    }
    // The compositor reads this texture next: it must not stay bound as a target.
    context->OMSetRenderTargets(0, nullptr, nullptr);
    return S_OK;
}

}  // namespace vesk::scene
