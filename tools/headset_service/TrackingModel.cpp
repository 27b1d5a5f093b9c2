#include "TrackingModel.h"

#include <cmath>

namespace vesk::headset {

using namespace VeskSdkService::Interface;

namespace {

constexpr double kTwoPi = 6.283185307179586;

// a * sin(2 pi t / period + phase) and its first two derivatives.
struct Wave {
    double value, rate, acceleration;
};
Wave SineWave(double a, double period, double phase, double t) {
    const double w = kTwoPi / period;
    const double angle = w * t + phase;
    return {a * std::sin(angle), a * w * std::cos(angle), -a * w * w * std::sin(angle)};
}

// Pull forces run 0..10 (the plug-in reads 1.0 at 10 and a press from 5).
constexpr double kFullPull = 10.0;

// 0..kFullPull..0 over one period.
int32_t Triangle(double period, double phase, double t) {
    double x = std::fmod(t / period + phase, 1.0);
    return static_cast<int32_t>(std::lround(kFullPull * (x < 0.5 ? 2.0 * x : 2.0 - 2.0 * x)));
}

// The controls the plug-in reads: joystick click, X/A, Y/B and menu among the buttons; trigger,
// X/A, Y/B and joystick among the touches.
constexpr int32_t kButtons[4] = {0x10, 0x20, 0x40, 0x80};
constexpr int32_t kTouches[4] = {0x01, 0x10, 0x20, 0x80};

iQuaternion Multiply(const iQuaternion& a, const iQuaternion& b) {
    iQuaternion q;
    q.w = a.w * b.w - a.x * b.x - a.y * b.y - a.z * b.z;
    q.x = a.w * b.x + a.x * b.w + a.y * b.z - a.z * b.y;
    q.y = a.w * b.y - a.x * b.z + a.y * b.w + a.z * b.x;
    q.z = a.w * b.z + a.x * b.y - a.y * b.x + a.z * b.w;
    return q;
}

iQuaternion AxisAngle(double x, double y, double z, double angle) {
    iQuaternion q;
    const double s = std::sin(angle / 2.0);
    q.x = x * s;
    q.y = y * s;
    q.z = z * s;
    q.w = std::cos(angle / 2.0);
    return q;
}

iVector3 Vector(double x, double y, double z) {
    iVector3 v;
    v.x = x;
    v.y = y;
    v.z = z;
    return v;
}

iControllerData Controller(double t, double side) {
    iControllerData c;
    c.isConnect = 1;
    c.isShow = 1;
    c.batteryLevel = side < 0 ? 90 : 80;

    // The four buttons pressed in turn for a second each, then four seconds with none;
    // the right hand runs two seconds behind the left.
    const int64_t second = static_cast<int64_t>(std::floor(t)) + (side < 0 ? 0 : 2);
    const int phase = static_cast<int>(((second % 8) + 8) % 8);
    c.button = phase < 4 ? kButtons[phase] : 0;
    c.buttonTouch = kTouches[phase % 4];
    c.triggerForce = Triangle(2.0, side < 0 ? 0.0 : 0.5, t);
    c.gripForce = Triangle(3.0, side < 0 ? 0.25 : 0.75, t);

    const Wave stickX = SineWave(0.8, 3.0, kTwoPi / 4, t);
    const Wave stickY = SineWave(0.8, 3.0, 0.0, t);
    c.joyStickPos.x = side * stickX.value;
    c.joyStickPos.y = stickY.value;

    // The hand circles in the frontal plane, 10 cm across, every 4 s.
    const Wave x = SineWave(0.05, 4.0, side < 0 ? 0.0 : kTwoPi / 2, t);
    const Wave y = SineWave(0.05, 4.0, side < 0 ? kTwoPi / 4 : 3 * kTwoPi / 4, t);
    c.position = Vector(side * 0.2 + x.value, 1.3 + y.value, -0.35);
    c.velocity = Vector(x.rate, y.rate, 0.0);
    c.acceleration = Vector(x.acceleration, y.acceleration, 0.0);

    // The wrist turns to and fro about the forearm (the z axis).
    const Wave roll = SineWave(0.4, 5.0, side < 0 ? 0.0 : kTwoPi / 2, t);
    c.rotation = AxisAngle(0.0, 0.0, 1.0, roll.value);
    c.angVelocity = Vector(0.0, 0.0, roll.rate);
    c.angAcceleration = Vector(0.0, 0.0, roll.acceleration);
    return c;
}

}  // namespace

iHeadPose HeadPoseAt(int64_t elapsedNs) {
    const double t = static_cast<double>(elapsedNs) * 1e-9;
    const double yaw = SineWave(0.5, 8.0, 0.0, t).value;
    const double pitch = SineWave(0.15, 5.0, 0.0, t).value;
    const double roll = SineWave(0.05, 11.0, 0.0, t).value;

    iHeadPose pose;
    pose.rotation = Multiply(Multiply(AxisAngle(0, 1, 0, yaw), AxisAngle(1, 0, 0, pitch)), AxisAngle(0, 0, 1, roll));
    // The head's frame has x and y the other way round from Unity's (the plug-in turns them):
    // standing height is y = -1.6 here.
    pose.position = Vector(SineWave(0.03, 6.0, 0.0, t).value, -(1.6 + SineWave(0.01, 4.0, 0.0, t).value),
                           SineWave(0.03, 6.0, kTwoPi / 4, t).value);
    return pose;
}

iCDataGroup ControllersAt(int64_t elapsedNs) {
    const double t = static_cast<double>(elapsedNs) * 1e-9;
    iCDataGroup group;
    group.left = Controller(t, -1.0);
    group.right = Controller(t, 1.0);
    return group;
}

iEyeData HeadsetEyeData() {
    const double near = 0.05;
    const double extent = near * std::tan(50.0 * kTwoPi / 360.0);
    iEyeData eye;
    eye.near_ = near;
    eye.far_ = 1000.0;
    eye.left_ = -extent;
    eye.right_ = extent;
    eye.bottom_ = -extent;
    eye.top_ = extent;
    eye.ipd_ = 63.0;
    return eye;
}

}  // namespace vesk::headset
