// Reference counts, release, and what keeps objects alive.
#include <gtest/gtest.h>

#include "D3D11Support.h"
#include "VskD3D11Test.h"

namespace {

using vsktest::ComPtr;

TEST(D3D11Lifetime, CountsOfAddRefReleaseAndQueryInterface) {
    auto gpu = vsktest::MakeGpu();
    ID3D11Texture2D* texture = nullptr;
    const D3D11_TEXTURE2D_DESC desc = vsktest::Describe({4, 4});
    ASSERT_EQ(gpu.device->CreateTexture2D(&desc, nullptr, &texture), S_OK);
    // Creation leaves the texture at one reference, so this AddRef makes it two.
    EXPECT_EQ(texture->AddRef(), 2u);
    IDXGIResource* resource = nullptr;
    // QueryInterface adds a reference to the same object, raising the count to three.
    ASSERT_EQ(texture->QueryInterface(IID_IDXGIResource, reinterpret_cast<void**>(&resource)), S_OK);
    EXPECT_EQ(texture->Release(), 2u);  // the count is shared by every interface of the object
    EXPECT_EQ(resource->Release(), 1u);
    // The live count is taken while the texture still exists, so its final release should lower it
    // by exactly one.
    const UINT before = VskD3D11_GetLiveObjectCount("Texture2D");
    EXPECT_EQ(texture->Release(), 0u);
    EXPECT_EQ(VskD3D11_GetLiveObjectCount("Texture2D"), before - 1);
}

TEST(D3D11Lifetime, EverythingGoesWhenTheLastReferenceGoes) {
    // A null kind name counts live objects of every kind. The test expects the same total once the
    // block below has ended.
    const UINT before = VskD3D11_GetLiveObjectCount(nullptr);
    {
        auto gpu = vsktest::MakeGpu();
        ComPtr<ID3D11Texture2D> texture = vsktest::MakeTexture(gpu.device.Get(), {8, 8});
        ComPtr<ID3D11ShaderResourceView> srv;
        ComPtr<ID3D11RenderTargetView> rtv;
        ASSERT_EQ(gpu.device->CreateShaderResourceView(texture.Get(), nullptr, &srv), S_OK);
        ASSERT_EQ(gpu.device->CreateRenderTargetView(texture.Get(), nullptr, &rtv), S_OK);
        ComPtr<ID3D11DeviceContext> deferred;
        ASSERT_EQ(gpu.device->CreateDeferredContext(0, &deferred), S_OK);
        deferred->PSSetShaderResources(0, 1, srv.GetAddressOf());
        deferred->OMSetRenderTargets(1, rtv.GetAddressOf(), nullptr);
        ComPtr<ID3D11CommandList> list;
        // TRUE hands the deferred context's bindings back to it after recording. The list itself
        // then holds the view and render target it recorded.
        ASSERT_EQ(deferred->FinishCommandList(TRUE, &list), S_OK);
        gpu.context->ExecuteCommandList(list.Get(), FALSE);
        // This binding on the immediate context also keeps the view alive after the block's
        // pointers go. The test expects that binding to be dropped along with the context.
        gpu.context->PSSetShaderResources(0, 1, srv.GetAddressOf());
        vsktest::ColorDraw draw(gpu.device.Get(), gpu.context.Get(), 8, 8);
        draw.Bind();
        EXPECT_GT(VskD3D11_GetLiveObjectCount(nullptr), before);
    }
    // Bound objects, recorded objects and children held the device; all of it is gone now.
    EXPECT_EQ(VskD3D11_GetLiveObjectCount(nullptr), before);
}

// A view keeps its texture alive after the last outside pointer to the texture is reset.
// GetResource returns that same texture, with one added reference.
TEST(D3D11Lifetime, ViewsHoldTheirResource) {
    auto gpu = vsktest::MakeGpu();
    ComPtr<ID3D11Texture2D> texture = vsktest::MakeTexture(gpu.device.Get(), {4, 4});
    ComPtr<ID3D11ShaderResourceView> view;
    ASSERT_EQ(gpu.device->CreateShaderResourceView(texture.Get(), nullptr, &view), S_OK);
    ID3D11Texture2D* raw = texture.Get();
    const UINT before = VskD3D11_GetLiveObjectCount("Texture2D");
    texture.Reset();
    EXPECT_EQ(VskD3D11_GetLiveObjectCount("Texture2D"), before);
    ComPtr<ID3D11Resource> viewed;
    view->GetResource(&viewed);
    EXPECT_EQ(viewed.Get(), static_cast<ID3D11Resource*>(raw));
    // Both the reference from GetResource and the view must go before the texture is freed.
    viewed.Reset();
    view.Reset();
    EXPECT_EQ(VskD3D11_GetLiveObjectCount("Texture2D"), before - 1);
}

TEST(D3D11Lifetime, BoundObjectsLiveUntilUnbound) {
    auto gpu = vsktest::MakeGpu();
    const UINT before = VskD3D11_GetLiveObjectCount("ShaderResourceView");
    {
        ComPtr<ID3D11Texture2D> texture = vsktest::MakeTexture(gpu.device.Get(), {4, 4});
        ComPtr<ID3D11ShaderResourceView> view;
        ASSERT_EQ(gpu.device->CreateShaderResourceView(texture.Get(), nullptr, &view), S_OK);
        // Slot 3 of the pixel stage becomes the only holder of the view, and the view holds the
        // texture, once the block ends.
        gpu.context->PSSetShaderResources(3, 1, view.GetAddressOf());
    }
    EXPECT_EQ(VskD3D11_GetLiveObjectCount("ShaderResourceView"), before + 1);
    ComPtr<ID3D11ShaderResourceView> bound;
    // The getter adds a reference, so it has to be reset before ClearState. Otherwise that
    // reference keeps the view counted.
    gpu.context->PSGetShaderResources(3, 1, &bound);
    EXPECT_TRUE(bound);
    bound.Reset();
    gpu.context->ClearState();
    EXPECT_EQ(VskD3D11_GetLiveObjectCount("ShaderResourceView"), before);
}

TEST(D3D11Lifetime, TheImmediateContextSharesTheDevicesCount) {
    const UINT before = VskD3D11_GetLiveObjectCount("Device");
    ID3D11Device* device = nullptr;
    ID3D11DeviceContext* context = nullptr;
    // Device and immediate context are created together and share one count: one reference for
    // each pointer returned.
    ASSERT_EQ(D3D11CreateDevice(nullptr, D3D_DRIVER_TYPE_HARDWARE, nullptr, 0, nullptr, 0, D3D11_SDK_VERSION, &device,
                                nullptr, &context),
              S_OK);
    ID3D11DeviceContext* again = nullptr;
    device->GetImmediateContext(&again);
    EXPECT_EQ(again, context);
    // GetImmediateContext raised the shared count to three; this release brings it back to two.
    EXPECT_EQ(again->Release(), 2u);
    EXPECT_EQ(device->Release(), 1u);  // the context's reference keeps the device
    // With the device pointer released, the context's own reference still keeps both usable.
    EXPECT_EQ(context->GetType(), D3D11_DEVICE_CONTEXT_IMMEDIATE);
    EXPECT_EQ(context->Release(), 0u);
    EXPECT_EQ(VskD3D11_GetLiveObjectCount("Device"), before);
}

TEST(D3D11Lifetime, CommandListsHoldWhatTheyRecorded) {
    auto gpu = vsktest::MakeGpu();
    const UINT before = VskD3D11_GetLiveObjectCount("RenderTargetView");
    ComPtr<ID3D11CommandList> list;
    {
        ComPtr<ID3D11Texture2D> texture = vsktest::MakeTexture(gpu.device.Get(), {4, 4});
        ComPtr<ID3D11RenderTargetView> view;
        ASSERT_EQ(gpu.device->CreateRenderTargetView(texture.Get(), nullptr, &view), S_OK);
        ComPtr<ID3D11DeviceContext> deferred;
        ASSERT_EQ(gpu.device->CreateDeferredContext(0, &deferred), S_OK);
        const FLOAT red[4] = {1, 0, 0, 1};
        deferred->ClearRenderTargetView(view.Get(), red);
        // FALSE leaves the deferred context with no restored state. The list's recorded clear is
        // what holds the view past the block.
        ASSERT_EQ(deferred->FinishCommandList(FALSE, &list), S_OK);
    }
    EXPECT_EQ(VskD3D11_GetLiveObjectCount("RenderTargetView"), before + 1);
    // Executing only queues the list; the immediate context takes its own reference to it.
    gpu.context->ExecuteCommandList(list.Get(), TRUE);
    list.Reset();
    // Queued on the immediate context, the list lives until it has run.
    EXPECT_EQ(VskD3D11_GetLiveObjectCount("RenderTargetView"), before + 1);
    // Flush runs the queued list, after which nothing holds the view.
    gpu.context->Flush();
    EXPECT_EQ(VskD3D11_GetLiveObjectCount("RenderTargetView"), before);
}

}  // namespace
