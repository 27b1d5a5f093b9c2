// Small vector, quaternion and 3x3 matrix helpers for the input provider.
#pragma once

#include "UnityXRTypes.h"

namespace vmath {

constexpr float kEpsilon = 1e-5f;

struct Vector3 {
    float x = 0.0f, y = 0.0f, z = 0.0f;

    constexpr Vector3() = default;
    constexpr Vector3(float x_, float y_, float z_) : x(x_), y(y_), z(z_) {}
    constexpr operator UnityXRVector3() const { return {x, y, z}; }
};

struct Quaternion {
    float x = 0.0f, y = 0.0f, z = 0.0f, w = 1.0f;

    constexpr Quaternion() = default;
    constexpr Quaternion(float x_, float y_, float z_, float w_) : x(x_), y(y_), z(z_), w(w_) {}
};

// Element of row i and column j at m[i + 3 * j].
struct Matrix3x3 {
    float m[9] = {};

    float& At(int row, int column) { return m[row + 3 * column]; }
    float At(int row, int column) const { return m[row + 3 * column]; }
};

bool Approximately(float a, float b);

Vector3 Cross(const Vector3& a, const Vector3& b);
float Dot(const Vector3& a, const Vector3& b);
float Length(const Vector3& v);
float SqrLength(const Vector3& v);
Vector3 operator/(const Vector3& v, float s);

float Dot(const Quaternion& a, const Quaternion& b);
float Length(const Quaternion& q);
float SqrLength(const Quaternion& q);
Quaternion operator/(const Quaternion& q, float s);
Quaternion Normalize(const Quaternion& q);
// Hamilton product: the rotation b followed by a.
Quaternion operator*(const Quaternion& a, const Quaternion& b);

// Euler angles in radians; the result is qX * qY * qZ.
Quaternion EulerToQuaternion(const Vector3& euler);

Matrix3x3 Identity();

// The matrix whose rows are the look basis x, y, z (z = forward). On a degenerate forward or up
// the result is the identity and false; when the basis is not orthonormal, false and no result.
bool LookRotation(const Vector3& forward, const Vector3& up, Matrix3x3& result);
bool LookRotation(const Vector3& forward, const Vector3& up, Quaternion& result);

// The normalised quaternion of a rotation matrix (trace method).
Quaternion MatrixToQuaternion(const Matrix3x3& m);

}  // namespace vmath
