/*
 * Calls back when the server is about to serve and counts a connection closed on the recorder each
 * time the server drops a connection's context.
 */
#include "ConnectionEvents.h"

namespace vesk::headset {

ConnectionEvents::ConnectionEvents(std::shared_ptr<TrafficRecorder> recorder, std::function<void()> onListening)
    : mRecorder(std::move(recorder)), mOnListening(std::move(onListening)) {}

void ConnectionEvents::preServe() { mOnListening(); }

void ConnectionEvents::deleteContext(void*, std::shared_ptr<apache::thrift::protocol::TProtocol>,
                                     std::shared_ptr<apache::thrift::protocol::TProtocol>) {
    mRecorder->ConnectionClosed();
}

}  // namespace vesk::headset
