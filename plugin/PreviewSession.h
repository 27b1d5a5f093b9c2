// The plug-in's process-wide state of direct preview: settings, marks and the records fetched from the core.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>

#include "UnityVeskVR.h"
#include "UnityXRTypes.h"
#include "VeskTypes.h"

class PreviewSession {
public:
    static PreviewSession& GetInstance();
    virtual ~PreviewSession();

    PreviewSession(const PreviewSession&) = delete;
    PreviewSession& operator=(const PreviewSession&) = delete;

    // The frame rate and the eye resolution of one Configure, always read together.
    struct StreamSettings {
        int32_t fps;
        int32_t eyeResolution;
    };

    // The core's encoder is not re-entrant: every start, encode and shutdown the plug-in makes
    // happens under this lock together with its update of the started mark. Operations that take
    // an EncoderLock expect it held by the caller.
    using EncoderLock = std::unique_lock<std::mutex>;

    // Stores the settings, then marks the preview connected: a thread that sees the mark sees them.
    void Configure(const char* ip, int32_t port, int32_t fps, int32_t resolution);
    // Marks the preview disconnected and shuts a started encoder down, so no encoder runs on
    // behind a cleared mark and the next start takes the settings current then.
    void ResetConnection();
    // Marks the preview disconnected and leaves the encoder-started mark alone.
    void ClearConnected();
    bool IsConnected() const;

    StreamSettings GetStreamSettings() const;
    int32_t GetFps() const { return GetStreamSettings().fps; }
    int32_t GetEyeResolution() const { return GetStreamSettings().eyeResolution; }
    int32_t GetPort() const;
    std::string GetIp() const;
    int32_t GetSubmitIndex() const;

    EncoderLock LockEncoder();
    bool IsEncoderStarted() const;
    void MarkEncoderStarted(const EncoderLock& held);
    // VSK_ShutdownEncode, then the started mark cleared.
    void StopEncoder();
    void StopEncoder(const EncoderLock& held);
    void StopEncoderIfStarted();
    void StopEncoderIfStarted(const EncoderLock& held);

    // The head pose and its new-frame mark pass from the main thread to the graphics thread as one:
    // FetchHeadPose stores a whole pose and raises the mark, TakeNewFrame clears it and copies that pose.
    HeadPose FetchHeadPose();
    bool TakeNewFrame(HeadPose& pose);

    // Indexed by input device id (1 left, 2 right); main thread only.
    ControllerData& Controller(uint32_t deviceId);

    UnityXRProjection GetProjection();
    float GetIpd();
    float GetEyeOffsetY() const { return 0.0f; }
    float GetEyeOffsetZ() const { return 0.0f; }

    void SetUserSettings(UserDefinedSettings settings);
    UserDefinedSettings GetUserSettings() const;

private:
    PreviewSession() = default;
    EyeData FetchEyeData();

    mutable std::mutex m_FrameMutex;
    bool m_NewFrame = false;
    const int32_t m_SubmitIndex = 0;
    ControllerData m_Controllers[3] = {};
    HeadPose m_HeadPose = {};

    std::atomic<bool> m_Connected{false};
    std::atomic<bool> m_EncoderStarted{false};
    std::mutex m_EncoderMutex;

    mutable std::mutex m_SettingsMutex;
    std::atomic<int32_t> m_Port{0};
    std::string m_Ip = "127.0.0.1";
    // Frame rate in the high half, eye resolution in the low half: one store, one consistent pair.
    std::atomic<uint64_t> m_StreamSettings{0};

    std::mutex m_EyeDataMutex;
    EyeData m_EyeData = {};

    UserDefinedSettings m_UserSettings;
};
