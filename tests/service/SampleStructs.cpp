/*
 * Builds fixed IDL values for the tests, with two local helpers filling vectors and quaternions. A
 * seed scales some components, so different seeds give structs that compare unequal, while values
 * such as INT64_MAX, INT32_MIN, -1 and -2 exercise signs and extremes on the wire. SampleFrame
 * ties a frame's head pose to its index.
 */
#include "SampleStructs.h"

namespace vesk::test {

using namespace VeskSdkService::Interface;

namespace {

iVector3 Vector3(double x, double y, double z) {
    iVector3 v;
    v.x = x;
    v.y = y;
    v.z = z;
    return v;
}

iQuaternion Quaternion(double x, double y, double z, double w) {
    iQuaternion q;
    q.x = x;
    q.y = y;
    q.z = z;
    q.w = w;
    return q;
}

}  // namespace

iHeadPose SampleHeadPose(double seed) {
    iHeadPose pose;
    pose.rotation = Quaternion(0.125 * seed, -0.25 * seed, 0.5 * seed, 0.75);
    pose.position = Vector3(1.5 * seed, -2.5, 1e-3);
    // The seed is truncated to an integer first: seed 3 gives 3,000,000,021, seed 0.5 gives 0.
    pose.poseTimeStampNs = 1'000'000'007 * static_cast<int64_t>(seed);
    pose.poseFetchTimeNs = -2;
    pose.expectedDisplayTimeNs = INT64_MAX;
    return pose;
}

iControllerData SampleController(double seed) {
    iControllerData c;
    c.isConnect = 1;
    c.button = 0x0F0F;
    c.buttonTouch = -1;
    c.batteryLevel = 77;
    c.triggerForce = 255;
    c.gripForce = INT32_MIN;
    c.isShow = 2;
    c.joyStickPos.x = 0.5 * seed;
    c.joyStickPos.y = -0.5;
    c.position = Vector3(0.1 * seed, 1.2, -0.3);
    c.rotation = Quaternion(0.0, 0.6, 0.0, 0.8 * seed);
    c.velocity = Vector3(1.0, 2.0, 3.0 * seed);
    c.acceleration = Vector3(-1.0, -2.0, -3.0);
    c.angVelocity = Vector3(4.0, 5.0 * seed, 6.0);
    c.angAcceleration = Vector3(7.0, 8.0, 9.0 * seed);
    return c;
}

iCDataGroup SampleControllers() {
    iCDataGroup group;
    group.left = SampleController(1.0);
    group.right = SampleController(-2.0);
    // Marked disconnected, while its other fields still come from seed -2.
    group.right.isConnect = 0;
    return group;
}

iEyeData SampleEyeData() {
    iEyeData eye;
    eye.near_ = 0.05;
    eye.far_ = 500.0;
    eye.left_ = -0.06;
    eye.right_ = 0.055;
    eye.bottom_ = -0.058;
    eye.top_ = 0.057;
    eye.ipd_ = 64.5;
    return eye;
}

iVideoFrame SampleFrame(int64_t index, std::string bytes) {
    iVideoFrame frame;
    // Taken before the move, while bytes still holds the packet.
    frame.length = static_cast<int32_t>(bytes.size());
    frame.buffer = std::move(bytes);
    frame.type = 1;
    frame.frameIndex = index;
    frame.headPos = SampleHeadPose(static_cast<double>(index));
    // Zeroed, so a frame's pose varies with its index only through rotation and poseTimeStampNs.
    frame.headPos.position = iVector3();
    return frame;
}

}  // namespace vesk::test
