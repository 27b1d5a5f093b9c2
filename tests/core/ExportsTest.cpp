#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include <spdlog/spdlog.h>

#include "CoreState.h"
#include "LogCapture.h"
#include "ThreadManagerTestAccess.h"
#include "runtime/Logging.h"
#include "service/ServiceLoopGate.h"
#include "VeskXRCore.h"

namespace {

using vesk::test::LogCapture;

template <typename T>
bool AllZero(const T& record) {
    const T zero{};
    return std::memcmp(&record, &zero, sizeof(T)) == 0;
}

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
    void SetUp() override {
        ThreadManager::GetInstance().Init(3);
        std::shared_future<void> release = mRelease.get_future().share();
        for (int worker = 0; worker < 3; ++worker) {
            ThreadManagerTestAccess::Pool()->enqueue([release] { release.wait(); });
        }
    }
    void TearDown() override {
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

    VSK_OnDestroy_PC();

    EXPECT_FALSE(VSK_ClientIsReady());
    EXPECT_TRUE(isConnected.load());
    EXPECT_TRUE(isDataReady.load());
    HeadPose pose;
    VSK_GetPredictedHeadPose(&pose);
    EXPECT_EQ(pose.poseTimeStampNs, 1111);
    const std::vector<std::string> lines = mCapture.Lines();
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines[lines.size() - 2], "[info] VSK_OnDestroy_PC");
    EXPECT_EQ(lines.back(), "[info] VSK_OnDestroy_PC OK");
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
    VSK_EncodeFrame(SamplePose(), nullptr, nullptr, nullptr);
    VSK_ShutdownEncode();

    EXPECT_EQ(mCapture.Lines().back(), "[info] ====================  StartEncode !  ===================");
    EXPECT_EQ(mCapture.Count("[error] ThreadManager workThreadPool is null!"), 0u);
}

}  // namespace
