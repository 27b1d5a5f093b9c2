// The simulated headset's motion: smooth, self-consistent, and changing over time.
#include <gtest/gtest.h>

#include <cmath>
#include <set>

#include "TrackingModel.h"
#include "TrafficRecorder.h"
#include "WireBytes.h"

namespace vesk::headset {
namespace {

using namespace VeskSdkService::Interface;

// Times passed to the model are in units of kMs per millisecond; the finite differences below
// divide by 1e-3 seconds for one kMs step.
constexpr int64_t kMs = 1'000'000;

double Norm(const iQuaternion& q) { return std::sqrt(q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w); }

// Rotation angle between two unit quaternions.
double Angle(const iQuaternion& a, const iQuaternion& b) {
    // q and -q are the same rotation, hence the absolute value; the clamp keeps rounding above 1
    // from making acos return NaN.
    double dot = std::fabs(a.x * b.x + a.y * b.y + a.z * b.z + a.w * b.w);
    return 2.0 * std::acos(std::min(1.0, dot));
}

TEST(TrackingModel, HeadTurnsSmoothlyAroundStandingHeight) {
    double largestStep = 0.0;
    double largestYaw = 0.0;
    iHeadPose previous = HeadPoseAt(0);
    // 20 seconds sampled every millisecond.
    for (int64_t t = kMs; t <= 20'000 * kMs; t += kMs) {
        iHeadPose pose = HeadPoseAt(t);
        ASSERT_NEAR(Norm(pose.rotation), 1.0, 1e-9);
        ASSERT_NEAR(pose.position.y, -1.6, 0.011);
        ASSERT_LE(std::fabs(pose.position.x), 0.031);
        largestStep = std::max(largestStep, Angle(previous.rotation, pose.rotation));
        // Measured against the starting pose, so this is the widest swing away from it, not a
        // step.
        largestYaw = std::max(largestYaw, Angle(HeadPoseAt(0).rotation, pose.rotation));
        previous = pose;
    }
    // 0.002 rad in 1 ms is 2 rad/s.
    EXPECT_LT(largestStep, 0.002);  // under 2 rad/s: no jumps
    EXPECT_GT(largestYaw, 0.4);     // but it does look around
}

TEST(TrackingModel, ControllersMoveConsistentlyAndPressEachButton) {
    std::set<int32_t> buttons;
    int32_t lowestTrigger = 10, highestTrigger = 0;
    for (int64_t t = 0; t < 8'000 * kMs; t += 10 * kMs) {
        const iCDataGroup now = ControllersAt(t);
        // One kMs later, so the differences below are per 1e-3 s.
        const iCDataGroup next = ControllersAt(t + kMs);
        for (const iControllerData* c : {&now.left, &now.right}) {
            ASSERT_EQ(c->isConnect, 1);
            ASSERT_EQ(c->isShow, 1);
            ASSERT_LE(std::hypot(c->joyStickPos.x, c->joyStickPos.y), 1.0);
            ASSERT_NEAR(Norm(c->rotation), 1.0, 1e-9);
        }
        // The reported velocity is the position's rate of change.
        EXPECT_NEAR((next.left.position.x - now.left.position.x) / 1e-3, now.left.velocity.x, 1e-3);
        EXPECT_NEAR((next.right.position.y - now.right.position.y) / 1e-3, now.right.velocity.y, 1e-3);
        EXPECT_NEAR((next.left.velocity.y - now.left.velocity.y) / 1e-3, now.left.acceleration.y, 1e-3);
        buttons.insert(now.left.button);
        lowestTrigger = std::min(lowestTrigger, now.left.triggerForce);
        highestTrigger = std::max(highestTrigger, now.left.triggerForce);
    }
    // Collected at 10 ms samples over 8 seconds.
    EXPECT_EQ(buttons, (std::set<int32_t>{0, 0x10, 0x20, 0x40, 0x80}));
    EXPECT_EQ(lowestTrigger, 0);
    EXPECT_EQ(highestTrigger, 10);
    EXPECT_NE(ControllersAt(0).left.position.x, ControllersAt(0).right.position.x);
}

TEST(TrackingModel, FirstNalTypeFollowsTheFirstStartCode) {
    struct Case {
        const char* hex;
        int type;
    };
    // The type is the low five bits of the byte after the first 00 00 01, e.g. 0x67 gives 7, 0x65
    // gives 5 and 0x41 gives 1; a start code with nothing after it, or no bytes at all, gives -1;
    // 00 00 02 is not a start code, so the 06 after the later one gives 6.
    const Case cases[] = {
        {"00 00 00 01 67 42 00 1F", 7}, {"00 00 01 65 88", 5}, {"AB 00 00 01 41 9A", 1},
        {"00 00 01", -1},               {"", -1},               {"00 00 02 65 00 00 01 06", 6},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(FirstNalType(vesk::test::FromHex(c.hex)), c.type) << c.hex;
    }
}

}  // namespace
}  // namespace vesk::headset
