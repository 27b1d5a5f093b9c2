// The service link against the headset service on loopback: how old a pose is when the getter
// first hands it out, how long a frame takes from PushToBuffer to the service, and what an idle
// connected loop costs, each beside the same work done by a bare generated client.
//
//   link_bench            10 s per figure
//   link_bench --short    2 s per figure
#include <dirent.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <exception>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <thrift/protocol/TBinaryProtocol.h>
#include <thrift/transport/TSocket.h>

#include "BenchOptions.h"
#include "HeadsetService.h"
#include "MonotonicClock.h"
#include "VeskSdkService.h"
#include "CoreState.h"
#include "VeskXRCore.h"
#include "service/SdkServiceManager.h"
#include "service/ServiceLoop.h"

namespace {

using namespace std::chrono_literals;
namespace idl = VeskSdkService::Interface;
using Clock = std::chrono::steady_clock;
using vesk::headset::FrameRecord;
using vesk::headset::HeadsetService;
using vesk::headset::MonotonicNs;

constexpr double kFrameRate = 72.0;
constexpr size_t kFrameBytes = 300 * 1024;
constexpr int kIdrPeriod = 100;

struct Percentiles {
    double p50 = 0;
    double p99 = 0;
    size_t count = 0;
};

Percentiles Summarise(std::vector<double> values) {
    Percentiles result;
    result.count = values.size();
    if (values.empty()) return result;
    std::sort(values.begin(), values.end());
    const auto at = [&values](double q) { return values[static_cast<size_t>(q * static_cast<double>(values.size() - 1))]; };
    result.p50 = at(0.50);
    result.p99 = at(0.99);
    return result;
}

double Ratio(double link, double bare) { return bare > 0 ? link / bare : 0; }

double MsSince(int64_t startNs) { return static_cast<double>(MonotonicNs() - startNs) / 1e6; }

std::set<int> ThreadIds() {
    std::set<int> ids;
    if (DIR* dir = opendir("/proc/self/task")) {
        while (dirent* entry = readdir(dir)) {
            if (entry->d_name[0] != '.') ids.insert(std::atoi(entry->d_name));
        }
        closedir(dir);
    }
    return ids;
}

// Processor time a thread of this process has used, in nanoseconds.
int64_t ThreadCpuNs(int tid) {
    std::ifstream schedstat("/proc/self/task/" + std::to_string(tid) + "/schedstat");
    int64_t runNs = 0;
    if (schedstat >> runNs) return runNs;
    // Without scheduler statistics: user and system ticks from stat.
    std::ifstream stat("/proc/self/task/" + std::to_string(tid) + "/stat");
    std::string line;
    std::getline(stat, line);
    const size_t afterName = line.rfind(')');
    if (afterName == std::string::npos) return 0;
    std::vector<std::string> fields;
    std::string field;
    for (size_t i = afterName + 2; i <= line.size(); ++i) {
        if (i == line.size() || line[i] == ' ') {
            fields.push_back(field);
            field.clear();
        } else {
            field += line[i];
        }
    }
    if (fields.size() < 13) return 0;
    const int64_t ticks = std::atoll(fields[11].c_str()) + std::atoll(fields[12].c_str());
    return ticks * 1'000'000'000 / sysconf(_SC_CLK_TCK);
}

int64_t ThreadsCpuNs(const std::set<int>& tids) {
    int64_t total = 0;
    for (int tid : tids) total += ThreadCpuNs(tid);
    return total;
}

// An encoder's packets: parameter sets and an IDR every kIdrPeriod frames, slices between.
std::vector<uint8_t> Packet(int frame) {
    std::vector<uint8_t> packet(kFrameBytes, 0x5A);
    packet[0] = packet[1] = packet[2] = 0;
    packet[3] = 1;
    packet[4] = frame % kIdrPeriod == 0 ? 0x67 : 0x41;
    return packet;
}

// Frame arrivals at the service, matched to their send time through the pose time stamp.
class DeliveryRecorder {
public:
    void Observe(const FrameRecord& frame) {
        std::lock_guard<std::mutex> lock(mMutex);
        mDelaysMs.push_back(static_cast<double>(frame.arrivalNs - frame.headPos.poseTimeStampNs) / 1e6);
    }
    std::vector<double> Take() {
        std::lock_guard<std::mutex> lock(mMutex);
        return std::move(mDelaysMs);
    }

private:
    std::mutex mMutex;
    std::vector<double> mDelaysMs;
};

// Pushes one frame per period for `duration`, time-stamped with the moment of its push.
template <typename Send>
int PaceFrames(Clock::duration duration, Send send) {
    const auto period = std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(1.0 / kFrameRate));
    const auto start = Clock::now();
    int frame = 0;
    for (auto next = start; next < start + duration; next += period, ++frame) {
        std::this_thread::sleep_until(next);
        send(frame, MonotonicNs());
    }
    return frame;
}

// What both sides are measured on: a poll thread that keeps the latest records and sends queued
// frames, read and fed by this thread.
struct Figures {
    Percentiles poseAgeMs;
    Percentiles deliveryMs;
    int framesPushed = 0;
    double idleCpuPercent = 0;
    double idlePassesPerSecond = 0;
};

// Connected, polling, nothing to send: the processor time of `threads` and the passes made.
void MeasureIdle(const std::set<int>& threads, const HeadsetService& service, Clock::duration duration,
                 Figures& figures) {
    const uint64_t polls = service.Stats().Polls();
    const int64_t cpu = ThreadsCpuNs(threads);
    const int64_t wall = MonotonicNs();
    std::this_thread::sleep_for(duration);
    const double wallNs = static_cast<double>(MonotonicNs() - wall);
    figures.idleCpuPercent = 100.0 * static_cast<double>(ThreadsCpuNs(threads) - cpu) / wallNs;
    // Three polls make a pass.
    figures.idlePassesPerSecond = static_cast<double>(service.Stats().Polls() - polls) / 3.0 / (wallNs / 1e9);
}

// The getter is read in a tight loop; each new pose is aged when first seen.
template <typename GetPose>
Percentiles AgePoses(GetPose getPose, Clock::duration duration) {
    std::vector<double> ages;
    int64_t last = 0;
    for (const auto end = Clock::now() + duration; Clock::now() < end;) {
        const HeadPose pose = getPose();
        if (pose.poseTimeStampNs != last) {
            last = pose.poseTimeStampNs;
            ages.push_back(MsSince(pose.poseTimeStampNs));
        }
        std::this_thread::sleep_for(20us);
    }
    return Summarise(std::move(ages));
}

// Frames at the preview's rate and size, each handed over with a pose stamped at its push.
template <typename Push>
void DeliverFrames(Push push, DeliveryRecorder& delivery, Clock::duration duration, Figures& figures) {
    delivery.Take();
    figures.framesPushed = PaceFrames(duration, [&push](int frame, int64_t nowNs) {
        const std::vector<uint8_t> packet = Packet(frame);
        HeadPose pose{};
        pose.rotation.w = 1;
        pose.poseTimeStampNs = nowNs;
        push(packet.data(), static_cast<int32_t>(packet.size()), pose);
    });
    std::this_thread::sleep_for(200ms);  // the last frames arrive
    figures.deliveryMs = Summarise(delivery.Take());
}

// The threads started by `start`.
template <typename Start>
std::set<int> ThreadsStartedBy(Start start) {
    const std::set<int> before = ThreadIds();
    start();
    std::set<int> started;
    for (int tid : ThreadIds()) {
        if (!before.count(tid)) started.insert(tid);
    }
    return started;
}

Figures MeasureLink(HeadsetService& service, DeliveryRecorder& delivery, Clock::duration duration) {
    Figures figures;
    const std::set<int> pool = ThreadsStartedBy([] { VSK_Start_PC(); });
    VSK_ConnectClient("127.0.0.1", service.Port());
    const auto readyBy = Clock::now() + 30s;
    while (!VSK_ClientIsReady() && Clock::now() < readyBy) std::this_thread::sleep_for(1ms);
    if (!VSK_ClientIsReady()) {
        std::fprintf(stderr, "link_bench: the link did not become ready\n");
        std::exit(1);
    }
    // The pool's workers are the only threads counted.
    MeasureIdle(pool, service, duration, figures);
    figures.poseAgeMs = AgePoses(
        [] {
            HeadPose pose;
            VSK_GetPredictedHeadPose(&pose);
            return pose;
        },
        duration);
    DeliverFrames(
        [](const uint8_t* data, int32_t length, const HeadPose& pose) {
            SdkServiceManager::GetInstance().PushToBuffer(data, length, pose);
        },
        delivery, duration, figures);
    VSK_OnDestroy_PC();
    std::this_thread::sleep_for(100ms);  // the loop ends its last pass
    return figures;
}

// The link's limit: a generated client alone on its own connection, doing the link's work on a
// thread of its own (poll the three calls, convert and store the records whole, send at most one
// queued frame, pause 1 ms), without the core around it.
class BareLink {
public:
    explicit BareLink(int port)
        : mSocket(std::make_shared<apache::thrift::transport::TSocket>("127.0.0.1", port)),
          mClient(std::make_shared<apache::thrift::protocol::TBinaryProtocol>(mSocket)) {
        mSocket->open();
        mThread = std::thread([this] { Run(); });
    }
    ~BareLink() {
        mStop = true;
        mThread.join();
        mSocket->close();
    }

    HeadPose Pose() const { return mHeadPose.Load(); }

    // One copy of the packet into the message, as PushToBuffer makes.
    void Push(const uint8_t* data, int32_t length, const HeadPose& pose) {
        idl::iVideoFrame frame;
        frame.buffer.assign(reinterpret_cast<const char*>(data), static_cast<size_t>(length));
        frame.length = length;
        frame.type = 1;
        frame.headPos.rotation.x = pose.rotation.x;
        frame.headPos.rotation.y = pose.rotation.y;
        frame.headPos.rotation.z = pose.rotation.z;
        frame.headPos.rotation.w = pose.rotation.w;
        frame.headPos.poseTimeStampNs = pose.poseTimeStampNs;
        frame.headPos.poseFetchTimeNs = pose.poseFetchTimeNs;
        frame.headPos.expectedDisplayTimeNs = pose.expectedDisplayTimeNs;
        std::lock_guard<std::mutex> lock(mQueueMutex);
        frame.frameIndex = ++mFrameIndex;
        mQueue.push_back(std::move(frame));
    }

private:
    void Run() {
        try {
            Passes();
        } catch (const std::exception& e) {
            std::fprintf(stderr, "link_bench: bare client: %s\n", e.what());
            std::exit(1);
        }
    }

    void Passes() {
        while (!mStop) {
            idl::iCDataGroup controllers;
            mClient.GetControllerData(controllers);
            CopyControllerData(controllers.left, mControllers[0]);
            CopyControllerData(controllers.right, mControllers[1]);

            idl::iHeadPose pose;
            mClient.GetHeadPose(pose);
            HeadPose record{};
            record.rotation = {static_cast<float>(pose.rotation.x), static_cast<float>(pose.rotation.y),
                               static_cast<float>(pose.rotation.z), static_cast<float>(pose.rotation.w)};
            record.position = {static_cast<float>(pose.position.x), static_cast<float>(pose.position.y),
                               static_cast<float>(pose.position.z)};
            record.poseTimeStampNs = pose.poseTimeStampNs;
            record.poseFetchTimeNs = pose.poseFetchTimeNs;
            record.expectedDisplayTimeNs = pose.expectedDisplayTimeNs;
            mHeadPose.Store(record);

            idl::iEyeData eye;
            mClient.GetEyeData(eye);
            mEyeData.Store({static_cast<float>(eye.near_), static_cast<float>(eye.far_), static_cast<float>(eye.left_),
                            static_cast<float>(eye.right_), static_cast<float>(eye.bottom_),
                            static_cast<float>(eye.top_), static_cast<float>(eye.ipd_)});

            idl::iVideoFrame frame;
            {
                std::lock_guard<std::mutex> lock(mQueueMutex);
                if (!mQueue.empty()) {
                    frame = std::move(mQueue.front());
                    mQueue.pop_front();
                }
            }
            if (!frame.buffer.empty()) mClient.SendVideoFrame(frame);
            std::this_thread::sleep_for(1ms);
        }
    }

    std::shared_ptr<apache::thrift::transport::TSocket> mSocket;
    idl::VeskSdkServiceClient mClient;
    SharedRecord<ControllerData> mControllers[2];
    SharedRecord<HeadPose> mHeadPose;
    SharedRecord<EyeData> mEyeData;
    std::mutex mQueueMutex;
    std::deque<idl::iVideoFrame> mQueue;
    int64_t mFrameIndex = 0;
    std::atomic<bool> mStop{false};
    std::thread mThread;
};

Figures MeasureBare(HeadsetService& service, DeliveryRecorder& delivery, Clock::duration duration) {
    Figures figures;
    std::unique_ptr<BareLink> bare;
    const std::set<int> poller = ThreadsStartedBy([&] { bare = std::make_unique<BareLink>(service.Port()); });
    MeasureIdle(poller, service, duration, figures);
    figures.poseAgeMs = AgePoses([&bare] { return bare->Pose(); }, duration);
    DeliverFrames([&bare](const uint8_t* data, int32_t length, const HeadPose& pose) { bare->Push(data, length, pose); },
                  delivery, duration, figures);
    return figures;
}

// Log files go to a folder of their own, removed at the end.
class TemporaryWorkingDirectory {
public:
    TemporaryWorkingDirectory() {
        std::string pattern = (std::filesystem::temp_directory_path() / "link_bench.XXXXXX").string();
        if (mkdtemp(pattern.data()) == nullptr) {
            std::perror("link_bench: mkdtemp");
            std::exit(1);
        }
        mPath = pattern;
        mPrevious = std::filesystem::current_path();
        std::filesystem::current_path(mPath);
    }
    ~TemporaryWorkingDirectory() {
        std::error_code ignored;
        std::filesystem::current_path(mPrevious, ignored);
        std::filesystem::remove_all(mPath, ignored);
    }

private:
    std::filesystem::path mPath;
    std::filesystem::path mPrevious;
};

}  // namespace

int main(int argc, char** argv) {
    const bool shortRun = ParseShortRun(argc, argv, "link_bench");
    const Clock::duration duration = shortRun ? Clock::duration(2s) : Clock::duration(10s);
    const double seconds = std::chrono::duration<double>(duration).count();

    TemporaryWorkingDirectory directory;
    DeliveryRecorder delivery;
    HeadsetService service(HeadsetService::Options{"127.0.0.1", 0, 1});
    service.SetFrameObserver([&delivery](const FrameRecord& frame) { delivery.Observe(frame); });
    const int port = service.Start();
    std::printf("link_bench: %.0f s per figure, headset service on 127.0.0.1:%d\n", seconds, port);

    const Figures link = MeasureLink(service, delivery, duration);
    const Figures bare = MeasureBare(service, delivery, duration);

    std::printf("pose age: p50 %.3f ms, p99 %.3f ms (%zu poses); bare client p50 %.3f ms, p99 %.3f ms; "
                "ratio p50 %.1fx, p99 %.1fx\n",
                link.poseAgeMs.p50, link.poseAgeMs.p99, link.poseAgeMs.count, bare.poseAgeMs.p50, bare.poseAgeMs.p99,
                Ratio(link.poseAgeMs.p50, bare.poseAgeMs.p50), Ratio(link.poseAgeMs.p99, bare.poseAgeMs.p99));
    std::printf("frame delivery (%.0f/s x %zu KB): p50 %.3f ms, p99 %.3f ms (%zu of %d frames arrived); "
                "bare client p50 %.3f ms, p99 %.3f ms (%zu of %d); ratio p50 %.1fx, p99 %.1fx\n",
                kFrameRate, kFrameBytes / 1024, link.deliveryMs.p50, link.deliveryMs.p99, link.deliveryMs.count,
                link.framesPushed, bare.deliveryMs.p50, bare.deliveryMs.p99, bare.deliveryMs.count, bare.framesPushed,
                Ratio(link.deliveryMs.p50, bare.deliveryMs.p50), Ratio(link.deliveryMs.p99, bare.deliveryMs.p99));
    std::printf("idle loop: %.2f%% of one core at %.0f passes/s; bare client %.2f%% at %.0f passes/s; "
                "ratio %.1fx per pass\n",
                link.idleCpuPercent, link.idlePassesPerSecond, bare.idleCpuPercent, bare.idlePassesPerSecond,
                Ratio(link.idleCpuPercent / std::max(link.idlePassesPerSecond, 1.0),
                      bare.idleCpuPercent / std::max(bare.idlePassesPerSecond, 1.0)));
    return 0;
}
