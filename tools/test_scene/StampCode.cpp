/*
 * Turns an EyeStamp into a 6 x 16 grid of cells and back again. The payload is nine bytes: the
 * time stamp big-endian and a tag byte carrying the eye in its low bit. EncodeStamp writes the
 * fixed check row, two payload bytes per row in rows 1 to 4, and the tag beside a CRC-8 of all
 * nine bytes in row 5. DecodeStamp reads the rows in the same order and rejects the grid when any
 * check fails.
 */
#include "StampCode.h"

namespace vesk::scene {

namespace {

// Neither symmetric left to right nor equal to any data row a flip could bring to the top.
constexpr uint16_t kCheckRow = 0xE4B1;
constexpr uint8_t kTagBase = 0xA0;
constexpr uint8_t kTagMask = 0xFE;

// CRC-8 with polynomial 0x07, start value 0, most significant bit first and no final xor: the lone
// byte 0x01 shifts up seven times to 0x80, and the eighth step gives 0x07.
uint8_t Crc8(const uint8_t* bytes, int count) {
    uint8_t crc = 0;
    for (int i = 0; i < count; ++i) {
        crc ^= bytes[i];
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & 0x80) ? static_cast<uint8_t>((crc << 1) ^ 0x07) : static_cast<uint8_t>(crc << 1);
    }
    return crc;
}

// The eight time-stamp bytes (big-endian), then the tag.
std::array<uint8_t, 9> Payload(const EyeStamp& stamp) {
    std::array<uint8_t, 9> bytes{};
    // The cast keeps a negative stamp's two's-complement bits and DecodeStamp casts them back, so
    // every int64 value round-trips.
    const auto value = static_cast<uint64_t>(stamp.poseTimeStampNs);
    for (int i = 0; i < 8; ++i) bytes[i] = static_cast<uint8_t>(value >> (56 - 8 * i));
    // Only the low bit of eye is kept: eye 3 encodes as eye 1.
    bytes[8] = static_cast<uint8_t>(kTagBase | (stamp.eye & 1));
    return bytes;
}

void PutRow(StampCells& cells, int row, uint16_t bits) {
    for (int column = 0; column < kStampColumns; ++column) {
        // Bit 15 goes to column 0: the row value 0x8001 makes columns 0 and 15 white.
        cells[row * kStampColumns + column] = ((bits >> (kStampColumns - 1 - column)) & 1) != 0;
    }
}

uint16_t GetRow(const StampCells& cells, int row) {
    uint16_t bits = 0;
    for (int column = 0; column < kStampColumns; ++column) {
        bits = static_cast<uint16_t>((bits << 1) | (cells[row * kStampColumns + column] ? 1 : 0));
    }
    return bits;
}

}  // namespace

bool CheckCell(int column) { return ((kCheckRow >> (kStampColumns - 1 - column)) & 1) != 0; }

StampCells EncodeStamp(const EyeStamp& stamp) {
    const std::array<uint8_t, 9> bytes = Payload(stamp);
    StampCells cells{};
    PutRow(cells, 0, kCheckRow);
    for (int row = 1; row <= 4; ++row) {
        PutRow(cells, row, static_cast<uint16_t>((bytes[2 * (row - 1)] << 8) | bytes[2 * (row - 1) + 1]));
    }
    // The CRC also covers the tag byte, so a changed eye bit fails the check as well.
    PutRow(cells, 5, static_cast<uint16_t>((bytes[8] << 8) | Crc8(bytes.data(), 9)));
    return cells;
}

std::optional<EyeStamp> DecodeStamp(const StampCells& cells) {
    if (GetRow(cells, 0) != kCheckRow) return std::nullopt;
    std::array<uint8_t, 9> bytes{};
    for (int row = 1; row <= 4; ++row) {
        const uint16_t bits = GetRow(cells, row);
        bytes[2 * (row - 1)] = static_cast<uint8_t>(bits >> 8);
        bytes[2 * (row - 1) + 1] = static_cast<uint8_t>(bits);
    }
    const uint16_t last = GetRow(cells, 5);
    bytes[8] = static_cast<uint8_t>(last >> 8);
    // The mask ignores the tag's low bit, so both eyes pass. The CRC is recomputed over all nine
    // bytes and compared with row 5's low byte.
    if ((bytes[8] & kTagMask) != kTagBase || Crc8(bytes.data(), 9) != static_cast<uint8_t>(last)) return std::nullopt;

    uint64_t value = 0;
    for (int i = 0; i < 8; ++i) value = (value << 8) | bytes[i];
    EyeStamp stamp;
    stamp.eye = bytes[8] & 1;
    stamp.poseTimeStampNs = static_cast<int64_t>(value);
    return stamp;
}

}  // namespace vesk::scene
