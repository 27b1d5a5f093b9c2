// The generated client on the wire: its request bytes and how it takes each form of reply.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <optional>

#include <thrift/TApplicationException.h>
#include <thrift/Thrift.h>
#include <thrift/protocol/TProtocolException.h>
#include <thrift/transport/TTransportException.h>

#include "IdlWireBytes.h"
#include "LoopbackClient.h"
#include "RawTcpPeer.h"
#include "SampleStructs.h"
#include "WireBytes.h"

namespace vesk::test {
namespace {

using namespace VeskSdkService::Interface;
using apache::thrift::TApplicationException;
using apache::thrift::protocol::TProtocolException;
using apache::thrift::transport::TTransportException;
using Step = RawTcpPeer::Step;

// Upper bound for the peer to collect the oneway frame, because SendVideoFrame returns without any
// reply the test could wait on.
constexpr std::chrono::seconds kWait(10);

// A T_REPLY whose result struct is the stop byte alone.
std::string EmptyReplyOf(const std::string& method) {
    // Sequence id 0 and a result struct holding no field 0, which the client reports as
    // MISSING_RESULT, as the failure tests below expect.
    return WireBytes().Message(method, wire::kReply, 0).Stop().str();
}

// One poll: its name, request size, how to call it, and a reply with its sample result.
struct Poll {
    const char* name;
    // Length of CallOf(name): 13 fixed bytes (version word, name length, sequence id, stop byte)
    // plus the name, e.g. 13 + 11 = 24 for GetHeadPose and 13 + 17 = 30 for GetControllerData.
    size_t requestSize;
    std::string result;                                   // the sample result's encoding
    std::function<bool(VeskSdkServiceClient&)> callAndCheck;  // true when the sample came back
};

// Later tests reach GetHeadPose as kPolls[1], so the order of these entries matters.
const Poll kPolls[] = {
    {"GetControllerData", 30, WireOf(SampleControllers()),
     [](VeskSdkServiceClient& c) {
         // Starts from a default struct, so a true result means every sampled field was read back
         // from the reply.
         iCDataGroup r;
         c.GetControllerData(r);
         return r == SampleControllers();
     }},
    {"GetHeadPose", 24, WireOf(SampleHeadPose()),
     [](VeskSdkServiceClient& c) {
         iHeadPose r;
         c.GetHeadPose(r);
         return r == SampleHeadPose();
     }},
    {"GetEyeData", 23, WireOf(SampleEyeData()),
     [](VeskSdkServiceClient& c) {
         iEyeData r;
         c.GetEyeData(r);
         return r == SampleEyeData();
     }},
};

TEST(ServiceClient, PollsSendExactRequestsWithSequenceIdZero) {
    // Written out byte by byte: version word and T_CALL, name, sequence id 0, empty argument struct.
    EXPECT_EQ(ToHex(CallOf("GetHeadPose")),
              ToHex(FromHex("80 01 00 01  00 00 00 0B  47 65 74 48 65 61 64 50 6F 73 65  00 00 00 00  00")));

    // Each poll is called twice on one connection; the peer reads exactly one request before each
    // reply, so an extra or short write would stall or misalign the script.
    for (const Poll& poll : kPolls) {
        SCOPED_TRACE(poll.name);
        const std::string request = CallOf(poll.name);
        ASSERT_EQ(request.size(), poll.requestSize);
        const std::string reply = ReplyOf(poll.name, poll.result);
        // Both replies are identical; success on the second call and the doubled request bytes
        // show the sequence id stays 0 from call to call.
        RawTcpPeer peer({RawTcpPeer::Read(request.size()), RawTcpPeer::Send(reply), RawTcpPeer::Read(request.size()), RawTcpPeer::Send(reply)});
        LoopbackClient client(peer.Port());

        EXPECT_TRUE(poll.callAndCheck(client.client));
        EXPECT_TRUE(poll.callAndCheck(client.client));
        EXPECT_EQ(ToHex(peer.Received()), ToHex(request + request));
    }
}

TEST(ServiceClient, SendVideoFrameWritesOneOnewayMessageAndReadsNothing) {
    // Built with an explicit length so the embedded zero bytes stay in the payload.
    const iVideoFrame frame = SampleFrame(5, std::string("\x00\x00\x00\x01\x65\x00\x11", 7));
    const std::string message = SendVideoFrameOf(frame);
    // The message grows byte for byte with the payload: 185 bytes for everything else plus the 7
    // frame bytes.
    ASSERT_EQ(message.size(), 185u + 7u);
    // Message type 4 (oneway), name length 14, the name, sequence id 0, then the header of struct
    // field 1.
    EXPECT_EQ(ToHex(message.substr(0, 29)),
              ToHex(FromHex("80 01 00 04  00 00 00 0E  53 65 6E 64 56 69 64 65 6F 46 72 61 6D 65  00 00 00 00  0C 00 01")));

    // The peer never answers the frame; the poll after it still finds its own reply.
    RawTcpPeer peer({RawTcpPeer::Read(message.size()), RawTcpPeer::Read(24), RawTcpPeer::Send(ReplyOf("GetHeadPose", kPolls[1].result))});
    LoopbackClient client(peer.Port());
    client.client.SendVideoFrame(frame);
    // With no reply to block on, the test waits until the frame has fully arrived before
    // comparing.
    ASSERT_TRUE(peer.WaitForBytes(message.size(), kWait));
    EXPECT_EQ(ToHex(peer.Received()), ToHex(message));

    // Succeeds only if the client did not try to read a reply for the frame, which would have
    // consumed the head pose reply.
    EXPECT_TRUE(kPolls[1].callAndCheck(client.client));
}

TEST(ServiceClient, AcceptsEveryReplyFormTheProtocolAllows) {
    const std::string result = WireOf(SampleHeadPose());
    // An i32 field with id 1, which the result reader must skip.
    const std::string extraBefore = WireBytes().Field(wire::kI32, 1).I32(5).str();
    // A whole nested struct under id 3, so skipping must walk its fields rather than a fixed
    // width.
    const std::string extraAfter = WireBytes().Field(wire::kStruct, 3).Raw(WireOf(SampleEyeData())).str();
    struct Case {
        const char* name;
        std::string reply;
    };
    const Case cases[] = {
        {"sequence id 12345", ReplyOf("GetHeadPose", result, 12345)},
        {"negative sequence id", ReplyOf("GetHeadPose", result, -1)},
        {"old header form", WireBytes()
                                .OldMessage("GetHeadPose", wire::kReply, 0)
                                .Field(wire::kStruct, 0)
                                .Raw(result)
                                .Stop()
                                .str()},
        {"other fields around the result", WireBytes()
                                               .Message("GetHeadPose", wire::kReply, 0)
                                               .Raw(extraBefore)
                                               .Field(wire::kStruct, 0)
                                               .Raw(result)
                                               .Raw(extraAfter)
                                               .Stop()
                                               .str()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh peer and connection per case, so one case's leftover bytes cannot feed the next.
        RawTcpPeer peer({RawTcpPeer::Read(24), RawTcpPeer::Send(c.reply)});
        LoopbackClient client(peer.Port());
        EXPECT_TRUE(kPolls[1].callAndCheck(client.client));
    }
}

TEST(ServiceClient, FailedRepliesThrowAndLeaveTheResultAlone) {
    enum class Kind { Application, Protocol, Transport };
    struct Case {
        const char* name;
        std::string reply;
        // The peer closes after sending, so a truncated reply ends in end of file instead of a
        // wait for more bytes.
        bool closeAfter;
        Kind kind;
        // Compared with getType of whichever exception class is caught.
        int type;
        std::optional<std::string> what;
    };
    const std::string result = WireOf(SampleHeadPose());
    // A missing result names the method; an exception reply carries its own message, and an empty
    // one gives the library's default text for that type. The bad version case swaps only the
    // first four bytes of a valid reply.
    const Case cases[] = {
        {"result struct empty", EmptyReplyOf("GetHeadPose"), false, Kind::Application,
         TApplicationException::MISSING_RESULT, "GetHeadPose failed: unknown result"},
        {"field 0 not a struct",
         WireBytes().Message("GetHeadPose", wire::kReply, 0).Field(wire::kI64, 0).I64(1).Stop().str(), false,
         Kind::Application, TApplicationException::MISSING_RESULT, "GetHeadPose failed: unknown result"},
        {"exception reply", ExceptionReplyOf("GetHeadPose", "tracking lost", TApplicationException::INTERNAL_ERROR),
         false, Kind::Application, TApplicationException::INTERNAL_ERROR, "tracking lost"},
        {"exception reply without message", ExceptionReplyOf("GetHeadPose", "", TApplicationException::UNKNOWN_METHOD),
         false, Kind::Application, TApplicationException::UNKNOWN_METHOD,
         std::string(TApplicationException(TApplicationException::UNKNOWN_METHOD).what())},
        {"bad version word", FromHex("80 02 00 02") + ReplyOf("GetHeadPose", result).substr(4), false, Kind::Protocol,
         TProtocolException::BAD_VERSION, std::nullopt},
        {"reply cut short", ReplyOf("GetHeadPose", result).substr(0, 80), true, Kind::Transport,
         TTransportException::END_OF_FILE, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<Step> script{RawTcpPeer::Read(24), RawTcpPeer::Send(c.reply)};
        if (c.closeAfter) script.push_back(RawTcpPeer::Close());
        RawTcpPeer peer(script);
        LoopbackClient client(peer.Port());

        // Seed 3.0 differs from the reply's sample, so any partial write into pose would show.
        const iHeadPose before = SampleHeadPose(3.0);
        iHeadPose pose = before;
        try {
            client.client.GetHeadPose(pose);
            ADD_FAILURE() << "no exception";
        } catch (const TApplicationException& e) {
            EXPECT_EQ(c.kind, Kind::Application);
            EXPECT_EQ(e.getType(), c.type);
            if (c.what) {
                EXPECT_EQ(e.what(), *c.what);
            }
            // Only application failures check the pose, because those replies carry no usable
            // result to write into it.
            EXPECT_EQ(pose, before);
        } catch (const TProtocolException& e) {
            EXPECT_EQ(c.kind, Kind::Protocol);
            EXPECT_EQ(e.getType(), c.type) << e.what();
        } catch (const TTransportException& e) {
            EXPECT_EQ(c.kind, Kind::Transport);
            EXPECT_EQ(e.getType(), c.type) << e.what();
        }
    }
}

TEST(ServiceClient, MissingResultNamesTheCallAndTheNextCallStillSendsSequenceIdZero) {
    for (const Poll& poll : kPolls) {
        SCOPED_TRACE(poll.name);
        const size_t n = poll.requestSize;
        RawTcpPeer peer({RawTcpPeer::Read(n), RawTcpPeer::Send(EmptyReplyOf(poll.name)), RawTcpPeer::Read(n),
                         RawTcpPeer::Send(ReplyOf(poll.name, poll.result))});
        LoopbackClient client(peer.Port());
        // The first reply is empty, so the call must throw before callAndCheck can compare
        // anything.
        try {
            poll.callAndCheck(client.client);
            ADD_FAILURE() << "no exception";
        } catch (const TApplicationException& e) {
            EXPECT_EQ(e.getType(), TApplicationException::MISSING_RESULT);
            EXPECT_EQ(std::string(e.what()), std::string(poll.name) + " failed: unknown result");
        }
        // The empty reply was read to its end, leaving the stream aligned for this second call on
        // the same connection.
        EXPECT_TRUE(poll.callAndCheck(client.client));
        // Two identical requests: a failed call leaves the next sequence id at 0.
        EXPECT_EQ(ToHex(peer.Received()), ToHex(CallOf(poll.name) + CallOf(poll.name)));
    }
}

TEST(ServiceClient, EveryCallOnAnUnopenedSocketFailsAsNotOpen) {
    RawTcpPeer peer;
    // The client is built but its transport is never opened.
    LoopbackClient client(peer.Port(), /*open=*/false);
    const std::function<void()> calls[] = {
        [&] { iCDataGroup r; client.client.GetControllerData(r); },
        [&] { iHeadPose r; client.client.GetHeadPose(r); },
        [&] { iEyeData r; client.client.GetEyeData(r); },
        [&] { client.client.SendVideoFrame(SampleFrame(1, "x")); },
    };
    // Two rounds show a failed call leaves the client in the same state, so it throws NOT_OPEN
    // again.
    for (int round = 0; round < 2; ++round) {
        for (const auto& call : calls) {
            try {
                call();
                ADD_FAILURE() << "no exception";
            } catch (const TTransportException& e) {
                EXPECT_EQ(e.getType(), TTransportException::NOT_OPEN);
            }
        }
    }
    // No call, not even the oneway send, ever opened a connection to the peer.
    EXPECT_EQ(peer.Connections(), 0u);
}

}  // namespace
}  // namespace vesk::test
