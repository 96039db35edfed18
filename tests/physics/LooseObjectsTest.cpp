// Loose objects: recycling the oldest with its scenery object put back,
// knocking scenery loose around a car, the draw range and restoring bodies.
#include "models/ModelTestDevice.h"

#include "physics/CollisionWorld.h"
#include "physics/Convex.h"
#include "physics/LooseObjects.h"
#include "race/RaceSession.h"
#include "system/Camera.h"
#include "vehicles/Cars.h"
#include "world/ModelDrawList.h"
#include "world/Scenario.h"

#include <gtest/gtest.h>

namespace {

// Walks the world's linked list of bodies, so a body added twice or left behind shows up as a
// changed count; the tests compare counts taken before and after a step.
int WorldBodyCount() {
  int n = 0;
  for (auto* node = CollisionWorld->Bodies.First; node != nullptr; node = node->Next) ++n;
  return n;
}

// Gives each test a loaded model, a fresh collision world and two object types sharing that model,
// one that can come loose and one that cannot. The scenario lists, the grid and the car count are
// globals, so they are copied first and put back afterwards.
class LooseObjectsTest : public ModelDeviceTest {
 protected:
  void SetUp() override {
    ModelDeviceTest::SetUp();
    Put("obj\\pylon.mox", EncodeMox(QuadModel(1)));
    model_ = LoadMoxModel("obj\\pylon.mox", "obj", false, nullptr, nullptr);
    ASSERT_GE(model_, 0);
    CreateCollisionWorld();
    ResetCollisionWorld();
    savedObjects_ = Scenario.Objects;
    savedPlacements_ = Scenario.Placements;
    savedGrid_ = Scenario.Grid;
    savedCarCount_ = CarCount;
    Scenario.Objects.assign(2, LevelObject{});
    Scenario.Objects[0].ModelIndex = static_cast<std::int16_t>(model_);
    Scenario.Objects[0].Kind = 1;
    Scenario.Objects[0].KickSample = 7;
    Scenario.Objects[1].ModelIndex = static_cast<std::int16_t>(model_);
    Scenario.Objects[1].Kind = -2;  // never comes loose
    Scenario.Placements.clear();
    ClearLooseObjects();
  }
  void TearDown() override {
    // Must come first: clearing marks knocked placements as back in place and takes the bodies out
    // of the world, so it needs the test's placements and the collision world still there.
    ClearLooseObjects();
    Scenario.Objects = savedObjects_;
    Scenario.Placements = savedPlacements_;
    Scenario.Grid = savedGrid_;
    CarCount = savedCarCount_;
    DestroyCollisionWorld();
    ModelDeviceTest::TearDown();
  }
  int model_ = -1;
  std::vector<LevelObject> savedObjects_;
  std::vector<ObjectPlacement> savedPlacements_;
  LevelGrid savedGrid_;
  std::int32_t savedCarCount_ = 0;
};

TEST_F(LooseObjectsTest, The65thRecyclesTheOldestAndPutsItsSceneryBack) {
  Scenario.Placements.assign(1, ObjectPlacement{});
  LooseObject* first = SpawnKickedObject(0, 1.0f);
  ASSERT_NE(first, nullptr);
  // Ties the record to placement 0, so that recycling it knows which placement's Removed flag to
  // clear.
  first->Source = kLooseFromPlacement;
  first->SceneryIndex = 0;
  Scenario.Placements[0].Removed = 1;
  EXPECT_EQ(first->KickSample, 7);
  EXPECT_EQ(first->Body.Owner, first);
  // Starts at 1 because the kicked object already holds the first record; this fills the table
  // exactly, without recycling yet.
  for (int i = 1; i < kMaxLooseObjects; ++i)
    SpawnLooseObject(model_, 0, static_cast<float>(i) * 20.0f, 10.0f, 0.0f, Matrix3::Identity(), 1.0f);
  EXPECT_EQ(LooseObjectsInUse, kMaxLooseObjects);
  // Counted with the table full: recycling must take out the old body as it adds the new one, so
  // the count stays level.
  const int bodies = WorldBodyCount();
  LooseObject* recycled = SpawnLooseObject(model_, 0, 0.0f, 10.0f, 0.0f, Matrix3::Identity(), 1.0f);
  EXPECT_EQ(recycled, first) << "the oldest record";
  EXPECT_EQ(Scenario.Placements[0].Removed, 0) << "the scenery object is back in place";
  EXPECT_EQ(LooseObjectsInUse, kMaxLooseObjects);
  EXPECT_EQ(WorldBodyCount(), bodies);
  // The old link to the placement is gone, so a later clear or recycle does not touch that scenery
  // for this object.
  EXPECT_EQ(recycled->Source, kLooseFromVehicle);
  // The next one takes the second oldest.
  EXPECT_EQ(SpawnLooseObject(model_, 0, 0, 10, 0, Matrix3::Identity(), 1.0f), &LooseObjects[1]);
}

TEST_F(LooseObjectsTest, ATypeWithNegativeKindNeverComesLoose) {
  EXPECT_EQ(SpawnKickedObject(1, 1.0f), nullptr);
  // Only types 0 and 1 exist, so 5 is past the end and -1 before the start; both are refused like
  // the negative kind, and no record is used up.
  EXPECT_EQ(SpawnKickedObject(5, 1.0f), nullptr);
  EXPECT_EQ(SpawnKickedObject(-1, 1.0f), nullptr);
  EXPECT_EQ(LooseObjectsInUse, 0);
}

TEST_F(LooseObjectsTest, AnObjectExactly4000UnitsAwayIsNotDrawn) {
  Camera camera;
  Camera* saved = CurrentCamera;
  CurrentCamera = &camera;
  struct Row {
    float distance;
    int drawn;
  };
  for (const Row row : {Row{3999.9f, 1}, Row{4000.0f, 0}}) {
    // Without this the object at 3999.9 would still be drawn in the second row and hide the result
    // for 4000, where the limit itself is already out of range.
    ClearLooseObjects();
    ModelDrawList.Count = 0;
    SpawnLooseObject(model_, 0, row.distance, 0, 0, Matrix3::Identity(), 1.0f);
    DrawLooseObjects();
    EXPECT_EQ(ModelDrawList.Count, row.drawn) << row.distance;
  }
  ModelDrawList.Count = 0;
  // The camera is a local of this test, so the global pointer must not outlive it.
  CurrentCamera = saved;
}

TEST_F(LooseObjectsTest, RestoringBodiesTwiceAddsEachBodyOnce) {
  LooseObject* o = SpawnLooseObject(model_, 0, 0, 10, 0, Matrix3::Identity(), 1.0f);
  o->Velocity = Triple(1, 0, 0);
  InitLooseObjectBody(*o);
  EXPECT_EQ(o->Body.Kind, kBodyLoose);
  EXPECT_EQ(o->Body.Group, 8);
  EXPECT_GT(o->Body.Mass, 0.0f);
  EXPECT_EQ(o->Body.Heavy, o->Body.Mass >= 40.0f ? 1 : 0);
  const int bodies = WorldBodyCount();
  // A replay fetch clears the world; the player refills the records.
  RemoveBodyFromWorld(*CollisionWorld, o->Body);
  // The first call adds the missing body again; the second must notice it is already in the list.
  RestoreLooseObjectBodies();
  RestoreLooseObjectBodies();
  EXPECT_EQ(WorldBodyCount(), bodies);
  EXPECT_EQ(LooseObjectsInUse, 1);
  ClearLooseObjects();
  EXPECT_EQ(WorldBodyCount(), bodies - 1);
}

TEST_F(LooseObjectsTest, ACarKnocksAPlacementLooseUnlessItHasFinished) {
  // One cell of the grid around the origin holds one placement.
  Scenario.Grid.Width = 2;
  Scenario.Grid.Height = 2;
  Scenario.Grid.Cells.assign(4, LevelCell{});
  ObjectPlacement pylon;
  pylon.Object = 0;
  pylon.Position = Triple(10, 0, 10);
  Scenario.Placements.assign(1, pylon);
  // Cell 3 is column 1, row 1 of the 2 x 2 grid, the quarter with positive x and z, where the
  // pylon at (10, 10) stands.
  Scenario.Grid.Cells[3].FirstPlacement = 0;
  Scenario.Grid.Cells[3].PlacementCount = 1;

  CarCount = 1;
  CarRecord& car = Cars[0];
  // The car table is global, and the hull given to its body below is a local, so the whole record
  // is put back at the end.
  const CarRecord savedCar = car;
  Convex hull;
  BuildConvexBox(Triple(2, 1, 4), hull);
  InitRigidBody(car.Body);
  car.Body.Shapes = &hull;
  car.Body.Position = Triple(1.0f, 0.0f, 1.0f);  // 10 units: on the pylon
  UpdateBodyDerived(car.Body);
  car.ModelRadius = 25.0f;
  car.CarIndex = 0;
  RaceFrameTime = 0.02f;

  // The finished case runs first because it leaves the pylon standing, so the next call differs
  // only in this flag.
  car.Finished = 1;
  UpdateLooseObjects();
  EXPECT_EQ(LooseObjectsInUse, 0) << "a finished car knocks nothing loose";
  car.Finished = 0;
  UpdateLooseObjects();
  ASSERT_EQ(LooseObjectsInUse, 1);
  EXPECT_EQ(Scenario.Placements[0].Removed, 1);
  EXPECT_EQ(LooseObjects[0].Source, kLooseFromPlacement);
  EXPECT_EQ(LooseObjects[0].Position, pylon.Position);
  EXPECT_EQ(car.Crash.KickCount, 1);
  UpdateLooseObjects();
  EXPECT_EQ(LooseObjectsInUse, 1) << "a loose placement is not knocked twice";
  // Far away, nothing.
  ClearLooseObjects();
  EXPECT_EQ(Scenario.Placements[0].Removed, 0);
  // 30 m is 300 units, 290 from the pylon on both axes. The pylon was just put back, so it is
  // there to be knocked and only the distance keeps it in place.
  car.Body.Position = Triple(30.0f, 0.0f, 30.0f);
  UpdateLooseObjects();
  EXPECT_EQ(LooseObjectsInUse, 0);
  car.Body.Shapes = nullptr;
  car = savedCar;
}

}  // namespace
