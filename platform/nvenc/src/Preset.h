// The encoder configuration this runtime answers to preset queries.
#pragma once

#include "nvEncodeAPI.h"

namespace vsk::nvenc {

// True for the presets this runtime knows (the low-latency high-quality one).
bool KnownPreset(const GUID& presetGuid);

// The runtime's one low-latency configuration, whatever the preset and tuning asked:
// - a GOP of 60 frames, IDR period 60, P pictures only (frameIntervalP 1), one reference frame;
// - constant bit rate, low-delay (NV_ENC_PARAMS_RC_CBR_LOWDELAY_HQ), 10 Mbit/s average and
//   maximum, a VBV buffer of one frame at 60 frames/s (166,666 bits), no lookahead;
// - constant QP 28/31/25 (P/B/I) when a client switches to NV_ENC_PARAMS_RC_CONSTQP;
// - 4:2:0 chroma, sequence and picture parameter sets only with the first IDR picture.
NV_ENC_CONFIG LowLatencyConfig();

}  // namespace vsk::nvenc
