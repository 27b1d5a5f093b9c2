#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "CoreState.h"
#include "IdlWireBytes.h"
#include "LinkFixture.h"
#include "RawTcpPeer.h"
#include "VeskXRCore.h"
#include "WireBytes.h"
#include "service/SdkServiceManager.h"
#include "service/ServiceLoop.h"

namespace vesk::test {
namespace {

using headset::Call;
using headset::Fault;
using headset::HeadsetService;

const std::string kWaitForConnect = "[info] VSK_ConnectClient wait for connect";

using Reconnect = LinkFixture;

// The service goes away while the link is ready: the next poll fails, the link turns unready,
// and once the service is back the loop connects to it again.
TEST_F(Reconnect, ServiceStoppedThenBack) {
    Connect(mPort);
    ASSERT_TRUE(WaitReady());
    const std::vector<uint8_t> packet = IdrPacket(100);
    SdkServiceManager::GetInstance().PushToBuffer(packet.data(), static_cast<int32_t>(packet.size()), HeadPose{});
    ASSERT_TRUE(mService.WaitForFrames(1, 20s));
    mService.Stop();
    ASSERT_TRUE(WaitNotReady());
    EXPECT_FALSE(isConnected.load() && isDataReady.load());
    ASSERT_TRUE(WaitUntil([this] { return !LinesStartingWith("[error] GetRemoteData Error!").empty(); }, 20s));

    ASSERT_EQ(mService.Start(), mPort);
    ASSERT_TRUE(WaitReady());
    EXPECT_EQ(mService.Stats().connectionsAccepted, 2u);
    EXPECT_GE(mCapture.Count(kWaitForConnect), 2u);

    // Frame indexes go on across the reconnect.
    SdkServiceManager::GetInstance().PushToBuffer(packet.data(), static_cast<int32_t>(packet.size()), HeadPose{});
    ASSERT_TRUE(mService.WaitForFrames(2, 20s));
    EXPECT_EQ(mService.Frames().back().frameIndex, 2);
    EXPECT_EQ(mService.Frames().back().connection, 2u);
}

// A service that keeps the connection but stops answering: the receive time-out ends the
// poll, and the loop connects again.
TEST_F(Reconnect, ServiceThatStopsAnsweringTimesOut) {
    Connect(mPort);
    ASSERT_TRUE(WaitReady());
    mService.SetReplyDelay(60s);
    ASSERT_TRUE(WaitNotReady());
    ASSERT_TRUE(WaitUntil([this] { return !LinesStartingWith("[error] GetRemoteData Error!").empty(); }, 20s));
    mService.SetReplyDelay(0ms);
    ASSERT_TRUE(WaitReady());
    EXPECT_GE(mService.Stats().connectionsAccepted, 2u);
}

// A connect after a stop reuses the open connection; the new address counts from the next
// failure on.
TEST_F(Reconnect, NewAddressTakesEffectAfterTheNextFailedPoll) {
    HeadsetService second(HeadsetService::Options{"127.0.0.1", 0, 0});
    const int secondPort = second.Start();
    Connect(mPort);
    ASSERT_TRUE(WaitReady());
    Destroy();
    ASSERT_TRUE(WaitLoopEnded());

    Connect(secondPort);
    ASSERT_TRUE(WaitReady());
    const uint64_t polls = mService.Stats().Polls();
    ASSERT_TRUE(mService.WaitForPolls(polls + 9, 20s)) << "the open connection is not used";
    EXPECT_EQ(second.Stats().connectionsAccepted, 0u);
    EXPECT_EQ(mCapture.Count(kWaitForConnect), 1u);

    mService.Stop();
    ASSERT_TRUE(second.WaitForPolls(3, 20s));
    ASSERT_TRUE(WaitReady());
    EXPECT_EQ(second.Stats().connectionsAccepted, 1u);
    EXPECT_EQ(mService.Stats().connectionsAccepted, 1u);
}

// Nobody listens: each attempt logs the wait line and then the failed poll, one attempt every
// one to two seconds, and the link is never ready.
TEST_F(Reconnect, NoListenerNeverReady) {
    const int port = UnusedPort();
    std::atomic<bool> stop{false};
    std::atomic<bool> sawReady{false};
    std::thread watcher([&] {
        while (!stop) {
            if (VSK_ClientIsReady()) sawReady = true;
            std::this_thread::sleep_for(1ms);
        }
    });
    // When each attempt's wait line was first seen.
    std::vector<std::chrono::steady_clock::time_point> attempts;
    Connect(port);
    const bool fourAttempts = WaitUntil(
        [this, &attempts] {
            while (mCapture.Count(kWaitForConnect) > attempts.size()) attempts.push_back(std::chrono::steady_clock::now());
            return attempts.size() >= 4;
        },
        30s);
    stop = true;
    watcher.join();
    ASSERT_TRUE(fourAttempts);
    EXPECT_FALSE(sawReady.load());
    const double seconds = std::chrono::duration<double>(attempts[3] - attempts[0]).count();
    EXPECT_GE(seconds, 3 * 0.95) << "three attempts apart";
    EXPECT_LE(seconds, 3 * 2.0 + 2.0) << "three attempts apart";

    const std::string error = "[error] GetRemoteData Error!Called write on non-open socket";
    const std::vector<std::string> events = LinkEvents();
    ASSERT_GE(events.size(), 6u);
    EXPECT_EQ(std::vector<std::string>(events.begin(), events.begin() + 6),
              (std::vector<std::string>{kWaitForConnect, error, kWaitForConnect, error, kWaitForConnect, error}));
}

// From a failed poll until the new connection has completed a poll, the link is not ready,
// although it counts as connected again a second before that poll ends.
TEST_F(Reconnect, NotReadyFromTheFailureUntilTheNewConnectionHasPolled) {
    Connect(mPort);
    ASSERT_TRUE(WaitReady());
    struct Change {
        bool ready;
        uint64_t eyeCalls;  // GetEyeData calls the service had seen by then
    };
    std::vector<Change> changes;
    std::atomic<bool> stop{false};
    // Watches until the link is ready again (or it is told to give up).
    std::thread watcher([&] {
        bool last = true;
        while (!stop && changes.size() < 2) {
            const bool ready = VSK_ClientIsReady();
            if (ready != last) changes.push_back({ready, mService.Stats().Calls(Call::GetEyeData)});
            last = ready;
            std::this_thread::sleep_for(200us);
        }
    });
    mService.AddFault({Fault::Kind::Exception, Call::GetControllerData, 1, "no tracking"});
    const bool failed = WaitUntil([this] { return mCapture.Contains("[error] GetRemoteData Error!no tracking"); }, 20s);
    const uint64_t eyeCallsAtFailure = mService.Stats().Calls(Call::GetEyeData);
    // The loop pauses a second before it polls again; the new poll then takes a while.
    mService.SetReplyDelay(300ms);
    const bool readyAgain = failed && WaitUntil([this] { return mService.Stats().connectionsAccepted == 2; }, 20s) &&
                            WaitReady();
    if (!readyAgain) stop = true;
    watcher.join();
    ASSERT_TRUE(failed);
    ASSERT_TRUE(readyAgain);
    ASSERT_EQ(changes.size(), 2u);
    EXPECT_FALSE(changes[0].ready);
    EXPECT_TRUE(changes[1].ready);
    EXPECT_GT(changes[1].eyeCalls, eyeCallsAtFailure) << "ready again before the new poll reached the eye data";
}

// A reply the client cannot read: an error line, a new connection, and polling goes on.
TEST_F(Reconnect, BrokenRepliesLeadToAnErrorAndANewConnection) {
    const struct {
        const char* name;
        Fault fault;
        std::string error;  // the error line, or its beginning
    } cases[] = {
        {"garbage", {Fault::Kind::Garbage, Call::GetHeadPose, 1, ""}, "[error] GetRemoteData Error!"},
        {"closed mid-reply", {Fault::Kind::CloseMidReply, Call::GetEyeData, 1, ""}, "[error] GetRemoteData Error!"},
        {"exception reply", {Fault::Kind::Exception, Call::GetControllerData, 1, "no tracking"},
         "[error] GetRemoteData Error!no tracking"},
    };
    Connect(mPort);
    ASSERT_TRUE(WaitReady());
    uint64_t connections = 1;
    size_t errors = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        mService.AddFault(c.fault);
        ASSERT_TRUE(WaitUntil([&] { return LinesStartingWith("[error]").size() > errors; }, 20s));
        const std::vector<std::string> lines = LinesStartingWith("[error]");
        ASSERT_EQ(lines.size(), errors + 1);
        EXPECT_EQ(lines.back().rfind(c.error, 0), 0u) << lines.back();
        ++errors;
        ++connections;
        ASSERT_TRUE(mService.WaitUntil([&](const auto& s) { return s.connectionsAccepted == connections; }, 20s));
        ASSERT_TRUE(WaitReady());
    }
    EXPECT_EQ(mService.Stats().peakConnections, 1u);
}

// A reply header that claims a name of nearly 2 GB fails at once on the size limit, instead of
// allocating it and then waiting for bytes that never come.
TEST_F(Reconnect, HugeClaimedStringFailsOnTheSizeLimit) {
    const struct {
        const char* name;
        std::string reply;
    } cases[] = {
        {"versioned header", WireBytes().I32(static_cast<int32_t>(0x80010002)).I32(0x7FFFFFF0).str()},
        {"old header", WireBytes().I32(0x7FFFFFF0).Raw("GetControllerData").str()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RawTcpPeer peer({RawTcpPeer::Read(CallOf("GetControllerData").size()), RawTcpPeer::Send(c.reply)});
        mCapture.Reinstall();
        const size_t before = mCapture.Lines().size();
        Connect(peer.Port());
        const std::string error = "[error] GetRemoteData Error!TProtocolException: Exceeded size limit";
        ASSERT_TRUE(WaitUntil([&] { return mCapture.Count(error) >= 1; }, 20s));
        const std::vector<std::string> lines = mCapture.Lines();
        for (size_t i = before; i < lines.size(); ++i) {
            if (lines[i].rfind("[error]", 0) == 0) {
                EXPECT_EQ(lines[i], error);
            }
        }
        Destroy();
        ASSERT_TRUE(WaitLoopEnded());
        isConnected = false;
        mCapture.Reinstall();
    }
}

// A send that fails may leave the stream inside a message: the link is marked broken at once,
// so the next pass connects again instead of polling on that stream. The frame is lost, and
// so are the slices queued behind it, which refer to it.
TEST_F(Reconnect, FailedSendMarksTheLinkBroken) {
    SdkServiceManager& manager = SdkServiceManager::GetInstance();
    manager.SetConfig("127.0.0.1", UnusedPort());
    const size_t linesBefore = mCapture.Lines().size();
    manager.InitService();  // refused: no line, and a client on a socket that never opened
    EXPECT_EQ(mCapture.Lines().size(), linesBefore);
    ASSERT_NE(manager.GetClient(), nullptr);

    const std::vector<uint8_t> packet = IdrPacket(100);
    manager.PushToBuffer(packet.data(), static_cast<int32_t>(packet.size()), HeadPose{});
    const std::vector<uint8_t> slice{0, 0, 0, 1, 0x41, 0x9A};  // refers to the frame that is lost
    manager.PushToBuffer(slice.data(), static_cast<int32_t>(slice.size()), HeadPose{});
    isWorking = true;  // as the loop runs it, with the link ready
    isConnected = true;
    isDataReady = true;
    SendRemoteFrame();
    EXPECT_FALSE(isConnected.load());
    EXPECT_FALSE(isDataReady.load());
    EXPECT_EQ(LinesStartingWith("[error]"),
              std::vector<std::string>{"[error] SendVideoFrame Error!Called write on non-open socket"});
    EXPECT_TRUE(manager.PopFrame().buffer.empty());
}

}  // namespace
}  // namespace vesk::test
