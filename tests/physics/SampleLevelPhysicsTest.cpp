// The physics on the sample scenario, loaded as the race loads it: a
// car-like body stands on its wheels on the start straight, a box thrown
// into the pond floats, trees stand in the way, and the gathering finds the
// road under the start.
#include "LevelTestScene.h"
#include "graphics/TextureTestDevice.h"

#include "physics/CollisionWorld.h"
#include "physics/WaterBodies.h"
#include "race/effects/RaceEffects.h"
#include "race/RaceSession.h"
#include "race/state/RaceState.h"
#include "world/SampleScenario.h"
#include "world/Weather.h"
#include "support/ContentCache.h"

#include <gtest/gtest.h>

#include <cmath>

// The test programs build their files together: the file-local names of
// this file stay apart from those of the others in a named namespace.
namespace sample_level_physics_test {

namespace {

using namespace physics_test;

constexpr float kStep = 1.0f / 60.0f;

// A 1200 kg car-like body: a 1.8 x 0.6 x 4.2 m hull and four sprung wheels.
struct SampleCar {
  Convex shape;
  RigidBody body;
  WheelState wheels[4];
  float water = NoWaterLevel;
  explicit SampleCar(Triple position) {
    BuildConvexBox(Triple(1.8f, 0.6f, 4.2f), shape);
    InitRigidBody(body);
    body.Kind = kBodyCar;
    body.Shapes = &shape;
    SetBodyMass(body, 1200.0f / (1.8f * 0.6f * 4.2f), 1.4f);
    body.Position = position;
    body.WaterLevel = &water;
    UpdateBodyDerived(body);
    const float xs[4] = {-0.8f, 0.8f, -0.8f, 0.8f};
    const float zs[4] = {1.4f, 1.4f, -1.4f, -1.4f};
    for (int i = 0; i < 4; ++i) {
      WheelState& wh = wheels[i];
      wh.MountPoint = Triple(xs[i], -0.3f, zs[i]);
      wh.Axle = Triple(1, 0, 0);
      wh.SuspensionAxis = Triple(0, 1, 0);
      wh.Radius = 0.32f;
      wh.LowestPosition = -0.35f;
      wh.HighestPosition = 0.1f;
      wh.RestPosition = -0.3f;
      wh.Spring = 30000.0f;
      wh.Damper = 4000.0f;
      wh.AntiRoll = 1.0f;
      wh.Grip = 1.0f;
      wh.Friction = 1.0f;
      wh.SpinInertia = 1.0f;
      wh.BrakeTorque = 3000.0f;  // parked
    }
    body.Wheels = wheels;
    body.WheelCount = 4;
  }
};

// Keeps a body in the collision world for one scope.
struct InWorld {
  RigidBody& body;
  explicit InWorld(RigidBody& b) : body(b) { AddBodyToWorld(*CollisionWorld, body); }
  ~InWorld() {
    if (CollisionWorld != nullptr) RemoveBodyFromWorld(*CollisionWorld, body);
  }
  InWorld(const InWorld&) = delete;
  InWorld& operator=(const InWorld&) = delete;
};

class SampleLevelPhysics : public TextureDeviceTest {
 protected:
  void SetUp() override {
    savedRaceType_ = RaceType;
    savedViewports_ = ViewportCount;
    RaceType = 1;
    ViewportCount = 1;
    ScenarioWeather = ScenarioWeatherRecord{};
    ScenarioWeather.VariantFixed = 1;
    ScenarioWeather.Version = 1;
    InitScenarioConvexSlots();
    ASSERT_TRUE(testsupport::WriteCached(WriteSampleScenario, dir_.Path()));
    Start(false);
    ASSERT_TRUE(LoadScenario(kSampleScenarioName, 1, 0));
    CreateCollisionWorld();
    ResetCollisionWorld();
    // The boundary planes at the level's edges, as the race loader puts them.
    const float x = Scenario.Grid.Width * 512 * 0.1f;
    const float z = Scenario.Grid.Height * 512 * 0.1f;
    const Triple edges[kBoundaryPlaneCount] = {Triple(x, 0, 0), Triple(-x, 0, 0), Triple(0, 0, z), Triple(0, 0, -z)};
    for (int i = 0; i < kBoundaryPlaneCount; ++i) {
      BoundaryPlaneBodies[i]->Position = edges[i];
      UpdateBodyDerived(*BoundaryPlaneBodies[i]);
    }
    ResetEffects();
  }
  void TearDown() override {
    DestroyCollisionWorld();
    UnloadScenario();
    ResetEffects();
    RaceType = savedRaceType_;
    ViewportCount = savedViewports_;
    TextureDeviceTest::TearDown();
  }
  std::int32_t savedRaceType_ = 0;
  std::int32_t savedViewports_ = 1;
};

TEST_F(SampleLevelPhysics, CarStandsOnItsWheelsOnTheStartStraight) {
  const Triple start = Scenario.StartPosition * 0.1f;
  SampleCar car(start + Triple(0, 0.5f, 0));
  InWorld inWorld(car.body);
  // Half a minute to land and settle, then a minute standing.
  for (int i = 0; i < 5 * 60; ++i) StepPhysicsWorld(*CollisionWorld, kStep);
  ASSERT_TRUE(BodyFinite(car.body));
  const Triple settled = car.body.Position;
  float highest = -1e9f;
  float lowest = 1e9f;
  for (int i = 0; i < 60 * 60; ++i) {
    StepPhysicsWorld(*CollisionWorld, kStep);
    highest = std::max(highest, car.body.Position.y);
    lowest = std::min(lowest, car.body.Position.y);
  }
  ASSERT_TRUE(BodyFinite(car.body));
  EXPECT_LT((car.body.Position - settled).Length(), 0.01f);
  EXPECT_LT(highest - lowest, 0.01f);
  EXPECT_LT(car.body.LinearVelocity.Length(), 0.01f);
  EXPECT_EQ(car.body.WheelsInContact, 4);
  for (const WheelState& wh : car.wheels) {
    EXPECT_EQ(wh.Contact, 1);
    EXPECT_GT(wh.Position, wh.LowestPosition);
    EXPECT_LT(wh.Position, wh.HighestPosition);
    // On the level mesh: the hit triangle's flags name its material range.
    EXPECT_GE(wh.TriangleFlags, 0);
  }
  // Standing on its wheels, not lying on its hull: no hull contact.
  for (int i = 0; i < CollisionWorld->ContactCount; ++i)
    EXPECT_EQ(CollisionWorld->Contacts[i].Kind & 0x0F000000, 0x08000000) << i;
  EXPECT_GT(car.body.Matrix.Row(1).y, 0.99f);
}

SampleCar* FloatingCar = nullptr;
float FloatingTimer = 0.0f;

TEST_F(SampleLevelPhysics, BodyThrownIntoThePondFloats) {
  // A car without wheels, its hull only, thrown from the south shore.
  SampleCar car(Triple(-30.0f, 0.0f, 118.0f));
  car.body.WheelCount = 0;
  // The water surface under the drop point, from the gathering itself.
  {
    LevelBox probe(Triple(-30.0f, 0.0f, 118.0f));
    probe.body.Position.y = Scenario.StartPosition.y * 0.1f;
    TriMesh mesh;
    for (float y = -20.0f; y < 60.0f && probe.water == NoWaterLevel; y += 1.0f) {
      probe.body.Position.y = y;
      GatherMeshTriangles(mesh, probe.body, 2.0f);
    }
    ASSERT_GT(probe.water, NoWaterLevel) << "the pond lies under the drop point";
    car.body.Position.y = probe.water * 0.1f + 3.0f;
  }
  const float surface = car.body.Position.y - 3.0f;
  car.body.LinearVelocity = Triple(0, 0, 6.0f);
  UpdateBodyDerived(car.body);
  InWorld inWorld(car.body);
  FloatingCar = &car;
  FloatingTimer = 0.0f;
  const WaterOwnerList saved = WaterOwnerLists[kWaterOwnersCars];
  WaterOwnerLists[kWaterOwnersCars] = {[] { return 1; }, [](int, WaterOwner& o) {
                                         o.Body = &FloatingCar->body;
                                         o.Level = &FloatingCar->water;
                                         o.SplashTimer = &FloatingTimer;
                                         return true;
                                       }};
  RaceClock = 0.0f;
  bool splashed = false;
  bool wet = false;
  for (int i = 0; i < 20 * 60; ++i) {
    RaceClock += kStep;
    UpdateCarBodies(kStep);
    StepPhysicsWorld(*CollisionWorld, kStep);
    wet = wet || car.water > NoWaterLevel;
    splashed = splashed || Particles.Live > 0;
  }
  WaterOwnerLists[kWaterOwnersCars] = saved;
  FloatingCar = nullptr;
  ASSERT_TRUE(BodyFinite(car.body));
  EXPECT_TRUE(wet);
  EXPECT_TRUE(splashed) << "it hit the water at more than 4 m/s";
  // Floating: near the surface, not on the pond's floor 4 m down.
  EXPECT_NEAR(car.body.Position.y, surface, 0.6f);
  EXPECT_LT(std::fabs(car.body.LinearVelocity.y), 0.2f);
  EXPECT_GT(car.water, NoWaterLevel) << "still in the water";
}

TEST_F(SampleLevelPhysics, GatheringFindsTheRoadAndTheTrees) {
  const Triple start = Scenario.StartPosition * 0.1f;
  SampleCar car(start);
  TriMesh& mesh = *LevelTriMesh;
  GatherMeshTriangles(mesh, car.body, 3.0f);
  EXPECT_GT(mesh.TriangleCount, 0);
  EXPECT_FLOAT_EQ(car.water, NoWaterLevel);
  // Every tree placement gives its trunk to a car standing beside it.
  int trees = 0;
  int found = 0;
  for (const ObjectPlacement& p : Scenario.Placements) {
    const LevelObject& o = Scenario.Objects[static_cast<std::size_t>(p.Object)];
    if (o.Type != kObjectTypeTree || o.ModelIndex < 0) continue;
    ++trees;
    SampleCar beside(p.Position * 0.1f + Triple(1.5f, 1.0f, 0));
    mesh.SceneryShapeCount = 0;
    GatherSceneryShapes(beside.body, mesh, 3.0f);
    bool near = false;
    for (int i = 0; i < mesh.SceneryShapeCount; ++i)
      near = near || (mesh.SceneryShapes[i].WorldPosition - p.Position * 0.1f).Length() < 10.0f;
    found += near;
  }
  EXPECT_GT(trees, 10);
  EXPECT_EQ(found, trees);
}

}  // namespace

}  // namespace sample_level_physics_test
