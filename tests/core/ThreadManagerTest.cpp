#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "ThreadManagerTestAccess.h"
#include "runtime/ThreadManager.h"
#include "service/ServiceLoopGate.h"

namespace {

constexpr auto kTimeout = std::chrono::seconds(30);

TEST(ThreadManager, InitCreatesOneNamedPoolOnceAndAddTaskRunsOnIt) {
    ThreadManager& manager = ThreadManager::GetInstance();
    manager.Init(3);
    ThreadPool* pool = ThreadManagerTestAccess::Pool();
    ASSERT_NE(pool, nullptr);
    EXPECT_EQ(pool->GetName(), "Core_Work");
    manager.Init(3);
    EXPECT_EQ(ThreadManagerTestAccess::Pool(), pool);

    std::promise<std::thread::id> ranOn;
    EXPECT_TRUE(manager.AddTask([&ranOn]() { ranOn.set_value(std::this_thread::get_id()); }));
    std::future<std::thread::id> result = ranOn.get_future();
    ASSERT_EQ(result.wait_for(kTimeout), std::future_status::ready);
    EXPECT_NE(result.get(), std::this_thread::get_id());
}

TEST(ThreadManager, ThrowingTaskDoesNotStopTheNextOne) {
    ThreadManager& manager = ThreadManager::GetInstance();
    manager.Init(3);
    std::promise<void> done;
    for (int i = 0; i < 3; ++i) {
        manager.AddTask([]() { throw std::runtime_error("task failed"); });
    }
    manager.AddTask([&done]() { done.set_value(); });
    EXPECT_EQ(done.get_future().wait_for(kTimeout), std::future_status::ready);
}

TEST(ThreadManager, UpdateRunsAtMostOneMainThreadTaskPerCall) {
    ThreadManager& manager = ThreadManager::GetInstance();
    manager.Update();  // empty queue: nothing to run

    int ran = 0;
    std::thread::id ranOn;
    ThreadManagerTestAccess::QueueMainThreadTask([&]() {
        ++ran;
        ranOn = std::this_thread::get_id();
    });
    ThreadManagerTestAccess::QueueMainThreadTask([&]() { ran += 10; });

    manager.Update();
    EXPECT_EQ(ran, 1);
    EXPECT_EQ(ranOn, std::this_thread::get_id());
    manager.Update();
    EXPECT_EQ(ran, 11);
    manager.Update();
    EXPECT_EQ(ran, 11);
}

TEST(ThreadManager, UpdateSkipsWhileTheQueueIsLockedElsewhere) {
    ThreadManager& manager = ThreadManager::GetInstance();
    bool ran = false;
    ThreadManagerTestAccess::QueueMainThreadTask([&ran]() { ran = true; });

    std::promise<void> locked;
    std::promise<void> release;
    std::thread holder([&]() {
        std::lock_guard<std::mutex> lock(ThreadManagerTestAccess::MainThreadMutex());
        locked.set_value();
        release.get_future().wait();
    });
    locked.get_future().wait();
    manager.Update();  // must return without waiting for the holder
    EXPECT_FALSE(ran);
    release.set_value();
    holder.join();

    manager.Update();
    EXPECT_TRUE(ran);
}

// At exit the workers are joined while a VSK_ConnectClient may hold the service-loop gate and
// be on its way into Init, and the service loop waits for that gate: the join must not hold a
// lock that Init waits for.
TEST(ThreadManager, StoppingTheWorkersDoesNotWaitOnAConnectThatHoldsTheLoopGate) {
    ThreadManager& manager = ThreadManager::GetInstance();
    manager.Init(3);

    std::promise<void> gateHeld;
    std::promise<void> stopStarted;
    std::promise<void> initReturned;
    std::thread connect([&] {
        std::unique_lock<std::mutex> gate = ServiceLoopGate::Lock();
        gateHeld.set_value();
        stopStarted.get_future().wait();
        manager.Init(3);
        initReturned.set_value();
    });
    gateHeld.get_future().wait();
    // The service loop at the top of a pass: it waits for the gate.
    ASSERT_TRUE(manager.AddTask([] { (void)ServiceLoopGate::KeepRunning(); }));

    std::promise<void> stopped;
    std::thread exitThread([&] {
        manager.StopWorkers();
        stopped.set_value();
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(200));  // lets the stop reach its join
    stopStarted.set_value();

    if (initReturned.get_future().wait_for(kTimeout) != std::future_status::ready ||
        stopped.get_future().wait_for(kTimeout) != std::future_status::ready) {
        ADD_FAILURE() << "deadlock: the workers' join and a connect holding the loop gate wait for each other";
        std::fflush(stdout);
        std::_Exit(1);  // the threads cannot be ended
    }
    connect.join();
    exitThread.join();

    // Stopped for good: no task runs and no new pool is made.
    EXPECT_FALSE(manager.AddTask([] {}));
    ThreadPool* pool = ThreadManagerTestAccess::Pool();
    manager.Init(3);
    EXPECT_EQ(ThreadManagerTestAccess::Pool(), pool);
}

}  // namespace
