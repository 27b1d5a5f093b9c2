/*
 * Splits one job's rows into bands that the caller's thread and the helper threads claim one at a
 * time from a shared atomic counter. Run publishes the job under the mutex and bumps the
 * generation to wake helpers. It then takes bands itself and waits until every band has finished
 * and no helper is still inside TakeBands, so the job reference is never read after Run returns.
 */
#include "RowBands.h"

#include <algorithm>

namespace vsk {

RowBands::RowBands(int helpers) {
    for (int i = 0; i < helpers; ++i) helpers_.emplace_back([this] { Help(); });
}

RowBands::~RowBands() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stop_ = true;
    }
    wake_.notify_all();
    for (auto& helper : helpers_) helper.join();
}

void RowBands::Run(int rows, int bandRows, const Job& job) {
    bandRows = std::max(1, bandRows);
    // Ceiling division: 1080 rows in bands of 32 gives 34 bands, the last one 24 rows.
    const int bands = (rows + bandRows - 1) / bandRows;
    if (bands <= 1 || helpers_.empty()) {
        if (rows > 0) job(0, rows);
        return;
    }
    {
        std::lock_guard<std::mutex> lock(mutex_);
        job_ = &job;
        rows_ = rows;
        bandRows_ = bandRows;
        bands_ = bands;
        next_.store(0);
        finished_.store(0);
        ++generation_;
    }
    wake_.notify_all();
    TakeBands(job, rows, bandRows);
    std::unique_lock<std::mutex> lock(mutex_);
    // A helper counts itself in active_ before it reads job_, even if it then claims no band, so
    // this wait also covers helpers that joined late.
    done_.wait(lock, [this] { return finished_.load() == bands_ && active_ == 0; });
    job_ = nullptr;
}

void RowBands::TakeBands(const Job& job, int rows, int bandRows) {
    const int bands = (rows + bandRows - 1) / bandRows;
    for (int band = next_.fetch_add(1); band < bands; band = next_.fetch_add(1)) {
        job(band * bandRows, std::min(rows, (band + 1) * bandRows));
        finished_.fetch_add(1);
    }
}

void RowBands::Help() {
    uint64_t seen = 0;
    std::unique_lock<std::mutex> lock(mutex_);
    while (true) {
        wake_.wait(lock, [&] { return stop_ || generation_ != seen; });
        if (stop_) return;
        seen = generation_;
        if (next_.load() >= bands_) continue;
        ++active_;
        const Job& job = *job_;
        const int rows = rows_, bandRows = bandRows_;
        lock.unlock();
        TakeBands(job, rows, bandRows);
        lock.lock();
        --active_;
        if (active_ == 0 && finished_.load() == bands_) done_.notify_one();
    }
}

}  // namespace vsk
