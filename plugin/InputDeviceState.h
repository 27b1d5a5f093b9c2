// The input provider's view of the headset and the two controllers: definitions and state updates.
#pragma once

#include <cstdint>
#include <string>

#include "FetchPacer.h"
#include "IUnityXRInput.h"
#include "VeskTypes.h"

enum : UnityXRInternalInputDeviceId { kHmdDeviceId = 0, kLeftControllerId = 1, kRightControllerId = 2 };

// What the headset and the controllers define alike.
class TrackedDeviceState {
public:
    // <name>IsTracked and <name>TrackingState.
    void AddTrackingFeatures(std::string strName, UnityXRInputDeviceDefinition* definition);
    // <name>Position, Rotation, Velocity, AngularVelocity, Acceleration, AngularAcceleration.
    void AddPoseFeatures(std::string strName, std::string strUsage, UnityXRInputDeviceDefinition* definition);

protected:
    float m_HeightOffset = 0.0f;
};

class HmdDeviceState : public TrackedDeviceState {
public:
    void FillDefinition(UnityXRInputDeviceDefinition* definition);
    // Runs the core's main-thread work and, when a fetch is due, writes the headset's features.
    bool UpdateHmd(UnityXRInputDeviceState* state);

private:
    enum Target { kDevice = 0, kLeftEye = 1, kRightEye = 2, kCenterEye = 3 };

    void SetTrackingValues(uint32_t& featureIndex, UnityXRInputDeviceState* state);
    void SetTargetPose(Target target, uint32_t& featureIndex, UnityXRInputDeviceState* state, HeadPose pose);

    FetchPacer m_LastFetch;  // process-wide: neither Start, Stop nor a new connection resets it
};

class ControllerDeviceState : public TrackedDeviceState {
public:
    explicit ControllerDeviceState(UnityXRInternalInputDeviceId deviceId) : m_DeviceId(deviceId) {}

    void FillDefinition(const char* name, UnityXRInputDeviceCharacteristics characteristics,
                        UnityXRInputDeviceDefinition* definition);
    void Reset();
    void DisconnectController(UnitySubsystemHandle handle);
    void SyncConnection(UnitySubsystemHandle handle);
    bool UpdateController(UnityXRInputDeviceState* state);

private:
    const UnityXRInternalInputDeviceId m_DeviceId;
    bool m_IsConnected = false;
    bool m_ConnectionReported = false;
};

struct InputProviderState {
    UnityXRInputDeviceCharacteristics m_LeftCharacteristics = 0;
    UnityXRInputDeviceCharacteristics m_RightCharacteristics = 0;
    HmdDeviceState m_Hmd;
    ControllerDeviceState m_Left{kLeftControllerId};
    ControllerDeviceState m_Right{kRightControllerId};

    void Reset();
};
