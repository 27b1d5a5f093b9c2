/*
 * Builds an offscreen Direct3D 11 render target and draws rectangles of other textures into it
 * with one textured quad, then copies its texels back to the CPU. The constructor creates every
 * device object up front and sets ready_ only when all of them succeed. Blit and ReadBack both
 * check ready_ first. Blit binds everything it draws with, then unbinds the source view and the
 * target before returning. Other pipeline state, such as the shaders, layout and viewport, stays
 * as Blit left it on the caller's context.
 */
#include "MirrorTarget.h"

#include <cstring>

namespace unity_host {

namespace {

const BYTE kQuadVs[] = "VSK-SHADER:compositor.quad.vs";
const BYTE kQuadPs[] = "VSK-SHADER:compositor.quad.ps";

struct BlitVertex {
    float position[3];
    float texcoord[2];
};

}  // namespace

MirrorTarget::MirrorTarget(ID3D11Device* device, int width, int height) : device_(device) {
    // The upper limit exists because desc_ stores the size as uint16_t; a larger edge would wrap
    // when cast. On rejection ready_ stays false, so Blit returns E_INVALIDARG and ReadBack
    // returns nothing.
    if (device == nullptr || width <= 0 || height <= 0 || width > 0xFFFF || height > 0xFFFF) return;
    D3D11_TEXTURE2D_DESC desc{};
    desc.Width = static_cast<UINT>(width);
    desc.Height = static_cast<UINT>(height);
    desc.MipLevels = 1;
    desc.ArraySize = 1;
    desc.Format = DXGI_FORMAT_R8G8B8A8_UNORM;
    desc.SampleDesc.Count = 1;
    desc.Usage = D3D11_USAGE_DEFAULT;
    desc.BindFlags = D3D11_BIND_RENDER_TARGET | D3D11_BIND_SHADER_RESOURCE;

    // Offsets match BlitVertex: three floats of position take bytes 0 to 11, so the texture
    // coordinate starts at byte 12.
    const D3D11_INPUT_ELEMENT_DESC elements[] = {
        {"POSITION", 0, DXGI_FORMAT_R32G32B32_FLOAT, 0, 0, D3D11_INPUT_PER_VERTEX_DATA, 0},
        {"TEXCOORD", 0, DXGI_FORMAT_R32G32_FLOAT, 0, 12, D3D11_INPUT_PER_VERTEX_DATA, 0},
    };
    D3D11_SAMPLER_DESC sampler{};
    sampler.Filter = D3D11_FILTER_MIN_MAG_MIP_LINEAR;
    sampler.AddressU = sampler.AddressV = sampler.AddressW = D3D11_TEXTURE_ADDRESS_CLAMP;
    sampler.MaxLOD = D3D11_FLOAT32_MAX;
    // The && chain stops at the first failed creation. Later objects are then left null and ready_
    // is false. The input layout is checked against the vertex shader's input signature, so it
    // must come after that shader's code is known.
    ready_ = SUCCEEDED(device->CreateTexture2D(&desc, nullptr, &texture_)) &&
             SUCCEEDED(device->CreateRenderTargetView(texture_.Get(), nullptr, &view_)) &&
             SUCCEEDED(device->CreateVertexShader(kQuadVs, sizeof(kQuadVs), nullptr, &vertexShader_)) &&
             SUCCEEDED(device->CreatePixelShader(kQuadPs, sizeof(kQuadPs), nullptr, &pixelShader_)) &&
             SUCCEEDED(device->CreateInputLayout(elements, 2, kQuadVs, sizeof(kQuadVs), &layout_)) &&
             SUCCEEDED(device->CreateSamplerState(&sampler, &sampler_));
    if (!ready_) return;
    // Scaled and unscaled sizes are the same, so no resolution scaling is reported.
    desc_.rtScaledWidth = desc_.rtWidth = static_cast<uint16_t>(width);
    desc_.rtScaledHeight = desc_.rtHeight = static_cast<uint16_t>(height);
    // The view is not owned through desc_; the pointer stays valid only as long as view_ holds it.
    desc_.rtNative = reinterpret_cast<UnityRenderBuffer>(view_.Get());
}

HRESULT MirrorTarget::Blit(ID3D11DeviceContext* context, ID3D11Texture2D* source, const UnityXRRectf& srcRect,
                           const UnityXRRectf& destRect) {
    if (!ready_ || context == nullptr || source == nullptr) return E_INVALIDARG;
    Microsoft::WRL::ComPtr<ID3D11ShaderResourceView> sourceView;
    // A view is made for each call, so any texture the device can view may be passed. A failure's
    // HRESULT is returned before anything is bound.
    HRESULT hr = device_->CreateShaderResourceView(source, nullptr, &sourceView);
    if (FAILED(hr)) return hr;

    // Clip space from the destination's top left; the source's top is its largest v.
    const float left = destRect.x * 2.0f - 1.0f;
    // Maps 0..1 onto clip space -1..1 and flips y. Example: destRect {0.5, 0, 0.5, 1} gives left
    // 0, right 1, top 1, bottom -1, which is the right half of the target.
    const float right = (destRect.x + destRect.width) * 2.0f - 1.0f;
    const float top = 1.0f - destRect.y * 2.0f;
    const float bottom = 1.0f - (destRect.y + destRect.height) * 2.0f;
    const float u0 = srcRect.x, u1 = srcRect.x + srcRect.width;
    // Direct3D samples v = 0 from a texture's first row in memory. In a bottom-up texture that row
    // is the bottom of the image, so the target's top gets the largest v.
    const float vTop = srcRect.y + srcRect.height, vBottom = srcRect.y;
    // Two triangles, each wound clockwise on screen. The default rasterizer state set below culls
    // counter-clockwise triangles, so reversing the order would draw nothing.
    const BlitVertex vertices[6] = {
        {{left, bottom, 0.5f}, {u0, vBottom}}, {{left, top, 0.5f}, {u0, vTop}},  {{right, top, 0.5f}, {u1, vTop}},
        {{left, bottom, 0.5f}, {u0, vBottom}}, {{right, top, 0.5f}, {u1, vTop}}, {{right, bottom, 0.5f}, {u1, vBottom}},
    };
    D3D11_BUFFER_DESC bufferDesc{};
    bufferDesc.ByteWidth = sizeof(vertices);
    // An immutable buffer must get its data at creation, which data below provides; it is rebuilt
    // on every call.
    bufferDesc.Usage = D3D11_USAGE_IMMUTABLE;
    bufferDesc.BindFlags = D3D11_BIND_VERTEX_BUFFER;
    D3D11_SUBRESOURCE_DATA data{vertices, 0, 0};
    Microsoft::WRL::ComPtr<ID3D11Buffer> vertexBuffer;
    hr = device_->CreateBuffer(&bufferDesc, &data, &vertexBuffer);
    if (FAILED(hr)) return hr;

    ID3D11RenderTargetView* target = view_.Get();
    context->OMSetRenderTargets(1, &target, nullptr);
    // The viewport covers the whole target; the destination rectangle is placed by the vertex
    // positions.
    const D3D11_VIEWPORT viewport{0.0f, 0.0f, static_cast<float>(desc_.rtWidth), static_cast<float>(desc_.rtHeight),
                                  0.0f, 1.0f};
    context->RSSetViewports(1, &viewport);
    context->RSSetState(nullptr);
    // Default blend state: texels overwrite the target without blending.
    context->OMSetBlendState(nullptr, nullptr, 0xFFFFFFFF);
    context->OMSetDepthStencilState(nullptr, 0);
    context->IASetInputLayout(layout_.Get());
    context->IASetPrimitiveTopology(D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST);
    const UINT stride = sizeof(BlitVertex), offset = 0;
    context->IASetVertexBuffers(0, 1, vertexBuffer.GetAddressOf(), &stride, &offset);
    context->VSSetShader(vertexShader_.Get(), nullptr, 0);
    context->PSSetShader(pixelShader_.Get(), nullptr, 0);
    context->PSSetShaderResources(0, 1, sourceView.GetAddressOf());
    context->PSSetSamplers(0, 1, sampler_.GetAddressOf());
    context->Draw(6, 0);
    ID3D11ShaderResourceView* none = nullptr;
    // Unbinding the source lets the caller bind that texture as a render target next without
    // Direct3D dropping it from the shader stage.
    context->PSSetShaderResources(0, 1, &none);
    context->OMSetRenderTargets(0, nullptr, nullptr);
    return S_OK;
}

std::vector<uint32_t> MirrorTarget::ReadBack(ID3D11DeviceContext* context) {
    std::vector<uint32_t> texels;
    if (!ready_ || context == nullptr) return texels;
    D3D11_TEXTURE2D_DESC desc{};
    texture_->GetDesc(&desc);
    // The staging copy keeps the target's size and format, which CopyResource requires, but only
    // the CPU may read it.
    desc.Usage = D3D11_USAGE_STAGING;
    desc.BindFlags = 0;
    desc.CPUAccessFlags = D3D11_CPU_ACCESS_READ;
    Microsoft::WRL::ComPtr<ID3D11Texture2D> staging;
    if (FAILED(device_->CreateTexture2D(&desc, nullptr, &staging))) return texels;
    context->CopyResource(staging.Get(), texture_.Get());
    D3D11_MAPPED_SUBRESOURCE mapped{};
    // Map with no flags waits until the GPU has finished the copy.
    if (FAILED(context->Map(staging.Get(), 0, D3D11_MAP_READ, 0, &mapped))) return texels;
    texels.resize(static_cast<size_t>(desc.Width) * desc.Height);
    for (UINT y = 0; y < desc.Height; ++y) {
        // Rows are copied one at a time because RowPitch may be wider than Width * 4 bytes. Each
        // uint32_t holds one texel's four R, G, B, A bytes in memory order.
        std::memcpy(&texels[static_cast<size_t>(y) * desc.Width],
                    static_cast<const uint8_t*>(mapped.pData) + y * mapped.RowPitch, desc.Width * 4);
    }
    context->Unmap(staging.Get(), 0);
    return texels;
}

}  // namespace unity_host
