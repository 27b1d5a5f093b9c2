// The Unity host fixture itself: it refuses writes Unity would refuse, and reports what it sees.
#include <gtest/gtest.h>

#include "PluginFixture.h"

using namespace plugin_test;

namespace {

class UnityHostTest : public PluginHostTest {};

TEST_F(UnityHostTest, StateWritesMustMatchTheDefinedFeature) {
    auto host = StartPreview();
    FetchAndSettle(*host);
    IUnityXRInputInterface* input = host->Interfaces()->Get<IUnityXRInputInterface>();
    ASSERT_NE(input, nullptr);
    UnityXRInputDeviceState* state = host->Record().DeviceState(0);
    const unity_host::FeatureValue before = *host->Record().Value(0, "DevicePosition");
    host->Record().ClearHistory();

    // Feature 2 is "DevicePosition", an axis 3D; 26 is past the last feature.
    EXPECT_NE(input->DeviceState_SetBinaryValue(state, 2, true), kUnitySubsystemErrorCodeSuccess);
    EXPECT_NE(input->DeviceState_SetRotationValue(state, 2, UnityXRVector4{0, 0, 0, 1}),
              kUnitySubsystemErrorCodeSuccess);
    EXPECT_NE(input->DeviceState_SetAxis3DValue(state, 26, UnityXRVector3{1, 1, 1}), kUnitySubsystemErrorCodeSuccess);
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
    EXPECT_EQ(host->Record().Value(0, "DevicePosition")->axis[0], before.axis[0]);

    EXPECT_EQ(input->DeviceState_SetAxis3DValue(state, 2, UnityXRVector3{4, 5, 6}), kUnitySubsystemErrorCodeSuccess);
    EXPECT_EQ(host->Record().Value(0, "DevicePosition")->axis[1], 5.0f);
}

TEST_F(UnityHostTest, TraceLinesAreFormattedPrintfStyle) {
    auto host = LoadHost();
    IUnityXRTrace* trace = host->Interfaces()->Get<IUnityXRTrace>();
    ASSERT_NE(trace, nullptr);
    host->Record().ClearHistory();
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
    fake_core::SetControllers(left, ControllerData{});
    auto host = StartPreview();
    FetchAndSettle(*host);

    const std::string text = host->Record().DescribeDevices();
    EXPECT_NE(text.find("VeskHMD: position (-1.000, -2.000, 3.000) rotation (0.000, 0.000, 0.000, 1.000)"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("Vesk Controller-Left:"), std::string::npos) << text;
    EXPECT_NE(text.find("Trigger (0.500)"), std::string::npos) << text;
    EXPECT_NE(text.find("pressed: X TriggerButton"), std::string::npos) << text;
    EXPECT_EQ(text.find("Vesk Controller-Right"), std::string::npos) << text;
}

}  // namespace
