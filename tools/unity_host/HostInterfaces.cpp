/*
 * Fills the C function tables that Unity plugins expect (interface registry, graphics, D3D11, XR
 * display, XR input and trace) with free functions that carry no context. Each of those functions
 * reaches the one live HostInterfaces through a process-wide pointer, and from there its recorder,
 * its device events or its offered device. The constructor claims that pointer and the destructor
 * clears it, so every entry point is only usable between the two. Plugins look interfaces up by
 * GUID through Find, which serves the built-in tables first, subject to the offer's flags, and
 * then whatever a plugin registered itself. The recorder's yes/no answers are turned into Unity
 * status codes on the way back.
 */
#include "HostInterfaces.h"

#include <cstdarg>
#include <cstdio>
#include <stdexcept>
#include <string>

namespace unity_host {

namespace {

// The live instance that the context-free entry points reach; the constructor sets it and the
// destructor sets it back to null.
HostInterfaces* s_Active = nullptr;

// Shortcut used by every XR entry point below, so it carries the same precondition as Active(): an
// instance must be live.
HostRecorder& Recorder() { return HostInterfaces::Active().Recorder(); }

// A recorder refusal reaches the plugin as InvalidArguments, never as the generic Failure code.
UnitySubsystemErrorCode StatusOf(bool accepted) {
    return accepted ? kUnitySubsystemErrorCodeSuccess : kUnitySubsystemErrorCodeInvalidArguments;
}

// --- IUnityInterfaces ---
IUnityInterface* UNITY_INTERFACE_API GetInterface(UnityInterfaceGUID guid) { return HostInterfaces::Active().Find(guid); }
// Stores into the instance's map keyed by the GUID's two halves; registering the same GUID again
// replaces the earlier pointer.
void UNITY_INTERFACE_API RegisterInterface(UnityInterfaceGUID guid, IUnityInterface* ptr) {
    HostInterfaces::Active().Register(guid, ptr);
}
// The split forms rebuild the GUID from its two 64-bit halves and defer to the whole-GUID
// functions, so both forms share one lookup and one map.
IUnityInterface* UNITY_INTERFACE_API GetInterfaceSplit(unsigned long long high, unsigned long long low) {
    return GetInterface(UnityInterfaceGUID(high, low));
}
void UNITY_INTERFACE_API RegisterInterfaceSplit(unsigned long long high, unsigned long long low, IUnityInterface* ptr) {
    RegisterInterface(UnityInterfaceGUID(high, low), ptr);
}

// --- IUnityGraphics, IUnityGraphicsD3D11 ---
UnityGfxRenderer UNITY_INTERFACE_API GetRenderer() { return HostInterfaces::Active().GraphicsDeviceEvents().Renderer(); }
void UNITY_INTERFACE_API RegisterDeviceEventCallback(IUnityGraphicsDeviceEventCallback callback) {
    HostInterfaces::Active().GraphicsDeviceEvents().Register(callback);
}
void UNITY_INTERFACE_API UnregisterDeviceEventCallback(IUnityGraphicsDeviceEventCallback callback) {
    HostInterfaces::Active().GraphicsDeviceEvents().Unregister(callback);
}
// No event IDs are reserved: the result is 0 whatever count is asked for.
int UNITY_INTERFACE_API ReserveEventIDRange(int) { return 0; }
ID3D11Device* UNITY_INTERFACE_API GetDevice() { return HostInterfaces::Active().Device(); }
// This host's render buffers are their render-target views.
ID3D11RenderTargetView* UNITY_INTERFACE_API RTVFromRenderBuffer(UnityRenderBuffer buffer) {
    return reinterpret_cast<ID3D11RenderTargetView*>(buffer);
}

// --- IUnityXRTrace ---
void UNITY_INTERFACE_API Trace(XRLogType type, const char* format, ...) {
    // A null format is dropped without reaching the recorder.
    if (format == nullptr) return;
    va_list args;
    va_start(args, format);
    // vsnprintf consumes the va_list it is given, so the sizing pass works on a copy and leaves
    // args untouched for the formatting pass.
    va_list sizing;
    va_copy(sizing, args);
    // With a null buffer and size 0, vsnprintf writes nothing and returns the length the text
    // would have; a negative result from an encoding error leaves the text empty.
    const int length = std::vsnprintf(nullptr, 0, format, sizing);
    va_end(sizing);
    // Sized to the text alone, because the size + 1 passed below lets vsnprintf put its terminator
    // in the slot std::string keeps after its characters; for example "x=%d" with 42 gives a
    // length of 4 and a buffer size of 5.
    std::string text(length > 0 ? static_cast<size_t>(length) : 0, '\0');
    if (length > 0) std::vsnprintf(text.data(), text.size() + 1, format, args);
    va_end(args);
    // The finished text moves into the recorder, which stores it and may echo it.
    Recorder().Trace(type, std::move(text));
}

// --- IUnityXRDisplayInterface ---
UnitySubsystemErrorCode UNITY_INTERFACE_API DisplayRegisterLifecycleProvider(const char* pluginName, const char* id,
                                                                             const UnityLifecycleProvider* provider) {
    // Succeeds whenever the recorder creates a subsystem; it returns null only when the plugin
    // name, id or provider is null.
    return StatusOf(Recorder().RegisterLifecycle(SubsystemKind::Display, pluginName, id, provider) != nullptr);
}
UnitySubsystemErrorCode UNITY_INTERFACE_API RegisterProvider(UnitySubsystemHandle handle,
                                                             const UnityXRDisplayProvider* provider) {
    // The handle must name a subsystem registered earlier as Display; any other handle is answered
    // with InvalidArguments.
    return StatusOf(Recorder().RegisterDisplayProvider(handle, provider));
}
UnitySubsystemErrorCode UNITY_INTERFACE_API RegisterProviderForGraphicsThread(
    UnitySubsystemHandle handle, const UnityXRDisplayGraphicsThreadProvider* provider) {
    return StatusOf(Recorder().RegisterGraphicsProvider(handle, provider));
}
UnitySubsystemErrorCode UNITY_INTERFACE_API CreateTexture(UnitySubsystemHandle, const UnityXRRenderTextureDesc* desc,
                                                          UnityXRRenderTextureId* outTexId) {
    // Null pointers are refused here because the recorder dereferences both; otherwise the
    // recorder's own status passes through, including Failure while creations are set to fail.
    if (desc == nullptr || outTexId == nullptr) return kUnitySubsystemErrorCodeInvalidArguments;
    return Recorder().CreateTexture(*desc, outTexId);
}
UnitySubsystemErrorCode UNITY_INTERFACE_API DestroyTexture(UnitySubsystemHandle, UnityXRRenderTextureId texId) {
    return StatusOf(Recorder().DestroyTexture(texId));
}

// --- IUnityXRInputInterface ---
UnitySubsystemErrorCode UNITY_INTERFACE_API InputRegisterLifecycleProvider(const char* pluginName, const char* id,
                                                                           const UnityLifecycleProvider* provider) {
    return StatusOf(Recorder().RegisterLifecycle(SubsystemKind::Input, pluginName, id, provider) != nullptr);
}
UnitySubsystemErrorCode UNITY_INTERFACE_API RegisterInputProvider(UnitySubsystemHandle handle,
                                                                  const UnityXRInputProvider* provider) {
    return StatusOf(Recorder().RegisterInputProvider(handle, provider));
}
UnitySubsystemErrorCode UNITY_INTERFACE_API DeviceConnected(UnitySubsystemHandle, UnityXRInternalInputDeviceId id) {
    // Connection changes are always reported as successful, even for ids the recorder has never
    // seen.
    Recorder().DeviceConnected(id);
    return kUnitySubsystemErrorCodeSuccess;
}
UnitySubsystemErrorCode UNITY_INTERFACE_API DeviceDisconnected(UnitySubsystemHandle, UnityXRInternalInputDeviceId id) {
    Recorder().DeviceDisconnected(id);
    return kUnitySubsystemErrorCodeSuccess;
}
UnitySubsystemErrorCode UNITY_INTERFACE_API SetTrackingBoundary(UnitySubsystemHandle, UnityXRVector3* points,
                                                                uint32_t count) {
    // Always accepted; a null points array stores an empty boundary.
    Recorder().SetTrackingBoundary(points, count);
    return kUnitySubsystemErrorCodeSuccess;
}
void UNITY_INTERFACE_API DefinitionSetName(UnityXRInputDeviceDefinition* definition, const char* name) {
    // The definition setters ignore null arguments and give the plugin no signal that they did.
    if (definition != nullptr && name != nullptr) definition->value.name = name;
}
void UNITY_INTERFACE_API DefinitionSetCharacteristics(UnityXRInputDeviceDefinition* definition,
                                                      UnityXRInputDeviceCharacteristics characteristics) {
    if (definition != nullptr) definition->value.characteristics = characteristics;
}
UnityXRInputFeatureIndex UNITY_INTERFACE_API DefinitionAddFeatureWithUsage(UnityXRInputDeviceDefinition* definition,
                                                                           const char* name,
                                                                           UnityXRInputFeatureType type,
                                                                           const char* usage) {
    // ~0u tells the plugin the feature was not added; otherwise the index is the feature's
    // position in the list, so a third feature gets 2, and WriteState later checks writes against
    // these indices.
    if (definition == nullptr || name == nullptr || usage == nullptr) return ~0u;
    definition->value.features.push_back({name, type, usage});
    return static_cast<UnityXRInputFeatureIndex>(definition->value.features.size() - 1);
}

// Builds a type-tagged value with up to four axis components; components a type does not use stay
// 0.
FeatureValue Value(UnityXRInputFeatureType type, float a = 0, float b = 0, float c = 0, float d = 0) {
    FeatureValue value;
    value.type = type;
    value.axis[0] = a;
    value.axis[1] = b;
    value.axis[2] = c;
    value.axis[3] = d;
    return value;
}
UnitySubsystemErrorCode UNITY_INTERFACE_API SetBinaryValue(UnityXRInputDeviceState* state,
                                                           UnityXRInputFeatureIndex index, bool v) {
    // The type tag set here is what WriteState compares with the feature's declared type, so, for
    // example, writing a binary value to an Axis1D feature is refused.
    FeatureValue value = Value(kUnityXRInputFeatureTypeBinary);
    value.binary = v;
    return Recorder().WriteState(state, index, value);
}
UnitySubsystemErrorCode UNITY_INTERFACE_API SetDiscreteStateValue(UnityXRInputDeviceState* state,
                                                                  UnityXRInputFeatureIndex index, uint32_t v) {
    FeatureValue value = Value(kUnityXRInputFeatureTypeDiscreteStates);
    value.discrete = v;
    return Recorder().WriteState(state, index, value);
}
UnitySubsystemErrorCode UNITY_INTERFACE_API SetAxis1DValue(UnityXRInputDeviceState* state,
                                                           UnityXRInputFeatureIndex index, float v) {
    return Recorder().WriteState(state, index, Value(kUnityXRInputFeatureTypeAxis1D, v));
}
UnitySubsystemErrorCode UNITY_INTERFACE_API SetAxis2DValue(UnityXRInputDeviceState* state,
                                                           UnityXRInputFeatureIndex index, UnityXRVector2 v) {
    return Recorder().WriteState(state, index, Value(kUnityXRInputFeatureTypeAxis2D, v.x, v.y));
}
UnitySubsystemErrorCode UNITY_INTERFACE_API SetAxis3DValue(UnityXRInputDeviceState* state,
                                                           UnityXRInputFeatureIndex index, UnityXRVector3 v) {
    return Recorder().WriteState(state, index, Value(kUnityXRInputFeatureTypeAxis3D, v.x, v.y, v.z));
}
UnitySubsystemErrorCode UNITY_INTERFACE_API SetRotationValue(UnityXRInputDeviceState* state,
                                                             UnityXRInputFeatureIndex index, UnityXRVector4 v) {
    return Recorder().WriteState(state, index, Value(kUnityXRInputFeatureTypeRotation, v.x, v.y, v.z, v.w));
}

}  // namespace

// Throws before touching s_Active when another instance is live, so the existing instance stays
// active; the tables are value-initialized, so any entry this constructor does not assign stays
// null.
HostInterfaces::HostInterfaces(HostRecorder& recorder, InterfaceOffer offer)
    : m_Recorder(recorder), m_Offer(offer), m_DeviceEvents(offer.renderer) {
    if (s_Active != nullptr) throw std::logic_error("one Unity host per process at a time");
    s_Active = this;

    m_Registry.GetInterface = &GetInterface;
    m_Registry.RegisterInterface = &RegisterInterface;
    m_Registry.GetInterfaceSplit = &GetInterfaceSplit;
    m_Registry.RegisterInterfaceSplit = &RegisterInterfaceSplit;

    m_Graphics.GetRenderer = &GetRenderer;
    m_Graphics.RegisterDeviceEventCallback = &RegisterDeviceEventCallback;
    m_Graphics.UnregisterDeviceEventCallback = &UnregisterDeviceEventCallback;
    m_Graphics.ReserveEventIDRange = &ReserveEventIDRange;

    m_D3D11.GetDevice = &GetDevice;
    m_D3D11.RTVFromRenderBuffer = &RTVFromRenderBuffer;

    m_Display.RegisterLifecycleProvider = &DisplayRegisterLifecycleProvider;
    m_Display.RegisterProvider = &RegisterProvider;
    m_Display.RegisterProviderForGraphicsThread = &RegisterProviderForGraphicsThread;
    m_Display.CreateTexture = &CreateTexture;
    m_Display.DestroyTexture = &DestroyTexture;

    m_Input.RegisterLifecycleProvider = &InputRegisterLifecycleProvider;
    m_Input.RegisterInputProvider = &RegisterInputProvider;
    m_Input.InputSubsystem_DeviceConnected = &DeviceConnected;
    m_Input.InputSubsystem_DeviceDisconnected = &DeviceDisconnected;
    m_Input.InputSubsystem_SetTrackingBoundary = &SetTrackingBoundary;
    m_Input.DeviceDefinition_SetName = &DefinitionSetName;
    m_Input.DeviceDefinition_SetCharacteristics = &DefinitionSetCharacteristics;
    m_Input.DeviceDefinition_AddFeatureWithUsage = &DefinitionAddFeatureWithUsage;
    m_Input.DeviceState_SetBinaryValue = &SetBinaryValue;
    m_Input.DeviceState_SetDiscreteStateValue = &SetDiscreteStateValue;
    m_Input.DeviceState_SetAxis1DValue = &SetAxis1DValue;
    m_Input.DeviceState_SetAxis2DValue = &SetAxis2DValue;
    m_Input.DeviceState_SetAxis3DValue = &SetAxis3DValue;
    m_Input.DeviceState_SetRotationValue = &SetRotationValue;

    m_Trace.Trace = &Trace;
}

// Clearing the slot lets a new instance be constructed; table pointers handed out earlier must not
// be called after this.
HostInterfaces::~HostInterfaces() { s_Active = nullptr; }

// Precondition: an instance must be live, because the pointer is dereferenced without a check.
HostInterfaces& HostInterfaces::Active() { return *s_Active; }

// Graphics and D3D11 are served whatever the offer says; display, input and trace give null when
// they are not offered, and even then a plugin's registration under the same GUID is not
// consulted.
IUnityInterface* HostInterfaces::Find(const UnityInterfaceGUID& guid) {
    if (guid == GetUnityInterfaceGUID<IUnityGraphics>()) return &m_Graphics;
    if (guid == GetUnityInterfaceGUID<IUnityGraphicsD3D11>()) return &m_D3D11;
    if (guid == GetUnityInterfaceGUID<IUnityXRDisplayInterface>()) return m_Offer.display ? &m_Display : nullptr;
    if (guid == GetUnityInterfaceGUID<IUnityXRInputInterface>()) return m_Offer.input ? &m_Input : nullptr;
    if (guid == GetUnityInterfaceGUID<IUnityXRTrace>()) return m_Offer.trace ? &m_Trace : nullptr;
    // Every other GUID falls through to the interfaces plugins registered; an unknown GUID gives
    // null.
    auto it = m_Registered.find({guid.m_GUIDHigh, guid.m_GUIDLow});
    return it != m_Registered.end() ? it->second : nullptr;
}

void HostInterfaces::Register(const UnityInterfaceGUID& guid, IUnityInterface* ptr) {
    m_Registered[{guid.m_GUIDHigh, guid.m_GUIDLow}] = ptr;
}

}  // namespace unity_host
