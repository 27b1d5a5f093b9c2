// Deferred contexts: recording, command lists, and the state of the context that runs them.
#include <gtest/gtest.h>

#include "D3D11Support.h"

namespace {

using vsktest::ComPtr;
using vsktest::Rgba;

// Each test gets a fresh device pair from MakeGpu, a deferred context on that device, and two 4 x
// 4 targets: host_, which tests bind on the immediate context, and offscreen_, which recorded
// lists draw into.
class D3D11Deferred : public testing::Test {
protected:
    void SetUp() override {
        gpu_ = vsktest::MakeGpu();
        ASSERT_EQ(gpu_.device->CreateDeferredContext(0, &deferred_), S_OK);
        host_ = Target(hostView_);
        offscreen_ = Target(offscreenView_);
    }

    // Creates a 4 x 4 texture and stores its render target view in the member passed by reference,
    // so host_ pairs with hostView_ and offscreen_ with offscreenView_. EXPECT is used because
    // ASSERT cannot return from a non-void function.
    ComPtr<ID3D11Texture2D> Target(ComPtr<ID3D11RenderTargetView>& view) {
        auto texture = vsktest::MakeTexture(gpu_.device.Get(), {4, 4});
        EXPECT_EQ(gpu_.device->CreateRenderTargetView(texture.Get(), nullptr, view.ReleaseAndGetAddressOf()), S_OK);
        return texture;
    }

    // Reads through the immediate context, so recorded work shows up here only after
    // ExecuteCommandList has run it.
    std::vector<uint32_t> Pixels(ID3D11Texture2D* texture) {
        return vsktest::ReadBack(gpu_.device.Get(), gpu_.context.Get(), texture);
    }

    // Records a white rectangle over the whole target, with or without binding the target first.
    void RecordDraw(bool bindTarget) {
        // Built on the deferred context, so everything the helper sets up and draws is recorded
        // rather than run. With bindTarget false, only the rectangle is recorded, and the draw
        // depends on whatever state the deferred context still holds.
        vsktest::ColorDraw draw(gpu_.device.Get(), deferred_.Get(), 4, 4);
        if (bindTarget) {
            deferred_->OMSetRenderTargets(1, offscreenView_.GetAddressOf(), nullptr);
            const D3D11_VIEWPORT viewport = vsktest::Viewport(4, 4);
            deferred_->RSSetViewports(1, &viewport);
            draw.Bind();
        }
        draw.Rect(0, 0, 4, 4, 0.5f, Rgba(255, 255, 255));
    }

    // With restore TRUE, the deferred context keeps its recorded state for the next list. With
    // FALSE it returns to the default state, as the first test checks. On failure the returned
    // list is null.
    ComPtr<ID3D11CommandList> Finish(BOOL restore) {
        ComPtr<ID3D11CommandList> list;
        EXPECT_EQ(deferred_->FinishCommandList(restore, &list), S_OK);
        return list;
    }

    vsktest::Gpu gpu_;
    ComPtr<ID3D11DeviceContext> deferred_;
    ComPtr<ID3D11Texture2D> host_, offscreen_;
    ComPtr<ID3D11RenderTargetView> hostView_, offscreenView_;
};

TEST_F(D3D11Deferred, RecordsUntilExecutedAndRestoresTheHostsState) {
    // The host's own pipeline state.
    ComPtr<ID3D11RasterizerState> rasterizer;
    D3D11_RASTERIZER_DESC rsDesc = CD3D11_RASTERIZER_DESC(CD3D11_DEFAULT());
    rsDesc.CullMode = D3D11_CULL_FRONT;
    ASSERT_EQ(gpu_.device->CreateRasterizerState(&rsDesc, &rasterizer), S_OK);
    // TopLeftX 1, TopLeftY 2, width 3, height 4, depth 0 to 1; TopLeftY is checked after execution
    // to show that the host's viewport came back.
    const D3D11_VIEWPORT hostViewport{1, 2, 3, 4, 0, 1};
    gpu_.context->OMSetRenderTargets(1, hostView_.GetAddressOf(), nullptr);
    gpu_.context->RSSetViewports(1, &hostViewport);
    gpu_.context->RSSetState(rasterizer.Get());

    const FLOAT red[4] = {1, 0, 0, 1};
    // The red clear is recorded first, and the later full-target white rectangle overwrites it, so
    // white is the only colour expected.
    deferred_->ClearRenderTargetView(offscreenView_.Get(), red);
    RecordDraw(true);
    EXPECT_EQ(Pixels(offscreen_.Get()), std::vector<uint32_t>(16, 0));  // nothing ran yet

    ComPtr<ID3D11CommandList> list = Finish(FALSE);
    ComPtr<ID3D11RenderTargetView> deferredTarget;
    deferred_->OMGetRenderTargets(1, &deferredTarget, nullptr);
    EXPECT_FALSE(deferredTarget);  // the deferred context starts over from the default state

    // Restore TRUE: after running the list, the immediate context gets back its own target,
    // front-culling rasterizer and viewport, all checked below.
    gpu_.context->ExecuteCommandList(list.Get(), TRUE);
    EXPECT_EQ(Pixels(offscreen_.Get()), std::vector<uint32_t>(16, Rgba(255, 255, 255)));
    // The list only draws into offscreen_, so the host target stays at zero.
    EXPECT_EQ(Pixels(host_.Get()), std::vector<uint32_t>(16, 0));
    ComPtr<ID3D11RenderTargetView> hostTarget;
    gpu_.context->OMGetRenderTargets(1, &hostTarget, nullptr);
    EXPECT_EQ(hostTarget, hostView_);
    ComPtr<ID3D11RasterizerState> hostRasterizer;
    gpu_.context->RSGetState(&hostRasterizer);
    EXPECT_EQ(hostRasterizer, rasterizer);
    // count goes in as the array size and comes back as the number of viewports written.
    UINT count = 1;
    D3D11_VIEWPORT viewport{};
    gpu_.context->RSGetViewports(&count, &viewport);
    EXPECT_EQ(count, 1u);
    EXPECT_EQ(viewport.TopLeftY, 2.0f);

    // Without restoring, the host's state is cleared afterwards.
    gpu_.context->ExecuteCommandList(list.Get(), FALSE);
    gpu_.context->OMGetRenderTargets(1, hostTarget.ReleaseAndGetAddressOf(), nullptr);
    EXPECT_FALSE(hostTarget);
    // With a null array only the count is returned; zero means no viewports remain bound.
    gpu_.context->RSGetViewports(&count, nullptr);
    EXPECT_EQ(count, 0u);
}

// The host binds a full pipeline, target and viewport, but the list holds only the draw. It runs
// against the default state, not the host's, so nothing reaches the host target.
TEST_F(D3D11Deferred, ACommandListDoesNotInheritTheHostsState) {
    vsktest::ColorDraw draw(gpu_.device.Get(), gpu_.context.Get(), 4, 4);
    draw.Bind();
    gpu_.context->OMSetRenderTargets(1, hostView_.GetAddressOf(), nullptr);
    const D3D11_VIEWPORT viewport = vsktest::Viewport(4, 4);
    gpu_.context->RSSetViewports(1, &viewport);
    RecordDraw(false);
    gpu_.context->ExecuteCommandList(Finish(FALSE).Get(), TRUE);
    EXPECT_EQ(Pixels(host_.Get()), std::vector<uint32_t>(16, 0));
}

TEST_F(D3D11Deferred, FinishingWithRestoreCarriesTheStateIntoTheNextList) {
    RecordDraw(true);
    // The list from this finish is dropped without being executed, so the first white draw never
    // reaches offscreen_; only the state carries over.
    Finish(TRUE);
    RecordDraw(false);  // relies on the kept state
    gpu_.context->ExecuteCommandList(Finish(FALSE).Get(), FALSE);
    EXPECT_EQ(Pixels(offscreen_.Get()), std::vector<uint32_t>(16, Rgba(255, 255, 255)));

    const FLOAT black[4] = {0, 0, 0, 0};
    // Cleared to zero on the immediate context, so any white afterwards could only come from the
    // third recording.
    gpu_.context->ClearRenderTargetView(offscreenView_.Get(), black);
    RecordDraw(false);  // after a finish without restore there is no target
    gpu_.context->ExecuteCommandList(Finish(FALSE).Get(), FALSE);
    EXPECT_EQ(Pixels(offscreen_.Get()), std::vector<uint32_t>(16, 0));
}

// A deferred context cannot map resources, and the immediate context cannot finish a command list.
// Both return DXGI_ERROR_INVALID_CALL, and the list pointer stays null.
TEST_F(D3D11Deferred, WhatOnlyTheImmediateContextDoes) {
    EXPECT_EQ(deferred_->GetType(), D3D11_DEVICE_CONTEXT_DEFERRED);
    D3D11_MAPPED_SUBRESOURCE mapped{};
    EXPECT_EQ(deferred_->Map(host_.Get(), 0, D3D11_MAP_READ, 0, &mapped), DXGI_ERROR_INVALID_CALL);
    ComPtr<ID3D11CommandList> list;
    EXPECT_EQ(gpu_.context->FinishCommandList(FALSE, &list), DXGI_ERROR_INVALID_CALL);
    EXPECT_FALSE(list);
}

TEST_F(D3D11Deferred, UpdatesTakeTheDataAtRecordingTime) {
    uint32_t texels[16];
    std::fill(std::begin(texels), std::end(texels), Rgba(7, 7, 7));
    // Row pitch 16 is four texels of four bytes, and the depth pitch is 0 for a 2D texture. The
    // texels are taken at this call, so overwriting them with 9s before execution changes nothing.
    deferred_->UpdateSubresource(offscreen_.Get(), 0, nullptr, texels, 16, 0);
    std::fill(std::begin(texels), std::end(texels), Rgba(9, 9, 9));
    gpu_.context->ExecuteCommandList(Finish(FALSE).Get(), FALSE);
    EXPECT_EQ(Pixels(offscreen_.Get()), std::vector<uint32_t>(16, Rgba(7, 7, 7)));
}

}  // namespace
