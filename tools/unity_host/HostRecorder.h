// What the plug-in did to the Unity host: registrations, devices, state writes, textures and trace lines.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "IUnityXRDisplay.h"
#include "IUnityXRInput.h"
#include "IUnityXRTrace.h"
#include "UnitySubsystemTypes.h"

namespace unity_host {

enum class SubsystemKind { Display, Input };

// One registered lifecycle provider and the tables registered under its handle.
struct HostSubsystem {
    SubsystemKind kind = SubsystemKind::Input;
    std::string pluginName;
    std::string id;
    UnityLifecycleProvider lifecycle{};
    std::optional<UnityXRInputProvider> input;
    std::optional<UnityXRDisplayProvider> display;
    std::optional<UnityXRDisplayGraphicsThreadProvider> graphics;

    UnitySubsystemHandle Handle() { return reinterpret_cast<UnitySubsystemHandle>(this); }
};

struct FeatureDefinition {
    std::string name;
    UnityXRInputFeatureType type = kUnityXRInputFeatureTypeCustom;
    std::string usage;
    bool operator==(const FeatureDefinition& o) const { return name == o.name && type == o.type && usage == o.usage; }
};

struct DeviceDefinition {
    std::string name;
    UnityXRInputDeviceCharacteristics characteristics = 0;
    std::vector<FeatureDefinition> features;
};

// One feature value as Unity keeps it: the member that matches the type is meaningful.
struct FeatureValue {
    UnityXRInputFeatureType type = kUnityXRInputFeatureTypeCustom;
    bool binary = false;
    uint32_t discrete = 0;
    float axis[4] = {};  // axis 1D in [0], 2D in [0..1], 3D in [0..2], rotation x, y, z, w
};

struct StateWrite {
    UnityXRInternalInputDeviceId deviceId = 0;
    UnityXRInputFeatureIndex index = 0;
    FeatureValue value;
};

struct ConnectionEvent {
    UnityXRInternalInputDeviceId deviceId = 0;
    bool connected = false;
    bool operator==(const ConnectionEvent& o) const { return deviceId == o.deviceId && connected == o.connected; }
};

struct TraceLine {
    XRLogType type = kXRLogTypeLog;
    std::string text;
};

// A render texture Unity made over a native texture of the provider's. Like Unity, the host holds
// a reference to the native texture from CreateTexture to DestroyTexture.
struct TextureRecord {
    UnityXRRenderTextureId id = 0;
    UnityXRRenderTextureDesc desc{};
    bool destroyed = false;
    // References others held on the native texture when Unity was told to destroy it; -1
    // before, or without a native texture.
    int nativeRefsAtDestroy = -1;
};

}  // namespace unity_host

// Unity's opaque objects, as this host makes them.
struct UnityXRInputDeviceDefinition {
    unity_host::DeviceDefinition value;
};

struct UnityXRInputDeviceState {
    UnityXRInternalInputDeviceId deviceId = 0;
};

namespace unity_host {

class HostRecorder {
public:
    // keepHistory: every state write is kept, not only the latest value of each feature.
    explicit HostRecorder(bool keepHistory = true, bool echoTraces = false);

    // --- Calls the plug-in makes (any thread) ---
    HostSubsystem* RegisterLifecycle(SubsystemKind kind, const char* pluginName, const char* id,
                                     const UnityLifecycleProvider* provider);
    bool RegisterInputProvider(UnitySubsystemHandle handle, const UnityXRInputProvider* provider);
    bool RegisterDisplayProvider(UnitySubsystemHandle handle, const UnityXRDisplayProvider* provider);
    bool RegisterGraphicsProvider(UnitySubsystemHandle handle, const UnityXRDisplayGraphicsThreadProvider* provider);
    void DeviceConnected(UnityXRInternalInputDeviceId id);
    void DeviceDisconnected(UnityXRInternalInputDeviceId id);
    void SetTrackingBoundary(const UnityXRVector3* points, uint32_t count);
    // Refuses, and records the refusal, when the device has no definition, the index is out of
    // range or the value's type is not the feature's defined type.
    UnitySubsystemErrorCode WriteState(UnityXRInputDeviceState* state, UnityXRInputFeatureIndex index,
                                       const FeatureValue& value);
    void Trace(XRLogType type, std::string text);
    // Id 0 and failure while refusals are pending (FailTextureCreations).
    UnitySubsystemErrorCode CreateTexture(const UnityXRRenderTextureDesc& desc, UnityXRRenderTextureId* id);
    // False, and counted, for an id Unity never gave out or has already destroyed.
    bool DestroyTexture(UnityXRRenderTextureId id);

    // --- Calls the host makes while driving the plug-in ---
    HostSubsystem* FindSubsystem(SubsystemKind kind);
    std::vector<UnityXRInternalInputDeviceId> TakePendingDefinitions();
    void SetDefinition(UnityXRInternalInputDeviceId id, UnitySubsystemErrorCode status,
                       const DeviceDefinition& definition);
    UnityXRInputDeviceState* DeviceState(UnityXRInternalInputDeviceId id);
    void SetLastFrame(UnitySubsystemErrorCode status, const UnityXRNextFrameDesc& frame);
    // The native texture of a live render texture, or null.
    void* NativeTexture(UnityXRRenderTextureId id) const;
    // The next `count` CreateTexture calls fail, as Unity's do when it cannot make the texture.
    void FailTextureCreations(int count);

    // --- What tests and the program read ---
    std::vector<ConnectionEvent> ConnectionEvents() const;
    std::vector<UnityXRInternalInputDeviceId> ConnectedDevices() const;
    std::vector<UnityXRVector3> TrackingBoundary() const;
    std::optional<DeviceDefinition> Definition(UnityXRInternalInputDeviceId id) const;
    std::optional<UnitySubsystemErrorCode> DefinitionStatus(UnityXRInternalInputDeviceId id) const;
    std::optional<FeatureValue> Value(UnityXRInternalInputDeviceId id, const std::string& featureName) const;
    std::vector<StateWrite> Writes() const;
    // Accepted writes to the device's state, counted also without history.
    uint64_t WriteCount(UnityXRInternalInputDeviceId id) const;
    std::vector<StateWrite> Refusals() const;
    std::vector<TraceLine> Traces() const;
    std::vector<TextureRecord> Textures() const;
    // Render textures made and not yet destroyed.
    size_t LiveTextures() const;
    // DestroyTexture calls with an id that was not live (0, never made, or destroyed before).
    uint64_t UnknownTextureDestroys() const;
    std::optional<UnityXRNextFrameDesc> LastFrame() const;
    std::string DescribeDevices() const;
    // Forgets writes, refusals, traces and connection events; devices and definitions stay.
    void ClearHistory();

    // Releases the references held on the native textures of live render textures.
    ~HostRecorder();

private:
    struct DeviceSlot {
        bool connected = false;
        std::optional<DeviceDefinition> definition;
        std::optional<UnitySubsystemErrorCode> definitionStatus;
        std::vector<std::optional<FeatureValue>> values;
        uint64_t writes = 0;
        UnityXRInputDeviceState state;
    };

    std::optional<FeatureValue> ValueLocked(const DeviceSlot& slot, const std::string& featureName) const;

    const bool m_KeepHistory;
    const bool m_EchoTraces;
    mutable std::mutex m_Mutex;
    std::vector<std::unique_ptr<HostSubsystem>> m_Subsystems;
    std::map<UnityXRInternalInputDeviceId, DeviceSlot> m_Devices;
    std::vector<UnityXRInternalInputDeviceId> m_PendingDefinitions;
    std::vector<ConnectionEvent> m_ConnectionEvents;
    std::vector<UnityXRVector3> m_Boundary;
    std::vector<StateWrite> m_Writes;
    std::vector<StateWrite> m_Refusals;
    std::vector<TraceLine> m_Traces;
    std::vector<TextureRecord> m_Textures;
    UnityXRRenderTextureId m_NextTextureId = 1;
    int m_TextureFailures = 0;
    uint64_t m_UnknownTextureDestroys = 0;
    std::optional<UnityXRNextFrameDesc> m_LastFrame;
};

}  // namespace unity_host
