#include "WireBytes.h"

#include <cstring>

namespace vesk::test {

WireBytes& WireBytes::BigEndian(uint64_t value, int bytes) {
    for (int shift = 8 * (bytes - 1); shift >= 0; shift -= 8) mBytes.push_back(static_cast<char>((value >> shift) & 0xFF));
    return *this;
}

WireBytes& WireBytes::U8(uint8_t value) { return BigEndian(value, 1); }
WireBytes& WireBytes::I16(int16_t value) { return BigEndian(static_cast<uint16_t>(value), 2); }
WireBytes& WireBytes::I32(int32_t value) { return BigEndian(static_cast<uint32_t>(value), 4); }
WireBytes& WireBytes::I64(int64_t value) { return BigEndian(static_cast<uint64_t>(value), 8); }

WireBytes& WireBytes::Double(double value) {
    uint64_t bits;
    static_assert(sizeof bits == sizeof value);
    std::memcpy(&bits, &value, sizeof bits);
    return BigEndian(bits, 8);
}

WireBytes& WireBytes::Raw(const std::string& bytes) {
    mBytes += bytes;
    return *this;
}

WireBytes& WireBytes::Binary(const std::string& bytes) {
    return I32(static_cast<int32_t>(bytes.size())).Raw(bytes);
}

WireBytes& WireBytes::Field(uint8_t type, int16_t id) { return U8(type).I16(id); }

WireBytes& WireBytes::Message(const std::string& name, int8_t type, int32_t seqid) {
    return U8(0x80).U8(0x01).U8(0x00).U8(static_cast<uint8_t>(type)).Binary(name).I32(seqid);
}

WireBytes& WireBytes::OldMessage(const std::string& name, int8_t type, int32_t seqid) {
    return Binary(name).U8(static_cast<uint8_t>(type)).I32(seqid);
}

}  // namespace vesk::test
