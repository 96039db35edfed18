// The start-light gantry's queued instances: posts at the road's edges
// facing along the flat forward axis, lights and the stretched beam 45 units
// up, nothing in free ride.
#include "TrackFixtures.h"

#include "models/MoxModel.h"
#include "race/state/RaceModels.h"
#include "race/RaceSetup.h"
#include "race/state/RaceState.h"
#include "system/Camera.h"
#include "world/ModelDrawList.h"
#include "world/StartGantry.h"

#include <gtest/gtest.h>

namespace {

using namespace trackfixtures;

// Runs QueueStartGantry against a small track and inspects the entries it leaves in the global
// ModelDrawList. SetUp registers four models under numbers 20 to 23, InstallPoint shapes track
// point 1, and Find picks the queued entries back out by model number. The tables involved are
// global, so TearDown clears or restores them for the tests that follow.
class StartGantryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (int i = 0; i < 4; ++i) Models[20 + i] = &models_[i];
    savedCount_ = ModelCount;
    ModelCount = 24;
    RaceModels.GantryLeftPost = 20;
    RaceModels.GantryRightPost = 21;
    RaceModels.GantryBeam = 22;
    RaceModels.GantryLight = 23;
    ModelDrawList.Count = 0;
    RaceType = kRaceTypeRace;
  }
  void TearDown() override {
    for (int i = 0; i < 4; ++i) Models[20 + i] = nullptr;
    ModelCount = savedCount_;
    RaceModels = RaceStandardModels{};
    ModelDrawList.Count = 0;
    RaceType = 0;
    FreeTracks();
  }
  // One track point at (100, 5, 200) facing uphill along (3, 1, 4).
  void InstallPoint(std::int16_t left, std::int16_t right) {
    std::vector<TrackPoint> pts = Straight(4);
    TrackPoint& p = pts[1];
    p.Position = Triple(100, 5, 200);
    LookAtMatrix3(p.Orientation, 3, 1, 4);
    p.LeftLimit = left;
    p.RightLimit = right;
    Install(pts, false);
  }
  // Returns the nth entry of a model, counted from 0, or null. nth drops only on a match, because
  // && stops before nth-- when the model differs.
  const ModelInstance* Find(int model, int nth = 0) const {
    for (int i = 0; i < ModelDrawList.Count; ++i)
      if (ModelDrawList.Entries[i].ModelIndex == model && nth-- == 0) return &ModelDrawList.Entries[i];
    return nullptr;
  }
  static Triple At(const ModelInstance* e) { return Triple(e->X, e->Y, e->Z); }
  MoxModel models_[4];
  int savedCount_ = 0;
};

void ExpectNear(const Triple& a, const Triple& b) { EXPECT_LT((a - b).Length(), 1e-3f) << a.x << " " << a.y << " " << a.z; }

TEST_F(StartGantryTest, QueuesPostsLightsAndBeam) {
  InstallPoint(-400, 600);
  QueueStartGantry(1, false);
  ASSERT_EQ(ModelDrawList.Count, 5);
  const TrackPoint& p = Tracks.Points[1];
  const Triple l = p.Orientation.Column(0), up(0, 45, 0);
  Matrix3 posts;
  // The point itself faces (3, 1, 4); dropping the 1 keeps the posts upright on a slope.
  LookAtMatrix3(posts, 3, 0, 4);
  const ModelInstance* left = Find(20);
  const ModelInstance* right = Find(21);
  ASSERT_TRUE(left && right);
  // A limit of -400 puts the left post 40 units out, and 600 puts the right one 60 units out.
  ExpectNear(At(left), p.Position - l * 40);
  ExpectNear(At(right), p.Position + l * 60);
  for (int c = 0; c < 3; ++c) {
    ExpectNear(left->Orientation.Column(c), posts.Column(c));
    ExpectNear(right->Orientation.Column(c), posts.Column(c));
  }
  const ModelInstance* light0 = Find(23, 0);
  const ModelInstance* light1 = Find(23, 1);
  ASSERT_TRUE(light0 && light1);
  // The lights hang at half the posts' offsets: 40 / 2 = 20 and 60 / 2 = 30.
  ExpectNear(At(light0), p.Position - l * 20 + up);
  ExpectNear(At(light1), p.Position + l * 30 + up);
  EXPECT_EQ(light0->Orientation, p.Orientation);
  const ModelInstance* beam = Find(22);
  ASSERT_TRUE(beam);
  // Midway between the posts: (-40 + 60) / 2 = 10.
  ExpectNear(At(beam), p.Position + l * 10 + up);
  // The 80-unit beam stretched over 100 units of road.
  ExpectNear(beam->Orientation.Column(0), l * 1.25f);
  EXPECT_EQ(beam->Orientation.Column(2), p.Orientation.Column(2));
  for (int i = 0; i < ModelDrawList.Count; ++i) {
    EXPECT_EQ(ModelDrawList.Entries[i].DrawKind, 2);
    EXPECT_EQ(ModelDrawList.Entries[i].Scale, 1.0f);
  }
}

TEST_F(StartGantryTest, SymmetricLimitsCentreTheBeamOnThePoint) {
  InstallPoint(-500, 500);
  QueueStartGantry(1, true);
  const ModelInstance* beam = Find(22);
  ASSERT_TRUE(beam);
  // Posts at -50 and 50 average to 0, so just the height remains.
  ExpectNear(At(beam), Tracks.Points[1].Position + Triple(0, 45, 0));
}

TEST_F(StartGantryTest, NothingInFreeRideOrOffTheTrack) {
  InstallPoint(-500, 500);
  RaceType = kRaceTypeFreeRide;
  QueueStartGantry(1, true);
  EXPECT_EQ(ModelDrawList.Count, 0);
  // With a race set again, the index alone stops the next two calls: -1 and 4 lie just outside
  // points 0 to 3.
  RaceType = kRaceTypeRace;
  QueueStartGantry(-1, true);
  QueueStartGantry(4, true);
  EXPECT_EQ(ModelDrawList.Count, 0);
  // Models not loaded: nothing queued either.
  RaceModels = RaceStandardModels{};
  // Point and race type are valid here, so the empty model record is what keeps the list empty.
  QueueStartGantry(1, true);
  EXPECT_EQ(ModelDrawList.Count, 0);
}

}  // namespace
