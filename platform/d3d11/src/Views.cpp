#include "Views.h"

#include "Formats.h"

namespace vsk::d3d11 {
namespace {

constexpr UINT kAll = 0xFFFFFFFFu;

// A view of mips [firstMip, firstMip + mipCount) and slices [firstSlice, firstSlice + sliceCount)
// must lie inside the texture; kAll counts "to the end".
bool Resolve(const D3D11_TEXTURE2D_DESC& tex, UINT firstMip, UINT mipCount, UINT firstSlice, UINT sliceCount,
             ViewRange& range) {
    if (firstMip >= tex.MipLevels || firstSlice >= tex.ArraySize) return false;
    range.firstMip = firstMip;
    range.mipCount = mipCount == kAll ? tex.MipLevels - firstMip : mipCount;
    range.firstSlice = firstSlice;
    range.sliceCount = sliceCount == kAll ? tex.ArraySize - firstSlice : sliceCount;
    return range.mipCount > 0 && range.sliceCount > 0 && firstMip + range.mipCount <= tex.MipLevels &&
           firstSlice + range.sliceCount <= tex.ArraySize;
}

Texture2D* ViewedTexture(ID3D11Resource* resource, UINT bindFlag) {
    Texture2D* texture = ResolveResource(resource).texture;
    return texture != nullptr && (texture->Desc().BindFlags & bindFlag) != 0 ? texture : nullptr;
}

}  // namespace

HRESULT ShaderResourceView::QueryInterface(REFIID riid, void** ppv) {
    return QueryFrom(riid, ppv,
                     {{IID_ID3D11ShaderResourceView, this}, {IID_ID3D11View, this}, {IID_ID3D11DeviceChild, this}});
}

HRESULT RenderTargetView::QueryInterface(REFIID riid, void** ppv) {
    return QueryFrom(riid, ppv,
                     {{IID_ID3D11RenderTargetView, this}, {IID_ID3D11View, this}, {IID_ID3D11DeviceChild, this}});
}

HRESULT DepthStencilView::QueryInterface(REFIID riid, void** ppv) {
    return QueryFrom(riid, ppv,
                     {{IID_ID3D11DepthStencilView, this}, {IID_ID3D11View, this}, {IID_ID3D11DeviceChild, this}});
}

HRESULT CreateSrv(Device* device, ID3D11Resource* resource, const D3D11_SHADER_RESOURCE_VIEW_DESC* requested,
                  ShaderResourceView** view) {
    Texture2D* texture = ViewedTexture(resource, D3D11_BIND_SHADER_RESOURCE);
    if (texture == nullptr) return E_INVALIDARG;
    const D3D11_TEXTURE2D_DESC& tex = texture->Desc();
    D3D11_SHADER_RESOURCE_VIEW_DESC desc{};
    if (requested != nullptr) {
        desc = *requested;
    } else {
        desc.Format = tex.Format;
        desc.ViewDimension = tex.ArraySize > 1 ? D3D11_SRV_DIMENSION_TEXTURE2DARRAY : D3D11_SRV_DIMENSION_TEXTURE2D;
        desc.Texture2DArray = {0, kAll, 0, kAll};
    }
    if (desc.Format == DXGI_FORMAT_UNKNOWN) desc.Format = tex.Format;
    if (desc.Format != tex.Format || !IsColorFormat(desc.Format)) return E_INVALIDARG;
    ViewRange range;
    bool valid = false;
    if (desc.ViewDimension == D3D11_SRV_DIMENSION_TEXTURE2D) {
        valid = Resolve(tex, desc.Texture2D.MostDetailedMip, desc.Texture2D.MipLevels, 0, 1, range);
    } else if (desc.ViewDimension == D3D11_SRV_DIMENSION_TEXTURE2DARRAY) {
        const auto& a = desc.Texture2DArray;
        valid = Resolve(tex, a.MostDetailedMip, a.MipLevels, a.FirstArraySlice, a.ArraySize, range);
    }
    if (!valid) return E_INVALIDARG;
    *view = new ShaderResourceView(Kind::ShaderResourceView, device, texture, desc, range);
    return S_OK;
}

HRESULT CreateRtv(Device* device, ID3D11Resource* resource, const D3D11_RENDER_TARGET_VIEW_DESC* requested,
                  RenderTargetView** view) {
    Texture2D* texture = ViewedTexture(resource, D3D11_BIND_RENDER_TARGET);
    if (texture == nullptr) return E_INVALIDARG;
    const D3D11_TEXTURE2D_DESC& tex = texture->Desc();
    D3D11_RENDER_TARGET_VIEW_DESC desc{};
    if (requested != nullptr) {
        desc = *requested;
    } else {
        desc.Format = tex.Format;
        desc.ViewDimension = tex.ArraySize > 1 ? D3D11_RTV_DIMENSION_TEXTURE2DARRAY : D3D11_RTV_DIMENSION_TEXTURE2D;
        desc.Texture2DArray = {0, 0, kAll};
    }
    if (desc.Format == DXGI_FORMAT_UNKNOWN) desc.Format = tex.Format;
    if (desc.Format != tex.Format || !IsColorFormat(desc.Format)) return E_INVALIDARG;
    ViewRange range;
    bool valid = false;
    if (desc.ViewDimension == D3D11_RTV_DIMENSION_TEXTURE2D) {
        valid = Resolve(tex, desc.Texture2D.MipSlice, 1, 0, 1, range);
    } else if (desc.ViewDimension == D3D11_RTV_DIMENSION_TEXTURE2DARRAY) {
        const auto& a = desc.Texture2DArray;
        valid = Resolve(tex, a.MipSlice, 1, a.FirstArraySlice, a.ArraySize, range);
    }
    if (!valid) return E_INVALIDARG;
    *view = new RenderTargetView(Kind::RenderTargetView, device, texture, desc, range);
    return S_OK;
}

HRESULT CreateDsv(Device* device, ID3D11Resource* resource, const D3D11_DEPTH_STENCIL_VIEW_DESC* requested,
                  DepthStencilView** view) {
    Texture2D* texture = ViewedTexture(resource, D3D11_BIND_DEPTH_STENCIL);
    if (texture == nullptr) return E_INVALIDARG;
    const D3D11_TEXTURE2D_DESC& tex = texture->Desc();
    D3D11_DEPTH_STENCIL_VIEW_DESC desc{};
    if (requested != nullptr) {
        desc = *requested;
    } else {
        desc.Format = tex.Format;
        desc.ViewDimension = tex.ArraySize > 1 ? D3D11_DSV_DIMENSION_TEXTURE2DARRAY : D3D11_DSV_DIMENSION_TEXTURE2D;
        desc.Texture2DArray = {0, 0, kAll};
    }
    if (desc.Format == DXGI_FORMAT_UNKNOWN) desc.Format = tex.Format;
    if (desc.Format != tex.Format || desc.Flags != 0) return E_INVALIDARG;  // read-only views are not offered
    ViewRange range;
    bool valid = false;
    if (desc.ViewDimension == D3D11_DSV_DIMENSION_TEXTURE2D) {
        valid = Resolve(tex, desc.Texture2D.MipSlice, 1, 0, 1, range);
    } else if (desc.ViewDimension == D3D11_DSV_DIMENSION_TEXTURE2DARRAY) {
        const auto& a = desc.Texture2DArray;
        valid = Resolve(tex, a.MipSlice, 1, a.FirstArraySlice, a.ArraySize, range);
    }
    if (!valid) return E_INVALIDARG;
    *view = new DepthStencilView(Kind::DepthStencilView, device, texture, desc, range);
    return S_OK;
}

}  // namespace vsk::d3d11
