/*
 * Creates the three kinds of texture view through one template, MakeView. The template picks the
 * steps that differ by the type of the view description, through overloads. It fills in a
 * whole-texture description when none is given, takes the texture's format for
 * DXGI_FORMAT_UNKNOWN, checks the format, and resolves the mips and slices into a ViewRange
 * checked against the texture. Only textures bound with the view's bind flag can be viewed.
 */
#include "Views.h"

#include "Formats.h"

namespace vsk::d3d11 {
namespace {

// Given as a mip count or slice count, this value means "every remaining one".
constexpr UINT kAll = 0xFFFFFFFFu;

// A view of mips [firstMip, firstMip + mipCount) and slices [firstSlice, firstSlice + sliceCount)
// must lie inside the texture; kAll counts "to the end".
bool Resolve(const D3D11_TEXTURE2D_DESC& tex, UINT firstMip, UINT mipCount, UINT firstSlice, UINT sliceCount,
             ViewRange& range) {
    // Ranges are checked after kAll is resolved. With MipLevels 5, firstMip 2 and kAll, the mip
    // count becomes 3.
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
    // Buffers, and textures not bound with bindFlag, give null, which MakeView turns into
    // E_INVALIDARG.
    return texture != nullptr && (texture->Desc().BindFlags & bindFlag) != 0 ? texture : nullptr;
}

}  // namespace

HRESULT ShaderResourceView::QueryInterface(REFIID riid, void** ppv) {
    // The view's own interface, ID3D11View and ID3D11DeviceChild all map to this object.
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

namespace {

// What differs between the three kinds of view: the whole-texture description, the range a
// description covers and the formats it may have.
void WholeTexture(const D3D11_TEXTURE2D_DESC& tex, D3D11_SHADER_RESOURCE_VIEW_DESC& desc) {
    desc.ViewDimension = tex.ArraySize > 1 ? D3D11_SRV_DIMENSION_TEXTURE2DARRAY : D3D11_SRV_DIMENSION_TEXTURE2D;
    // These are MostDetailedMip, MipLevels, FirstArraySlice and ArraySize. The single-texture
    // member of the union begins with the same two mip fields, so it also reads 0 and kAll.
    desc.Texture2DArray = {0, kAll, 0, kAll};
}

void WholeTexture(const D3D11_TEXTURE2D_DESC& tex, D3D11_RENDER_TARGET_VIEW_DESC& desc) {
    desc.ViewDimension = tex.ArraySize > 1 ? D3D11_RTV_DIMENSION_TEXTURE2DARRAY : D3D11_RTV_DIMENSION_TEXTURE2D;
    // These are MipSlice, FirstArraySlice and ArraySize: mip 0 of every slice. The single-texture
    // MipSlice overlays the first field.
    desc.Texture2DArray = {0, 0, kAll};
}

void WholeTexture(const D3D11_TEXTURE2D_DESC& tex, D3D11_DEPTH_STENCIL_VIEW_DESC& desc) {
    desc.ViewDimension = tex.ArraySize > 1 ? D3D11_DSV_DIMENSION_TEXTURE2DARRAY : D3D11_DSV_DIMENSION_TEXTURE2D;
    desc.Texture2DArray = {0, 0, kAll};
}

bool Covers(const D3D11_TEXTURE2D_DESC& tex, const D3D11_SHADER_RESOURCE_VIEW_DESC& desc, ViewRange& range) {
    if (desc.ViewDimension == D3D11_SRV_DIMENSION_TEXTURE2D) {
        return Resolve(tex, desc.Texture2D.MostDetailedMip, desc.Texture2D.MipLevels, 0, 1, range);
    }
    const auto& a = desc.Texture2DArray;
    // Dimensions other than TEXTURE2D and TEXTURE2DARRAY, such as cube or multisample views, are
    // refused.
    return desc.ViewDimension == D3D11_SRV_DIMENSION_TEXTURE2DARRAY &&
           Resolve(tex, a.MostDetailedMip, a.MipLevels, a.FirstArraySlice, a.ArraySize, range);
}

// Render-target and depth-stencil views name one mip of a texture or of a range of slices.
template <class Desc, class Dimension>
bool CoversMipSlice(const D3D11_TEXTURE2D_DESC& tex, const Desc& desc, Dimension single, Dimension array,
                    ViewRange& range) {
    // A render-target or depth-stencil view always covers exactly one mip.
    if (desc.ViewDimension == single) return Resolve(tex, desc.Texture2D.MipSlice, 1, 0, 1, range);
    const auto& a = desc.Texture2DArray;
    return desc.ViewDimension == array && Resolve(tex, a.MipSlice, 1, a.FirstArraySlice, a.ArraySize, range);
}

bool Covers(const D3D11_TEXTURE2D_DESC& tex, const D3D11_RENDER_TARGET_VIEW_DESC& desc, ViewRange& range) {
    return CoversMipSlice(tex, desc, D3D11_RTV_DIMENSION_TEXTURE2D, D3D11_RTV_DIMENSION_TEXTURE2DARRAY, range);
}

bool Covers(const D3D11_TEXTURE2D_DESC& tex, const D3D11_DEPTH_STENCIL_VIEW_DESC& desc, ViewRange& range) {
    return CoversMipSlice(tex, desc, D3D11_DSV_DIMENSION_TEXTURE2D, D3D11_DSV_DIMENSION_TEXTURE2DARRAY, range);
}

bool Allowed(const D3D11_SHADER_RESOURCE_VIEW_DESC& desc) { return IsColorFormat(desc.Format); }
bool Allowed(const D3D11_RENDER_TARGET_VIEW_DESC& desc) { return IsColorFormat(desc.Format); }
// A depth-stencil view with any flag set is refused.
bool Allowed(const D3D11_DEPTH_STENCIL_VIEW_DESC& desc) { return desc.Flags == 0; }  // no read-only views

template <class View, class Desc>
HRESULT MakeView(Device* device, ID3D11Resource* resource, const Desc* requested, UINT bindFlag, Kind kind,
                 View** view) {
    Texture2D* texture = ViewedTexture(resource, bindFlag);
    if (texture == nullptr) return E_INVALIDARG;
    const D3D11_TEXTURE2D_DESC& tex = texture->Desc();
    Desc desc{};
    if (requested != nullptr) {
        desc = *requested;
    } else {
        WholeTexture(tex, desc);
    }
    // The format must then equal the texture's own exactly; no view may reinterpret the texture
    // with a different format.
    if (desc.Format == DXGI_FORMAT_UNKNOWN) desc.Format = tex.Format;
    ViewRange range;
    // Covers is called last, so range is only filled once the format checks have passed.
    if (desc.Format != tex.Format || !Allowed(desc) || !Covers(tex, desc, range)) return E_INVALIDARG;
    *view = new View(kind, device, texture, desc, range);
    return S_OK;
}

}  // namespace

HRESULT CreateSrv(Device* device, ID3D11Resource* resource, const D3D11_SHADER_RESOURCE_VIEW_DESC* desc,
                  ShaderResourceView** view) {
    return MakeView(device, resource, desc, D3D11_BIND_SHADER_RESOURCE, Kind::ShaderResourceView, view);
}

HRESULT CreateRtv(Device* device, ID3D11Resource* resource, const D3D11_RENDER_TARGET_VIEW_DESC* desc,
                  RenderTargetView** view) {
    return MakeView(device, resource, desc, D3D11_BIND_RENDER_TARGET, Kind::RenderTargetView, view);
}

HRESULT CreateDsv(Device* device, ID3D11Resource* resource, const D3D11_DEPTH_STENCIL_VIEW_DESC* desc,
                  DepthStencilView** view) {
    return MakeView(device, resource, desc, D3D11_BIND_DEPTH_STENCIL, Kind::DepthStencilView, view);
}

}  // namespace vsk::d3d11
