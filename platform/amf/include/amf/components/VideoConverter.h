// The AMF video converter component: its name and the properties that choose its output.
#pragma once

#include "amf/components/Component.h"

#define AMFVideoConverter L"AMFVideoConverter"

#define AMF_VIDEO_CONVERTER_MEMORY_TYPE L"MemoryType"      // AMF_MEMORY_TYPE of the output surfaces
#define AMF_VIDEO_CONVERTER_OUTPUT_FORMAT L"OutputFormat"  // AMF_SURFACE_FORMAT
#define AMF_VIDEO_CONVERTER_OUTPUT_SIZE L"OutputSize"      // AMFSize
