// Pacing of head-pose fetches by the preview frame rate.
#include <gtest/gtest.h>

#include <cstdint>

#include "FetchPacer.h"

namespace {

// Intervals are ceil(1000 / fps): 1000 / 72 = 13.9 gives 14 and 1000 / 30 = 33.3 gives 34. Rates
// above 1000 still give 1 ms.
TEST(FetchPacerTest, FetchIsDueWholeMillisecondsAfterTheLast) {
    struct Case {
        int32_t fps;
        int64_t intervalMs;  // ceil(1000 / fps)
    };
    const Case cases[] = {{72, 14}, {90, 12}, {60, 17}, {50, 20}, {30, 34}, {1, 1000}, {1000, 1}, {2000, 1}};
    for (const Case& c : cases) {
        // Start times just below 2^31 and at 2^40 make the sums cross 32 bits.
        for (int64_t start : {int64_t{0}, int64_t{5000}, (int64_t{1} << 31) - 5, int64_t{1} << 40}) {
            SCOPED_TRACE(std::to_string(c.fps) + " fps from " + std::to_string(start));
            FetchPacer pacer;
            EXPECT_FALSE(pacer.TryFetch(c.fps, start)) << "the first update only starts the clock";
            EXPECT_FALSE(pacer.TryFetch(c.fps, start + c.intervalMs - 1));
            EXPECT_TRUE(pacer.TryFetch(c.fps, start + c.intervalMs));
            // The next fetch is due one interval after the fetch at start + interval. A later
            // call, at three intervals, still fetches.
            EXPECT_FALSE(pacer.TryFetch(c.fps, start + 2 * c.intervalMs - 1));
            EXPECT_TRUE(pacer.TryFetch(c.fps, start + 3 * c.intervalMs));
        }
    }
}

TEST(FetchPacerTest, ZeroNeverFetchesAndNegativeAlwaysDoes) {
    FetchPacer never;
    // A rate of 0 never fetches, at any time.
    for (int64_t t : {int64_t{0}, int64_t{1000}, int64_t{1} << 50}) EXPECT_FALSE(never.TryFetch(0, t));

    FetchPacer always;
    // A negative rate fetches on the first call and on repeated calls at the same time.
    for (int64_t t : {int64_t{0}, int64_t{0}, int64_t{1}}) EXPECT_TRUE(always.TryFetch(-1, t));

    // A rate change applies from the last fetch on.
    FetchPacer changing;
    EXPECT_TRUE(changing.TryFetch(-1, 100));
    // The last fetch was at 100, so at 72 fps the next is due at 114.
    EXPECT_FALSE(changing.TryFetch(72, 113));
    EXPECT_TRUE(changing.TryFetch(72, 114));
}

}  // namespace
