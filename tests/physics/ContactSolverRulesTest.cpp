#include "PhysicsTestScene.h"

#include "physics/ContactSolver.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

// The test programs build their files together: the file-local names of
// this file stay apart from those of the others in a named namespace.
namespace contact_solver_rules_test {

namespace {

using namespace physics_test;

constexpr float kStep = 1.0f / 60.0f;

TEST(ContactSolverRules, EmptyStepRunsFivePassesAndIntegratesForcesOnce) {
  SceneWorld w;
  SphereBody ball(Triple(0, 10, 0));
  AddBodyToWorld(w.world, ball.body);
  StepPhysicsWorld(w.world, kStep);
  EXPECT_EQ(w.world.ContactPasses, 5);
  EXPECT_EQ(w.world.RestitutionIterations, 1);
  EXPECT_NEAR(ball.body.LinearVelocity.y, -kGravity * kStep, 1e-6f);
}

TEST(ContactSolverRules, RelaxationGrowsToTwoThirdsAndStays) {
  EXPECT_NEAR(ContactRelaxation(0), -29.0f / 30.0f, 1e-6f);
  EXPECT_NEAR(ContactRelaxation(5), -24.0f / 30.0f, 1e-6f);
  EXPECT_EQ(ContactRelaxation(10), -0.66f);
  EXPECT_EQ(ContactRelaxation(29), -0.66f);
}

struct RestitutionCase {
  const char* name;
  float approach;  // m/s
  float restitution;
  bool bounces;
};

TEST(ContactSolverRules, RestitutionNeedsAnApproachAndACoefficient) {
  const RestitutionCase cases[] = {
      {"fast", 2.0f, 0.5f, true},
      {"slower than 0.05 m/s", 0.04f, 0.5f, false},
      {"no restitution", 2.0f, 0.0f, false},
  };
  for (const RestitutionCase& c : cases) {
    SceneWorld w;
    SphereBody ball(Triple(0, 0.5f, 0));
    ball.body.Restitution = c.restitution;
    ball.body.LinearVelocity = Triple(0, -c.approach, 0);
    BeginPhysicsStep(w.world);
    AddContact(Triple(0, -1, 0), w.world, Triple(), &ball.body, nullptr, -0.001f, kKindBallPlane);
    ASSERT_GT(w.world.ContactCount, 0);
    for (int i = 0; i < w.world.ContactCount; ++i) w.world.Contacts[i].Restitution = c.restitution;
    // Prepared by the solver itself: run only the restitution loop's first pass.
    SolveContacts(w.world, 0.0f);
    EXPECT_EQ(w.world.RestitutionIterations > 1, c.bounces) << c.name;
    if (c.bounces) {
      EXPECT_NEAR(ball.body.LinearVelocity.y, c.approach * c.restitution, 0.05f) << c.name;
    }
  }
}

struct FrictionCase {
  const char* name;
  Triple size;  // of the other body, density 100
  int partners;
  float friction;
};

TEST(ContactSolverRules, LightObjectLosesFrictionAgainstAWheeledBody) {
  const FrictionCase cases[] = {
      {"light, touching two bodies", Triple(0.3f, 0.3f, 0.3f), 2, 0.0f},
      {"light, touching only the car", Triple(0.3f, 0.3f, 0.3f), 1, 1.0f},
      {"heavy (120 kg)", Triple(1, 1.2f, 1), 2, 1.0f},
  };
  for (const FrictionCase& c : cases) {
    SceneWorld w;
    BoxBody car(Triple(0, 1, 0));
    WheelState wheel;
    car.body.Wheels = &wheel;
    car.body.WheelCount = 1;
    BoxBody other(Triple(0, 2, 0), c.size);
    BeginPhysicsStep(w.world);
    other.body.ContactPartners = c.partners;
    AddContact(Triple(0, 1, 0), w.world, Triple(0, 1.5f, 0), &car.body, &other.body, -0.01f, kKindConvexConvex);
    SolveContacts(w.world, kStep);
    EXPECT_EQ(w.world.Contacts[0].Friction, c.friction) << c.name;
  }
}

TEST(ContactSolverRules, WheelFarAboveItsBumpStopIsPutBackWithItsContact) {
  SceneWorld w;
  BoxBody car(Triple(0, 1, 0));
  WheelState wheel;
  wheel.SuspensionAxis = Triple(0, 1, 0);
  wheel.Axle = Triple(1, 0, 0);
  wheel.LowestPosition = -0.3f;
  wheel.HighestPosition = 0.1f;
  wheel.Radius = 0.3f;
  car.body.Wheels = &wheel;
  car.body.WheelCount = 1;
  // At its bump stop in the step before, the body falling onto the ground
  // fast enough for the wheel to reach the clamp within this step.
  wheel.FreePosition = wheel.HighestPosition;
  car.body.LinearVelocity = Triple(0, -30.0f, 0);
  BeginPhysicsStep(w.world);
  AddWheelContact(Triple(0, -1, 0), Triple(0, 0.2f, 0), w.world, car.body, nullptr, 1.0f, kKindWheelPlane | 0, 0, 0, -1);
  SolveContacts(w.world, kStep);
  EXPECT_NEAR(wheel.Position, 0.6f, 1e-6f);
  EXPECT_NEAR(w.world.Contacts[0].Point.y, 0.2f - 0.4f, 1e-6f);
  EXPECT_EQ(wheel.OnBumpStop, 1);
}

// Ground that rises under a wheel faster than the body moves onto it (a
// step, the top of a kerb) lifts the wheel by at most the climbing speed
// plus the body's approach per step; ground within that, and ground that
// falls away, puts the wheel where the probe found it.
TEST(ContactSolverRules, WheelClimbsAStepOverSeveralSteps) {
  struct Case {
    const char* name;
    float before;    // the wheel's position in the step before
    float probe;     // where this step's probe puts it
    float approach;  // the body's speed toward the ground (m/s)
    float expected;
  };
  const Case cases[] = {
      {"a step up", -0.2f, 0.05f, 0.0f, -0.2f + kWheelClimbSpeed * kStep},
      {"a step up beyond the bump stop", -0.2f, 0.3f, 0.0f, -0.2f + kWheelClimbSpeed * kStep},
      {"a step up while the body sinks", -0.2f, 0.05f, 0.6f, -0.2f + (0.6f + kWheelClimbSpeed) * kStep},
      {"a rise within the climb", -0.2f, -0.2f + 0.5f * kWheelClimbSpeed * kStep, 0.0f,
       -0.2f + 0.5f * kWheelClimbSpeed * kStep},
      {"a landing", -0.3f, -0.2f, 6.0f, -0.2f},
      {"a step down", 0.0f, -0.25f, 0.0f, -0.25f},
  };
  for (const Case& c : cases) {
    SceneWorld w;
    BoxBody car(Triple(0, 1, 0));
    car.body.LinearVelocity = Triple(0, -c.approach, 0);
    WheelState wheel;
    wheel.SuspensionAxis = Triple(0, 1, 0);
    wheel.Axle = Triple(1, 0, 0);
    wheel.LowestPosition = -0.3f;
    wheel.HighestPosition = 0.1f;
    wheel.RestPosition = -0.3f;
    wheel.Spring = 20000.0f;
    wheel.Radius = 0.3f;
    wheel.FreePosition = c.before;
    car.body.Wheels = &wheel;
    car.body.WheelCount = 1;
    BeginPhysicsStep(w.world);
    AddWheelContact(Triple(0, -1, 0), Triple(0, 0.2f, 0), w.world, car.body, nullptr, c.probe, kKindWheelPlane | 0, 0,
                    0, -1);
    SolveContacts(w.world, kStep);
    EXPECT_NEAR(wheel.Position, c.expected, 1e-5f) << c.name;
    // The spring pushes as the climbed position says, and only a wheel
    // that reached its stop stands on it.
    const float x = std::clamp((c.expected - wheel.RestPosition) / 0.4f, 0.0f, 1.0f);
    EXPECT_NEAR(wheel.SuspensionForce, std::max(2.0f * x * x * wheel.Spring, 0.0f), 1.0f) << c.name;
    EXPECT_EQ(wheel.OnBumpStop, 0) << c.name;
  }
}

TEST(ContactSolverRules, WheelBelowRestGetsOnlyTheDamper) {
  SceneWorld w;
  BoxBody car(Triple(0, 1, 0));
  car.body.LinearVelocity = Triple(0, -0.5f, 0);
  WheelState wheel;
  wheel.SuspensionAxis = Triple(0, 1, 0);
  wheel.Axle = Triple(1, 0, 0);
  wheel.LowestPosition = -0.3f;
  wheel.HighestPosition = 0.1f;
  wheel.RestPosition = 0.0f;
  wheel.Spring = 50000.0f;
  wheel.Damper = 100.0f;
  wheel.Radius = 0.3f;
  car.body.Wheels = &wheel;
  car.body.WheelCount = 1;
  BeginPhysicsStep(w.world);
  AddWheelContact(Triple(0, -1, 0), Triple(0, 0.2f, 0), w.world, car.body, nullptr, -0.1f, kKindWheelPlane | 0, 0, 0,
                  -1);
  SolveContacts(w.world, kStep);
  EXPECT_EQ(w.world.Contacts[0].Depth, 0.0f);  // the compression term
  EXPECT_NEAR(wheel.SuspensionForce, 0.5f * 100.0f, 1e-3f);
}

TEST(ContactSolverRules, BrakeStopsTheSpinAndKeepsTheRest) {
  SceneWorld w;
  BoxBody car(Triple(0, 5, 0));
  WheelState wheel;
  wheel.SpinInertia = 2.0f;
  wheel.SpinRate = 10.0f;       // momentum 20
  wheel.BrakeTorque = 3000.0f;  // 50 per step at 60 Hz
  car.body.Wheels = &wheel;
  car.body.WheelCount = 1;
  AddBodyToWorld(w.world, car.body);
  DriveAndBrakeWheels(w.world, kStep);
  EXPECT_EQ(wheel.SpinRate, 0.0f);
  EXPECT_NEAR(wheel.RemainingBrake, 3000.0f * kStep - 20.0f, 1e-3f);
}

TEST(ContactSolverRules, ThrottleWakesASleepingCar) {
  SceneWorld w;
  BoxBody car(Triple(0, 5, 0));
  WheelState wheel;
  wheel.SpinInertia = 1.0f;
  wheel.DriveTorque = 1.5f;
  car.body.Wheels = &wheel;
  car.body.WheelCount = 1;
  car.body.SleepState = kSleepAsleep;
  AddBodyToWorld(w.world, car.body);
  DriveAndBrakeWheels(w.world, kStep);
  EXPECT_EQ(car.body.SleepState, kSleepWakeRequest);
  EXPECT_EQ(wheel.SpinRate, 0.0f);
}

TEST(ContactSolverRules, TyreWithRimSpeedMatchingTheGroundHasNoLongitudinalImpulse) {
  SceneWorld w;
  GroundPlane ground;
  BoxBody car(Triple(0, 0.75f, 0), Triple(1, 0.5f, 2));
  car.body.LinearVelocity = Triple(0, 0, 5);
  WheelState wheel;
  wheel.MountPoint = Triple(0, -0.25f, 0);
  wheel.SuspensionAxis = Triple(0, 1, 0);
  wheel.Axle = Triple(1, 0, 0);
  wheel.LowestPosition = -0.3f;
  wheel.HighestPosition = 0.1f;
  wheel.RestPosition = -0.3f;
  wheel.Spring = 100000.0f;
  wheel.Radius = 0.3f;
  wheel.Grip = 1.0f;
  wheel.Friction = 1.0f;
  wheel.SpinInertia = 1.0f;
  // Rolling direction = lateral x normal = (1,0,0) x (0,1,0) = +z; the ground
  // moves by -5 along it relative to the wheel.
  wheel.SpinRate = 5.0f / 0.3f;
  car.body.Wheels = &wheel;
  car.body.WheelCount = 1;
  AddBodyToWorld(w.world, ground.body);
  AddBodyToWorld(w.world, car.body);
  StepPhysicsWorld(w.world, kStep);
  ASSERT_EQ(wheel.Contact, 1);
  EXPECT_NEAR(wheel.TyreForce.Dot(wheel.RollingDirection), 0.0f, 1.0f);
  EXPECT_NEAR(car.body.LinearVelocity.z, 5.0f, 1e-3f);
}

// A crash reaches the callback once per touching pair with the impulse the
// solver applied.
std::vector<CrashContact> Crashes;
void RecordCrash(CrashContact& c) { Crashes.push_back(c); }

TEST(ContactSolverRules, LandingBoxIsReportedWithItsImpulse) {
  SceneWorld w;
  w.world.OnContactCallback = RecordCrash;
  Crashes.clear();
  GroundPlane ground;
  BoxBody box(Triple(0, 0.5f, 0));
  box.body.LinearVelocity = Triple(0, -3, 0);
  AddBodyToWorld(w.world, ground.body);
  AddBodyToWorld(w.world, box.body);
  StepPhysicsWorld(w.world, kStep);
  ASSERT_EQ(Crashes.size(), 1u);
  const CrashContact& c = Crashes[0];
  EXPECT_EQ(c.BodyA, &box.body);
  EXPECT_EQ(c.BodyB, nullptr);
  EXPECT_NEAR(c.Normal.y, -1.0f, 1e-5f);
  // The impulse on A stops the 100 kg box and its step of gravity.
  EXPECT_NEAR(c.Impulse.y, 100.0f * (3.0f + kGravity * kStep), 5.0f);
  EXPECT_NEAR(c.ApproachVelocity.y, -3.0f, 0.01f);  // v_A - v_B before the solver
  EXPECT_NEAR(c.Point.y, 0.0f, 0.03f);
  EXPECT_GT(box.body.LinearVelocity.y, -0.5f);
}

TEST(ContactSolverRules, SleepingBoxCarriesAnAwakeBoxWithoutWaking) {
  SceneWorld w;
  GroundPlane ground;
  BoxBody lower(Triple(0, 0.5f, 0)), upper(Triple(0, 1.5f, 0));
  AddBodyToWorld(w.world, ground.body);
  AddBodyToWorld(w.world, lower.body);
  AddBodyToWorld(w.world, upper.body);
  lower.body.SleepState = kSleepAsleep;
  upper.body.SleepTimer = -100.0f;  // keep the upper box awake
  for (int i = 0; i < 300; ++i) StepPhysicsWorld(w.world, kStep);
  EXPECT_EQ(lower.body.SleepState, kSleepAsleep);
  EXPECT_EQ(lower.body.LinearVelocity, Triple());
  EXPECT_NEAR(upper.body.Position.y, 1.5f, 0.01f);
}

TEST(ContactSolverRules, SleepingBoxPushedSlowlyFromTheSideWakesWithoutAJolt) {
  SceneWorld w;
  GroundPlane ground;
  BoxBody box(Triple(0, 0.5f, 0));
  BoxBody pusher(Triple(-1.0f, 0.5f, 0));
  pusher.body.Friction = 0.0f;  // all its push goes into the box
  AddBodyToWorld(w.world, ground.body);
  AddBodyToWorld(w.world, box.body);
  AddBodyToWorld(w.world, pusher.body);
  box.body.SleepState = kSleepAsleep;
  int wokeAt = -1;
  float fastest = 0.0f;
  for (int i = 0; i < 180; ++i) {
    pusher.body.LinearVelocity.x = 0.3f;  // a slow, steady push
    StepPhysicsWorld(w.world, kStep);
    fastest = std::max(fastest, box.body.LinearVelocity.Length());
    if (wokeAt < 0 && box.body.SleepState == kSleepAwake) wokeAt = i;
  }
  ASSERT_GE(wokeAt, 0);
  // It stood firm until the push would have moved it sqrt(0.15) m: about
  // 1.3 s at 0.3 m/s.
  EXPECT_GT(wokeAt, 60);
  EXPECT_LT(wokeAt, 100);
  EXPECT_GT(box.body.Position.x, 0.05f);
  EXPECT_LT(fastest, 1.0f);  // no stored-up velocity on waking
}

TEST(ContactSolverRules, SleepingBoxWakesWhenStruckHard) {
  SceneWorld w;
  GroundPlane ground;
  BoxBody box(Triple(0, 0.5f, 0));
  SphereBody ball(Triple(-1.0f, 0.5f, 0), 0.4f);
  ball.body.LinearVelocity = Triple(8, 0, 0);
  AddBodyToWorld(w.world, ground.body);
  AddBodyToWorld(w.world, box.body);
  AddBodyToWorld(w.world, ball.body);
  box.body.SleepState = kSleepAsleep;
  for (int i = 0; i < 30; ++i) StepPhysicsWorld(w.world, kStep);
  EXPECT_EQ(box.body.SleepState, kSleepAwake);
  EXPECT_GT(box.body.Position.x, 0.1f);
}

}  // namespace

namespace {

// The row order of the contact passes: ascending keys, equal keys in their
// array order, whatever the signs and sizes of the keys.
struct OrderCase {
  const char* name;
  std::vector<float> keys;
};

void PrintTo(const OrderCase& c, std::ostream* os) { *os << c.name; }

class RowOrder : public ::testing::TestWithParam<OrderCase> {};

TEST_P(RowOrder, AscendingAndStableLikeAStableSort) {
  const std::vector<float>& keys = GetParam().keys;
  std::vector<SortPair> order(keys.size());
  for (std::size_t i = 0; i < keys.size(); ++i) {
    order[i].FloatKey = keys[i];
    order[i].Value = static_cast<std::int32_t>(i);
  }
  std::vector<SortPair> expected = order;
  std::stable_sort(expected.begin(), expected.end(),
                   [](const SortPair& a, const SortPair& b) { return a.FloatKey < b.FloatKey; });
  std::vector<SortPair> scratch;
  SortRowOrder(order, scratch);
  ASSERT_EQ(order.size(), expected.size());
  for (std::size_t i = 0; i < order.size(); ++i) EXPECT_EQ(order[i].Value, expected[i].Value) << "place " << i;
}

std::vector<float> ManyKeys() {
  std::vector<float> keys;
  for (int i = 0; i < 700; ++i) keys.push_back(std::sin(i * 12.9898f) * std::pow(10.0f, static_cast<float>(i % 9 - 4)));
  for (int i = 0; i < 50; ++i) keys.push_back(keys[static_cast<std::size_t>(i * 7)]);  // repeats
  return keys;
}

INSTANTIATE_TEST_SUITE_P(
    Keys, RowOrder,
    ::testing::Values(OrderCase{"empty", {}}, OrderCase{"one", {3.0f}},
                      OrderCase{"signs_and_sizes", {0.5f, -0.5f, 1e-30f, -1e30f, 1e30f, -1e-30f, 0.0f, 2.0f, -2.0f}},
                      OrderCase{"equal_keys_keep_their_order", {1.0f, -1.0f, 1.0f, 0.25f, -1.0f, 1.0f, 0.25f}},
                      OrderCase{"keys_differing_in_one_byte", {1.0f, 1.0000001f, 1.0000002f, 0.99999994f, 256.0f,
                                                               256.00003f, -256.0f, -256.00003f}},
                      OrderCase{"a_pass_of_contacts", ManyKeys()}),
    [](const ::testing::TestParamInfo<OrderCase>& info) { return std::string(info.param.name); });

// A wheel without drive whose tyre force turns over from one contact pass to
// the next (another contact of the body reversed its slip in between): the
// brake holds the wheel against the tyre's impulse whichever way it acts,
// and what goes beyond the brake turns the wheel. The pass can only take
// energy out of the body and the wheel's spin together: a braked wheel set
// spinning by more than the impulse beyond the brake would drive the car on
// afterwards with speed no engine gave it.
struct TurnOverCase {
  const char* name;
  float speed;      // m/s of the body along the rolling direction
  float carried;    // tyre force carried in from the pass before, along the rolling direction (N)
  float brake;      // remaining brake (N m s)
};

float Energy(const RigidBody& b, const WheelState& w) {
  const Triple v = b.LinearVelocity;
  return 0.5f * b.Mass * v.Dot(v) + 0.5f * w.SpinInertia * w.SpinRate * w.SpinRate;
}

TEST(ContactSolverRules, TyreForceTurningOverGivesNoEnergy) {
  // Friction x smoothed spring force = 8000 N, 133 N s in a step of 1/60 s.
  const TurnOverCase cases[] = {
      {"braked beyond the grip, the force turning to brake the body", 10.0f, 8000.0f, 0.3f * 150.0f},
      {"braked beyond the grip, the force turning to push the body", -10.0f, -8000.0f, 0.3f * 150.0f},
      {"braked within the grip, the force turning to brake the body", 10.0f, 8000.0f, 0.3f * 60.0f},
      {"without a brake, the force turning to brake the body", 10.0f, 8000.0f, 0.0f},
  };
  for (const TurnOverCase& c : cases) {
    SceneWorld w;
    BoxBody car(Triple(0, 1, 0));
    WheelState wheel;
    wheel.Radius = 0.3f;
    wheel.SpinInertia = 0.9f;
    wheel.SpinRate = 0.0f;  // held by the brake
    wheel.Grip = 1.0f;
    wheel.Friction = 1.0f;
    wheel.SuspensionForceSmoothed = 8000.0f;
    wheel.LateralMass = wheel.RollingMass = wheel.NormalMass = car.body.Mass;
    wheel.SpinMass = wheel.SpinInertia;
    wheel.ContactNormal = Triple(0, 1, 0);
    wheel.LateralDirection = Triple(1, 0, 0);
    wheel.RollingDirection = Triple(0, 0, 1);
    wheel.RemainingBrake = c.brake;
    wheel.TyreForce = Triple(0, 0, c.carried);
    car.body.Wheels = &wheel;
    car.body.WheelCount = 1;
    car.body.LinearVelocity = Triple(0, 0, c.speed);
    BeginPhysicsStep(w.world);
    ASSERT_TRUE(AddContact(Triple(0, -1, 0), w.world, Triple(0, 1, 0), &car.body, nullptr, 0.0f, kKindWheelMesh));
    PhysicsContact& contact = w.world.Contacts[w.world.ContactCount - 1];
    contact.WheelContact = 1;
    contact.WheelIndex = 0;
    contact.OffsetA = Triple();
    const float before = Energy(car.body, wheel);
    const int pass = 20;
    SolveWheelContact(w.world, contact, kStep, pass, ContactRelaxation(pass));
    // Where the brake holds the wheel the force did turn over: the body's
    // speed changed by more than the force's limit alone gives in a step.
    if (c.brake / wheel.Radius > 8000.0f * kStep) {
      EXPECT_GT(std::fabs(car.body.LinearVelocity.z - c.speed), 8000.0f * kStep / car.body.Mass) << c.name;
    }
    EXPECT_LE(Energy(car.body, wheel), before + 1.0f) << c.name << ": spin " << wheel.SpinRate;
  }
}

}  // namespace

}  // namespace contact_solver_rules_test
