// Lets tests start the send queue's drop state afresh and look at the queue, which the core never exposes.
#pragma once

#include <chrono>
#include <cstdint>
#include <mutex>

#include <thrift/transport/TSocket.h>

#include "service/SdkServiceManager.h"

struct SdkServiceManagerTestAccess {
    // As after load: empty queue, no frame index used, drop mode off.
    static void Reset() {
        SdkServiceManager& manager = SdkServiceManager::GetInstance();
        std::lock_guard<std::mutex> lock(manager.mPushMutex);
        manager.mFrameQueue.Clear();
        manager.mFrameIndex = 0;
        manager.mSkipping = false;
        manager.mWaitKeyFrame = false;
    }
    // Moves the start of the key-frame wait back, as if it had begun that much earlier.
    static void AgeKeyFrameWait(std::chrono::steady_clock::duration by) {
        SdkServiceManager& manager = SdkServiceManager::GetInstance();
        std::lock_guard<std::mutex> lock(manager.mPushMutex);
        manager.mWaitKeyFrameSince -= by;
    }
    // The descriptor of the socket the last connection attempt made; -1 before any.
    static int SocketFd() {
        SdkServiceManager& manager = SdkServiceManager::GetInstance();
        return manager.mTransport ? manager.mTransport->getSocketFD() : -1;
    }
    static int32_t QueueSize() { return SdkServiceManager::GetInstance().mFrameQueue.Size(); }
};
