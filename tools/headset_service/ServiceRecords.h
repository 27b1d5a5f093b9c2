// What the headset service can be told to do and what it reports about its traffic.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "VeskSdkService_types.h"

namespace vesk::headset {

using VeskSdkService::Interface::iCDataGroup;
using VeskSdkService::Interface::iEyeData;
using VeskSdkService::Interface::iHeadPose;
using VeskSdkService::Interface::iVideoFrame;

enum class Call { GetControllerData, GetHeadPose, GetEyeData, SendVideoFrame };
constexpr size_t kCallCount = 4;
const char* CallName(Call call);

// A scripted misbehaviour of the replies to polls (SendVideoFrame has no reply).
struct Fault {
    enum class Kind {
        Exception,      // a T_EXCEPTION reply whose message is `text`
        CloseMidReply,  // the first half of the reply, then the connection is closed
        Garbage,        // `text` (or, when empty, bytes no Thrift client accepts) instead of the reply
    } kind;
    std::optional<Call> call;  // only replies to this call; empty: to any poll
    int count = 1;             // replies it spoils; negative: until the faults are cleared
    std::string text;
};

// One received SendVideoFrame.
struct FrameRecord {
    uint64_t connection = 0;  // accept order of the connection it came on, from 1
    int64_t frameIndex = 0;
    int32_t length = 0;       // the frame's own length field, as sent
    int32_t type = 0;
    int nalType = -1;         // type of the first NAL unit after an Annex-B start code; -1 without one
    iHeadPose headPos;        // as sent: rotation, position and the three time stamps
    int64_t arrivalNs = 0;    // CLOCK_MONOTONIC when the call was served
    std::string bytes;        // the packet
};

struct ServiceStats {
    uint64_t connectionsAccepted = 0;
    uint64_t currentConnections = 0;
    uint64_t peakConnections = 0;
    std::array<uint64_t, kCallCount> calls{};  // indexed by Call; polls count on arrival, frames once recorded
    uint64_t frameBytes = 0;                   // packet bytes of all frames received
    int64_t lastFrameIndex = 0;                // frameIndex of the latest frame, 0 before any

    uint64_t Calls(Call call) const { return calls[static_cast<size_t>(call)]; }
    // GetControllerData, GetHeadPose and GetEyeData calls together.
    uint64_t Polls() const;
    uint64_t Frames() const { return Calls(Call::SendVideoFrame); }
};

}  // namespace vesk::headset
