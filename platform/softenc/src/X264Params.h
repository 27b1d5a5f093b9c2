// How a session's settings become libx264's parameters.
#pragma once

#include <cstdint>

#include <x264.h>

#include "VskSoftEncoder.h"

namespace vsk {

// Settings that passed CheckSettings; leaves the log callback to the caller.
void FillX264Params(const SoftEncoderSettings& settings, x264_param_t& param);
// The rate-control fields alone, at open and again when the bit rate changes.
void SetX264Rates(const SoftEncoderSettings& settings, x264_param_t& param);

}  // namespace vsk
