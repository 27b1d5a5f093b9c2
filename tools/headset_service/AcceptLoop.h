// Accepts TCP connections on a Thrift server socket and serves each on a thread of its own.
#pragma once

#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace apache::thrift::transport {
class TServerSocket;
class TTransport;
}  // namespace apache::thrift::transport

namespace vesk::headset {

// Every thread it runs is started and joined here, and whatever a connection needs is made
// and dropped on that connection's thread: nothing crosses threads inside the Thrift
// library, where a thread checker cannot follow it.
class AcceptLoop {
public:
    // What serves one connection to its end; it must not throw.
    using Session = std::function<void()>;
    // Called on the accept thread with each connection as it comes, in accept order; the
    // session it returns then runs on a new thread.
    using Acceptor = std::function<Session(std::shared_ptr<apache::thrift::transport::TTransport>)>;

    // Listens at once (port 0 picks a free port), then accepts on a thread of its own.
    // Throws apache::thrift::transport::TTransportException when it cannot listen.
    AcceptLoop(const std::string& address, int port, Acceptor acceptor);
    ~AcceptLoop();  // stops first
    AcceptLoop(const AcceptLoop&) = delete;
    AcceptLoop& operator=(const AcceptLoop&) = delete;

    int Port() const { return mPort; }
    // Stops accepting, interrupts every connection's reads, joins every thread and closes
    // the socket. The sessions themselves must end whatever else they wait for.
    void Stop();

private:
    void Accept();
    // Joins the connection threads that have finished, or all of them.
    void Join(bool all);

    std::unique_ptr<apache::thrift::transport::TServerSocket> mSocket;
    const Acceptor mAcceptor;
    int mPort = 0;
    std::thread mAcceptThread;

    std::mutex mMutex;  // guards the two below
    std::list<std::thread> mConnections;
    std::vector<std::thread::id> mFinished;
};

}  // namespace vesk::headset
