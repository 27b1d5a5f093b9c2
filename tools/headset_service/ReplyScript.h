// Decides what the headset service answers: scripted or simulated values, a delay, and scripted faults.
#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>

#include "ServiceRecords.h"

namespace vesk::headset {

class ReplyScript {
public:
    // The simulated motion runs from `epochNs` (CLOCK_MONOTONIC).
    explicit ReplyScript(int64_t epochNs) : mEpochNs(epochNs) {}

    void SetHeadPose(std::optional<iHeadPose> pose);
    void SetControllers(std::optional<iCDataGroup> controllers);
    void SetEyeData(std::optional<iEyeData> eyeData);
    void SetDelay(std::chrono::milliseconds delay);
    void AddFault(Fault fault);
    void ClearFaults();

    // Waits out the delay (cut short by Interrupt) and takes the first fault meant for
    // this call, if any.
    std::optional<Fault> BeginReply(Call call);
    // While interrupted, delays end at once; the service interrupts while it stops.
    void Interrupt(bool interrupted);

    // Scripted values come back as they were set; simulated ones are sampled at `nowNs`.
    iHeadPose HeadPose(int64_t nowNs) const;
    iCDataGroup Controllers(int64_t nowNs) const;
    iEyeData EyeData() const;

private:
    const int64_t mEpochNs;
    mutable std::mutex mMutex;
    std::condition_variable mInterrupt;
    bool mInterrupted = false;
    std::optional<iHeadPose> mHeadPose;
    std::optional<iCDataGroup> mControllers;
    std::optional<iEyeData> mEyeData;
    std::chrono::milliseconds mDelay{0};
    std::deque<Fault> mFaults;
};

}  // namespace vesk::headset
