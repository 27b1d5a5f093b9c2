// The wire contract between VeskXRCore and the headset runtime's VeskSdkService.

namespace * VeskSdkService.Interface

struct iQuaternion {
  1: double x,
  2: double y,
  3: double z,
  4: double w,
}

struct iVector3 {
  1: double x,
  2: double y,
  3: double z,
}

struct iVector2 {
  1: double x,
  2: double y,
}

// Time stamps are nanosecond counts.
struct iHeadPose {
  1: iQuaternion rotation,
  2: iVector3 position,
  3: i64 poseTimeStampNs,
  4: i64 poseFetchTimeNs,
  5: i64 expectedDisplayTimeNs,
}

struct iControllerData {
  1: i32 isConnect,
  2: i32 button,
  3: i32 buttonTouch,
  4: i32 batteryLevel,
  5: i32 triggerForce,
  6: i32 gripForce,
  7: i32 isShow,
  8: iVector2 joyStickPos,
  9: iVector3 position,
  10: iQuaternion rotation,
  11: iVector3 velocity,
  12: iVector3 acceleration,
  13: iVector3 angVelocity,
  14: iVector3 angAcceleration,
}

struct iCDataGroup {
  1: iControllerData left,
  2: iControllerData right,
}

// One encoded H.264 packet and the head pose it was rendered for.
struct iVideoFrame {
  1: binary buffer,
  2: i32 length,
  3: i32 type,
  4: i64 frameIndex,
  5: iHeadPose headPos,
}

// Frustum extents at the near plane; ipd_ in millimetres.
struct iEyeData {
  1: double near_,
  2: double far_,
  3: double left_,
  4: double right_,
  5: double bottom_,
  6: double top_,
  7: double ipd_,
}

service VeskSdkService {
  iCDataGroup GetControllerData(),
  iHeadPose GetHeadPose(),
  iEyeData GetEyeData(),
  oneway void SendVideoFrame(1: iVideoFrame data),
}
