#include "AcceptLoop.h"

#include <system_error>

#include <thrift/TOutput.h>
#include <thrift/transport/TServerSocket.h>
#include <thrift/transport/TTransportException.h>

namespace vesk::headset {

using apache::thrift::GlobalOutput;
using apache::thrift::transport::TServerSocket;
using apache::thrift::transport::TTransport;
using apache::thrift::transport::TTransportException;

AcceptLoop::AcceptLoop(const std::string& address, int port, Acceptor acceptor)
    : mSocket(std::make_unique<TServerSocket>(address, port)), mAcceptor(std::move(acceptor)) {
    mSocket->listen();
    mPort = mSocket->getPort();
    mAcceptThread = std::thread([this] { Accept(); });
}

AcceptLoop::~AcceptLoop() { Stop(); }

void AcceptLoop::Stop() {
    if (!mAcceptThread.joinable()) return;
    // Accepted sockets watch the children's interrupt, so blocked reads end at once.
    mSocket->interruptChildren();
    mSocket->interrupt();
    mAcceptThread.join();
    Join(true);
    mSocket->close();
}

void AcceptLoop::Accept() {
    for (;;) {
        std::shared_ptr<TTransport> client;
        try {
            client = mSocket->accept();
        } catch (const TTransportException& e) {
            const auto type = e.getType();
            if (type == TTransportException::TIMED_OUT || type == TTransportException::CLIENT_DISCONNECT) continue;
            // Interrupted (or ended) only by Stop; anything else leaves the socket unusable.
            if (type != TTransportException::INTERRUPTED && type != TTransportException::END_OF_FILE) {
                GlobalOutput((std::string("VeskSdkService stops accepting: ") + e.what()).c_str());
            }
            return;
        }
        Join(false);
        Session session = mAcceptor(std::move(client));
        std::lock_guard<std::mutex> lock(mMutex);
        try {
            // Started under the lock, so the thread is listed before it can report itself finished.
            mConnections.emplace_back([this, session = std::move(session)]() mutable {
                session();
                session = nullptr;  // what it holds goes here, on the connection's own thread
                std::lock_guard<std::mutex> finished(mMutex);
                mFinished.push_back(std::this_thread::get_id());
            });
        } catch (const std::system_error& e) {
            // The session is dropped unserved, which closes its connection.
            GlobalOutput((std::string("VeskSdkService cannot serve a connection: ") + e.what()).c_str());
        }
    }
}

void AcceptLoop::Join(bool all) {
    std::list<std::thread> done;
    {
        std::lock_guard<std::mutex> lock(mMutex);
        if (all) {
            done.splice(done.end(), mConnections);
        } else {
            for (std::thread::id id : mFinished) {
                for (auto it = mConnections.begin(); it != mConnections.end(); ++it) {
                    if (it->get_id() != id) continue;
                    done.splice(done.end(), mConnections, it);
                    break;
                }
            }
        }
        mFinished.clear();
    }
    for (std::thread& thread : done) thread.join();
}

}  // namespace vesk::headset
