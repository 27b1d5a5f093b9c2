/*
 * Tests the core's C exports against its shared state. The getters copy the stored head pose,
 * controller and eye records, and VSK_ClientIsReady needs isWorking, isConnected and isDataReady
 * all set. VSK_ConnectClient resets the controllers and isDataReady, and VSK_OnDestroy_PC stops
 * work and drops the default logger. Log lines are checked through LogCapture. The fixture blocks
 * every pool worker so a queued service loop cannot interfere, and the last test runs VSK_Start_PC
 * in a child process whose thread creation a seccomp filter refuses.
 */
#include <gtest/gtest.h>

#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/prctl.h>
#include <sys/syscall.h>

#include <cerrno>
#include <chrono>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <future>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include <spdlog/spdlog.h>

#include "CoreState.h"
#include "LogCapture.h"
#include "ScopedWorkingDirectory.h"
#include "ThreadManagerTestAccess.h"
#include "runtime/Logging.h"
#include "service/ServiceLoopGate.h"
#include "VeskXRCore.h"

namespace {

using vesk::test::LogCapture;

// Compares the bytes against T{}; the getter tests first fill their records with 0xAB, so any byte
// the getter does not write makes this false.
template <typename T>
bool AllZero(const T& record) {
    const T zero{};
    return std::memcmp(&record, &zero, sizeof(T)) == 0;
}

// The seed changes the button and the position's x, so the left and right records differ.
ControllerData SampleController(int32_t seed) {
    ControllerData c{};
    c.isConnect = 1;
    c.button = 0x30 + seed;
    c.triggerForce = 80;
    c.position = {0.1f * seed, 1.2f, -0.3f};
    c.rotation = {0, 0, 0, 1};
    c.angAcceleration = {1, 2, 3};
    return c;
}

HeadPose SamplePose() {
    HeadPose pose{};
    pose.rotation = {0.1f, 0.2f, 0.3f, 0.9f};
    pose.position = {1, 2, 3};
    pose.poseTimeStampNs = 1111;
    pose.poseFetchTimeNs = 2222;
    pose.expectedDisplayTimeNs = 3333;
    return pose;
}

// These tests look at what the exports themselves do: every pool worker is kept busy, so a
// service loop that a connect queues starts only once the test has cleared isWorking, and then
// ends at once without touching the flags, the records or the network.
class Exports : public ::testing::Test {
protected:
    // Three pool threads, each given a task that waits on one shared future, so no other task can
    // run until TearDown releases them.
    void SetUp() override {
        ThreadManager::GetInstance().Init(3);
        std::shared_future<void> release = mRelease.get_future().share();
        for (int worker = 0; worker < 3; ++worker) {
            ThreadManagerTestAccess::Pool()->enqueue([release] { release.wait(); });
        }
    }
    void TearDown() override {
        // isWorking is cleared before the release, so a service loop queued by a connect ends at
        // once when a worker frees up. The wait then lets that loop finish before the flags are
        // reset for the next test.
        isWorking = false;
        mRelease.set_value();
        while (ServiceLoopGate::Running()) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        isConnected = false;
        isDataReady = false;
    }
    std::promise<void> mRelease;
    LogCapture mCapture;
};

TEST_F(Exports, GettersBeforeAnyPollHandOutZerosAndTheEyeDefaults) {
    HeadPose pose;
    // The 0xAB bytes give the all-zero check meaning: only a getter that writes every byte passes
    // it.
    std::memset(&pose, 0xAB, sizeof(pose));
    VSK_GetPredictedHeadPose(&pose);
    EXPECT_TRUE(AllZero(pose));

    ControllerData left, right;
    std::memset(&left, 0xAB, sizeof(left));
    std::memset(&right, 0xAB, sizeof(right));
    VSK_GetControllerData(&left, &right);
    EXPECT_TRUE(AllZero(left));
    EXPECT_TRUE(AllZero(right));

    EyeData eye;
    VSK_GetEyeData(&eye);
    EXPECT_EQ(eye.near_, 0.051876f);
    EXPECT_EQ(eye.far_, 1000.0f);
    EXPECT_EQ(eye.left_, -0.05575f);
    EXPECT_EQ(eye.right_, 0.05575f);
    EXPECT_EQ(eye.bottom_, -0.05575f);
    EXPECT_EQ(eye.top_, 0.05575f);
    EXPECT_EQ(eye.ipd_, 0.0f);
    // No flag is set yet, so the client is not ready.
    EXPECT_FALSE(VSK_ClientIsReady());
}

TEST_F(Exports, GettersCopyTheStoredRecordsWhole) {
    const HeadPose pose = SamplePose();
    const EyeData eyeIn{0.1f, 500.0f, -1, 1, -2, 2, 63.5f};
    headPose.Store(pose);
    controllerData[0].Store(SampleController(1));
    controllerData[1].Store(SampleController(2));
    eyeData.Store(eyeIn);

    HeadPose poseOut{};
    ControllerData left{}, right{};
    EyeData eyeOut{};
    VSK_GetPredictedHeadPose(&poseOut);
    VSK_GetControllerData(&left, &right);
    VSK_GetEyeData(&eyeOut);
    EXPECT_EQ(std::memcmp(&poseOut, &pose, sizeof(pose)), 0);
    const ControllerData expectedLeft = SampleController(1), expectedRight = SampleController(2);
    EXPECT_EQ(std::memcmp(&left, &expectedLeft, sizeof(left)), 0);
    EXPECT_EQ(std::memcmp(&right, &expectedRight, sizeof(right)), 0);
    EXPECT_EQ(std::memcmp(&eyeOut, &eyeIn, sizeof(eyeIn)), 0);
}

TEST_F(Exports, ReadyOnlyWhenWorkingConnectedAndDataReady) {
    // Bit 1 is isWorking, bit 2 isConnected and bit 4 isDataReady. Mask 5, for example, has
    // working and data ready but not connected, so it must report false; only mask 7 is ready.
    for (int mask = 0; mask < 8; ++mask) {
        isWorking = (mask & 1) != 0;
        isConnected = (mask & 2) != 0;
        isDataReady = (mask & 4) != 0;
        EXPECT_EQ(VSK_ClientIsReady(), mask == 7) << "flags " << mask;
    }
}

TEST_F(Exports, ConnectClearsControllersAndDataReadyAndLogsItsSteps) {
    headPose.Store(SamplePose());
    controllerData[0].Store(SampleController(1));
    controllerData[1].Store(SampleController(2));
    isConnected = true;
    isDataReady = true;

    // The connect queues the service loop behind the blocked workers, so everything checked below
    // comes from the export itself.
    VSK_ConnectClient("127.0.0.7", 46000);

    EXPECT_TRUE(isWorking.load());
    EXPECT_FALSE(isDataReady.load());
    EXPECT_TRUE(isConnected.load());  // left alone: an earlier connection is reused
    ControllerData left, right;
    VSK_GetControllerData(&left, &right);
    EXPECT_TRUE(AllZero(left));
    EXPECT_TRUE(AllZero(right));
    HeadPose pose;
    VSK_GetPredictedHeadPose(&pose);
    const HeadPose expected = SamplePose();
    EXPECT_EQ(std::memcmp(&pose, &expected, sizeof(pose)), 0);  // the pose keeps its last value

    EXPECT_EQ(mCapture.Lines(), (std::vector<std::string>{"[info] VSK_ConnectClient ip:127.0.0.7,port:46000",
                                                         "[info] SetConfig ip:127.0.0.7 port:46000"}));
}

TEST_F(Exports, ConnectWhileWorkingOnlyLogsAndChangesNothing) {
    VSK_ConnectClient("127.0.0.1", 45999);
    isDataReady = true;
    controllerData[0].Store(SampleController(3));

    // isWorking is still true from the first connect, so this call only logs, and the controller
    // and flag set in between survive it.
    VSK_ConnectClient("127.0.0.9", 1234);

    EXPECT_TRUE(isDataReady.load());
    ControllerData left, right;
    VSK_GetControllerData(&left, &right);
    EXPECT_FALSE(AllZero(left));
    EXPECT_EQ(mCapture.Lines().back(), "[info] VSK_ConnectClient isWorking:true");
    EXPECT_EQ(mCapture.Count("[info] SetConfig ip:127.0.0.9 port:1234"), 0u);
}

TEST_F(Exports, DestroyMakesTheClientUnreadyAtOnceAndKeepsTheRecords) {
    VSK_ConnectClient("127.0.0.1", 45999);
    isConnected = true;  // as the service loop leaves them after a complete poll
    isDataReady = true;
    headPose.Store(SamplePose());
    ASSERT_TRUE(VSK_ClientIsReady());

    const auto start = std::chrono::steady_clock::now();
    VSK_OnDestroy_PC();
    // It waits 50 ms, so that a service loop in its 1-ms pause sees the stop before the loggers go.
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(50));

    EXPECT_FALSE(VSK_ClientIsReady());
    // Destroy clears only isWorking; isConnected, isDataReady and the stored pose stay as they
    // were.
    EXPECT_TRUE(isConnected.load());
    EXPECT_TRUE(isDataReady.load());
    HeadPose pose;
    VSK_GetPredictedHeadPose(&pose);
    EXPECT_EQ(pose.poseTimeStampNs, 1111);
    const std::vector<std::string> lines = mCapture.Lines();
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines[lines.size() - 2], "[info] VSK_OnDestroy_PC");
    EXPECT_EQ(lines.back(), "[info] VSK_OnDestroy_PC OK");
    // The default logger is dropped, so spdlog has none left after destroy.
    EXPECT_EQ(spdlog::default_logger(), nullptr);
}

TEST_F(Exports, ConnectBeforeStartAndEncodingExportsLogThroughTheDefaultLogger) {
    VSK_ConnectClient("127.0.0.1", 45999);
    const uint8_t packet[] = {0, 0, 0, 1, 0x65};
    VSK_PushToBuffer(packet, sizeof(packet));
    EncodingParams params{};
    params.width = 2048;
    params.height = 1024;
    VSK_StartEncode(&params);
    // EncodeFrame gets null buffers here; the test checks only what gets logged.
    VSK_EncodeFrame(SamplePose(), nullptr, nullptr, nullptr);
    VSK_ShutdownEncode();

    // The StartEncode banner is the last captured line, so EncodeFrame and ShutdownEncode logged
    // nothing after it. The pool from SetUp keeps the connect from logging the null-pool error.
    EXPECT_EQ(mCapture.Lines().back(), "[info] ====================  StartEncode !  ===================");
    EXPECT_EQ(mCapture.Count("[error] ThreadManager workThreadPool is null!"), 0u);
}

// From now on no thread of this process can start: clone fails as when the system has no
// thread left to give (clone3 reports itself missing, so the C library falls back to clone).
bool ForbidNewThreads() {
#if defined(__x86_64__)
    // Calls under another architecture are allowed unchanged. For x86-64 calls, clone3 fails with
    // ENOSYS, clone fails with EAGAIN, and every other call is allowed.
    sock_filter filter[] = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, AUDIT_ARCH_X86_64, 1, 0),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_clone3, 0, 1),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | ENOSYS),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_clone, 0, 1),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | EAGAIN),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
    };
    sock_fprog program{static_cast<unsigned short>(std::size(filter)), filter};
    // The kernel installs a filter for an unprivileged process only after no_new_privs is set; the
    // filter then applies to the calling thread and anything it would start.
    return prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 && prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) == 0;
#else
    // Without the filter, the child exits with code 2 before it reaches the exports.
    return false;
#endif
}

// VSK_Start_PC when the pool's threads cannot start: the error line, no pool, and a connect
// that finds no pool says so instead of starting a loop. Checked in a child process, which
// cannot start threads any more and ends without running exit handlers.
TEST(ExportsWithoutThreads, AStartWhosePoolCannotBeMadeLogsItAndGoesOn) {
    // The threadsafe style runs the child by re-executing the test binary, so the filter is
    // installed in a fresh process rather than in a forked copy.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    vesk::test::ScopedWorkingDirectory directory;
    // The child must exit 0, and its stderr, which carries the log file copied below, must contain
    // the init error.
    EXPECT_EXIT(
        {
            if (!ForbidNewThreads()) {
                std::fprintf(stderr, "no seccomp filter\n");
                std::_Exit(2);
            }
            VSK_Start_PC();
            const bool noPool = ThreadManagerTestAccess::Pool() == nullptr;
            VSK_ConnectClient("127.0.0.1", 45999);
            isWorking = false;
            VSK_OnDestroy_PC();
            std::ifstream file("logs/vesk_preview.txt");
            const std::string log((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
            std::fprintf(stderr, "%s", log.c_str());
            const bool logged = log.find("[vesk_logger] [error] ThreadManager Init Error!") != std::string::npos &&
                                log.find("[vesk_logger] [error] ThreadManager workThreadPool is null!") != std::string::npos;
            std::_Exit(noPool && logged ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "ThreadManager Init Error!");
}

}  // namespace
