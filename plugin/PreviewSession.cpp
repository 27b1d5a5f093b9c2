#include "PreviewSession.h"

#include <cstring>
#include <memory>

#include "VeskXRCore.h"

namespace {
std::once_flag s_SessionOnce;
std::unique_ptr<PreviewSession> s_Session;
}  // namespace

PreviewSession& PreviewSession::GetInstance() {
    std::call_once(s_SessionOnce, [] { s_Session.reset(new PreviewSession); });
    return *s_Session;
}

PreviewSession::~PreviewSession() = default;

void PreviewSession::Configure(const char* ip, int32_t port, int32_t fps, int32_t resolution) {
    {
        std::lock_guard<std::mutex> lock(m_SettingsMutex);
        m_Ip = ip;
    }
    m_Port.store(port, std::memory_order_relaxed);
    m_Fps.store(fps, std::memory_order_relaxed);
    m_EyeResolution.store(resolution, std::memory_order_relaxed);
    m_Connected.store(true, std::memory_order_release);
}

void PreviewSession::ResetConnection() {
    m_EncoderStarted.store(false);
    m_Connected.store(false);
}

void PreviewSession::ClearConnected() { m_Connected.store(false); }

bool PreviewSession::IsConnected() const { return m_Connected.load(std::memory_order_acquire); }

int32_t PreviewSession::GetFps() const { return m_Fps.load(std::memory_order_relaxed); }

int32_t PreviewSession::GetEyeResolution() const { return m_EyeResolution.load(std::memory_order_relaxed); }

int32_t PreviewSession::GetPort() const { return m_Port.load(std::memory_order_relaxed); }

std::string PreviewSession::GetIp() const {
    std::lock_guard<std::mutex> lock(m_SettingsMutex);
    return m_Ip;
}

int32_t PreviewSession::GetSubmitIndex() const { return m_SubmitIndex; }

std::unique_lock<std::mutex> PreviewSession::LockEncoder() { return std::unique_lock<std::mutex>(m_EncoderMutex); }

bool PreviewSession::IsEncoderStarted() const { return m_EncoderStarted.load(); }

void PreviewSession::MarkEncoderStarted() { m_EncoderStarted.store(true); }

void PreviewSession::StopEncoder() {
    std::lock_guard<std::mutex> lock(m_EncoderMutex);
    VSK_ShutdownEncode();
    m_EncoderStarted.store(false);
}

void PreviewSession::StopEncoderIfStarted() {
    std::lock_guard<std::mutex> lock(m_EncoderMutex);
    if (!m_EncoderStarted.load()) return;
    VSK_ShutdownEncode();
    m_EncoderStarted.store(false);
}

HeadPose PreviewSession::FetchHeadPose() {
    HeadPose pose;
    VSK_GetPredictedHeadPose(&pose);
    std::lock_guard<std::mutex> lock(m_FrameMutex);
    m_HeadPose = pose;
    m_NewFrame = true;
    return pose;
}

bool PreviewSession::TakeNewFrame(HeadPose& pose) {
    std::lock_guard<std::mutex> lock(m_FrameMutex);
    if (!m_NewFrame) return false;
    m_NewFrame = false;
    pose = m_HeadPose;
    return true;
}

ControllerData& PreviewSession::Controller(uint32_t deviceId) { return m_Controllers[deviceId < 3 ? deviceId : 0]; }

EyeData PreviewSession::FetchEyeData() {
    // Each caller computes from the whole record it fetched itself, whichever thread it runs on.
    EyeData eyeData;
    VSK_GetEyeData(&eyeData);
    std::lock_guard<std::mutex> lock(m_EyeDataMutex);
    m_EyeData = eyeData;
    return eyeData;
}

UnityXRProjection PreviewSession::GetProjection() {
    const EyeData eye = FetchEyeData();
    const float n = eye.near_, f = eye.far_, l = eye.left_, r = eye.right_, b = eye.bottom_, t = eye.top_;

    const float m[16] = {
        2.0f * n / (r - l), 0.0f, (r + l) / (r - l), 0.0f,
        0.0f, 2.0f * n / (t - b), (t + b) / (t - b), 0.0f,
        0.0f, 0.0f, -(f + n) / (f - n), -((2.0f * f) * n) / (f - n),
        0.0f, 0.0f, -1.0f, 0.0f,
    };
    UnityXRProjection projection{};
    projection.type = kUnityXRProjectionTypeMatrix;
    static_assert(sizeof(projection.data.matrix) == sizeof(m), "16 floats in memory order");
    std::memcpy(&projection.data.matrix, m, sizeof(m));
    return projection;
}

float PreviewSession::GetIpd() { return FetchEyeData().ipd_ / 1000.0f; }

void PreviewSession::SetUserSettings(UserDefinedSettings settings) {
    std::lock_guard<std::mutex> lock(m_SettingsMutex);
    m_UserSettings = settings;
}

UserDefinedSettings PreviewSession::GetUserSettings() const {
    std::lock_guard<std::mutex> lock(m_SettingsMutex);
    return m_UserSettings;
}
