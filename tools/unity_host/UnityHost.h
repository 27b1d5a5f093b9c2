// Plays Unity for the plug-in: serves its interfaces and drives load, lifecycle and frames.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "FramePose.h"
#include "GraphicsThread.h"
#include "HostDisplay.h"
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
        // The test scene, the mirror view; they need offer.device.
        DisplayOptions display;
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
    // on the graphics thread: the frame description, the eyes rendered, the submission and the
    // mirror view. The graphics thread finishes a frame before the next frame's updates begin,
    // so each frame is rendered and submitted for the head pose its own update fetched.
    void Frame();
    // The main thread's part of a frame alone: the input tick and the device updates (after the
    // graphics thread has finished the previous frame).
    void UpdateInput();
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
    const CoreEntries& Core() const { return m_Core; }

    // The frame-setup hints of the following frames (the render viewport 0, 0, 1, 1 and a
    // resolution scale of 1 until set).
    void SetFrameHints(const UnityXRFrameSetupHints& hints) { m_Hints = hints; }
    // The head pose the last frame was rendered for (with renderEyes).
    FramePose LastFramePose() const { return m_FramePose; }
    // The time stamps of the head poses the input provider fetched, in order (with renderEyes and
    // keepHistory; a fetch whose stamp is not known counts as 0).
    const std::vector<int64_t>& FetchedStamps() const { return m_FetchedStamps; }
    DisplayStats DisplayStatistics() const { return m_Display.Stats(); }
    // Runs on the graphics thread, after what is posted so far.
    std::vector<uint32_t> ReadMirror();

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
    CoreEntries m_Core;
    HostDisplay m_Display;
    UnityXRFrameSetupHints m_Hints{};
    std::unique_ptr<PoseStamps> m_Stamps;
    FramePose m_FramePose;
    const bool m_KeepHistory;
    std::vector<int64_t> m_FetchedStamps;
    std::unique_ptr<GraphicsThread> m_Graphics;
    Stage m_Stage = Stage::Unloaded;
    std::string m_Error;
};

}  // namespace unity_host
