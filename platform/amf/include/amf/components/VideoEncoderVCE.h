// The AMF H.264 encoder component: its name, the properties the system sets and their values.
#pragma once

#include "amf/components/Component.h"

#define AMFVideoEncoderVCE_AVC L"AMFVideoEncoderVCE_AVC"

// Component properties, set before Init.
#define AMF_VIDEO_ENCODER_USAGE L"Usage"                        // AMF_VIDEO_ENCODER_USAGE_ENUM
#define AMF_VIDEO_ENCODER_FRAMESIZE L"FrameSize"                // AMFSize
#define AMF_VIDEO_ENCODER_FRAMERATE L"FrameRate"                // AMFRate
#define AMF_VIDEO_ENCODER_B_PIC_PATTERN L"BPicturesPattern"     // integer: B pictures between others
#define AMF_VIDEO_ENCODER_PROFILE L"Profile"                    // AMF_VIDEO_ENCODER_PROFILE_ENUM
#define AMF_VIDEO_ENCODER_PROFILE_LEVEL L"ProfileLevel"         // integer: level_idc, 51 is 5.1
#define AMF_VIDEO_ENCODER_QUALITY_PRESET L"QualityPreset"       // AMF_VIDEO_ENCODER_QUALITY_PRESET_ENUM
#define AMF_VIDEO_ENCODER_ENABLE_VBAQ L"EnableVBAQ"             // bool
#define AMF_VIDEO_ENCODER_MIN_QP L"MinQP"                       // integer
#define AMF_VIDEO_ENCODER_MAX_QP L"MaxQP"                       // integer
#define AMF_VIDEO_ENCODER_LOWLATENCY_MODE L"LowLatencyInternal"  // bool
#define AMF_VIDEO_ENCODER_IDR_PERIOD L"IDRPeriod"               // integer: frames
#define AMF_VIDEO_ENCODER_PEAK_BITRATE L"PeakBitrate"           // integer: bit/s
// Also per frame, on the component.
#define AMF_VIDEO_ENCODER_TARGET_BITRATE L"TargetBitrate"  // integer: bit/s

// Per-frame properties, on the submitted surface.
#define AMF_VIDEO_ENCODER_INSERT_AUD L"InsertAUD"               // bool: access-unit delimiter first
#define AMF_VIDEO_ENCODER_INSERT_SPS L"InsertSPS"               // bool
#define AMF_VIDEO_ENCODER_INSERT_PPS L"InsertPPS"               // bool
#define AMF_VIDEO_ENCODER_FORCE_PICTURE_TYPE L"ForcePictureType"  // AMF_VIDEO_ENCODER_PICTURE_TYPE_ENUM

// On each output buffer.
#define AMF_VIDEO_ENCODER_OUTPUT_DATA_TYPE L"OutputDataType"  // AMF_VIDEO_ENCODER_OUTPUT_DATA_TYPE_ENUM

enum AMF_VIDEO_ENCODER_USAGE_ENUM {
    AMF_VIDEO_ENCODER_USAGE_TRANSCODING = 0,
    AMF_VIDEO_ENCODER_USAGE_ULTRA_LOW_LATENCY = 1,
    AMF_VIDEO_ENCODER_USAGE_LOW_LATENCY = 2,
};

enum AMF_VIDEO_ENCODER_PROFILE_ENUM {
    AMF_VIDEO_ENCODER_PROFILE_BASELINE = 66,
    AMF_VIDEO_ENCODER_PROFILE_MAIN = 77,
    AMF_VIDEO_ENCODER_PROFILE_HIGH = 100,
};

enum AMF_VIDEO_ENCODER_QUALITY_PRESET_ENUM {
    AMF_VIDEO_ENCODER_QUALITY_PRESET_BALANCED = 0,
    AMF_VIDEO_ENCODER_QUALITY_PRESET_SPEED = 1,
    AMF_VIDEO_ENCODER_QUALITY_PRESET_QUALITY = 2,
};

enum AMF_VIDEO_ENCODER_PICTURE_TYPE_ENUM {
    AMF_VIDEO_ENCODER_PICTURE_TYPE_NONE = 0,
    AMF_VIDEO_ENCODER_PICTURE_TYPE_SKIP = 1,
    AMF_VIDEO_ENCODER_PICTURE_TYPE_IDR = 2,
    AMF_VIDEO_ENCODER_PICTURE_TYPE_I = 3,
    AMF_VIDEO_ENCODER_PICTURE_TYPE_P = 4,
    AMF_VIDEO_ENCODER_PICTURE_TYPE_B = 5,
};

enum AMF_VIDEO_ENCODER_OUTPUT_DATA_TYPE_ENUM {
    AMF_VIDEO_ENCODER_OUTPUT_DATA_TYPE_IDR = 0,
    AMF_VIDEO_ENCODER_OUTPUT_DATA_TYPE_I = 1,
    AMF_VIDEO_ENCODER_OUTPUT_DATA_TYPE_P = 2,
    AMF_VIDEO_ENCODER_OUTPUT_DATA_TYPE_B = 3,
};
