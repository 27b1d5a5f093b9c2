#include "SceneLayout.h"

#include <algorithm>

namespace vesk::scene {

namespace {
// In cells: the grid starts 4 cells from the left edge and 2 from the top.
constexpr int kGridLeft = (kCellsPerEye - kStampColumns) / 2;
constexpr int kGridTop = 2;
}  // namespace

EyeLayout::EyeLayout(int size) : size_(std::max(size, 0)), cell_(std::max(size, 0) / kCellsPerEye) {}

PixelRect EyeLayout::Cell(int column, int row) const {
    const int left = (kGridLeft + column) * cell_;
    const int top = (kGridTop + row) * cell_;
    return {left, top, left + cell_, top + cell_};
}

PixelRect EyeLayout::StampGround() const {
    return {(kGridLeft - 1) * cell_, (kGridTop - 1) * cell_, (kGridLeft + kStampColumns + 1) * cell_,
            (kGridTop + kStampRows + 1) * cell_};
}

PixelRect EyeLayout::MotionArea() const { return {0, (kGridTop + kStampRows + 2) * cell_, size_, size_ - cell_}; }

}  // namespace vesk::scene
