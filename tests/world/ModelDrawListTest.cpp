// The per-frame model draw list: its cap, its refusals and what an entry
// keeps; the scene camera's matrices against their closed forms.
#include "models/MoxModel.h"
#include "system/Camera.h"
#include "system/D3DMatrix.h"
#include "world/ModelDrawList.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

// Exercises the global model draw list and the matrices derived from a scene camera. The fixture
// swaps its own model and camera into the globals that queueing reads, then puts them back, so the
// tests depend on SetUp and TearDown running around each body. Queued entries land in
// ModelDrawList, where the tests read them back by index. The camera test stands outside the
// fixture and compares matrix products with coordinates worked out from dot products.
class ModelDrawListTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ModelDrawList.Count = 0;
    Models[3] = &model_;
    savedCount_ = ModelCount;
    ModelCount = 4;
    savedCamera_ = CurrentCamera;
    camera_.Position = Triple(10, 20, 30);
    CurrentCamera = &camera_;
  }
  // The globals point at fixture members, and at a test's local pose array, so they must be
  // cleared or restored before those objects are gone.
  void TearDown() override {
    Models[3] = nullptr;
    ModelCount = savedCount_;
    CurrentCamera = savedCamera_;
    ModelDrawList.Count = 0;
    SceneMovingObjects = nullptr;
    SceneMovingObjectCount = 0;
  }
  int Queue(int model, const float* light = nullptr) {
    return QueueModelInstance(light, model, 13, 24, 42, 1.0f, Matrix3::Identity(), 0.5f, -0.25f, nullptr, 2, 4, 1);
  }
  MoxModel model_;
  Camera camera_;
  Camera* savedCamera_ = nullptr;
  int savedCount_ = 0;
};

// Slot 3 is the one the fixture fills and ModelCount is 4, so index 4 checks that the count is an
// exclusive bound. A refusal returns -1 and must leave Count unchanged.
TEST_F(ModelDrawListTest, RefusesWhatIsNotALoadedModel) {
  const struct {
    int index;
    const char* why;
  } cases[] = {{-1, "negative"}, {0, "empty slot"}, {4, "past the table's use"}, {kMaxModels, "past the table"},
               {kMaxModels + 7, "far past the table"}};
  for (const auto& c : cases) {
    EXPECT_EQ(Queue(c.index), -1) << c.why;
    EXPECT_EQ(ModelDrawList.Count, 0) << c.why;
  }
}

TEST_F(ModelDrawListTest, HoldsFiveHundredAndTwelveAndRefusesTheNext) {
  // A successful call returns the index of the new entry, which equals the count before it. ASSERT
  // stops at the first mismatch.
  for (int i = 0; i < kModelDrawListCapacity; ++i) ASSERT_EQ(Queue(3), i);
  EXPECT_EQ(Queue(3), -1);
  EXPECT_EQ(ModelDrawList.Count, kModelDrawListCapacity);
  ModelDrawList.Count = 0;  // the scenario drawing takes the entries
  EXPECT_EQ(Queue(3), 0);
}

TEST_F(ModelDrawListTest, EntryKeepsItsFieldsAndTheTruncatedCameraDistance) {
  const float light[3] = {0.25f, -0.5f, 1.0f};
  Matrix3 turned;
  RotationYMatrix3(turned, 0.5f);
  ASSERT_EQ(QueueModelInstance(light, 3, 13, 24, 42, 1.5f, turned, 0.5f, -0.25f, nullptr, 2, 4, 1), 0);
  const ModelInstance& e = ModelDrawList.Entries[0];
  EXPECT_EQ(e.CameraDistance, 13);  // sqrt(9 + 16 + 144) = 13
  EXPECT_EQ(e.ModelIndex, 3);
  EXPECT_EQ(e.PieceIndex, 2);
  EXPECT_EQ(e.DrawKind, 4);
  EXPECT_EQ(e.Option, 1);
  EXPECT_FLOAT_EQ(e.Scale, 1.5f);
  EXPECT_FLOAT_EQ(e.PoseWeight, -0.25f);
  EXPECT_TRUE(e.Orientation == turned);
  EXPECT_FLOAT_EQ(e.Light[1], -0.5f);

  camera_.Position = Triple(13, 24, 42.9f);
  // Entry 0 is still queued, so this call returns 1.
  ASSERT_EQ(QueueModelInstanceSimple(3, 13, 24, 42, 1.0f, turned, 3, 0, 0, nullptr, 0), 1);
  const ModelInstance& s = ModelDrawList.Entries[1];
  EXPECT_EQ(s.CameraDistance, 0);  // 0.9 truncates to 0
  for (float l : s.Light) EXPECT_EQ(l, 0.0f);  // a null light stores zeros
  EXPECT_EQ(s.PieceIndex, 0);
  EXPECT_EQ(s.PartData, nullptr);
}

TEST_F(ModelDrawListTest, MovingObjectsQueueWithDrawKindThree) {
  MovingObjectPose poses[3];
  poses[0].ModelIndex = 3;
  poses[0].Position = Triple(1, 2, 3);
  poses[1].ModelIndex = 0;  // not loaded: skipped
  poses[2].ModelIndex = 3;
  poses[2].Shade = 0.75f;
  QueueMovingObjects();
  EXPECT_EQ(ModelDrawList.Count, 0);  // none yet
  SceneMovingObjects = poses;
  SceneMovingObjectCount = 3;
  QueueMovingObjects();
  // The skipped pose leaves no gap: poses 0 and 2 become entries 0 and 1, which is why the shade
  // of 0.75 is looked for in entry 1.
  ASSERT_EQ(ModelDrawList.Count, 2);
  EXPECT_EQ(ModelDrawList.Entries[0].DrawKind, 3);
  EXPECT_FLOAT_EQ(ModelDrawList.Entries[0].Scale, 1.0f);
  EXPECT_FLOAT_EQ(ModelDrawList.Entries[1].Shade, 0.75f);
}

// Row vector times a 4x4.
void Apply(const D3DMATRIX& m, const float in[4], float out[4]) {
  // The input is read again for each column, so out must not overlap in.
  for (int c = 0; c < 4; ++c) out[c] = in[0] * m.m[0][c] + in[1] * m.m[1][c] + in[2] * m.m[2][c] + in[3] * m.m[3][c];
}

TEST(SceneCameraTest, MatricesMatchTheirClosedForms) {
  Camera cam;
  cam.Position = Triple(100, 50, -300);
  LookAtMatrix3(cam.Orientation, 0.3f, -0.2f, 1.0f);
  cam.ViewportWidth = 64;
  cam.ViewportHeight = 48;
  // The projection is built after the viewport size is set and before SetSceneCamera receives the
  // camera.
  BuildProjectionMatrix(cam.Projection, cam, true);
  SetSceneCamera(cam);
  // The columns of the orientation are the camera's axes in world space, so dotting an offset with
  // them gives the expected view coordinates without using the matrices under test.
  const Triple right = cam.Orientation.Column(0), up = cam.Orientation.Column(1), fwd = cam.Orientation.Column(2);
  const Triple points[] = {{120, 40, -250}, {80, 70, 10}, {100, 50, -299}, {-500, 0, 900}};
  for (const Triple& p : points) {
    const Triple d = p - cam.Position;
    const float x = d.Dot(right), y = d.Dot(up), z = d.Dot(fwd);
    const float in[4] = {p.x, p.y, p.z, 1}, rel[4] = {d.x, d.y, d.z, 1};
    float view[4], clip[4], clipRel[4];
    Apply(SceneCamera.View, in, view);
    EXPECT_NEAR(view[0], x, 1e-3f);
    EXPECT_NEAR(view[1], y, 1e-3f);
    EXPECT_NEAR(view[2], z, 1e-3f);
    Apply(SceneCamera.ViewProjection, in, clip);
    // Projection: x n / (w/2), y n / (h/2), depth 0 at the near plane, 1 at 32768.
    EXPECT_NEAR(clip[3], z, 1e-3f);
    EXPECT_NEAR(clip[0], x * cam.NearDistance / (cam.ViewWidth * 0.5f), 1e-3f);
    EXPECT_NEAR(clip[1], y * cam.NearDistance / (cam.ViewHeight * 0.5f), 1e-3f);
    // The literal 1.0f stands for the near distance. At z = 2 the expected depth is about 0.5, so
    // depth is far from linear in z.
    EXPECT_NEAR(clip[2] / clip[3], 32768.0f / (32768.0f - 1.0f) * (1.0f - 1.0f / z), 1e-4f);
    // The rotation-only form takes the offset from the camera to the same place.
    Apply(SceneCamera.RotationViewProjection, rel, clipRel);
    for (int k = 0; k < 4; ++k) EXPECT_NEAR(clipRel[k], clip[k], 2e-3f);
  }
  // Transposing only moves elements, so the comparison is exact, with no tolerance.
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c)
      EXPECT_EQ(SceneCamera.ViewProjectionTransposed.m[r][c], SceneCamera.ViewProjection.m[c][r]);
}

}  // namespace
