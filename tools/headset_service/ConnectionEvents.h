// Hears from the Thrift server when it starts listening and when a connection ends.
#pragma once

#include <functional>
#include <memory>

#include <thrift/server/TServer.h>

#include "TrafficRecorder.h"

namespace vesk::headset {

class ConnectionEvents : public apache::thrift::server::TServerEventHandler {
public:
    ConnectionEvents(std::shared_ptr<TrafficRecorder> recorder, std::function<void()> onListening);

    void preServe() override;
    void deleteContext(void* serverContext, std::shared_ptr<apache::thrift::protocol::TProtocol> input,
                       std::shared_ptr<apache::thrift::protocol::TProtocol> output) override;

private:
    std::shared_ptr<TrafficRecorder> mRecorder;
    std::function<void()> mOnListening;
};

}  // namespace vesk::headset
