/*
 * Recovers EyeStamps from pixels of either view type: the templates need only top, width, height
 * and Luma(x, y), so RgbaView and LumaView share one path. ReadStamps splits a side-by-side
 * picture into two square eyes. ReadStamp averages the middle of each stamp cell, learns the white
 * and black levels from the check row, turns every cell into a bit at the midpoint between them,
 * and passes the grid to DecodeStamp.
 */
#include "StampReader.h"

namespace vesk::scene {

namespace {

// White and black must lie this far apart in luma for a stamp to count as seen.
constexpr int kMinContrast = 64;

// Mean luma of the middle half of a cell, clear of what encoding smears across its edges.
template <typename View>
int CellLuma(const View& picture, int eyeLeft, const PixelRect& cell) {
    // Cells are square, so a quarter of the width trims all four sides: an 8-pixel cell samples
    // its middle 4 x 4 pixels, a 4-pixel cell its middle 2 x 2.
    const int inset = cell.Width() / 4;
    int64_t sum = 0;
    int64_t count = 0;
    for (int y = cell.top + inset; y < cell.bottom - inset; ++y) {
        for (int x = cell.left + inset; x < cell.right - inset; ++x) {
            sum += picture.Luma(eyeLeft + x, y);
            ++count;
        }
    }
    // Only an empty cell leaves no sample; ReadStamp never passes one, since it needs cells of
    // kMinCellSize or more.
    return count > 0 ? static_cast<int>(sum / count) : 0;
}

template <typename View>
std::optional<EyeStamp> ReadStamp(const View& picture, int eyeLeft, int eyeSize) {
    const EyeLayout layout(eyeSize);
    // Rejects cells too small to read and eye squares that would run past the picture, before any
    // pixel is touched.
    if (!layout.CarriesStamp() || picture.top == nullptr || eyeLeft < 0 || eyeLeft + eyeSize > picture.width ||
        eyeSize > picture.height) {
        return std::nullopt;
    }

    int luma[kStampCells];
    for (int row = 0; row < kStampRows; ++row) {
        for (int column = 0; column < kStampColumns; ++column) {
            luma[row * kStampColumns + column] = CellLuma(picture, eyeLeft, layout.Cell(column, row));
        }
    }

    // The check row tells what white and black look like in this picture.
    int whiteSum = 0, whiteCount = 0, blackSum = 0, blackCount = 0;
    for (int column = 0; column < kStampColumns; ++column) {
        if (CheckCell(column)) {
            whiteSum += luma[column];
            ++whiteCount;
        } else {
            blackSum += luma[column];
            ++blackCount;
        }
    }
    const int white = whiteSum / whiteCount;
    const int black = blackSum / blackCount;
    // A plain or washed-out picture, a bare background for one, gives too little contrast and so
    // no stamp.
    if (white - black < kMinContrast) return std::nullopt;
    // The midpoint of the measured levels: limited-range luma 235 and 16 gives 125, full-range 255
    // and 0 gives 127.
    const int threshold = (white + black) / 2;

    StampCells cells{};
    for (int i = 0; i < kStampCells; ++i) cells[i] = luma[i] > threshold;
    return DecodeStamp(cells);
}

template <typename View>
FrameStamps ReadStamps(const View& picture) {
    // Each eye is as wide as the picture is tall: a 3072 x 1536 picture holds eyes at columns 0
    // and 1536. A picture narrower than twice its height gives two nulls; extra columns beyond
    // that are left unread.
    const int eyeSize = picture.height;
    FrameStamps stamps;
    if (picture.width < 2 * eyeSize) return stamps;
    stamps.left = ReadStamp(picture, 0, eyeSize);
    stamps.right = ReadStamp(picture, eyeSize, eyeSize);
    return stamps;
}

}  // namespace

RgbaView RgbaView::TopDown(const void* data, int width, int height, std::ptrdiff_t rowPitch) {
    return {static_cast<const uint8_t*>(data), width, height, rowPitch};
}

RgbaView RgbaView::BottomUp(const void* data, int width, int height, std::ptrdiff_t rowPitch) {
    const auto* bytes = static_cast<const uint8_t*>(data);
    // Points top at the last row in memory and negates the pitch, so row 0 of the view is the
    // picture's top: height 1536 and pitch 6144 start at byte 1535 * 6144. Height 0 keeps the base
    // pointer.
    return {height > 0 ? bytes + (height - 1) * rowPitch : bytes, width, height, -rowPitch};
}

std::optional<EyeStamp> ReadEyeStamp(const RgbaView& picture, int eyeLeft, int eyeSize) {
    return ReadStamp(picture, eyeLeft, eyeSize);
}

std::optional<EyeStamp> ReadEyeStamp(const LumaView& picture, int eyeLeft, int eyeSize) {
    return ReadStamp(picture, eyeLeft, eyeSize);
}

FrameStamps ReadFrameStamps(const RgbaView& picture) { return ReadStamps(picture); }

FrameStamps ReadFrameStamps(const LumaView& picture) { return ReadStamps(picture); }

}  // namespace vesk::scene
