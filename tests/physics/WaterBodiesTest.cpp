// Bodies in water: the buoyancy and drag impulses at the submerged hull
// vertices, the splashes, the reset on the first dry step, and the walk over
// the owners' lists.
#include "LevelTestScene.h"

#include "physics/WaterBodies.h"
#include "race/effects/RaceEffects.h"
#include "race/RaceSession.h"
#include "race/state/RaceState.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

using namespace physics_test;

constexpr float kDt = 1.0f / 60.0f;

// A 1 m box of the given mass, its centre at height y; turned onto a corner
// its lowest vertex lies 0.866 m below the centre and the next three 0.289 m.
struct FloatBox {
  BoxBody box;
  FloatBox(float mass, float y, Triple velocity = Triple(), bool onCorner = false)
      : box(Triple(3, y, 4), Triple(1, 1, 1), onCorner ? Triple(1, 0, -1) * (2.186276f / std::sqrt(2.0f)) : Triple()) {
    ScaleBodyMass(box.body, mass);
    UpdateBodyDerived(box.body);
    box.body.LinearVelocity = velocity;
  }
  RigidBody& body() { return box.body; }
  // Heights of the hull's vertices relative to the centre, sorted.
  std::vector<float> VertexHeights() const {
    std::vector<float> h;
    for (int i = 0; i < box.shape.VertexCount; ++i) {
      Triple w;
      Matrix3TransformVector(w, box.body.Matrix, box.shape.Vertices[i]);
      h.push_back(w.y);
    }
    std::sort(h.begin(), h.end());
    return h;
  }
};

struct BuoyancyCase {
  const char* name;
  float mass;
  float centre;  // height of the box centre; the water surface is at 0
  Triple velocity;
  Triple expectedChange;  // of the linear velocity, in units of dt x 4/3 / 8
};

// One vertex under water, on a body that does not turn yet: the impulse at
// it is exactly the formula's, a share of 1/8 of the body's mass.
TEST(WaterBodies, SubmergedVertexGetsLiftAndDrag) {
  const float light = (9.81f - (1.5f - 0.002f * 100.0f)) * 0.75f;
  const BuoyancyCase cases[] = {
      // The corner 0.536 m deep: full depth factor.
      {"heavy, deep, at rest", 1000.0f, 0.33f, Triple(), Triple(0, 11.81f, 0)},
      {"exactly 500 kg counts as heavy", 500.0f, 0.33f, Triple(), Triple(0, 11.81f, 0)},
      {"light, deep, at rest", 100.0f, 0.33f, Triple(), Triple(0, light, 0)},
      // The corner 0.2 m deep: depth factor 0.4.
      {"heavy, shallow", 1000.0f, 0.666f, Triple(), Triple(0, 11.81f * 0.4f, 0)},
      {"heavy, sliding at 3 m/s", 1000.0f, 0.33f, Triple(3, 0, 0),
       Triple(-1.5f * ((3.0f - 2.2f) * 0.02f + 1.0f) * 3.0f, 11.81f, 0)},
      {"slow: no drag", 1000.0f, 0.33f, Triple(0.15f, 0, 0), Triple(0, 11.81f, 0)},
      {"sinking at 1 m/s is braked", 1000.0f, 0.33f, Triple(0, -1, 0), Triple(0, -1.0f * -1.5f * 0.4f + 11.81f, 0)},
  };
  for (const BuoyancyCase& c : cases) {
    FloatBox f(c.mass, c.centre, c.velocity, true);
    const std::vector<float> heights = f.VertexHeights();
    ASSERT_NEAR(heights[0], -0.866f, 1e-3f);
    ASSERT_NEAR(heights[1], -0.289f, 1e-3f);
    float level = 0.0f;
    float timer = 0.0f;
    EXPECT_TRUE(WaterBodyStep(f.body(), level, timer, kDt)) << c.name;
    const Triple change = (f.body().LinearVelocity - c.velocity) / (kDt * 1.3333334f / 8.0f);
    EXPECT_NEAR((change - c.expectedChange).Length(), 0.0f, 2e-3f) << c.name << " " << change.x << " " << change.y;
    EXPECT_FLOAT_EQ(level, 0.0f) << c.name << ": the level stays while in water";
  }
}

TEST(WaterBodies, AFloatingBodyRisesAndSettles) {
  // A 1000 kg box let go 1 m under water comes up and floats, its centre
  // near the surface (its density is that of water).
  FloatBox f(1000.0f, -1.0f);
  float level = 0.0f;
  float timer = 0.0f;
  for (int i = 0; i < 600; ++i) {
    ASSERT_TRUE(WaterBodyStep(f.body(), level, timer, kDt)) << i;
    f.body().LinearVelocity += Triple(0, -kGravity * kDt, 0);
    IntegrateBody(f.body(), kDt);
  }
  EXPECT_TRUE(BodyFinite(f.body()));
  EXPECT_NEAR(f.body().Position.y, 0.0f, 0.5f);
  EXPECT_LT(f.body().LinearVelocity.Length(), 0.5f);
  EXPECT_LT(f.body().AngularVelocity.Length(), 0.5f);
}

TEST(WaterBodies, NothingHappensWithoutWaterOrWhileAsleep) {
  const struct {
    const char* name;
    float level;
    std::uint8_t awake;
    int sleep;
  } cases[] = {
      {"no water met", NoWaterLevel, 1, kSleepAwake},
      {"below the lowest level", -6000.0f, 1, kSleepAwake},
      {"asleep", 0.0f, 1, kSleepAsleep},
      {"just asleep", 0.0f, 1, kSleepJustAsleep},
      {"not awake", 0.0f, 0, kSleepAwake},
  };
  for (const auto& c : cases) {
    FloatBox f(1000.0f, -2.0f);
    f.body().Awake = c.awake;
    f.body().SleepState = c.sleep;
    float level = c.level;
    float timer = 7.0f;
    EXPECT_FALSE(WaterBodyStep(f.body(), level, timer, kDt)) << c.name;
    EXPECT_EQ(f.body().LinearVelocity, Triple()) << c.name;
    EXPECT_FLOAT_EQ(level, c.level) << c.name;
    EXPECT_FLOAT_EQ(timer, 7.0f) << c.name;
  }
}

TEST(WaterBodies, FirstDryStepResetsTheLevel) {
  // The water surface 1 m below a box whose bottom is 0.5 m below its centre.
  FloatBox dry(1000.0f, 1.0f);
  float level = 0.0f;
  float timer = 5.0f;
  EXPECT_FALSE(WaterBodyStep(dry.body(), level, timer, kDt));
  EXPECT_FLOAT_EQ(level, NoWaterLevel);
  EXPECT_FLOAT_EQ(timer, 0.0f);
  EXPECT_EQ(dry.body().LinearVelocity, Triple());
  // A ball has no hull vertices: it never floats, however deep.
  SphereBody ball(Triple(0, -3, 0), 0.5f);
  level = 0.0f;
  EXPECT_FALSE(WaterBodyStep(ball.body, level, timer, kDt));
  EXPECT_FLOAT_EQ(level, NoWaterLevel);
  EXPECT_TRUE(BodyFinite(ball.body));
}

class WaterSplashes : public ::testing::Test {
 protected:
  void SetUp() override {
    savedViewports_ = ViewportCount;
    savedClock_ = RaceClock;
    ViewportCount = 1;
    RaceClock = 10.0f;
    ResetEffects();
  }
  void TearDown() override {
    ResetEffects();
    ViewportCount = savedViewports_;
    RaceClock = savedClock_;
  }
  int Count(int kind) const {
    int n = 0;
    for (const Particle& p : Particles.Entries) n += p.Kind == kind ? 1 : 0;
    return n;
  }
  std::int32_t savedViewports_ = 1;
  float savedClock_ = 0.0f;
};

TEST_F(WaterSplashes, FastHeavyBodiesSplashAtTheSurface) {
  const struct {
    const char* name;
    float mass;
    float centre;
    Triple velocity;
    int rounds;
  } cases[] = {
      // Interval 1 / (6 x 1000 x 0.01) = 1/60 s: one round per frame.
      {"heavy at 6 m/s", 1000.0f, 0.0f, Triple(6, 0, 0), 1},
      // Interval 1/600 s: ten rounds in a frame.
      {"heavy at 60 m/s", 1000.0f, 0.0f, Triple(0, 0, 60), 10},
      // Interval 0.001 s at most 1000 rounds a second: 17 in a frame.
      {"very heavy and fast", 20000.0f, 0.0f, Triple(30, 0, 0), 17},
      {"at 4 m/s no splash", 1000.0f, 0.0f, Triple(4, 0, 0), 0},
      {"light at 6 m/s: too long an interval", 100.0f, 0.0f, Triple(6, 0, 0), 0},
      {"deep under, no vertex near the surface", 1000.0f, -2.0f, Triple(6, 0, 0), 0},
  };
  for (const auto& c : cases) {
    ResetEffects();
    FloatBox f(c.mass, c.centre, c.velocity);
    float level = 0.0f;
    float timer = 0.0f;
    EXPECT_TRUE(WaterBodyStep(f.body(), level, timer, kDt)) << c.name;
    EXPECT_NEAR(Count(5), c.rounds, 1) << c.name;
    EXPECT_EQ(Count(6), 2 * Count(5)) << c.name;
    for (const Particle& p : Particles.Entries) {
      if (p.Kind != 5 && p.Kind != 6) continue;
      EXPECT_FLOAT_EQ(p.Position.y, 0.0f) << c.name << ": on the water surface";
      EXPECT_NEAR(p.Position.x, 30.0f, 0.51f) << c.name;
      EXPECT_NEAR(p.Position.z, 40.0f, 0.51f) << c.name;
      EXPECT_EQ(p.Colour, 0xe0f0ffu);
    }
  }
}

TEST_F(WaterSplashes, TimerFollowsTheRaceClock) {
  FloatBox f(1000.0f, 0.0f, Triple(6, 0, 0));
  float level = 0.0f;
  float timer = 100.0f;  // far ahead: lowered to the clock plus one interval
  WaterBodyStep(f.body(), level, timer, kDt);
  EXPECT_EQ(Count(5), 0);
  // (The water has slowed the body a little: the interval is a little longer.)
  EXPECT_LE(timer, RaceClock + 0.02f);
  EXPECT_GT(timer, RaceClock);
  // Far behind: raised to the clock less the step, so a long pause throws no burst.
  timer = -100.0f;
  WaterBodyStep(f.body(), level, timer, kDt);
  EXPECT_LE(Count(5), 2);
  EXPECT_GE(timer, RaceClock);
}

// Owner lists of the test's own: two cars (the second not in use) and one
// loose object.
struct Owners {
  FloatBox cars[2] = {FloatBox(1000.0f, -2.0f), FloatBox(1000.0f, -2.0f)};
  float carLevels[2] = {0.0f, 0.0f};
  float carTimers[2] = {0.0f, 0.0f};
  Triple carFields[2] = {Triple(1, 2, 3), Triple(1, 2, 3)};
  FloatBox loose = FloatBox(50.0f, 3.0f);
  float looseLevel = 0.0f;
  float looseTimer = 0.0f;
};
Owners* TheOwners = nullptr;

TEST(WaterBodies, UpdateCarBodiesWalksTheOwnerLists) {
  Owners owners;
  TheOwners = &owners;
  const WaterOwnerList saved[kWaterOwnerListCount] = {WaterOwnerLists[0], WaterOwnerLists[1], WaterOwnerLists[2],
                                                      WaterOwnerLists[3]};
  WaterOwnerLists[kWaterOwnersCars] = {[] { return 2; }, [](int i, WaterOwner& o) {
                                         if (i != 0) return false;  // car 1 is not in the race
                                         o.Body = &TheOwners->cars[i].body();
                                         o.Level = &TheOwners->carLevels[i];
                                         o.SplashTimer = &TheOwners->carTimers[i];
                                         o.ClearedInWater = &TheOwners->carFields[i];
                                         return true;
                                       }};
  WaterOwnerLists[kWaterOwnersTraffic] = {[] { return 3; }, nullptr};  // no records yet
  WaterOwnerLists[kWaterOwnersLoose] = {[] { return 1; }, [](int, WaterOwner& o) {
                                          o.Body = &TheOwners->loose.body();
                                          o.Level = &TheOwners->looseLevel;
                                          o.SplashTimer = &TheOwners->looseTimer;
                                          return true;
                                        }};
  UpdateCarBodies(kDt);
  EXPECT_GT(owners.cars[0].body().LinearVelocity.y, 0.0f);
  EXPECT_EQ(owners.carFields[0], Triple()) << "cleared while in water";
  EXPECT_EQ(owners.cars[1].body().LinearVelocity, Triple());
  EXPECT_EQ(owners.carFields[1], Triple(1, 2, 3));
  EXPECT_FLOAT_EQ(owners.looseLevel, NoWaterLevel) << "the loose object is above the water";
  for (int i = 0; i < kWaterOwnerListCount; ++i) WaterOwnerLists[i] = saved[i];
  TheOwners = nullptr;
}

}  // namespace
