/*
 * Registers the "VeskVR input" subsystem with Unity and routes its callbacks to one static
 * InputProviderState. Load_Input gets the input interface and registers the lifecycle handlers,
 * and Initialize registers the provider callbacks. Start resets the state, starts the core,
 * connects the headset and sets a tracking boundary. Tick syncs controller connections,
 * UpdateDeviceState dispatches by device id, and Stop disconnects everything. Haptics and events
 * are declined, and only the device tracking origin is offered.
 */
#include "InputProvider.h"

#include "InputDeviceState.h"
#include "PreviewSession.h"
#include "ProviderContext.h"
#include "VectorMath.h"
#include "VeskXRCore.h"

// The lifecycle handlers are registered only when this is non-null, so the callbacks below use it
// unchecked.
IUnityXRInputInterface* s_Input = nullptr;

namespace {

// This is paired with kUnityPluginName when the lifecycle provider is registered.
constexpr const char* kInputSubsystemId = "VeskVR input";
// Left and right differ only in the side flag.
constexpr UnityXRInputDeviceCharacteristics kLeftControllerCharacteristics =
    kUnityXRInputDeviceCharacteristicsHeldInHand | kUnityXRInputDeviceCharacteristicsTrackedDevice |
    kUnityXRInputDeviceCharacteristicsController | kUnityXRInputDeviceCharacteristicsLeft;
constexpr UnityXRInputDeviceCharacteristics kRightControllerCharacteristics =
    kUnityXRInputDeviceCharacteristicsHeldInHand | kUnityXRInputDeviceCharacteristicsTrackedDevice |
    kUnityXRInputDeviceCharacteristicsController | kUnityXRInputDeviceCharacteristicsRight;

// Static storage, no heap: constructed at library load, never torn down before exit.
InputProviderState s_InputState;

// Only the controllers are synced here; the headset is connected once in Lifecycle_Start. While
// the preview is down, controller connection states stay as they were.
UnitySubsystemErrorCode UNITY_INTERFACE_API Tick(UnitySubsystemHandle handle, void*, UnityXRInputUpdateType) {
    for (ControllerDeviceState* controller : {&s_InputState.m_Left, &s_InputState.m_Right}) {
        if (PreviewSession::GetInstance().IsConnected()) controller->SyncConnection(handle);
    }
    return kUnitySubsystemErrorCodeSuccess;
}

// Any id outside the three known devices fails.
UnitySubsystemErrorCode UNITY_INTERFACE_API FillDeviceDefinition(UnitySubsystemHandle, void*,
                                                                 UnityXRInternalInputDeviceId deviceId,
                                                                 UnityXRInputDeviceDefinition* definition) {
    switch (deviceId) {
        case kHmdDeviceId:
            s_InputState.m_Hmd.FillDefinition(definition);
            return kUnitySubsystemErrorCodeSuccess;
        case kLeftControllerId:
            // The characteristics come from s_InputState, set by Reset, not straight from the
            // constants.
            s_InputState.m_Left.FillDefinition("Vesk Controller-Left", s_InputState.m_LeftCharacteristics, definition);
            return kUnitySubsystemErrorCodeSuccess;
        case kRightControllerId:
            s_InputState.m_Right.FillDefinition("Vesk Controller-Right", s_InputState.m_RightCharacteristics,
                                                definition);
            return kUnitySubsystemErrorCodeSuccess;
        default:
            return kUnitySubsystemErrorCodeFailure;
    }
}

UnitySubsystemErrorCode UNITY_INTERFACE_API UpdateDeviceState(UnitySubsystemHandle, void*,
                                                              UnityXRInternalInputDeviceId deviceId,
                                                              UnityXRInputUpdateType updateType,
                                                              UnityXRInputDeviceState* state) {
    // Before-render updates write nothing, so the headset's fetch pacing and controller values
    // move only on the other update types.
    if (updateType == kUnityXRInputUpdateTypeBeforeRender) return kUnitySubsystemErrorCodeSuccess;
    switch (deviceId) {
        case kHmdDeviceId:
            // The update's boolean is ignored; success is reported even when nothing was written.
            s_InputState.m_Hmd.UpdateHmd(state);
            return kUnitySubsystemErrorCodeSuccess;
        case kLeftControllerId:
            s_InputState.m_Left.UpdateController(state);
            return kUnitySubsystemErrorCodeSuccess;
        case kRightControllerId:
            s_InputState.m_Right.UpdateController(state);
            return kUnitySubsystemErrorCodeSuccess;
        default:
            return kUnitySubsystemErrorCodeFailure;
    }
}

UnitySubsystemErrorCode UNITY_INTERFACE_API HandleEvent(UnitySubsystemHandle, void*, unsigned int,
                                                        UnityXRInternalInputDeviceId, void*, unsigned int) {
    // No device events are supported.
    return kUnitySubsystemErrorCodeFailure;
}

UnitySubsystemErrorCode UNITY_INTERFACE_API HandleRecenter(UnitySubsystemHandle, void*) {
    VESK_INPUT_TRACE("[XR Input Provider]: Handle Recenter received.");
    return kUnitySubsystemErrorCodeSuccess;
}

UnitySubsystemErrorCode UNITY_INTERFACE_API HandleHapticImpulse(UnitySubsystemHandle, void*,
                                                                UnityXRInternalInputDeviceId deviceId, int channel,
                                                                float amplitude, float duration) {
    VESK_INPUT_TRACE(
        "[XR Input Provider]: Handle Haptic Impulse received with DeviceId[%llu], Channel[%i], Amplitude[%f], "
        "Duration[%f].\n",
        static_cast<unsigned long long>(deviceId), channel, static_cast<double>(amplitude),
        static_cast<double>(duration));
    // Impulses are only logged, then declined.
    return kUnitySubsystemErrorCodeFailure;
}

UnitySubsystemErrorCode UNITY_INTERFACE_API HandleHapticBuffer(UnitySubsystemHandle, void*,
                                                               UnityXRInternalInputDeviceId deviceId, int channel,
                                                               unsigned int bufferSize, const unsigned char* const) {
    VESK_INPUT_TRACE(
        "[XR Input Provider]: Handle Haptic Buffer received with DeviceId[%llu], Channel[%i], Buffer Size[%i].\n",
        static_cast<unsigned long long>(deviceId), channel, static_cast<int>(bufferSize));
    return kUnitySubsystemErrorCodeFailure;
}

UnitySubsystemErrorCode UNITY_INTERFACE_API QueryHapticCapabilities(UnitySubsystemHandle, void*,
                                                                    UnityXRInternalInputDeviceId deviceId,
                                                                    UnityXRHapticCapabilities* capabilities) {
    VESK_INPUT_TRACE("[XR Input Provider]: Query Haptic Capabilities received with DeviceId[%llu].\n",
                     static_cast<unsigned long long>(deviceId));
    // A null pointer is tolerated and success is still returned. The all-zero fields advertise no
    // haptics.
    if (capabilities != nullptr) {
        capabilities->numChannels = 0;
        capabilities->supportsImpulse = false;
        capabilities->supportsBuffer = false;
        capabilities->bufferFrequencyHz = 0;
        capabilities->bufferMaxSize = 0;
        capabilities->bufferOptimalSize = 0;
    }
    return kUnitySubsystemErrorCodeSuccess;
}

UnitySubsystemErrorCode UNITY_INTERFACE_API HandleHapticStop(UnitySubsystemHandle, void*,
                                                             UnityXRInternalInputDeviceId) {
    VESK_INPUT_TRACE("[XR Input Provider]: Handle Haptic Stop received.\n");
    return kUnitySubsystemErrorCodeSuccess;
}

UnitySubsystemErrorCode UNITY_INTERFACE_API QueryTrackingOriginMode(UnitySubsystemHandle, void*,
                                                                    UnityXRInputTrackingOriginModeFlags* mode) {
    // Device-relative is the only origin reported.
    if (mode != nullptr) *mode = kUnityXRInputTrackingOriginModeDevice;
    return kUnitySubsystemErrorCodeSuccess;
}

UnitySubsystemErrorCode UNITY_INTERFACE_API QuerySupportedTrackingOriginModes(
    UnitySubsystemHandle, void*, UnityXRInputTrackingOriginModeFlags* modes) {
    if (modes != nullptr) *modes = kUnityXRInputTrackingOriginModeDevice;
    return kUnitySubsystemErrorCodeSuccess;
}

UnitySubsystemErrorCode UNITY_INTERFACE_API SetTrackingOriginMode(UnitySubsystemHandle, void*,
                                                                  UnityXRInputTrackingOriginModeFlags mode) {
    // Any other mode is refused.
    return mode == kUnityXRInputTrackingOriginModeDevice ? kUnitySubsystemErrorCodeSuccess
                                                         : kUnitySubsystemErrorCodeFailure;
}

UnitySubsystemErrorCode UNITY_INTERFACE_API Lifecycle_Initialize(UnitySubsystemHandle handle, void*) {
    VESK_INPUT_TRACE("[XR Input Provider] Lifecycle_Initialize\n");
    // Resetting before RegisterInputProvider sets the controller characteristics before any
    // definition is requested.
    s_InputState.Reset();

    // Value-initialised, so any callback left unset is null.
    UnityXRInputProvider inputProvider{};
    inputProvider.userData = nullptr;
    inputProvider.Tick = &Tick;
    inputProvider.FillDeviceDefinition = &FillDeviceDefinition;
    inputProvider.UpdateDeviceState = &UpdateDeviceState;
    inputProvider.HandleEvent = &HandleEvent;
    inputProvider.HandleRecenter = &HandleRecenter;
    inputProvider.HandleHapticImpulse = &HandleHapticImpulse;
    inputProvider.HandleHapticBuffer = &HandleHapticBuffer;
    inputProvider.QueryHapticCapabilities = &QueryHapticCapabilities;
    inputProvider.HandleHapticStop = &HandleHapticStop;
    inputProvider.QueryTrackingOriginMode = &QueryTrackingOriginMode;
    inputProvider.QuerySupportedTrackingOriginModes = &QuerySupportedTrackingOriginModes;
    inputProvider.SetTrackingOriginMode = &SetTrackingOriginMode;
    s_Input->RegisterInputProvider(handle, &inputProvider);
    return kUnitySubsystemErrorCodeSuccess;
}

UnitySubsystemErrorCode UNITY_INTERFACE_API Lifecycle_Start(UnitySubsystemHandle handle, void*) {
    VESK_INPUT_TRACE("[XR Input Provider] Lifecycle_Start\n");
    // The application connects the preview after the subsystems have started.
    PreviewSession::GetInstance().ClearConnected();
    VSK_Start_PC();
    // This clears the reported flags, so Tick reports controller connections anew in this run.
    s_InputState.Reset();
    // The headset connects at once; the controllers connect later through Tick.
    s_Input->InputSubsystem_DeviceConnected(handle, kHmdDeviceId);

    // A square of side 2 around the origin, in the floor plane.
    UnityXRVector3 boundary[4] = {
        vmath::Vector3(-1.0f, 0.0f, 1.0f),
        vmath::Vector3(1.0f, 0.0f, 1.0f),
        vmath::Vector3(1.0f, 0.0f, -1.0f),
        vmath::Vector3(-1.0f, 0.0f, -1.0f),
    };
    // The 4 is the corner count of the boundary array above.
    s_Input->InputSubsystem_SetTrackingBoundary(handle, boundary, 4);
    return kUnitySubsystemErrorCodeSuccess;
}

void UNITY_INTERFACE_API Lifecycle_Stop(UnitySubsystemHandle handle, void*) {
    VESK_INPUT_TRACE("[XR Input Provider] Lifecycle_Stop\n");
    // The core is stopped before Unity is told of any disconnect.
    VSK_OnDestroy_PC();
    s_Input->InputSubsystem_DeviceDisconnected(handle, kHmdDeviceId);
    // Only controllers reported as connected produce a disconnect.
    s_InputState.m_Left.DisconnectController(handle);
    s_InputState.m_Right.DisconnectController(handle);
}

// Nothing to release: the state lives in static storage.
void UNITY_INTERFACE_API Lifecycle_Shutdown(UnitySubsystemHandle, void*) {
    VESK_INPUT_TRACE("[XR Input Provider] Lifecycle_Shutdown");
}

}  // namespace

void InputProviderState::Reset() {
    // Reset is where the characteristics get their values; they stay 0 until it runs.
    m_LeftCharacteristics = kLeftControllerCharacteristics;
    m_RightCharacteristics = kRightControllerCharacteristics;
    // The headset is not reset, so its FetchPacer keeps its clock across runs.
    m_Left.Reset();
    m_Right.Reset();
}

void Load_Input(IUnityInterfaces* interfaces) {
    s_Input = interfaces->Get<IUnityXRInputInterface>();
    // Without the interface, nothing is registered and s_Trace keeps its previous value.
    if (s_Input == nullptr) return;

    UnityLifecycleProvider inputLifecycleHandler{};
    inputLifecycleHandler.userData = nullptr;
    inputLifecycleHandler.Initialize = &Lifecycle_Initialize;
    inputLifecycleHandler.Start = &Lifecycle_Start;
    inputLifecycleHandler.Stop = &Lifecycle_Stop;
    inputLifecycleHandler.Shutdown = &Lifecycle_Shutdown;
    s_Input->RegisterLifecycleProvider(kUnityPluginName, kInputSubsystemId, &inputLifecycleHandler);

    // s_Trace is set after the lifecycle registration; VESK_INPUT_TRACE calls made while it is
    // null are skipped.
    s_Trace = interfaces->Get<IUnityXRTrace>();
    VESK_INPUT_TRACE("[XR Input Provider]: Load_Input.");
}
