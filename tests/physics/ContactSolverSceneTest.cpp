/*
 * Runs whole scenes through StepPhysicsWorld at 60 Hz and judges the outcome by position, velocity
 * and sleep state rather than by single solver calls. A test registers the ground and its bodies
 * with the world, steps it, and then reads the results straight from its own body objects, so
 * these must stay alive and in place while the world is stepped. The settling tests also watch for
 * non-finite values on the way, while the bounce test stops at the step that turns the ball round.
 */
#include "PhysicsTestScene.h"

#include <gtest/gtest.h>

// The test programs build their files together: the file-local names of
// this file stay apart from those of the others in a named namespace.
namespace contact_solver_scene_test {

namespace {

using namespace physics_test;

constexpr float kStep = 1.0f / 60.0f;

TEST(ContactSolverScene, BoxDroppedOnAPlaneComesToRestAndSleeps) {
  SceneWorld w;
  GroundPlane ground;
  BoxBody box(Triple(0, 1.5f, 0), Triple(1, 1, 1), Triple(0.1f, 0.2f, 0.05f));
  AddBodyToWorld(w.world, ground.body);
  AddBodyToWorld(w.world, box.body);
  bool finite = true;
  for (int i = 0; i < 6 * 60; ++i) {
    StepPhysicsWorld(w.world, kStep);
    // Accumulating into one flag catches a bad value in any step, contacts included, and reports
    // it as a single failure instead of hundreds.
    finite = finite && BodyFinite(box.body) && ContactsFinite(w.world);
  }
  EXPECT_TRUE(finite);
  // Any state other than awake passes; the test does not insist on kSleepAsleep.
  EXPECT_NE(box.body.SleepState, kSleepAwake);
  EXPECT_NEAR(box.body.Position.y, 0.5f, 0.02f);
  // Resting on a face: the body's up axis is one of its own axes.
  float best = 0;
  // Taking the largest absolute value accepts any of the six faces as the one below. A limit of
  // 0.999 allows a tilt of about 2.6 degrees.
  for (int r = 0; r < 3; ++r) best = std::max(best, std::fabs(box.body.Matrix.Row(r).y));
  EXPECT_GT(best, 0.999f);
}

TEST(ContactSolverScene, StackOfBoxesStandsForTenSeconds) {
  SceneWorld w;
  GroundPlane ground;
  AddBodyToWorld(w.world, ground.body);
  // The world works on the bodies where they lie, so they are allocated one by one: when the
  // vector grows, it moves the pointers and not the boxes.
  std::vector<std::unique_ptr<BoxBody>> boxes;
  for (int i = 0; i < 5; ++i) {
    // Centres start at 0.5, 1.5 and so on up to 4.5, the heights checked at the end, so the stack
    // may settle by no more than 2 cm.
    boxes.push_back(std::make_unique<BoxBody>(Triple(0, 0.5f + i * 1.0f, 0)));
    AddBodyToWorld(w.world, boxes.back()->body);
  }
  bool finite = true;
  for (int i = 0; i < 10 * 60; ++i) {
    StepPhysicsWorld(w.world, kStep);
    for (auto& b : boxes) finite = finite && BodyFinite(b->body);
  }
  EXPECT_TRUE(finite);
  for (int i = 0; i < 5; ++i) {
    const RigidBody& b = boxes[static_cast<std::size_t>(i)]->body;
    // Upright, in place (within a tenth of the box width) and asleep.
    EXPECT_NEAR(b.Position.y, 0.5f + i * 1.0f, 0.02f) << "box " << i;
    EXPECT_NEAR(b.Position.x, 0.0f, 0.1f) << "box " << i;
    EXPECT_NEAR(b.Position.z, 0.0f, 0.1f) << "box " << i;
    EXPECT_GT(b.Matrix.Row(1).y, 0.999f) << "box " << i;
    EXPECT_NE(b.SleepState, kSleepAwake) << "box " << i;
  }
}

}  // namespace

namespace {

struct BounceCase {
  float restitution;
};

class BallBounce : public ::testing::TestWithParam<BounceCase> {};

// The step that turns the ball round: the restitution loop reverses the
// approach, then gravity acts for one step.
TEST_P(BallBounce, ReboundSpeedFollowsTheRestitution) {
  const float e = GetParam().restitution;
  SceneWorld w;
  GroundPlane ground;
  SphereBody ball(Triple(0, 2.0f, 0));
  ball.body.Restitution = e;
  AddBodyToWorld(w.world, ground.body);
  AddBodyToWorld(w.world, ball.body);
  float before = 0.0f;
  float after = 0.0f;
  for (int i = 0; i < 120; ++i) {
    // Sampled before the step, so that v and the velocity after it enclose the contact.
    float v = ball.body.LinearVelocity.y;
    StepPhysicsWorld(w.world, kStep);
    ASSERT_TRUE(BodyFinite(ball.body));
    // Gravity can only make the velocity more negative, so a gain of more than 1 m/s within one
    // step must come from the ground.
    if (v < -1.0f && ball.body.LinearVelocity.y > v + 1.0f) {
      before = v;
      after = ball.body.LinearVelocity.y;
      break;
    }
  }
  // A fall of 1.5 m gives about 5.4 m/s. If no bounce was seen, before is still 0 and the test
  // ends here, ahead of the division.
  ASSERT_LT(before, -5.0f);
  // Gravity's share of the step is added back first. With e = 0.5 and an approach of 5.4 m/s the
  // ball leaves at 2.7, reads about 2.54 after gravity, and 2.54 + 0.16 over 5.4 gives 0.5 again.
  EXPECT_NEAR((after + kGravity * kStep) / -before, e, 0.02f);
}

INSTANTIATE_TEST_SUITE_P(Restitutions, BallBounce,
                         ::testing::Values(BounceCase{0.3f}, BounceCase{0.5f}, BounceCase{0.8f}, BounceCase{1.0f}));

TEST(ContactSolverScene, BallWithoutRestitutionStaysDown) {
  SceneWorld w;
  GroundPlane ground;
  SphereBody ball(Triple(0, 2.0f, 0));
  AddBodyToWorld(w.world, ground.body);
  AddBodyToWorld(w.world, ball.body);
  float highest = -1.0f;
  bool landed = false;
  for (int i = 0; i < 180; ++i) {
    StepPhysicsWorld(w.world, kStep);
    if (ball.body.Position.y < 0.6f) landed = true;
    // Heights count only after landing, since the drop from 2 m would otherwise be the maximum.
    if (landed) highest = std::max(highest, ball.body.Position.y);
  }
  EXPECT_TRUE(landed);
  EXPECT_LT(highest, 0.6f);
  EXPECT_NEAR(ball.body.Position.y, 0.5f, 0.01f);
}

// A 400 kg body on four sprung wheels standing on a plane.
struct Cart {
  Convex shape;
  RigidBody body;
  WheelState wheels[4];
  Cart() {
    BuildConvexBox(Triple(2.0f, 0.5f, 4.0f), shape);
    InitRigidBody(body);
    body.Kind = kBodyCar;
    // The body points into this same object, here and for the wheels below, so a Cart must not be
    // copied or moved once built.
    body.Shapes = &shape;
    // The box holds 2 x 0.5 x 4 = 4 cubic metres, which at density 100 gives the 400 kg.
    SetBodyMass(body, 100.0f, 1.4f);
    body.Position = Triple(0, 0.8f, 0);
    UpdateBodyDerived(body);
    const float xs[4] = {-0.8f, 0.8f, -0.8f, 0.8f};
    const float zs[4] = {1.5f, 1.5f, -1.5f, -1.5f};
    for (int i = 0; i < 4; ++i) {
      WheelState& wh = wheels[i];
      wh.MountPoint = Triple(xs[i], -0.25f, zs[i]);
      wh.Axle = Triple(1, 0, 0);
      wh.SuspensionAxis = Triple(0, 1, 0);
      wh.Radius = 0.3f;
      wh.LowestPosition = -0.3f;
      wh.HighestPosition = 0.1f;
      wh.RestPosition = -0.25f;
      wh.Spring = 10000.0f;
      wh.Damper = 2000.0f;
      wh.Grip = 1.0f;
      wh.Friction = 1.0f;
      wh.SpinInertia = 1.0f;
    }
    body.Wheels = wheels;
    body.WheelCount = 4;
  }
  // Where the spring carries a quarter of the weight: 2 x^2 spring = m g / 4.
  float EquilibriumPosition() const {
    const WheelState& wh = wheels[0];
    // x is the compression as a fraction of the whole travel. For 400 kg a wheel carries about 981
    // N, so x = sqrt(981 / 20000) = 0.22, and over 0.4 m of travel the wheel stands near -0.25 +
    // 0.089 = -0.16.
    float x = std::sqrt(body.Mass * kGravity / 4.0f / (2.0f * wh.Spring));
    return wh.RestPosition + x * (wh.HighestPosition - wh.LowestPosition);
  }
};

TEST(ContactSolverScene, WheelsSettleWhereTheSpringsCarryTheWeight) {
  SceneWorld w;
  GroundPlane ground;
  Cart cart;
  AddBodyToWorld(w.world, ground.body);
  AddBodyToWorld(w.world, cart.body);
  bool finite = true;
  for (int i = 0; i < 10 * 60; ++i) {
    StepPhysicsWorld(w.world, kStep);
    finite = finite && BodyFinite(cart.body);
  }
  ASSERT_TRUE(finite);
  const float expected = cart.EquilibriumPosition();
  for (const WheelState& wh : cart.wheels) {
    EXPECT_EQ(wh.Contact, 1);
    EXPECT_NEAR(wh.Position, expected, 0.01f);
    // The tolerance is 2 % of the whole weight, about 78 N, or 8 % of what one wheel carries.
    EXPECT_NEAR(wh.SuspensionForce, cart.body.Mass * kGravity / 4.0f, cart.body.Mass * kGravity * 0.02f);
    EXPECT_LT(std::fabs(wh.SpinRate), 0.01f);
  }
  EXPECT_LT(cart.body.LinearVelocity.Length(), 0.01f);
  EXPECT_GT(cart.body.Matrix.Row(1).y, 0.9999f);
  // Resting on its wheels, not on its hull.
  EXPECT_GT(cart.body.Position.y - 0.25f, 0.2f);
}

}  // namespace

}  // namespace contact_solver_scene_test
