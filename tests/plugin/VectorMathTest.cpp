// The input provider's vector, quaternion and matrix helpers.
#include <gtest/gtest.h>

#include <cmath>

#include "VectorMath.h"

using namespace vmath;

namespace {

// The sine and cosine of a quarter of pi, about 0.7071. A quarter turn's quaternion carries it in
// both its axis component and its w.
const float kHalfRoot2 = std::sqrt(0.5f);

// Compares each component against an absolute tolerance of 1e-5. Because of that, q and -q count
// as different here even though they are the same rotation, so every expected value must have the
// right sign.
void ExpectQuaternion(const Quaternion& q, float x, float y, float z, float w) {
    EXPECT_NEAR(q.x, x, 1e-5f);
    EXPECT_NEAR(q.y, y, 1e-5f);
    EXPECT_NEAR(q.z, z, 1e-5f);
    EXPECT_NEAR(q.w, w, 1e-5f);
}

TEST(VectorMathTest, VectorOperations) {
    const Vector3 x(1, 0, 0), y(0, 1, 0);
    const Vector3 z = Cross(x, y);
    EXPECT_EQ(z.x, 0.0f);
    EXPECT_EQ(z.y, 0.0f);
    EXPECT_EQ(z.z, 1.0f);
    // 1*4 + 2*(-5) + 3*6 = 4 - 10 + 18 = 12.
    EXPECT_EQ(Dot(Vector3(1, 2, 3), Vector3(4, -5, 6)), 12.0f);
    EXPECT_EQ(Length(Vector3(3, 4, 0)), 5.0f);
    EXPECT_EQ(SqrLength(Vector3(3, 4, 0)), 25.0f);
    EXPECT_EQ((Vector3(2, 4, 6) / 2).z, 3.0f);
    // Together with the next check, this places Approximately's tolerance around 1 between 0.9e-5
    // and 2e-5.
    EXPECT_TRUE(Approximately(1.0f, 1.0f + 0.9e-5f));
    EXPECT_FALSE(Approximately(1.0f, 1.0f + 2e-5f));
    // The implicit conversion to Unity's vector type must keep each component as it is.
    const UnityXRVector3 unity = Vector3(-1, 0, 1);
    EXPECT_EQ(unity.x, -1.0f);
    EXPECT_EQ(unity.z, 1.0f);
}

TEST(VectorMathTest, QuaternionOperations) {
    const Quaternion i(1, 0, 0, 0), j(0, 1, 0, 0);
    // The product is not commutative: swapping i and j flips the sign of k.
    ExpectQuaternion(i * j, 0, 0, 1, 0);   // i j = k
    ExpectQuaternion(j * i, 0, 0, -1, 0);  // j i = -k
    // (0, 0, 3, 4) has length sqrt(9 + 16) = 5, so dividing by it gives (0, 0, 0.6, 0.8).
    ExpectQuaternion(Normalize(Quaternion(0, 0, 3, 4)), 0, 0, 0.6f, 0.8f);
    // 1 + 4 + 4 + 16 = 25, whose root is 5.
    EXPECT_EQ(Length(Quaternion(1, 2, 2, 4)), 5.0f);
    EXPECT_EQ(Dot(Quaternion(1, 2, 3, 4), Quaternion(1, 1, 1, 1)), 10.0f);
}

TEST(VectorMathTest, EulerAnglesComposeXThenYThenZ) {
    const float quarter = static_cast<float>(M_PI / 2);
    // A turn by angle a about y is (0, sin(a/2), 0, cos(a/2)). With a = pi/2, both non-zero parts
    // are kHalfRoot2.
    ExpectQuaternion(EulerToQuaternion(Vector3(0, quarter, 0)), 0, kHalfRoot2, 0, kHalfRoot2);
    ExpectQuaternion(EulerToQuaternion(Vector3(quarter, 0, 0)), kHalfRoot2, 0, 0, kHalfRoot2);
    // qX * qY for two quarter turns: (0.5, 0.5, 0.5, 0.5); qY * qX would give (0.5, 0.5, -0.5, 0.5).
    ExpectQuaternion(EulerToQuaternion(Vector3(quarter, quarter, 0)), 0.5f, 0.5f, 0.5f, 0.5f);
}

TEST(VectorMathTest, LookRotationRowsAreTheLookBasis) {
    Matrix3x3 m;
    // Forward has length 2 here, so getting the identity back shows that LookRotation normalizes
    // forward before building the basis.
    ASSERT_TRUE(LookRotation(Vector3(0, 0, 2), Vector3(0, 1, 0), m));
    for (int i = 0; i < 9; ++i) EXPECT_FLOAT_EQ(m.m[i], Identity().m[i]) << i;
    Quaternion q;
    ASSERT_TRUE(LookRotation(Vector3(0, 0, 1), Vector3(0, 1, 0), q));
    ExpectQuaternion(q, 0, 0, 0, 1);

    // Forward along x: rows x = up cross z = (0, 0, -1), y = (0, 1, 0), z = (1, 0, 0).
    ASSERT_TRUE(LookRotation(Vector3(1, 0, 0), Vector3(0, 1, 0), m));
    // Each row of m is one basis vector. A transposed result would swap the -1 and the 1 and fail
    // at (0,2) and (2,0).
    const float rows[3][3] = {{0, 0, -1}, {0, 1, 0}, {1, 0, 0}};
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) EXPECT_FLOAT_EQ(m.At(r, c), rows[r][c]) << r << "," << c;
}

TEST(VectorMathTest, DegenerateLookRotationFailsWithIdentity) {
    struct Case {
        Vector3 forward, up;
    };
    // The three failing inputs are a zero forward, a forward parallel to up, and a zero up.
    for (const Case& c : {Case{Vector3(0, 0, 0), Vector3(0, 1, 0)}, Case{Vector3(0, 2, 0), Vector3(0, 1, 0)},
                          Case{Vector3(1, 0, 0), Vector3(0, 0, 0)}}) {
        Matrix3x3 m;
        // Pre-filling the matrix shows that the matrix overload overwrites it with the identity
        // when it fails.
        m.m[1] = 7.0f;
        EXPECT_FALSE(LookRotation(c.forward, c.up, m));
        for (int i = 0; i < 9; ++i) EXPECT_EQ(m.m[i], Identity().m[i]) << i;
        // Filling the quaternion with 9s shows that the quaternion overload leaves its output
        // untouched when it fails.
        Quaternion q(9, 9, 9, 9);
        EXPECT_FALSE(LookRotation(c.forward, c.up, q));
        EXPECT_EQ(q.x, 9.0f) << "no quaternion is written on failure";
    }
}

TEST(VectorMathTest, MatrixToQuaternionTakesEveryBranch) {
    // Fills the matrix in row order: value k goes to row k/3, column k%3, so k = 5 lands at (1,
    // 2). It expects nine values.
    auto fromRows = [](std::initializer_list<float> rows) {
        Matrix3x3 m;
        int k = 0;
        for (float v : rows) {
            m.At(k / 3, k % 3) = v;
            ++k;
        }
        return m;
    };
    // Positive trace: a quarter turn about z.
    ExpectQuaternion(MatrixToQuaternion(fromRows({0, -1, 0, 1, 0, 0, 0, 0, 1})), 0, 0, kHalfRoot2, kHalfRoot2);
    // Half turns: the largest diagonal element leads.
    ExpectQuaternion(MatrixToQuaternion(fromRows({1, 0, 0, 0, -1, 0, 0, 0, -1})), 1, 0, 0, 0);
    // The trace is -1 and the y diagonal element (1) is the largest, so y leads.
    ExpectQuaternion(MatrixToQuaternion(fromRows({-1, 0, 0, 0, 1, 0, 0, 0, -1})), 0, 1, 0, 0);
    // Here z's diagonal element is the largest, so z leads.
    ExpectQuaternion(MatrixToQuaternion(fromRows({-1, 0, 0, 0, -1, 0, 0, 0, 1})), 0, 0, 1, 0);
    // A half turn about (1, 1, 0) / sqrt 2: both x and y carry it.
    ExpectQuaternion(MatrixToQuaternion(fromRows({0, 1, 0, 1, 0, 0, 0, 0, -1})), kHalfRoot2, kHalfRoot2, 0, 0);
    // Scaled input still gives a unit quaternion.
    ExpectQuaternion(MatrixToQuaternion(fromRows({2, 0, 0, 0, 2, 0, 0, 0, 2})), 0, 0, 0, 1);
}

}  // namespace
