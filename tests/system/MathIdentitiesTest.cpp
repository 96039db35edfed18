#include "system/Math3D.h"

#include <gtest/gtest.h>

#include <cmath>

// The test programs build their files together: the file-local names of
// this file stay apart from those of the others in a named namespace.
namespace math_identities_test {

namespace {

constexpr float kPi = 3.14159265358979f;
constexpr float kEps = 1e-5f;

void ExpectNear(const Matrix3& a, const Matrix3& b, float eps = kEps) {
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) EXPECT_NEAR(a.m[i][j], b.m[i][j], eps) << "element " << i << "," << j;
}

void ExpectNear(const Triple& a, const Triple& b, float eps = kEps) {
  EXPECT_NEAR(a.x, b.x, eps);
  EXPECT_NEAR(a.y, b.y, eps);
  EXPECT_NEAR(a.z, b.z, eps);
}

TEST(TripleTest, NormalizeLeavesTinyVectorsUnchanged) {
  Triple v(0, 0, 1e-9f);
  TripleNormalize(v);
  EXPECT_EQ(v, Triple(0, 0, 1e-9f));
  Triple zero;
  EXPECT_EQ(zero.Normalized(), Triple());
  Triple w(3, 0, 4);
  TripleNormalize(w);
  ExpectNear(w, Triple(0.6f, 0, 0.8f));
}

TEST(TripleTest, CrossFollowsLeftHandedAxes) {
  // x right, y up, z forward: right x up = forward.
  Triple out;
  TripleCross(out, Triple(1, 0, 0), Triple(0, 1, 0));
  EXPECT_EQ(out, Triple(0, 0, 1));
  // Aliasing the output with an input still gives the product.
  Triple a(0, 1, 0);
  TripleCross(a, a, Triple(0, 0, 1));
  EXPECT_EQ(a, Triple(1, 0, 0));
  EXPECT_FLOAT_EQ(TripleLengthSquared(Triple(1, 2, 3)), 14.0f);
  EXPECT_EQ(Triple(1, 2, 3) + Triple(1, 1, 1) * 2.0f, Triple(3, 4, 5));
  EXPECT_EQ(2.0f * Triple(1, 2, 3) - Triple(1, 1, 1), Triple(1, 3, 5));
}

TEST(Matrix3Test, TransformVectorIsRowVectorTimesMatrix) {
  // For an orientation, v * M turns world into local coordinates and M * v
  // turns local into world.
  Matrix3 yaw;
  RotationYMatrix3(yaw, kPi / 2);
  // Turning 90 degrees about y moves the local forward axis onto world +x.
  ExpectNear(yaw * Triple(0, 0, 1), Triple(1, 0, 0));
  Triple local;
  Matrix3TransformVector(local, yaw, Triple(1, 0, 0));
  ExpectNear(local, Triple(0, 0, 1));
}

TEST(Matrix3Test, MultiplyTransposeAndScale) {
  Matrix3 a;
  SetMatrix3(a, 1, 2, 3, 4, 5, 6, 7, 8, 9);
  Matrix3 t;
  Matrix3GetTransposed(a, t);
  EXPECT_FLOAT_EQ(t.m[0][1], 4.0f);
  Matrix3 t2;
  Matrix3AssignTransposed(t2, a);
  EXPECT_EQ(t, t2);
  Matrix3 p;
  Matrix3Multiply(p, a, Matrix3::Identity());
  EXPECT_EQ(p, a);
  Matrix3Multiply(p, a, t);
  EXPECT_FLOAT_EQ(p.m[0][0], 14.0f);   // row 0 . row 0
  EXPECT_FLOAT_EQ(p.m[1][2], 122.0f);  // row 1 . row 2
  Matrix3 s;
  Matrix3Scale(s, a, 2.0f);
  EXPECT_FLOAT_EQ(s.m[2][2], 18.0f);
  Matrix3AddInPlace(s, a);
  EXPECT_FLOAT_EQ(s.m[2][1], 24.0f);
}

TEST(Matrix3Test, RotationTimesTransposeIsIdentity) {
  Matrix3 r;
  EulerToMatrix3(r, 0.3f, -1.1f, 2.0f);
  ExpectNear(r * r.Transposed(), Matrix3::Identity());
  // Columns form a right-handed triple in the algebraic sense: x cross y = z.
  ExpectNear(r.Column(0).Cross(r.Column(1)), r.Column(2));
}

TEST(Matrix3Test, EulerWithOnlyFirstAngleTiltsAboutX) {
  Matrix3 r;
  EulerToMatrix3(r, kPi / 2, 0, 0);
  // Row 1 is (-ca*sc, ca*cc, -sa), row 2 is (.., cb*cc*sa - sb*sc, ca*cb).
  Matrix3 expect;
  SetMatrix3(expect, 1, 0, 0, 0, 0, -1, 0, 1, 0);
  ExpectNear(r, expect);
}

TEST(Matrix3Test, LookAtBuildsAxesFromDirection) {
  Matrix3 m;
  LookAtMatrix3(m, 0, 0, 5);
  ExpectNear(m, Matrix3::Identity());
  LookAtMatrix3(m, 0, 0, 0.00001f);  // too short: straight ahead
  ExpectNear(m, Matrix3::Identity());
  LookAtMatrix3(m, 1, 0, 0);
  ExpectNear(m.Forward(), Triple(1, 0, 0));
  ExpectNear(m.Right(), Triple(0, 0, -1));
  ExpectNear(m.Up(), Triple(0, 1, 0));
  // The device's start camera looks down onto the origin.
  LookAtMatrix3(m, 0, -8000, 15000);
  ExpectNear(m.Forward(), Triple(0, -8000, 15000).Normalized());
  EXPECT_NEAR(m.Right().Dot(m.Up()), 0.0f, kEps);
  EXPECT_GT(m.Up().y, 0.0f);
}

TEST(Matrix3Test, OrthonormalizeRowsAndColumns) {
  Matrix3 m;
  SetMatrix3(m, 2, 0.1f, 0, 0.2f, 3, 0, 0, 0, 1);
  Matrix3 rows = m;
  Matrix3OrthonormalizeRows(rows);
  ExpectNear(rows * rows.Transposed(), Matrix3::Identity());
  ExpectNear(rows.Row(0), Triple(2, 0.1f, 0).Normalized());
  Matrix3 cols = m;
  Matrix3OrthonormalizeColumns(cols);
  ExpectNear(cols.Transposed() * cols, Matrix3::Identity());
}

TEST(Matrix3Test, BlendAndLerpEndsAreTheInputs) {
  Matrix3 a, b;
  RotationYMatrix3(a, 0.5f);
  EulerToMatrix3(b, 0.2f, 0.4f, -0.3f);
  Matrix3 out;
  Matrix3Blend(a, out, b, 1.0f);
  ExpectNear(out, a);
  Matrix3Blend(a, out, b, 0.0f);
  ExpectNear(out, b);
  Matrix3Lerp(out, a, b, 1.0f);
  ExpectNear(out, a);
  Matrix3Lerp(out, a, b, 0.5f);
  ExpectNear(out * out.Transposed(), Matrix3::Identity());
}

TEST(QuaternionTest, ZeroRotationVectorIsIdentity) {
  Quaternion q{1, 2, 3, 4};
  QuaternionFromRotationVector(q, Triple(0, 0, 0));
  EXPECT_EQ(q, Quaternion{});
  Matrix3 m = Matrix3::Zero();
  Matrix3FromQuaternion(m, q);
  EXPECT_EQ(m, Matrix3::Identity());
}

TEST(QuaternionTest, RotationVectorMatchesRotationY) {
  Quaternion q;
  QuaternionFromRotationVector(q, Triple(0, 0.7f, 0));
  Matrix3 fromQ, ry;
  Matrix3FromQuaternion(fromQ, q);
  RotationYMatrix3(ry, 0.7f);
  ExpectNear(fromQ, ry);
  Matrix3 fromV;
  Matrix3FromRotationVector(fromV, Triple(0, 0.7f, 0));
  ExpectNear(fromV, ry);
  Matrix3FromRotationVector(fromV, Triple(0.00005f, 0, 0));
  EXPECT_EQ(fromV, Matrix3::Identity());
}

struct QuatCase {
  const char* name;
  float a, b, c;  // Euler angles of the matrix
};

class QuaternionRoundTrip : public ::testing::TestWithParam<QuatCase> {};

TEST_P(QuaternionRoundTrip, MatrixToQuaternionAndBack) {
  const QuatCase& k = GetParam();
  Matrix3 m;
  EulerToMatrix3(m, k.a, k.b, k.c);
  Quaternion q;
  QuaternionFromMatrix3(m, q);
  EXPECT_NEAR(q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w, 1.0f, 1e-4f);
  Matrix3 back;
  Matrix3FromQuaternion(back, q);
  ExpectNear(back, m, 1e-4f);
}

// The half-turns drive the trace to -1 and so exercise each diagonal branch.
INSTANTIATE_TEST_SUITE_P(Branches, QuaternionRoundTrip,
                         ::testing::Values(QuatCase{"trace", 0.3f, 0.2f, 0.1f},
                                           QuatCase{"halfTurnX", kPi, 0, 0},
                                           QuatCase{"halfTurnY", 0, kPi, 0},
                                           QuatCase{"halfTurnZ", 0, 0, kPi},
                                           QuatCase{"nearHalfTurn", 0.1f, kPi - 0.001f, 0.05f}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(QuaternionTest, HalfTurnAboutYTakesTheSecondBranch) {
  Matrix3 m;
  SetMatrix3(m, -1, 0, 0, 0, 1, 0, 0, 0, -1);
  Quaternion q;
  QuaternionFromMatrix3(m, q);
  EXPECT_FLOAT_EQ(q.x, 0.0f);
  EXPECT_FLOAT_EQ(q.y, 1.0f);
  EXPECT_FLOAT_EQ(q.z, 0.0f);
  EXPECT_FLOAT_EQ(q.w, 0.0f);
}

TEST(RayTriangleTest, HitsFrontFacesOnly) {
  // Triangle in the plane z = 10 whose normal (v1-v0)x(v2-v0) points to -z,
  // towards a ray from the origin along +z.
  Triple v0(-1, -1, 10), v1(0, 1, 10), v2(1, -1, 10);
  ASSERT_LT((v1 - v0).Cross(v2 - v0).z, 0.0f);
  float d = 0;
  EXPECT_TRUE(RayHitsTriangleFront(Triple(0, 0, 0), Triple(0, 0, 1), v0, v1, v2, &d));
  EXPECT_NEAR(d, 10.0f, kEps);
  EXPECT_FALSE(RayHitsTriangleFront(Triple(0, 0, 0), Triple(0, 0, 1), v0, v2, v1, &d));  // back face
  EXPECT_FALSE(RayHitsTriangleFront(Triple(5, 0, 0), Triple(0, 0, 1), v0, v1, v2, &d));  // beside it
  EXPECT_FALSE(RayHitsTriangleFront(Triple(0, 0, -3000), Triple(0, 0, 1), v0, v1, v2, &d));  // too far
}

}  // namespace

namespace {

// Near a half turn the float trace is too noisy for the trace formula; the
// conversion must still give a unit quaternion with w >= 0 that changes
// smoothly with the angle.
TEST(QuaternionTest, SweepThroughHalfTurnStaysUnitAndContinuous) {
  const Triple axis = Triple(0.3f, 0.8f, -0.5f).Normalized();
  Quaternion prev;
  bool havePrev = false;
  for (int i = 0; i <= 400; ++i) {
    float angle = kPi - 0.2f + 0.2f * static_cast<float>(i) / 400.0f;
    Matrix3 m;
    Matrix3FromRotationVector(m, axis * angle);
    Quaternion q;
    QuaternionFromMatrix3(m, q);
    EXPECT_NEAR(q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w, 1.0f, 1e-4f) << "angle " << angle;
    EXPECT_GE(q.w, 0.0f);
    EXPECT_NEAR(q.w, std::cos(angle * 0.5f), 1e-4f) << "angle " << angle;
    if (havePrev) {
      EXPECT_NEAR(q.x, prev.x, 2e-3f) << "angle " << angle;
    }
    prev = q;
    havePrev = true;
  }
}

}  // namespace

}  // namespace math_identities_test
