// The test scene of one eye as solid rectangles: distinct per eye, moving with the head, and
// stamped with the pose time stamp of the fetch it is rendered for.
#pragma once

#include <cstdint>
#include <vector>

#include "SceneLayout.h"

namespace vesk::scene {

struct Rgba8 {
    uint8_t r = 0, g = 0, b = 0, a = 255;
    bool operator==(const Rgba8& o) const { return r == o.r && g == o.g && b == o.b && a == o.a; }
};

struct ColoredRect {
    PixelRect rect;
    Rgba8 color;
};

// What one eye is rendered for.
struct EyeView {
    int eye = 0;                  // 0 left, 1 right
    int64_t poseTimeStampNs = 0;  // of the head-pose fetch
    float yaw = 0.0f;             // head orientation, radians
    float pitch = 0.0f;
    float eyeOffsetX = 0.0f;  // metres along the head's x axis (minus half the IPD for the left eye)
};

// A background colour, then rectangles drawn over it in order; all inside the picture.
struct EyeScene {
    Rgba8 background;
    std::vector<ColoredRect> rects;
};

Rgba8 BackgroundOf(int eye);
EyeScene BuildEyeScene(const EyeView& view, int eyeSize);

// Yaw (about y) and pitch (about x) of a rotation quaternion (x, y, z, w) in Unity's frame.
void YawPitchOf(float x, float y, float z, float w, float& yaw, float& pitch);

}  // namespace vesk::scene
