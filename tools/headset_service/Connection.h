// One accepted connection of the headset service, served to its end on a thread of its own.
#pragma once

#include <cstdint>
#include <memory>

#include "ReplyScript.h"
#include "TrafficRecorder.h"

namespace apache::thrift::transport {
class TTransport;
}

namespace vesk::headset {

class Connection {
public:
    // Counts the connection open and numbers it, so made in accept order.
    Connection(std::shared_ptr<apache::thrift::transport::TTransport> client, std::shared_ptr<ReplyScript> script,
               std::shared_ptr<TrafficRecorder> recorder);
    ~Connection();  // ends it, if Serve has not
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    // Answers requests until the client goes, a request cannot be read or answered, a reply
    // fault closes it, or its reads are interrupted; then ends it. Throws nothing.
    void Serve();

private:
    // Counted closed before the socket closes: a client that sees the close finds it counted.
    void End();

    const std::shared_ptr<apache::thrift::transport::TTransport> mClient;
    const std::shared_ptr<ReplyScript> mScript;
    const std::shared_ptr<TrafficRecorder> mRecorder;
    const uint64_t mNumber;
    bool mEnded = false;
};

}  // namespace vesk::headset
