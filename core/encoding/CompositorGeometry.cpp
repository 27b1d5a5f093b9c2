/*
 * Builds clip-space quads at depth 0.5, the left eye on x from -1 to 0 and the right on 0 to 1.
 * Each quad lists bottom-left, top-right, bottom-right, top-left, so triangles 0,1,2 and 0,3,1
 * cover it.
 */
#include "encoding/CompositorGeometry.h"

namespace {
constexpr float kDepth = 0.5f;
}

const std::array<uint16_t, 6> kQuadIndices = {0, 1, 2, 0, 3, 1};
// The second quad repeats the pattern offset by 4.
const std::array<uint16_t, 12> kArrayQuadIndices = {0, 1, 2, 0, 3, 1, 4, 5, 6, 4, 7, 5};

// Example: uRight 0.5 stretches the texture's left half across the left half of the target.
std::array<QuadVertex, 4> LeftQuadVertices(float uRight) {
    return {{
        {{-1.0f, -1.0f, kDepth}, {0.0f, 0.0f}},
        {{0.0f, 1.0f, kDepth}, {uRight, 1.0f}},
        {{0.0f, -1.0f, kDepth}, {uRight, 0.0f}},
        {{-1.0f, 1.0f, kDepth}, {0.0f, 1.0f}},
    }};
}

std::array<QuadVertex, 4> RightQuadVertices(float uLeft) {
    return {{
        {{0.0f, -1.0f, kDepth}, {uLeft, 0.0f}},
        {{1.0f, 1.0f, kDepth}, {1.0f, 1.0f}},
        {{1.0f, -1.0f, kDepth}, {1.0f, 0.0f}},
        {{0.0f, 1.0f, kDepth}, {uLeft, 1.0f}},
    }};
}

std::array<ArrayVertex, 8> ArrayQuadVertices() {
    return {{
        {{-1.0f, -1.0f, kDepth}, {0.0f, 0.0f}, {0.0f, 0.0f}},
        {{0.0f, 1.0f, kDepth}, {1.0f, 1.0f}, {0.0f, 0.0f}},
        {{0.0f, -1.0f, kDepth}, {1.0f, 0.0f}, {0.0f, 0.0f}},
        {{-1.0f, 1.0f, kDepth}, {0.0f, 1.0f}, {0.0f, 0.0f}},
        {{0.0f, -1.0f, kDepth}, {0.0f, 0.0f}, {1.0f, 0.0f}},
        {{1.0f, 1.0f, kDepth}, {1.0f, 1.0f}, {1.0f, 0.0f}},
        {{1.0f, -1.0f, kDepth}, {1.0f, 0.0f}, {1.0f, 0.0f}},
        {{0.0f, 1.0f, kDepth}, {0.0f, 1.0f}, {1.0f, 0.0f}},
    }};
}
