/*
 * Ties the script, the recorder and the accept loop into one service object. The script and
 * recorder are made once and shared by every connection and every Start. Start and Stop, under
 * mLifecycle, build and tear down only the AcceptLoop, so statistics and scripting carry across
 * restarts. The setters and queries forward to the script or recorder without taking that lock.
 */
#include "HeadsetService.h"

#include <stdexcept>

#include "AcceptLoop.h"
#include "Connection.h"
#include "MonotonicClock.h"
#include "ReplyScript.h"
#include "TrafficRecorder.h"

namespace vesk::headset {

using apache::thrift::transport::TTransport;

HeadsetService::HeadsetService() : HeadsetService(Options{}) {}

HeadsetService::HeadsetService(Options options)
    : mOptions(std::move(options)),
      mScript(std::make_shared<ReplyScript>(MonotonicNs())),
      mRecorder(std::make_shared<TrafficRecorder>(mOptions.frameHistory)),
      mPort(mOptions.port) {}

HeadsetService::~HeadsetService() { Stop(); }

int HeadsetService::Start() {
    std::lock_guard<std::mutex> lock(mLifecycle);
    // Starting a running service changes nothing and returns the port in use.
    if (mServer) return mPort;

    // Clears the interruption a previous Stop set, so scripted delays wait again.
    mScript->Interrupt(false);
    auto accept = [script = mScript, recorder = mRecorder](std::shared_ptr<TTransport> client) {
        // Made on the accept thread, so connections are numbered in accept order; Serve then runs
        // on the session's own thread. The shared pointers are captured by value, so each
        // connection holds the script and recorder while it lives.
        auto connection = std::make_shared<Connection>(std::move(client), script, recorder);
        return AcceptLoop::Session([connection] { connection->Serve(); });
    };
    try {
        mServer = std::make_unique<AcceptLoop>(mOptions.address, mPort, std::move(accept));
    } catch (const std::exception& e) {
        // mServer stays empty, so Running stays false after a failed Start.
        throw std::runtime_error("headset service cannot listen on " + mOptions.address + ":" +
                                 std::to_string(mPort) + ": " + e.what());
    }
    // With port 0 this keeps the port picked, say 51234, so a later Start listens on 51234 again.
    mPort = mServer->Port();
    return mPort;
}

void HeadsetService::Stop() {
    std::lock_guard<std::mutex> lock(mLifecycle);
    if (!mServer) return;
    // Set before the loop stops, so replies waiting out a delay return and their threads can be
    // joined at once.
    mScript->Interrupt(true);
    mServer->Stop();
    // The AcceptLoop is gone after this; Start builds a new one.
    mServer.reset();
}

bool HeadsetService::Running() const {
    std::lock_guard<std::mutex> lock(mLifecycle);
    return mServer != nullptr;
}

int HeadsetService::Port() const {
    std::lock_guard<std::mutex> lock(mLifecycle);
    return mPort;
}

void HeadsetService::SetHeadPose(std::optional<iHeadPose> pose) { mScript->SetHeadPose(std::move(pose)); }
void HeadsetService::SetControllers(std::optional<iCDataGroup> controllers) {
    mScript->SetControllers(std::move(controllers));
}
void HeadsetService::SetEyeData(std::optional<iEyeData> eyeData) { mScript->SetEyeData(std::move(eyeData)); }
void HeadsetService::SetReplyDelay(std::chrono::milliseconds delay) { mScript->SetDelay(delay); }
void HeadsetService::AddFault(Fault fault) { mScript->AddFault(std::move(fault)); }
void HeadsetService::ClearFaults() { mScript->ClearFaults(); }

ServiceStats HeadsetService::Stats() const { return mRecorder->Stats(); }
std::vector<FrameRecord> HeadsetService::Frames() const { return mRecorder->Frames(); }
void HeadsetService::SetFrameObserver(std::function<void(const FrameRecord&)> observer) {
    mRecorder->SetFrameObserver(std::move(observer));
}

bool HeadsetService::WaitForFrames(uint64_t count, std::chrono::milliseconds timeout) const {
    // Frames are counted as SendVideoFrame calls.
    return WaitForCalls(Call::SendVideoFrame, count, timeout);
}

bool HeadsetService::WaitForCalls(Call call, uint64_t count, std::chrono::milliseconds timeout) const {
    // The predicate captures by reference, which holds because WaitUntil returns before this frame
    // does.
    return WaitUntil([&](const ServiceStats& stats) { return stats.Calls(call) >= count; }, timeout);
}

bool HeadsetService::WaitForPolls(uint64_t count, std::chrono::milliseconds timeout) const {
    return WaitUntil([&](const ServiceStats& stats) { return stats.Polls() >= count; }, timeout);
}

bool HeadsetService::WaitUntil(const std::function<bool(const ServiceStats&)>& done,
                               std::chrono::milliseconds timeout) const {
    return mRecorder->WaitUntil(done, timeout);
}

}  // namespace vesk::headset
