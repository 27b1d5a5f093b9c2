#include "runtime/ThreadPool.h"

ThreadPool::ThreadPool(size_t threads, std::string name) : mStop(false), mName(std::move(name)) {
    try {
        mWorkers.reserve(threads);
        for (size_t i = 0; i < threads; ++i) {
            mWorkers.emplace_back([this]() { WorkerLoop(); });
        }
    } catch (...) {
        // A thread that failed to start must not leave the ones already running behind.
        Stop();
        throw;
    }
}

ThreadPool::~ThreadPool() { Stop(); }

void ThreadPool::Stop() {
    {
        std::lock_guard<std::mutex> lock(mQueueMutex);
        mStop = true;
    }
    mCondition.notify_all();
    for (std::thread& worker : mWorkers) {
        if (worker.joinable() && worker.get_id() != std::this_thread::get_id()) {
            worker.join();
        }
    }
}

void ThreadPool::WorkerLoop() {
    for (;;) {
        std::function<void()> task;
        {
            std::unique_lock<std::mutex> lock(mQueueMutex);
            mCondition.wait(lock, [this]() { return mStop || !mTasks.empty(); });
            if (mStop && mTasks.empty()) {
                return;
            }
            task = std::move(mTasks.front());
            mTasks.pop();
        }
        // A packaged task keeps its own exception, so a throwing task never ends the worker.
        task();
    }
}
