/*
 * Decides whether a head-pose fetch is due, rounding the interval up: fps 90 gives (1000 + 89) /
 * 90 = 12 ms.
 */
#include "FetchPacer.h"

bool FetchPacer::TryFetch(int32_t fps, int64_t nowMs) {
    if (!m_Started) {
        m_Started = true;
        m_LastFetchMs = nowMs;
    }
    bool due;
    if (fps > 0) {
        const int64_t intervalMs = (int64_t{1000} + fps - 1) / fps;
        due = nowMs - m_LastFetchMs >= intervalMs;
    } else {
        due = fps < 0;
    }
    if (due) m_LastFetchMs = nowMs;
    return due;
}
