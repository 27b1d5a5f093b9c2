// The headset service over loopback: what it serves and records, its scripted faults, and its robustness.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <functional>
#include <memory>
#include <stdexcept>
#include <thread>

#include <thrift/TApplicationException.h>
#include <thrift/Thrift.h>
#include <thrift/protocol/TProtocolException.h>
#include <thrift/transport/TTransportException.h>

#include "HeadsetService.h"
#include "IdlWireBytes.h"
#include "LoopbackClient.h"
#include "MonotonicClock.h"
#include "RawTcpClient.h"
#include "RawTcpPeer.h"
#include "SampleStructs.h"
#include "Threads.h"
#include "TrackingModel.h"
#include "WireBytes.h"

namespace vesk::headset {
namespace {

using namespace VeskSdkService::Interface;
using namespace vesk::test;
using apache::thrift::TApplicationException;
using apache::thrift::protocol::TProtocolException;
using apache::thrift::transport::TTransportException;

// Upper bound for every wait below; a wait that succeeds sooner returns at once.
constexpr std::chrono::seconds kWait(10);

class HeadsetServiceTest : public ::testing::Test {
protected:
    // Port 0 lets Start bind any free port; the third value caps the kept frame records, as
    // KeepsOnlyTheLatestFramesWhenToldTo shows with 2, while 0 here keeps all three frames of the
    // recording test.
    HeadsetService service{{"127.0.0.1", 0, 0}};
    // Declared after service, so it is initialized after it; Start returns the port actually
    // bound.
    int port = service.Start();
};

iHeadPose Poll(LoopbackClient& c) {
    iHeadPose pose;
    c.client.GetHeadPose(pose);
    return pose;
}

TEST_F(HeadsetServiceTest, ServesTheSimulatedHeadsetWithMonotonicTimeStamps) {
    LoopbackClient c(port);
    const int64_t before = MonotonicNs();
    const iHeadPose first = Poll(c);
    const iHeadPose second = Poll(c);
    const int64_t after = MonotonicNs();

    // Fetch times come from the same monotonic clock as MonotonicNs, so they fall between the two
    // readings and never go backwards from one poll to the next.
    EXPECT_GE(first.poseFetchTimeNs, before);
    EXPECT_LE(first.poseFetchTimeNs, second.poseFetchTimeNs);
    EXPECT_LE(second.poseFetchTimeNs, after);
    EXPECT_EQ(first.poseTimeStampNs, first.poseFetchTimeNs);
    // The simulated pose predicts display a fixed kDisplayLatencyNs after its fetch.
    EXPECT_EQ(first.expectedDisplayTimeNs, first.poseFetchTimeNs + kDisplayLatencyNs);
    const iQuaternion& q = first.rotation;
    // A unit quaternion's squared components sum to 1.
    EXPECT_NEAR(q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w, 1.0, 1e-9);
    EXPECT_NEAR(first.position.y, -1.6, 0.011);

    iCDataGroup controllers;
    c.client.GetControllerData(controllers);
    EXPECT_EQ(controllers.left.isConnect, 1);
    EXPECT_EQ(controllers.right.isConnect, 1);
    EXPECT_LT(controllers.left.position.x, controllers.right.position.x);

    iEyeData eye;
    c.client.GetEyeData(eye);
    EXPECT_EQ(eye, HeadsetEyeData());
}

TEST_F(HeadsetServiceTest, ScriptedValuesComeBackExactlyUntilCleared) {
    service.SetHeadPose(SampleHeadPose());
    service.SetControllers(SampleControllers());
    service.SetEyeData(SampleEyeData());
    LoopbackClient c(port);

    EXPECT_EQ(Poll(c), SampleHeadPose());
    iCDataGroup controllers;
    c.client.GetControllerData(controllers);
    EXPECT_EQ(controllers, SampleControllers());
    iEyeData eye;
    c.client.GetEyeData(eye);
    EXPECT_EQ(eye, SampleEyeData());

    // Clearing the scripted pose brings back the simulation with a live fetch time; the scripted
    // pose's fetch time of -2 could not pass this check.
    service.SetHeadPose(std::nullopt);
    const int64_t before = MonotonicNs();
    EXPECT_GE(Poll(c).poseFetchTimeNs, before);
}

TEST_F(HeadsetServiceTest, RecordsEveryFrameWithItsPoseAndArrival) {
    std::atomic<int> observed{0};
    service.SetFrameObserver([&](const FrameRecord&) { ++observed; });
    // Expected NAL types: after the 4-byte start code the byte 0x65 has low five bits 5, after the
    // 3-byte start code 0x41 gives 1, and "AB CD" has no start code and is expected as -1.
    iVideoFrame idr = SampleFrame(1, FromHex("00 00 00 01 65 00 00 03 01"));
    iVideoFrame slice = SampleFrame(2, FromHex("00 00 01 41 9A"));
    iVideoFrame odd = SampleFrame(3, FromHex("AB CD"));
    odd.length = 7;  // recorded as sent
    odd.type = 9;

    LoopbackClient c(port);
    const int64_t before = MonotonicNs();
    for (const auto* frame : {&idr, &slice, &odd}) c.client.SendVideoFrame(*frame);
    // Frames get no reply, so this wait is what ensures all three are recorded before they are
    // read.
    ASSERT_TRUE(service.WaitForFrames(3, kWait));
    const int64_t after = MonotonicNs();

    const std::vector<FrameRecord> records = service.Frames();
    ASSERT_EQ(records.size(), 3u);
    const struct {
        const iVideoFrame* sent;
        int nalType;
    } expected[] = {{&idr, 5}, {&slice, 1}, {&odd, -1}};
    int64_t previousArrival = before;
    for (size_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        const FrameRecord& r = records[i];
        // The fixture's first accepted connection is numbered 1.
        EXPECT_EQ(r.connection, 1u);
        EXPECT_EQ(r.frameIndex, expected[i].sent->frameIndex);
        EXPECT_EQ(r.length, expected[i].sent->length);
        EXPECT_EQ(r.type, expected[i].sent->type);
        EXPECT_EQ(r.nalType, expected[i].nalType);
        EXPECT_EQ(r.headPos, expected[i].sent->headPos);
        EXPECT_EQ(ToHex(r.bytes), ToHex(expected[i].sent->buffer));
        EXPECT_GE(r.arrivalNs, previousArrival);
        EXPECT_LE(r.arrivalNs, after);
        previousArrival = r.arrivalNs;
    }
    const ServiceStats stats = service.Stats();
    EXPECT_EQ(stats.Frames(), 3u);
    // frameBytes sums buffer sizes, 9 + 5 + 2 = 16, not the length fields: odd claims 7 but
    // carries 2.
    EXPECT_EQ(stats.frameBytes, 9u + 5u + 2u);
    EXPECT_EQ(stats.lastFrameIndex, 3);
    // Only Get calls count as polls.
    EXPECT_EQ(stats.Polls(), 0u);
    EXPECT_EQ(observed.load(), 3);
}

TEST(HeadsetService, KeepsOnlyTheLatestFramesWhenToldTo) {
    HeadsetService service({"127.0.0.1", 0, 2});
    LoopbackClient c(service.Start());
    for (int64_t i = 1; i <= 3; ++i) c.client.SendVideoFrame(SampleFrame(i, "abc"));
    ASSERT_TRUE(service.WaitForFrames(3, kWait));
    const auto records = service.Frames();
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0].frameIndex, 2);
    EXPECT_EQ(records[1].frameIndex, 3);
    // Stats count every frame: three 3-byte buffers give 9 bytes, though only two records remain.
    EXPECT_EQ(service.Stats().frameBytes, 9u);
}

TEST_F(HeadsetServiceTest, CountsConnectionsAndCalls) {
    // Held by pointer so reset can close it while second stays open.
    auto first = std::make_unique<LoopbackClient>(port);
    LoopbackClient second(port);
    Poll(*first);
    Poll(second);
    iEyeData eye;
    second.client.GetEyeData(eye);
    ASSERT_TRUE(service.WaitUntil([](const ServiceStats& s) { return s.currentConnections == 2; }, kWait));

    first.reset();
    ASSERT_TRUE(service.WaitUntil([](const ServiceStats& s) { return s.currentConnections == 1; }, kWait));
    LoopbackClient third(port);
    Poll(third);

    const ServiceStats stats = service.Stats();
    // Three accepted in all, but at most two open together, since first closed before third
    // connected.
    EXPECT_EQ(stats.connectionsAccepted, 3u);
    EXPECT_EQ(stats.currentConnections, 2u);
    EXPECT_EQ(stats.peakConnections, 2u);
    EXPECT_EQ(stats.Calls(Call::GetHeadPose), 3u);
    EXPECT_EQ(stats.Calls(Call::GetEyeData), 1u);
    EXPECT_EQ(stats.Calls(Call::GetControllerData), 0u);
    // 3 GetHeadPose calls plus 1 GetEyeData give 4 polls.
    EXPECT_EQ(stats.Polls(), 4u);
    EXPECT_TRUE(service.WaitForPolls(4, kWait));
}

TEST_F(HeadsetServiceTest, FaultsSpoilTheirCallsInOrderForTheirCount) {
    // Faults are tried in the order added: this one spoils the next two GetHeadPose calls, then
    // the next fault takes over.
    service.AddFault({Fault::Kind::Exception, Call::GetHeadPose, 2, "no tracking"});
    // No call matches any call, and a count of -1 keeps it active until ClearFaults.
    service.AddFault({Fault::Kind::Exception, std::nullopt, -1, "anything"});
    EXPECT_THROW(service.AddFault({Fault::Kind::Garbage, Call::SendVideoFrame, 1, ""}), std::invalid_argument);
    LoopbackClient c(port);
    // Returns the exception text, or an empty string when the poll succeeds; exception faults
    // arrive as type UNKNOWN carrying the fault text.
    auto headPoseFails = [&] {
        try {
            Poll(c);
            return std::string();
        } catch (const TApplicationException& e) {
            EXPECT_EQ(e.getType(), TApplicationException::UNKNOWN);
            return std::string(e.what());
        }
    };
    EXPECT_EQ(headPoseFails(), "no tracking");
    EXPECT_EQ(headPoseFails(), "no tracking");
    EXPECT_EQ(headPoseFails(), "anything");
    EXPECT_EQ(headPoseFails(), "anything");
    service.ClearFaults();
    EXPECT_EQ(headPoseFails(), "");

    // A fault meant for one call leaves the others alone, on the same connection.
    service.AddFault({Fault::Kind::Exception, Call::GetEyeData, 1, "eyes"});
    iCDataGroup controllers;
    EXPECT_NO_THROW(c.client.GetControllerData(controllers));
    iEyeData eye;
    // Count 1: only this GetEyeData fails; the next one succeeds on the same connection.
    EXPECT_THROW(c.client.GetEyeData(eye), TApplicationException);
    EXPECT_NO_THROW(c.client.GetEyeData(eye));
}

TEST_F(HeadsetServiceTest, ProcessorAnswersUnknownMethodsAndHandlerFailuresOnTheWire) {
    service.SetEyeData(SampleEyeData());
    service.AddFault({Fault::Kind::Exception, Call::GetEyeData, 1, "eye tracker off"});
    RawTcpClient raw(port);

    raw.Send(WireBytes().Message("GetFoo", wire::kCall, 77).Stop().str());
    // The processor itself answers an unknown method, with an exception reply that reuses the
    // sequence id 77.
    const std::string unknown = ExceptionReplyOf("GetFoo", "Invalid method name: 'GetFoo'", 1, 77);
    EXPECT_EQ(ToHex(raw.Read(unknown.size(), kWait)), ToHex(unknown));

    raw.Send(WireBytes().Message("GetEyeData", wire::kCall, 5).Stop().str());
    const std::string failed = ExceptionReplyOf("GetEyeData", "eye tracker off", 0, 5);
    EXPECT_EQ(ToHex(raw.Read(failed.size(), kWait)), ToHex(failed));

    // The connection goes on, and a normal reply has its fixed length.
    raw.Send(CallOf("GetEyeData"));
    const std::string reply = ReplyOf("GetEyeData", WireOf(SampleEyeData()));
    // 104 bytes: a 22-byte envelope (4-byte version word, 4-byte name length, the 10-byte name,
    // 4-byte sequence id), the 3-byte header of result field 0, the 78-byte iEyeData and the
    // result's stop byte.
    EXPECT_EQ(reply.size(), 104u);
    EXPECT_EQ(ToHex(raw.Read(reply.size(), kWait)), ToHex(reply));
}

TEST_F(HeadsetServiceTest, CloseMidReplySendsHalfTheReplyAndEndsTheConnection) {
    service.SetHeadPose(SampleHeadPose());
    // Count 2: the raw client and then c each get a cut reply; the third connection is served
    // whole.
    service.AddFault({Fault::Kind::CloseMidReply, Call::GetHeadPose, 2, ""});
    const std::string reply = ReplyOf("GetHeadPose", WireOf(SampleHeadPose()));
    // 146 bytes: a 23-byte envelope for the 11-byte name, 3 bytes of result field header, the
    // 119-byte pose and a stop byte.
    ASSERT_EQ(reply.size(), 146u);

    RawTcpClient raw(port);
    raw.Send(CallOf("GetHeadPose"));
    // Asked for all 146 bytes, the read gets only the first 73 before the close.
    EXPECT_EQ(ToHex(raw.Read(reply.size(), kWait)), ToHex(reply.substr(0, 73)));
    EXPECT_TRUE(raw.WaitForClose(kWait));

    LoopbackClient c(port);
    try {
        Poll(c);
        ADD_FAILURE() << "no exception";
    } catch (const TTransportException& e) {
        EXPECT_EQ(e.getType(), TTransportException::END_OF_FILE) << e.what();
    }
    LoopbackClient next(port);
    EXPECT_EQ(Poll(next), SampleHeadPose());
    // Only next is still counted; the service closed the other two.
    EXPECT_TRUE(service.WaitUntil([](const ServiceStats& s) { return s.currentConnections == 1; }, kWait));
}

TEST_F(HeadsetServiceTest, GarbageReplacesTheReplyAndTheConnectionStays) {
    // With no bytes given, the client still gets a reply it rejects as a bad version.
    service.AddFault({Fault::Kind::Garbage, Call::GetHeadPose, 1, ""});
    // Given bytes replace the reply exactly: two control bytes, a space and "junk" make the 7 read
    // below.
    service.AddFault({Fault::Kind::Garbage, Call::GetEyeData, 1, "\x01\x02 junk"});
    service.SetEyeData(SampleEyeData());

    LoopbackClient c(port);
    try {
        Poll(c);
        ADD_FAILURE() << "no exception";
    } catch (const TProtocolException& e) {
        EXPECT_EQ(e.getType(), TProtocolException::BAD_VERSION) << e.what();
    }

    RawTcpClient raw(port);
    raw.Send(CallOf("GetEyeData"));
    EXPECT_EQ(raw.Read(7, kWait), "\x01\x02 junk");
    // The fault's count of 1 is used up, so this reply is the normal one.
    raw.Send(CallOf("GetEyeData"));
    const std::string reply = ReplyOf("GetEyeData", WireOf(SampleEyeData()));
    EXPECT_EQ(ToHex(raw.Read(reply.size(), kWait)), ToHex(reply));
}

TEST_F(HeadsetServiceTest, DelayedReplyIsServedLateOrTimesTheClientOut) {
    service.SetReplyDelay(std::chrono::milliseconds(300));
    LoopbackClient c(port);
    const int64_t asked = MonotonicNs();
    // The pose is fetched after the delay, so it lags the request by at least 300,000,000 ns.
    EXPECT_GE(Poll(c).poseFetchTimeNs - asked, 300 * 1'000'000);

    service.SetReplyDelay(std::chrono::seconds(30));
    // Opened with 200 ms timeouts, far below the 30 s delay.
    LoopbackClient impatient(port, true, 200);
    try {
        Poll(impatient);
        ADD_FAILURE() << "no exception";
    } catch (const TTransportException& e) {
        EXPECT_EQ(e.getType(), TTransportException::TIMED_OUT) << e.what();
    }
    // Stopping cuts the pending delay short rather than waiting it out.
    service.Stop();
    EXPECT_FALSE(service.Running());
}

TEST_F(HeadsetServiceTest, SurvivesGarbageAndBrokenClientsAndServesTheNext) {
    struct Case {
        const char* name;
        std::string bytes;
        bool serviceHangsUp;  // or it waits for the rest, until the client goes
    };
    const Case cases[] = {
        // Read as an old-form header whose name would be 1.7 GB long.
        {"text", "hello, this is not a Thrift message\r\n", true},
        {"huge name length", FromHex("7F FF FF F0") + "GetHeadPose", true},
        {"negative name length", FromHex("80 01 00 01 FF FF FF FE"), true},
        {"a reply sent to the service", ReplyOf("GetHeadPose", WireOf(SampleHeadPose())), true},
        {"negative packet length", WireBytes().Message("SendVideoFrame", wire::kOneway, 0).Field(wire::kStruct, 1)
                                       .Field(wire::kBinary, 1).I32(-7).str(), true},
        {"half a request", CallOf("GetHeadPose").substr(0, 10), false},
        {"half a frame", SendVideoFrameOf(SampleFrame(1, std::string(500, 'x'))).substr(0, 300), false},
    };
    // One broken client stays connected the whole time.
    RawTcpClient stuck(port);
    // A 12-byte partial call keeps this connection waiting for the rest through every case.
    stuck.Send(CallOf("GetControllerData").substr(0, 12));

    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        {
            RawTcpClient raw(port);
            raw.Send(c.bytes);
            if (c.serviceHangsUp) {
                EXPECT_TRUE(raw.WaitForClose(kWait));
            }
        }
        // Each case must leave the service able to serve a new client.
        LoopbackClient good(port);
        EXPECT_NO_THROW(Poll(good));
    }
    // Only stuck is left open.
    EXPECT_TRUE(service.WaitUntil([](const ServiceStats& s) { return s.currentConnections == 1; }, kWait));
    stuck.Close();
    EXPECT_TRUE(service.WaitUntil([](const ServiceStats& s) { return s.currentConnections == 0; }, kWait));
    // None of the broken frame messages recorded a frame.
    EXPECT_EQ(service.Stats().Frames(), 0u);
}

TEST_F(HeadsetServiceTest, RestartsOnTheSamePort) {
    LoopbackClient before(port);
    Poll(before);

    service.Stop();
    EXPECT_FALSE(service.Running());
    EXPECT_THROW(Poll(before), TTransportException);
    EXPECT_THROW(LoopbackClient refused(port), TTransportException);

    // Start binds the same port again and returns it.
    EXPECT_EQ(service.Start(), port);
    EXPECT_TRUE(service.Running());
    LoopbackClient after(port);
    EXPECT_NO_THROW(Poll(after));
    // Accept counts carry over the restart: before and after.
    EXPECT_EQ(service.Stats().connectionsAccepted, 2u);
}

TEST(HeadsetService, ConnectionThreadsEndWithTheirClientsAndStopEndsTheRest) {
    // Threads already in the process before the service starts.
    const int baseline = BaselineThreadCount();
    HeadsetService service({"127.0.0.1", 0, 0});
    const int port = service.Start();
    for (int i = 0; i < 3; ++i) {
        LoopbackClient gone(port);
        Poll(gone);
    }
    RawTcpClient stuck(port);  // blocked in the middle of a request
    stuck.Send(CallOf("GetHeadPose").substr(0, 10));
    LoopbackClient idle(port);
    Poll(idle);
    ASSERT_TRUE(service.WaitUntil([](const ServiceStats& s) { return s.currentConnections == 2; }, kWait));
    // The accept thread and one per open connection: those of the clients that left have ended.
    EXPECT_TRUE(WaitForThreadsAtMost(baseline + 3));
    // At least baseline + 3 shows the accept thread and both open connections still hold their
    // threads.
    EXPECT_GE(CountThreads(), baseline + 3);

    service.Stop();
    // Stop ends every connection, including stuck, which is blocked mid-request.
    EXPECT_EQ(service.Stats().currentConnections, 0u);
    EXPECT_TRUE(stuck.WaitForClose(kWait));
    EXPECT_TRUE(WaitForThreadsAtMost(baseline));
}

TEST(HeadsetService, StartFailsWhenThePortIsTaken) {
    // Holds a port so the service cannot bind it.
    RawTcpPeer holder;
    HeadsetService service({"127.0.0.1", holder.Port(), 0});
    EXPECT_THROW(service.Start(), std::runtime_error);
    EXPECT_FALSE(service.Running());
}

}  // namespace
}  // namespace vesk::headset
