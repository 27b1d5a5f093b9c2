// The stand-in's AMF context: a Direct3D 11 device of the layer, and surfaces allocated as its textures.
#pragma once

#include <d3d11.h>
#include <wrl/client.h>

#include <mutex>
#include <vector>

#include "RuntimeObject.h"
#include "TestHooks.h"
#include "amf/core/Context.h"

namespace vsk::amfrt {

// Surfaces are textures of the device (RGBA or BGRA, bound as render target and shader resource).
// The texture of a released surface is kept for the next surface of its format and size, as a
// driver's pool would, until Terminate.
class Context final : public PropertyObject<amf::AMFContext, amf::AMFPropertyStorage, amf::AMFInterface> {
public:
    Context() = default;
    ~Context() override;

    AMF_RESULT AMF_STD_CALL Terminate() override;
    AMF_RESULT AMF_STD_CALL InitDX11(void* pDevice, amf::AMF_DX_VERSION dxVersionRequired) override;
    void* AMF_STD_CALL GetDX11Device(amf::AMF_DX_VERSION dxVersionRequired) override;
    AMF_RESULT AMF_STD_CALL AllocSurface(amf::AMF_MEMORY_TYPE type, amf::AMF_SURFACE_FORMAT format, amf_int32 width,
                                         amf_int32 height, amf::AMFSurface** ppSurface) override;
    AMF_RESULT AMF_STD_CALL AllocBuffer(amf::AMF_MEMORY_TYPE type, amf_size size, amf::AMFBuffer** ppBuffer) override;

    // The device, with a reference for the caller; null before InitDX11 and after Terminate.
    Microsoft::WRL::ComPtr<ID3D11Device> Device() const;
    // Takes back the texture of a surface that has gone.
    void Recycle(Microsoft::WRL::ComPtr<ID3D11Texture2D> texture);

    static DXGI_FORMAT TextureFormat(amf::AMF_SURFACE_FORMAT format);

private:
    // What Terminate does, uncounted: the destructor's own.
    void Clear();

    LiveObject mLive{LiveKind::Context};
    mutable std::mutex mMutex;
    Microsoft::WRL::ComPtr<ID3D11Device> mDevice;
    std::vector<Microsoft::WRL::ComPtr<ID3D11Texture2D>> mPool;
};

}  // namespace vsk::amfrt
