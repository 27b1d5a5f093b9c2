// vesk_headset_service: the headset runtime's VeskSdkService, simulated, on the command line.
#include <pthread.h>
#include <signal.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <memory>
#include <stdexcept>

#include "CommandLine.h"
#include "FrameLog.h"
#include "HeadsetService.h"
#include "StatusLine.h"

using namespace vesk::headset;

namespace {

// The program keeps only recent frames: it may run for hours.
constexpr size_t kFrameHistory = 256;

// Turns a steady_clock deadline into the relative timeout that sigtimedwait takes, clamped to zero
// once the deadline has passed; 1.25 s left gives 1 s and 250000000 ns.
timespec Until(std::chrono::steady_clock::time_point deadline) {
    auto left = std::chrono::duration_cast<std::chrono::nanoseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() < 0) left = std::chrono::nanoseconds(0);
    return {static_cast<time_t>(left.count() / 1000000000), static_cast<long>(left.count() % 1000000000)};
}

}  // namespace

int main(int argc, char** argv) {
    CommandLine args;
    try {
        args = ParseCommandLine(argc, argv);
    } catch (const std::invalid_argument& e) {
        std::cerr << "vesk_headset_service: " << e.what() << "\n" << kUsage;
        // Bad arguments exit with 2 after the usage text; a failed start further down exits with
        // 1.
        return 2;
    }
    if (args.help) {
        std::cout << kUsage;
        return 0;
    }

    // The main thread takes SIGINT and SIGTERM itself: block them before any other thread exists.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    // Threads started later inherit this mask, so these signals stay pending for the sigtimedwait
    // below instead of ending the process.
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
    // A write to a connection the peer has closed then fails with an error rather than killing the
    // process.
    signal(SIGPIPE, SIG_IGN);

    HeadsetService service({args.address, args.port, kFrameHistory});
    std::unique_ptr<StreamFile> record;
    try {
        if (!args.record.empty()) record = std::make_unique<StreamFile>(args.record);
        if (record || args.frameLines) {
            service.SetFrameObserver([&record, frameLines = args.frameLines](const FrameRecord& frame) {
                if (record) record->Write(frame);
                if (frameLines) {
                    // One call per line, so lines from two connections never mix.
                    const std::string line = FrameLine(frame) + "\n";
                    std::fwrite(line.data(), 1, line.size(), stdout);
                    std::fflush(stdout);
                }
            });
        }
        int port = service.Start();
        std::printf("VeskSdkService listening on %s:%d\n", args.address.c_str(), port);
        std::fflush(stdout);
    } catch (const std::exception& e) {
        std::cerr << "vesk_headset_service: " << e.what() << "\n";
        return 1;
    }

    using Clock = std::chrono::steady_clock;
    ServiceStats before = service.Stats();
    Clock::time_point since = Clock::now();
    Clock::time_point nextStatus = since + std::chrono::seconds(1);
    int signal = 0;
    while (signal <= 0) {
        timespec wait = Until(nextStatus);
        // Returns the signal number when SIGINT or SIGTERM arrives, which ends the loop. A timeout
        // returns -1 with EAGAIN and prints a status line; any other failure just waits again.
        signal = sigtimedwait(&stopSignals, nullptr, &wait);
        if (signal < 0 && errno == EAGAIN) {
            ServiceStats now = service.Stats();
            Clock::time_point at = Clock::now();
            // Uses the measured span since the last line, not a nominal second, so a late wake-up
            // does not inflate the rates.
            std::printf("%s\n", StatusLine(before, now, std::chrono::duration<double>(at - since).count()).c_str());
            std::fflush(stdout);
            before = now;
            since = at;
            // Advancing the deadline instead of resetting it from now keeps the lines on a
            // one-second grid. After a stall, Until gives zero and the missed lines follow at
            // once.
            nextStatus += std::chrono::seconds(1);
        }
    }
    service.Stop();
    std::printf("VeskSdkService stopped (%s)\n", strsignal(signal));
    // A stream file that failed to write turns a clean stop into exit status 1.
    return record && !record->Good() ? 1 : 0;
}
