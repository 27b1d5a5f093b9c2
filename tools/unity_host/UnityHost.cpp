#include "UnityHost.h"

namespace unity_host {

UnityHost::UnityHost(Options options)
    : m_Recorder(options.keepHistory, options.echoTraces),
      m_Interfaces(m_Recorder, options.offer),
      m_Graphics(std::make_unique<GraphicsThread>(options.threaded)) {}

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
    return true;
}

bool UnityHost::LoadNative(const std::string& path) {
    if (!m_Library.OpenNative(path, m_Error)) return false;
    m_Entries = m_Library.Entries();
    PluginLoad();
    return true;
}

void UnityHost::Attach(const PluginEntries& entries) { m_Entries = entries; }

void UnityHost::PluginLoad() {
    if (m_Entries.load == nullptr) return;
    m_Entries.load(m_Interfaces.Registry());
    m_Stage = Stage::Loaded;
}

void UnityHost::PluginUnload() {
    if (m_Entries.unload != nullptr) m_Entries.unload();
    m_Stage = Stage::Unloaded;
}

void UnityHost::Close() {
    m_Library.Close();
    m_Entries = PluginEntries();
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
        m_Graphics->Drain();
    }
    m_Stage = Stage::Started;
    return ok;
}

void UnityHost::Stop() {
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
    m_Graphics->Drain();
    ForEachLifecycle([](HostSubsystem& s) {
        s.lifecycle.Shutdown(s.Handle(), s.lifecycle.userData);
        return true;
    });
    m_Stage = Stage::Loaded;
}

void UnityHost::Frame() {
    if (HostSubsystem* input = Input(); input != nullptr && input->input) {
        input->input->Tick(input->Handle(), input->input->userData, kUnityXRInputUpdateTypeDynamic);
        DefinePendingDevices();
        UpdateDevices(kUnityXRInputUpdateTypeDynamic);
        UpdateDevices(kUnityXRInputUpdateTypeBeforeRender);
    }
    if (HostSubsystem* display = Display(); display != nullptr && display->graphics) {
        m_Graphics->Drain();
        m_Graphics->Post([this, display] {
            UnityXRDisplayGraphicsThreadProvider& gfx = *display->graphics;
            UnityXRFrameSetupHints hints{};
            hints.appSetup.renderViewport = {0.0f, 0.0f, 1.0f, 1.0f};
            hints.appSetup.textureResolutionScale = 1.0f;
            UnityXRNextFrameDesc next{};
            const UnitySubsystemErrorCode status =
                gfx.PopulateNextFrameDesc(display->Handle(), gfx.userData, &hints, &next);
            m_Recorder.SetLastFrame(status, next);
            gfx.SubmitCurrentFrame(display->Handle(), gfx.userData);
        });
    }
}

void UnityHost::RunFrames(int count) {
    for (int i = 0; i < count; ++i) Frame();
    SyncGraphics();
}

void UnityHost::SyncGraphics() { m_Graphics->Drain(); }

void UnityHost::DefinePendingDevices() {
    for (UnityXRInternalInputDeviceId id : m_Recorder.TakePendingDefinitions()) {
        DeviceDefinition definition;
        const UnitySubsystemErrorCode status = DefineDevice(id, definition);
        m_Recorder.SetDefinition(id, status, definition);
    }
}

UnitySubsystemErrorCode UnityHost::DefineDevice(UnityXRInternalInputDeviceId id, DeviceDefinition& definition) {
    HostSubsystem* input = Input();
    if (input == nullptr || !input->input) return kUnitySubsystemErrorCodeFailure;
    UnityXRInputDeviceDefinition unityDefinition;
    const UnitySubsystemErrorCode status =
        input->input->FillDeviceDefinition(input->Handle(), input->input->userData, id, &unityDefinition);
    definition = unityDefinition.value;
    return status;
}

void UnityHost::UpdateDevices(UnityXRInputUpdateType updateType) {
    HostSubsystem* input = Input();
    for (UnityXRInternalInputDeviceId id : m_Recorder.ConnectedDevices()) {
        if (!m_Recorder.Definition(id)) continue;
        input->input->UpdateDeviceState(input->Handle(), input->input->userData, id, updateType,
                                        m_Recorder.DeviceState(id));
    }
}

void UnityHost::SendDeviceEvent(UnityGfxDeviceEventType type) { m_Interfaces.GraphicsDeviceEvents().Send(type); }

std::vector<IUnityGraphicsDeviceEventCallback> UnityHost::DeviceEventCallbacks() {
    return m_Interfaces.GraphicsDeviceEvents().Callbacks();
}

bool UnityHost::ConnectDirectPreview(const char* ip, int32_t port, int32_t fps, int32_t resolution) {
    return m_Entries.connectDirectPreview != nullptr && m_Entries.connectDirectPreview(ip, port, fps, resolution);
}

int32_t UnityHost::GetSubmitIndex() { return m_Entries.getSubmitIndex != nullptr ? m_Entries.getSubmitIndex() : -1; }

void UnityHost::SetUserDefinedSettings(const UserDefinedSettings& settings) {
    if (m_Entries.setUserDefinedSettings != nullptr) m_Entries.setUserDefinedSettings(settings);
}

}  // namespace unity_host
