// AMF surfaces: a picture of one format and size, made of planes that live in a memory type's native objects.
#pragma once

#include "amf/core/Data.h"

namespace amf {

enum AMF_PLANE_TYPE {
    AMF_PLANE_UNKNOWN = 0,
    AMF_PLANE_PACKED = 1,  // all channels of a pixel together, as RGBA and BGRA
    AMF_PLANE_Y = 2,
    AMF_PLANE_UV = 3,
};

class AMFPlane : public AMFInterface {
public:
    AMF_DECLARE_IID(0xbede1aa6, 0xd8fa, 0x4625, 0x94, 0x65, 0x6c, 0x82, 0xc4, 0x37, 0x71, 0x2e)

    virtual AMF_PLANE_TYPE AMF_STD_CALL GetType() = 0;
    // In AMF_MEMORY_DX11 the plane's ID3D11Texture2D; no reference is added.
    virtual void* AMF_STD_CALL GetNative() = 0;
    virtual amf_int32 AMF_STD_CALL GetPixelSizeInBytes() = 0;
    virtual amf_int32 AMF_STD_CALL GetWidth() = 0;
    virtual amf_int32 AMF_STD_CALL GetHeight() = 0;
    virtual amf_int32 AMF_STD_CALL GetHPitch() = 0;
    virtual amf_int32 AMF_STD_CALL GetVPitch() = 0;
};

typedef AMFInterfacePtr_T<AMFPlane> AMFPlanePtr;

class AMFSurface : public AMFData {
public:
    AMF_DECLARE_IID(0x3075dbe3, 0x8718, 0x4cfa, 0x86, 0xfb, 0x21, 0x14, 0xc0, 0xa5, 0xa4, 0x51)

    virtual AMF_SURFACE_FORMAT AMF_STD_CALL GetFormat() = 0;
    virtual amf_size AMF_STD_CALL GetPlanesCount() = 0;
    // The surface keeps its planes: no reference is added; null past the last plane.
    virtual AMFPlane* AMF_STD_CALL GetPlaneAt(amf_size index) = 0;
    virtual AMFPlane* AMF_STD_CALL GetPlane(AMF_PLANE_TYPE type) = 0;
};

typedef AMFInterfacePtr_T<AMFSurface> AMFSurfacePtr;

}  // namespace amf
