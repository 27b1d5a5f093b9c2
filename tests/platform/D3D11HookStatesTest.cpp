// The states the core's graphics-device hook creates, from descriptions zeroed but for the fields
// it sets, and what a draw with them does.
#include <gtest/gtest.h>

#include <vector>

#include "D3D11Support.h"

namespace {

using vsktest::ComPtr;
using vsktest::Rgba;

TEST(D3D11HookStates, ZeroedDescriptionsAreAcceptedAndDrawnWith) {
    vsktest::Gpu gpu = vsktest::MakeGpu();
    ID3D11Device* device = gpu.device.Get();
    ID3D11DeviceContext* context = gpu.context.Get();

    D3D11_RASTERIZER_DESC rasterDesc{};
    rasterDesc.FillMode = D3D11_FILL_SOLID;
    rasterDesc.CullMode = D3D11_CULL_NONE;
    rasterDesc.DepthClipEnable = TRUE;
    D3D11_DEPTH_STENCIL_DESC depthDesc{};  // stencil off, its operations left zero
    depthDesc.DepthEnable = TRUE;
    depthDesc.DepthWriteMask = D3D11_DEPTH_WRITE_MASK_ZERO;
    depthDesc.DepthFunc = D3D11_COMPARISON_GREATER_EQUAL;
    D3D11_BLEND_DESC blendDesc{};  // blending off, its factors and operations left zero
    blendDesc.RenderTarget[0].RenderTargetWriteMask = D3D11_COLOR_WRITE_ENABLE_ALL;
    ComPtr<ID3D11RasterizerState> raster;
    ComPtr<ID3D11DepthStencilState> depth;
    ComPtr<ID3D11BlendState> blend;
    ASSERT_EQ(device->CreateRasterizerState(&rasterDesc, &raster), S_OK);
    ASSERT_EQ(device->CreateDepthStencilState(&depthDesc, &depth), S_OK);
    ASSERT_EQ(device->CreateBlendState(&blendDesc, &blend), S_OK);

    auto target = vsktest::MakeTexture(device, {4, 4});
    auto depthTexture = vsktest::MakeTexture(device, {4, 4, DXGI_FORMAT_D24_UNORM_S8_UINT, D3D11_BIND_DEPTH_STENCIL});
    ComPtr<ID3D11RenderTargetView> targetView;
    ComPtr<ID3D11DepthStencilView> depthView;
    ASSERT_EQ(device->CreateRenderTargetView(target.Get(), nullptr, &targetView), S_OK);
    ASSERT_EQ(device->CreateDepthStencilView(depthTexture.Get(), nullptr, &depthView), S_OK);
    const FLOAT black[4] = {0, 0, 0, 0};
    context->ClearRenderTargetView(targetView.Get(), black);
    context->ClearDepthStencilView(depthView.Get(), D3D11_CLEAR_DEPTH, 0.5f, 0);
    context->OMSetRenderTargets(1, targetView.GetAddressOf(), depthView.Get());
    const D3D11_VIEWPORT viewport = vsktest::Viewport(4, 4);
    context->RSSetViewports(1, &viewport);
    context->RSSetState(raster.Get());
    context->OMSetDepthStencilState(depth.Get(), 0);
    context->OMSetBlendState(blend.Get(), nullptr, 0xFFFFFFFF);

    vsktest::ColorDraw draw(device, context, 4, 4);
    draw.Bind();
    // Each draw is tested against the cleared 0.5: red passes without writing its depth, so green
    // behind it (wound the way the default state culls) passes too; blue fails; white beyond the
    // far plane is clipped.
    draw.Rect(0, 0, 4, 4, 0.75f, Rgba(255, 0, 0));
    const float counterClockwise[3][2] = {{0, 0}, {0, 8}, {8, 0}};
    draw.Triangle(counterClockwise, 0.6f, Rgba(0, 255, 0));
    draw.Rect(0, 0, 4, 4, 0.25f, Rgba(0, 0, 255));
    draw.Rect(0, 0, 4, 4, 1.5f, Rgba(255, 255, 255));

    EXPECT_EQ(vsktest::ReadBack(device, context, target.Get()), std::vector<uint32_t>(16, Rgba(0, 255, 0)));
}

}  // namespace
