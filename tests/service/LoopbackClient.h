// The generated VeskSdkService client on a TSocket to 127.0.0.1, binary protocol directly on the socket.
#pragma once

#include <memory>

#include <thrift/protocol/TBinaryProtocol.h>
#include <thrift/transport/TSocket.h>

#include "VeskSdkService.h"

namespace vesk::test {

struct LoopbackClient {
    explicit LoopbackClient(int port, bool open = true, int timeoutMs = 5000)
        : socket(std::make_shared<apache::thrift::transport::TSocket>("127.0.0.1", port)),
          client(std::make_shared<apache::thrift::protocol::TBinaryProtocol>(socket)) {
        socket->setConnTimeout(timeoutMs);
        socket->setSendTimeout(timeoutMs);
        socket->setRecvTimeout(timeoutMs);
        if (open) socket->open();
    }

    std::shared_ptr<apache::thrift::transport::TSocket> socket;
    VeskSdkService::Interface::VeskSdkServiceClient client;
};

}  // namespace vesk::test
