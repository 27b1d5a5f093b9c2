// The once-a-second status line of vesk_headset_service.
#pragma once

#include <string>

#include "ServiceRecords.h"

namespace vesk::headset {

// Rates over the `seconds` between two snapshots, e.g.
// "polls/s 2997 frames/s 72 bytes/s 1843200 last frame 1234 connections 1".
std::string StatusLine(const ServiceStats& before, const ServiceStats& now, double seconds);

}  // namespace vesk::headset
