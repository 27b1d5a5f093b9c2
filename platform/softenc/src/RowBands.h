// Runs one job over the rows of a picture, band by band, on a few threads of its own beside the
// caller's.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace vsk {

class RowBands {
public:
    using Job = std::function<void(int rowBegin, int rowEnd)>;

    // helpers: threads besides the caller's; 0 runs every band on the caller's thread.
    explicit RowBands(int helpers);
    ~RowBands();
    RowBands(const RowBands&) = delete;
    RowBands& operator=(const RowBands&) = delete;

    // Calls job over [0, rows) in bands of bandRows rows (the last may be shorter) and returns
    // once every band is done. The caller works too, so a helper slow to wake costs little.
    void Run(int rows, int bandRows, const Job& job);

private:
    void Help();
    void TakeBands(const Job& job, int rows, int bandRows);

    std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable done_;
    // A run's fields; a helper joins a run only while bands are left, so none outlives it.
    const Job* job_ = nullptr;
    int rows_ = 0;
    int bandRows_ = 1;
    int bands_ = 0;
    uint64_t generation_ = 0;
    int active_ = 0;
    bool stop_ = false;
    std::atomic<int> next_{0};
    std::atomic<int> finished_{0};
    std::vector<std::thread> helpers_;
};

}  // namespace vsk
