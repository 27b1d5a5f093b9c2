// Thrift binary-protocol bytes written out by hand, so tests state exact wire images
// without the Thrift library's own encoder.
#pragma once

#include <cstdint>
#include <string>

namespace vesk::test {

// Type codes of the binary protocol.
namespace wire {
constexpr uint8_t kStop = 0x00;
constexpr uint8_t kDouble = 0x04;
constexpr uint8_t kI32 = 0x08;
constexpr uint8_t kI64 = 0x0A;
constexpr uint8_t kBinary = 0x0B;
constexpr uint8_t kStruct = 0x0C;

constexpr int8_t kCall = 1;
constexpr int8_t kReply = 2;
constexpr int8_t kException = 3;
constexpr int8_t kOneway = 4;
}  // namespace wire

// Appends big-endian values: WireBytes().Field(wire::kI32, 2).I32(7).Stop().str()
class WireBytes {
public:
    WireBytes& U8(uint8_t value);
    WireBytes& I16(int16_t value);
    WireBytes& I32(int32_t value);
    WireBytes& I64(int64_t value);
    // The IEEE 754 binary64 bit pattern of the value.
    WireBytes& Double(double value);
    WireBytes& Raw(const std::string& bytes);
    // Byte count as an i32, then the bytes.
    WireBytes& Binary(const std::string& bytes);
    WireBytes& Field(uint8_t type, int16_t id);
    WireBytes& Stop() { return U8(wire::kStop); }
    // Versioned header: 0x8001 0x00 type, name, sequence id.
    WireBytes& Message(const std::string& name, int8_t type, int32_t seqid);
    // Old header: name length first, then the name, a one-byte type and the sequence id.
    WireBytes& OldMessage(const std::string& name, int8_t type, int32_t seqid);

    const std::string& str() const { return mBytes; }
    size_t size() const { return mBytes.size(); }

private:
    WireBytes& BigEndian(uint64_t value, int bytes);
    std::string mBytes;
};

// "0C 00 01" -> the three bytes; spaces and line breaks are ignored.
std::string FromHex(const std::string& hex);
// The bytes as "0C 00 01", for readable test failures.
std::string ToHex(const std::string& bytes);

}  // namespace vesk::test
