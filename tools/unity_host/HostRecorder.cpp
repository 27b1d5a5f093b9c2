/*
 * Keeps, under one mutex, a record of what plugins do through the host's interfaces: registered
 * subsystems and their provider tables, input devices with their definitions and feature values,
 * accepted and refused state writes, traces, created textures and the last frame description.
 * Registering a lifecycle creates a subsystem, and later handle-keyed calls attach input, display
 * or graphics tables to it after checking its kind. A connection queues the device id; the host
 * takes the queue with TakePendingDefinitions and stores what it fetched with SetDefinition, and
 * only after that does WriteState accept values, each checked against the feature's index and
 * type. Each created texture holds a COM reference until it is destroyed or the recorder goes
 * away. The query methods return copies taken under the lock.
 */
#include "HostRecorder.h"

#include <unknwn.h>

#include <algorithm>
#include <cstdio>
#include <sstream>

namespace unity_host {

namespace {

// Linear search comparing each subsystem's Handle() with the one given; callers hold m_Mutex.
HostSubsystem* FromHandle(const std::vector<std::unique_ptr<HostSubsystem>>& subsystems, UnitySubsystemHandle handle) {
    for (const auto& subsystem : subsystems) {
        if (subsystem->Handle() == handle) return subsystem.get();
    }
    return nullptr;
}

// Writes the values in parentheses with three decimals, for example {1, -0.5} becomes "(1.000,
// -0.500)".
void AppendFloats(std::ostringstream& out, const float* values, int count) {
    out << '(';
    for (int i = 0; i < count; ++i) {
        char text[32];
        std::snprintf(text, sizeof(text), "%s%.3f", i ? ", " : "", static_cast<double>(values[i] + 0.0f));  // + 0: no "-0.000"
        out << text;
    }
    out << ')';
}

}  // namespace

// keepHistory decides only whether accepted writes are appended to m_Writes, while refusals and
// traces are kept either way; echoTraces prints each trace to stdout.
HostRecorder::HostRecorder(bool keepHistory, bool echoTraces) : m_KeepHistory(keepHistory), m_EchoTraces(echoTraces) {}

HostSubsystem* HostRecorder::RegisterLifecycle(SubsystemKind kind, const char* pluginName, const char* id,
                                               const UnityLifecycleProvider* provider) {
    // The provider table is copied, so the plugin need not keep its own alive; the returned
    // pointer stays valid after later registrations because the vector owns subsystems through
    // unique_ptr.
    if (pluginName == nullptr || id == nullptr || provider == nullptr) return nullptr;
    auto subsystem = std::make_unique<HostSubsystem>();
    subsystem->kind = kind;
    subsystem->pluginName = pluginName;
    subsystem->id = id;
    subsystem->lifecycle = *provider;
    std::lock_guard<std::mutex> lock(m_Mutex);
    m_Subsystems.push_back(std::move(subsystem));
    return m_Subsystems.back().get();
}

bool HostRecorder::RegisterInputProvider(UnitySubsystemHandle handle, const UnityXRInputProvider* provider) {
    std::lock_guard<std::mutex> lock(m_Mutex);
    HostSubsystem* subsystem = FromHandle(m_Subsystems, handle);
    // The handle must name an existing subsystem of the matching kind; registering again
    // overwrites the earlier table.
    if (subsystem == nullptr || provider == nullptr || subsystem->kind != SubsystemKind::Input) return false;
    subsystem->input = *provider;
    return true;
}

bool HostRecorder::RegisterDisplayProvider(UnitySubsystemHandle handle, const UnityXRDisplayProvider* provider) {
    std::lock_guard<std::mutex> lock(m_Mutex);
    HostSubsystem* subsystem = FromHandle(m_Subsystems, handle);
    if (subsystem == nullptr || provider == nullptr || subsystem->kind != SubsystemKind::Display) return false;
    subsystem->display = *provider;
    return true;
}

bool HostRecorder::RegisterGraphicsProvider(UnitySubsystemHandle handle,
                                            const UnityXRDisplayGraphicsThreadProvider* provider) {
    std::lock_guard<std::mutex> lock(m_Mutex);
    HostSubsystem* subsystem = FromHandle(m_Subsystems, handle);
    if (subsystem == nullptr || provider == nullptr || subsystem->kind != SubsystemKind::Display) return false;
    subsystem->graphics = *provider;
    return true;
}

void HostRecorder::DeviceConnected(UnityXRInternalInputDeviceId id) {
    std::lock_guard<std::mutex> lock(m_Mutex);
    // Every call is logged, but an id is queued for a definition only when its slot was not
    // already connected, so a repeated connect queues it once and a reconnect after a disconnect
    // queues it again.
    m_ConnectionEvents.push_back({id, true});
    DeviceSlot& slot = m_Devices[id];
    slot.state.deviceId = id;
    if (!slot.connected) m_PendingDefinitions.push_back(id);
    slot.connected = true;
}

void HostRecorder::DeviceDisconnected(UnityXRInternalInputDeviceId id) {
    std::lock_guard<std::mutex> lock(m_Mutex);
    // Unknown ids are still logged; the slot and any definition stay, but a definition not yet
    // fetched is taken out of the queue.
    m_ConnectionEvents.push_back({id, false});
    auto it = m_Devices.find(id);
    if (it != m_Devices.end()) it->second.connected = false;
    m_PendingDefinitions.erase(std::remove(m_PendingDefinitions.begin(), m_PendingDefinitions.end(), id),
                               m_PendingDefinitions.end());
}

void HostRecorder::SetTrackingBoundary(const UnityXRVector3* points, uint32_t count) {
    std::lock_guard<std::mutex> lock(m_Mutex);
    // A null array stores an empty boundary; otherwise count points are copied.
    m_Boundary.assign(points, points + (points != nullptr ? count : 0));
}

UnitySubsystemErrorCode HostRecorder::WriteState(UnityXRInputDeviceState* state, UnityXRInputFeatureIndex index,
                                                 const FeatureValue& value) {
    std::lock_guard<std::mutex> lock(m_Mutex);
    // The log entry uses ~0u as the device id when the state is null.
    const StateWrite write{state != nullptr ? state->deviceId : ~0u, index, value};
    auto it = state != nullptr ? m_Devices.find(state->deviceId) : m_Devices.end();
    // Accepted only for a known device with a successfully stored definition, an index inside its
    // feature list and the declared type; for example, a write to index 3 of a device with three
    // features is refused.
    const bool accepted = it != m_Devices.end() && it->second.definition &&
                          index < it->second.definition->features.size() &&
                          it->second.definition->features[index].type == value.type;
    if (!accepted) {
        m_Refusals.push_back(write);
        return kUnitySubsystemErrorCodeInvalidArguments;
    }
    // values was sized to the feature list in SetDefinition, so the checked index is always inside
    // it.
    it->second.values[index] = value;
    ++it->second.writes;
    if (m_KeepHistory) m_Writes.push_back(write);
    return kUnitySubsystemErrorCodeSuccess;
}

void HostRecorder::Trace(XRLogType type, std::string text) {
    // Echoes before taking the lock and adds a newline only when one is missing: "ready" prints as
    // "ready\n" and "ready\n" prints unchanged.
    if (m_EchoTraces) std::printf("%s%s", text.c_str(), !text.empty() && text.back() == '\n' ? "" : "\n");
    std::lock_guard<std::mutex> lock(m_Mutex);
    m_Traces.push_back({type, std::move(text)});
}

namespace {

// A native texture pointer is the address of a COM object, whose first base is IUnknown.
IUnknown* NativeObject(const UnityXRRenderTextureDesc& desc) { return static_cast<IUnknown*>(desc.color.nativePtr); }

}  // namespace

// Drops the reference CreateTexture added for every texture still live; destroyed ones already
// gave theirs back in DestroyTexture.
HostRecorder::~HostRecorder() {
    for (TextureRecord& texture : m_Textures) {
        if (!texture.destroyed && NativeObject(texture.desc) != nullptr) NativeObject(texture.desc)->Release();
    }
}

UnitySubsystemErrorCode HostRecorder::CreateTexture(const UnityXRRenderTextureDesc& desc, UnityXRRenderTextureId* id) {
    std::lock_guard<std::mutex> lock(m_Mutex);
    // Each armed failure is used up by one creation, which fails before any reference or id is
    // taken; after FailTextureCreations(2), the next two creations fail and the third succeeds.
    if (m_TextureFailures > 0) {
        --m_TextureFailures;
        return kUnitySubsystemErrorCodeFailure;
    }
    // The reference keeps the native object alive after the plugin releases its own, until
    // DestroyTexture.
    if (IUnknown* native = NativeObject(desc)) native->AddRef();
    // Ids come from a counter and are never reused; -1 means no reference count has been taken
    // yet.
    m_Textures.push_back({m_NextTextureId, desc, false, -1});
    *id = m_NextTextureId++;
    return kUnitySubsystemErrorCodeSuccess;
}

bool HostRecorder::DestroyTexture(UnityXRRenderTextureId id) {
    std::lock_guard<std::mutex> lock(m_Mutex);
    for (TextureRecord& texture : m_Textures) {
        // Only a live record matches, so destroying the same id twice counts as unknown the second
        // time and returns false.
        if (texture.id == id && !texture.destroyed) {
            texture.destroyed = true;
            if (IUnknown* native = NativeObject(texture.desc)) {
                // Counted with a reference of ours added and our own: what remains is the others'.
                native->AddRef();
                // With one reference held by the plugin plus ours, AddRef raises the count to 3,
                // Release returns 2, and 2 - 1 records 1 for the others; the Release below then
                // drops ours.
                texture.nativeRefsAtDestroy = static_cast<int>(native->Release()) - 1;
                native->Release();
            }
            return true;
        }
    }
    ++m_UnknownTextureDestroys;
    return false;
}

// Null for unknown or destroyed ids; the pointer comes back without a reference added.
void* HostRecorder::NativeTexture(UnityXRRenderTextureId id) const {
    std::lock_guard<std::mutex> lock(m_Mutex);
    for (const TextureRecord& texture : m_Textures) {
        if (texture.id == id && !texture.destroyed) return texture.desc.color.nativePtr;
    }
    return nullptr;
}

// Replaces any count that remains rather than adding to it.
void HostRecorder::FailTextureCreations(int count) {
    std::lock_guard<std::mutex> lock(m_Mutex);
    m_TextureFailures = count;
}

size_t HostRecorder::LiveTextures() const {
    std::lock_guard<std::mutex> lock(m_Mutex);
    return static_cast<size_t>(std::count_if(m_Textures.begin(), m_Textures.end(),
                                             [](const TextureRecord& t) { return !t.destroyed; }));
}

uint64_t HostRecorder::UnknownTextureDestroys() const {
    std::lock_guard<std::mutex> lock(m_Mutex);
    return m_UnknownTextureDestroys;
}

// Returns the first subsystem registered with that kind; later ones of the same kind are not
// reached.
HostSubsystem* HostRecorder::FindSubsystem(SubsystemKind kind) {
    std::lock_guard<std::mutex> lock(m_Mutex);
    for (const auto& subsystem : m_Subsystems) {
        if (subsystem->kind == kind) return subsystem.get();
    }
    return nullptr;
}

std::vector<UnityXRInternalInputDeviceId> HostRecorder::TakePendingDefinitions() {
    std::lock_guard<std::mutex> lock(m_Mutex);
    std::vector<UnityXRInternalInputDeviceId> pending;
    // Swapping empties the queue in one step under the lock, so each queued id is handed out once
    // until it connects again.
    pending.swap(m_PendingDefinitions);
    return pending;
}

void HostRecorder::SetDefinition(UnityXRInternalInputDeviceId id, UnitySubsystemErrorCode status,
                                 const DeviceDefinition& definition) {
    std::lock_guard<std::mutex> lock(m_Mutex);
    // Creates the slot if needed and records the status even on failure; a failed fetch leaves any
    // earlier definition and values as they were, while a successful one resets every value to
    // unset.
    DeviceSlot& slot = m_Devices[id];
    slot.state.deviceId = id;
    slot.definitionStatus = status;
    if (status != kUnitySubsystemErrorCodeSuccess) return;
    slot.definition = definition;
    slot.values.assign(definition.features.size(), std::nullopt);
}

UnityXRInputDeviceState* HostRecorder::DeviceState(UnityXRInternalInputDeviceId id) {
    std::lock_guard<std::mutex> lock(m_Mutex);
    auto it = m_Devices.find(id);
    // std::map nodes do not move on insertion and this file erases no slots, so the pointer stays
    // valid after the lock is released.
    return it != m_Devices.end() ? &it->second.state : nullptr;
}

void HostRecorder::SetLastFrame(UnitySubsystemErrorCode status, const UnityXRNextFrameDesc& frame) {
    std::lock_guard<std::mutex> lock(m_Mutex);
    // Only successful frames replace the last one; a failed call keeps the previous description.
    if (status == kUnitySubsystemErrorCodeSuccess) m_LastFrame = frame;
}

std::vector<ConnectionEvent> HostRecorder::ConnectionEvents() const {
    std::lock_guard<std::mutex> lock(m_Mutex);
    return m_ConnectionEvents;
}

std::vector<UnityXRInternalInputDeviceId> HostRecorder::ConnectedDevices() const {
    std::lock_guard<std::mutex> lock(m_Mutex);
    std::vector<UnityXRInternalInputDeviceId> ids;
    for (const auto& [id, slot] : m_Devices) {
        if (slot.connected) ids.push_back(id);
    }
    return ids;
}

std::vector<UnityXRVector3> HostRecorder::TrackingBoundary() const {
    std::lock_guard<std::mutex> lock(m_Mutex);
    return m_Boundary;
}

std::optional<DeviceDefinition> HostRecorder::Definition(UnityXRInternalInputDeviceId id) const {
    std::lock_guard<std::mutex> lock(m_Mutex);
    auto it = m_Devices.find(id);
    return it != m_Devices.end() ? it->second.definition : std::nullopt;
}

std::optional<UnitySubsystemErrorCode> HostRecorder::DefinitionStatus(UnityXRInternalInputDeviceId id) const {
    std::lock_guard<std::mutex> lock(m_Mutex);
    auto it = m_Devices.find(id);
    return it != m_Devices.end() ? it->second.definitionStatus : std::nullopt;
}

// Callers hold the lock; the first feature with the name wins, and nullopt also means the feature
// is defined but never written.
std::optional<FeatureValue> HostRecorder::ValueLocked(const DeviceSlot& slot, const std::string& featureName) const {
    if (!slot.definition) return std::nullopt;
    const auto& features = slot.definition->features;
    for (size_t i = 0; i < features.size(); ++i) {
        if (features[i].name == featureName) return slot.values[i];
    }
    return std::nullopt;
}

std::optional<FeatureValue> HostRecorder::Value(UnityXRInternalInputDeviceId id, const std::string& featureName) const {
    std::lock_guard<std::mutex> lock(m_Mutex);
    auto it = m_Devices.find(id);
    return it != m_Devices.end() ? ValueLocked(it->second, featureName) : std::nullopt;
}

std::vector<StateWrite> HostRecorder::Writes() const {
    std::lock_guard<std::mutex> lock(m_Mutex);
    return m_Writes;
}

uint64_t HostRecorder::WriteCount(UnityXRInternalInputDeviceId id) const {
    std::lock_guard<std::mutex> lock(m_Mutex);
    auto it = m_Devices.find(id);
    return it != m_Devices.end() ? it->second.writes : 0;
}

std::vector<StateWrite> HostRecorder::Refusals() const {
    std::lock_guard<std::mutex> lock(m_Mutex);
    return m_Refusals;
}

std::vector<TraceLine> HostRecorder::Traces() const {
    std::lock_guard<std::mutex> lock(m_Mutex);
    return m_Traces;
}

std::vector<TextureRecord> HostRecorder::Textures() const {
    std::lock_guard<std::mutex> lock(m_Mutex);
    return m_Textures;
}

std::optional<UnityXRNextFrameDesc> HostRecorder::LastFrame() const {
    std::lock_guard<std::mutex> lock(m_Mutex);
    return m_LastFrame;
}

// Clears only the logs; devices, definitions, values, per-device write counts and textures remain.
void HostRecorder::ClearHistory() {
    std::lock_guard<std::mutex> lock(m_Mutex);
    m_Writes.clear();
    m_Refusals.clear();
    m_Traces.clear();
    m_ConnectionEvents.clear();
}

// One line per connected device with a definition, for example "Hand: trigger (0.500) position
// (0.000, 1.200, 0.000) pressed: grip".
std::string HostRecorder::DescribeDevices() const {
    std::lock_guard<std::mutex> lock(m_Mutex);
    std::ostringstream out;
    for (const auto& [id, slot] : m_Devices) {
        if (!slot.connected || !slot.definition) continue;
        out << slot.definition->name << ':';
        std::ostringstream pressed;
        bool anyValue = false;
        const auto& features = slot.definition->features;
        for (size_t i = 0; i < features.size(); ++i) {
            const FeatureDefinition& feature = features[i];
            const std::optional<FeatureValue>& value = slot.values[i];
            if (!value) continue;
            anyValue = true;
            switch (feature.type) {
                case kUnityXRInputFeatureTypeBinary:
                    // Binary features whose usage is IsTracked are left out of the pressed list.
                    if (value->binary && feature.usage != "IsTracked") pressed << ' ' << feature.name;
                    break;
                case kUnityXRInputFeatureTypeAxis1D:
                    out << ' ' << feature.name << ' ';
                    AppendFloats(out, value->axis, 1);
                    break;
                case kUnityXRInputFeatureTypeAxis2D:
                    out << ' ' << feature.name << ' ';
                    AppendFloats(out, value->axis, 2);
                    break;
                case kUnityXRInputFeatureTypeAxis3D:
                case kUnityXRInputFeatureTypeRotation:
                    // Only the device's own pose; eye poses and derivatives would drown it.
                    if (feature.usage == "DevicePosition" || feature.usage == "DeviceRotation") {
                        out << ' ' << (feature.type == kUnityXRInputFeatureTypeRotation ? "rotation " : "position ");
                        AppendFloats(out, value->axis, feature.type == kUnityXRInputFeatureTypeRotation ? 4 : 3);
                    }
                    break;
                default:
                    break;
            }
        }
        // Marks a device that has a definition but no value written yet.
        if (!anyValue) out << " (no state yet)";
        const std::string pressedText = pressed.str();
        if (!pressedText.empty()) out << " pressed:" << pressedText;
        out << '\n';
    }
    return out.str();
}

}  // namespace unity_host
