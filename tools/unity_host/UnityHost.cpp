/*
 * Drives a plug-in through Unity's lifecycle: load, initialize, start, per-frame input and
 * display, stop, shutdown and unload. m_Stage records how far it got, and the destructor unwinds
 * from there. The plug-in's registrations and writes arrive in the shared recorder, which the host
 * reads back to find subsystems and devices. Graphics-thread provider calls are posted to
 * m_Graphics, and Drain waits for them to finish.
 */
#include "UnityHost.h"

namespace unity_host {

namespace {

UnityXRFrameSetupHints DefaultHints() {
    UnityXRFrameSetupHints hints{};
    hints.appSetup.renderViewport = {0.0f, 0.0f, 1.0f, 1.0f};
    hints.appSetup.textureResolutionScale = 1.0f;
    return hints;
}

}  // namespace

UnityHost::UnityHost(Options options)
    : m_Recorder(options.keepHistory, options.echoTraces),
      m_Interfaces(m_Recorder, options.offer),
      m_Display(m_Recorder, options.offer.device, options.display),
      m_Hints(DefaultHints()),
      m_KeepHistory(options.keepHistory),
      m_Graphics(std::make_unique<GraphicsThread>(options.threaded)) {}

// Stop leaves the stage Initialized and Shutdown leaves it Loaded, so these run in order. The
// graphics thread is reset before the plug-in's unload runs.
UnityHost::~UnityHost() {
    if (m_Stage == Stage::Started) Stop();
    if (m_Stage == Stage::Initialized) Shutdown();
    m_Graphics.reset();
    if (m_Stage == Stage::Loaded) PluginUnload();
    Close();
}

bool UnityHost::Load(const std::string& path) {
    if (!Open(path)) return false;
    PluginLoad();
    return true;
}

bool UnityHost::Open(const std::string& path) {
    if (!m_Library.Open(path, m_Error)) return false;
    m_Entries = m_Library.Entries();
    m_Core = m_Library.Core();
    return true;
}

bool UnityHost::LoadNative(const std::string& path) {
    if (!m_Library.OpenNative(path, m_Error)) return false;
    m_Entries = m_Library.Entries();
    m_Core = m_Library.Core();
    PluginLoad();
    return true;
}

// The entries are used as given and m_Library stays closed; core entries come from the process's
// global scope.
void UnityHost::Attach(const PluginEntries& entries) {
    m_Entries = entries;
    m_Core = FindLoadedCore();
}

void UnityHost::PluginLoad() {
    // Without a load entry, the stage stays where it was.
    if (m_Entries.load == nullptr) return;
    m_Entries.load(m_Interfaces.Registry());
    m_Stage = Stage::Loaded;
}

void UnityHost::PluginUnload() {
    if (m_Entries.unload != nullptr) m_Entries.unload();
    // The stage becomes Unloaded even when there is no unload entry.
    m_Stage = Stage::Unloaded;
}

void UnityHost::Close() {
    m_Library.Close();
    m_Entries = PluginEntries();
    m_Core = CoreEntries();
    // The stamps hold the core's head-pose function, which may be unloaded with the library.
    m_Stamps.reset();
}

void UnityHost::Unload() {
    PluginUnload();
    Close();
}

template <typename Call>
bool UnityHost::ForEachLifecycle(Call call) {
    bool allSucceeded = true;
    for (SubsystemKind kind : {SubsystemKind::Display, SubsystemKind::Input}) {
        if (HostSubsystem* subsystem = m_Recorder.FindSubsystem(kind)) {
            allSucceeded = call(*subsystem) && allSucceeded;
        }
    }
    DefinePendingDevices();
    return allSucceeded;
}

bool UnityHost::Initialize() {
    const bool ok = ForEachLifecycle([](HostSubsystem& s) {
        return s.lifecycle.Initialize(s.Handle(), s.lifecycle.userData) == kUnitySubsystemErrorCodeSuccess;
    });
    // The stage advances even when a lifecycle call failed; the result only reports it.
    m_Stage = Stage::Initialized;
    return ok;
}

bool UnityHost::Start() {
    bool ok = ForEachLifecycle([](HostSubsystem& s) {
        return s.lifecycle.Start(s.Handle(), s.lifecycle.userData) == kUnitySubsystemErrorCodeSuccess;
    });
    if (HostSubsystem* display = Display(); display != nullptr && display->graphics) {
        m_Graphics->Post([display, &ok] {
            UnityXRRenderingCapabilities capabilities{};
            ok = display->graphics->Start(display->Handle(), display->graphics->userData, &capabilities) ==
                     kUnitySubsystemErrorCodeSuccess &&
                 ok;
        });
        // Draining before returning keeps the captured reference to ok valid.
        m_Graphics->Drain();
    }
    m_Stage = Stage::Started;
    return ok;
}

void UnityHost::Stop() {
    // Graphics stop runs first, the reverse of Start.
    if (HostSubsystem* display = Display(); display != nullptr && display->graphics) {
        m_Graphics->Post([display] { display->graphics->Stop(display->Handle(), display->graphics->userData); });
        m_Graphics->Drain();
    }
    ForEachLifecycle([](HostSubsystem& s) {
        s.lifecycle.Stop(s.Handle(), s.lifecycle.userData);
        return true;
    });
    m_Stage = Stage::Initialized;
}

void UnityHost::Shutdown() {
    // Finishes queued frame work before the subsystems shut down.
    m_Graphics->Drain();
    ForEachLifecycle([](HostSubsystem& s) {
        s.lifecycle.Shutdown(s.Handle(), s.lifecycle.userData);
        return true;
    });
    m_Stage = Stage::Loaded;
}

void UnityHost::UpdateInput() {
    // Waits for earlier posted display work, so at most one frame's work is pending when input
    // updates.
    m_Graphics->Drain();
    if (HostSubsystem* input = Input(); input != nullptr && input->input) {
        input->input->Tick(input->Handle(), input->input->userData, kUnityXRInputUpdateTypeDynamic);
        DefinePendingDevices();
        // Both update types run every frame, dynamic first.
        UpdateDevices(kUnityXRInputUpdateTypeDynamic);
        UpdateDevices(kUnityXRInputUpdateTypeBeforeRender);
    }
}

void UnityHost::Frame() {
    UpdateInput();
    if (HostSubsystem* display = Display(); display != nullptr && display->graphics) {
        // Hints and pose are copied, so later changes do not reach this frame. The work runs later
        // on the graphics thread; RunFrames waits for it.
        m_Graphics->Post([this, display, hints = m_Hints, pose = m_FramePose] {
            UnityXRDisplayGraphicsThreadProvider& gfx = *display->graphics;
            UnityXRNextFrameDesc next{};
            const UnitySubsystemErrorCode status =
                gfx.PopulateNextFrameDesc(display->Handle(), gfx.userData, &hints, &next);
            m_Recorder.SetLastFrame(status, next);
            // Eyes are rendered only for a frame description the plug-in filled successfully;
            // submit and mirror still run.
            if (status == kUnitySubsystemErrorCodeSuccess) m_Display.RenderEyes(next, pose);
            gfx.SubmitCurrentFrame(display->Handle(), gfx.userData);
            m_Display.UpdateMirror(*display);
        });
    }
}

std::vector<uint32_t> UnityHost::ReadMirror() {
    std::vector<uint32_t> texels;
    m_Graphics->Post([this, &texels] { texels = m_Display.ReadMirror(); });
    m_Graphics->Drain();
    return texels;
}

void UnityHost::RunFrames(int count) {
    for (int i = 0; i < count; ++i) Frame();
    SyncGraphics();
}

void UnityHost::SyncGraphics() { m_Graphics->Drain(); }

void UnityHost::DefinePendingDevices() {
    // Each pending id is taken once; its definition and status are stored even on failure.
    for (UnityXRInternalInputDeviceId id : m_Recorder.TakePendingDefinitions()) {
        DeviceDefinition definition;
        const UnitySubsystemErrorCode status = DefineDevice(id, definition);
        m_Recorder.SetDefinition(id, status, definition);
    }
}

UnitySubsystemErrorCode UnityHost::DefineDevice(UnityXRInternalInputDeviceId id, DeviceDefinition& definition) {
    HostSubsystem* input = Input();
    // Without an input provider, the definition stays empty.
    if (input == nullptr || !input->input) return kUnitySubsystemErrorCodeFailure;
    UnityXRInputDeviceDefinition unityDefinition;
    const UnitySubsystemErrorCode status =
        input->input->FillDeviceDefinition(input->Handle(), input->input->userData, id, &unityDefinition);
    definition = unityDefinition.value;
    return status;
}

void UnityHost::UpdateDevices(UnityXRInputUpdateType updateType) {
    HostSubsystem* input = Input();
    // The scene shows the time stamp of the pose it is rendered for: read around the headset's update.
    const bool stamp = m_Display.Options().renderEyes && updateType == kUnityXRInputUpdateTypeDynamic;
    if (stamp && !m_Stamps) m_Stamps = std::make_unique<PoseStamps>(m_Core.getPredictedHeadPose);
    // Only reached from UpdateInput, which has checked the input provider. Devices without a
    // definition are skipped.
    for (UnityXRInternalInputDeviceId id : m_Recorder.ConnectedDevices()) {
        if (!m_Recorder.Definition(id)) continue;
        const bool headset = stamp && id == 0;
        const uint64_t writesBefore = headset ? m_Recorder.WriteCount(0) : 0;
        if (headset) m_Stamps->BeforeUpdate();
        input->input->UpdateDeviceState(input->Handle(), input->input->userData, id, updateType,
                                        m_Recorder.DeviceState(id));
        if (headset) {
            m_FramePose =
                m_Stamps->AfterUpdate(m_Recorder.Value(0, "DevicePosition"), m_Recorder.Value(0, "DeviceRotation"));
            // A fetch writes the headset's features; the same pose may be fetched twice.
            if (m_KeepHistory && m_Recorder.WriteCount(0) != writesBefore) {
                // A stamp of 0 marks a fetch whose time stamp is unknown.
                m_FetchedStamps.push_back(m_FramePose.stampKnown ? m_FramePose.poseTimeStampNs : 0);
            }
        }
    }
}

void UnityHost::SendDeviceEvent(UnityGfxDeviceEventType type) { m_Interfaces.GraphicsDeviceEvents().Send(type); }

std::vector<IUnityGraphicsDeviceEventCallback> UnityHost::DeviceEventCallbacks() {
    return m_Interfaces.GraphicsDeviceEvents().Callbacks();
}

bool UnityHost::ConnectDirectPreview(const char* ip, int32_t port, int32_t fps, int32_t resolution) {
    return m_Entries.connectDirectPreview != nullptr && m_Entries.connectDirectPreview(ip, port, fps, resolution);
}

// -1 when the plug-in has no such entry.
int32_t UnityHost::GetSubmitIndex() { return m_Entries.getSubmitIndex != nullptr ? m_Entries.getSubmitIndex() : -1; }

void UnityHost::SetUserDefinedSettings(const UserDefinedSettings& settings) {
    if (m_Entries.setUserDefinedSettings != nullptr) m_Entries.setUserDefinedSettings(settings);
}

}  // namespace unity_host
