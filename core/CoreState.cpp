/*
 * Defines the shared flags, all false, and records; eye data starts from defaults.
 */
#include "CoreState.h"

std::atomic<bool> isWorking{false};
std::atomic<bool> isConnected{false};
std::atomic<bool> isDataReady{false};

SharedRecord<ControllerData> controllerData[2];
SharedRecord<HeadPose> headPose;
SharedRecord<EyeData> eyeData{kDefaultEyeData};
