/*
 * Checks SafeQueue's contract: first-in first-out order, size and emptiness counts, Clear
 * returning how many elements it removed, and TryPop leaving its argument alone on an empty queue.
 * Front and Pop are shown to wait on an empty queue until another thread pushes. A final test runs
 * a producer thread against a consumer spinning on TryPop, checking that no value is lost,
 * repeated or reordered.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <string>
#include <thread>

#include "service/SafeQueue.h"

namespace {

using namespace std::chrono_literals;

TEST(SafeQueue, KeepsOrderAndCountsWhatItHolds) {
    SafeQueue<std::string> queue;
    EXPECT_TRUE(queue.Empty());
    EXPECT_EQ(queue.Size(), 0);
    const std::string third = "c";
    queue.Push("a");
    queue.Push(std::string("b"));
    queue.Push(third);  // copied: the caller keeps its element
    EXPECT_EQ(third, "c");
    EXPECT_EQ(queue.Size(), 3);
    EXPECT_FALSE(queue.Empty());

    EXPECT_EQ(queue.Front(), "a");
    queue.Pop();
    std::string out;
    ASSERT_TRUE(queue.TryPop(out));
    EXPECT_EQ(out, "b");
    // After "a" and "b" are taken only "c" is left, so the first Clear reports 1 and the second 0.
    EXPECT_EQ(queue.Clear(), 1u);
    EXPECT_TRUE(queue.Empty());
    EXPECT_EQ(queue.Clear(), 0u);

    out = "untouched";
    EXPECT_FALSE(queue.TryPop(out));
    EXPECT_EQ(out, "untouched");
}

TEST(SafeQueue, FrontAndPopWaitForAPush) {
    SafeQueue<int> queue;
    std::future<int> front = std::async(std::launch::async, [&queue] { return queue.Front(); });
    // The timeout shows Front is still waiting on the empty queue, not returning a default value.
    EXPECT_EQ(front.wait_for(50ms), std::future_status::timeout);
    queue.Push(7);
    EXPECT_EQ(front.get(), 7);
    queue.Pop();

    std::future<void> pop = std::async(std::launch::async, [&queue] { queue.Pop(); });
    EXPECT_EQ(pop.wait_for(50ms), std::future_status::timeout);
    queue.Push(8);
    queue.Push(9);
    // Pop wakes after the first push and removes 8, so 9 is the one element left.
    pop.get();
    EXPECT_EQ(queue.Size(), 1);
    EXPECT_EQ(queue.Front(), 9);
}

// One producer and one consumer at full speed: nothing lost, nothing twice, order kept.
TEST(SafeQueue, ProducerAndConsumerOnTwoThreads) {
    constexpr int kCount = 20000;
    SafeQueue<int> queue;
    std::thread producer([&queue] {
        for (int i = 0; i < kCount; ++i) queue.Push(i);
    });
    int expected = 0;
    while (expected < kCount) {
        int value = -1;
        // TryPop fails while the producer is behind, so this loop spins instead of blocking.
        if (queue.TryPop(value)) {
            ASSERT_EQ(value, expected);
            ++expected;
        }
    }
    producer.join();
    EXPECT_TRUE(queue.Empty());
}

}  // namespace
