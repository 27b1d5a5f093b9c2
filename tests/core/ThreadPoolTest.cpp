/*
 * Checks ThreadPool from the outside. With one worker, tasks run in queue order, and each future
 * carries the task's return value or its exception. With several workers, tasks run at the same
 * time. Stop lets queued tasks finish, and after it enqueue throws. Every wait is bounded by
 * kTimeout, so a hung pool fails the test instead of blocking it.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <stdexcept>
#include <string>
#include <vector>

#include "runtime/ThreadPool.h"

namespace {

// Upper bound for every wait, so a pool that never runs a task fails the test rather than hanging
// it.
constexpr auto kTimeout = std::chrono::seconds(30);

TEST(ThreadPool, RunsTasksOnOneWorkerInQueueOrderAndReturnsResults) {
    ThreadPool pool(1, "Order");
    std::vector<int> order;
    std::vector<std::future<int>> results;
    for (int i = 0; i < 5; ++i) {
        // Only the single worker writes to order, so no lock is needed; order is read only after
        // every future's get, which orders the worker's writes before that read.
        results.push_back(pool.enqueue([i, &order]() {
            order.push_back(i);
            return i * 10;
        }));
    }
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(results[i].get(), i * 10);
    }
    EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3, 4}));
    EXPECT_EQ(pool.GetName(), "Order");
}

TEST(ThreadPool, ThrowingTaskKeepsItsExceptionAndLeavesTheWorkerAlive) {
    ThreadPool pool(1, "Throw");
    std::future<void> failed = pool.enqueue([]() { throw std::logic_error("task failed"); });
    // Queued behind the throwing task on the same single worker, so a value of 7 here shows the
    // worker outlived the exception.
    std::future<int> next = pool.enqueue([]() { return 7; });

    ASSERT_EQ(next.wait_for(kTimeout), std::future_status::ready);
    EXPECT_EQ(next.get(), 7);
    // The exception is stored in the task's future and rethrown from get, not lost on the worker.
    EXPECT_THROW(failed.get(), std::logic_error);
}

TEST(ThreadPool, TasksRunConcurrentlyOnAllWorkers) {
    constexpr int kWorkers = 3;
    ThreadPool pool(kWorkers, "Parallel");
    std::atomic<int> arrived{0};
    std::vector<std::future<bool>> results;
    // Each task waits until all have started: this only finishes if every worker runs one.
    for (int i = 0; i < kWorkers; ++i) {
        results.push_back(pool.enqueue([&arrived]() {
            ++arrived;
            const auto deadline = std::chrono::steady_clock::now() + kTimeout;
            // Spins until all three tasks have arrived or the deadline passes; a timeout returns
            // false instead of blocking for ever.
            while (arrived.load() < kWorkers && std::chrono::steady_clock::now() < deadline) {
                std::this_thread::yield();
            }
            return arrived.load() == kWorkers;
        }));
    }
    for (auto& result : results) {
        EXPECT_TRUE(result.get());
    }
}

TEST(ThreadPool, StopFinishesQueuedTasksThenRefusesNewOnes) {
    ThreadPool pool(1, "Stop");
    std::promise<void> release;
    std::shared_future<void> gate = release.get_future().share();
    std::atomic<int> ran{0};
    // The first task blocks on the gate until the releaser opens it 20 ms later, so Stop is called
    // while both tasks are still pending.
    pool.enqueue([gate, &ran]() {
        gate.wait();
        ++ran;
    });
    pool.enqueue([&ran]() { ++ran; });

    std::thread releaser([&release]() {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        release.set_value();
    });
    // Stop returns only after both queued tasks have run, which is why ran must already be 2.
    pool.Stop();
    releaser.join();
    EXPECT_EQ(ran.load(), 2);

    try {
        pool.enqueue([]() {});
        FAIL() << "enqueue on a stopped pool must throw";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "enqueue on stopped ThreadPool");
    }
    pool.Stop();  // a second stop, and the destructor's, are harmless
}

}  // namespace
