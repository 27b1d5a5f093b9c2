// The stamp a test-scene eye carries: which eye it is and the pose time stamp it was rendered for,
// as a grid of black and white cells with a check row and a CRC.
#pragma once

#include <array>
#include <cstdint>
#include <optional>

#include "SceneLayout.h"

namespace vesk::scene {

struct EyeStamp {
    int eye = 0;                  // 0 left, 1 right
    int64_t poseTimeStampNs = 0;  // of the head-pose fetch the picture was rendered for

    bool operator==(const EyeStamp& o) const { return eye == o.eye && poseTimeStampNs == o.poseTimeStampNs; }
    bool operator!=(const EyeStamp& o) const { return !(*this == o); }
};

// Row-major, true for a white cell. Row 0 is a fixed check pattern, rows 1 to 4 the time stamp
// (most significant bit first), row 5 a tag byte naming the eye and a CRC-8 of the rest.
using StampCells = std::array<bool, kStampCells>;

StampCells EncodeStamp(const EyeStamp& stamp);
// Null unless the check row, the tag and the CRC all hold.
std::optional<EyeStamp> DecodeStamp(const StampCells& cells);

// The check row's cells, true for white.
bool CheckCell(int column);

}  // namespace vesk::scene
