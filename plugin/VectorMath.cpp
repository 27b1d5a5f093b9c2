/*
 * Implements the vmath helpers: vector and quaternion arithmetic, Euler angles to a quaternion,
 * and a look rotation. The look rotation is first built as a matrix whose rows are an orthonormal
 * basis, and MatrixToQuaternion then turns that matrix into a quaternion. Matrices are read and
 * written only through At, which stores them column by column.
 */
#include "VectorMath.h"

#include <cmath>

namespace vmath {

bool Approximately(float a, float b) { return std::fabs(a - b) <= kEpsilon; }

Vector3 Cross(const Vector3& a, const Vector3& b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

float Dot(const Vector3& a, const Vector3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

float SqrLength(const Vector3& v) { return Dot(v, v); }

float Length(const Vector3& v) { return std::sqrt(SqrLength(v)); }

Vector3 operator/(const Vector3& v, float s) { return {v.x / s, v.y / s, v.z / s}; }

float Dot(const Quaternion& a, const Quaternion& b) { return a.x * b.x + a.y * b.y + a.z * b.z + a.w * b.w; }

float SqrLength(const Quaternion& q) { return Dot(q, q); }

float Length(const Quaternion& q) { return std::sqrt(SqrLength(q)); }

Quaternion operator/(const Quaternion& q, float s) { return {q.x / s, q.y / s, q.z / s, q.w / s}; }

Quaternion Normalize(const Quaternion& q) { return q / Length(q); }

Quaternion operator*(const Quaternion& a, const Quaternion& b) {
    return {a.w * b.x + a.x * b.w + a.y * b.z - a.z * b.y,
            a.w * b.y - a.x * b.z + a.y * b.w + a.z * b.x,
            a.w * b.z + a.x * b.y - a.y * b.x + a.z * b.w,
            a.w * b.w - a.x * b.x - a.y * b.y - a.z * b.z};
}

Quaternion EulerToQuaternion(const Vector3& euler) {
    // Each axis rotation uses half its angle: a y of pi gives qY = (0, 1, 0, cos(pi/2)), about (0,
    // 1, 0, 0).
    const Quaternion qX(std::sin(euler.x * 0.5f), 0.0f, 0.0f, std::cos(euler.x * 0.5f));
    const Quaternion qY(0.0f, std::sin(euler.y * 0.5f), 0.0f, std::cos(euler.y * 0.5f));
    const Quaternion qZ(0.0f, 0.0f, std::sin(euler.z * 0.5f), std::cos(euler.z * 0.5f));
    return qX * qY * qZ;
}

Matrix3x3 Identity() {
    Matrix3x3 identity;
    identity.m[0] = identity.m[4] = identity.m[8] = 1.0f;
    return identity;
}

bool LookRotation(const Vector3& forward, const Vector3& up, Matrix3x3& result) {
    const float forwardLength = Length(forward);
    if (forwardLength < kEpsilon) {
        result = Identity();
        return false;
    }
    // Example: forward (0, 0, 2) with up (0, 1, 0) gives z = (0, 0, 1), x = (1, 0, 0) and y = (0,
    // 1, 0), so the rows form the identity matrix.
    const Vector3 z = forward / forwardLength;
    // Up crossed with the forward axis gives the side axis; an up parallel to forward makes it
    // zero, and the next check turns that case into the identity.
    const Vector3 upCrossZ = Cross(up, z);
    const float upCrossZLength = Length(upCrossZ);
    if (upCrossZLength < kEpsilon) {
        result = Identity();
        return false;
    }
    const Vector3 x = upCrossZ / upCrossZLength;
    // z and x are unit length and perpendicular, so their cross product is already unit length;
    // the check below catches only rounding.
    const Vector3 y = Cross(z, x);
    if (std::fabs(SqrLength(y) - 1.0f) > kEpsilon) return false;

    const Vector3 rows[3] = {x, y, z};
    for (int row = 0; row < 3; ++row) {
        result.At(row, 0) = rows[row].x;
        result.At(row, 1) = rows[row].y;
        result.At(row, 2) = rows[row].z;
    }
    return true;
}

bool LookRotation(const Vector3& forward, const Vector3& up, Quaternion& result) {
    Matrix3x3 matrix;
    if (!LookRotation(forward, up, matrix)) return false;
    result = MatrixToQuaternion(matrix);
    return true;
}

Quaternion MatrixToQuaternion(const Matrix3x3& m) {
    float q[4];  // x, y, z, w
    const float trace = m.At(0, 0) + m.At(1, 1) + m.At(2, 2);
    // With a positive trace, w is the largest term. The identity has trace 3, so w = 0.5 * sqrt(4)
    // = 1 and x, y, z come out 0.
    if (trace > 0.0f) {
        float root = std::sqrt(trace + 1.0f);
        q[3] = 0.5f * root;
        root = 0.5f / root;
        q[0] = (m.At(2, 1) - m.At(1, 2)) * root;
        q[1] = (m.At(0, 2) - m.At(2, 0)) * root;
        q[2] = (m.At(1, 0) - m.At(0, 1)) * root;
    } else {
        static const int next[3] = {1, 2, 0};
        // Otherwise the code starts from the largest diagonal element, which keeps the root real
        // and the divisor large. A half turn about x, diag(1, -1, -1), picks i = 0 and root = 2,
        // and gives (1, 0, 0, 0).
        int i = 0;
        if (m.At(1, 1) > m.At(0, 0)) i = 1;
        if (m.At(2, 2) > m.At(i, i)) i = 2;
        const int j = next[i];
        const int k = next[j];
        float root = std::sqrt(m.At(i, i) - m.At(j, j) - m.At(k, k) + 1.0f);
        q[i] = 0.5f * root;
        root = 0.5f / root;
        q[3] = (m.At(k, j) - m.At(j, k)) * root;
        q[j] = (m.At(j, i) + m.At(i, j)) * root;
        q[k] = (m.At(k, i) + m.At(i, k)) * root;
    }
    return Normalize(Quaternion(q[0], q[1], q[2], q[3]));
}

}  // namespace vmath
