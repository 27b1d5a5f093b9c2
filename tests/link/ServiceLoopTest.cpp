#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <limits>
#include <mutex>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "CoreState.h"
#include "LinkFixture.h"
#include "SampleStructs.h"
#include "VeskXRCore.h"
#include "service/SdkServiceManager.h"

namespace vesk::test {
namespace {

using headset::Call;
using headset::FrameRecord;
using headset::ServiceStats;

// A controller whose fields all differ from each other, that carries `marker` in its buttons,
// at position x: a value converted into another field's place shows.
idl::iControllerData ScriptedController(int marker, double x = 0.25) {
    idl::iControllerData c;
    c.isConnect = 1;
    c.button = marker;
    c.buttonTouch = 0x100 + marker;
    c.batteryLevel = 60 + marker % 30;
    c.triggerForce = 200 + marker;
    c.gripForce = -7 - marker;
    c.isShow = 3;
    // Floats from 2.5 up in steps of 1/16, exact in a float; the last one a float cannot hold.
    const double base = 2.5 + marker * 2;
    double* fields[] = {&c.joyStickPos.x,      &c.joyStickPos.y,      &c.position.x,         &c.position.y,
                        &c.position.z,         &c.rotation.x,         &c.rotation.y,         &c.rotation.z,
                        &c.rotation.w,         &c.velocity.x,         &c.velocity.y,         &c.velocity.z,
                        &c.acceleration.x,     &c.acceleration.y,     &c.acceleration.z,     &c.angVelocity.x,
                        &c.angVelocity.y,      &c.angVelocity.z,      &c.angAcceleration.x,  &c.angAcceleration.y,
                        &c.angAcceleration.z};
    for (size_t i = 0; i < std::size(fields); ++i) *fields[i] = base + static_cast<double>(i) / 16.0;
    c.angAcceleration.z = base + 1.0 / 3.0;
    c.position.x = x;
    return c;
}

idl::iCDataGroup Controllers(const idl::iControllerData& left, const idl::iControllerData& right) {
    idl::iCDataGroup group;
    group.left = left;
    group.right = right;
    return group;
}

// The record as its byte table lays it out: the seven integers, then every vector component
// in order, each the nearest float.
ControllerData Laid(const idl::iControllerData& c) {
    const int32_t integers[] = {c.isConnect,    c.button,    c.buttonTouch, c.batteryLevel,
                                c.triggerForce, c.gripForce, c.isShow};
    const double components[] = {c.joyStickPos.x,     c.joyStickPos.y,     c.position.x,        c.position.y,
                                 c.position.z,        c.rotation.x,        c.rotation.y,        c.rotation.z,
                                 c.rotation.w,        c.velocity.x,        c.velocity.y,        c.velocity.z,
                                 c.acceleration.x,    c.acceleration.y,    c.acceleration.z,    c.angVelocity.x,
                                 c.angVelocity.y,     c.angVelocity.z,     c.angAcceleration.x, c.angAcceleration.y,
                                 c.angAcceleration.z};
    static_assert(sizeof(integers) + std::size(components) * sizeof(float) == sizeof(ControllerData));
    uint8_t bytes[sizeof(ControllerData)];
    std::memcpy(bytes, integers, sizeof(integers));
    for (size_t i = 0; i < std::size(components); ++i) {
        const float value = static_cast<float>(components[i]);
        std::memcpy(bytes + sizeof(integers) + i * sizeof(float), &value, sizeof(float));
    }
    ControllerData record;
    std::memcpy(&record, bytes, sizeof(record));
    return record;
}

// Compared whole, word by word, so the message names the word that differs.
void ExpectConverted(const ControllerData& got, const idl::iControllerData& from) {
    const ControllerData expected = Laid(from);
    uint32_t gotWords[28], expectedWords[28];
    static_assert(sizeof(gotWords) == sizeof(ControllerData));
    std::memcpy(gotWords, &got, sizeof(got));
    std::memcpy(expectedWords, &expected, sizeof(expected));
    for (size_t i = 0; i < 28; ++i) {
        EXPECT_EQ(gotWords[i], expectedWords[i]) << "word " << i << " (byte offset " << i * 4 << ")";
    }
}

using ServiceLoop = LinkFixture;

TEST_F(ServiceLoop, ReadyOnlyAfterTheFirstCompletePollWithTheServiceRecords) {
    idl::iHeadPose pose = SampleHeadPose(1.0);
    pose.rotation.x = 0.1;  // doubles that a float can only approximate
    pose.position.x = 1.0 / 3.0;
    const idl::iControllerData left = ScriptedController(0x10), right = ScriptedController(0x20, -0.5);
    mService.SetHeadPose(pose);
    mService.SetControllers(Controllers(left, right));
    const idl::iEyeData eyes = SampleEyeData();
    mService.SetEyeData(eyes);
    mService.SetReplyDelay(300ms);  // every reply waits: the test sees the poll in progress

    Connect(mPort);
    EXPECT_FALSE(VSK_ClientIsReady());
    ASSERT_TRUE(mService.WaitForCalls(Call::GetEyeData, 1, 20s));
    EXPECT_FALSE(VSK_ClientIsReady()) << "ready before the eye data arrived";
    ASSERT_TRUE(WaitReady());

    HeadPose gotPose;
    VSK_GetPredictedHeadPose(&gotPose);
    EXPECT_EQ(gotPose.rotation.x, 0.1f);
    EXPECT_EQ(gotPose.rotation.y, static_cast<float>(pose.rotation.y));
    EXPECT_EQ(gotPose.rotation.z, static_cast<float>(pose.rotation.z));
    EXPECT_EQ(gotPose.rotation.w, static_cast<float>(pose.rotation.w));
    EXPECT_EQ(gotPose.position.x, static_cast<float>(1.0 / 3.0));
    EXPECT_EQ(gotPose.position.y, static_cast<float>(pose.position.y));
    EXPECT_EQ(gotPose.position.z, static_cast<float>(pose.position.z));
    EXPECT_EQ(gotPose.poseTimeStampNs, pose.poseTimeStampNs);
    EXPECT_EQ(gotPose.poseFetchTimeNs, pose.poseFetchTimeNs);
    EXPECT_EQ(gotPose.expectedDisplayTimeNs, pose.expectedDisplayTimeNs);
    const uint8_t zeros[8] = {};
    EXPECT_EQ(std::memcmp(gotPose.reserved0, zeros, sizeof(gotPose.reserved0)), 0);
    EXPECT_EQ(std::memcmp(gotPose.reserved1, zeros, sizeof(gotPose.reserved1)), 0);

    ControllerData gotLeft, gotRight;
    VSK_GetControllerData(&gotLeft, &gotRight);
    ExpectConverted(gotLeft, left);
    ExpectConverted(gotRight, right);

    EyeData eye;
    VSK_GetEyeData(&eye);
    const float expectedEye[] = {
        static_cast<float>(eyes.near_),  static_cast<float>(eyes.far_),    static_cast<float>(eyes.left_),
        static_cast<float>(eyes.right_), static_cast<float>(eyes.bottom_), static_cast<float>(eyes.top_),
        static_cast<float>(eyes.ipd_)};
    EXPECT_EQ(std::memcmp(&eye, expectedEye, sizeof(eye)), 0);

    const std::vector<std::string> lines = mCapture.Lines();
    ASSERT_GE(lines.size(), 4u);
    const std::string port = std::to_string(mPort);
    EXPECT_EQ(std::vector<std::string>(lines.begin(), lines.begin() + 4),
              (std::vector<std::string>{"[info] VSK_ConnectClient ip:127.0.0.1,port:" + port,
                                        "[info] SetConfig ip:127.0.0.1 port:" + port,
                                        "[info] VSK_ConnectClient wait for connect", "[info] InitService ok"}));
    EXPECT_EQ(LinesStartingWith("[error]"), std::vector<std::string>{});
}

// The position is the only thing checked: NaN or beyond 100 on any axis keeps the whole
// previous record of that controller, while the other one updates.
TEST_F(ServiceLoop, ImplausibleControllerPositionsKeepThePreviousRecord) {
    constexpr double kInf = std::numeric_limits<double>::infinity();
    constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
    const struct {
        const char* name;
        double x, y, z;
        bool accepted;
    } cases[] = {
        {"x 100.0", 100.0, 0, 0, true},   {"z -100.0", 0, 0, -100.0, true}, {"x 100.5", 100.5, 0, 0, false},
        {"y -101", 0, -101.0, 0, false},  {"z NaN", 0, 0, kNaN, false},     {"x infinity", kInf, 0, 0, false},
        {"y -infinity", 0, -kInf, 0, false},
    };
    Connect(mPort);
    ASSERT_TRUE(WaitReady());
    int marker = 1;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const idl::iControllerData goodLeft = ScriptedController(marker);
        mService.SetControllers(Controllers(goodLeft, ScriptedController(marker)));
        ASSERT_TRUE(WaitUntil(
            [marker] {
                ControllerData l, r;
                VSK_GetControllerData(&l, &r);
                return l.button == marker && r.button == marker;
            },
            20s));
        ControllerData before, unused;
        VSK_GetControllerData(&before, &unused);

        ++marker;
        idl::iControllerData probe = ScriptedController(marker);
        probe.position.x = c.x;
        probe.position.y = c.y;
        probe.position.z = c.z;
        probe.triggerForce = 1;
        mService.SetControllers(Controllers(probe, ScriptedController(marker)));
        ASSERT_TRUE(WaitUntil(
            [marker] {
                ControllerData l, r;
                VSK_GetControllerData(&l, &r);
                return r.button == marker;
            },
            20s));
        // The right record is written after the left one in the same poll.
        ControllerData left, right;
        VSK_GetControllerData(&left, &right);
        if (c.accepted) {
            ExpectConverted(left, probe);
        } else {
            EXPECT_EQ(std::memcmp(&left, &before, sizeof(left)), 0) << "left button " << left.button;
        }
        ++marker;
    }
    EXPECT_TRUE(VSK_ClientIsReady());
    EXPECT_EQ(LinesStartingWith("[error]"), std::vector<std::string>{});
}

// Frames go out one per pass, oldest first, each after a complete poll; an empty queue sends nothing.
TEST_F(ServiceLoop, SendsOneQueuedFramePerPassOldestFirst) {
    std::mutex mutex;
    std::vector<uint64_t> pollsAtFrame;
    mService.SetFrameObserver([&](const FrameRecord&) {
        std::lock_guard<std::mutex> lock(mutex);
        pollsAtFrame.push_back(mService.Stats().Polls());
    });
    Connect(mPort);
    ASSERT_TRUE(WaitReady());

    constexpr int kFrames = 4;  // all fit in the queue before drop mode
    for (int i = 0; i < kFrames; ++i) {
        HeadPose pose{};
        pose.rotation = {0, 0.5f, 0, 0.5f};
        pose.position = {9, 9, 9};
        pose.poseTimeStampNs = 1000 + i;
        pose.poseFetchTimeNs = 2000 + i;
        pose.expectedDisplayTimeNs = 3000 + i;
        const std::vector<uint8_t> packet = IdrPacket(1000 + i * 100, static_cast<uint8_t>(i));
        SdkServiceManager::GetInstance().PushToBuffer(packet.data(), static_cast<int32_t>(packet.size()), pose);
    }
    ASSERT_TRUE(mService.WaitForFrames(kFrames, 20s));
    // A good while of passes with an empty queue.
    const uint64_t polls = mService.Stats().Polls();
    ASSERT_TRUE(mService.WaitForPolls(polls + 30, 20s));

    const std::vector<FrameRecord> frames = mService.Frames();
    ASSERT_EQ(frames.size(), static_cast<size_t>(kFrames));
    for (int i = 0; i < kFrames; ++i) {
        SCOPED_TRACE(i);
        const FrameRecord& f = frames[i];
        EXPECT_EQ(f.frameIndex, i + 1);
        EXPECT_EQ(f.length, 1000 + i * 100);
        EXPECT_EQ(f.type, 1);
        EXPECT_EQ(f.nalType, 5);
        const std::vector<uint8_t> packet = IdrPacket(1000 + i * 100, static_cast<uint8_t>(i));
        EXPECT_EQ(f.bytes, std::string(packet.begin(), packet.end()));
        EXPECT_EQ(f.headPos.rotation.y, 0.5);
        EXPECT_EQ(f.headPos.position.x, 0.0);
        EXPECT_EQ(f.headPos.poseTimeStampNs, 1000 + i);
        EXPECT_EQ(f.headPos.poseFetchTimeNs, 2000 + i);
        EXPECT_EQ(f.headPos.expectedDisplayTimeNs, 3000 + i);
    }
    {
        std::lock_guard<std::mutex> lock(mutex);
        ASSERT_EQ(pollsAtFrame.size(), static_cast<size_t>(kFrames));
        for (int i = 1; i < kFrames; ++i) {
            EXPECT_EQ(pollsAtFrame[i] - pollsAtFrame[i - 1], 3u) << "frame " << i;
        }
    }

    const std::vector<std::string> sent = LinesStartingWith("[info] SendVideoFrame Ok");
    ASSERT_EQ(sent.size(), static_cast<size_t>(kFrames));
    for (int i = 0; i < kFrames; ++i) {
        const std::string prefix = "[info] SendVideoFrame Ok frameIndex:" + std::to_string(i + 1) +
                                   " poseTimeStampNs:" + std::to_string(1000 + i) + " time:";
        ASSERT_EQ(sent[i].rfind(prefix, 0), 0u) << sent[i];
        size_t used = 0;
        const double seconds = std::stod(sent[i].substr(prefix.size()), &used);
        EXPECT_EQ(used, sent[i].size() - prefix.size()) << sent[i];
        EXPECT_GE(seconds, 0.0);
    }
    EXPECT_EQ(LinesStartingWith("[error]"), std::vector<std::string>{});
}

// Frames queued before VSK_ConnectClient never go out; the indexes go on from them.
TEST_F(ServiceLoop, ConnectDropsTheFramesQueuedBeforeIt) {
    const std::vector<uint8_t> packet = IdrPacket(200);
    for (int i = 0; i < 3; ++i) {
        SdkServiceManager::GetInstance().PushToBuffer(packet.data(), static_cast<int32_t>(packet.size()), HeadPose{});
    }
    Connect(mPort);
    ASSERT_TRUE(WaitReady());
    EXPECT_EQ(mCapture.Count("[info] ClearBuffer"), 1u);
    SdkServiceManager::GetInstance().PushToBuffer(packet.data(), static_cast<int32_t>(packet.size()), HeadPose{});
    ASSERT_TRUE(mService.WaitForFrames(1, 20s));
    const uint64_t polls = mService.Stats().Polls();
    ASSERT_TRUE(mService.WaitForPolls(polls + 30, 20s));  // passes enough to send anything left
    const std::vector<FrameRecord> frames = mService.Frames();
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(frames[0].frameIndex, 4);
}

// A pass polls first and then sends: a frame that waits when the link connects goes out after
// the first poll, not before it.
TEST_F(ServiceLoop, APassPollsBeforeItSends) {
    uint64_t pollsBeforeFrame = 0;
    mService.SetFrameObserver([&](const FrameRecord&) { pollsBeforeFrame = mService.Stats().Polls(); });
    Connect(mPort);
    // The loop pauses for a second after connecting; the frame is queued long before its first pass.
    const std::vector<uint8_t> packet = IdrPacket(200);
    SdkServiceManager::GetInstance().PushToBuffer(packet.data(), static_cast<int32_t>(packet.size()), HeadPose{});
    ASSERT_TRUE(mService.WaitForFrames(1, 20s));
    EXPECT_EQ(pollsBeforeFrame, 3u);
}

// Each pass pauses for a millisecond: the service stamps each head pose when it serves it, and
// the poses of two passes lie at least that far apart, however fast the service answers.
TEST_F(ServiceLoop, APassNeverSpins) {
    Connect(mPort);
    ASSERT_TRUE(WaitReady());
    std::vector<int64_t> stamps;
    for (const auto end = std::chrono::steady_clock::now() + 500ms; std::chrono::steady_clock::now() < end;) {
        HeadPose pose;
        VSK_GetPredictedHeadPose(&pose);
        if (stamps.empty() || pose.poseTimeStampNs != stamps.back()) stamps.push_back(pose.poseTimeStampNs);
        std::this_thread::yield();
    }
    ASSERT_GE(stamps.size(), 20u);
    int64_t closest = INT64_MAX;
    for (size_t i = 1; i < stamps.size(); ++i) closest = std::min(closest, stamps[i] - stamps[i - 1]);
    EXPECT_GE(closest, 1'000'000) << "ns between the poses of two passes, " << stamps.size() << " poses seen";
}

// A stop during a poll: the poll ends at the next check, writes no error line and does not
// make the link ready, whether the slow reply still comes or the call times out, and also when
// the call in flight was the poll's last one.
struct StopCase {
    const char* name;
    Call stopDuring;
    int delayMs;  // of every reply
};

void PrintTo(const StopCase& c, std::ostream* out) { *out << c.name; }

class StopDuringSlowPoll : public LinkFixture, public ::testing::WithParamInterface<StopCase> {};

TEST_P(StopDuringSlowPoll, WritesNoErrorAndLeavesTheLinkNotReady) {
    const StopCase& c = GetParam();
    const bool timesOut = c.delayMs > 2000;
    mService.SetReplyDelay(std::chrono::milliseconds(c.delayMs));
    Connect(mPort);
    ASSERT_TRUE(mService.WaitForCalls(c.stopDuring, 1, 20s));
    Destroy();
    ASSERT_TRUE(WaitLoopEnded());

    EXPECT_EQ(LinesStartingWith("[error]"), std::vector<std::string>{});
    EXPECT_FALSE(isDataReady.load());
    EXPECT_FALSE(VSK_ClientIsReady());
    const ServiceStats stats = mService.Stats();
    EXPECT_EQ(stats.Polls(), static_cast<uint64_t>(c.stopDuring) + 1) << "the poll went on after the stop";
    // A reply that came keeps the connection for the next connect; a timed-out one does not.
    EXPECT_EQ(isConnected.load(), !timesOut);
}

INSTANTIATE_TEST_SUITE_P(ReplyDelays, StopDuringSlowPoll,
                         ::testing::Values(StopCase{"ReplyComes", Call::GetControllerData, 600},
                                           StopCase{"CallTimesOut", Call::GetControllerData, 3000},
                                           StopCase{"LastCallReplyComes", Call::GetEyeData, 600}),
                         [](const ::testing::TestParamInfo<StopCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace vesk::test
