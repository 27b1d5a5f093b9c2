// Lets tests reach ThreadManager's main-thread queue and pool, which the core never exposes.
#pragma once

#include <functional>
#include <mutex>

#include "runtime/ThreadManager.h"

struct ThreadManagerTestAccess {
    static void QueueMainThreadTask(std::function<void()> task) {
        ThreadManager& manager = ThreadManager::GetInstance();
        std::lock_guard<std::mutex> lock(manager.mMainThreadMutex);
        manager.mMainThreadTasks.push(std::move(task));
    }
    static std::mutex& MainThreadMutex() { return ThreadManager::GetInstance().mMainThreadMutex; }
    static ThreadPool* Pool() { return ThreadManager::GetInstance().workThreadPool.load(); }
};
