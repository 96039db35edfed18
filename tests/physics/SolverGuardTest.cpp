// No division by zero or NaN reaches a body: one test per guard.
#include "PhysicsTestScene.h"

#include <gtest/gtest.h>

// The test programs build their files together: the file-local names of
// this file stay apart from those of the others in a named namespace.
namespace solver_guard_test {

namespace {

using namespace physics_test;

constexpr float kStep = 1.0f / 60.0f;

TEST(SolverGuards, CoincidentBallCentresPushAlongWorldUp) {
  SceneWorld w;
  Ball b1, b2;
  b1.Radius = b2.Radius = 0.5f;
  RigidBody body1, body2;
  ASSERT_TRUE(CollideBallBall(Place(b1, &body1, Triple(1, 2, 3)), Place(b2, &body2, Triple(1, 2, 3)), w.world));
  ASSERT_EQ(w.world.ContactCount, 1);
  EXPECT_EQ(w.world.Contacts[0].Normal, Triple(0, 1, 0));
  EXPECT_EQ(w.world.Contacts[0].Depth, -1.0f);
  EXPECT_TRUE(ContactsFinite(w.world));

  // Two point-sized balls at one place: no radius to divide by either.
  SceneWorld w2;
  b1.Radius = b2.Radius = 0.0f;
  CollideBallBall(Place(b1, &body1, Triple()), Place(b2, &body2, Triple()), w2.world);
  EXPECT_TRUE(ContactsFinite(w2.world));

  // In a world the two balls come apart.
  SceneWorld w3;
  SphereBody s1(Triple(0, 5, 0)), s2(Triple(0, 5, 0));
  AddBodyToWorld(w3.world, s1.body);
  AddBodyToWorld(w3.world, s2.body);
  for (int i = 0; i < 30; ++i) StepPhysicsWorld(w3.world, kStep);
  EXPECT_TRUE(BodyFinite(s1.body) && BodyFinite(s2.body));
  EXPECT_GT(s2.body.Position.y - s1.body.Position.y, 0.5f);
}

TEST(SolverGuards, BallAtTheCentreOfABoxGetsNoImpulse) {
  SceneWorld w;
  BoxBody box(Triple(0, 5, 0));
  SphereBody ball(Triple(0, 5, 0));
  AddBodyToWorld(w.world, box.body);
  AddBodyToWorld(w.world, ball.body);
  StepPhysicsWorld(w.world, kStep);
  ASSERT_EQ(w.world.ContactCount, 1);
  EXPECT_EQ(w.world.Contacts[0].Normal, Triple());
  EXPECT_TRUE(BodyFinite(box.body) && BodyFinite(ball.body));
  EXPECT_EQ(box.body.LinearVelocity.x, 0.0f);
}

// A body against the ground at a zero step: the tyre forces are per unit of
// time and must not divide by it.
struct Cart {
  BoxBody box{Triple(0, 0.7f, 0), Triple(1, 0.4f, 2)};
  WheelState wheels[4];
  Cart() {
    box.body.Kind = kBodyCar;
    for (int i = 0; i < 4; ++i) {
      WheelState& wh = wheels[i];
      wh.MountPoint = Triple(i & 1 ? 0.5f : -0.5f, -0.2f, i & 2 ? -0.8f : 0.8f);
      wh.Axle = Triple(1, 0, 0);
      wh.SuspensionAxis = Triple(0, 1, 0);
      wh.Radius = 0.3f;
      wh.LowestPosition = -0.3f;
      wh.HighestPosition = 0.1f;
      wh.RestPosition = -0.3f;
      wh.Spring = 20000.0f;
      wh.Damper = 1000.0f;
      wh.Grip = 1.0f;
      wh.Friction = 1.0f;
      wh.SpinInertia = 1.0f;
      wh.DriveTorque = 200.0f;
      wh.AligningTorque = 1.0f;
      wh.GroundDrag = 0.1f;
    }
    box.body.Wheels = wheels;
    box.body.WheelCount = 4;
    box.body.LinearVelocity = Triple(1, 0, 3);
  }
};

TEST(SolverGuards, ZeroTimeStepGivesNoTyreForceAndNoNaN) {
  SceneWorld w;
  GroundPlane ground;
  Cart cart;
  AddBodyToWorld(w.world, ground.body);
  AddBodyToWorld(w.world, cart.box.body);
  StepPhysicsWorld(w.world, 0.0f);
  EXPECT_EQ(w.world.InverseDt, 0.0f);
  EXPECT_TRUE(BodyFinite(cart.box.body));
  for (const WheelState& wh : cart.wheels) {
    EXPECT_EQ(wh.Contact, 1);
    EXPECT_EQ(wh.TyreForce, Triple());
    EXPECT_TRUE(std::isfinite(wh.SpinRate) && std::isfinite(wh.SuspensionForce));
  }
  // Nothing moved in no time.
  EXPECT_EQ(cart.box.body.Position, Triple(0, 0.7f, 0));
}

struct WheelGuardCase {
  const char* name;
  void (*spoil)(WheelState&);
};

TEST(SolverGuards, DegenerateWheelsStayFinite) {
  const WheelGuardCase cases[] = {
      {"no suspension travel", [](WheelState& wh) { wh.HighestPosition = wh.LowestPosition = -0.2f; }},
      {"no spin inertia", [](WheelState& wh) { wh.SpinInertia = 0.0f; wh.BrakeTorque = 100.0f; }},
      {"no radius", [](WheelState& wh) { wh.Radius = 0.0f; wh.BrakeTorque = 100.0f; }},
      {"negative grip", [](WheelState& wh) { wh.Grip = -1.0f; }},
  };
  for (const WheelGuardCase& c : cases) {
    SceneWorld w;
    GroundPlane ground;
    Cart cart;
    for (WheelState& wh : cart.wheels) c.spoil(wh);
    AddBodyToWorld(w.world, ground.body);
    AddBodyToWorld(w.world, cart.box.body);
    bool finite = true;
    for (int i = 0; i < 120; ++i) {
      StepPhysicsWorld(w.world, kStep);
      finite = finite && BodyFinite(cart.box.body);
      for (const WheelState& wh : cart.wheels) {
        finite = finite && std::isfinite(wh.SpinRate) && Finite(wh.TyreForce) && std::isfinite(wh.LateralMass) &&
                 std::isfinite(wh.SpinMass) && std::isfinite(wh.RemainingBrake) && std::isfinite(wh.Position);
      }
    }
    EXPECT_TRUE(finite) << c.name;
  }
}

TEST(SolverGuards, WheelOnAStaticBodyIsCarried) {
  // A static body under a wheel has no mass to cap the spring force with.
  SceneWorld w;
  BoxBody floor(Triple(0, -0.5f, 0), Triple(10, 1, 10));
  SetBodyMass(floor.body, 0.0f, 1.0f);
  Cart cart;
  cart.box.body.LinearVelocity = Triple();
  for (WheelState& wh : cart.wheels) wh.DriveTorque = 0.0f;
  AddBodyToWorld(w.world, floor.body);
  AddBodyToWorld(w.world, cart.box.body);
  for (int i = 0; i < 120; ++i) StepPhysicsWorld(w.world, kStep);
  EXPECT_TRUE(BodyFinite(cart.box.body));
  EXPECT_GT(cart.wheels[0].SuspensionForce, 0.0f);
  EXPECT_GT(cart.box.body.Position.y, 0.45f);
}

TEST(SolverGuards, NearlySingularContactRowGivesNoInfiniteImpulse) {
  // A body so heavy that its point mass matrix has a determinant float
  // cannot invert (below 1e-39): the row gives no impulse rather than an
  // infinite one.
  SceneWorld w;
  GroundPlane ground;
  SphereBody ball(Triple(0, 0.45f, 0));
  ball.body.Mass = 1e14f;
  ball.body.InverseMass = 1e-14f;
  ball.body.Inertia = Matrix3::Identity() * 1e12f;
  UpdateBodyDerived(ball.body);
  ball.body.LinearVelocity = Triple(0, -1, 0);
  AddBodyToWorld(w.world, ground.body);
  AddBodyToWorld(w.world, ball.body);
  StepPhysicsWorld(w.world, kStep);
  ASSERT_GT(w.world.ContactCount, 0);
  EXPECT_TRUE(ContactsFinite(w.world));
  EXPECT_TRUE(BodyFinite(ball.body));
}

// Bodies whose world inertia float cannot invert, stacked on an ordinary box
// on the ground: neither they nor the box they touch become NaN.
struct DegenerateBodyCase {
  const char* name;
  Triple size;     // of the degenerate box
  float newMass;   // ScaleBodyMass afterwards when above 0
};

TEST(SolverGuards, BodiesWithUninvertibleInertiaStayFinite) {
  const DegenerateBodyCase cases[] = {
      {"1 mm box", Triple(0.001f, 0.001f, 0.001f), 0.0f},
      {"5 km box", Triple(5000, 5000, 5000), 0.0f},
      {"box scaled to 1e30 kg", Triple(1, 1, 1), 1e30f},
      {"box scaled to 1e-30 kg", Triple(1, 1, 1), 1e-30f},
  };
  for (const DegenerateBodyCase& c : cases) {
    SceneWorld w;
    GroundPlane ground;
    BoxBody below(Triple(0, 0.5f, 0));
    BoxBody odd(Triple(0, 1.0f + c.size.y * 0.5f - 0.01f, 0), c.size);
    if (c.newMass > 0.0f) {
      ScaleBodyMass(odd.body, c.newMass);
      UpdateBodyDerived(odd.body);
    }
    odd.body.LinearVelocity = Triple(0.3f, -1, 0.2f);
    odd.body.AngularVelocity = Triple(0.5f, 0, 0.5f);
    const Matrix3& inv = odd.body.InverseWorldInertia;
    bool inverseFinite = true;
    for (const auto& row : inv.m)
      for (float v : row) inverseFinite = inverseFinite && std::isfinite(v);
    EXPECT_TRUE(inverseFinite) << c.name;
    AddBodyToWorld(w.world, ground.body);
    AddBodyToWorld(w.world, below.body);
    AddBodyToWorld(w.world, odd.body);
    bool finite = true;
    for (int i = 0; i < 60; ++i) {
      StepPhysicsWorld(w.world, kStep);
      finite = finite && BodyFinite(odd.body) && BodyFinite(below.body) && ContactsFinite(w.world);
    }
    EXPECT_TRUE(finite) << c.name;
  }
}

TEST(SolverGuards, ContactBetweenImmovableBodiesChangesNothing) {
  SceneWorld w;
  BoxBody a(Triple(0, 0, 0)), b(Triple(0, 0.9f, 0));
  SetBodyMass(a.body, 0.0f, 1.0f);
  SetBodyMass(b.body, 0.0f, 1.0f);
  UpdateBodyDerived(a.body);
  UpdateBodyDerived(b.body);
  AddBodyToWorld(w.world, a.body);
  AddBodyToWorld(w.world, b.body);
  BeginPhysicsStep(w.world);
  AddContact(Triple(0, 1, 0), w.world, Triple(0, 0.45f, 0), &a.body, &b.body, -0.1f, kKindConvexConvex);
  SolveContacts(w.world, kStep);
  EXPECT_TRUE(ContactsFinite(w.world));
  EXPECT_EQ(w.world.Contacts[0].AccumulatedImpulse, Triple());
  EXPECT_EQ(a.body.LinearVelocity, Triple());
}

TEST(SolverGuards, JointWithCoincidentAnchorsHasNoDirection) {
  SceneWorld w;
  BoxBody a(Triple(0, 5, 0)), b(Triple(0, 5, 1));
  BallJoint joint;
  joint.BodyA = &a.body;
  joint.BodyB = &b.body;
  joint.Enabled = 1;
  joint.AnchorA = Triple(0, 0, 0.5f);
  joint.AnchorB = Triple(0, 0, -0.5f);
  AddBodyToWorld(w.world, a.body);
  AddBodyToWorld(w.world, b.body);
  AppendListNode(w.world.Joints, &joint);
  StepPhysicsWorld(w.world, kStep);
  EXPECT_EQ(joint.Direction, Triple());
  EXPECT_EQ(joint.Distance, 0.0f);
  EXPECT_EQ(w.world.ContactPasses, 30);
  EXPECT_TRUE(BodyFinite(a.body) && BodyFinite(b.body));
  auto* cursor = w.world.Joints.First;
  RemoveListNode(w.world.Joints, cursor);
}

}  // namespace

}  // namespace solver_guard_test
