/*
 * Keeps the service's ServiceStats and a bounded queue of FrameRecords under one mutex. Each
 * change notifies mChanged after unlocking, which is what makes WaitUntil check its condition
 * again. RecordFrame hands each frame to the observer before counting it, so a waiter sees the new
 * count only after the observer has run.
 */
#include "TrafficRecorder.h"

#include <algorithm>

namespace vesk::headset {

int FirstNalType(const std::string& packet) {
    // A three-byte start code 00 00 01 also ends every four-byte one.
    for (size_t i = 0; i + 3 < packet.size(); ++i) {
        // The low five bits of the byte after the start code are the H.264 NAL type. For 00 00 00
        // 01 67, the match is at index 1 and gives 7. The loop bound leaves room for that byte.
        if (packet[i] == 0 && packet[i + 1] == 0 && packet[i + 2] == 1) return packet[i + 3] & 0x1F;
    }
    return -1;
}

uint64_t TrafficRecorder::ConnectionOpened() {
    uint64_t number;
    {
        std::lock_guard<std::mutex> lock(mMutex);
        number = ++mStats.connectionsAccepted;
        ++mStats.currentConnections;
        mStats.peakConnections = std::max(mStats.peakConnections, mStats.currentConnections);
    }
    mChanged.notify_all();
    return number;
}

void TrafficRecorder::ConnectionClosed() {
    {
        std::lock_guard<std::mutex> lock(mMutex);
        // This guard keeps an extra close from wrapping the unsigned count.
        if (mStats.currentConnections > 0) --mStats.currentConnections;
    }
    mChanged.notify_all();
}

void TrafficRecorder::CountCall(Call call) {
    {
        std::lock_guard<std::mutex> lock(mMutex);
        ++mStats.calls[static_cast<size_t>(call)];
    }
    mChanged.notify_all();
}

void TrafficRecorder::RecordFrame(uint64_t connection, const iVideoFrame& frame, int64_t arrivalNs) {
    FrameRecord record;
    record.connection = connection;
    record.frameIndex = frame.frameIndex;
    record.length = frame.length;
    record.type = frame.type;
    record.nalType = FirstNalType(frame.buffer);
    record.headPos = frame.headPos;
    record.arrivalNs = arrivalNs;
    record.bytes = frame.buffer;

    FrameObserver observer;
    {
        std::lock_guard<std::mutex> lock(mMutex);
        // The observer is copied under the lock and called outside it. The observer can then call
        // Stats or Frames without deadlock, and a concurrent SetFrameObserver cannot destroy it
        // during the call.
        observer = mObserver;
    }
    // Before the frame counts, so whoever waits for it finds the observer done with it.
    if (observer) observer(record);
    {
        std::lock_guard<std::mutex> lock(mMutex);
        mStats.frameBytes += record.bytes.size();
        mStats.lastFrameIndex = record.frameIndex;
        ++mStats.calls[static_cast<size_t>(Call::SendVideoFrame)];
        // With a history of 256, the 257th frame pushes out the oldest; a history of 0 never pops.
        if (mFrameHistory > 0 && mFrames.size() == mFrameHistory) mFrames.pop_front();
        mFrames.push_back(std::move(record));
    }
    mChanged.notify_all();
}

void TrafficRecorder::SetFrameObserver(FrameObserver observer) {
    std::lock_guard<std::mutex> lock(mMutex);
    mObserver = std::move(observer);
}

ServiceStats TrafficRecorder::Stats() const {
    std::lock_guard<std::mutex> lock(mMutex);
    return mStats;
}

std::vector<FrameRecord> TrafficRecorder::Frames() const {
    std::lock_guard<std::mutex> lock(mMutex);
    return {mFrames.begin(), mFrames.end()};
}

bool TrafficRecorder::WaitUntil(const std::function<bool(const ServiceStats&)>& done,
                                std::chrono::milliseconds timeout) const {
    std::unique_lock<std::mutex> lock(mMutex);
    // The condition is checked under the lock before the wait and after each notify. A false
    // result means it still failed when the timeout ran out.
    return mChanged.wait_for(lock, timeout, [&] { return done(mStats); });
}

}  // namespace vesk::headset
