// Helpers of the AMF encoder tests: a runtime session, outputs collected from an output thread, the send queue, the runtime's counts.
#pragma once

#include <amf/core/Context.h>
#include <d3d11.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <mutex>
#include <vector>

#include "encoding/AMFTextureEncoder.h"
#include "service/SdkServiceManager.h"

namespace vesk::test {

// A runtime reference and a context bound to device, as the AMF encoder makes them.
class AmfSession {
public:
    explicit AmfSession(ID3D11Device* device);
    ~AmfSession();
    AmfSession(const AmfSession&) = delete;
    AmfSession& operator=(const AmfSession&) = delete;

    amf::AMFContext* Context() const { return mContext; }
    // A surface of the context; null when the runtime refuses.
    amf::AMFSurfacePtr Surface(amf::AMF_SURFACE_FORMAT format, int width, int height) const;

private:
    bool mHeld = false;
    amf::AMFContextPtr mContext;
};

// What a receiver was given on the output thread, kept counted.
class CollectedOutputs {
public:
    AMFDataReceiver Receiver();
    size_t Count() const;
    std::vector<amf::AMFDataPtr> Data() const;
    // The bytes of each output that is a buffer.
    std::vector<std::vector<uint8_t>> Bytes() const;
    bool WaitForCount(size_t count, std::chrono::milliseconds timeout = std::chrono::seconds(20)) const;
    void Clear();

private:
    mutable std::mutex mMutex;
    std::vector<amf::AMFDataPtr> mData;
};

// Every count of the runtime's objects is zero and it holds no reference on itself.
::testing::AssertionResult NoAmfObjectsLive();

// Takes count frames off the send queue in order, waiting for them to be queued.
std::vector<SdkServiceManager::VideoFrame> TakeQueuedFrames(size_t count,
                                                            std::chrono::milliseconds timeout = std::chrono::seconds(20));

// A scripted packet: a start code, an IDR slice NAL header (never dropped by the send queue), then tag.
std::vector<uint8_t> ScriptedPacket(uint8_t tag);

}  // namespace vesk::test
