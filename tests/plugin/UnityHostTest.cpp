// The Unity host fixture itself: it refuses writes Unity would refuse, and reports what it sees.
#include <gtest/gtest.h>

#include <algorithm>

#include "PluginFixture.h"

using namespace plugin_test;

namespace {

// Adds nothing to PluginHostTest; it only gives the host's own checks their suite name.
class UnityHostTest : public PluginHostTest {};

TEST_F(UnityHostTest, StateWritesMustMatchTheDefinedFeature) {
    // Starting the preview and settling ensure device 0 has a state and a DevicePosition value to
    // compare against.
    auto host = StartPreview();
    FetchAndSettle(*host);
    IUnityXRInputInterface* input = host->Interfaces()->Get<IUnityXRInputInterface>();
    ASSERT_NE(input, nullptr);
    UnityXRInputDeviceState* state = host->Record().DeviceState(0);
    const unity_host::FeatureValue before = *host->Record().Value(0, "DevicePosition");
    // History is cleared here, so the refusals and writes checked below are only the ones this
    // test makes.
    host->Record().ClearHistory();

    // Feature 2 is "DevicePosition", an axis 3D; 26 is past the last feature.
    EXPECT_NE(input->DeviceState_SetBinaryValue(state, 2, true), kUnitySubsystemErrorCodeSuccess);
    EXPECT_NE(input->DeviceState_SetRotationValue(state, 2, UnityXRVector4{0, 0, 0, 1}),
              kUnitySubsystemErrorCodeSuccess);
    EXPECT_NE(input->DeviceState_SetAxis3DValue(state, 26, UnityXRVector3{1, 1, 1}), kUnitySubsystemErrorCodeSuccess);
    // Device id 7 is one the host has not defined, so even feature index 0 is refused for it.
    UnityXRInputDeviceState unknown{7};
    EXPECT_NE(input->DeviceState_SetBinaryValue(&unknown, 0, true), kUnitySubsystemErrorCodeSuccess);

    const std::vector<unity_host::StateWrite> refusals = host->Record().Refusals();
    ASSERT_EQ(refusals.size(), 4u);
    EXPECT_EQ(refusals[0].index, 2u);
    EXPECT_EQ(refusals[0].value.type, kUnityXRInputFeatureTypeBinary);
    EXPECT_EQ(refusals[1].value.type, kUnityXRInputFeatureTypeRotation);
    EXPECT_EQ(refusals[2].index, 26u);
    EXPECT_EQ(refusals[3].deviceId, 7u);
    EXPECT_TRUE(host->Record().Writes().empty());
    // The four refused writes left the stored position untouched.
    EXPECT_EQ(host->Record().Value(0, "DevicePosition")->axis[0], before.axis[0]);

    // A write of the matching type to the same index is accepted and recorded, so axis[1] becomes
    // 5.
    EXPECT_EQ(input->DeviceState_SetAxis3DValue(state, 2, UnityXRVector3{4, 5, 6}), kUnitySubsystemErrorCodeSuccess);
    EXPECT_EQ(host->Record().Value(0, "DevicePosition")->axis[1], 5.0f);
}

TEST_F(UnityHostTest, TraceLinesAreFormattedPrintfStyle) {
    auto host = LoadHost();
    IUnityXRTrace* trace = host->Interfaces()->Get<IUnityXRTrace>();
    ASSERT_NE(trace, nullptr);
    host->Record().ClearHistory();
    // %llu takes 12ull, %.2f prints 0.5 as 0.50, and %% gives a single percent sign.
    trace->Trace(kXRLogTypeWarning, "%s[%llu] %.2f %i%%", "id", 12ull, 0.5, -3);
    const std::vector<unity_host::TraceLine> lines = host->Record().Traces();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].type, kXRLogTypeWarning);
    EXPECT_EQ(lines[0].text, "id[12] 0.50 -3%");
}

TEST_F(UnityHostTest, DescribesWhatUnitySees) {
    fake_core::SetHeadPose(MakeHeadPose({0.0f, 0.0f, 0.0f, 1.0f}, {1.0f, 2.0f, 3.0f}));
    ControllerData left = MakeConnectedController();
    left.button = 0x10;
    left.triggerForce = 5;
    // Only the left controller is connected. The right one stays default, so no Right device may
    // appear in the description.
    fake_core::SetControllers(left, ControllerData{});
    auto host = StartPreview();
    FetchAndSettle(*host);

    const std::string text = host->Record().DescribeDevices();
    // The core's position (1, 2, 3) reads as (-1, -2, 3): x and y are negated, the same mapping
    // UnityReceived applies below.
    EXPECT_NE(text.find("VeskHMD: position (-1.000, -2.000, 3.000) rotation (0.000, 0.000, 0.000, 1.000)"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("Vesk Controller-Left:"), std::string::npos) << text;
    EXPECT_NE(text.find("Trigger (0.500)"), std::string::npos) << text;
    EXPECT_NE(text.find("pressed: X TriggerButton"), std::string::npos) << text;
    EXPECT_EQ(text.find("Vesk Controller-Right"), std::string::npos) << text;
}

// The core's pose as the test application reads it, one after the other, in the order given.
std::vector<HeadPose> s_CorePoses;
// Returns the front pose and drops it only while others remain, so the last pose repeats on every
// later read. The list must not be empty.
void ReadCorePose(HeadPose* pose) {
    *pose = s_CorePoses.front();
    if (s_CorePoses.size() > 1) s_CorePoses.erase(s_CorePoses.begin());
}

HeadPose CorePose(float yaw, int64_t stamp) {
    HeadPose pose = MakeHeadPose({0.0f, yaw, 0.5f, 0.8f}, {1.0f, 2.0f, 3.0f});
    pose.poseTimeStampNs = stamp;
    return pose;
}

std::optional<unity_host::FeatureValue> Feature(std::initializer_list<float> axes) {
    unity_host::FeatureValue value;
    std::copy(axes.begin(), axes.end(), value.axis);
    return value;
}

// Unity's features after the input provider turned the core's pose into Unity's frame.
void UnityReceived(const HeadPose& pose, std::optional<unity_host::FeatureValue>& position,
                   std::optional<unity_host::FeatureValue>& rotation) {
    // Negates position x and y and rotation z. Feature copies the listed values into axis in
    // order.
    position = Feature({-pose.position.x, -pose.position.y, pose.position.z});
    rotation = Feature({pose.rotation.x, pose.rotation.y, -pose.rotation.z, pose.rotation.w});
}

TEST(PoseStampsTest, TheStampIsTheOneOfThePoseUnityReceived) {
    struct Case {
        const char* what;
        HeadPose before, fetched, after;
        bool known;
    };
    // before and after are the core's poses read around Unity's update. Only when the fetched pose
    // matches neither, as with stamps 100, 200 and 300, is the stamp unknown.
    const Case cases[] = {
        {"no poll in between", CorePose(0.1f, 100), CorePose(0.1f, 100), CorePose(0.1f, 100), true},
        {"a poll after the fetch", CorePose(0.1f, 100), CorePose(0.1f, 100), CorePose(0.2f, 200), true},
        {"a poll before the fetch", CorePose(0.1f, 100), CorePose(0.2f, 200), CorePose(0.2f, 200), true},
        {"two polls around the fetch", CorePose(0.1f, 100), CorePose(0.2f, 200), CorePose(0.3f, 300), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        unity_host::PoseStamps stamps(&ReadCorePose);
        // ReadCorePose yields before on the first read, and after on the second and every later
        // one.
        s_CorePoses = {c.before, c.after};
        stamps.BeforeUpdate();
        std::optional<unity_host::FeatureValue> position, rotation;
        UnityReceived(c.fetched, position, rotation);
        const unity_host::FramePose pose = stamps.AfterUpdate(position, rotation);
        EXPECT_TRUE(pose.fetched);
        EXPECT_EQ(pose.stampKnown, c.known);
        if (c.known) {
            EXPECT_EQ(pose.poseTimeStampNs, c.fetched.poseTimeStampNs);
        }
        // The frame pose keeps Unity's rotation, with z negated from the core's: a core z of 0.5
        // comes back as -0.5.
        EXPECT_EQ(pose.rotation.z, -c.fetched.rotation.z);

        // A frame without a new fetch keeps the pose and its stamp.
        s_CorePoses = {CorePose(0.9f, 900)};
        stamps.BeforeUpdate();
        // The position and rotation are the same as before, so there is no new fetch. The stamp
        // and its known flag carry over even though the core now reads 900.
        const unity_host::FramePose same = stamps.AfterUpdate(position, rotation);
        EXPECT_EQ(same.stampKnown, c.known);
        EXPECT_EQ(same.poseTimeStampNs, pose.poseTimeStampNs);
    }

    unity_host::PoseStamps stamps(&ReadCorePose);
    EXPECT_FALSE(stamps.AfterUpdate(std::nullopt, std::nullopt).fetched) << "before Unity received any pose";
}

}  // namespace
