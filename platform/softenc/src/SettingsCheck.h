// Which session settings and bit-rate changes the engine refuses, and why, in words for the caller.
#pragma once

#include <cstdint>
#include <string>

#include "VskSoftEncoder.h"

namespace vsk {

// Empty when the settings can open a session.
std::string CheckSettings(const SoftEncoderSettings& settings);
// Empty when a running session with these settings can change to these rates.
std::string CheckBitRates(const SoftEncoderSettings& settings, int64_t averageBitRate, int64_t maxBitRate);

}  // namespace vsk
