/*
 * Builds a surface around a texture from its context, and on destruction hands the texture back to
 * the context for reuse. Plane's QueryInterface answers only AMFPlane and AMFInterface, and adds a
 * reference on success.
 */
#include "Surface.h"

#include <utility>

#include "Context.h"

namespace vsk::amfrt {

DX11Surface::DX11Surface(Context* context, Microsoft::WRL::ComPtr<ID3D11Texture2D> texture,
                         amf::AMF_SURFACE_FORMAT format, amf_int32 width, amf_int32 height)
    : mContext(context), mTexture(std::move(texture)), mFormat(format), mWidth(width), mHeight(height) {}

// The context must outlive every surface it allocated, since this destructor calls back into it.
DX11Surface::~DX11Surface() { mContext->Recycle(std::move(mTexture)); }

AMF_RESULT DX11Surface::Plane::QueryInterface(const amf::AMFGuid& id, void** ppInterface) {
    if (ppInterface == nullptr) return AMF_INVALID_POINTER;
    *ppInterface = nullptr;
    if (id != amf::AMFPlane::IID() && id != amf::AMFInterface::IID()) return AMF_NO_INTERFACE;
    *ppInterface = static_cast<amf::AMFPlane*>(this);
    Acquire();
    return AMF_OK;
}

}  // namespace vsk::amfrt
