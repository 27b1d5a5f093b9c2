/*
 * Finds start codes by scanning bytes and cuts a packet into the NAL units between them. For each
 * slice it reads the first two Exp-Golomb fields of the header to learn the slice type, dropping
 * emulation-prevention bytes as it reads. Summarise splits the packet once and folds the NAL types
 * into flags.
 */
#include "AnnexB.h"

#include <algorithm>

namespace vesk::streamcheck {
namespace {

// Offset just past the next 00 00 01 at or after from, or size when there is none.
size_t NextStart(const uint8_t* data, size_t size, size_t from, size_t* codeAt) {
    for (size_t i = from; i + 3 <= size; ++i) {
        if (data[i] == 0 && data[i + 1] == 0 && data[i + 2] == 1) {
            *codeAt = (i > 0 && data[i - 1] == 0) ? i - 1 : i;
            return i + 3;
        }
    }
    *codeAt = size;
    return size;
}

// Exp-Golomb reader over a NAL unit's payload, skipping emulation-prevention bytes.
class BitReader {
public:
    BitReader(const uint8_t* data, size_t size) : data_(data), size_(size) {}

    bool Bit(unsigned* bit) {
        // Bits are taken most significant first, and a new byte is fetched only when the current
        // one is used up.
        if (bitInByte_ == 0 && !NextByte()) return false;
        --bitInByte_;
        *bit = (current_ >> bitInByte_) & 1u;
        return true;
    }

    bool UnsignedGolomb(unsigned* value) {
        int zeros = 0;
        unsigned bit = 0;
        while (true) {
            if (!Bit(&bit)) return false;
            if (bit) break;
            // More than 31 leading zeros would need a shift of 1u by 32 or more, so the read fails
            // instead.
            if (++zeros > 31) return false;
        }
        unsigned rest = 0;
        for (int i = 0; i < zeros; ++i) {
            if (!Bit(&bit)) return false;
            rest = (rest << 1) | bit;
        }
        *value = (1u << zeros) - 1 + rest;
        return true;
    }

private:
    bool NextByte() {
        if (pos_ >= size_) return false;
        // After two zero bytes, a 03 is an emulation-prevention byte: it is skipped and the zero
        // run restarts, so 00 00 03 01 reads as 00 00 01.
        if (zeros_ >= 2 && data_[pos_] == 3) {
            zeros_ = 0;
            if (++pos_ >= size_) return false;
        }
        current_ = data_[pos_++];
        zeros_ = current_ == 0 ? zeros_ + 1 : 0;
        bitInByte_ = 8;
        return true;
    }

    const uint8_t* data_;
    size_t size_;
    size_t pos_ = 0;
    int zeros_ = 0;
    unsigned current_ = 0;
    int bitInByte_ = 0;
};

}  // namespace

std::vector<NalUnit> SplitAnnexB(const uint8_t* data, size_t size) {
    std::vector<NalUnit> nals;
    if (!data) return nals;
    size_t codeAt = 0;
    size_t start = NextStart(data, size, 0, &codeAt);
    // NextStart returns size when no start code is left, which ends the loop after the last unit.
    while (start < size) {
        size_t nextCode = 0;
        const size_t next = NextStart(data, size, start, &nextCode);
        size_t end = nextCode;
        // Trailing zero bytes belong to no NAL unit.
        while (end > start && data[end - 1] == 0) --end;
        // The low five bits of the header byte are nal_unit_type. A unit left empty by trimming is
        // dropped.
        if (end > start) nals.push_back(NalUnit{data[start] & 0x1F, data + start, end - start});
        start = next;
    }
    return nals;
}

SliceType SliceTypeOf(const NalUnit& nal) {
    if ((nal.type != kNalSlice && nal.type != kNalIdrSlice) || nal.size < 2) return kSliceUnknown;
    // The one-byte NAL header is skipped, and first_mb_in_slice is read only to reach slice_type.
    BitReader reader(nal.data + 1, nal.size - 1);
    unsigned firstMb = 0;
    unsigned sliceType = 0;
    if (!reader.UnsignedGolomb(&firstMb) || !reader.UnsignedGolomb(&sliceType) || sliceType > 9) {
        return kSliceUnknown;
    }
    // Values 5 to 9 name the same types as 0 to 4, so 7 becomes kSliceI.
    return static_cast<SliceType>(sliceType % 5);
}

bool PacketSummary::Intra() const {
    // A packet without slices is not intra.
    return !sliceTypes.empty() &&
           std::all_of(sliceTypes.begin(), sliceTypes.end(), [](SliceType t) { return t == kSliceI; });
}

PacketSummary Summarise(const uint8_t* data, size_t size) {
    PacketSummary summary;
    // This accepts a three-byte or a four-byte start code at offset 0 only.
    summary.startsWithStartCode = data && size >= 3 && data[0] == 0 && data[1] == 0 &&
                                  (data[2] == 1 || (size >= 4 && data[2] == 0 && data[3] == 1));
    for (const NalUnit& nal : SplitAnnexB(data, size)) {
        summary.nalTypes.push_back(nal.type);
        summary.sps = summary.sps || nal.type == kNalSps;
        summary.pps = summary.pps || nal.type == kNalPps;
        summary.idr = summary.idr || nal.type == kNalIdrSlice;
        if (nal.type == kNalSlice || nal.type == kNalIdrSlice) summary.sliceTypes.push_back(SliceTypeOf(nal));
    }
    return summary;
}

}  // namespace vesk::streamcheck
