// Unity's XR input interface: device definitions, device state and the provider table.
#pragma once

#include <cstddef>
#include <cstdint>

#include "UnitySubsystemTypes.h"
#include "UnityXRTypes.h"

// Device ids are plain 32-bit values. The same id goes to DeviceConnected and DeviceDisconnected
// and comes back to every per-device callback of the provider.
typedef uint32_t UnityXRInternalInputDeviceId;
// This index is returned by DeviceDefinition_AddFeatureWithUsage. It is then passed to the
// DeviceState setters to address that same feature.
typedef uint32_t UnityXRInputFeatureIndex;

// Each setter of the interface takes one value type. Binary takes bool, DiscreteStates takes
// uint32_t and Axis1D takes float. Axis2D and Axis3D take the two- and three-component vectors,
// and Rotation takes UnityXRVector4. Custom has no setter here.
enum UnityXRInputFeatureType : int32_t {
    kUnityXRInputFeatureTypeCustom = 0,
    kUnityXRInputFeatureTypeBinary = 1,
    kUnityXRInputFeatureTypeDiscreteStates = 2,
    kUnityXRInputFeatureTypeAxis1D = 3,
    kUnityXRInputFeatureTypeAxis2D = 4,
    kUnityXRInputFeatureTypeAxis3D = 5,
    kUnityXRInputFeatureTypeRotation = 6,
};

// Each characteristic is its own bit, so they combine with OR. For example, HeldInHand |
// Controller | Left gives 4 | 64 | 256 = 324, which is passed to
// DeviceDefinition_SetCharacteristics.
typedef uint32_t UnityXRInputDeviceCharacteristics;
enum : uint32_t {
    kUnityXRInputDeviceCharacteristicsNone = 0,
    kUnityXRInputDeviceCharacteristicsHeadMounted = 1u << 0,
    kUnityXRInputDeviceCharacteristicsCamera = 1u << 1,
    kUnityXRInputDeviceCharacteristicsHeldInHand = 1u << 2,
    kUnityXRInputDeviceCharacteristicsHandTracking = 1u << 3,
    kUnityXRInputDeviceCharacteristicsEyeTracking = 1u << 4,
    kUnityXRInputDeviceCharacteristicsTrackedDevice = 1u << 5,
    kUnityXRInputDeviceCharacteristicsController = 1u << 6,
    kUnityXRInputDeviceCharacteristicsTrackingReference = 1u << 7,
    kUnityXRInputDeviceCharacteristicsLeft = 1u << 8,
    kUnityXRInputDeviceCharacteristicsRight = 1u << 9,
};

// Both Tick and UpdateDeviceState receive this value, so a state update can differ between the two
// kinds of update.
enum UnityXRInputUpdateType : int32_t {
    kUnityXRInputUpdateTypeDynamic = 0,
    kUnityXRInputUpdateTypeBeforeRender = 1,
};

// These are bit flags. QuerySupportedTrackingOriginModes can report several at once, for example
// Device | Floor = 3. Unknown (0) sets no bit.
typedef uint32_t UnityXRInputTrackingOriginModeFlags;
enum : uint32_t {
    kUnityXRInputTrackingOriginModeUnknown = 0,
    kUnityXRInputTrackingOriginModeDevice = 1u << 0,
    kUnityXRInputTrackingOriginModeFloor = 1u << 1,
    kUnityXRInputTrackingOriginModeTrackingReference = 1u << 2,
    kUnityXRInputTrackingOriginModeUnbounded = 1u << 3,
};

// Unity's own objects, only ever handled by pointer.
struct UnityXRInputDeviceDefinition;
// These types are never defined here. The provider reads or writes them only through the
// DeviceDefinition_ and DeviceState_ functions of IUnityXRInputInterface.
struct UnityXRInputDeviceState;
struct UnityXRInputDeviceConfig;

// The layout is 20 bytes: numChannels at 0, the two bools at 4 and 5, and 2 bytes of padding. The
// three buffer fields follow at 8, 12 and 16.
struct UnityXRHapticCapabilities {
    uint32_t numChannels;
    bool supportsImpulse;
    bool supportsBuffer;
    uint32_t bufferFrequencyHz;
    uint32_t bufferMaxSize;
    uint32_t bufferOptimalSize;
};

// This table holds userData and fourteen callbacks, 15 pointer slots in all. Counting from
// userData at slot 0, Tick is 1, FillDeviceDefinition 2, UpdateDeviceConfig 3 and
// UpdateDeviceState 4. SetTrackingOriginMode is 13 and TryGetDeviceStateAtTime is 14. The asserts
// at the end check these positions.
struct UnityXRInputProvider {
    void* userData;
    UnitySubsystemErrorCode(UNITY_INTERFACE_API* Tick)(UnitySubsystemHandle handle, void* userData,
                                                       UnityXRInputUpdateType updateType);
    // The definition is opaque, so the provider fills it by calling DeviceDefinition_SetName,
    // DeviceDefinition_SetCharacteristics and DeviceDefinition_AddFeatureWithUsage on this
    // pointer.
    UnitySubsystemErrorCode(UNITY_INTERFACE_API* FillDeviceDefinition)(UnitySubsystemHandle handle, void* userData,
                                                                       UnityXRInternalInputDeviceId deviceId,
                                                                       UnityXRInputDeviceDefinition* definition);
    UnitySubsystemErrorCode(UNITY_INTERFACE_API* UpdateDeviceConfig)(UnitySubsystemHandle handle, void* userData,
                                                                     UnityXRInternalInputDeviceId deviceId,
                                                                     UnityXRInputDeviceConfig* config);
    // The state is opaque too. The provider writes each feature's value through the
    // DeviceState_Set functions, using the indices returned when the definition was filled.
    UnitySubsystemErrorCode(UNITY_INTERFACE_API* UpdateDeviceState)(UnitySubsystemHandle handle, void* userData,
                                                                    UnityXRInternalInputDeviceId deviceId,
                                                                    UnityXRInputUpdateType updateType,
                                                                    UnityXRInputDeviceState* state);
    // buffer and size travel together, and size gives the byte length of buffer.
    UnitySubsystemErrorCode(UNITY_INTERFACE_API* HandleEvent)(UnitySubsystemHandle handle, void* userData,
                                                              unsigned int eventType,
                                                              UnityXRInternalInputDeviceId deviceId, void* buffer,
                                                              unsigned int size);
    UnitySubsystemErrorCode(UNITY_INTERFACE_API* HandleRecenter)(UnitySubsystemHandle handle, void* userData);
    UnitySubsystemErrorCode(UNITY_INTERFACE_API* HandleHapticImpulse)(UnitySubsystemHandle handle, void* userData,
                                                                      UnityXRInternalInputDeviceId deviceId,
                                                                      int channel, float amplitude, float duration);
    // bufferSize gives the number of bytes in buffer. Both pointer and data are const, so the
    // callee only reads the samples.
    UnitySubsystemErrorCode(UNITY_INTERFACE_API* HandleHapticBuffer)(UnitySubsystemHandle handle, void* userData,
                                                                     UnityXRInternalInputDeviceId deviceId,
                                                                     int channel, unsigned int bufferSize,
                                                                     const unsigned char* const buffer);
    // The callee writes the device's haptic limits into the caller's UnityXRHapticCapabilities
    // record.
    UnitySubsystemErrorCode(UNITY_INTERFACE_API* QueryHapticCapabilities)(UnitySubsystemHandle handle,
                                                                          void* userData,
                                                                          UnityXRInternalInputDeviceId deviceId,
                                                                          UnityXRHapticCapabilities* capabilities);
    UnitySubsystemErrorCode(UNITY_INTERFACE_API* HandleHapticStop)(UnitySubsystemHandle handle, void* userData,
                                                                   UnityXRInternalInputDeviceId deviceId);
    // The query callbacks return their result through the pointer argument. SetTrackingOriginMode
    // takes the flags by value.
    UnitySubsystemErrorCode(UNITY_INTERFACE_API* QueryTrackingOriginMode)(
        UnitySubsystemHandle handle, void* userData, UnityXRInputTrackingOriginModeFlags* trackingOriginMode);
    UnitySubsystemErrorCode(UNITY_INTERFACE_API* QuerySupportedTrackingOriginModes)(
        UnitySubsystemHandle handle, void* userData, UnityXRInputTrackingOriginModeFlags* supportedTrackingOriginModes);
    UnitySubsystemErrorCode(UNITY_INTERFACE_API* SetTrackingOriginMode)(
        UnitySubsystemHandle handle, void* userData, UnityXRInputTrackingOriginModeFlags trackingOriginMode);
    // The time is a 64-bit UnityXRTimeStamp. The result is written into the same opaque state type
    // that UpdateDeviceState fills.
    UnitySubsystemErrorCode(UNITY_INTERFACE_API* TryGetDeviceStateAtTime)(UnitySubsystemHandle handle,
                                                                          void* userData, UnityXRTimeStamp time,
                                                                          UnityXRInternalInputDeviceId deviceId,
                                                                          UnityXRInputDeviceState* state);
};

// This is the input interface obtained through IUnityInterfaces::Get. It holds the registration
// calls, the connect and disconnect notices, and the functions that build definitions and write
// state.
UNITY_DECLARE_INTERFACE(IUnityXRInputInterface) {
    UnitySubsystemErrorCode(UNITY_INTERFACE_API* RegisterLifecycleProvider)(const char* pluginName, const char* id,
                                                                            const UnityLifecycleProvider* provider);
    UnitySubsystemErrorCode(UNITY_INTERFACE_API* RegisterInputProvider)(UnitySubsystemHandle handle,
                                                                        const UnityXRInputProvider* provider);
    UnitySubsystemErrorCode(UNITY_INTERFACE_API* InputSubsystem_DeviceConnected)(
        UnitySubsystemHandle handle, UnityXRInternalInputDeviceId deviceId);
    UnitySubsystemErrorCode(UNITY_INTERFACE_API* InputSubsystem_DeviceDisconnected)(
        UnitySubsystemHandle handle, UnityXRInternalInputDeviceId deviceId);
    // boundaryPoints points to boundaryCount vectors.
    UnitySubsystemErrorCode(UNITY_INTERFACE_API* InputSubsystem_SetTrackingBoundary)(
        UnitySubsystemHandle handle, UnityXRVector3* boundaryPoints, uint32_t boundaryCount);

    void(UNITY_INTERFACE_API* DeviceDefinition_SetName)(UnityXRInputDeviceDefinition* definition, const char* name);
    void(UNITY_INTERFACE_API* DeviceDefinition_SetCharacteristics)(UnityXRInputDeviceDefinition* definition,
                                                                   UnityXRInputDeviceCharacteristics characteristics);
    // The returned index must be kept. It is the only way to address this feature later in the
    // DeviceState setters.
    UnityXRInputFeatureIndex(UNITY_INTERFACE_API* DeviceDefinition_AddFeatureWithUsage)(
        UnityXRInputDeviceDefinition* definition, const char* name, UnityXRInputFeatureType featureType,
        const char* usage);

    // The setters take the state pointer given to UpdateDeviceState or TryGetDeviceStateAtTime,
    // together with an index from AddFeatureWithUsage.
    UnitySubsystemErrorCode(UNITY_INTERFACE_API* DeviceState_SetBinaryValue)(UnityXRInputDeviceState* state,
                                                                             UnityXRInputFeatureIndex index,
                                                                             bool value);
    UnitySubsystemErrorCode(UNITY_INTERFACE_API* DeviceState_SetDiscreteStateValue)(UnityXRInputDeviceState* state,
                                                                                    UnityXRInputFeatureIndex index,
                                                                                    uint32_t value);
    UnitySubsystemErrorCode(UNITY_INTERFACE_API* DeviceState_SetAxis1DValue)(UnityXRInputDeviceState* state,
                                                                             UnityXRInputFeatureIndex index,
                                                                             float value);
    UnitySubsystemErrorCode(UNITY_INTERFACE_API* DeviceState_SetAxis2DValue)(UnityXRInputDeviceState* state,
                                                                             UnityXRInputFeatureIndex index,
                                                                             UnityXRVector2 value);
    UnitySubsystemErrorCode(UNITY_INTERFACE_API* DeviceState_SetAxis3DValue)(UnityXRInputDeviceState* state,
                                                                             UnityXRInputFeatureIndex index,
                                                                             UnityXRVector3 value);
    UnitySubsystemErrorCode(UNITY_INTERFACE_API* DeviceState_SetRotationValue)(UnityXRInputDeviceState* state,
                                                                               UnityXRInputFeatureIndex index,
                                                                               UnityXRVector4 value);
};
UNITY_REGISTER_INTERFACE_GUID(0x2B53FA871CDA6802, 0x942BCA0C8EF13193, IUnityXRInputInterface)

static_assert(sizeof(UnityXRInputFeatureType) == 4, "feature types are 32-bit");
// These checks pin the 20-byte layout described at UnityXRHapticCapabilities.
static_assert(sizeof(UnityXRHapticCapabilities) == 20, "haptic capabilities layout");
static_assert(offsetof(UnityXRHapticCapabilities, supportsBuffer) == 5, "haptic capabilities layout");
static_assert(offsetof(UnityXRHapticCapabilities, bufferFrequencyHz) == 8, "haptic capabilities layout");
// Slot counts are written in pointer sizes, so they hold on any pointer width as long as the field
// order stays as written.
static_assert(sizeof(UnityXRInputProvider) == 15 * sizeof(void*), "input provider table layout");
static_assert(offsetof(UnityXRInputProvider, UpdateDeviceState) == 4 * sizeof(void*), "input provider table layout");
static_assert(offsetof(UnityXRInputProvider, SetTrackingOriginMode) == 13 * sizeof(void*),
              "input provider table layout");
