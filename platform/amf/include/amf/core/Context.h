// The AMF context: binds the runtime to a Direct3D 11 device and allocates surfaces and buffers on it.
#pragma once

#include "amf/core/Data.h"
#include "amf/core/Surface.h"

namespace amf {

class AMFContext : public AMFPropertyStorage {
public:
    AMF_DECLARE_IID(0xa76a13f0, 0xd80e, 0x4fcc, 0xb5, 0x8f, 0x3e, 0x9d, 0x69, 0x1a, 0xc2, 0xa3)

    // Releases the device and everything allocated for it that nothing holds any more.
    virtual AMF_RESULT AMF_STD_CALL Terminate() = 0;
    // pDevice is an ID3D11Device; the context holds a reference until Terminate.
    virtual AMF_RESULT AMF_STD_CALL InitDX11(void* pDevice, AMF_DX_VERSION dxVersionRequired = AMF_DX11_0) = 0;
    virtual void* AMF_STD_CALL GetDX11Device(AMF_DX_VERSION dxVersionRequired = AMF_DX11_0) = 0;
    virtual AMF_RESULT AMF_STD_CALL AllocSurface(AMF_MEMORY_TYPE type, AMF_SURFACE_FORMAT format, amf_int32 width,
                                                 amf_int32 height, AMFSurface** ppSurface) = 0;
    virtual AMF_RESULT AMF_STD_CALL AllocBuffer(AMF_MEMORY_TYPE type, amf_size size, AMFBuffer** ppBuffer) = 0;
};

typedef AMFInterfacePtr_T<AMFContext> AMFContextPtr;

}  // namespace amf
