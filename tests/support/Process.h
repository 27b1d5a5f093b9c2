// Runs helper programs and inspects the test process itself.
#pragma once

#include <string>

struct CommandResult {
    int exitCode;        // the program's exit status, or 128 + signal number when killed
    std::string output;  // standard output and standard error together
};

// Runs command through /bin/sh and waits for it.
CommandResult RunCommand(const std::string& command);

// Number of threads of this process right now.
int CountThreads();
