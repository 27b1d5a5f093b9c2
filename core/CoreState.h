// State the exports share with the service loop: the link flags and the latest polled records.
#pragma once

#include <atomic>
#include <mutex>

#include "VeskTypes.h"

// One record that moves whole: every copy in or out holds its lock, and nothing else does.
template <typename T>
class SharedRecord {
public:
    constexpr SharedRecord() : mValue{} {}
    constexpr explicit SharedRecord(const T& initial) : mValue(initial) {}

    SharedRecord(const SharedRecord&) = delete;
    SharedRecord& operator=(const SharedRecord&) = delete;

    void Store(const T& value) {
        std::lock_guard<std::mutex> lock(mMutex);
        mValue = value;
    }

    T Load() const {
        std::lock_guard<std::mutex> lock(mMutex);
        return mValue;
    }

private:
    mutable std::mutex mMutex;
    T mValue;
};

// Eye data handed out until the first eye-data poll.
constexpr EyeData kDefaultEyeData{0.051876f, 1000.0f, -0.05575f, 0.05575f, -0.05575f, 0.05575f, 0.0f};

extern std::atomic<bool> isWorking;    // a service loop is wanted (VSK_ConnectClient .. VSK_OnDestroy_PC)
extern std::atomic<bool> isConnected;  // a connection attempt was made since the last failed poll
extern std::atomic<bool> isDataReady;  // a complete poll succeeded since the last connect or failure

extern SharedRecord<ControllerData> controllerData[2];  // left, right
extern SharedRecord<HeadPose> headPose;
extern SharedRecord<EyeData> eyeData;
