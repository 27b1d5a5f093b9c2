/*
 * Holds what the headset service's replies should be, behind one mutex shared by setters and
 * readers. Each reply first calls BeginReply, which sleeps out the delay unless Interrupt wakes it
 * and hands back at most one queued fault. HeadPose, Controllers and EyeData then return the
 * scripted value if one is set, else the simulation sampled at the time since the epoch.
 */
#include "ReplyScript.h"

#include <stdexcept>

#include "TrackingModel.h"

namespace vesk::headset {

void ReplyScript::SetHeadPose(std::optional<iHeadPose> pose) {
    std::lock_guard<std::mutex> lock(mMutex);
    mHeadPose = std::move(pose);
}

void ReplyScript::SetControllers(std::optional<iCDataGroup> controllers) {
    std::lock_guard<std::mutex> lock(mMutex);
    mControllers = std::move(controllers);
}

void ReplyScript::SetEyeData(std::optional<iEyeData> eyeData) {
    std::lock_guard<std::mutex> lock(mMutex);
    mEyeData = std::move(eyeData);
}

void ReplyScript::SetDelay(std::chrono::milliseconds delay) {
    std::lock_guard<std::mutex> lock(mMutex);
    mDelay = delay;
}

void ReplyScript::AddFault(Fault fault) {
    // Checked before locking, so a bad fault throws without touching the queue; a fault with count
    // zero would spoil nothing and is dropped.
    if (fault.call == Call::SendVideoFrame) throw std::invalid_argument("SendVideoFrame has no reply to spoil");
    if (fault.count == 0) return;
    std::lock_guard<std::mutex> lock(mMutex);
    mFaults.push_back(std::move(fault));
}

void ReplyScript::ClearFaults() {
    std::lock_guard<std::mutex> lock(mMutex);
    mFaults.clear();
}

void ReplyScript::Interrupt(bool interrupted) {
    {
        std::lock_guard<std::mutex> lock(mMutex);
        mInterrupted = interrupted;
    }
    mInterrupt.notify_all();
}

std::optional<Fault> ReplyScript::BeginReply(Call call) {
    std::unique_lock<std::mutex> lock(mMutex);
    // If mInterrupted is already true, the predicate ends the wait at once; otherwise the full
    // delay is slept unless Interrupt(true) comes first.
    if (mDelay.count() > 0) mInterrupt.wait_for(lock, mDelay, [this] { return mInterrupted; });
    for (auto it = mFaults.begin(); it != mFaults.end(); ++it) {
        if (it->call && *it->call != call) continue;
        Fault fault = *it;
        // The returned copy keeps the count from before the decrement. A negative count never
        // reaches zero, so that fault stays until ClearFaults. With count 2, this reply is spoiled
        // and the count drops to 1; the next matching reply removes the fault.
        if (it->count > 0 && --it->count == 0) mFaults.erase(it);
        return fault;
    }
    return std::nullopt;
}

iHeadPose ReplyScript::HeadPose(int64_t nowNs) const {
    {
        std::lock_guard<std::mutex> lock(mMutex);
        if (mHeadPose) return *mHeadPose;
    }
    iHeadPose pose = HeadPoseAt(nowNs - mEpochNs);
    pose.poseTimeStampNs = nowNs;
    pose.poseFetchTimeNs = nowNs;
    pose.expectedDisplayTimeNs = nowNs + kDisplayLatencyNs;
    return pose;
}

iCDataGroup ReplyScript::Controllers(int64_t nowNs) const {
    {
        std::lock_guard<std::mutex> lock(mMutex);
        if (mControllers) return *mControllers;
    }
    return ControllersAt(nowNs - mEpochNs);
}

iEyeData ReplyScript::EyeData() const {
    std::lock_guard<std::mutex> lock(mMutex);
    return mEyeData ? *mEyeData : HeadsetEyeData();
}

}  // namespace vesk::headset
