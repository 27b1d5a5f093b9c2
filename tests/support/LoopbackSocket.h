// Blocking TCP socket calls on 127.0.0.1 and descriptor reads shared by the raw test peers.
#pragma once

#include <chrono>
#include <cstddef>
#include <string>

namespace vesk::test {

// Owns one socket descriptor; closes it on destruction.
class SocketFd {
public:
    SocketFd() = default;
    explicit SocketFd(int fd) : mFd(fd) {}
    SocketFd(SocketFd&& other) noexcept : mFd(other.Release()) {}
    SocketFd& operator=(SocketFd&& other) noexcept;
    SocketFd(const SocketFd&) = delete;
    SocketFd& operator=(const SocketFd&) = delete;
    ~SocketFd() { Close(); }

    int Get() const { return mFd; }
    bool Valid() const { return mFd >= 0; }
    int Release();
    void Close();

private:
    int mFd = -1;
};

// Listening socket on 127.0.0.1; port 0 takes a free port. Throws std::system_error.
SocketFd ListenLoopback(int port, int& boundPort);

// A port on 127.0.0.1 that nobody listens on: connects to it are refused.
int UnusedPort();

// Connected socket to 127.0.0.1:port. Throws std::system_error.
SocketFd ConnectLoopback(int port);

// Writes all bytes; false once the peer is gone.
bool SendAll(int fd, const std::string& bytes);

enum class ReadStatus { Data, Closed, TimedOut, Woken };

// What is left until `deadline`, never negative.
std::chrono::milliseconds TimeLeft(std::chrono::steady_clock::time_point deadline);

// Waits up to `timeout` (negative: no limit) for bytes on `fd`, a socket or a pipe, or for
// `wakeFd` to become readable when one is given; appends what one read gives to `out`.
ReadStatus ReadSome(int fd, std::string& out, std::chrono::milliseconds timeout, int wakeFd = -1);

}  // namespace vesk::test
