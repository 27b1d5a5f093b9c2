// Runs helper programs and inspects the test process itself.
#pragma once

#include <chrono>
#include <string>

struct CommandResult {
    int exitCode;        // the program's exit status, or 128 + signal number when killed
    std::string output;  // standard output and standard error together
};

// Runs command through /bin/sh and waits for it.
CommandResult RunCommand(const std::string& command);

// Number of threads of this process right now.
int CountThreads();

// Thread count to compare later counts with, taken once a sanitizer runtime has started the
// helper thread it may start along with the first thread of the process.
int BaselineThreadCount();

// Waits until the process has expected threads: a joined thread leaves the task list shortly
// after the join returns.
bool WaitForThreadCount(int expected, std::chrono::milliseconds timeout = std::chrono::seconds(20));
