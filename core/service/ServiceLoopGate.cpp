/*
 * gLoopRunning, guarded by gGateMutex, records whether a loop is queued or running. The loop's
 * test of isWorking and its clearing of gLoopRunning happen under the same mutex a connect holds.
 */
#include "service/ServiceLoopGate.h"

#include <cassert>

#include "CoreState.h"

namespace {
std::mutex gGateMutex;
bool gLoopRunning = false;  // guarded by gGateMutex
}  // namespace

std::unique_lock<std::mutex> ServiceLoopGate::Lock() { return std::unique_lock<std::mutex>(gGateMutex); }

void ServiceLoopGate::StartLoop(const std::unique_lock<std::mutex>& held, const std::function<bool()>& queue) {
    // In builds without asserts, only the precondition's documentation remains.
    assert(held.owns_lock() && held.mutex() == &gGateMutex);
    (void)held;
    if (!gLoopRunning) {
        // The flag takes queue's answer, so a failed queue leaves it false for the next connect to
        // retry.
        gLoopRunning = queue();
    }
}

bool ServiceLoopGate::KeepRunning() {
    std::lock_guard<std::mutex> lock(gGateMutex);
    if (isWorking) {
        return true;
    }
    gLoopRunning = false;
    return false;
}

void ServiceLoopGate::Abandon() {
    std::lock_guard<std::mutex> lock(gGateMutex);
    gLoopRunning = false;
}

bool ServiceLoopGate::Running() {
    std::lock_guard<std::mutex> lock(gGateMutex);
    return gLoopRunning;
}
