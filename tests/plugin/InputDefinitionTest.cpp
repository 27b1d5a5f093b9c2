// The three device definitions, as Unity applications bind to them.
#include <gtest/gtest.h>

#include "PluginFixture.h"

using namespace plugin_test;
using unity_host::DeviceDefinition;
using unity_host::FeatureDefinition;

namespace {

// Short aliases for Unity's feature types keep each table row on one line; every row below pairs a
// feature name with one of these types and with the usage string Unity binds by.
constexpr auto B = kUnityXRInputFeatureTypeBinary;
constexpr auto D = kUnityXRInputFeatureTypeDiscreteStates;
constexpr auto A1 = kUnityXRInputFeatureTypeAxis1D;
constexpr auto A2 = kUnityXRInputFeatureTypeAxis2D;
constexpr auto A3 = kUnityXRInputFeatureTypeAxis3D;
constexpr auto R = kUnityXRInputFeatureTypeRotation;

// The headset's 26 features in the order the plug-in must define them: the tracking flag and
// state, then position, rotation, velocity, acceleration and their angular forms for the device,
// each eye and the centre eye. ExpectFeatures compares by index, so reordering rows here changes
// what the test demands.
const std::vector<FeatureDefinition> kHeadsetFeatures = {
    {"DeviceIsTracked", B, "IsTracked"},
    {"DeviceTrackingState", D, "TrackingState"},
    {"DevicePosition", A3, "DevicePosition"},
    {"DeviceRotation", R, "DeviceRotation"},
    {"DeviceVelocity", A3, "DeviceVelocity"},
    {"DeviceAngularVelocity", A3, "DeviceAngularVelocity"},
    {"DeviceAcceleration", A3, "DeviceAcceleration"},
    {"DeviceAngularAcceleration", A3, "DeviceAngularAcceleration"},
    {"LeftEyePosition", A3, "LeftEyePosition"},
    {"LeftEyeRotation", R, "LeftEyeRotation"},
    {"LeftEyeVelocity", A3, "LeftEyeVelocity"},
    {"LeftEyeAngularVelocity", A3, "LeftEyeAngularVelocity"},
    {"LeftEyeAcceleration", A3, "LeftEyeAcceleration"},
    {"LeftEyeAngularAcceleration", A3, "LeftEyeAngularAcceleration"},
    {"RightEyePosition", A3, "RightEyePosition"},
    {"RightEyeRotation", R, "RightEyeRotation"},
    {"RightEyeVelocity", A3, "RightEyeVelocity"},
    {"RightEyeAngularVelocity", A3, "RightEyeAngularVelocity"},
    {"RightEyeAcceleration", A3, "RightEyeAcceleration"},
    {"RightEyeAngularAcceleration", A3, "RightEyeAngularAcceleration"},
    {"CenterEyePosition", A3, "CenterEyePosition"},
    {"CenterEyeRotation", R, "CenterEyeRotation"},
    {"CenterEyeVelocity", A3, "CenterEyeVelocity"},
    {"CenterEyeAngularVelocity", A3, "CenterEyeAngularVelocity"},
    {"CenterEyeAcceleration", A3, "CenterEyeAcceleration"},
    {"CenterEyeAngularAcceleration", A3, "CenterEyeAngularAcceleration"},
};

// One controller feature row holding both hands' names; only the name may differ by hand, while
// the type and usage are shared.
struct ControllerFeature {
    const char* left;
    const char* right;
    UnityXRInputFeatureType type;
    const char* usage;
};

// All 22 controller features in definition order; five rows differ by hand, for example X on the
// left against A on the right.
const ControllerFeature kControllerFeatures[] = {
    {"Joystick", "Joystick", A2, "Primary2DAxis"},
    {"JoystickTouch", "JoystickTouch", B, "Primary2DAxisTouch"},
    {"JoystickClick", "JoystickClick", B, "Primary2DAxisClick"},
    {"BatteryLevel", "BatteryLevel", A1, "BatteryLevel"},
    {"X", "A", B, "PrimaryButton"},
    {"Y", "B", B, "SecondaryButton"},
    {"XTouch", "ATouch", B, "PrimaryTouch"},
    {"YTouch", "BTouch", B, "SecondaryTouch"},
    {"Menu", "Home", B, "MenuButton"},
    {"Trigger", "Trigger", A1, "Trigger"},
    {"Grip", "Grip", A1, "Grip"},
    {"TriggerButton", "TriggerButton", B, "TriggerButton"},
    {"GripButton", "GripButton", B, "GripButton"},
    {"TriggerTouch", "TriggerTouch", B, "IndexTouch"},
    {"ControllerIsTracked", "ControllerIsTracked", B, "IsTracked"},
    {"ControllerTrackingState", "ControllerTrackingState", D, "TrackingState"},
    {"ControllerPosition", "ControllerPosition", A3, "DevicePosition"},
    {"ControllerRotation", "ControllerRotation", R, "DeviceRotation"},
    {"ControllerVelocity", "ControllerVelocity", A3, "DeviceVelocity"},
    {"ControllerAngularVelocity", "ControllerAngularVelocity", A3, "DeviceAngularVelocity"},
    {"ControllerAcceleration", "ControllerAcceleration", A3, "DeviceAcceleration"},
    {"ControllerAngularAcceleration", "ControllerAngularAcceleration", A3, "DeviceAngularAcceleration"},
};

// Expands the shared table into one hand's feature list, keeping table order and taking the left
// or right name from each row.
std::vector<FeatureDefinition> ControllerFeatures(bool left) {
    std::vector<FeatureDefinition> features;
    for (const ControllerFeature& f : kControllerFeatures) features.push_back({left ? f.left : f.right, f.type, f.usage});
    return features;
}

// Compares two definitions field by field at each index, and tags every failure with that index
// and the expected name. The size assertion runs first so the loop never reads past the end of
// actual.
void ExpectFeatures(const std::vector<FeatureDefinition>& actual, const std::vector<FeatureDefinition>& expected) {
    ASSERT_EQ(actual.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(actual[i].name, expected[i].name) << "feature " << i;
        EXPECT_EQ(actual[i].type, expected[i].type) << "feature " << i << " " << expected[i].name;
        EXPECT_EQ(actual[i].usage, expected[i].usage) << "feature " << i << " " << expected[i].name;
    }
}

class InputDefinitionTest : public PluginHostTest {};

// Both controllers are set connected before the preview starts, so their records arrive with the
// first fetch.
TEST_F(InputDefinitionTest, DevicesAreDefinedAsUnityApplicationsBindToThem) {
    fake_core::SetControllers(MakeConnectedController(), MakeConnectedController());
    auto host = StartPreview();
    // Controllers connect on the tick after the first fetch has brought their records.
    FetchAndSettle(*host);

    struct Expected {
        UnityXRInternalInputDeviceId id;
        const char* name;
        uint32_t characteristics;
        std::vector<FeatureDefinition> features;
    };
    // Ids 0, 1 and 2 are the headset, the left controller and the right controller; the
    // characteristics are the exact masks the plug-in must report.
    const Expected devices[] = {
        {0, "VeskHMD", 0x21, kHeadsetFeatures},
        {1, "Vesk Controller-Left", 0x164, ControllerFeatures(true)},
        {2, "Vesk Controller-Right", 0x264, ControllerFeatures(false)},
    };
    for (const Expected& expected : devices) {
        SCOPED_TRACE(expected.name);
        // A failed definition status ends the whole test before Definition is read.
        ASSERT_EQ(host->Record().DefinitionStatus(expected.id), kUnitySubsystemErrorCodeSuccess);
        const std::optional<DeviceDefinition> definition = host->Record().Definition(expected.id);
        ASSERT_TRUE(definition);
        EXPECT_EQ(definition->name, expected.name);
        EXPECT_EQ(definition->characteristics, expected.characteristics);
        ExpectFeatures(definition->features, expected.features);
    }
}

// Id 3, one past the three devices, is refused with Failure. The default-constructed definition
// passed in must come back still empty, which shows nothing was partly filled.
TEST_F(InputDefinitionTest, UnknownDeviceIsRefusedAndDefinesNothing) {
    auto host = StartPreview();
    DeviceDefinition definition;
    EXPECT_EQ(host->DefineDevice(3, definition), kUnitySubsystemErrorCodeFailure);
    EXPECT_TRUE(definition.name.empty());
    EXPECT_EQ(definition.characteristics, 0u);
    EXPECT_TRUE(definition.features.empty());
}

}  // namespace
