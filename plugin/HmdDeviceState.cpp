/*
 * Declares and updates the headset device. The definition declares tracking features, then pose
 * groups for Device, LeftEye, RightEye and CenterEye, and UpdateHmd writes values in that order
 * through one running featureIndex. Each update first runs VSK_Update_PC. Then, only while
 * connected and when the FetchPacer says a fetch is due, it fetches a head pose and refreshes both
 * controller records. Last, it converts the pose into Unity's frame for each target.
 */
#include "FetchClock.h"
#include "InputDeviceState.h"
#include "InputProvider.h"
#include "PreviewSession.h"
#include "VeskXRCore.h"

namespace {
constexpr UnityXRInputDeviceCharacteristics kHmdCharacteristics =
    kUnityXRInputDeviceCharacteristicsHeadMounted | kUnityXRInputDeviceCharacteristicsTrackedDevice;
constexpr uint32_t kHmdTrackingState = 0x1 | 0x2;  // position and rotation
}  // namespace

void HmdDeviceState::FillDefinition(UnityXRInputDeviceDefinition* definition) {
    s_Input->DeviceDefinition_SetName(definition, "VeskHMD");
    s_Input->DeviceDefinition_SetCharacteristics(definition, kHmdCharacteristics);
    AddTrackingFeatures("Device", definition);
    AddPoseFeatures("Device", "Device", definition);
    AddPoseFeatures("LeftEye", "LeftEye", definition);
    AddPoseFeatures("RightEye", "RightEye", definition);
    AddPoseFeatures("CenterEye", "CenterEye", definition);
}

bool HmdDeviceState::UpdateHmd(UnityXRInputDeviceState* state) {
    // This runs before the connection check, so the core's per-update work happens even with no
    // preview connected.
    VSK_Update_PC(0.0f);

    PreviewSession& session = PreviewSession::GetInstance();
    if (!session.IsConnected()) return false;

    uint32_t featureIndex = 0;
    // When no fetch is due, returns true but writes no feature.
    if (!m_LastFetch.TryFetch(session.GetFps(), FetchClockNowMs())) return true;

    const HeadPose pose = session.FetchHeadPose();
    SetTrackingValues(featureIndex, state);
    // The controller records that UpdateController reads are refreshed here, on the same paced
    // schedule as the head pose.
    VSK_GetControllerData(&session.Controller(kLeftControllerId), &session.Controller(kRightControllerId));
    // The order must match the AddPoseFeatures calls in FillDefinition.
    for (Target target : {kDevice, kLeftEye, kRightEye, kCenterEye}) SetTargetPose(target, featureIndex, state, pose);
    return true;
}

void HmdDeviceState::SetTrackingValues(uint32_t& featureIndex, UnityXRInputDeviceState* state) {
    s_Input->DeviceState_SetBinaryValue(state, featureIndex++, true);
    s_Input->DeviceState_SetDiscreteStateValue(state, featureIndex++, kHmdTrackingState);
}

void HmdDeviceState::SetTargetPose(Target target, uint32_t& featureIndex, UnityXRInputDeviceState* state,
                                   HeadPose pose) {
    // The service's frame to Unity's: mirror z in the rotation, x and y in the position.
    const UnityXRVector4 rotation{pose.rotation.x, pose.rotation.y, -pose.rotation.z, pose.rotation.w};
    // A service position of (0.1, 1.6, 0.2) becomes (-0.1, -1.6, 0.2).
    UnityXRVector3 position{-pose.position.x, -pose.position.y, pose.position.z};

    if (target == kLeftEye || target == kRightEye) {
        // Along Unity's x axis, not the head's own: the eyes do not follow the head's rotation.
        PreviewSession& session = PreviewSession::GetInstance();
        // With an IPD of 0.064, the left eye sits at x - 0.032 and the right at x + 0.032.
        const float halfIpd = session.GetIpd() / 2;
        position.x = target == kLeftEye ? position.x - halfIpd : position.x + halfIpd;
        position.y = position.y + session.GetEyeOffsetY();
        position.z = position.z + session.GetEyeOffsetZ();
    }
    // All four targets get the offset, added after the eye offsets.
    position.y += m_HeightOffset;

    const UnityXRVector3 zero{0.0f, 0.0f, 0.0f};
    s_Input->DeviceState_SetAxis3DValue(state, featureIndex++, position);
    s_Input->DeviceState_SetRotationValue(state, featureIndex++, rotation);
    // The headset reports no derivatives: all four are written as zero.
    s_Input->DeviceState_SetAxis3DValue(state, featureIndex++, zero);  // velocity
    s_Input->DeviceState_SetAxis3DValue(state, featureIndex++, zero);  // angular velocity
    s_Input->DeviceState_SetAxis3DValue(state, featureIndex++, zero);  // acceleration
    s_Input->DeviceState_SetAxis3DValue(state, featureIndex++, zero);  // angular acceleration
}
