// Counts the threads of the test process, to show that no thread of ours outlives a stop.
#pragma once

#include <chrono>

namespace vesk::test {

// Threads of this process that are not on their way out. A joined thread can stay listed in
// /proc/self/task until the kernel has reaped it; it is marked as exiting by then and is not
// counted, so the count goes down as soon as a join returns.
int CountThreads();

// Thread count to compare later counts with: taken once a sanitizer runtime has started the
// helper thread it may start along with the first thread of the process, and once the count
// has held for a moment, so that a thread just ending is not counted.
int BaselineThreadCount();

// Leak check: waits until at most limit threads are left. A thread too many is a leak; one
// fewer than the baseline (one that was already ending then) is not.
bool WaitForThreadsAtMost(int limit, std::chrono::milliseconds timeout = std::chrono::seconds(20));

// Waits until at least count threads run, for threads that are started asynchronously.
bool WaitForThreadsAtLeast(int count, std::chrono::milliseconds timeout = std::chrono::seconds(20));

}  // namespace vesk::test
