/*
 * Builds one status line from the difference between two ServiceStats snapshots.
 */
#include "StatusLine.h"

#include <cmath>
#include <cstdio>

namespace vesk::headset {

std::string StatusLine(const ServiceStats& before, const ServiceStats& now, double seconds) {
    auto rate = [seconds](uint64_t from, uint64_t to) {
        // Gives counts per second rounded to whole numbers; 144 frames over 2.0 s gives 72. A zero
        // or negative span gives 0 and avoids the division.
        return seconds > 0 ? std::llround(static_cast<double>(to - from) / seconds) : 0LL;
    };
    char line[160];
    std::snprintf(line, sizeof line, "polls/s %lld frames/s %lld bytes/s %lld last frame %lld connections %llu",
                  rate(before.Polls(), now.Polls()), rate(before.Frames(), now.Frames()),
                  rate(before.frameBytes, now.frameBytes), static_cast<long long>(now.lastFrameIndex),
                  static_cast<unsigned long long>(now.currentConnections));
    return line;
}

}  // namespace vesk::headset
