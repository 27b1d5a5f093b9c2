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

    // Stores the settings, then marks the preview connected: a thread that sees the mark sees them.
    void Configure(const char* ip, int32_t port, int32_t fps, int32_t resolution);
    // Clears the connected and encoder-started marks; the core's encoder keeps running.
    void ResetConnection();
    // Marks the preview disconnected and leaves the encoder-started mark alone.
    void ClearConnected();
    bool IsConnected() const;

    int32_t GetFps() const;
    int32_t GetEyeResolution() const;
    int32_t GetPort() const;
    std::string GetIp() const;
    int32_t GetSubmitIndex() const;

    // The core's encoder is not re-entrant: every start, encode and shutdown the plug-in makes
    // happens under this lock together with its update of the started mark.
    std::unique_lock<std::mutex> LockEncoder();
    bool IsEncoderStarted() const;
    void MarkEncoderStarted();
    void StopEncoder();
    void StopEncoderIfStarted();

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
    std::atomic<int32_t> m_Fps{0};
    std::atomic<int32_t> m_EyeResolution{0};

    std::mutex m_EyeDataMutex;
    EyeData m_EyeData = {};

    UserDefinedSettings m_UserSettings;
};
