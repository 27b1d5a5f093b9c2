// The stamp's cells: what goes in comes out, and a single wrong cell is never read as a stamp.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

#include "StampCode.h"

using namespace vesk::scene;

namespace {

// Zero, ±1, both int64 extremes and a mixed bit pattern, each with both eyes, check that sign and
// the top bit survive the round trip.
TEST(StampCodeTest, EveryStampComesBackWhole) {
    const int64_t stamps[] = {0,
                              1,
                              -1,
                              std::numeric_limits<int64_t>::max(),
                              std::numeric_limits<int64_t>::min(),
                              0x0123456789ABCDEF,
                              1700000000123456789};
    for (int64_t value : stamps) {
        for (int eye : {0, 1}) {
            const EyeStamp stamp{eye, value};
            const std::optional<EyeStamp> decoded = DecodeStamp(EncodeStamp(stamp));
            ASSERT_TRUE(decoded) << value << " eye " << eye;
            EXPECT_EQ(*decoded, stamp);
        }
    }
}

TEST(StampCodeTest, ASingleWrongCellIsNeverReadAsAStamp) {
    // Each pass flips exactly one cell of a good encoding, so every decoding failure comes from
    // that single cell.
    const StampCells good = EncodeStamp({1, 0x0123456789ABCDEF});
    for (int cell = 0; cell < kStampCells; ++cell) {
        StampCells bad = good;
        bad[cell] = !bad[cell];
        EXPECT_FALSE(DecodeStamp(bad)) << "cell " << cell;
    }
    // Uniform cells, all false or all true, must also be rejected.
    EXPECT_FALSE(DecodeStamp(StampCells{})) << "all black";
    StampCells white;
    white.fill(true);
    EXPECT_FALSE(DecodeStamp(white)) << "all white";
}

}  // namespace
