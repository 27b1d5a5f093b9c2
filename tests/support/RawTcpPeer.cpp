/*
 * Runs a scripted TCP server on a background thread that accepts one loopback connection at a time
 * and plays the script against it. The constructor binds a free port and creates a wake pipe
 * before the thread starts; the destructor writes one byte into the pipe, which ends any poll the
 * thread blocks in, then joins it. Script, received bytes and connection count are shared with the
 * test thread under mMutex, and mChanged is notified after each accepted connection and each
 * received chunk so the WaitFor methods wake.
 */
#include "RawTcpPeer.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

namespace vesk::test {

namespace {
// A negative timeout, which ReadSome hands to poll as no limit; only data, a close or the wake
// pipe ends such a wait.
constexpr std::chrono::milliseconds kForever{-1};
}

RawTcpPeer::RawTcpPeer(std::vector<Step> script) : mScript(std::move(script)) {
    mListen = ListenLoopback(0, mPort);
    if (::pipe2(mWake, O_CLOEXEC) != 0) throw std::system_error(errno, std::generic_category(), "pipe2");
    mThread = std::thread([this] { Run(); });
}

RawTcpPeer::~RawTcpPeer() {
    char byte = 1;
    (void)!::write(mWake[1], &byte, 1);
    mThread.join();
    ::close(mWake[0]);
    ::close(mWake[1]);
}

void RawTcpPeer::SetScript(std::vector<Step> script) {
    std::lock_guard<std::mutex> lock(mMutex);
    mScript = std::move(script);
}

std::string RawTcpPeer::Received() const {
    std::lock_guard<std::mutex> lock(mMutex);
    return mReceived;
}

size_t RawTcpPeer::Connections() const {
    std::lock_guard<std::mutex> lock(mMutex);
    return mConnections;
}

bool RawTcpPeer::WaitForBytes(size_t count, std::chrono::milliseconds timeout) const {
    std::unique_lock<std::mutex> lock(mMutex);
    return mChanged.wait_for(lock, timeout, [&] { return mReceived.size() >= count; });
}

bool RawTcpPeer::WaitForConnections(size_t count, std::chrono::milliseconds timeout) const {
    std::unique_lock<std::mutex> lock(mMutex);
    return mChanged.wait_for(lock, timeout, [&] { return mConnections >= count; });
}

void RawTcpPeer::Run() {
    for (;;) {
        pollfd fds[2] = {{mListen.Get(), POLLIN, 0}, {mWake[0], POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0) {
            if (errno == EINTR) continue;
            return;
        }
        // The wake pipe is checked before accepting, so shutdown wins over a pending connection.
        if (fds[1].revents & POLLIN) return;
        SocketFd connection(::accept4(mListen.Get(), nullptr, nullptr, SOCK_CLOEXEC));
        if (!connection.Valid()) continue;
        std::vector<Step> script;
        {
            std::lock_guard<std::mutex> lock(mMutex);
            ++mConnections;
            // The script is copied under the lock, so a SetScript during a connection changes only
            // the next one.
            script = mScript;
        }
        mChanged.notify_all();
        // Serving runs on this thread, so a second client waits in the listen backlog until this
        // connection ends.
        Serve(connection.Get(), script);
    }
}

// Reads until `wanted` bytes of this connection have been delivered; false when the
// connection closed first or the peer is shutting down.
bool RawTcpPeer::Fill(int fd, size_t wanted, size_t& delivered) {
    while (delivered < wanted) {
        std::string chunk;
        if (ReadSome(fd, chunk, kForever, mWake[0]) != ReadStatus::Data) return false;
        delivered += chunk.size();
        {
            std::lock_guard<std::mutex> lock(mMutex);
            mReceived += chunk;
        }
        mChanged.notify_all();
    }
    return true;
}

void RawTcpPeer::Serve(int fd, const std::vector<Step>& script) {
    size_t consumed = 0;   // bytes of this connection taken by the script's reads
    size_t delivered = 0;  // bytes of this connection received so far
    for (const Step& step : script) {
        switch (step.kind) {
            case Step::Kind::Read:
                // Read(n) waits until consumed + n bytes were delivered: with consumed 0 and 30
                // bytes already in, Read(24) returns at once, and a following Read(10) waits for
                // 34.
                if (!Fill(fd, consumed + step.count, delivered)) return;
                consumed += step.count;
                break;
            case Step::Kind::ReadAny:
                if (!Fill(fd, consumed + 1, delivered)) return;
                // ReadAny takes everything delivered so far, including bytes an earlier Fill read
                // past its target.
                consumed = delivered;
                break;
            case Step::Kind::Send:
                if (!SendAll(fd, step.bytes)) return;
                break;
            case Step::Kind::Close:
                ::shutdown(fd, SHUT_WR);
                return;
        }
    }
    // SIZE_MAX is never reached, so this records bytes until the client closes or the peer shuts
    // down.
    Fill(fd, SIZE_MAX, delivered);
}

}  // namespace vesk::test
