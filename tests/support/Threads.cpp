#include "Threads.h"

#include <filesystem>
#include <iterator>
#include <thread>

namespace vesk::test {

int CountThreads() {
    const std::filesystem::directory_iterator tasks("/proc/self/task");
    return static_cast<int>(std::distance(begin(tasks), end(tasks)));
}

int BaselineThreadCount() {
    std::thread([]() {}).join();
    return CountThreads();
}

bool WaitForThreadCount(int expected, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (CountThreads() != expected) {
        if (std::chrono::steady_clock::now() >= deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

}  // namespace vesk::test
