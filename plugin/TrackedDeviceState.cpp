/*
 * Registers a tracked device's input features on a Unity XR device definition through s_Input.
 * Each feature's name is the caller's prefix plus a fixed suffix, and pose features get the same
 * suffix on their usage. For example, prefix "Left" with usage "Device" gives the feature
 * "LeftPosition" with usage "DevicePosition".
 */
#include "InputDeviceState.h"
#include "InputProvider.h"

void TrackedDeviceState::AddTrackingFeatures(std::string strName, UnityXRInputDeviceDefinition* definition) {
    s_Input->DeviceDefinition_AddFeatureWithUsage(definition, (strName + "IsTracked").c_str(),
                                                  kUnityXRInputFeatureTypeBinary, "IsTracked");
    s_Input->DeviceDefinition_AddFeatureWithUsage(definition, (strName + "TrackingState").c_str(),
                                                  kUnityXRInputFeatureTypeDiscreteStates, "TrackingState");
}

void TrackedDeviceState::AddPoseFeatures(std::string strName, std::string strUsage,
                                         UnityXRInputDeviceDefinition* definition) {
    // One row per pose feature, in the order they are added; adding a row adds that feature to
    // every pose.
    static const struct {
        const char* suffix;
        UnityXRInputFeatureType type;
    } kPoseFeatures[] = {
        {"Position", kUnityXRInputFeatureTypeAxis3D},
        {"Rotation", kUnityXRInputFeatureTypeRotation},
        {"Velocity", kUnityXRInputFeatureTypeAxis3D},
        {"AngularVelocity", kUnityXRInputFeatureTypeAxis3D},
        {"Acceleration", kUnityXRInputFeatureTypeAxis3D},
        {"AngularAcceleration", kUnityXRInputFeatureTypeAxis3D},
    };
    for (const auto& feature : kPoseFeatures) {
        s_Input->DeviceDefinition_AddFeatureWithUsage(definition, (strName + feature.suffix).c_str(), feature.type,
                                                      (strUsage + feature.suffix).c_str());
    }
}
