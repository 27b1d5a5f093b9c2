// The core's one object for the link to the headset's VeskSdkService: connection, send queue and drop policy.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "VeskSdkService.h"
#include "VeskTypes.h"
#include "runtime/Singleton.h"
#include "service/SafeQueue.h"

namespace apache::thrift::transport {
class TSocket;
}

class SdkServiceManager : public Singleton<SdkServiceManager> {
public:
    using Client = VeskSdkService::Interface::VeskSdkServiceClient;
    using VideoFrame = VeskSdkService::Interface::iVideoFrame;

    // Address and port for the next connection attempt.
    void SetConfig(std::string ip, int32_t port);

    // One connection attempt: a new socket and client replace the old ones even when the
    // connect fails, which then shows as the failure of the first call. Service loop only.
    void InitService();

    // The current client, connecting first when there is none. Service loop only.
    std::shared_ptr<Client> GetClient();

    // Drops every frame still waiting to be sent.
    void ClearBuffer();

    // The link broke: frames still queued, and any the encoder still delivers, follow a picture
    // the service may never get, and a new connection must start its stream at a key frame. So
    // the queue is emptied and slices are dropped until one comes (one second at most).
    void RestartStream();

    // The oldest queued frame, or an empty one (no buffer) when nothing waits; never waits.
    VideoFrame PopFrame();

    void StopService();

    // Queues one encoded packet (an H.264 access unit in Annex-B form) with the head pose it
    // was rendered for, unless the drop policy discards it. Safe from several producer threads.
    void PushToBuffer(const uint8_t* data, int32_t length, HeadPose pose);

    static int32_t GetNalType(uint8_t byte) { return byte & 0x1F; }

private:
    friend class Singleton<SdkServiceManager>;
    friend struct SdkServiceManagerTestAccess;
    SdkServiceManager() = default;

    // Whether the drop policy keeps a packet whose first NAL unit has type nalType; updates the
    // drop state.
    bool KeepPacket(const uint8_t* data, int32_t length, int32_t nalType);

    const uint32_t mNalTypeSlice = 1;  // non-IDR slice: dropped first, assumed for packets too short
    int32_t mFrameIndex = 0;           // frames queued so far; the first one gets 1
    bool mSkipping = false;            // drop mode: the queue grew too long, slices are dropped
    // A slice was dropped: later pictures refer to one the receiver never gets, so they are
    // dropped too until a packet it can decode from (IDR or parameter sets) comes, or for one
    // second at most (an encoder without periodic key frames must not stall the stream).
    bool mWaitKeyFrame = false;
    std::chrono::steady_clock::time_point mWaitKeyFrameSince;
    std::mutex mPushMutex;             // serialises producers over the whole of PushToBuffer

    std::mutex mConfigMutex;           // SetConfig's caller and the service loop share mIp and mPort
    std::string mIp = "127.0.0.1";
    int32_t mPort = 45999;

    std::shared_ptr<Client> mClient;
    std::shared_ptr<apache::thrift::transport::TSocket> mTransport;
    SafeQueue<VideoFrame> mFrameQueue;
};
