/*
 * Runs the generated processor for each request against an in-memory reply and then decides what
 * reaches the socket. After every request it collects the handler's wire fault and either writes
 * the reply whole, writes its first half and ends the connection, or writes garbage in its place.
 * Returning false ends the serving loop of the caller.
 */
#include "ConnectionProcessor.h"

#include <thrift/protocol/TBinaryProtocol.h>
#include <thrift/transport/TBufferTransports.h>

namespace vesk::headset {

using apache::thrift::protocol::TBinaryProtocol;
using apache::thrift::protocol::TProtocol;
using apache::thrift::transport::TMemoryBuffer;

namespace {
// Its first word is negative without the 0x8001 version mark, so a client rejects it at once.
const std::string kGarbage("\xDE\xAD\xBE\xEF not a Thrift reply", 22);
}  // namespace

ConnectionProcessor::ConnectionProcessor(std::shared_ptr<ConnectionHandler> handler)
    : mHandler(std::move(handler)), mProcessor(mHandler) {}

bool ConnectionProcessor::process(std::shared_ptr<TProtocol> in, std::shared_ptr<TProtocol> out,
                                  void* connectionContext) {
    auto reply = std::make_shared<TMemoryBuffer>();
    // Writing to memory rather than to out lets the bytes be changed or cut before the client sees
    // any of them.
    bool keepServing = mProcessor.process(in, std::make_shared<TBinaryProtocol>(reply), connectionContext);
    std::string bytes = reply->getBufferAsString();

    std::optional<Fault> fault = mHandler->TakeWireFault();
    if (fault && fault->kind == Fault::Kind::Garbage) bytes = fault->text.empty() ? kGarbage : fault->text;
    if (fault && fault->kind == Fault::Kind::CloseMidReply) {
        // Integer halving: a 41-byte reply sends 20 bytes; a 1-byte reply sends none.
        bytes.resize(bytes.size() / 2);
        keepServing = false;  // the server closes the connection once this returns
    }
    // A one-way call writes no reply, so nothing is written or flushed.
    if (!bytes.empty()) {
        auto transport = out->getTransport();
        transport->write(reinterpret_cast<const uint8_t*>(bytes.data()), static_cast<uint32_t>(bytes.size()));
        transport->flush();
    }
    return keepServing;
}

}  // namespace vesk::headset
