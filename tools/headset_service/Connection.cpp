#include "Connection.h"

#include <exception>
#include <string>

#include <thrift/TOutput.h>
#include <thrift/protocol/TBinaryProtocol.h>
#include <thrift/transport/TTransportException.h>

#include "ConnectionHandler.h"
#include "ConnectionProcessor.h"

namespace vesk::headset {

using apache::thrift::GlobalOutput;
using apache::thrift::protocol::TBinaryProtocol;
using apache::thrift::transport::TTransport;
using apache::thrift::transport::TTransportException;

namespace {
// The reader sizes (and zero-fills) a string to whatever length the peer claims before reading
// it, so a garbage header would make it touch gigabytes; no name or packet comes near this.
constexpr int32_t kMaxStringBytes = 64 << 20;

// The library's defaults otherwise, as the core speaks.
std::shared_ptr<TBinaryProtocol> ProtocolOn(const std::shared_ptr<TTransport>& transport) {
    return std::make_shared<TBinaryProtocol>(transport, kMaxStringBytes, 0, false, true);
}

// Thrift's own diagnostics channel (stderr, time-stamped), as the library's servers use it.
void Report(uint64_t connection, const char* what, const std::exception& e) {
    GlobalOutput(("VeskSdkService connection " + std::to_string(connection) + " " + what + ": " + e.what()).c_str());
}
}  // namespace

Connection::Connection(std::shared_ptr<TTransport> client, std::shared_ptr<ReplyScript> script,
                       std::shared_ptr<TrafficRecorder> recorder)
    : mClient(std::move(client)),
      mScript(std::move(script)),
      mRecorder(std::move(recorder)),
      mNumber(mRecorder->ConnectionOpened()) {}

Connection::~Connection() { End(); }

void Connection::Serve() {
    try {
        auto input = ProtocolOn(mClient);
        auto output = ProtocolOn(mClient);
        ConnectionProcessor processor(std::make_shared<ConnectionHandler>(mNumber, mScript, mRecorder));
        while (processor.process(input, output, nullptr)) {
        }
    } catch (const TTransportException& e) {
        // The client went, was too slow, or Stop interrupted the read: nothing to tell.
        const auto type = e.getType();
        if (type != TTransportException::END_OF_FILE && type != TTransportException::INTERRUPTED &&
            type != TTransportException::TIMED_OUT) {
            Report(mNumber, "died", e);
        }
    } catch (const std::exception& e) {
        Report(mNumber, "dropped", e);
    }
    End();
}

void Connection::End() {
    if (mEnded) return;
    mEnded = true;
    mRecorder->ConnectionClosed();
    try {
        mClient->close();
    } catch (const std::exception& e) {
        Report(mNumber, "not closed", e);
    }
}

}  // namespace vesk::headset
