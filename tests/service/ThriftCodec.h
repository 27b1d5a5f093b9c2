// Runs a generated struct's own write and read against an in-memory binary protocol.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include <thrift/protocol/TBinaryProtocol.h>
#include <thrift/transport/TBufferTransports.h>

namespace vesk::test {

struct Encoded {
    std::string bytes;
    uint32_t written;  // what write returned
};

template <class T>
Encoded Encode(const T& value) {
    auto buffer = std::make_shared<apache::thrift::transport::TMemoryBuffer>();
    apache::thrift::protocol::TBinaryProtocol protocol(buffer);
    uint32_t written = value.write(&protocol);
    return {buffer->getBufferAsString(), written};
}

// Reads into `target` as it stands; returns what read returned.
template <class T>
uint32_t Decode(const std::string& bytes, T& target) {
    auto buffer = std::make_shared<apache::thrift::transport::TMemoryBuffer>();
    buffer->write(reinterpret_cast<const uint8_t*>(bytes.data()), static_cast<uint32_t>(bytes.size()));
    apache::thrift::protocol::TBinaryProtocol protocol(buffer);
    return target.read(&protocol);
}

}  // namespace vesk::test
