// Plays Unity for the plug-in: serves its interfaces and drives load, lifecycle and frames.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "GraphicsThread.h"
#include "HostInterfaces.h"
#include "HostRecorder.h"
#include "PluginLibrary.h"

namespace unity_host {

class UnityHost {
public:
    struct Options {
        InterfaceOffer offer;
        // Graphics-thread callbacks on a thread of their own; otherwise everything runs on the
        // caller's thread in a fixed order.
        bool threaded = false;
        bool keepHistory = true;
        bool echoTraces = false;
    };

    explicit UnityHost(Options options);
    UnityHost() : UnityHost(Options()) {}
    // Stops, shuts down and unloads whatever is still running.
    ~UnityHost();

    UnityHost(const UnityHost&) = delete;
    UnityHost& operator=(const UnityHost&) = delete;

    // Loading: Load opens the library and calls UnityPluginLoad; Unload the reverse.
    bool Load(const std::string& path);
    bool Open(const std::string& path);
    // A native plug-in with only Unity's two entries (VeskXRCore's graphics-device hook).
    bool LoadNative(const std::string& path);
    void Attach(const PluginEntries& entries);  // a plug-in linked into the calling program
    void PluginLoad();
    void PluginUnload();
    void Close();
    void Unload();
    const std::string& LastError() const { return m_Error; }

    // Unity's subsystem lifecycle, each across every registered subsystem in registration order.
    // Initialize and Start report whether every subsystem answered success.
    bool Initialize();
    bool Start();
    void Stop();
    void Shutdown();

    // One frame: tick and device updates on this (the main) thread, then the display callbacks
    // on the graphics thread, at most one frame behind.
    void Frame();
    void RunFrames(int count);
    // Waits until the graphics thread has finished everything posted so far.
    void SyncGraphics();

    // Unity's graphics-device event to every callback registered with IUnityGraphics: 0
    // initialize, 1 shutdown, or any other value. The renderer is InterfaceOffer::renderer.
    void SendDeviceEvent(UnityGfxDeviceEventType type);
    std::vector<IUnityGraphicsDeviceEventCallback> DeviceEventCallbacks();

    // The plug-in's own exports, called as the application would.
    bool ConnectDirectPreview(const char* ip, int32_t port, int32_t fps, int32_t resolution);
    int32_t GetSubmitIndex();
    void SetUserDefinedSettings(const UserDefinedSettings& settings);

    // What the plug-in registered, for calling its other entries directly.
    HostSubsystem* Input() { return m_Recorder.FindSubsystem(SubsystemKind::Input); }
    HostSubsystem* Display() { return m_Recorder.FindSubsystem(SubsystemKind::Display); }
    // Asks the input provider for a device definition as Unity does when a device connects.
    UnitySubsystemErrorCode DefineDevice(UnityXRInternalInputDeviceId id, DeviceDefinition& definition);

    HostRecorder& Record() { return m_Recorder; }
    IUnityInterfaces* Interfaces() { return m_Interfaces.Registry(); }

private:
    enum class Stage { Unloaded, Loaded, Initialized, Started };

    void DefinePendingDevices();
    void UpdateDevices(UnityXRInputUpdateType updateType);
    template <typename Call>
    bool ForEachLifecycle(Call call);

    HostRecorder m_Recorder;
    HostInterfaces m_Interfaces;
    PluginLibrary m_Library;
    PluginEntries m_Entries;
    std::unique_ptr<GraphicsThread> m_Graphics;
    Stage m_Stage = Stage::Unloaded;
    std::string m_Error;
};

}  // namespace unity_host
