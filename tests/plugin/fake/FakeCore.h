// A stand-in for VeskXRCore's exports: records every call and hands out the records a test sets.
#pragma once

#include <chrono>
#include <cstdint>
#include <iosfwd>
#include <string>
#include <vector>

#include "VeskTypes.h"

namespace fake_core {

// What the plug-in handed to one of the three encoding exports.
struct EncodingCall {
    enum class Kind { Start, Encode, Shutdown };
    Kind kind = Kind::Start;
    EncodingParams params{};  // Start
    HeadPose pose{};          // Encode
    ID3D11Texture2D* texture1 = nullptr;
    ID3D11Texture2D* texture2 = nullptr;
    std::ostream* dumpStream = nullptr;
};

// Zero head pose and controllers, the core's built-in eye data, link not ready, no calls, clock at 0.
void Reset();

void SetHeadPose(const HeadPose& pose);
void SetControllers(const ControllerData& left, const ControllerData& right);
void SetEyeData(const EyeData& eyeData);
void SetClientReady(bool ready);

// Every export call in order, e.g. "VSK_ConnectClient(10.0.0.2,5000)", "VSK_GetEyeData".
std::vector<std::string> Calls();
void ClearCalls();

// The encoding exports' calls with their arguments, in order (ClearCalls clears them too).
std::vector<EncodingCall> EncodingCalls();
// Each encoding export, VSK_ConnectClient and VSK_ClientIsReady stay this long inside, so that
// calls made from two threads at once meet. The two link calls show in Calls as they enter; the
// encoding exports show in EncodingCalls as they enter and in Calls as they leave.
void SetEncodingDelay(std::chrono::microseconds delay);
// Encoding export calls that began while another one was still running (the core's encoder front
// is not re-entrant).
int EncodingOverlaps();

// The plug-in's fetch clock when built against this core, in milliseconds.
int64_t ClockMs();
void SetClockMs(int64_t ms);
void AdvanceClockMs(int64_t ms);

}  // namespace fake_core
