// The clock every time stamp of the headset service is read from: CLOCK_MONOTONIC, shared by all processes.
#pragma once

#include <time.h>

#include <cstdint>

namespace vesk::headset {

inline int64_t MonotonicNs() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<int64_t>(now.tv_sec) * 1000000000 + now.tv_nsec;
}

}  // namespace vesk::headset
