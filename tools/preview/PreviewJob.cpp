#include "PreviewJob.h"

#include <VskWin32Test.h>
#include <d3d11.h>
#include <sys/stat.h>
#include <unistd.h>
#include <wrl/client.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <thread>

#include "CoreLogFollower.h"
#include "HandOverCounter.h"
#include "HeadsetService.h"
#include "MonotonicClock.h"
#include "ResidentSize.h"
#include "RunReport.h"
#include "StreamChecker.h"
#include "ThriftMessages.h"
#include "UnityHost.h"

namespace preview {

namespace {

using Clock = std::chrono::steady_clock;

std::atomic<bool> s_Interrupted{false};
void OnSignal(int) { s_Interrupted = true; }

// mkdir -p; empty on success.
std::string MakeFolder(const std::string& path) {
    for (size_t slash = path.find('/', 1);; slash = path.find('/', slash + 1)) {
        const std::string part = path.substr(0, slash);
        if (mkdir(part.c_str(), 0755) != 0 && errno != EEXIST)
            return "cannot make " + part + ": " + std::strerror(errno);
        if (slash == std::string::npos) return {};
    }
}

std::string Absolute(const std::string& path) {
    char buffer[PATH_MAX];
    return realpath(path.c_str(), buffer) != nullptr ? std::string(buffer) : path;
}

// The plug-in fetches a head pose at the first frame at least ceil(1000 / fps) whole milliseconds
// after the last fetch. Unity's frames come twice in a little more than that, so every second
// frame fetches and the preview runs at its rate (71 frames/s for 72); at a display rate of 90 Hz
// only every second frame would, 45 frames/s.
Clock::duration UnityFramePeriod(int previewFps) {
    const int fetchIntervalMs = (1000 + previewFps - 1) / previewFps;
    return std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double, std::milli>(
        (fetchIntervalMs + 0.2) / 2));
}

}  // namespace

int RunPreviewJob(const RunOptions& options) {
    const std::string made = MakeFolder(options.output);
    if (!made.empty()) {
        std::fprintf(stderr, "vesk_preview: %s\n", made.c_str());
        return 1;
    }
    const std::string folder = Absolute(options.output);
    const std::string plugin = unity_host::PluginBesideProgram();
    // The core writes its log under the working directory.
    if (chdir(folder.c_str()) != 0) {
        std::fprintf(stderr, "vesk_preview: cannot enter %s: %s\n", folder.c_str(), std::strerror(errno));
        return 1;
    }
    std::signal(SIGINT, OnSignal);
    std::signal(SIGTERM, OnSignal);
    std::signal(SIGPIPE, SIG_IGN);

    RunSummary summary;
    summary.options = options;
    summary.logPath = folder + "/logs/vesk_preview.txt";
    summary.streamPath = folder + "/stream.h264";
    summary.residentAtStart = ResidentBytes();
    const unity_host::PreviewSettings& settings = options.preview;

    // The library's messages (the link's connection attempts, the service's dropped connections)
    // would come out between the progress lines.
    std::unique_ptr<ThriftMessages> thrift;
    try {
        thrift = std::make_unique<ThriftMessages>(folder + "/thrift_messages.txt");
    } catch (const std::exception& e) {
        std::fprintf(stderr, "vesk_preview: %s\n", e.what());
        return 1;
    }
    summary.thriftPath = thrift->Path();

    std::unique_ptr<StreamChecker> checker;
    std::unique_ptr<vesk::headset::HeadsetService> service;
    std::string address = settings.address;
    int port = settings.port;
    if (!options.outsideService) {
        try {
            checker = std::make_unique<StreamChecker>(StreamChecker::Options{
                settings.resolution, summary.streamPath, folder + "/first_frame.png", folder + "/last_frame.png"});
            // Only the latest record is kept: the checker has seen every frame by then.
            service = std::make_unique<vesk::headset::HeadsetService>(
                vesk::headset::HeadsetService::Options{"127.0.0.1", 0, 1});
            service->SetFrameObserver([&checker](const vesk::headset::FrameRecord& frame) { checker->Add(frame); });
            address = "127.0.0.1";
            port = service->Start();
        } catch (const std::exception& e) {
            std::fprintf(stderr, "vesk_preview: %s\n", e.what());
            return 1;
        }
    }
    summary.target = address + ":" + std::to_string(port);

    if (options.nvenc) VskWin32_SetLibraryBlocked(L"amfrt64.dll", TRUE);
    CoreLogFollower log(summary.logPath);

    // Unity's renderer: the device the plug-in makes its eye textures on and the core encodes from.
    Microsoft::WRL::ComPtr<ID3D11Device> device;
    if (FAILED(D3D11CreateDevice(nullptr, D3D_DRIVER_TYPE_HARDWARE, nullptr, 0, nullptr, 0, D3D11_SDK_VERSION, &device,
                                 nullptr, nullptr))) {
        std::fprintf(stderr, "vesk_preview: cannot create the Direct3D 11 device\n");
        return 1;
    }
    unity_host::UnityHost::Options hostOptions;
    hostOptions.threaded = true;
    hostOptions.keepHistory = false;
    hostOptions.offer.device = device.Get();
    hostOptions.display.renderEyes = true;
    // Small: the described blit scales the eye in software on the graphics thread.
    hostOptions.display.mirrorWidth = 160;
    hostOptions.display.mirrorHeight = 100;
    unity_host::UnityHost host(hostOptions);
    if (!host.Load(plugin)) {
        std::fprintf(stderr, "vesk_preview: cannot load %s: %s\n", plugin.c_str(), host.LastError().c_str());
        return 1;
    }
    if (!AttachHandOverCounter()) {
        std::fprintf(stderr, "vesk_preview: the plug-in did not bring the core with it\n");
        return 1;
    }
    host.Initialize();
    host.Start();
    // The input subsystem's Start marks the preview disconnected: connect after it.
    if (!host.ConnectDirectPreview(address.c_str(), port, settings.fps, settings.resolution)) {
        std::fprintf(stderr, "vesk_preview: the plug-in refused to connect the preview to %s\n",
                     summary.target.c_str());
        return 1;
    }
    std::printf(
        "vesk_preview: %d frames/s, %d x %d per eye, to the headset service at %s (%s) for %.0f s%s; files in %s\n",
        settings.fps, settings.resolution, settings.resolution, summary.target.c_str(),
        options.outsideService ? "outside" : "our own", options.seconds, options.nvenc ? ", AMF runtime hidden" : "",
        folder.c_str());
    std::fflush(stdout);

    const auto framePeriod = UnityFramePeriod(settings.fps);
    const auto start = Clock::now();
    const auto end =
        start + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(options.seconds));
    const auto restartPeriod =
        std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(options.restartEvery));
    const auto downTime =
        std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(options.serviceDownSeconds));
    auto nextRestart = options.restartEvery > 0 ? start + restartPeriod : Clock::time_point::max();
    auto backUpAt = Clock::time_point::max();
    const auto recoveryLimit =
        std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(options.recoveryLimit));
    auto recoveryDeadline = Clock::time_point::min();
    uint64_t framesBeforeRestart = 0;
    auto nextFrame = start;
    auto nextReport = start + std::chrono::seconds(1);
    uint64_t lastCount = 0;
    auto lastReport = start;

    while (!s_Interrupted) {
        host.Frame();
        const auto now = Clock::now();
        const bool ready = host.Core().clientIsReady != nullptr && host.Core().clientIsReady();
        summary.everReady = summary.everReady || ready;
        if (summary.residentAtFirstFrame == 0 && FramesHandedOver() > 0) summary.residentAtFirstFrame = ResidentBytes();

        // After a restart, until a frame arrives on the new connection or the recovery limit passes.
        const bool recovering = service && now < recoveryDeadline && service->Stats().Frames() == framesBeforeRestart;
        // The next restart waits for the last one to be recovered from, or it would prove nothing.
        if (now >= nextRestart && !recovering) {
            if (now + downTime < end) {
                service->Stop();
                backUpAt = now + downTime;
                nextRestart = now + restartPeriod;
            } else {
                nextRestart = Clock::time_point::max();
            }
        }
        if (now >= backUpAt) {
            try {
                service->Start();
            } catch (const std::exception& e) {
                std::fprintf(stderr, "vesk_preview: %s\n", e.what());
                break;
            }
            Restart restart;
            // The service stamps arrivals on the same clock.
            restart.listeningNs = vesk::headset::MonotonicNs();
            summary.restarts.push_back(restart);
            backUpAt = Clock::time_point::max();
            framesBeforeRestart = service->Stats().Frames();
            recoveryDeadline = now + recoveryLimit;
        }

        if (now >= nextReport) {
            log.Poll();
            Progress progress;
            progress.seconds = std::chrono::duration<double>(now - start).count();
            const unity_host::DisplayStats display = host.DisplayStatistics();
            progress.rendered = display.framesRendered;
            progress.handedOver = FramesHandedOver();
            progress.log = log.Counts();
            if (service) progress.received = service->Stats().Frames();
            const uint64_t count = progress.received ? *progress.received : progress.log.sent;
            progress.framesPerSecond =
                static_cast<double>(count - lastCount) / std::chrono::duration<double>(now - lastReport).count();
            lastCount = count;
            lastReport = now;
            progress.linkReady = ready;
            progress.target = summary.target;
            progress.residentBytes = ResidentBytes();
            std::printf("%s\n", ProgressLine(progress).c_str());
            std::fflush(stdout);
            while (nextReport <= now) nextReport += std::chrono::seconds(1);
        }
        // A soak ends only once its last restart has been recovered from or has run out of time.
        if (now >= end && !recovering && backUpAt == Clock::time_point::max()) break;
        nextFrame += framePeriod;
        if (nextFrame < now) nextFrame = now;  // a slow frame is not made up with a burst
        std::this_thread::sleep_until(nextFrame);
    }
    if (service && backUpAt != Clock::time_point::max()) {
        service->Start();  // a run that ends while the service is down leaves no restart unfinished
        backUpAt = Clock::time_point::max();
    }
    summary.streamedSeconds = std::chrono::duration<double>(Clock::now() - start).count();
    summary.residentAtEnd = ResidentBytes();

    host.SyncGraphics();
    host.Stop();
    summary.rendered = host.DisplayStatistics().framesRendered;
    host.Shutdown();
    DetachHandOverCounter();
    summary.handedOver = FramesHandedOver();
    host.Unload();
    if (service) service->Stop();
    // The core has closed its log: every line is in the file now.
    log.Poll();
    summary.log = log.Counts();
    summary.thriftMessages = thrift->Count();
    if (checker) {
        summary.stream = checker->Finish();
        MatchRecoveries(summary.restarts, summary.stream->connections);
    }

    std::vector<std::string> problems;
    std::printf("%s", SummaryText(summary, problems).c_str());
    std::fflush(stdout);
    if (!problems.empty()) {
        for (const std::string& problem : problems) std::fprintf(stderr, "vesk_preview: %s\n", problem.c_str());
    }
    return problems.empty() ? 0 : 1;
}

}  // namespace preview
