#include "HeadsetService.h"

#include <future>
#include <stdexcept>

#include <thrift/protocol/TBinaryProtocol.h>
#include <thrift/server/TThreadedServer.h>
#include <thrift/transport/TServerSocket.h>

#include "ConnectionEvents.h"
#include "ConnectionProcessor.h"
#include "MonotonicClock.h"
#include "ReplyScript.h"
#include "TrafficRecorder.h"

namespace vesk::headset {

using apache::thrift::protocol::TBinaryProtocolFactory;
using apache::thrift::server::TThreadedServer;
using apache::thrift::transport::TServerSocket;
using apache::thrift::transport::TTransportFactory;

namespace {
// The reader sizes (and zero-fills) a string to whatever length the peer claims before reading
// it, so a garbage header would make it touch gigabytes; no name or packet comes near this.
constexpr int32_t kMaxStringBytes = 64 << 20;
}  // namespace

HeadsetService::HeadsetService() : HeadsetService(Options{}) {}

HeadsetService::HeadsetService(Options options)
    : mOptions(std::move(options)),
      mScript(std::make_shared<ReplyScript>(MonotonicNs())),
      mRecorder(std::make_shared<TrafficRecorder>(mOptions.frameHistory)),
      mPort(mOptions.port) {}

HeadsetService::~HeadsetService() { Stop(); }

int HeadsetService::Start() {
    std::lock_guard<std::mutex> lock(mLifecycle);
    if (mServer) return mPort;

    auto socket = std::make_shared<TServerSocket>(mOptions.address, mPort);
    // Settled once: by preServe when the server listens, or by the failure that ended serve().
    auto started = std::make_shared<std::promise<void>>();
    auto settle = [started](std::exception_ptr failure) {
        try {
            failure ? started->set_exception(failure) : started->set_value();
        } catch (const std::future_error&) {
        }
    };
    auto events = std::make_shared<ConnectionEvents>(mRecorder, [settle] { settle(nullptr); });
    auto protocol = std::make_shared<TBinaryProtocolFactory>();  // the library's defaults, as the core speaks
    protocol->setStringSizeLimit(kMaxStringBytes);
    auto server = std::make_shared<TThreadedServer>(std::make_shared<ConnectionFactory>(mScript, mRecorder), socket,
                                                    std::make_shared<TTransportFactory>(), protocol);
    server->setServerEventHandler(events);
    mScript->Interrupt(false);

    std::thread serveThread([server, settle] {
        try {
            server->serve();
            settle(std::make_exception_ptr(std::runtime_error("the server ended before listening")));
        } catch (...) {
            settle(std::current_exception());
        }
    });
    try {
        started->get_future().get();
    } catch (const std::exception& e) {
        serveThread.join();
        throw std::runtime_error("headset service cannot listen on " + mOptions.address + ":" +
                                 std::to_string(mPort) + ": " + e.what());
    }
    mPort = socket->getPort();
    mServer = server;
    mServeThread = std::move(serveThread);
    return mPort;
}

void HeadsetService::Stop() {
    std::lock_guard<std::mutex> lock(mLifecycle);
    if (!mServer) return;
    mScript->Interrupt(true);
    mServer->stop();
    mServeThread.join();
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
    return WaitForCalls(Call::SendVideoFrame, count, timeout);
}

bool HeadsetService::WaitForCalls(Call call, uint64_t count, std::chrono::milliseconds timeout) const {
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
