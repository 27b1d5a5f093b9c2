/*
 * Runs shell commands and reads this process's thread list from /proc/self/task.
 */
#include "Process.h"

#include <stdio.h>
#include <sys/wait.h>

#include <filesystem>
#include <iterator>
#include <stdexcept>
#include <thread>

CommandResult RunCommand(const std::string& command) {
    // popen runs the command through /bin/sh; the appended 2>&1 merges standard error into the
    // captured output.
    FILE* pipe = popen((command + " 2>&1").c_str(), "r");
    if (pipe == nullptr) {
        throw std::runtime_error("cannot run: " + command);
    }
    CommandResult result{0, {}};
    char buffer[4096];
    size_t read;
    // Drains the pipe to end of file before pclose waits for the child.
    while ((read = fread(buffer, 1, sizeof(buffer), pipe)) > 0) {
        result.output.append(buffer, read);
    }
    const int status = pclose(pipe);
    if (status == -1) {
        result.exitCode = -1;
    } else if (WIFEXITED(status)) {
        result.exitCode = WEXITSTATUS(status);
    } else if (WIFSIGNALED(status)) {
        // A child killed by signal 9 reports 137; if status is neither exited nor signalled,
        // exitCode stays 0.
        result.exitCode = 128 + WTERMSIG(status);
    }
    return result;
}

int CountThreads() {
    const std::filesystem::directory_iterator tasks("/proc/self/task");
    return static_cast<int>(std::distance(begin(tasks), end(tasks)));
}

int BaselineThreadCount() {
    // Starting and joining one thread first lets a runtime start any helper thread it adds with
    // the first extra thread, before the count is taken.
    std::thread([]() {}).join();
    return CountThreads();
}

bool WaitForThreadCount(int expected, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    // Polls every 2 ms for an exact match, so a count stuck above or below expected both end in
    // false.
    while (CountThreads() != expected) {
        if (std::chrono::steady_clock::now() >= deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}
