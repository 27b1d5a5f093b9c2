// The IDL structs' bytes in the binary protocol, against wire images written out by hand.
#include <gtest/gtest.h>

#include <functional>

#include "IdlWireBytes.h"
#include "SampleStructs.h"
#include "ThriftCodec.h"
#include "WireBytes.h"

namespace vesk::test {
namespace {

using namespace VeskSdkService::Interface;

// 8 zero bytes: the value of a default double, i64 or i32 pair.
const std::string kZero8 = "00 00 00 00 00 00 00 00";
// Each double field is type 04, a two-byte id and 8 value bytes, 11 in all; four of them plus the
// stop byte make 45.
const std::string kDefaultQuaternion = "04 00 01 " + kZero8 + " 04 00 02 " + kZero8 + " 04 00 03 " + kZero8 +
                                       " 04 00 04 " + kZero8 + " 00";
// Three double fields: 3 × 11 + 1 = 34.
const std::string kDefaultVector3 = "04 00 01 " + kZero8 + " 04 00 02 " + kZero8 + " 04 00 03 " + kZero8 + " 00";
// Fields 1 and 2 are structs (type 0C) around the defaults above, and 3 to 5 are i64 (type 0A): 48
// + 37 + 3 × 11 + 1 = 119.
const std::string kDefaultHeadPose = "0C 00 01 " + kDefaultQuaternion + " 0C 00 02 " + kDefaultVector3 +
                                     " 0A 00 03 " + kZero8 + " 0A 00 04 " + kZero8 + " 0A 00 05 " + kZero8 + " 00";

TEST(IdlEncoding, DefaultStructsWriteEveryFieldWithZeroValues) {
    struct Case {
        const char* name;
        Encoded encoded;
        std::string expected;
        size_t size;
    };
    // iVector2 has 2 × 11 + 1 = 23 bytes; an empty iVideoFrame has a 7-byte binary field (3-byte
    // header, zero length), two 7-byte i32 fields, an 11-byte i64, 3 + 119 for headPos and a stop:
    // 155.
    const Case cases[] = {
        {"iVector2", Encode(iVector2()), WireOf(iVector2()), 23},
        {"iVector3", Encode(iVector3()), FromHex(kDefaultVector3), 34},
        {"iQuaternion", Encode(iQuaternion()), FromHex(kDefaultQuaternion), 45},
        {"iHeadPose", Encode(iHeadPose()), FromHex(kDefaultHeadPose), 119},
        {"iControllerData", Encode(iControllerData()), WireOf(iControllerData()), 309},
        {"iCDataGroup", Encode(iCDataGroup()), WireOf(iCDataGroup()), 625},
        {"iEyeData", Encode(iEyeData()), WireOf(iEyeData()), 78},
        {"iVideoFrame", Encode(iVideoFrame()),
         FromHex("0B 00 01 00 00 00 00  08 00 02 00 00 00 00  08 00 03 00 00 00 00  0A 00 04 " + kZero8 +
                 " 0C 00 05 " + kDefaultHeadPose + " 00"),
         155},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Default structs still write every field, so their size does not depend on which values
        // were set.
        EXPECT_EQ(ToHex(c.encoded.bytes), ToHex(c.expected));
        EXPECT_EQ(c.encoded.bytes.size(), c.size);
        // written is Encode's own byte count and must agree with the bytes it produced.
        EXPECT_EQ(c.encoded.written, c.size);
    }
}

TEST(IdlEncoding, FilledVideoFrameMatchesTheWireLayout) {
    iVideoFrame frame;
    frame.buffer = std::string("\x00\x00\x00\x01\x65\x00\xAB", 7);  // zero bytes travel as they are
    frame.length = 9;                                              // not the buffer's size: sent unchanged
    frame.type = 1;
    frame.frameIndex = 0x0102030405060708;
    frame.headPos.rotation.x = 0.5;
    frame.headPos.rotation.y = -0.25;
    frame.headPos.rotation.z = -0.0;
    frame.headPos.rotation.w = 1.0;
    frame.headPos.position.x = 2.0;
    frame.headPos.position.y = -2.0;
    frame.headPos.position.z = 0.25;
    frame.headPos.poseTimeStampNs = 1;
    frame.headPos.poseFetchTimeNs = -2;
    frame.headPos.expectedDisplayTimeNs = INT64_MAX;

    // Values are big-endian; -0.0 differs from 0.0 only in its sign bit.
    const std::string expected = FromHex(
        "0B 00 01 00 00 00 07"                    // buffer: N = 7
        "00 00 00 01 65 00 AB"                    //   the packet bytes
        "08 00 02 00 00 00 09"                    // length
        "08 00 03 00 00 00 01"                    // type
        "0A 00 04 01 02 03 04 05 06 07 08"        // frameIndex
        "0C 00 05"                                // headPos
        "  0C 00 01"                              //   rotation
        "    04 00 01 3F E0 00 00 00 00 00 00"    //     x  0.5
        "    04 00 02 BF D0 00 00 00 00 00 00"    //     y -0.25
        "    04 00 03 80 00 00 00 00 00 00 00"    //     z -0.0
        "    04 00 04 3F F0 00 00 00 00 00 00"    //     w  1.0
        "    00"                                  //
        "  0C 00 02"                              //   position
        "    04 00 01 40 00 00 00 00 00 00 00"    //     x  2.0
        "    04 00 02 C0 00 00 00 00 00 00 00"    //     y -2.0
        "    04 00 03 3F D0 00 00 00 00 00 00"    //     z  0.25
        "    00"                                  //
        "  0A 00 03 00 00 00 00 00 00 00 01"      //   poseTimeStampNs
        "  0A 00 04 FF FF FF FF FF FF FF FE"      //   poseFetchTimeNs -2
        "  0A 00 05 7F FF FF FF FF FF FF FF"      //   expectedDisplayTimeNs
        "  00"                                    //
        "00");                                    // stop

    Encoded encoded = Encode(frame);
    EXPECT_EQ(ToHex(encoded.bytes), ToHex(expected));
    // The 7 buffer bytes on top of an empty frame's 155.
    EXPECT_EQ(encoded.written, 155u + 7u);
}

TEST(IdlEncoding, FilledStructsMatchTheirFieldTables) {
    struct Case {
        const char* name;
        std::function<Encoded()> encode;
        std::string expected;
    };
    const Case cases[] = {
        {"iHeadPose", [] { return Encode(SampleHeadPose()); }, WireOf(SampleHeadPose())},
        {"iCDataGroup", [] { return Encode(SampleControllers()); }, WireOf(SampleControllers())},
        {"iEyeData", [] { return Encode(SampleEyeData()); }, WireOf(SampleEyeData())},
        {"iVideoFrame", [] { return Encode(SampleFrame(3, std::string(1000, '\0'))); },
         WireOf(SampleFrame(3, std::string(1000, '\0')))},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Encoded encoded = c.encode();
        EXPECT_EQ(ToHex(encoded.bytes), ToHex(c.expected));
        // Encode must also report exactly as many bytes as WireOf built.
        EXPECT_EQ(encoded.written, c.expected.size());
    }
    // Only the packet varies in size.
    EXPECT_EQ(WireOf(SampleControllers()).size(), 625u);
    // 155 fixed bytes of a frame plus 1000 packet bytes.
    EXPECT_EQ(WireOf(SampleFrame(3, std::string(1000, '\0'))).size(), 1155u);
}

}  // namespace
}  // namespace vesk::test
