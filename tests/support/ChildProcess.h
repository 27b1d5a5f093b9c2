// Runs a program as a child process with its standard output and error read line by line, for tests of command-line tools.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace vesk::test {

class ChildProcess {
public:
    // Starts `program` with `args`; throws std::system_error when it cannot.
    ChildProcess(const std::string& program, const std::vector<std::string>& args);
    ~ChildProcess();  // kills the child if it still runs
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    // The next line of standard output without its line break; nothing on time-out or end of output.
    std::optional<std::string> ReadLine(std::chrono::milliseconds timeout);
    // All of standard error up to the child's exit or the time-out.
    std::string ReadError(std::chrono::milliseconds timeout);
    void Signal(int signal);
    // The exit code (128 + signal when a signal ended it); nothing on time-out.
    std::optional<int> Wait(std::chrono::milliseconds timeout);

private:
    pid_t mPid = -1;
    int mOut = -1;
    int mErr = -1;
    std::string mOutPending;
    std::optional<int> mExit;
};

}  // namespace vesk::test
