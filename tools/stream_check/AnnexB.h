// Splits an H.264 Annex B packet into its NAL units and tells what the packet holds.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace vesk::streamcheck {

enum NalType : int { kNalSlice = 1, kNalIdrSlice = 5, kNalSei = 6, kNalSps = 7, kNalPps = 8, kNalAud = 9 };
// slice_type modulo 5.
enum SliceType : int { kSliceP = 0, kSliceB = 1, kSliceI = 2, kSliceSp = 3, kSliceSi = 4, kSliceUnknown = -1 };

struct NalUnit {
    int type = 0;
    const uint8_t* data = nullptr;  // from the NAL header byte, start code excluded
    size_t size = 0;
};

// NAL units between start codes (three or four bytes); bytes before the first start code are
// not a NAL unit and are skipped.
std::vector<NalUnit> SplitAnnexB(const uint8_t* data, size_t size);

// The slice_type of a slice NAL unit (types 1 and 5), or kSliceUnknown.
SliceType SliceTypeOf(const NalUnit& nal);

struct PacketSummary {
    std::vector<int> nalTypes;
    std::vector<SliceType> sliceTypes;  // one per slice, in order
    bool sps = false;
    bool pps = false;
    bool idr = false;
    bool startsWithStartCode = false;
    // Every slice is I (IDR or not).
    bool Intra() const;
};
PacketSummary Summarise(const uint8_t* data, size_t size);
inline PacketSummary Summarise(const std::vector<uint8_t>& packet) { return Summarise(packet.data(), packet.size()); }

}  // namespace vesk::streamcheck
