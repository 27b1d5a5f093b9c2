/*
 * Implements the AMF test helpers. AmfSession takes a runtime reference through the global factory
 * and binds a context to a D3D11 device, then releases both in reverse order when destroyed.
 * CollectedOutputs stores each AMFData handed to its receiver under a mutex, so test threads can
 * count the outputs, copy them and wait for them while the output thread appends. NoAmfObjectsLive
 * reads the runtime's live counts, and TakeQueuedFrames drains the send queue. Set-up failures are
 * reported as gtest expectations, not thrown, and leave the session with a null context.
 */
#include "AmfTestSupport.h"

#include <VskAmfTest.h>
#include <amf/common/AMFFactory.h>

#include <string>
#include <thread>

#include "EncodingTestSupport.h"

namespace vesk::test {

AmfSession::AmfSession(ID3D11Device* device) {
    // Factory Init and Terminate are paired: mHeld records whether this session owes a Terminate,
    // so a failed Init is never followed by one.
    mHeld = g_AMFFactory.Init() == AMF_OK;
    EXPECT_TRUE(mHeld);
    if (!mHeld) return;
    EXPECT_EQ(g_AMFFactory.GetFactory()->CreateContext(&mContext), AMF_OK);
    if (mContext != nullptr) {
        EXPECT_EQ(mContext->InitDX11(device, amf::AMF_DX11_0), AMF_OK);
    }
}

AmfSession::~AmfSession() {
    if (mContext != nullptr) {
        // The context is terminated and released before the factory reference is dropped.
        mContext->Terminate();
        mContext.Release();
    }
    if (mHeld) g_AMFFactory.Terminate();
}

amf::AMFSurfacePtr AmfSession::Surface(amf::AMF_SURFACE_FORMAT format, int width, int height) const {
    amf::AMFSurfacePtr surface;
    // The result of AllocSurface is not checked; surface stays null when allocation fails or no
    // context exists.
    if (mContext != nullptr) mContext->AllocSurface(amf::AMF_MEMORY_DX11, format, width, height, &surface);
    return surface;
}

AMFDataReceiver CollectedOutputs::Receiver() {
    // Runs on the encoder's output thread, so every access to mData takes mMutex; storing the data
    // as an AMFDataPtr keeps a counted reference to it.
    return [this](amf::AMFData* data) {
        std::lock_guard<std::mutex> lock(mMutex);
        mData.emplace_back(data);
    };
}

size_t CollectedOutputs::Count() const {
    std::lock_guard<std::mutex> lock(mMutex);
    return mData.size();
}

std::vector<amf::AMFDataPtr> CollectedOutputs::Data() const {
    std::lock_guard<std::mutex> lock(mMutex);
    // Returns a copy, so callers can iterate without the lock while the output thread keeps
    // appending.
    return mData;
}

std::vector<std::vector<uint8_t>> CollectedOutputs::Bytes() const {
    std::vector<std::vector<uint8_t>> bytes;
    for (const amf::AMFDataPtr& data : Data()) {
        // Building an AMFBufferPtr from AMFData queries the buffer interface; outputs that are not
        // buffers, such as surfaces, give null and are skipped.
        amf::AMFBufferPtr buffer(data);
        if (buffer == nullptr) continue;
        const auto* begin = static_cast<const uint8_t*>(buffer->GetNative());
        bytes.emplace_back(begin, begin + buffer->GetSize());
    }
    return bytes;
}

bool CollectedOutputs::WaitForCount(size_t count, std::chrono::milliseconds timeout) const {
    return WaitUntil([&] { return Count() >= count; }, timeout);
}

void CollectedOutputs::Clear() {
    std::lock_guard<std::mutex> lock(mMutex);
    mData.clear();
}

::testing::AssertionResult NoAmfObjectsLive() {
    std::string live;
    for (const char* kind : {"Context", "Component", "Surface", "Buffer", "RuntimeReference"}) {
        const unsigned count = VskAmfTest_GetLiveCount(kind);
        // Lists every kind with a nonzero count in the failure message, for example " Surface=2".
        if (count != 0) live += " " + std::string(kind) + "=" + std::to_string(count);
    }
    if (live.empty()) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "still live:" << live;
}

std::vector<SdkServiceManager::VideoFrame> TakeQueuedFrames(size_t count, std::chrono::milliseconds timeout) {
    std::vector<SdkServiceManager::VideoFrame> frames;
    // Each poll empties the whole queue, because PopFrame returns an empty buffer once nothing is
    // left. The result can hold more than count frames, or fewer after a timeout, since the result
    // of WaitUntil is not checked.
    WaitUntil(
        [&] {
            for (;;) {
                SdkServiceManager::VideoFrame frame = SdkServiceManager::GetInstance().PopFrame();
                if (frame.buffer.empty()) break;
                frames.push_back(std::move(frame));
            }
            return frames.size() >= count;
        },
        timeout);
    return frames;
}

std::vector<uint8_t> ScriptedPacket(uint8_t tag) { return {0x00, 0x00, 0x00, 0x01, 0x65, tag}; }

}  // namespace vesk::test
