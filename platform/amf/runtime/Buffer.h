// A buffer in host memory: how the stand-in runtime hands out encoded packets.
#pragma once

#include <cstdint>
#include <vector>

#include "RuntimeObject.h"
#include "TestHooks.h"
#include "amf/core/Data.h"

namespace vsk::amfrt {

// HostBuffer owns a byte vector moved in at construction and reports itself as a host-memory
// buffer of that size. Its pts and duration are plain fields that start at 0 and change only
// through SetPts and SetDuration, and nothing here resizes the bytes after construction.
class HostBuffer final
    : public PropertyObject<amf::AMFBuffer, amf::AMFData, amf::AMFPropertyStorage, amf::AMFInterface> {
public:
    explicit HostBuffer(std::vector<uint8_t> bytes) : mBytes(std::move(bytes)) {}

    amf::AMF_MEMORY_TYPE AMF_STD_CALL GetMemoryType() override { return amf::AMF_MEMORY_HOST; }
    amf::AMF_DATA_TYPE AMF_STD_CALL GetDataType() override { return amf::AMF_DATA_BUFFER; }
    void AMF_STD_CALL SetPts(amf_pts pts) override { mPts = pts; }
    amf_pts AMF_STD_CALL GetPts() override { return mPts; }
    void AMF_STD_CALL SetDuration(amf_pts duration) override { mDuration = duration; }
    amf_pts AMF_STD_CALL GetDuration() override { return mDuration; }
    amf_size AMF_STD_CALL GetSize() override { return mBytes.size(); }
    // This is the vector's own storage, so the pointer stays valid while this buffer lives. For a
    // zero-size buffer it may be null.
    void* AMF_STD_CALL GetNative() override { return mBytes.data(); }

private:
    LiveObject mLive{LiveKind::Buffer};
    std::vector<uint8_t> mBytes;
    amf_pts mPts = 0;
    amf_pts mDuration = 0;
};

}  // namespace vsk::amfrt
