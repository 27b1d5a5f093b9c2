// AMF data: what components take and give (surfaces in, encoded buffers out), and host-memory buffers.
#pragma once

#include "amf/core/PropertyStorage.h"

namespace amf {

enum AMF_DATA_TYPE {
    AMF_DATA_BUFFER = 0,
    AMF_DATA_SURFACE = 1,
};

class AMFData : public AMFPropertyStorage {
public:
    AMF_DECLARE_IID(0xa1159bf6, 0x9104, 0x4107, 0x8e, 0xaa, 0xc5, 0x3d, 0x5d, 0xba, 0xc5, 0x11)

    virtual AMF_MEMORY_TYPE AMF_STD_CALL GetMemoryType() = 0;
    virtual AMF_DATA_TYPE AMF_STD_CALL GetDataType() = 0;
    virtual void AMF_STD_CALL SetPts(amf_pts pts) = 0;
    virtual amf_pts AMF_STD_CALL GetPts() = 0;
    virtual void AMF_STD_CALL SetDuration(amf_pts duration) = 0;
    virtual amf_pts AMF_STD_CALL GetDuration() = 0;
};

typedef AMFInterfacePtr_T<AMFData> AMFDataPtr;

// A block of bytes, e.g. one encoded packet.
class AMFBuffer : public AMFData {
public:
    AMF_DECLARE_IID(0xb04b7248, 0xb6f0, 0x4321, 0xb6, 0x91, 0xba, 0xa4, 0x74, 0x0f, 0x9f, 0xcb)

    virtual amf_size AMF_STD_CALL GetSize() = 0;
    virtual void* AMF_STD_CALL GetNative() = 0;
};

typedef AMFInterfacePtr_T<AMFBuffer> AMFBufferPtr;

}  // namespace amf
