// Keeps at most one service loop: a connect's test-and-set of isWorking and the loop's decision to end are one step.
#pragma once

#include <functional>
#include <mutex>

class ServiceLoopGate {
public:
    // Held by VSK_ConnectClient from its test of isWorking until it has called StartLoop.
    static std::unique_lock<std::mutex> Lock();

    // With the lock held and isWorking just set: queues the loop through `queue` (false when it
    // could not), unless the previous loop is still finishing its last pass: that one carries on.
    static void StartLoop(const std::unique_lock<std::mutex>& held, const std::function<bool()>& queue);

    // The loop's test at the top of each pass. False once isWorking is clear: the loop has then
    // given up its place and must return.
    static bool KeepRunning();

    // The loop leaves without KeepRunning (an exception ended it); isWorking is left as it is.
    static void Abandon();

    // A loop is queued or running.
    static bool Running();
};
