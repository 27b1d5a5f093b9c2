// The head pose a frame is rendered for, as Unity received it, with the time stamp of its fetch.
#pragma once

#include <cstdint>
#include <optional>

#include "HostRecorder.h"
#include "VeskTypes.h"

namespace unity_host {

struct FramePose {
    UnityXRVector3 position{0.0f, 0.0f, 0.0f};
    UnityXRVector4 rotation{0.0f, 0.0f, 0.0f, 1.0f};
    int64_t poseTimeStampNs = 0;
    bool fetched = false;     // Unity has received a head pose
    bool stampKnown = false;  // the time stamp of its fetch is known
};

// Unity's input features carry no time stamp. The test application reads the core's latest head
// pose (as a script could through the core's exports) right before and right after the input
// provider's headset update, and keeps the stamp of the one whose pose Unity received. The core
// overwrites its pose only once per poll, a millisecond or more apart, so the fetch in between
// returned one of the two.
class PoseStamps {
public:
    using ReadPose = void (*)(HeadPose* pose);
    explicit PoseStamps(ReadPose read) : m_Read(read) {}

    void BeforeUpdate();
    // position and rotation: the headset's "DevicePosition" and "DeviceRotation" after the update.
    FramePose AfterUpdate(const std::optional<FeatureValue>& position, const std::optional<FeatureValue>& rotation);

    // The core's pose as the input provider turns it into Unity's frame.
    static FramePose InUnityFrame(const HeadPose& pose);

private:
    ReadPose m_Read;
    HeadPose m_Before{};
    FramePose m_Last;
    bool m_HaveLast = false;
};

}  // namespace unity_host
