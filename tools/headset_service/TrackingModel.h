// The headset's simulated tracking: smooth, deterministic functions of the time since the service began.
#pragma once

#include <cstdint>

#include "VeskSdkService_types.h"

namespace vesk::headset {

// The time from a pose's sample until its expected display.
constexpr int64_t kDisplayLatencyNs = 20'000'000;

// A head looking around: yaw, pitch and roll on slow sine waves, a unit quaternion, and a
// position swaying around standing height (y = -1.6 in the head's frame). Time stamps are left at zero.
VeskSdkService::Interface::iHeadPose HeadPoseAt(int64_t elapsedNs);

// Both controllers, connected and shown: hands circling in front of the body with matching
// velocities and accelerations, one button pressed after the other (one a second, then a
// pause), trigger and grip on triangle waves over 0..255, the stick turning in a circle.
VeskSdkService::Interface::iCDataGroup ControllersAt(int64_t elapsedNs);

// A headset with about 100 degrees of view per eye and 63 mm between the eyes.
VeskSdkService::Interface::iEyeData HeadsetEyeData();

}  // namespace vesk::headset
