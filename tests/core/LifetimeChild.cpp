// Helper program for the lifetime tests: runs one scenario and exits without VSK_OnDestroy_PC.
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <future>
#include <string>
#include <thread>
#include <unistd.h>

#include "CoreState.h"
#include "LogCapture.h"
#include "Threads.h"
#include "ThreadManagerTestAccess.h"
#include "VeskXRCore.h"
#include "runtime/Logging.h"
#include "runtime/Singleton.h"
#include "runtime/ThreadManager.h"
#include "service/SdkServiceManager.h"

namespace {

using namespace vesk::test;

int gBaseline = 0;
std::atomic<bool> gTaskRunning{false};

// A singleton of its own: its destructor checks that no pool task is alive any more.
class Probe : public Singleton<Probe> {
public:
    ~Probe() override {
        if (gTaskRunning.load() || !WaitForThreadsAtMost(gBaseline)) {
            std::fprintf(stderr, "probe destroyed while pool workers still run\n");
            std::fflush(stderr);
            _exit(3);
        }
        std::printf("probe destroyed after the workers\n");
        std::fflush(stdout);
    }

private:
    friend class Singleton<Probe>;
    Probe() = default;
};

// A task in the manner of the service loop: it uses the singletons until isWorking is cleared.
void QueueBusyTask() {
    std::promise<void> started;
    std::future<void> startedFuture = started.get_future();
    ThreadManager::GetInstance().AddTask([&started]() {
        // Built before main may return: a singleton first built on a worker while the process
        // exits would register its destructor behind the exit handlers' backs.
        SdkServiceManager::GetInstance();
        gTaskRunning = true;
        started.set_value();
        while (isWorking) {
            SdkServiceManager::GetInstance().ClearBuffer();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        LogInfo("busy task ends");
        gTaskRunning = false;
    });
    startedFuture.wait();
}

int ProbeScenario(bool probeFirst) {
    gBaseline = BaselineThreadCount();
    if (probeFirst) {
        Probe::GetInstance();
    }
    ThreadManager::GetInstance().Init(3);
    isWorking = true;
    QueueBusyTask();
    if (!probeFirst) {
        Probe::GetInstance();
    }
    return 0;
}

// The plug-in's order may be either: connect first makes SdkServiceManager the older singleton.
int ExitWithoutDestroy(bool connectFirst) {
    if (connectFirst) {
        VSK_ConnectClient("127.0.0.1", 9);
        VSK_Start_PC();
    } else {
        VSK_Start_PC();
        VSK_ConnectClient("127.0.0.1", 9);
    }
    QueueBusyTask();
    return 0;
}

int StartConnectRace() {
    gBaseline = BaselineThreadCount();
    std::atomic<int> ready{0};
    const auto racer = [&ready](void (*call)()) {
        return std::thread([&ready, call]() {
            ++ready;
            while (ready.load() < 2) {
            }
            call();
        });
    };
    std::thread start = racer([]() { VSK_Start_PC(); });
    std::thread connect = racer([]() { VSK_ConnectClient("127.0.0.1", 9); });
    start.join();
    connect.join();
    if (ThreadManagerTestAccess::Pool() == nullptr || !WaitForThreadsAtLeast(gBaseline + 3) ||
        !WaitForThreadsAtMost(gBaseline + 3)) {
        std::fprintf(stderr, "expected one pool of 3 workers, found %d threads beyond the start\n",
                     CountThreads() - gBaseline);
        return 1;
    }
    return 0;
}

int AddTaskWithoutPool() {
    LogCapture capture;
    std::atomic<bool> ran{false};
    const bool queued = ThreadManager::GetInstance().AddTask([&ran]() { ran = true; });
    if (queued || ran.load() || !capture.Contains("[error] ThreadManager workThreadPool is null!")) {
        std::fprintf(stderr, "task without pool: ran=%d\n", ran.load() ? 1 : 0);
        return 1;
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string scenario = argc > 1 ? argv[1] : "";
    if (scenario == "probe-first") return ProbeScenario(true);
    if (scenario == "probe-last") return ProbeScenario(false);
    if (scenario == "connect-then-start") return ExitWithoutDestroy(true);
    if (scenario == "start-then-connect") return ExitWithoutDestroy(false);
    if (scenario == "race") return StartConnectRace();
    if (scenario == "no-pool") return AddTaskWithoutPool();
    std::fprintf(stderr, "unknown scenario '%s'\n", scenario.c_str());
    return 2;
}
