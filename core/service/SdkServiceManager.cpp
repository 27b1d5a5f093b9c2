#include "service/SdkServiceManager.h"

#include <cstring>
#include <utility>

#include <thrift/Thrift.h>
#include <thrift/protocol/TBinaryProtocol.h>
#include <thrift/transport/TSocket.h>

#include "runtime/Logging.h"

using apache::thrift::TException;
using apache::thrift::protocol::TBinaryProtocol;
using apache::thrift::transport::TSocket;

namespace {
constexpr int kConnectTimeoutMs = 1000;
constexpr int kSendTimeoutMs = 2000;
constexpr int kRecvTimeoutMs = 2000;
// The protocol sizes a string to whatever length the peer claims before reading it; replies
// carry only short strings (method names, exception texts), so a garbage header must not
// make it allocate gigabytes.
constexpr int32_t kMaxReplyStringBytes = 64 << 20;
constexpr uint32_t kDropThreshold = 3;  // drop mode starts when more frames than this wait
constexpr int32_t kNalTypeIdr = 5;
constexpr int32_t kNalTypeSps = 7;
constexpr int32_t kShortestTypedPacket = 5;  // four-byte start code, then the NAL header
constexpr std::chrono::seconds kMaxKeyFrameWait{1};

// What the NAL units of an Annex-B packet hold, found by their start codes wherever they are.
struct PacketContents {
    bool keyFrame = false;  // an IDR slice or parameter sets: the receiver can decode from here
    bool slice = false;     // a non-IDR slice
};

PacketContents ScanNalUnits(const uint8_t* data, size_t length) {
    PacketContents contents;
    const uint8_t* end = data + length;
    // Each NAL header follows 00 00 01; emulation prevention keeps that out of NAL payloads.
    for (const uint8_t* p = data + 2; p + 1 < end;) {
        p = static_cast<const uint8_t*>(std::memchr(p, 1, static_cast<size_t>(end - 1 - p)));
        if (p == nullptr) {
            break;
        }
        if (p[-1] == 0 && p[-2] == 0) {
            const int32_t type = SdkServiceManager::GetNalType(p[1]);
            contents.keyFrame = contents.keyFrame || type == kNalTypeIdr || type == kNalTypeSps;
            contents.slice = contents.slice || type == 1;
        }
        ++p;
    }
    return contents;
}
}  // namespace

void SdkServiceManager::SetConfig(std::string ip, int32_t port) {
    std::lock_guard<std::mutex> lock(mConfigMutex);
    mIp = std::move(ip);
    mPort = port;
    LogInfo("SetConfig ip:{0} port:{1}", mIp, mPort);
}

void SdkServiceManager::InitService() {
    std::string ip;
    int32_t port;
    {
        std::lock_guard<std::mutex> lock(mConfigMutex);
        ip = mIp;
        port = mPort;
    }
    try {
        mClient.reset();
        mTransport = std::make_shared<TSocket>(ip, port);
        mTransport->setConnTimeout(kConnectTimeoutMs);
        mTransport->setSendTimeout(kSendTimeoutMs);
        mTransport->setRecvTimeout(kRecvTimeoutMs);
        mTransport->setKeepAlive(true);
        // Strict write and non-strict read, as the library's defaults.
        auto protocol = std::make_shared<TBinaryProtocol>(mTransport, kMaxReplyStringBytes, 0, false, true);
        mClient = std::make_shared<Client>(protocol);
        mTransport->open();
        LogInfo("InitService ok");
    } catch (const TException&) {
        // A refused or timed-out connect shows as the failure of the next call.
    }
}

std::shared_ptr<SdkServiceManager::Client> SdkServiceManager::GetClient() {
    if (!mClient) {
        InitService();
    }
    return mClient;
}

void SdkServiceManager::ClearBuffer() {
    if (mFrameQueue.Clear() > 0) {
        LogInfo("ClearBuffer");
    }
}

void SdkServiceManager::RestartStream() {
    std::lock_guard<std::mutex> lock(mPushMutex);
    ClearBuffer();
    if (!mWaitKeyFrame) {
        LogInfo("PushToBuffer skip,wait key frame!");
    }
    mWaitKeyFrame = true;
    mWaitKeyFrameSince = std::chrono::steady_clock::now();
}

SdkServiceManager::VideoFrame SdkServiceManager::PopFrame() {
    VideoFrame frame;
    mFrameQueue.TryPop(frame);
    return frame;
}

void SdkServiceManager::StopService() {}

bool SdkServiceManager::KeepPacket(const uint8_t* data, int32_t length, int32_t nalType) {
    const bool slice = nalType == static_cast<int32_t>(mNalTypeSlice);
    if (!mSkipping && mFrameQueue.Size() > static_cast<int32_t>(kDropThreshold)) {
        mSkipping = true;
        LogInfo("PushToBuffer skip,wait start!");
    }
    if (mSkipping) {
        if (mFrameQueue.Empty()) {
            mSkipping = false;
        } else if (slice) {
            LogInfo("PushToBuffer skip,wait send queue!");
            if (!mWaitKeyFrame) {
                mWaitKeyFrame = true;
                mWaitKeyFrameSince = std::chrono::steady_clock::now();
                LogInfo("PushToBuffer skip,wait key frame!");
            }
            return false;
        }
    }
    if (mWaitKeyFrame) {
        const PacketContents contents = ScanNalUnits(data, static_cast<size_t>(length));
        if (contents.keyFrame) {
            mWaitKeyFrame = false;
        } else if (std::chrono::steady_clock::now() - mWaitKeyFrameSince >= kMaxKeyFrameWait) {
            mWaitKeyFrame = false;
            LogInfo("PushToBuffer no key frame for 1s,queue again!");
        } else if (slice || contents.slice) {
            return false;
        }
    }
    return true;
}

void SdkServiceManager::PushToBuffer(const uint8_t* data, int32_t length, HeadPose pose) {
    if (data == nullptr) {
        LogError("PushToBuffer Error!null data len:{0}", length);
        return;
    }
    if (length < 0) {
        LogError("PushToBuffer Error!negative len:{0}", length);
        return;
    }
    if (length == 0) {
        return;  // nothing to send, so it takes no frame index
    }

    std::lock_guard<std::mutex> lock(mPushMutex);
    const int32_t nalType = length < kShortestTypedPacket ? static_cast<int32_t>(mNalTypeSlice) : GetNalType(data[4]);
    if (!KeepPacket(data, length, nalType)) {
        return;
    }
    ++mFrameIndex;

    VideoFrame frame;
    frame.buffer.assign(reinterpret_cast<const char*>(data), static_cast<size_t>(length));
    frame.length = length;
    frame.type = 1;
    frame.frameIndex = mFrameIndex;
    frame.headPos.rotation.x = pose.rotation.x;
    frame.headPos.rotation.y = pose.rotation.y;
    frame.headPos.rotation.z = pose.rotation.z;
    frame.headPos.rotation.w = pose.rotation.w;
    // The position is not sent: the frame carries (0, 0, 0).
    frame.headPos.poseTimeStampNs = pose.poseTimeStampNs;
    frame.headPos.poseFetchTimeNs = pose.poseFetchTimeNs;
    frame.headPos.expectedDisplayTimeNs = pose.expectedDisplayTimeNs;

    LogInfo("PushToBuffer index: {0}  rotY:{1}  len:{2}  nalType:{3}", mFrameIndex, pose.rotation.y, length, nalType);
    mFrameQueue.Push(std::move(frame));
}
