// Runs one step of encoder work so that no exception gets past it; a failure is one log line.
#pragma once

#include <exception>
#include <utility>

#include "runtime/Logging.h"

// True when step returned normally.
template <typename Step>
bool RunGuarded(const char* what, Step&& step) {
    try {
        std::forward<Step>(step)();
        return true;
    } catch (const std::exception& error) {
        LogInfo("====== {0} is failed: {1}  ======", what, error.what());
    } catch (...) {
        LogInfo("====== {0} is failed.  ======", what);
    }
    return false;
}
