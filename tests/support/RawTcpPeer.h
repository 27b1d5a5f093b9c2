// A scripted TCP server on 127.0.0.1 that reads and writes exact bytes, for tests of a client's wire behaviour.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "LoopbackSocket.h"

namespace vesk::test {

// Listens on a free port from construction on. Serves one connection at a time: each
// accepted connection runs the current script from its first step; when the script ends
// without closing, the peer keeps reading (and recording) until the client closes. Every
// byte received on any connection is recorded in arrival order.
//
//   RawTcpPeer peer({RawTcpPeer::Read(24), RawTcpPeer::Send(reply)});
//   ... client connects to peer.Port() ...
//   peer.WaitForBytes(24, 5s);  peer.Received();
class RawTcpPeer {
public:
    struct Step {
        enum class Kind { Read, ReadAny, Send, Close } kind;
        size_t count = 0;
        std::string bytes;
    };
    // Waits until `count` more bytes have arrived on the connection.
    static Step Read(size_t count) { return {Step::Kind::Read, count, {}}; }
    // Waits until at least one more byte has arrived and takes all that has.
    static Step ReadAny() { return {Step::Kind::ReadAny, 0, {}}; }
    static Step Send(std::string bytes) { return {Step::Kind::Send, 0, std::move(bytes)}; }
    // Ends the connection (FIN after what was sent), then waits for the next one.
    static Step Close() { return {Step::Kind::Close, 0, {}}; }

    explicit RawTcpPeer(std::vector<Step> script = {});
    ~RawTcpPeer();
    RawTcpPeer(const RawTcpPeer&) = delete;
    RawTcpPeer& operator=(const RawTcpPeer&) = delete;

    int Port() const { return mPort; }
    // Takes effect from the next accepted connection.
    void SetScript(std::vector<Step> script);

    std::string Received() const;
    size_t Connections() const;
    bool WaitForBytes(size_t count, std::chrono::milliseconds timeout) const;
    bool WaitForConnections(size_t count, std::chrono::milliseconds timeout) const;

private:
    void Run();
    void Serve(int fd, const std::vector<Step>& script);
    bool Fill(int fd, size_t wanted, size_t& delivered);

    SocketFd mListen;
    int mPort = 0;
    int mWake[2] = {-1, -1};
    mutable std::mutex mMutex;
    mutable std::condition_variable mChanged;
    std::vector<Step> mScript;
    std::string mReceived;
    size_t mConnections = 0;
    std::thread mThread;
};

}  // namespace vesk::test
