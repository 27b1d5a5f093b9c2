#include "Threads.h"

#include <dirent.h>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>

namespace vesk::test {
namespace {

// PF_EXITING in a task's flags: set when the thread starts to exit, before a join on it returns.
constexpr unsigned long kExiting = 0x4;

// Whether the task is still alive and not exiting. A task that is gone already reads as not.
bool Lives(const std::string& tid) {
    std::ifstream stat("/proc/self/task/" + tid + "/stat");
    std::string line;
    if (!std::getline(stat, line)) {
        return false;
    }
    // The name in parentheses may hold spaces and parentheses of its own.
    const size_t nameEnd = line.rfind(')');
    if (nameEnd == std::string::npos) {
        return false;
    }
    std::istringstream fields(line.substr(nameEnd + 1));
    char state = 0;
    std::string skipped;
    unsigned long flags = 0;
    fields >> state;
    for (int field = 0; field < 5; ++field) {  // ppid, pgrp, session, tty, tpgid
        fields >> skipped;
    }
    if (!(fields >> flags)) {
        return false;
    }
    return state != 'Z' && state != 'X' && state != 'x' && (flags & kExiting) == 0;
}

bool WaitFor(const std::function<bool(int)>& done, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!done(CountThreads())) {
        if (std::chrono::steady_clock::now() >= deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

}  // namespace

int CountThreads() {
    DIR* tasks = opendir("/proc/self/task");
    if (tasks == nullptr) {
        std::abort();  // nothing here could be trusted without the task list
    }
    int count = 0;
    while (const dirent* entry = readdir(tasks)) {
        if (entry->d_name[0] != '.' && Lives(entry->d_name)) {
            ++count;
        }
    }
    closedir(tasks);
    return count;
}

int BaselineThreadCount() {
    std::thread([]() {}).join();
    // A thread whose end was waited for through a handle (signalled before the thread is gone)
    // may still run a moment; the count has settled once it holds for a while.
    constexpr auto kSettled = std::chrono::milliseconds(100);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    int count = CountThreads();
    auto since = std::chrono::steady_clock::now();
    while (std::chrono::steady_clock::now() - since < kSettled && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        const int now = CountThreads();
        if (now != count) {
            count = now;
            since = std::chrono::steady_clock::now();
        }
    }
    return count;
}

bool WaitForThreadsAtMost(int limit, std::chrono::milliseconds timeout) {
    return WaitFor([limit](int count) { return count <= limit; }, timeout);
}

bool WaitForThreadsAtLeast(int count, std::chrono::milliseconds timeout) {
    return WaitFor([count](int now) { return now >= count; }, timeout);
}

}  // namespace vesk::test
