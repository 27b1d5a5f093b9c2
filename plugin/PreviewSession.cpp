/*
 * Holds one process-wide preview state that the plug-in's threads share through GetInstance.
 * Settings and the connected mark come from Configure, and the encoder-started mark changes only
 * under the encoder lock. A head pose passes from FetchHeadPose to TakeNewFrame under the frame
 * mutex. Projection and IPD are worked out from a fresh eye record that the core supplies on each
 * call.
 */
#include "PreviewSession.h"

#include <cassert>
#include <cstring>
#include <memory>

#include "VeskXRCore.h"

namespace {
std::once_flag s_SessionOnce;
std::unique_ptr<PreviewSession> s_Session;
}  // namespace

PreviewSession& PreviewSession::GetInstance() {
    // call_once builds the session exactly once, even when threads race on first use, and the
    // unique_ptr keeps it alive until static destruction.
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
    // Both halves go through uint32_t, so a negative value keeps its bits instead of
    // sign-extending into the high half: fps 72 and resolution 1440 pack to (72 << 32) | 1440.
    m_StreamSettings.store((static_cast<uint64_t>(static_cast<uint32_t>(fps)) << 32) | static_cast<uint32_t>(resolution),
                           std::memory_order_relaxed);
    m_Connected.store(true, std::memory_order_release);
}

void PreviewSession::ResetConnection() {
    // Under the encoder lock, so no frame can start the encoder again between the stop and the
    // cleared mark.
    const EncoderLock held = LockEncoder();
    StopEncoderIfStarted(held);
    m_Connected.store(false);
}

void PreviewSession::ClearConnected() { m_Connected.store(false); }

bool PreviewSession::IsConnected() const { return m_Connected.load(std::memory_order_acquire); }

PreviewSession::StreamSettings PreviewSession::GetStreamSettings() const {
    const uint64_t packed = m_StreamSettings.load(std::memory_order_relaxed);
    return {static_cast<int32_t>(static_cast<uint32_t>(packed >> 32)), static_cast<int32_t>(static_cast<uint32_t>(packed))};
}

int32_t PreviewSession::GetPort() const { return m_Port.load(std::memory_order_relaxed); }

std::string PreviewSession::GetIp() const {
    std::lock_guard<std::mutex> lock(m_SettingsMutex);
    return m_Ip;
}

int32_t PreviewSession::GetSubmitIndex() const { return m_SubmitIndex; }

PreviewSession::EncoderLock PreviewSession::LockEncoder() { return EncoderLock(m_EncoderMutex); }

bool PreviewSession::IsEncoderStarted() const { return m_EncoderStarted.load(); }

void PreviewSession::MarkEncoderStarted(const EncoderLock& held) {
    assert(held.mutex() == &m_EncoderMutex && held.owns_lock());
    (void)held;
    m_EncoderStarted.store(true);
}

// The temporary lock from LockEncoder lives to the end of the full expression, so the stop runs
// under it and the lock is released on return.
void PreviewSession::StopEncoder() { StopEncoder(LockEncoder()); }

void PreviewSession::StopEncoder(const EncoderLock& held) {
    assert(held.mutex() == &m_EncoderMutex && held.owns_lock());
    (void)held;
    VSK_ShutdownEncode();
    m_EncoderStarted.store(false);
}

void PreviewSession::StopEncoderIfStarted() { StopEncoderIfStarted(LockEncoder()); }

void PreviewSession::StopEncoderIfStarted(const EncoderLock& held) {
    if (m_EncoderStarted.load()) StopEncoder(held);
}

HeadPose PreviewSession::FetchHeadPose() {
    HeadPose pose;
    // The core is queried before the frame mutex is taken, so the graphics thread never waits on
    // the core. A second fetch before a take replaces the pose, and only the latest one is handed
    // over.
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

// Ids 0 to 2 index directly; any larger id falls back to slot 0, so id 7 returns the same record
// as id 0.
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

    // Off-centre perspective frustum built from one fetched record and listed row by row: with n
    // 1, l -1 and r 1 the first entry is 2*1/2 = 1 and the x offset (r+l)/(r-l) is 0.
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

// The core's ipd_ divided by 1000, so 63 becomes 0.063.
float PreviewSession::GetIpd() { return FetchEyeData().ipd_ / 1000.0f; }

void PreviewSession::SetUserSettings(UserDefinedSettings settings) {
    std::lock_guard<std::mutex> lock(m_SettingsMutex);
    m_UserSettings = settings;
}

UserDefinedSettings PreviewSession::GetUserSettings() const {
    std::lock_guard<std::mutex> lock(m_SettingsMutex);
    return m_UserSettings;
}
