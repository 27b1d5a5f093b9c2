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

}  // namespace vesk::headset
