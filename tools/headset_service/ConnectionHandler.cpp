/*
 * Serves the service's calls on one connection. Poll calls first pass BeginReply, which counts
 * them and applies the script's delay and fault, and then take their answer from the script.
 * Faults that act on the wire are held until ConnectionProcessor collects them with TakeWireFault
 * after the reply has been written.
 */
#include "ConnectionHandler.h"

#include <stdexcept>

#include "MonotonicClock.h"

namespace vesk::headset {

using namespace VeskSdkService::Interface;

ConnectionHandler::ConnectionHandler(uint64_t connection, std::shared_ptr<ReplyScript> script,
                                     std::shared_ptr<TrafficRecorder> recorder)
    : mConnection(connection), mScript(std::move(script)), mRecorder(std::move(recorder)) {}

void ConnectionHandler::BeginReply(Call call) {
    // Counted before the script runs, so a call that then faults or throws is still counted.
    mRecorder->CountCall(call);
    std::optional<Fault> fault = mScript->BeginReply(call);
    if (!fault) return;
    // The generated processor turns this into a T_EXCEPTION reply carrying the text.
    if (fault->kind == Fault::Kind::Exception) throw std::runtime_error(fault->text);
    mWireFault = std::move(fault);
}

void ConnectionHandler::GetControllerData(iCDataGroup& result) {
    BeginReply(Call::GetControllerData);
    // Stamped with the moment it is served, after any scripted delay.
    result = mScript->Controllers(MonotonicNs());
}

void ConnectionHandler::GetHeadPose(iHeadPose& result) {
    BeginReply(Call::GetHeadPose);
    result = mScript->HeadPose(MonotonicNs());
}

void ConnectionHandler::GetEyeData(iEyeData& result) {
    BeginReply(Call::GetEyeData);
    result = mScript->EyeData();
}

void ConnectionHandler::SendVideoFrame(const iVideoFrame& data) {
    // No BeginReply, so delays and faults never reach this one-way call; only its arrival time is
    // stamped.
    mRecorder->RecordFrame(mConnection, data, MonotonicNs());
}

std::optional<Fault> ConnectionHandler::TakeWireFault() {
    std::optional<Fault> fault;
    // Swapping empties the member, so each fault is handed over, and acts on the wire, exactly
    // once.
    fault.swap(mWireFault);
    return fault;
}

}  // namespace vesk::headset
