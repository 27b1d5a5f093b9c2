// The headset runtime's VeskSdkService played by a Thrift server of our own: a program and a test fixture.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "ServiceRecords.h"

namespace vesk::headset {

class AcceptLoop;
class ReplyScript;
class TrafficRecorder;

// Serves VeskSdkService on TCP with the Thrift binary protocol and no framing, one thread per
// connection. Unless scripted it answers a simulated headset (TrackingModel.h): the head pose
// is sampled when the call is served, with poseTimeStampNs = poseFetchTimeNs = that moment and
// expectedDisplayTimeNs 20 ms later, all on CLOCK_MONOTONIC. Every SendVideoFrame is recorded.
// A request that claims a string or packet over 64 MiB ends its connection.
//
// Scripting and inspection may be used from any thread, before and while it serves:
//
//   HeadsetService service({"127.0.0.1", 0});
//   int port = service.Start();                       // the free port picked
//   service.AddFault({Fault::Kind::Exception, Call::GetHeadPose, 1, "no tracking"});
//   ... a client polls and sends frames ...
//   ASSERT_TRUE(service.WaitForFrames(10, std::chrono::seconds(5)));
//   auto frames = service.Frames();
class HeadsetService {
public:
    struct Options {
        std::string address = "127.0.0.1";
        int port = 45999;         // 0: a free port, kept for restarts
        size_t frameHistory = 0;  // frame records kept, the latest ones; 0 keeps all
    };

    HeadsetService();
    explicit HeadsetService(Options options);
    ~HeadsetService();  // stops first
    HeadsetService(const HeadsetService&) = delete;
    HeadsetService& operator=(const HeadsetService&) = delete;

    // Listens and serves on a thread of its own; returns the port. Starting again after Stop
    // listens on the same port. Throws std::runtime_error when it cannot listen.
    int Start();
    // Ends every connection (and any delayed reply) and stops listening. Statistics, records
    // and script stay.
    void Stop();
    bool Running() const;
    int Port() const;  // the port listened on, or the one configured before the first Start

    // What the polls answer. A value set here comes back as it is, time stamps included;
    // std::nullopt returns to the simulation.
    void SetHeadPose(std::optional<iHeadPose> pose);
    void SetControllers(std::optional<iCDataGroup> controllers);
    void SetEyeData(std::optional<iEyeData> eyeData);
    // Every poll reply waits this long first (zero: none); Stop cuts the wait short.
    void SetReplyDelay(std::chrono::milliseconds delay);
    // Faults apply in the order added, each to the next `count` replies it is meant for.
    // One aimed at SendVideoFrame throws std::invalid_argument: that call has no reply.
    void AddFault(Fault fault);
    void ClearFaults();

    ServiceStats Stats() const;
    std::vector<FrameRecord> Frames() const;
    // Called with each new frame record on the thread of its connection (so possibly from
    // several threads at once), before the frame is counted and kept: once WaitForFrames(n)
    // returns, the observer has seen those n frames.
    void SetFrameObserver(std::function<void(const FrameRecord&)> observer);

    // Each waits until its condition holds or the time-out passes; false on time-out.
    bool WaitForFrames(uint64_t count, std::chrono::milliseconds timeout) const;
    bool WaitForCalls(Call call, uint64_t count, std::chrono::milliseconds timeout) const;
    // Poll calls of the three kinds together (ServiceStats::Polls).
    bool WaitForPolls(uint64_t count, std::chrono::milliseconds timeout) const;
    bool WaitUntil(const std::function<bool(const ServiceStats&)>& done, std::chrono::milliseconds timeout) const;

private:
    const Options mOptions;
    std::shared_ptr<ReplyScript> mScript;
    std::shared_ptr<TrafficRecorder> mRecorder;

    mutable std::mutex mLifecycle;  // Start and Stop, and what they change
    int mPort;
    std::unique_ptr<AcceptLoop> mServer;
};

}  // namespace vesk::headset
