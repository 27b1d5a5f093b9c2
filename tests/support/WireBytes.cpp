/*
 * Appends Thrift binary protocol values to a byte string, each method returning *this so calls
 * chain into a whole message. Integers of every width go through BigEndian, a double goes as its
 * raw 64-bit pattern, and Binary prefixes a 32-bit length. FromHex and ToHex convert between bytes
 * and hex text for writing and printing expected messages.
 */
#include "WireBytes.h"

#include <cctype>
#include <cstring>
#include <stdexcept>

namespace vesk::test {

WireBytes& WireBytes::BigEndian(uint64_t value, int bytes) {
    // Emits the most significant byte first; I32(-2) gives FF FF FF FE because the unsigned cast
    // keeps the two's complement bits.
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
    // Binary("ab") gives 00 00 00 02 61 62.
    return I32(static_cast<int32_t>(bytes.size())).Raw(bytes);
}

WireBytes& WireBytes::Field(uint8_t type, int16_t id) { return U8(type).I16(id); }

WireBytes& WireBytes::Message(const std::string& name, int8_t type, int32_t seqid) {
    // Versioned header: 80 01, a zero byte, the type byte, then name and seqid; Message("f", 1, 0)
    // gives 80 01 00 01 00 00 00 01 66 00 00 00 00.
    return U8(0x80).U8(0x01).U8(0x00).U8(static_cast<uint8_t>(type)).Binary(name).I32(seqid);
}

WireBytes& WireBytes::OldMessage(const std::string& name, int8_t type, int32_t seqid) {
    // The unversioned form starts with the name, so its first four bytes are the name length.
    return Binary(name).U8(static_cast<uint8_t>(type)).I32(seqid);
}

std::string FromHex(const std::string& hex) {
    std::string digits;
    for (char c : hex) {
        // Whitespace is skipped, so "80 01" and "8001" give the same two bytes.
        if (std::isspace(static_cast<unsigned char>(c))) continue;
        if (!std::isxdigit(static_cast<unsigned char>(c))) throw std::invalid_argument("not a hex digit in " + hex);
        digits += c;
    }
    if (digits.size() % 2 != 0) throw std::invalid_argument("odd number of hex digits in " + hex);
    std::string bytes;
    for (size_t i = 0; i < digits.size(); i += 2) bytes.push_back(static_cast<char>(std::stoi(digits.substr(i, 2), nullptr, 16)));
    return bytes;
}

std::string ToHex(const std::string& bytes) {
    static const char kDigits[] = "0123456789ABCDEF";
    std::string hex;
    for (unsigned char b : bytes) {
        // A single space goes between bytes and none at either end: "\x80\x01" gives "80 01".
        if (!hex.empty()) hex += ' ';
        hex += kDigits[b >> 4];
        hex += kDigits[b & 0xF];
    }
    return hex;
}

}  // namespace vesk::test
