// Vertices and indices of the compositor's quads: the left eye on the left half, the right eye
// on the right, each image mirrored top to bottom (texture v = 0 lies at the bottom of the target).
#pragma once

#include <array>
#include <cstdint>

struct QuadVertex {
    float position[3];  // clip space, z = 0.5
    float texcoord[2];
};

struct ArrayVertex {
    float position[3];
    float texcoord[2];
    float slice[2];  // x selects the array slice
};

static_assert(sizeof(QuadVertex) == 20, "two-texture vertex stride");
static_assert(sizeof(ArrayVertex) == 28, "texture-array vertex stride");

// Left quad showing u from 0 to uRight of its texture.
std::array<QuadVertex, 4> LeftQuadVertices(float uRight);
// Right quad showing u from uLeft to 1 of its texture.
std::array<QuadVertex, 4> RightQuadVertices(float uLeft);
// Both quads of texture-array mode: vertices 0-3 from slice 0, 4-7 from slice 1.
std::array<ArrayVertex, 8> ArrayQuadVertices();

// Two clockwise triangles per quad.
extern const std::array<uint16_t, 6> kQuadIndices;
extern const std::array<uint16_t, 12> kArrayQuadIndices;
