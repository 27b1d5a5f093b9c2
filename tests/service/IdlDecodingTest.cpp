// Reading the IDL structs from the binary protocol: field order, skipped fields and bad input.
#include <gtest/gtest.h>

#include <functional>
#include <optional>

#include <thrift/Thrift.h>
#include <thrift/protocol/TProtocolException.h>
#include <thrift/transport/TTransportException.h>

#include "IdlWireBytes.h"
#include "SampleStructs.h"
#include "ThriftCodec.h"
#include "WireBytes.h"

namespace vesk::test {
namespace {

using namespace VeskSdkService::Interface;
using apache::thrift::protocol::TProtocolException;
using apache::thrift::transport::TTransportException;

// Encodes expected in the given field order, decodes it into a default value, and checks that
// every byte was consumed and every field matches.
template <class T>
void ExpectDecodes(const T& expected, FieldOrder order) {
    const std::string bytes = WireOf(expected, order);
    T decoded;
    EXPECT_EQ(Decode(bytes, decoded), bytes.size());
    EXPECT_EQ(decoded, expected);
}

TEST(IdlDecoding, EveryStructDecodesInAscendingAndDescendingFieldOrder) {
    // Descending order shows that fields are matched by id, not by position.
    for (FieldOrder order : {FieldOrder::Ascending, FieldOrder::Descending}) {
        SCOPED_TRACE(order == FieldOrder::Ascending ? "ascending" : "descending");
        ExpectDecodes(SampleHeadPose(), order);
        ExpectDecodes(SampleControllers(), order);
        ExpectDecodes(SampleEyeData(), order);
        // The packet holds zero bytes, so the binary field must be read by its length, not up to a
        // terminator.
        ExpectDecodes(SampleFrame(42, std::string("\x00\x00\x01\x41\x00", 5)), order);
    }
    // Fields that arrive are marked present.
    iHeadPose pose;
    Decode(WireOf(SampleHeadPose(), FieldOrder::Descending), pose);
    EXPECT_TRUE(pose.__isset.rotation && pose.__isset.position && pose.__isset.poseTimeStampNs &&
                pose.__isset.poseFetchTimeNs && pose.__isset.expectedDisplayTimeNs);
    EXPECT_TRUE(pose.rotation.__isset.x && pose.rotation.__isset.w);
}

TEST(IdlDecoding, StopByteAloneChangesNothing) {
    iHeadPose pose = SampleHeadPose();
    // SampleHeadPose assigns fields directly, so its isset flags are all false; only
    // poseFetchTimeNs is marked here.
    pose.__isset.poseFetchTimeNs = true;
    const iHeadPose before = pose;

    // A lone stop byte is a struct with no fields: one byte read and nothing touched, isset flags
    // included.
    EXPECT_EQ(Decode(std::string(1, '\0'), pose), 1u);
    EXPECT_EQ(pose, before);
    EXPECT_TRUE(pose.__isset.poseFetchTimeNs);
    EXPECT_FALSE(pose.__isset.rotation);
}

TEST(IdlDecoding, FieldOfTheWrongTypeIsSkippedWithItsValue) {
    iQuaternion q;
    q.x = 7.0;
    // Field 1 is declared double but arrives as i32, so it is skipped.
    const std::string bytes = WireBytes().Field(wire::kI32, 1).I32(99).Field(wire::kDouble, 2).Double(0.5).Stop().str();

    // 19 bytes: the i32 field is 3 header bytes plus 4, the double field 3 plus 8, then the stop
    // byte.
    EXPECT_EQ(Decode(bytes, q), 19u);
    EXPECT_EQ(q.x, 7.0);
    EXPECT_FALSE(q.__isset.x);
    EXPECT_EQ(q.y, 0.5);
    EXPECT_TRUE(q.__isset.y);
}

TEST(IdlDecoding, UndeclaredFieldsAreSkippedWhole) {
    // A struct-typed extra with nested struct, binary (holding a stop byte) and numbers inside.
    const std::string nested = WireBytes()
                                   .Field(wire::kStruct, 1)
                                   .Field(wire::kBinary, 2)
                                   .Binary(std::string("\x00\x0C\x00", 3))
                                   .Field(wire::kDouble, 9)
                                   .Double(1.0)
                                   .Stop()
                                   .Field(wire::kI64, 2)
                                   .I64(5)
                                   .Stop()
                                   .str();
    struct Case {
        const char* name;
        std::string field;
    };
    // Ids 6, 0 and -5 are not declared in iHeadPose; id 3 is, but with a different type.
    const Case extras[] = {
        {"struct id 6", WireBytes().Field(wire::kStruct, 6).Raw(nested).str()},
        {"id 0", WireBytes().Field(wire::kDouble, 0).Double(3.0).str()},
        {"negative id", WireBytes().Field(wire::kBinary, -5).Binary("abc").str()},
        {"known id, other type", WireBytes().Field(wire::kI32, 3).I32(7).str()},
    };
    const iHeadPose expected = SampleHeadPose();
    const std::string body = WireOf(expected);
    for (const Case& extra : extras) {
        SCOPED_TRACE(extra.name);
        // before puts the extra ahead of the known fields; after strips body's final stop byte,
        // appends the extra, then closes the struct again.
        const std::string before = extra.field + body;
        const std::string after = body.substr(0, body.size() - 1) + extra.field + std::string(1, '\0');
        for (const std::string& bytes : {before, after}) {
            iHeadPose decoded;
            EXPECT_EQ(Decode(bytes, decoded), bytes.size());
            EXPECT_EQ(decoded, expected);
        }
    }
}

TEST(IdlDecoding, RepeatedFieldIsReadAgainAndNestedStructsMerge) {
    // Two rotation fields and two poseTimeStampNs fields; the second rotation carries only y.
    const std::string bytes = WireBytes()
                                  .Field(wire::kStruct, 1)
                                  .Raw(WireOf(SampleHeadPose().rotation))
                                  .Field(wire::kI64, 3)
                                  .I64(10)
                                  .Field(wire::kStruct, 1)
                                  .Field(wire::kDouble, 2)
                                  .Double(9.0)
                                  .Stop()
                                  .Field(wire::kI64, 3)
                                  .I64(20)
                                  .Stop()
                                  .str();
    iHeadPose pose;
    pose.poseFetchTimeNs = 33;  // not on the wire: kept
    // Decoding does not reset pose, so fields absent from the wire keep their values.
    Decode(bytes, pose);

    // The second rotation is read into the existing one, so only y becomes 9.0; the later
    // poseTimeStampNs of 20 replaces 10.
    iQuaternion merged = SampleHeadPose().rotation;
    merged.y = 9.0;
    EXPECT_EQ(pose.rotation, merged);
    EXPECT_EQ(pose.poseTimeStampNs, 20);
    EXPECT_EQ(pose.poseFetchTimeNs, 33);
    // No isset flag is raised for a field that never arrived.
    EXPECT_FALSE(pose.__isset.poseFetchTimeNs);
}

TEST(IdlDecoding, BadInputEndsDecodingWithAnError) {
    // 100 struct headers each open one more level, and 101 stop bytes close them and the outer
    // struct, so only the depth is wrong.
    std::string deep;  // unknown struct fields nested far beyond the depth limit
    for (int i = 0; i < 100; ++i) deep += WireBytes().Field(wire::kStruct, 6).str();
    deep += std::string(101, '\0');
    const std::string pose = WireOf(SampleHeadPose());

    struct Case {
        const char* name;
        std::function<void()> decode;
        std::optional<TProtocolException::TProtocolExceptionType> protocolError;  // none: the input ran out
    };
    const Case cases[] = {
        {"negative buffer count",
         [] {
             iVideoFrame frame;
             // A buffer length of -1 is refused before any bytes are read.
             Decode(WireBytes().Field(wire::kBinary, 1).I32(-1).Stop().str(), frame);
         },
         TProtocolException::NEGATIVE_SIZE},
        {"type code with no skip rule",
         [] {
             iHeadPose p;
             Decode(WireBytes().Field(0x05, 9).I32(0).Stop().str(), p);
         },
         TProtocolException::INVALID_DATA},
        {"nesting past the depth limit",
         [deep] {
             iHeadPose p;
             Decode(deep, p);
         },
         TProtocolException::DEPTH_LIMIT},
        {"input ends inside a struct",
         [pose] {
             iHeadPose p;
             // 60 bytes end inside the pose's fields, so reading runs out of input.
             Decode(pose.substr(0, 60), p);
         },
         std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Running out of input shows as a transport END_OF_FILE, not a protocol error.
        if (!c.protocolError) {
            try {
                c.decode();
                ADD_FAILURE() << "decoded";
            } catch (const TTransportException& e) {
                EXPECT_EQ(e.getType(), TTransportException::END_OF_FILE);
            }
            continue;
        }
        try {
            c.decode();
            ADD_FAILURE() << "decoded";
        } catch (const TProtocolException& e) {
            EXPECT_EQ(e.getType(), *c.protocolError) << e.what();
        }
    }
}

}  // namespace
}  // namespace vesk::test
