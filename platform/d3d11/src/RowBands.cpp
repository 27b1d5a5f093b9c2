#include "RowBands.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>

namespace vsk::d3d11 {
namespace {

// Jobs below this many pixels run on the calling thread alone; larger ones are cut into chunks
// of about kPixelsPerChunk. Memory bandwidth, not arithmetic, bounds the large jobs, and it
// stops growing after a few threads.
constexpr size_t kPixelsPerJob = 1 << 16;
constexpr size_t kPixelsPerChunk = 1 << 15;
constexpr UINT kMinRowsPerChunk = 4;
constexpr unsigned kMaxHelpers = 3;

struct Job {
    const std::function<void(UINT, UINT)>* work;
    UINT rows;
    UINT chunkRows;
    UINT chunks;
    std::atomic<UINT> next{0};
    unsigned inside = 0;  // helpers working on the job; guarded by the workers' mutex

    // Runs chunks until none is left.
    void RunChunks() {
        for (UINT chunk = next.fetch_add(1); chunk < chunks; chunk = next.fetch_add(1)) {
            const UINT first = chunk * chunkRows;
            (*work)(first, std::min(rows, first + chunkRows));
        }
    }
};

// Helper threads that take chunks of whatever job is posted. Whoever posts a job works on it
// too and then waits only for the chunks helpers have taken, so a helper the scheduler starts
// late costs nothing. One job at a time: a second poster meanwhile runs its job alone.
class RowWorkers {
public:
    void Run(Job& job) {
        {
            std::unique_lock<std::mutex> lock(mutex_);
            if (closed_ || job_ != nullptr) {
                lock.unlock();
                job.RunChunks();
                return;
            }
            StartHelpers();
            job_ = &job;
            ++generation_;
        }
        wake_.notify_all();
        job.RunChunks();
        std::unique_lock<std::mutex> lock(mutex_);
        job_ = nullptr;  // no helper joins from here on
        left_.wait(lock, [&job] { return job.inside == 0; });
    }

    // Joins the helpers; later jobs run on their callers alone.
    void Close() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            closed_ = true;
        }
        wake_.notify_all();
        for (unsigned i = 0; i < started_; ++i) helpers_[i].join();
        started_ = 0;
    }

private:
    void StartHelpers() {
        const unsigned wanted = std::min(kMaxHelpers, std::max(1u, std::thread::hardware_concurrency()) - 1);
        try {
            for (; started_ < wanted; ++started_) helpers_[started_] = std::thread([this] { Help(); });
        } catch (const std::system_error&) {
            // Fewer helpers, or none: the posters do the rest.
        }
    }

    void Help() {
        uint64_t seen = 0;
        std::unique_lock<std::mutex> lock(mutex_);
        for (;;) {
            wake_.wait(lock, [&] { return closed_ || (job_ != nullptr && generation_ != seen); });
            if (closed_) return;
            seen = generation_;
            Job& job = *job_;
            ++job.inside;
            lock.unlock();
            job.RunChunks();
            lock.lock();
            if (--job.inside == 0) left_.notify_all();
        }
    }

    std::mutex mutex_;
    std::condition_variable wake_;  // a job was posted, or the workers close
    std::condition_variable left_;  // the last helper left a job
    Job* job_ = nullptr;
    uint64_t generation_ = 0;
    bool closed_ = false;
    std::thread helpers_[kMaxHelpers];
    unsigned started_ = 0;
};

// Never destroyed, and owning no heap memory: a thread may still draw while the process exits,
// and the library may be unloaded. The helpers are joined at either moment by the closer below.
RowWorkers& Workers() {
    alignas(RowWorkers) static unsigned char storage[sizeof(RowWorkers)];
    static RowWorkers* workers = new (storage) RowWorkers();
    return *workers;
}

struct WorkersCloser {
    ~WorkersCloser() { Workers().Close(); }
} g_closer;

}  // namespace

void ForEachRowBand(UINT rows, size_t pixels, const std::function<void(UINT first, UINT end)>& work) {
    if (rows == 0) return;
    if (pixels < kPixelsPerJob || rows < 2 * kMinRowsPerChunk) {
        work(0, rows);
        return;
    }
    const size_t pixelsPerRow = std::max<size_t>(1, pixels / rows);
    const UINT chunkRows = static_cast<UINT>(std::max<size_t>(kMinRowsPerChunk, kPixelsPerChunk / pixelsPerRow));
    Job job;
    job.work = &work;
    job.rows = rows;
    job.chunkRows = chunkRows;
    job.chunks = (rows + chunkRows - 1) / chunkRows;
    Workers().Run(job);
}

}  // namespace vsk::d3d11
