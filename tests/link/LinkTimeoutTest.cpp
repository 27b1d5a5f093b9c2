// The link's time-outs against peers that never accept, never answer or never read, and the
// getters, which never wait on the network.
#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>

#include <chrono>
#include <exception>
#include <future>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "CoreState.h"
#include "IdlWireBytes.h"
#include "LinkFixture.h"
#include "LoopbackSocket.h"
#include "RawTcpPeer.h"
#include "SampleStructs.h"
#include "SdkServiceManagerTestAccess.h"
#include "VeskXRCore.h"
#include "service/SdkServiceManager.h"
#include "service/ServiceLoop.h"

namespace vesk::test {
namespace {

using Clock = std::chrono::steady_clock;

// A listener on 127.0.0.1 that never accepts: the kernel completes one connection into its
// queue, which then takes bytes until its receive buffer is full, and leaves any further
// connect unanswered.
SocketFd ListenWithoutAccepting(int& port, int receiveBuffer = 0) {
    SocketFd fd(::socket(AF_INET, SOCK_STREAM, 0));
    if (!fd.Valid()) throw std::system_error(errno, std::generic_category(), "socket");
    if (receiveBuffer > 0) {
        ::setsockopt(fd.Get(), SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
    }
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (::bind(fd.Get(), reinterpret_cast<sockaddr*>(&address), length) != 0 || ::listen(fd.Get(), 0) != 0 ||
        ::getsockname(fd.Get(), reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        throw std::system_error(errno, std::generic_category(), "listen");
    }
    port = ntohs(address.sin_port);
    return fd;
}

std::chrono::milliseconds Timeout(int fd, int option) {
    timeval value{};
    socklen_t length = sizeof value;
    EXPECT_EQ(::getsockopt(fd, SOL_SOCKET, option, &value, &length), 0);
    return std::chrono::seconds(value.tv_sec) + std::chrono::duration_cast<std::chrono::milliseconds>(
                                                    std::chrono::microseconds(value.tv_usec));
}

double SecondsSince(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

using LinkTimeouts = LinkFixture;

TEST_F(LinkTimeouts, TheSocketSendsAndReceivesWithTwoSecondTimeOutsAndKeepAlive) {
    SdkServiceManager& manager = SdkServiceManager::GetInstance();
    manager.SetConfig("127.0.0.1", mPort);
    manager.InitService();
    const int fd = SdkServiceManagerTestAccess::SocketFd();
    ASSERT_GE(fd, 0);
    EXPECT_EQ(Timeout(fd, SO_SNDTIMEO), std::chrono::milliseconds(2000));
    EXPECT_EQ(Timeout(fd, SO_RCVTIMEO), std::chrono::milliseconds(2000));
    int keepAlive = 0;
    socklen_t length = sizeof keepAlive;
    ASSERT_EQ(::getsockopt(fd, SOL_SOCKET, SO_KEEPALIVE, &keepAlive, &length), 0);
    EXPECT_NE(keepAlive, 0);
}

// Bounded from below by the time-outs themselves; from above only loosely, by what a connect or
// a call without any time-out would take.
TEST_F(LinkTimeouts, AConnectThatIsNeverAnsweredGivesUpAfterASecond) {
    int port = 0;
    SocketFd listener = ListenWithoutAccepting(port);
    SocketFd queued = ConnectLoopback(port);  // fills the listener's queue
    SdkServiceManager& manager = SdkServiceManager::GetInstance();
    manager.SetConfig("127.0.0.1", port);
    const size_t linesBefore = mCapture.Lines().size();

    const Clock::time_point start = Clock::now();
    manager.InitService();
    const double seconds = SecondsSince(start);
    EXPECT_GE(seconds, 0.95);
    EXPECT_LT(seconds, 10.0);
    EXPECT_EQ(mCapture.Lines().size(), linesBefore) << "a failed connect is silent";
    ASSERT_NE(manager.GetClient(), nullptr);
    VeskSdkService::Interface::iHeadPose pose;
    try {
        manager.GetClient()->GetHeadPose(pose);
        ADD_FAILURE() << "a call on the socket that never connected went through";
    } catch (const std::exception& e) {
        EXPECT_STREQ(e.what(), "Called write on non-open socket");
    }
}

TEST_F(LinkTimeouts, ACallThatIsNeverAnsweredTimesOutAfterTwoSeconds) {
    int port = 0;
    SocketFd listener = ListenWithoutAccepting(port);
    SdkServiceManager& manager = SdkServiceManager::GetInstance();
    manager.SetConfig("127.0.0.1", port);
    manager.InitService();
    ASSERT_EQ(mCapture.Count("[info] InitService ok"), 1u);

    const Clock::time_point start = Clock::now();
    VeskSdkService::Interface::iCDataGroup controllers;
    EXPECT_THROW(manager.GetClient()->GetControllerData(controllers), std::exception);
    const double seconds = SecondsSince(start);
    EXPECT_GE(seconds, 1.95);
    EXPECT_LT(seconds, 15.0);
}

// A peer that never reads: the frame fills the socket buffers and the send gives up after two
// seconds. The error line is written only while the link is working: not after a stop that came
// while the send was stuck.
TEST_F(LinkTimeouts, ASendThatCannotGoOutTimesOutAndReportsOnlyWhileWorking) {
    for (bool stopDuringSend : {false, true}) {
        SCOPED_TRACE(stopDuringSend ? "stopped during the send" : "working");
        int port = 0;
        SocketFd listener = ListenWithoutAccepting(port, 4096);
        SdkServiceManager& manager = SdkServiceManager::GetInstance();
        manager.SetConfig("127.0.0.1", port);
        manager.InitService();
        const int smallBuffer = 4096;
        ::setsockopt(SdkServiceManagerTestAccess::SocketFd(), SOL_SOCKET, SO_SNDBUF, &smallBuffer, sizeof smallBuffer);
        const std::vector<uint8_t> packet = IdrPacket(4 << 20);
        manager.PushToBuffer(packet.data(), static_cast<int32_t>(packet.size()), HeadPose{});
        const size_t linesBefore = mCapture.Lines().size();

        isWorking = true;  // as the loop runs it
        const Clock::time_point start = Clock::now();
        std::future<void> send = std::async(std::launch::async, [] { SendRemoteFrame(); });
        if (stopDuringSend) {
            ASSERT_TRUE(WaitUntil([] { return SdkServiceManagerTestAccess::QueueSize() == 0; }, 20s));
            std::this_thread::sleep_for(200ms);  // the frame is being written
            isWorking = false;
        }
        ASSERT_EQ(send.wait_for(20s), std::future_status::ready) << "the send never gave up";
        send.get();
        EXPECT_GE(SecondsSince(start), 1.95);
        isWorking = false;

        std::vector<std::string> errors;
        const std::vector<std::string> lines = mCapture.Lines();
        for (size_t i = linesBefore; i < lines.size(); ++i) {
            if (lines[i].rfind("[error]", 0) == 0) errors.push_back(lines[i]);
        }
        if (stopDuringSend) {
            EXPECT_EQ(errors, std::vector<std::string>{});
        } else {
            ASSERT_EQ(errors.size(), 1u);
            EXPECT_EQ(errors[0].rfind("[error] SendVideoFrame Error!", 0), 0u) << errors[0];
        }
        for (size_t i = linesBefore; i < lines.size(); ++i) {
            EXPECT_EQ(lines[i].find("SendVideoFrame Ok"), std::string::npos) << lines[i];
        }
    }
}

// While the loop waits on a call that is never answered, each getter copies its record at once.
TEST_F(LinkTimeouts, GettersNeverWaitOnAHangingCall) {
    const std::string controllersCall = CallOf("GetControllerData");
    const std::string headCall = CallOf("GetHeadPose");
    const std::string eyeCall = CallOf("GetEyeData");
    const std::string controllersReply = ReplyOf("GetControllerData", WireOf(SampleControllers()));
    const std::string headReply = ReplyOf("GetHeadPose", WireOf(SampleHeadPose()));
    const struct {
        const char* hangsIn;
        std::vector<RawTcpPeer::Step> script;
        size_t bytesBeforeHang;
    } cases[] = {
        {"GetControllerData", {RawTcpPeer::Read(controllersCall.size())}, controllersCall.size()},
        {"GetHeadPose",
         {RawTcpPeer::Read(controllersCall.size()), RawTcpPeer::Send(controllersReply), RawTcpPeer::Read(headCall.size())},
         controllersCall.size() + headCall.size()},
        {"GetEyeData",
         {RawTcpPeer::Read(controllersCall.size()), RawTcpPeer::Send(controllersReply), RawTcpPeer::Read(headCall.size()),
          RawTcpPeer::Send(headReply), RawTcpPeer::Read(eyeCall.size())},
         controllersCall.size() + headCall.size() + eyeCall.size()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string("hangs in ") + c.hangsIn);
        RawTcpPeer peer(c.script);
        Connect(peer.Port());
        ASSERT_TRUE(peer.WaitForBytes(c.bytesBeforeHang, 20s));

        // A getter held up by the call would wait for its two-second time-out.
        const Clock::time_point start = Clock::now();
        HeadPose pose;
        ControllerData left, right;
        EyeData eye;
        for (int i = 0; i < 10; ++i) {
            VSK_GetPredictedHeadPose(&pose);
            VSK_GetControllerData(&left, &right);
            VSK_GetEyeData(&eye);
            (void)VSK_ClientIsReady();
        }
        EXPECT_LT(SecondsSince(start), 1.0);
        EXPECT_EQ(peer.Connections(), 1u) << "the call ended before the getters were done";

        Destroy();
        ASSERT_TRUE(WaitLoopEnded());
        isConnected = false;
    }
}

}  // namespace
}  // namespace vesk::test
