// Where the test scene puts things in one square eye picture: the stamp grid and the moving area.
#pragma once

#include <cstdint>

namespace vesk::scene {

// [left, right) x [top, bottom) in pixels, rows counted from the top of the picture.
struct PixelRect {
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;

    int Width() const { return right - left; }
    int Height() const { return bottom - top; }
    bool Empty() const { return right <= left || bottom <= top; }
    bool operator==(const PixelRect& o) const {
        return left == o.left && top == o.top && right == o.right && bottom == o.bottom;
    }
};

// The stamp is a grid of square cells, each black or white.
constexpr int kStampColumns = 16;
constexpr int kStampRows = 6;
constexpr int kStampCells = kStampColumns * kStampRows;
// A picture is kCellsPerEye cells wide; smaller cells than kMinCellSize do not survive encoding.
constexpr int kCellsPerEye = 24;
constexpr int kMinCellSize = 4;

// Geometry of one eye picture of size x size pixels.
class EyeLayout {
public:
    explicit EyeLayout(int size);

    int Size() const { return size_; }
    int CellSize() const { return cell_; }
    // Cells large enough for the stamp to be read back after encoding.
    bool CarriesStamp() const { return cell_ >= kMinCellSize; }

    PixelRect Cell(int column, int row) const;
    // The black ground under the grid, one cell wider on every side.
    PixelRect StampGround() const;
    // Where the moving part of the scene stays, clear of the stamp.
    PixelRect MotionArea() const;

private:
    int size_;
    int cell_;
};

}  // namespace vesk::scene
