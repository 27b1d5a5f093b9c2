// A fixed set of worker threads that run queued tasks, oldest first.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <queue>
#include <stdexcept>
#include <string>
#include <thread>
#include <type_traits>
#include <utility>
#include <vector>

class ThreadPool {
public:
    ThreadPool(size_t threads, std::string name);
    ~ThreadPool();

    ThreadPool(const ThreadPool&) = delete;
    ThreadPool& operator=(const ThreadPool&) = delete;

    // The returned future holds f's result or the exception f threw.
    template <class F>
    std::future<std::invoke_result_t<F>> enqueue(F&& f) {
        using Result = std::invoke_result_t<F>;
        auto task = std::make_shared<std::packaged_task<Result()>>(std::forward<F>(f));
        std::future<Result> result = task->get_future();
        {
            std::lock_guard<std::mutex> lock(mQueueMutex);
            if (mStop) {
                throw std::runtime_error("enqueue on stopped ThreadPool");
            }
            mTasks.emplace([task]() { (*task)(); });
        }
        mCondition.notify_one();
        return result;
    }

    // Workers finish the tasks already queued and end; joins them. Later enqueues throw.
    // Idempotent; not to be called from two threads at once.
    void Stop();

    const std::string& GetName() const { return mName; }

private:
    void WorkerLoop();

    std::vector<std::thread> mWorkers;
    std::queue<std::function<void()>> mTasks;
    std::mutex mQueueMutex;
    std::condition_variable mCondition;
    bool mStop;
    std::string mName;
};
