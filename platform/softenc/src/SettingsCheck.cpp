/*
 * Validates session settings before any libx264 session is made, returning the first broken rule
 * as a sentence, or an empty string when all pass. CheckSettings tests picture size and frame rate
 * first, then either the constant QP or the rates and VBV buffer, then QP range, GOP, B-frames,
 * profile, level and threads, in that order, so only one message comes back. CheckBitRates holds
 * the rate rules that later bit-rate changes also go through.
 */
#include "SettingsCheck.h"

#include <algorithm>
#include <climits>

namespace vsk {
namespace {

// libx264's own limit, checked here because a session it refuses leaks a little of its memory.
constexpr int kMaxSide = 16384;
constexpr int kMaxQp = 51;
constexpr int kMaxBFrames = 16;
constexpr int kMaxThreads = 128;
// x264 counts rates and buffers in whole kbit in an int.
constexpr int64_t kMaxBits = int64_t{INT_MAX} * 1000;

bool KnownLevel(int level) {
    // Zero is not in the list; CheckSettings lets it through as no level, which FillX264Params
    // passes to x264 as -1.
    static constexpr int kLevels[] = {9, 10, 11, 12, 13, 20, 21, 22, 30, 31, 32, 40, 41, 42, 50, 51, 52, 60, 61, 62};
    return std::find(std::begin(kLevels), std::end(kLevels), level) != std::end(kLevels);
}

std::string Number(int64_t value) { return std::to_string(value); }

}  // namespace

std::string CheckSettings(const SoftEncoderSettings& s) {
    if (s.width <= 0 || s.height <= 0 || s.width % 2 != 0 || s.height % 2 != 0 || s.width > kMaxSide ||
        s.height > kMaxSide) {
        return "picture size " + Number(s.width) + " x " + Number(s.height) + " must be even and within 2..16384";
    }
    // The last test refuses rates below one picture per second: 1/2 fails, while 30000/1001
    // passes.
    if (s.frameRateNum <= 0 || s.frameRateDen <= 0 || s.frameRateNum < s.frameRateDen) {
        return "frame rate " + Number(s.frameRateNum) + "/" + Number(s.frameRateDen) + " must be at least 1 per second";
    }
    if (s.rateControl == SoftRateControl::ConstQp) {
        if (s.constQp < 1 || s.constQp > kMaxQp) {
            return "constant QP " + Number(s.constQp) + " must lie in 1..51 (0 is lossless, which no profile here allows)";
        }
    } else {
        std::string rates = CheckBitRates(s, s.averageBitRate, s.maxBitRate);
        if (!rates.empty()) return rates;
        // Zero asks for a buffer of one second at the maximum rate, which SetX264Rates chooses in
        // that case.
        if (s.vbvBufferSize < 0 || s.vbvBufferSize > kMaxBits) {
            return "VBV buffer size " + Number(s.vbvBufferSize) + " bits is out of range";
        }
        if (s.vbvInitialDelay < 0) return "VBV initial delay " + Number(s.vbvInitialDelay) + " bits is negative";
        if (s.vbvBufferSize > 0 && s.vbvInitialDelay > s.vbvBufferSize) {
            return "VBV initial delay " + Number(s.vbvInitialDelay) + " bits exceeds the buffer of " +
                   Number(s.vbvBufferSize) + " bits";
        }
    }
    if (s.qpMin < 0 || s.qpMax > kMaxQp || s.qpMin > s.qpMax) {
        return "QP range " + Number(s.qpMin) + ".." + Number(s.qpMax) + " must lie within 0..51";
    }
    if (s.gopLength == 0) return "GOP length must be at least 1 frame";
    if (s.bFrames < 0 || s.bFrames > kMaxBFrames) return "B-frames " + Number(s.bFrames) + " must lie in 0..16";
    if (s.bFrames > 0 && s.lowLatency) return "a low-latency session cannot hold pictures back for B-frames";
    if (s.bFrames > 0 && s.profile == SoftProfile::Baseline) return "the Baseline profile has no B-frames";
    if (s.level != 0 && !KnownLevel(s.level)) return "level " + Number(s.level) + " is not an H.264 level_idc";
    if (s.threads < 0 || s.threads > kMaxThreads) return "threads " + Number(s.threads) + " must lie in 0..128";
    return {};
}

std::string CheckBitRates(const SoftEncoderSettings& s, int64_t averageBitRate, int64_t maxBitRate) {
    if (s.rateControl == SoftRateControl::ConstQp) return "a constant-QP session has no bit rate";
    // 1000 bit/s is the smallest rate that still rounds to a whole kbit for x264: RoundKbit(1000)
    // is 1.
    if (averageBitRate < 1000 || averageBitRate > kMaxBits) {
        return "bit rate " + Number(averageBitRate) + " bit/s must lie in 1000.." + Number(kMaxBits);
    }
    // Zero means no separate maximum, and CBR ignores maxBitRate; in both cases SetX264Rates uses
    // the average instead.
    if (s.rateControl == SoftRateControl::Vbr && maxBitRate != 0 &&
        (maxBitRate < averageBitRate || maxBitRate > kMaxBits)) {
        return "maximum bit rate " + Number(maxBitRate) + " bit/s must lie between the average of " +
               Number(averageBitRate) + " and " + Number(kMaxBits);
    }
    return {};
}

}  // namespace vsk
