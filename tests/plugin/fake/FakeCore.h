// A stand-in for VeskXRCore's exports: records every call and hands out the records a test sets.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "VeskTypes.h"

namespace fake_core {

// Zero head pose and controllers, the core's built-in eye data, link not ready, no calls, clock at 0.
void Reset();

void SetHeadPose(const HeadPose& pose);
void SetControllers(const ControllerData& left, const ControllerData& right);
void SetEyeData(const EyeData& eyeData);
void SetClientReady(bool ready);

// Every export call in order, e.g. "VSK_ConnectClient(10.0.0.2,5000)", "VSK_GetEyeData".
std::vector<std::string> Calls();
void ClearCalls();

// The plug-in's fetch clock when built against this core, in milliseconds.
int64_t ClockMs();
void SetClockMs(int64_t ms);
void AdvanceClockMs(int64_t ms);

}  // namespace fake_core
