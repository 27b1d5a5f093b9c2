// Paces head-pose fetches to the preview frame rate.
#pragma once

#include <cstdint>

// A fetch falls due on the first update at least ceil(1000 / fps) whole milliseconds after the
// previous fetch; the very first update only starts the clock. A frame rate of 0 never fetches,
// a negative one always does. 64-bit milliseconds: no overflow within any process lifetime.
class FetchPacer {
public:
    // Returns true, and takes the fetch, when one is due at nowMs.
    bool TryFetch(int32_t fps, int64_t nowMs);

private:
    bool m_Started = false;
    int64_t m_LastFetchMs = 0;
};
