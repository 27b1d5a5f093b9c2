#include "LoopbackSocket.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

namespace vesk::test {

namespace {

[[noreturn]] void ThrowErrno(const char* what) {
    throw std::system_error(errno, std::generic_category(), what);
}

sockaddr_in LoopbackAddress(int port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return address;
}

}  // namespace

// The self-move check matters: without it Close would shut the very descriptor that is about to be
// taken over.
SocketFd& SocketFd::operator=(SocketFd&& other) noexcept {
    if (this != &other) {
        Close();
        mFd = other.Release();
    }
    return *this;
}

// Leaves -1 behind so the destructor no longer closes the descriptor now owned by the caller.
int SocketFd::Release() {
    int fd = mFd;
    mFd = -1;
    return fd;
}

void SocketFd::Close() {
    if (mFd >= 0) {
        ::close(mFd);
        mFd = -1;
    }
}

SocketFd ListenLoopback(int port, int& boundPort) {
    SocketFd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!fd.Valid()) ThrowErrno("socket");
    int on = 1;
    ::setsockopt(fd.Get(), SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in address = LoopbackAddress(port);
    if (::bind(fd.Get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) ThrowErrno("bind");
    if (::listen(fd.Get(), 16) != 0) ThrowErrno("listen");
    socklen_t length = sizeof address;
    // Reads back the port actually bound, which differs from the argument when that was 0 and the
    // kernel chose a free one.
    if (::getsockname(fd.Get(), reinterpret_cast<sockaddr*>(&address), &length) != 0) ThrowErrno("getsockname");
    boundPort = ntohs(address.sin_port);
    return fd;
}

int UnusedPort() {
    int port = 0;
    // The returned SocketFd is a temporary destroyed at the end of this statement, so only the
    // port number survives.
    ListenLoopback(0, port);  // the listener closes at once
    return port;
}

SocketFd ConnectLoopback(int port) {
    SocketFd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!fd.Valid()) ThrowErrno("socket");
    sockaddr_in address = LoopbackAddress(port);
    if (::connect(fd.Get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) ThrowErrno("connect");
    return fd;
}

bool SendAll(int fd, const std::string& bytes) {
    size_t sent = 0;
    while (sent < bytes.size()) {
        // MSG_NOSIGNAL makes a send to a vanished peer fail with EPIPE instead of raising SIGPIPE,
        // so the loop returns false rather than ending the process.
        ssize_t n = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        sent += static_cast<size_t>(n);
    }
    return true;
}

std::chrono::milliseconds TimeLeft(std::chrono::steady_clock::time_point deadline) {
    // A deadline already 3 ms past yields 0 rather than -3, and poll treats 0 as return at once,
    // not as no limit.
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    return left.count() > 0 ? left : std::chrono::milliseconds(0);
}

ReadStatus ReadSome(int fd, std::string& out, std::chrono::milliseconds timeout, int wakeFd) {
    pollfd fds[2] = {{fd, POLLIN, 0}, {wakeFd, POLLIN, 0}};
    int ready;
    do {
        // A negative timeout makes poll wait without limit; when wakeFd is negative only the first
        // entry is polled.
        ready = ::poll(fds, wakeFd >= 0 ? 2 : 1, static_cast<int>(timeout.count()));
    } while (ready < 0 && errno == EINTR);
    if (ready == 0) return ReadStatus::TimedOut;
    if (ready < 0) return ReadStatus::Closed;
    // The wake descriptor is checked before reading, so a pending wake wins even when bytes are
    // also waiting on fd.
    if (wakeFd >= 0 && (fds[1].revents & POLLIN)) return ReadStatus::Woken;
    char buffer[65536];
    ssize_t n;
    do {
        n = ::read(fd, buffer, sizeof buffer);
    } while (n < 0 && errno == EINTR);
    // read returning 0 is end of stream; it and any error other than EINTR both map to Closed. One
    // call appends at most 64 KiB.
    if (n <= 0) return ReadStatus::Closed;
    out.append(buffer, static_cast<size_t>(n));
    return ReadStatus::Data;
}

}  // namespace vesk::test
