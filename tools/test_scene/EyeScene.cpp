#include "EyeScene.h"

#include <algorithm>
#include <cmath>

#include "StampCode.h"

namespace vesk::scene {

namespace {

const Rgba8 kBlack{0, 0, 0, 255};
const Rgba8 kWhite{255, 255, 255, 255};
const Rgba8 kHorizon{40, 140, 60, 255};
const Rgba8 kBoxes[] = {{230, 200, 40, 255}, {40, 200, 230, 255}, {230, 90, 200, 255}};

// How far the scene moves: the picture's width per radian of yaw, per metre of eye offset.
constexpr float kYawShift = 0.6f;
constexpr float kPitchShift = 0.5f;
constexpr float kParallax = 2.0f;

// The white runs of one stamp row: adjacent white cells become one rectangle.
void AddStampRow(const EyeLayout& layout, const StampCells& cells, int row, std::vector<ColoredRect>& out) {
    int column = 0;
    while (column < kStampColumns) {
        if (!cells[row * kStampColumns + column]) {
            ++column;
            continue;
        }
        const int first = column;
        while (column < kStampColumns && cells[row * kStampColumns + column]) ++column;
        const PixelRect from = layout.Cell(first, row);
        const PixelRect to = layout.Cell(column - 1, row);
        out.push_back({{from.left, from.top, to.right, to.bottom}, kWhite});
    }
}

// A box that leaves the picture on one side comes back on the other.
void AddWrapped(int left, int top, int width, int height, int pictureWidth, Rgba8 color,
                std::vector<ColoredRect>& out) {
    if (pictureWidth <= 0 || width <= 0 || height <= 0) return;
    left = ((left % pictureWidth) + pictureWidth) % pictureWidth;
    const int right = left + width;
    out.push_back({{left, top, std::min(right, pictureWidth), top + height}, color});
    if (right > pictureWidth) out.push_back({{0, top, right - pictureWidth, top + height}, color});
}

}  // namespace

Rgba8 BackgroundOf(int eye) { return eye == 0 ? Rgba8{110, 30, 30, 255} : Rgba8{30, 40, 120, 255}; }

EyeScene BuildEyeScene(const EyeView& view, int eyeSize) {
    const EyeLayout layout(eyeSize);
    EyeScene scene;
    scene.background = BackgroundOf(view.eye);
    const int cell = layout.CellSize();
    if (cell == 0) return scene;

    // The moving part: a horizon and three boxes that follow the head.
    const PixelRect area = layout.MotionArea();
    const float size = static_cast<float>(eyeSize);
    const int shift = static_cast<int>(std::lround(-view.yaw * kYawShift * size - view.eyeOffsetX * kParallax * size));
    const int boxSize = 3 * cell;
    const int centre = (area.top + area.bottom) / 2 + static_cast<int>(std::lround(view.pitch * kPitchShift * size));
    const int boxTop = std::clamp(centre - boxSize / 2, area.top, area.bottom - boxSize);
    const int horizonTop = std::clamp(centre - cell / 2, area.top, area.bottom - cell);
    scene.rects.push_back({{0, horizonTop, eyeSize, horizonTop + cell}, kHorizon});
    for (int k = 0; k < 3; ++k) {
        AddWrapped(eyeSize * (k + 1) / 4 - boxSize / 2 + shift, boxTop, boxSize, boxSize, eyeSize, kBoxes[k],
                   scene.rects);
    }

    // The stamp last, on black ground.
    scene.rects.push_back({layout.StampGround(), kBlack});
    const StampCells cells = EncodeStamp({view.eye, view.poseTimeStampNs});
    for (int row = 0; row < kStampRows; ++row) AddStampRow(layout, cells, row, scene.rects);
    return scene;
}

void YawPitchOf(float x, float y, float z, float w, float& yaw, float& pitch) {
    yaw = std::atan2(2.0f * (w * y + x * z), 1.0f - 2.0f * (x * x + y * y));
    pitch = std::asin(std::clamp(2.0f * (w * x - y * z), -1.0f, 1.0f));
}

}  // namespace vesk::scene
