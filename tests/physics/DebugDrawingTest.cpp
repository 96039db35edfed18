// The debug bodies drawn as boxes: only while the switch is on, in the body's place.
#include "graphics/TextureTestDevice.h"

#include "physics/CollisionWorld.h"
#include "physics/CrashModels.h"
#include "physics/RigidBody.h"
#include "system/Camera.h"
#include "system/D3DMatrix.h"

#include <algorithm>

namespace {

// A small target is enough, since the tests read back just the centre pixel.
constexpr int kW = 64, kH = 48;

// Draws debug shapes through a real device and reads the centre pixel back. The camera sits at the
// origin looking along +z, so a shape placed straight ahead must cover that pixel.
class DebugDrawingTest : public TextureDeviceTest {
 protected:
  void SetUp() override {
    Start(false, kW, kH);
    CreateCollisionWorld();
    Camera cam;
    cam.Position = Triple(0, 0, 0);
    cam.Orientation = Matrix3::Identity();
    cam.NearDistance = 1.0f;
    cam.BaseViewWidth = 2.0f;
    cam.ViewportWidth = cam.ScreenWidth = kW;
    cam.ViewportHeight = cam.ScreenHeight = kH;
    D3DMATRIX view, projection;
    MakeViewMatrix(view, cam);
    BuildProjectionMatrix(projection, cam, false);
    Dev()->SetTransform(D3DTS_VIEW, &view);
    Dev()->SetTransform(D3DTS_PROJECTION, &projection);
    // With depth test, culling and lighting off, the pixel shows the plain vertex colour whatever
    // the winding of the triangles.
    Dev()->SetRenderState(D3DRS_ZENABLE, FALSE);
    Dev()->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    Dev()->SetRenderState(D3DRS_LIGHTING, FALSE);
  }
  void TearDown() override {
    DebugBodiesVisible = 0;
    // The test's own world goes first, then the base class ends its part.
    DestroyCollisionWorld();
    TextureDeviceTest::TearDown();
  }
  std::uint32_t Centre() {
    const std::vector<std::uint32_t> px = Pixels();
    // Row 24, column 32 is entry 24 * 64 + 32 = 1568. The mask drops alpha, so the colours compare
    // as plain RGB.
    return px[static_cast<std::size_t>(kH / 2) * kW + kW / 2] & 0xFFFFFFu;
  }
};

TEST_F(DebugDrawingTest, ADebugBodyIsABoxOnlyWhileTheSwitchIsOn) {
  // Allocated with new because the world takes ownership: ResetCollisionWorld deletes it, and the
  // test must not.
  auto* body = new RigidBody;
  body->Position = Triple(0, 0, 5);  // metres: 50 units ahead
  body->Matrix = body->MatrixTransposed = Matrix3::Identity();
  DebugBodies[0] = body;
  DebugBodyCount = 1;
  BeginBlack();
  DrawDebugBodies();
  EXPECT_EQ(Centre(), 0u) << "the switch is off";
  EndFrame();
  DebugBodiesVisible = 1;
  BeginBlack();
  DrawDebugBodies();
  EXPECT_EQ(Centre(), 0xFF8000u);
  EndFrame();
  // The world's reset frees the debug bodies.
  ResetCollisionWorld();
  EXPECT_EQ(DebugBodyCount, 0);
  EXPECT_EQ(DebugBodies[0], nullptr);
}

TEST_F(DebugDrawingTest, TheBoxMeshCoversItsHalfExtents) {
  DebugMeshVertex v[8];
  std::uint16_t idx[36];
  DebugMesh mesh;
  BuildDebugBoxMesh(Triple(1, 1, 1), 0xFF00FF00u, v, idx, mesh);
  ASSERT_EQ(mesh.TriangleCount * 3, mesh.IndexCount);
  // A box has 8 corners and 12 triangles, so 36 indices, and each must stay below 8.
  for (int i = 0; i < 36; ++i) ASSERT_LT(idx[i], 8);
  BeginBlack();
  DrawDebugMesh(5.0f, Matrix3::Identity(), Triple(0, 0, 50), mesh);
  EXPECT_EQ(Centre(), 0x00FF00u);
  EndFrame();
  // Starting from 0 is fine because the box spans the origin on every axis.
  float lo = 0, hi = 0;
  for (const DebugMeshVertex& c : v) {
    lo = std::min({lo, c.X, c.Y, c.Z});
    hi = std::max({hi, c.X, c.Y, c.Z});
  }
  EXPECT_EQ(lo, -1.0f);
  EXPECT_EQ(hi, 1.0f);
}

}  // namespace
