// Shader-resource, render-target and depth-stencil views of 2D textures.
#pragma once

#include "Object.h"
#include "Resources.h"

namespace vsk::d3d11 {

// The part of a texture a view covers.
struct ViewRange {
    // The defaults cover one mip of one slice, starting at the first.
    UINT firstMip = 0;
    UINT mipCount = 1;
    UINT firstSlice = 0;
    UINT sliceCount = 1;
};

// Holds a view's validated description and the range resolved from it, both fixed when the view is
// made, and keeps the texture it views.
template <class Iface, class Desc>
class TextureView : public DeviceChild<Iface> {
public:
    TextureView(Kind kind, Device* device, Texture2D* texture, const Desc& desc, const ViewRange& range)
        : DeviceChild<Iface>(kind, device), desc(desc), range(range), texture_(texture) {}

    void STDMETHODCALLTYPE GetResource(ID3D11Resource** ppResource) override {
        // The texture is handed out through its ID3D11Texture2D interface, since views are only
        // made of 2D textures.
        if (ppResource != nullptr) *ppResource = GiveOut(static_cast<ID3D11Texture2D*>(texture_.Get()));
    }
    void STDMETHODCALLTYPE GetDesc(Desc* pDesc) override {
        if (pDesc != nullptr) *pDesc = desc;
    }

    Texture2D* Texture() const { return texture_.Get(); }
    // The first subresource of the range, indexed mip + slice * MipLevels. With firstMip 0,
    // firstSlice 3 and 6 mips, this is index 18. Later slices of an array range are not reached
    // through here.
    Subresource& Target() const {
        return texture_->Storage().subresources[range.firstMip + range.firstSlice * texture_->Desc().MipLevels];
    }

    // This is the description after MakeView filled it in, so GetDesc reports the resolved format
    // and dimension rather than the caller's.
    const Desc desc;
    // Clears and mip generation index subresources through this range.
    const ViewRange range;

private:
    Ref<Texture2D> texture_;
};

class ShaderResourceView final : public TextureView<ID3D11ShaderResourceView, D3D11_SHADER_RESOURCE_VIEW_DESC> {
public:
    using TextureView::TextureView;
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override;
};

class RenderTargetView final : public TextureView<ID3D11RenderTargetView, D3D11_RENDER_TARGET_VIEW_DESC> {
public:
    using TextureView::TextureView;
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override;
};

class DepthStencilView final : public TextureView<ID3D11DepthStencilView, D3D11_DEPTH_STENCIL_VIEW_DESC> {
public:
    using TextureView::TextureView;
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override;
};

HRESULT CreateSrv(Device* device, ID3D11Resource* resource, const D3D11_SHADER_RESOURCE_VIEW_DESC* desc,
                  ShaderResourceView** view);
HRESULT CreateRtv(Device* device, ID3D11Resource* resource, const D3D11_RENDER_TARGET_VIEW_DESC* desc,
                  RenderTargetView** view);
HRESULT CreateDsv(Device* device, ID3D11Resource* resource, const D3D11_DEPTH_STENCIL_VIEW_DESC* desc,
                  DepthStencilView** view);

}  // namespace vsk::d3d11
