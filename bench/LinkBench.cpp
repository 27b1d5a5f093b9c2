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

#include "HeadsetService.h"
#include "MonotonicClock.h"
#include "VeskSdkService.h"
#include "VeskXRCore.h"
#include "service/SdkServiceManager.h"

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

int64_t OwnThreadCpuNs() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<int64_t>(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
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

struct LinkFigures {
    Percentiles poseAgeMs;
    Percentiles deliveryMs;
    int framesPushed = 0;
    double idleCpuPercent = 0;
    double idlePassesPerSecond = 0;
};

LinkFigures MeasureLink(HeadsetService& service, DeliveryRecorder& delivery, Clock::duration duration) {
    LinkFigures figures;
    const std::set<int> before = ThreadIds();
    VSK_Start_PC();
    std::set<int> pool;
    for (int tid : ThreadIds()) {
        if (!before.count(tid)) pool.insert(tid);
    }
    VSK_ConnectClient("127.0.0.1", service.Port());
    const auto readyBy = Clock::now() + 30s;
    while (!VSK_ClientIsReady() && Clock::now() < readyBy) std::this_thread::sleep_for(1ms);
    if (!VSK_ClientIsReady()) {
        std::fprintf(stderr, "link_bench: the link did not become ready\n");
        std::exit(1);
    }

    // Idle: connected, polling, nothing to send; the pool's workers are the only threads counted.
    {
        const uint64_t polls = service.Stats().Polls();
        const int64_t cpu = ThreadsCpuNs(pool);
        const int64_t wall = MonotonicNs();
        std::this_thread::sleep_for(duration);
        const double wallNs = static_cast<double>(MonotonicNs() - wall);
        figures.idleCpuPercent = 100.0 * static_cast<double>(ThreadsCpuNs(pool) - cpu) / wallNs;
        // Three polls make a pass.
        figures.idlePassesPerSecond = static_cast<double>(service.Stats().Polls() - polls) / 3.0 / (wallNs / 1e9);
    }

    // Pose age: the getter is read in a tight loop; each new pose is aged when first seen.
    {
        std::vector<double> ages;
        int64_t last = 0;
        for (const auto end = Clock::now() + duration; Clock::now() < end;) {
            HeadPose pose;
            VSK_GetPredictedHeadPose(&pose);
            if (pose.poseTimeStampNs != last) {
                last = pose.poseTimeStampNs;
                ages.push_back(MsSince(pose.poseTimeStampNs));
            }
            std::this_thread::sleep_for(20us);
        }
        figures.poseAgeMs = Summarise(std::move(ages));
    }

    // Frame delivery at the preview's rate and size.
    {
        delivery.Take();
        figures.framesPushed = PaceFrames(duration, [](int frame, int64_t nowNs) {
            const std::vector<uint8_t> packet = Packet(frame);
            HeadPose pose{};
            pose.rotation.w = 1;
            pose.poseTimeStampNs = nowNs;
            SdkServiceManager::GetInstance().PushToBuffer(packet.data(), static_cast<int32_t>(packet.size()), pose);
        });
        std::this_thread::sleep_for(200ms);  // the last frames arrive
        figures.deliveryMs = Summarise(delivery.Take());
    }
    VSK_OnDestroy_PC();
    std::this_thread::sleep_for(100ms);  // the loop ends its last pass
    return figures;
}

struct BareFigures {
    Percentiles poseAgeMs;
    Percentiles passMs;
    Percentiles deliveryMs;
    double cpuPercent = 0;
    double passesPerSecond = 0;
};

// The link's limit: the same calls by a generated client alone on its own connection.
BareFigures MeasureBare(int port, DeliveryRecorder& delivery, Clock::duration duration) {
    using apache::thrift::protocol::TBinaryProtocol;
    using apache::thrift::transport::TSocket;
    BareFigures figures;
    auto socket = std::make_shared<TSocket>("127.0.0.1", port);
    idl::VeskSdkServiceClient client(std::make_shared<TBinaryProtocol>(socket));
    socket->open();

    // Back to back, paced like the loop (1 ms between passes), on this thread alone.
    std::vector<double> ages, passes;
    const int64_t cpu = OwnThreadCpuNs();
    const int64_t wall = MonotonicNs();
    for (const auto end = Clock::now() + duration; Clock::now() < end;) {
        const int64_t start = MonotonicNs();
        idl::iCDataGroup controllers;
        idl::iHeadPose pose;
        idl::iEyeData eye;
        client.GetControllerData(controllers);
        client.GetHeadPose(pose);
        ages.push_back(MsSince(pose.poseTimeStampNs));
        client.GetEyeData(eye);
        passes.push_back(MsSince(start));
        std::this_thread::sleep_for(1ms);
    }
    const double wallNs = static_cast<double>(MonotonicNs() - wall);
    figures.cpuPercent = 100.0 * static_cast<double>(OwnThreadCpuNs() - cpu) / wallNs;
    figures.passesPerSecond = static_cast<double>(passes.size()) / (wallNs / 1e9);
    figures.poseAgeMs = Summarise(std::move(ages));
    figures.passMs = Summarise(std::move(passes));

    delivery.Take();
    PaceFrames(duration, [&client](int frame, int64_t nowNs) {
        const std::vector<uint8_t> packet = Packet(frame);
        idl::iVideoFrame message;
        message.buffer.assign(packet.begin(), packet.end());
        message.length = static_cast<int32_t>(packet.size());
        message.type = 1;
        message.frameIndex = frame + 1;
        message.headPos.poseTimeStampNs = nowNs;
        client.SendVideoFrame(message);
    });
    std::this_thread::sleep_for(200ms);
    figures.deliveryMs = Summarise(delivery.Take());
    socket->close();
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
    bool shortRun = false;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--short") == 0) {
            shortRun = true;
        } else {
            std::fprintf(stderr, "usage: link_bench [--short]\n");
            return 2;
        }
    }
    const Clock::duration duration = shortRun ? Clock::duration(2s) : Clock::duration(10s);
    const double seconds = std::chrono::duration<double>(duration).count();

    TemporaryWorkingDirectory directory;
    DeliveryRecorder delivery;
    HeadsetService service(HeadsetService::Options{"127.0.0.1", 0, 1});
    service.SetFrameObserver([&delivery](const FrameRecord& frame) { delivery.Observe(frame); });
    const int port = service.Start();
    std::printf("link_bench: %.0f s per figure, headset service on 127.0.0.1:%d\n", seconds, port);

    const LinkFigures link = MeasureLink(service, delivery, duration);
    const BareFigures bare = MeasureBare(port, delivery, duration);

    std::printf("pose age: p50 %.3f ms, p99 %.3f ms (%zu poses); bare client p50 %.3f ms, p99 %.3f ms; "
                "ratio p50 %.1fx, p99 %.1fx\n",
                link.poseAgeMs.p50, link.poseAgeMs.p99, link.poseAgeMs.count, bare.poseAgeMs.p50, bare.poseAgeMs.p99,
                Ratio(link.poseAgeMs.p50, bare.poseAgeMs.p50), Ratio(link.poseAgeMs.p99, bare.poseAgeMs.p99));
    std::printf("frame delivery (%.0f/s x %zu KB): p50 %.3f ms, p99 %.3f ms (%zu of %d frames arrived); "
                "bare client p50 %.3f ms, p99 %.3f ms; ratio p50 %.1fx, p99 %.1fx\n",
                kFrameRate, kFrameBytes / 1024, link.deliveryMs.p50, link.deliveryMs.p99, link.deliveryMs.count,
                link.framesPushed, bare.deliveryMs.p50, bare.deliveryMs.p99,
                Ratio(link.deliveryMs.p50, bare.deliveryMs.p50), Ratio(link.deliveryMs.p99, bare.deliveryMs.p99));
    std::printf("idle loop: %.2f%% of one core at %.0f passes/s; bare client at the same pacing %.2f%% at %.0f passes/s "
                "(pass p50 %.3f ms, p99 %.3f ms); ratio %.1fx per pass\n",
                link.idleCpuPercent, link.idlePassesPerSecond, bare.cpuPercent, bare.passesPerSecond, bare.passMs.p50,
                bare.passMs.p99,
                Ratio(link.idleCpuPercent / std::max(link.idlePassesPerSecond, 1.0),
                      bare.cpuPercent / std::max(bare.passesPerSecond, 1.0)));
    return 0;
}
