// Owns the core's one worker pool ("Core_Work") and a queue of tasks for the VSK_Update_PC caller.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <queue>

#include "runtime/Singleton.h"
#include "runtime/ThreadPool.h"

class ThreadManager : public Singleton<ThreadManager> {
public:
    ~ThreadManager() override;

    // Creates the pool with threadCount workers on the first call only; throws what starting a
    // thread throws, leaving no pool.
    void Init(int32_t threadCount);

    // Queues task on the pool; without a pool the task is dropped and an error is logged.
    // True when the task was queued.
    bool AddTask(std::function<void()> task);

    // Runs at most one main-thread task; returns at once when the queue is busy or empty.
    void Update();

    // Stops and joins the pool's workers; idempotent. No task runs on the pool afterwards, and
    // Init makes no new pool.
    void StopWorkers();

private:
    friend class Singleton<ThreadManager>;
    friend struct ThreadManagerTestAccess;
    ThreadManager() = default;

    std::atomic<ThreadPool*> workThreadPool{nullptr};
    std::queue<std::function<void()>> mMainThreadTasks;
    std::mutex mMainThreadMutex;
    // Makes the test for an existing pool and its creation one step.
    std::mutex mPoolMutex;
    bool mWorkersStopped = false;  // guarded by mPoolMutex
    // Serialises the joins of StopWorkers. Nothing else takes it: a worker being joined may
    // wait for a lock whose holder is on its way into Init.
    std::mutex mStopMutex;
};
