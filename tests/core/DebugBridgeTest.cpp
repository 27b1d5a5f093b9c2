/*
 * Drives the core's debug bridge through a recording callback. Log and SendLog deliver at once to
 * whatever callback is registered, while QueueLog stores messages until FlushPendingLogs delivers
 * them. The tests check text, colour, byte length, order, dropping when no callback is registered,
 * and concurrent queueing. Record and TakeReceived share gReceived under a mutex because producers
 * and flushes may run on several threads. TakeReceived swaps the vector out, so each check sees
 * only what arrived since the last one.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <limits>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "VeskXRCore.h"
#include "runtime/DebugBridge.h"

namespace {

struct Received {
    std::string text;
    Color color;
    int32_t size;
    bool operator==(const Received& o) const { return text == o.text && color == o.color && size == o.size; }
};

std::mutex gReceivedMutex;
std::vector<Received> gReceived;

void Record(const char* message, Color color, int32_t size) {
    std::lock_guard<std::mutex> lock(gReceivedMutex);
    gReceived.push_back({message, color, size});
}

std::vector<Received> TakeReceived() {
    std::lock_guard<std::mutex> lock(gReceivedMutex);
    std::vector<Received> result;
    result.swap(gReceived);
    return result;
}

class DebugBridge : public ::testing::Test {
protected:
    // Unregistering before the flush drops anything an earlier test left queued, so no stale
    // message reaches Record; TakeReceived then empties gReceived.
    void SetUp() override {
        RegisterDebugCallback_Core(nullptr);
        FlushPendingLogs();
        TakeReceived();
        RegisterDebugCallback_Core(&Record);
    }
    void TearDown() override { RegisterDebugCallback_Core(nullptr); }
};

TEST_F(DebugBridge, EachOverloadSendsItsTextColourAndByteLength) {
    std::stringstream stream;
    stream << "from " << 2 << " streams";
    Log("plain", Red);
    Log(std::string("gr\xC3\xBCn"), Green);  // length counts bytes, not characters
    Log(int32_t{42}, Blue);
    Log(int32_t{-7}, Blue);
    Log('A', Black);
    Log(1.5f, White);
    Log(0.1, Yellow);
    // Doubles print with six significant digits: 1/3 becomes "0.333333", eight bytes, while 0.1
    // stays "0.1".
    Log(1.0 / 3.0, Yellow);
    Log(true, Orange);
    Log(false, Orange);
    SendLog(stream, static_cast<Color>(99));  // the core gives colours no meaning
    Log(std::string("cut\0off", 7), Red);     // the length stops at the first zero byte

    EXPECT_EQ(TakeReceived(), (std::vector<Received>{
                                  {"plain", Red, 5},
                                  {"gr\xC3\xBCn", Green, 5},
                                  {"42", Blue, 2},
                                  {"-7", Blue, 2},
                                  {"A", Black, 1},
                                  {"1.5", White, 3},
                                  {"0.1", Yellow, 3},
                                  {"0.333333", Yellow, 8},
                                  {"true", Orange, 4},
                                  {"false", Orange, 5},
                                  {"from 2 streams", static_cast<Color>(99), 14},
                                  {"cut", Red, 3},
                              }));
}

// A message logged while no callback is registered is not kept for a later callback.
TEST_F(DebugBridge, WithoutCallbackNothingIsSent) {
    RegisterDebugCallback_Core(nullptr);
    Log("lost", Red);
    Log(1, Red);
    RegisterDebugCallback_Core(&Record);
    EXPECT_TRUE(TakeReceived().empty());
}

TEST_F(DebugBridge, FlushSendsQueuedMessagesInOrderThenEmptiesTheQueue) {
    FlushPendingLogs();
    EXPECT_TRUE(TakeReceived().empty());

    QueueLog("first", Green);
    QueueLog("second message", Red);
    EXPECT_TRUE(TakeReceived().empty());  // queued, not sent
    FlushPendingLogs();
    EXPECT_EQ(TakeReceived(), (std::vector<Received>{{"first", Green, 5}, {"second message", Red, 14}}));

    FlushPendingLogs();
    EXPECT_TRUE(TakeReceived().empty());
}

// Flushing without a callback empties the queue instead of keeping it, so the flush after
// re-registering finds nothing.
TEST_F(DebugBridge, MessagesFlushedWithoutCallbackAreDropped) {
    QueueLog("nobody listens", Red);
    RegisterDebugCallback_Core(nullptr);
    FlushPendingLogs();
    RegisterDebugCallback_Core(&Record);
    FlushPendingLogs();
    EXPECT_TRUE(TakeReceived().empty());
}

void QueueWhileFlushing(const char* message, Color color, int32_t size) {
    Record(message, color, size);
    if (std::string(message) == "outer") {
        QueueLog("queued during flush", Blue);  // would deadlock if the flush held its lock
    }
}

// A flush delivers only what was queued before it started; the message queued from inside the
// callback arrives with the next flush.
TEST_F(DebugBridge, MessageQueuedDuringAFlushWaitsForTheNextOne) {
    RegisterDebugCallback_Core(&QueueWhileFlushing);
    QueueLog("outer", Green);
    FlushPendingLogs();
    EXPECT_EQ(TakeReceived(), (std::vector<Received>{{"outer", Green, 5}}));
    FlushPendingLogs();
    EXPECT_EQ(TakeReceived(), (std::vector<Received>{{"queued during flush", Blue, 19}}));
}

TEST_F(DebugBridge, ConcurrentQueueAndFlushLoseNothingAndKeepColoursPaired) {
    constexpr int kThreads = 3;
    constexpr int kPerThread = 500;
    std::vector<std::thread> producers;
    std::atomic<int> running{kThreads};
    // Each producer uses its index as both text and colour, so a pairing broken by a race shows up
    // as text that differs from its colour.
    for (int t = 0; t < kThreads; ++t) {
        producers.emplace_back([t, &running]() {
            for (int i = 0; i < kPerThread; ++i) {
                QueueLog(std::to_string(t), static_cast<Color>(t));
            }
            --running;
        });
    }
    // Flushing while the producers still run makes queue and flush overlap; the flush after the
    // joins picks up whatever was queued after the last flush here.
    while (running.load() > 0) {
        FlushPendingLogs();
    }
    for (std::thread& producer : producers) {
        producer.join();
    }
    FlushPendingLogs();

    const std::vector<Received> received = TakeReceived();
    ASSERT_EQ(received.size(), static_cast<size_t>(kThreads * kPerThread));
    std::vector<int> perThread(kThreads, 0);
    for (const Received& r : received) {
        ASSERT_EQ(r.text, std::to_string(static_cast<int>(r.color)));
        // Colours are 0 to 2 here, so they index perThread directly, and the 1500 messages must
        // split 500 per thread.
        ++perThread[r.color];
    }
    EXPECT_EQ(perThread, std::vector<int>(kThreads, kPerThread));
}

TEST_F(DebugBridge, UpdateFlushesWhateverItsArgumentAndDestroyFlushesThenUnregisters) {
    // Zero, negative, huge and NaN deltas all still flush.
    for (float delta : {0.0f, -1.0f, 1e30f, std::numeric_limits<float>::quiet_NaN()}) {
        QueueLog("tick", White);
        VSK_Update_PC(delta);
        EXPECT_EQ(TakeReceived(), (std::vector<Received>{{"tick", White, 4}})) << delta;
    }

    QueueLog("last words", Red);
    VSK_OnDestroy_PC();
    EXPECT_EQ(TakeReceived(), (std::vector<Received>{{"last words", Red, 10}}));
    Log("after destroy", Red);
    // OnDestroy leaves debugCallback null, so the Log after it reaches no one.
    EXPECT_EQ(debugCallback.load(), nullptr);
    EXPECT_TRUE(TakeReceived().empty());
}

}  // namespace
