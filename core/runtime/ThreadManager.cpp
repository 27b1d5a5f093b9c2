#include "runtime/ThreadManager.h"

#include <exception>
#include <utility>

#include "runtime/Logging.h"

namespace {
constexpr const char* kPoolName = "Core_Work";
}

ThreadManager::~ThreadManager() {
    // StopCoreWorkers has joined the workers by now; freeing the pool keeps an unloaded
    // library from leaking it.
    delete workThreadPool.exchange(nullptr);
}

void ThreadManager::Init(int32_t threadCount) {
    std::lock_guard<std::mutex> lock(mPoolMutex);
    if (workThreadPool.load() == nullptr && !mWorkersStopped) {
        workThreadPool.store(new ThreadPool(static_cast<size_t>(threadCount), kPoolName));
    }
}

bool ThreadManager::AddTask(std::function<void()> task) {
    ThreadPool* pool = workThreadPool.load();
    if (pool == nullptr) {
        LogError("ThreadManager workThreadPool is null!");
        return false;
    }
    try {
        pool->enqueue(std::move(task));  // the future is dropped: nobody waits for the task
        return true;
    } catch (const std::exception& e) {
        // Only a pool stopped at exit or unload refuses tasks.
        LogError("ThreadManager AddTask Error!{0}", e.what());
        return false;
    }
}

void ThreadManager::Update() {
    std::unique_lock<std::mutex> lock(mMainThreadMutex, std::try_to_lock);
    if (!lock.owns_lock() || mMainThreadTasks.empty()) {
        return;
    }
    std::function<void()> task = std::move(mMainThreadTasks.front());
    mMainThreadTasks.pop();
    task();
}

void ThreadManager::StopWorkers() {
    ThreadPool* pool = nullptr;
    {
        std::lock_guard<std::mutex> lock(mPoolMutex);
        mWorkersStopped = true;
        pool = workThreadPool.load();
    }
    if (pool != nullptr) {
        std::lock_guard<std::mutex> lock(mStopMutex);
        pool->Stop();
    }
}
