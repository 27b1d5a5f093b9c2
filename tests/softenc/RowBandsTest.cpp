// The conversion's row bands: every row once per run, whatever the helpers and band sizes.
#include <atomic>
#include <chrono>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "RowBands.h"

namespace vsktest {
namespace {

TEST(RowBandsTest, EveryRowIsDoneOncePerRun) {
    struct Case {
        int rows;
        int bandRows;
    };
    // Includes a band larger than all rows (5 in bands of 100), zero rows and a band size of zero,
    // each of which must still cover every row exactly once.
    const Case cases[] = {{1440, 44}, {192, 24}, {10, 4}, {7, 2}, {2, 2}, {5, 100}, {0, 8}, {9, 0}};
    for (const int helpers : {0, 1, 3}) {
        // One RowBands reused across all cases and 20 runs each, so state left by one Run must not
        // disturb the next.
        vsk::RowBands bands(helpers);
        for (const Case c : cases) {
            SCOPED_TRACE(std::to_string(helpers) + " helpers, " + std::to_string(c.rows) + " rows in bands of " +
                         std::to_string(c.bandRows));
            for (int run = 0; run < 20; ++run) {
                // Atomic counters, because bands may run on several threads at once.
                std::vector<std::atomic<int>> done(static_cast<size_t>(c.rows));
                bands.Run(c.rows, c.bandRows, [&](int begin, int end) {
                    // An empty band would mean a wasted call.
                    ASSERT_LT(begin, end);
                    for (int row = begin; row < end; ++row) done[static_cast<size_t>(row)].fetch_add(1);
                });
                for (int row = 0; row < c.rows; ++row) ASSERT_EQ(done[static_cast<size_t>(row)].load(), 1) << row;
            }
        }
    }
}

TEST(RowBandsTest, HelpersShareTheWork) {
    vsk::RowBands bands(3);
    std::set<std::thread::id> workers;
    std::mutex mutex;
    // Bands that take a moment, so helpers have time to wake and join in.
    for (int run = 0; run < 50 && workers.size() < 2; ++run) {
        bands.Run(64, 2, [&](int, int) {
            {
                std::lock_guard<std::mutex> lock(mutex);
                workers.insert(std::this_thread::get_id());
            }
            // Keeps each band busy long enough for a second thread to pick up work.
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        });
    }
    EXPECT_GE(workers.size(), 2u);
}

}  // namespace
}  // namespace vsktest
