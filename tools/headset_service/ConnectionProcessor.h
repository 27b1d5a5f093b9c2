// Serves one connection with the generated processor and applies the faults that act on the reply bytes.
#pragma once

#include <memory>

#include <thrift/TProcessor.h>

#include "ConnectionHandler.h"

namespace vesk::headset {

// The generated processor writes each reply into memory; from there it goes to the
// connection whole, cut short (and the connection closed) or replaced by garbage.
class ConnectionProcessor : public apache::thrift::TProcessor {
public:
    explicit ConnectionProcessor(std::shared_ptr<ConnectionHandler> handler);

    bool process(std::shared_ptr<apache::thrift::protocol::TProtocol> in,
                 std::shared_ptr<apache::thrift::protocol::TProtocol> out, void* connectionContext) override;

private:
    std::shared_ptr<ConnectionHandler> mHandler;
    VeskSdkService::Interface::VeskSdkServiceProcessor mProcessor;
};

// Gives every accepted connection a handler of its own, numbered in accept order.
class ConnectionFactory : public apache::thrift::TProcessorFactory {
public:
    ConnectionFactory(std::shared_ptr<ReplyScript> script, std::shared_ptr<TrafficRecorder> recorder);

    std::shared_ptr<apache::thrift::TProcessor> getProcessor(const apache::thrift::TConnectionInfo& info) override;

private:
    std::shared_ptr<ReplyScript> mScript;
    std::shared_ptr<TrafficRecorder> mRecorder;
};

}  // namespace vesk::headset
