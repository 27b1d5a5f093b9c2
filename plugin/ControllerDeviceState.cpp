/*
 * Turns one controller's record in PreviewSession into Unity XR input features. FillDefinition
 * declares the fourteen control rows of kControlFeatures, then the tracking and pose features.
 * UpdateController must write values in exactly that order, because each write takes the next
 * feature index. SyncConnection runs from the provider's Tick, reports connect and disconnect
 * edges to Unity, and sets m_IsConnected, which gates UpdateController.
 */
#include "InputDeviceState.h"
#include "InputProvider.h"
#include "PreviewSession.h"

namespace {

// Bits of ControllerData::button and ::buttonTouch.
constexpr int32_t kPrimaryBit = 0x10;    // X / A
constexpr int32_t kSecondaryBit = 0x20;  // Y / B
constexpr int32_t kMenuBit = 0x40;       // Menu / Home
// The same bit means a click in button and a touch in buttonTouch.
constexpr int32_t kJoystickBit = 0x80;
// This bit is read only from buttonTouch.
constexpr int32_t kTriggerTouchBit = 0x01;

// Raw force is compared here and divided by 10 for the axis value. A force of 5 gives axis 0.5 and
// a press; 4 gives 0.4 and no press.
constexpr int32_t kPressThreshold = 5;   // trigger and grip force counted as a button press
constexpr uint32_t kControllerTrackingState = 63;  // position, rotation and their four derivatives

// Only the feature name depends on the hand; type and usage are shared by both.
struct ControlFeature {
    const char* leftName;
    const char* rightName;
    UnityXRInputFeatureType type;
    const char* usage;
};

// Indexes 0 to 13 of a controller's definition; tracking and pose features follow.
const ControlFeature kControlFeatures[] = {
    {"Joystick", "Joystick", kUnityXRInputFeatureTypeAxis2D, "Primary2DAxis"},
    {"JoystickTouch", "JoystickTouch", kUnityXRInputFeatureTypeBinary, "Primary2DAxisTouch"},
    {"JoystickClick", "JoystickClick", kUnityXRInputFeatureTypeBinary, "Primary2DAxisClick"},
    {"BatteryLevel", "BatteryLevel", kUnityXRInputFeatureTypeAxis1D, "BatteryLevel"},
    {"X", "A", kUnityXRInputFeatureTypeBinary, "PrimaryButton"},
    {"Y", "B", kUnityXRInputFeatureTypeBinary, "SecondaryButton"},
    {"XTouch", "ATouch", kUnityXRInputFeatureTypeBinary, "PrimaryTouch"},
    {"YTouch", "BTouch", kUnityXRInputFeatureTypeBinary, "SecondaryTouch"},
    {"Menu", "Home", kUnityXRInputFeatureTypeBinary, "MenuButton"},
    {"Trigger", "Trigger", kUnityXRInputFeatureTypeAxis1D, "Trigger"},
    {"Grip", "Grip", kUnityXRInputFeatureTypeAxis1D, "Grip"},
    {"TriggerButton", "TriggerButton", kUnityXRInputFeatureTypeBinary, "TriggerButton"},
    {"GripButton", "GripButton", kUnityXRInputFeatureTypeBinary, "GripButton"},
    {"TriggerTouch", "TriggerTouch", kUnityXRInputFeatureTypeBinary, "IndexTouch"},
};

// Components are copied as they are, with none of the axis mirroring the headset pose gets.
UnityXRVector3 ToUnity(const VskVector3& v) { return {v.x, v.y, v.z}; }

}  // namespace

void ControllerDeviceState::FillDefinition(const char* name, UnityXRInputDeviceCharacteristics characteristics,
                                           UnityXRInputDeviceDefinition* definition) {
    s_Input->DeviceDefinition_SetName(definition, name);
    s_Input->DeviceDefinition_SetCharacteristics(definition, characteristics);
    for (const ControlFeature& feature : kControlFeatures) {
        // Any id other than the left controller's gets the right-hand names.
        const char* featureName = m_DeviceId == kLeftControllerId ? feature.leftName : feature.rightName;
        s_Input->DeviceDefinition_AddFeatureWithUsage(definition, featureName, feature.type, feature.usage);
    }
    // This must follow the fourteen controls, because UpdateController writes IsTracked at index
    // 14 and TrackingState at 15.
    AddTrackingFeatures("Controller", definition);
    AddPoseFeatures("Controller", "Device", definition);
}

// This only forgets that Unity was told of a connection. m_IsConnected keeps its value until the
// next SyncConnection.
void ControllerDeviceState::Reset() { m_ConnectionReported = false; }

void ControllerDeviceState::DisconnectController(UnitySubsystemHandle handle) {
    // This avoids a disconnect for a controller Unity was never told had connected.
    if (!m_ConnectionReported) return;
    Reset();
    s_Input->InputSubsystem_DeviceDisconnected(handle, m_DeviceId);
}

void ControllerDeviceState::SyncConnection(UnitySubsystemHandle handle) {
    // The flag is read on every tick, but Unity is only called on a change. Repeated ticks in the
    // same state call nothing.
    m_IsConnected = PreviewSession::GetInstance().Controller(m_DeviceId).isConnect != 0;
    if (m_IsConnected && !m_ConnectionReported) {
        s_Input->InputSubsystem_DeviceConnected(handle, m_DeviceId);
        m_ConnectionReported = true;
    } else if (!m_IsConnected && m_ConnectionReported) {
        s_Input->InputSubsystem_DeviceDisconnected(handle, m_DeviceId);
        m_ConnectionReported = false;
    }
}

bool ControllerDeviceState::UpdateController(UnityXRInputDeviceState* state) {
    PreviewSession& session = PreviewSession::GetInstance();
    // Returns false without writing any feature while the preview or this controller is down.
    if (!session.IsConnected() || !m_IsConnected) return false;

    // A copy, so every value below comes from the same snapshot of the record.
    const ControllerData r = session.Controller(m_DeviceId);
    uint32_t index = 0;
    auto binary = [&](bool value) { s_Input->DeviceState_SetBinaryValue(state, index++, value); };
    auto axis1D = [&](double value) { s_Input->DeviceState_SetAxis1DValue(state, index++, static_cast<float>(value)); };
    auto axis3D = [&](const VskVector3& value) { s_Input->DeviceState_SetAxis3DValue(state, index++, ToUnity(value)); };

    // Index 0 is the joystick. The following calls fill indexes 1 to 13 in the order of
    // kControlFeatures.
    s_Input->DeviceState_SetAxis2DValue(state, index++, UnityXRVector2{r.joyStickPos.x, r.joyStickPos.y});
    binary((r.buttonTouch & kJoystickBit) != 0);
    binary((r.button & kJoystickBit) != 0);
    // The level is a percentage: 80 becomes 0.8.
    axis1D(r.batteryLevel / 100.0);
    binary((r.button & kPrimaryBit) != 0);
    binary((r.button & kSecondaryBit) != 0);
    binary((r.buttonTouch & kPrimaryBit) != 0);
    binary((r.buttonTouch & kSecondaryBit) != 0);
    binary((r.button & kMenuBit) != 0);
    axis1D(r.triggerForce / 10.0);
    axis1D(r.gripForce / 10.0);
    // TriggerButton and GripButton come from force, not from button bits.
    binary(r.triggerForce >= kPressThreshold);
    binary(r.gripForce >= kPressThreshold);
    binary((r.buttonTouch & kTriggerTouchBit) != 0);

    // Index 14, IsTracked, is always true whatever the actual tracking.
    binary(true);
    s_Input->DeviceState_SetDiscreteStateValue(state, index++, kControllerTrackingState);
    VskVector3 position = r.position;
    // Only the position gets the height offset. Rotation and derivatives pass through unchanged.
    position.y += m_HeightOffset;
    axis3D(position);
    s_Input->DeviceState_SetRotationValue(
        state, index++, UnityXRVector4{r.rotation.x, r.rotation.y, r.rotation.z, r.rotation.w});
    axis3D(r.velocity);
    axis3D(r.angVelocity);
    axis3D(r.acceleration);
    axis3D(r.angAcceleration);
    return true;
}
