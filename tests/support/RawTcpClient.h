// A TCP client on 127.0.0.1 that writes and reads raw bytes, for tests of a server's wire behaviour.
#pragma once

#include <chrono>
#include <cstddef>
#include <string>

#include "LoopbackSocket.h"

namespace vesk::test {

class RawTcpClient {
public:
    // Connects at once; throws std::system_error when nobody listens.
    explicit RawTcpClient(int port);

    bool Send(const std::string& bytes);
    // Exactly `count` bytes, or what arrived before the time-out or the server's close.
    std::string Read(size_t count, std::chrono::milliseconds timeout);
    // True once the server has closed its side; bytes that still arrive are dropped.
    bool WaitForClose(std::chrono::milliseconds timeout);
    void Close() { mFd.Close(); }

private:
    SocketFd mFd;
    std::string mPending;
};

}  // namespace vesk::test
