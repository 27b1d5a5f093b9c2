/*
 * Builds the one encoder configuration returned for preset queries and recognizes the one preset
 * GUID the runtime knows.
 */
#include "Preset.h"

namespace vsk::nvenc {

bool KnownPreset(const GUID& presetGuid) { return presetGuid == NV_ENC_PRESET_LOW_LATENCY_HQ_GUID; }

NV_ENC_CONFIG LowLatencyConfig() {
    constexpr uint32_t kGop = 60;
    constexpr uint32_t kBitRate = 10000000;
    // Value-initialized, so every field not set below is zero, including lookahead,
    // monoChromeEncoding and all reserved words.
    NV_ENC_CONFIG config{};
    config.version = NV_ENC_CONFIG_VER;
    config.gopLength = kGop;
    config.frameIntervalP = 1;
    config.rcParams.rateControlMode = NV_ENC_PARAMS_RC_CBR_LOWDELAY_HQ;
    config.rcParams.constQP = {28, 31, 25};
    config.rcParams.averageBitRate = kBitRate;
    config.rcParams.maxBitRate = kBitRate;
    config.rcParams.vbvBufferSize = kBitRate / 60;
    config.rcParams.vbvInitialDelay = kBitRate / 60;
    NV_ENC_CONFIG_H264& h264 = config.encodeCodecConfig.h264Config;
    h264.idrPeriod = kGop;
    h264.chromaFormatIDC = 1;
    h264.maxNumRefFrames = 1;
    h264.repeatSPSPPS = 0;
    return config;
}

}  // namespace vsk::nvenc
