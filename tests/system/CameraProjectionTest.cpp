/*
 * Checks the camera and matrix functions against values worked out by hand. The camera tests fill
 * a Camera, let BuildProjectionMatrix store the view size in it, and then test the matrix, the
 * transformed points or the side planes that follow from that size. The matrix tests cover
 * composition order, transposing, texture transforms and the clean-up of drifted rotations. Points
 * are row vectors, so a translation sits in the fourth row.
 */
#include "system/Camera.h"
#include "system/D3DMatrix.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

constexpr float kEps = 1e-5f;

Camera MakeCamera(float vw, float vh, float sw, float sh) {
  Camera c;
  c.ViewportWidth = vw;
  c.ViewportHeight = vh;
  c.ScreenWidth = sw;
  c.ScreenHeight = sh;
  return c;
}

// One row of the table: viewport and screen size in pixels, the three switches, and the expected
// view size in units at distance 1 from the eye.
struct ProjectionCase {
  const char* name;
  float vw, vh, sw, sh;
  bool keepAspect, squarePixels, wide;
  float expectW, expectH;
};

class ProjectionTable : public ::testing::TestWithParam<ProjectionCase> {};

TEST_P(ProjectionTable, ViewSizeAndMatrix) {
  const ProjectionCase& k = GetParam();
  Camera cam = MakeCamera(k.vw, k.vh, k.sw, k.sh);
  D3DMATRIX m;
  BuildProjectionMatrix(m, cam, k.keepAspect, k.squarePixels, k.wide);
  EXPECT_NEAR(cam.ViewWidth, k.expectW, kEps);
  EXPECT_NEAR(cam.ViewHeight, k.expectH, kEps);
  // The tolerance is wider here because these values reach 480, where neighbouring floats are
  // already about 3e-5 apart, more than kEps.
  EXPECT_NEAR(cam.PixelsPerUnitX, k.vw / k.expectW, 1e-3f);
  EXPECT_NEAR(cam.PixelsPerUnitY, k.vh / k.expectH, 1e-3f);
  EXPECT_NEAR(m._11, 2.0f / k.expectW, kEps);
  EXPECT_NEAR(m._22, 2.0f / k.expectH, kEps);
  // With the near plane at 1 and the far plane at 32768, _33 is far / (far - near) and _43 is
  // -near times that.
  EXPECT_NEAR(m._33, 32768.0f / 32767.0f, kEps);
  EXPECT_NEAR(m._43, -32768.0f / 32767.0f, kEps);
  // _34 = 1 and _44 = 0 make w the distance along the view axis, which the later division needs.
  EXPECT_EQ(m._34, 1.0f);
  EXPECT_EQ(m._44, 0.0f);
  EXPECT_EQ(m._12, 0.0f);
  EXPECT_EQ(m._41, 0.0f);
}

// The plain field is 2 by 1.5. `wide` stretches the width by 4/3 to 8/3, and a viewport half as
// wide as the screen halves it to 1. The lambda turns each row's name into the test's name, so
// names must be unique and made of letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(
    Settings, ProjectionTable,
    ::testing::Values(ProjectionCase{"plain800x600", 800, 600, 800, 600, false, false, false, 2.0f, 1.5f},
                      ProjectionCase{"wide", 800, 600, 800, 600, false, false, true, 8.0f / 3.0f, 1.5f},
                      ProjectionCase{"keepAspect", 800, 400, 800, 600, true, false, true, 2.0f, 1.0f},
                      ProjectionCase{"squarePixels", 1280, 720, 1280, 720, false, true, false, 1.5f * 1280 / 720, 1.5f},
                      // Upper half of a two-player split: the field doubles in width.
                      ProjectionCase{"splitHalfHeight", 800, 300, 800, 600, false, false, false, 4.0f, 1.5f},
                      ProjectionCase{"splitHalfWidth", 400, 600, 800, 600, false, false, false, 1.0f, 1.5f}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(CameraProjectionTest, PointsOnTheFieldEdgesLandOnTheClipEdges) {
  // Camera at (100, 50, -200) looking along +x: right is -z, up is +y.
  Camera cam = MakeCamera(800, 600, 800, 600);
  cam.Position = Triple(100, 50, -200);
  LookAtMatrix3(cam.Orientation, 1, 0, 0);
  D3DMATRIX view, proj, viewProj;
  MakeViewMatrix(view, cam);
  BuildProjectionMatrix(proj, cam, false, false, false);
  // The result is the second argument, and the view matrix is applied before the projection.
  Matrix4Multiply(proj, viewProj, view);

  // A depth of -1 marks a point whose depth is not checked.
  struct Pt { Triple world; float clipX, clipY, depth; };
  // 10 units ahead the half field is 10 wide (w = 2 at n = 1) and 7.5 high.
  const Pt points[] = {
      {{110, 50, -200}, 0.0f, 0.0f, 32768.0f / 32767.0f * (1.0f - 1.0f / 10.0f)},
      {{110, 50, -210}, 1.0f, 0.0f, -1},   // right edge: right is -z
      {{110, 57.5f, -200}, 0.0f, 1.0f, -1},  // top edge
      {{101, 50, -200}, 0.0f, 0.0f, 0.0f},  // on the near plane
      {{100 + 32768, 50, -200}, 0.0f, 0.0f, 1.0f},  // on the far plane
  };
  for (const Pt& p : points) {
    float w = 0;
    // The point comes back undivided with its w apart. For the first point w is 10, and its depth
    // is 32768/32767 * (1 - 1/10), about 0.9.
    Triple c = TransformPoint4(viewProj, p.world, &w);
    ASSERT_GT(w, 0.0f);
    EXPECT_NEAR(c.x / w, p.clipX, 1e-4f);
    EXPECT_NEAR(c.y / w, p.clipY, 1e-4f);
    if (p.depth >= 0) {
      EXPECT_NEAR(c.z / w, p.depth, 1e-4f);
    }
  }
}

TEST(CameraProjectionTest, ViewMatrixMovesTheEyeToTheOrigin) {
  Camera cam;
  cam.Position = Triple(0, 8000, -15000);
  // The direction is the target minus the position and need not have unit length.
  LookAtMatrix3(cam.Orientation, 0, -8000, 15000);
  D3DMATRIX view;
  MakeViewMatrix(view, cam);
  float w;
  Triple eye = TransformPoint4(view, cam.Position, &w);
  EXPECT_NEAR(eye.Length(), 0.0f, 1e-2f);
  Triple target = TransformPoint4(view, Triple(0, 0, 0), &w);
  EXPECT_NEAR(target.x, 0.0f, 1e-2f);
  EXPECT_NEAR(target.y, 0.0f, 1e-2f);
  // The origin lies straight ahead at sqrt(8000² + 15000²) = 17000.
  EXPECT_NEAR(target.z, 17000.0f, 1.0f);
}

TEST(CameraFrustumTest, HandComputedNormalsAndInsideTests) {
  Camera cam = MakeCamera(800, 600, 800, 600);
  D3DMATRIX proj;
  // The matrix itself is not used here; the call is made for the view size it leaves in cam, so it
  // must come before UpdateCameraFrustum.
  BuildProjectionMatrix(proj, cam, false, false, false);  // w = 2, h = 1.5
  UpdateCameraFrustum(cam);
  const float r2 = std::sqrt(0.5f);
  // Inward normals in the order left, right, top, bottom. The top plane is y = 0.75 z, half of 1.5
  // at distance 1, so its normal is (0, -1, 0.75) / 1.25 = (0, -0.8, 0.6).
  const Triple expect[4] = {{r2, 0, r2}, {-r2, 0, r2}, {0, -0.8f, 0.6f}, {0, 0.8f, 0.6f}};
  for (int i = 0; i < 4; ++i) {
    EXPECT_NEAR(cam.SidePlaneNormals[i].x, expect[i].x, kEps) << i;
    EXPECT_NEAR(cam.SidePlaneNormals[i].y, expect[i].y, kEps) << i;
    EXPECT_NEAR(cam.SidePlaneNormals[i].z, expect[i].z, kEps) << i;
  }
  EXPECT_EQ(cam.ViewAxis, Triple(0, 0, 1));

  struct Probe { Triple p; bool inside; };
  const Probe probes[] = {
      {{0, 0, 10}, true},     {{9.9f, 7.4f, 10}, true}, {{-9.9f, -7.4f, 10}, true},
      {{10.1f, 0, 10}, false}, {{-10.1f, 0, 10}, false}, {{0, 7.6f, 10}, false},
      {{0, -7.6f, 10}, false}, {{0, 0, -10}, false},
  };
  // A point is inside when it lies on the positive side of all four planes. For (0, 7.6, 10) the
  // top plane gives -0.8 * 7.6 + 0.6 * 10 = -0.08, just outside.
  for (const Probe& pr : probes) {
    bool inside = true;
    for (const Triple& n : cam.SidePlaneNormals) inside = inside && (pr.p - cam.Position).Dot(n) > 0;
    EXPECT_EQ(inside, pr.inside) << pr.p.x << "," << pr.p.y << "," << pr.p.z;
  }

  // A mirrored camera has the same four planes with outward normals, the
  // left and right ones swapped.
  Camera mirrored = cam;
  mirrored.Mirror = 1;
  UpdateCameraFrustum(mirrored);
  // from[i] is the unmirrored plane expected in slot i: slot 0 holds the negated right plane, (r2,
  // 0, -r2).
  const int from[4] = {1, 0, 2, 3};
  for (int i = 0; i < 4; ++i) {
    EXPECT_NEAR(mirrored.SidePlaneNormals[i].x, -expect[from[i]].x, kEps) << i;
    EXPECT_NEAR(mirrored.SidePlaneNormals[i].y, -expect[from[i]].y, kEps) << i;
    EXPECT_NEAR(mirrored.SidePlaneNormals[i].z, -expect[from[i]].z, kEps) << i;
  }
}

TEST(CameraTest, ScreenRectIsTheViewportInsetAndClipped) {
  Camera cam = MakeCamera(400, 300, 800, 600);
  cam.ViewportX = 400;
  cam.ViewportY = 0;
  // The viewport spans 400 to 800 by 0 to 300, and 4 pixels come off each side. This rect covers
  // the whole screen and so clips nothing.
  SetCameraScreenRect(cam, RECT{0, 0, 800, 600});
  EXPECT_EQ(cam.ScreenRect.left, 404);
  EXPECT_EQ(cam.ScreenRect.top, 4);
  EXPECT_EQ(cam.ScreenRect.right, 796);
  EXPECT_EQ(cam.ScreenRect.bottom, 296);
  // This rect lies within the inset viewport, so it comes back unchanged.
  SetCameraScreenRect(cam, RECT{500, 10, 700, 200});
  EXPECT_EQ(cam.ScreenRect.left, 500);
  EXPECT_EQ(cam.ScreenRect.top, 10);
  EXPECT_EQ(cam.ScreenRect.right, 700);
  EXPECT_EQ(cam.ScreenRect.bottom, 200);
}

TEST(CameraTest, FaceCameraTurnsTowardsTheEyeBehindTheCamera) {
  Camera cam;
  cam.Position = Triple(0, 0, 0);
  cam.ViewAxis = Triple(0, 0, 1);  // eye at (0, 0, -100)
  Matrix3 m;
  // Forward runs from the eye to the point with the height left out: the 55 does not tilt it.
  ASSERT_TRUE(FaceCameraMatrix(cam, m, 0, 55, 100));
  EXPECT_NEAR(m.Forward().z, 1.0f, kEps);
  EXPECT_NEAR(m.Right().x, 1.0f, kEps);
  // The point is level with the eye and 200 to its right, so forward becomes +x and right becomes
  // -z.
  ASSERT_TRUE(FaceCameraMatrix(cam, m, 200, 0, -100));
  EXPECT_NEAR(m.Forward().x, 1.0f, kEps);
  EXPECT_NEAR(m.Right().z, -1.0f, kEps);
  Matrix3 before = m;
  // A point 0.001 from the eye gives no usable direction: the call returns false and leaves the
  // matrix as it was.
  EXPECT_FALSE(FaceCameraMatrix(cam, m, 0.001f, 0, -100));
  EXPECT_EQ(m, before);
  // A quarter turn of roll about the forward axis takes right from +x to -y and up from +y to +x.
  ASSERT_TRUE(FaceCameraMatrixRolled(cam, m, 0, 0, 100, 3.14159265f / 2));
  EXPECT_NEAR(m.Right().y, -1.0f, kEps);
  EXPECT_NEAR(m.Up().x, 1.0f, kEps);
}

TEST(D3DMatrixTest, WorldMatrixMapsLocalAxesLikeTheOrientation) {
  Matrix3 r;
  EulerToMatrix3(r, 0.4f, -0.7f, 1.2f);
  D3DMATRIX w;
  MakeWorldMatrix(w, r, 10, 20, 30, 2.0f);
  float hw;
  Triple p = TransformPoint4(w, Triple(1, 2, 3), &hw);
  // The scale of 2 is applied before the rotation, the translation last: (1, 2, 3) becomes (2, 4,
  // 6), is rotated and then moved.
  Triple expect = r * Triple(2, 4, 6) + Triple(10, 20, 30);
  EXPECT_NEAR(p.x, expect.x, 1e-4f);
  EXPECT_NEAR(p.y, expect.y, 1e-4f);
  EXPECT_NEAR(p.z, expect.z, 1e-4f);
  EXPECT_EQ(hw, 1.0f);

  // The scaled form takes the axes as rows.
  D3DMATRIX s;
  MakeScaledWorldMatrix(s, Triple(2, 2, 2), r.Transposed(), Triple(10, 20, 30));
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) EXPECT_NEAR(s.m[i][j], w.m[i][j], 1e-6f);
}

TEST(D3DMatrixTest, MultiplyOrderAndTranspose) {
  D3DMATRIX a, b, out, t, outT;
  MakeIdentityMatrix(a);
  a._41 = 5;  // translate
  MakeIdentityMatrix(b);
  b._11 = 2;  // scale x
  Matrix4Multiply(a, out, b);  // b first, then a
  float w;
  // Scaling first gives 1 * 2 + 5 = 7; the other order would give (1 + 5) * 2 = 12.
  EXPECT_NEAR(TransformPoint4(out, Triple(1, 0, 0), &w).x, 7.0f, kEps);
  // The combined call must equal multiplying and then transposing, bit for bit.
  Matrix4MultiplyTransposed(a, outT, b);
  Matrix4Transpose(out, t);
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) EXPECT_EQ(outT.m[i][j], t.m[i][j]);
}

TEST(D3DMatrixTest, TextureTransformTreatsZeroScaleAsOne) {
  D3DMATRIX m;
  // The first scale is 0 and must act as 1, or the texture would collapse along that axis. The
  // offsets go to the third row, not the fourth.
  TextureTransformMatrix(m, 0, 2, 0, 0.25f, 0.5f);
  EXPECT_EQ(m._11, 1.0f);
  EXPECT_EQ(m._22, 2.0f);
  EXPECT_EQ(m._31, 0.25f);
  EXPECT_EQ(m._32, 0.5f);
  EXPECT_EQ(m._33, 1.0f);
  EXPECT_EQ(m._44, 1.0f);
}

TEST(D3DMatrixTest, RenormalizedRotationFixesDriftOnly) {
  D3DMATRIX src;
  MakeIdentityMatrix(src);
  src._11 = 2.0f;      // column 0 too long
  src._22 = 1.0004f;   // within tolerance: kept
  src._41 = 9.0f;      // translation dropped
  src._34 = 3.0f;
  D3DMATRIX out;
  // Column 0 is scaled back from length 2 to 1, while the 0.0004 error in column 1 is small enough
  // to stay.
  RenormalizedRotation(out, src);
  EXPECT_FLOAT_EQ(out._11, 1.0f);
  EXPECT_FLOAT_EQ(out._22, 1.0004f);
  EXPECT_EQ(out._41, 0.0f);
  EXPECT_EQ(out._34, 0.0f);
  EXPECT_EQ(out._44, 1.0f);
  // The flip negates the kept value, so the small error survives here too.
  RenormalizedRotationFlipY(out, src);
  EXPECT_FLOAT_EQ(out._22, -1.0004f);
  EXPECT_FLOAT_EQ(out._11, 1.0f);
}

}  // namespace
