// The clock that paces head-pose fetches: monotonic milliseconds.
#pragma once

#include <cstdint>

int64_t FetchClockNowMs();
