// The H.264 component's own choices: values of properties left unset, and properties it does not honour.
#pragma once

#include <cstddef>

#include "amf/components/VideoEncoderVCE.h"

namespace vsk::amfrt::encoder_defaults {

// Properties left unset:
constexpr amf_int64 kTargetBitrate = 20000000;  // "TargetBitrate", bit/s
// "PeakBitrate": the target bit rate. Rate control is constant bit rate with a buffer of one
// second at the peak bit rate.
constexpr amf_uint32 kFrameRateNum = 30;  // "FrameRate": 30/1
constexpr amf_uint32 kFrameRateDen = 1;
constexpr amf_int64 kIdrPeriod = 30;  // "IDRPeriod", frames; every intra picture is an IDR picture
constexpr amf_int64 kBPictures = 0;   // "BPicturesPattern"
constexpr amf_int64 kProfile = AMF_VIDEO_ENCODER_PROFILE_MAIN;  // "Profile"
constexpr amf_int64 kLevel = 0;                                // "ProfileLevel": chosen from size and rate
constexpr amf_int64 kMinQp = 0;                                // "MinQP"
constexpr amf_int64 kMaxQp = 51;                               // "MaxQP"
constexpr amf_int64 kUsage = AMF_VIDEO_ENCODER_USAGE_TRANSCODING;  // "Usage"
constexpr bool kLowLatency = false;  // "LowLatencyInternal"; ultra-low-latency and low-latency usage imply it
constexpr bool kInsertAud = false;   // "InsertAUD", on the surface or else on the component

// Always: SPS and PPS come before every IDR picture (so "InsertSPS" and "InsertPPS" add
// nothing); "ForcePictureType" IDR makes the picture an IDR picture. "FrameSize", when set, must
// be the size given to Init (the component does not scale).
// Not honoured, having no counterpart in the software engine: "QualityPreset", "EnableVBAQ".

// Surfaces taken but not yet encoded; SubmitInput (and Drain) answer AMF_INPUT_FULL while this
// many wait.
constexpr size_t kInputQueueDepth = 4;

}  // namespace vsk::amfrt::encoder_defaults
