// Counts the headset service's connections and calls and keeps a record of every frame received.
#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <vector>

#include "ServiceRecords.h"

namespace vesk::headset {

class TrafficRecorder {
public:
    using FrameObserver = std::function<void(const FrameRecord&)>;

    // Keeps the last `frameHistory` frame records; 0 keeps all.
    explicit TrafficRecorder(size_t frameHistory) : mFrameHistory(frameHistory) {}

    // Returns the connection's number in accept order, from 1.
    uint64_t ConnectionOpened();
    void ConnectionClosed();
    void CountCall(Call call);
    void RecordFrame(uint64_t connection, const iVideoFrame& frame, int64_t arrivalNs);
    void SetFrameObserver(FrameObserver observer);

    ServiceStats Stats() const;
    std::vector<FrameRecord> Frames() const;
    bool WaitUntil(const std::function<bool(const ServiceStats&)>& done, std::chrono::milliseconds timeout) const;

private:
    const size_t mFrameHistory;
    mutable std::mutex mMutex;
    mutable std::condition_variable mChanged;
    ServiceStats mStats;
    std::deque<FrameRecord> mFrames;
    FrameObserver mObserver;
};

// Type of the first NAL unit that follows an Annex-B start code; -1 when there is none.
int FirstNalType(const std::string& packet);

}  // namespace vesk::headset
