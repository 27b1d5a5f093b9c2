// Value records shared by Unity's XR provider interfaces: vectors, poses, projections.
#pragma once

#include <cstddef>
#include <cstdint>

// These records contain only floats, so they have no padding: 8, 12 and 16 bytes.
struct UnityXRVector2 {
    float x, y;
};

struct UnityXRVector3 {
    float x, y, z;
};

struct UnityXRVector4 {
    float x, y, z, w;
};

struct UnityXRRectf {
    float x, y, width, height;
};

// Four UnityXRVector4 columns give 64 bytes.
struct UnityXRMatrix4x4 {
    UnityXRVector4 columns[4];
};

// The 12-byte position comes first, so the rotation starts at 12 and the pose totals 28 bytes.
struct UnityXRPose {
    UnityXRVector3 position;
    UnityXRVector4 rotation;
};

// This value tells which member of UnityXRProjection::data is meant: the half-angles or the
// matrix.
enum UnityXRProjectionType : int32_t {
    kUnityXRProjectionTypeHalfAngles = 0,
    kUnityXRProjectionTypeMatrix = 1,
};

struct UnityXRProjectionHalfAngles {
    float left, right, top, bottom;
};

// The 4-byte type comes first. The union takes the size of the 64-byte matrix, so the record is 68
// bytes even when only the 16 bytes of half-angles are used.
struct UnityXRProjection {
    UnityXRProjectionType type;
    union {
        UnityXRProjectionHalfAngles halfAngles;
        UnityXRMatrix4x4 matrix;
    } data;
};

typedef uint32_t UnityXRRenderTextureId;
// Timestamps are 64 bits wide. Ids of render textures are 32 bits.
typedef uint64_t UnityXRTimeStamp;

static_assert(sizeof(UnityXRVector3) == 12, "vector layout");
static_assert(sizeof(UnityXRVector4) == 16, "quaternion layout");
static_assert(sizeof(UnityXRRectf) == 16, "rectangle layout");
static_assert(sizeof(UnityXRPose) == 28, "pose: position then rotation");
static_assert(offsetof(UnityXRPose, rotation) == 12, "pose: position then rotation");
static_assert(sizeof(UnityXRProjection) == 68, "projection: type then 16 floats");
static_assert(offsetof(UnityXRProjection, data) == 4, "projection: type then 16 floats");
