// Counts the threads of the test process, to show that a pool's workers have ended.
#pragma once

#include <chrono>

namespace vesk::test {

// Number of threads of this process right now.
int CountThreads();

// Thread count to compare later counts with, taken once a sanitizer runtime has started the
// helper thread it may start along with the first thread of the process.
int BaselineThreadCount();

// Waits until the process has expected threads: a joined thread leaves the task list shortly
// after the join returns.
bool WaitForThreadCount(int expected, std::chrono::milliseconds timeout = std::chrono::seconds(20));

}  // namespace vesk::test
