// The scene's rectangles: inside the picture, clear of the stamp, distinct per eye, and following the head.
#include <gtest/gtest.h>

#include "EyeScene.h"

using namespace vesk::scene;

namespace {

// Bounds are half-open, from 0 up to `size`; an empty rectangle fails even when its edges lie
// inside.
bool Inside(const PixelRect& r, int size) {
    return r.left >= 0 && r.top >= 0 && r.right <= size && r.bottom <= size && !r.Empty();
}

// Half-open overlap: rectangles that only share an edge, such as a.right == b.left, do not
// overlap.
bool Overlap(const PixelRect& a, const PixelRect& b) {
    return a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;
}

// Three sizes, one of them not a power of two, times five yaws and four pitches give 60 scenes,
// including yaws beyond ±3 and pitches at ±1.5.
TEST(EyeSceneTest, RectanglesStayInsideThePictureAndOffTheStamp) {
    for (int size : {96, 250, 1440}) {
        const EyeLayout layout(size);
        for (float yaw : {-3.0f, -0.4f, 0.0f, 0.7f, 3.1f}) {
            for (float pitch : {-1.5f, 0.0f, 0.3f, 1.5f}) {
                EyeView view;
                view.yaw = yaw;
                view.pitch = pitch;
                view.eyeOffsetX = -0.032f;
                const EyeScene scene = BuildEyeScene(view, size);
                bool stamp = false;
                for (const ColoredRect& r : scene.rects) {
                    ASSERT_TRUE(Inside(r.rect, size)) << size << " yaw " << yaw << " pitch " << pitch;
                    // Rectangles from the stamp's ground onward are not checked for overlap, since
                    // they may lie on it; only those drawn before the ground must stay clear of
                    // it.
                    stamp = stamp || r.rect == layout.StampGround();
                    if (!stamp) {
                        EXPECT_FALSE(Overlap(r.rect, layout.StampGround())) << "moving part over the stamp";
                    }
                }
                EXPECT_TRUE(stamp);
            }
        }
    }
}

TEST(EyeSceneTest, EyesDifferAndTheSceneFollowsTheHead) {
    EyeView left;
    left.eyeOffsetX = -0.032f;
    EyeView right = left;
    right.eye = 1;
    right.eyeOffsetX = 0.032f;
    const EyeScene l = BuildEyeScene(left, 240);
    const EyeScene r = BuildEyeScene(right, 240);
    EXPECT_FALSE(l.background == r.background);
    // Index 1 is compared between the eyes, since the two eye offsets must move it while the two
    // scenes are otherwise built alike.
    EXPECT_FALSE(l.rects[1].rect == r.rects[1].rect) << "the eyes see the boxes from two places";

    EyeView turned = left;
    turned.yaw = 0.2f;
    // A yaw of 0.2 must decrease the left edge of the same rectangle, and the pitch of 0.1 below
    // must move the top of rectangle 0.
    EXPECT_LT(BuildEyeScene(turned, 240).rects[1].rect.left, l.rects[1].rect.left) << "turning right moves them left";
    EyeView raised = left;
    raised.pitch = 0.1f;
    EXPECT_NE(BuildEyeScene(raised, 240).rects[0].rect.top, l.rects[0].rect.top);

    // Few rectangles: a horizon, the boxes (split where they wrap), the stamp's ground and its white runs.
    EyeView stamped = left;
    // A large stamp at the largest eye size still has to stay under 60 rectangles in all.
    stamped.poseTimeStampNs = 1700000000123456789;
    EXPECT_LT(BuildEyeScene(stamped, 1440).rects.size(), 60u);
}

}  // namespace
