#include "physics/Convex.h"
#include "physics/PhysicsWorld.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

// A world owned by one test; its nodes and contacts are freed at the end. The
// bodies of a test die before its world, so their nodes are dropped unread.
struct TestWorld {
  PhysicsWorld world;
  ~TestWorld() {
    auto* cursor = world.Bodies.First;
    while (RemoveListNode(world.Bodies, cursor)) {
    }
    DestroyPhysicsWorld(world);
  }
};

// A dynamic 1 m ball of density 100 at a given position.
struct BallBody {
  Ball shape;
  RigidBody body;
  explicit BallBody(Triple position) {
    shape.Radius = 0.5f;
    InitRigidBody(body);
    body.Shapes = &shape;
    SetBodyMass(body, 100.0f, 1.0f);
    body.Position = position;
    UpdateBodyDerived(body);
  }
};

TEST(PhysicsWorldStep, LongStepIsCappedToATwelfthOfASecond) {
  TestWorld w;
  StepPhysicsWorld(w.world, 0.2f);
  EXPECT_EQ(w.world.Dt, 0.083333336f);
  EXPECT_NEAR(w.world.InverseDt, 12.0f, 1e-4f);
  StepPhysicsWorld(w.world, 0.0f);
  EXPECT_EQ(w.world.InverseDt, 0.0f);
}

TEST(PhysicsWorldStep, FreeFallMatchesTheClosedForm) {
  TestWorld w;
  BallBody b(Triple(0, 100, 0));
  AddBodyToWorld(w.world, b.body);
  const float dt = 1.0f / 60.0f;
  const int steps = 120;
  for (int i = 0; i < steps; ++i) StepPhysicsWorld(w.world, dt);
  float t = dt * steps;
  float closed = 100.0f - 0.5f * kGravity * t * t;
  // Velocity first, then position: the error of the step rule is g t dt / 2.
  EXPECT_NEAR(b.body.Position.y, closed, kGravity * t * dt * 0.5f + 1e-3f);
  EXPECT_NEAR(b.body.Position.y, 100.0f - kGravity * dt * dt * steps * (steps + 1) * 0.5f, 1e-3f);
  EXPECT_NEAR(b.body.LinearVelocity.y, -kGravity * t, 1e-3f);
  EXPECT_EQ(b.body.Position.x, 0.0f);
  // A falling body never falls asleep.
  EXPECT_EQ(b.body.SleepState, kSleepAwake);
}

TEST(PhysicsWorldStep, AirDragSlowsAFallingBody) {
  TestWorld w;
  BallBody plain(Triple(0, 100, 0));
  BallBody dragged(Triple(5, 100, 0));
  dragged.body.AirDrag = 5.0f;
  AddBodyToWorld(w.world, plain.body);
  AddBodyToWorld(w.world, dragged.body);
  for (int i = 0; i < 60; ++i) StepPhysicsWorld(w.world, 1.0f / 30.0f);
  EXPECT_GT(dragged.body.LinearVelocity.y, plain.body.LinearVelocity.y);
  EXPECT_LT(dragged.body.LinearVelocity.y, 0.0f);
}

TEST(PhysicsWorldStep, BodyAtTheExactOriginIsLeftOutButStillMoves) {
  TestWorld w;
  BallBody b(Triple(0, 0, 0));
  AddBodyToWorld(w.world, b.body);
  StepPhysicsWorld(w.world, 0.05f);
  EXPECT_EQ(b.body.Awake, 0);
  EXPECT_LT(b.body.Position.y, 0.0f);
  // Left out of the narrow phase: no shape instances were built.
  EXPECT_EQ(b.body.ShapeInstanceCount, 0);
}

TEST(PhysicsWorldStep, ShapeInstancesFollowTheBodyAndItsChain) {
  TestWorld w;
  Ball second;
  second.Radius = 2.0f;
  second.LocalOffset = Triple(0, 0, 1);
  BallBody b(Triple(10, 20, 30));
  b.shape.Next = &second;
  b.body.ShapeScale = 2.0f;
  QuaternionFromRotationVector(b.body.Orientation, Triple(0, 1.5707964f, 0));
  UpdateBodyDerived(b.body);
  AddBodyToWorld(w.world, b.body);
  BuildShapeInstances(b.body);
  ASSERT_EQ(b.body.ShapeInstanceCount, 2);
  const ShapeInstance& inst = b.body.ShapeInstances[1];
  EXPECT_EQ(inst.Shape, &second);
  EXPECT_EQ(inst.Body, &b.body);
  EXPECT_EQ(inst.Size, 4.0f);
  Triple expected = Triple(10, 20, 30) + b.body.Matrix.Row(2) * 2.0f;
  EXPECT_NEAR((inst.WorldPosition - expected).Length(), 0.0f, 1e-5f);
  b.shape.Next = nullptr;
  BuildShapeInstances(b.body);
  EXPECT_EQ(b.body.ShapeInstanceCount, 1);
  RemoveBodyFromWorld(w.world, b.body);
  EXPECT_EQ(b.body.ShapeInstanceCount, 0);
  EXPECT_EQ(w.world.Bodies.First, nullptr);
}

TEST(PhysicsWorldStep, RemovingAnUnlistedBodyChangesNothing) {
  TestWorld w;
  BallBody a(Triple(0, 5, 0));
  BallBody stranger(Triple(0, 9, 0));
  AddBodyToWorld(w.world, a.body);
  BuildShapeInstances(stranger.body);
  RemoveBodyFromWorld(w.world, stranger.body);
  EXPECT_EQ(w.world.Bodies.First->Item, &a.body);
  EXPECT_EQ(stranger.body.ShapeInstanceCount, 1);
}

// Explosion pushes. A large radius keeps every sample point at the minimum
// distance factor 1, so each of the nine points gets k x strength.
TEST(PhysicsWorldStep, ExplosionPushesEveryNearPointWithTheFullImpulse) {
  TestWorld w;
  BallBody b(Triple(3, 10, 0));
  AddBodyToWorld(w.world, b.body);
  Explosion e{Triple(0, 10, 0), 0.2f, 40.0f, 100.0f};
  AppendListNode(w.world.Explosions, &e);
  StepPhysicsWorld(w.world, 0.02f);
  float k = std::pow(b.body.Mass, 0.6666f) * 0.75f;
  EXPECT_NEAR(b.body.ExplosionImpulseSum, 9.0f * k * 40.0f, 1e-2f);
  EXPECT_GT(b.body.LinearVelocity.x, 0.0f);
  EXPECT_NEAR(e.Lifetime, 0.18f, 1e-6f);
}

// A blast throws a body once, whatever the frame rate: over the explosion's
// lifetime the steps hand it one push's impulse between them (a little less
// when the last step runs past the lifetime), not one in every step.
TEST(PhysicsWorldStep, ExplosionThrowsWithOneImpulseAtAnyStepRate) {
  const float rates[] = {60.0f, 30.0f, 12.0f};
  float throws[3] = {};
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(rates[i]);
    TestWorld w;
    BallBody b(Triple(3, 10, 0));
    AddBodyToWorld(w.world, b.body);
    // The impulse of one whole push along x: the nine sample points, each
    // with k x strength (a radius this large keeps the distance factor 1).
    const float h = b.shape.GetScaledSize(b.body.ShapeScale) * 0.5f;
    const float k = std::pow(b.body.Mass, 0.6666f) * 0.75f;
    const Triple offsets[9] = {Triple(h, 0, 0),  Triple(-h, 0, 0), Triple(0, h, 0), Triple(0, -h, 0), Triple(0, 0, h),
                               Triple(0, 0, -h), Triple(h, 0, 0),  Triple(-h, 0, 0), Triple()};
    float push = 0.0f;
    for (const Triple& o : offsets) {
      const Triple r = Triple(3, 0, 0) + o;
      push += k * 40.0f * r.x / r.Length();
    }
    Explosion e{Triple(0, 10, 0), kExplosionPushTime, 40.0f, 100.0f};
    AppendListNode(w.world.Explosions, &e);
    const float dt = 1.0f / rates[i];
    for (int s = 0; s < 40 && w.world.Explosions.First != nullptr; ++s) StepPhysicsWorld(w.world, dt);
    ASSERT_EQ(w.world.Explosions.First, nullptr);
    throws[i] = b.body.LinearVelocity.x;
    EXPECT_LE(throws[i], push / b.body.Mass * 1.001f);
    EXPECT_GE(throws[i], push / b.body.Mass * 0.8f);
  }
  EXPECT_NEAR(throws[0], throws[1], throws[0] * 0.1f) << "60 against 30 steps a second";
}

TEST(PhysicsWorldStep, ExplosionFallsOffWithTheSquareOfTheDistance) {
  TestWorld w;
  BallBody near(Triple(20, 10, 0));
  BallBody far(Triple(0, 10, 40));
  AddBodyToWorld(w.world, near.body);
  AddBodyToWorld(w.world, far.body);
  Explosion e{Triple(0, 10, 0), 0.2f, 40.0f, 2.0f};
  AppendListNode(w.world.Explosions, &e);
  StepPhysicsWorld(w.world, 0.02f);
  ASSERT_GT(far.body.ExplosionImpulseSum, 0.0f);
  EXPECT_NEAR(near.body.ExplosionImpulseSum / far.body.ExplosionImpulseSum, 4.0f, 0.05f);
  EXPECT_GT(far.body.LinearVelocity.z, 0.0f);
}

TEST(PhysicsWorldStep, ZeroRadiusUsesThePlainDistance) {
  TestWorld w;
  BallBody b(Triple(0, 10, 10));
  AddBodyToWorld(w.world, b.body);
  Explosion e{Triple(0, 10, 0), 0.2f, 40.0f, 0.0f};
  AppendListNode(w.world.Explosions, &e);
  StepPhysicsWorld(w.world, 0.02f);
  float k = std::pow(b.body.Mass, 0.6666f) * 0.75f;
  // Nine points at about 10 m: about 9 k s / 100.
  EXPECT_NEAR(b.body.ExplosionImpulseSum, 9.0f * k * 40.0f / 100.0f, 9.0f * k * 40.0f / 100.0f * 0.02f);
}

TEST(PhysicsWorldStep, SpentExplosionIsDroppedWithoutAPush) {
  TestWorld w;
  BallBody b(Triple(2, 10, 0));
  AddBodyToWorld(w.world, b.body);
  Explosion e{Triple(0, 10, 0), 0.01f, 40.0f, 12.0f};
  AppendListNode(w.world.Explosions, &e);
  StepPhysicsWorld(w.world, 0.02f);
  EXPECT_EQ(b.body.ExplosionImpulseSum, 0.0f);
  EXPECT_EQ(w.world.Explosions.First, nullptr);
  EXPECT_EQ(b.body.LinearVelocity.x, 0.0f);
}

TEST(PhysicsWorldStep, BodyCentredOnTheExplosionGetsNoPush) {
  TestWorld w;
  BallBody b(Triple(0, 10, 0));
  BallBody sleeper(Triple(1, 10, 0));
  sleeper.body.Awake = 0;
  AddBodyToWorld(w.world, b.body);
  AddBodyToWorld(w.world, sleeper.body);
  Explosion e{Triple(0, 10, 0), 0.2f, 40.0f, 12.0f};
  AppendListNode(w.world.Explosions, &e);
  StepPhysicsWorld(w.world, 0.02f);
  EXPECT_EQ(b.body.ExplosionImpulseSum, 0.0f);
  EXPECT_EQ(sleeper.body.ExplosionImpulseSum, 0.0f);
}

TEST(PhysicsWorldStep, OnlyTheFarSideOfABodyIsPushed) {
  // A body 0.2 m from the centre: its near sample point (0.25 m towards the
  // explosion) lies on the explosion's side and is skipped.
  TestWorld w;
  BallBody b(Triple(0.2f, 10, 0));
  AddBodyToWorld(w.world, b.body);
  Explosion e{Triple(0, 10, 0), 0.2f, 40.0f, 100.0f};
  AppendListNode(w.world.Explosions, &e);
  StepPhysicsWorld(w.world, 0.02f);
  float k = std::pow(b.body.Mass, 0.6666f) * 0.75f;
  EXPECT_NEAR(b.body.ExplosionImpulseSum, 7.0f * k * 40.0f, 1e-2f);
}

// Wheel contacts.
struct WheeledBody {
  BallBody ball{Triple(0, 5, 0)};
  WheelState wheels[2];
  WheeledBody() {
    ball.body.Wheels = wheels;
    ball.body.WheelCount = 2;
  }
};

constexpr int kWheel1 = (kContactStrikerWheel << kContactStrikerShift) | 1;

TEST(PhysicsWorldContacts, WheelKeepsTheHighestProbeInOneContact) {
  TestWorld w;
  WheeledBody car;
  AddBodyToWorld(w.world, car.ball.body);
  BeginPhysicsStep(w.world);
  ASSERT_TRUE(AddContact(Triple(0, 1, 0), w.world, Triple(), &car.ball.body, nullptr, -0.1f, 0x22000000));
  EXPECT_TRUE(AddWheelContact(Triple(0, 1, 0), Triple(1, 2, 3), w.world, car.ball.body, nullptr, -0.2f, kWheel1,
                              0.25f, 0.5f, 0x40000007));
  EXPECT_EQ(car.wheels[1].ContactIndex, 1);
  EXPECT_EQ(car.wheels[1].TriangleFlags, 7);
  EXPECT_FALSE(AddWheelContact(Triple(0, 1, 0), Triple(), w.world, car.ball.body, nullptr, -0.3f, kWheel1, 0, 0, 0));
  EXPECT_EQ(car.wheels[1].Position, -0.2f);
  EXPECT_TRUE(AddWheelContact(Triple(0, 0.8f, 0.6f), Triple(4, 5, 6), w.world, car.ball.body, nullptr, -0.1f,
                              kWheel1, 0, 0, 0));
  EXPECT_EQ(w.world.ContactCount, 2);
  EXPECT_EQ(car.wheels[1].Position, -0.1f);
  EXPECT_EQ(w.world.Contacts[1].Point, Triple(4, 5, 6));
  EXPECT_EQ(w.world.Contacts[1].Depth, 0.0f);
  // A wheel index the body does not have is refused.
  EXPECT_FALSE(AddWheelContact(Triple(0, 1, 0), Triple(), w.world, car.ball.body, nullptr, 0, kWheel1 + 4, 0, 0, 0));
}

TEST(PhysicsWorldContacts, DepthIsClampedAndTheArrayGrows) {
  TestWorld w;
  for (int i = 0; i < 1000; ++i) {
    ASSERT_TRUE(AddContact(Triple(0, 1, 0), w.world, Triple(), nullptr, nullptr, i % 2 ? 3.0f : -7.0f, i));
  }
  EXPECT_EQ(w.world.ContactCount, 1000);
  EXPECT_GE(w.world.ContactCapacity, 1000);
  EXPECT_EQ(w.world.Contacts[0].Depth, -1.0f);
  EXPECT_EQ(w.world.Contacts[1].Depth, 0.0f);
  EXPECT_EQ(w.world.Contacts[999].Kind, 999);
  BeginPhysicsStep(w.world);
  EXPECT_EQ(w.world.ContactCapacityHint, 1064);
  // The next step keeps the array: as many contacts again need no new room.
  const PhysicsContact* kept = w.world.Contacts;
  const int room = w.world.ContactCapacity;
  ASSERT_NE(kept, nullptr);
  EXPECT_EQ(w.world.ContactCount, 0);
  for (int i = 0; i < 1000; ++i) ASSERT_TRUE(AddContact(Triple(0, 1, 0), w.world, Triple(), nullptr, nullptr, 0.0f, i));
  EXPECT_EQ(w.world.Contacts, kept);
  EXPECT_EQ(w.world.ContactCapacity, room);
  EXPECT_EQ(w.world.Contacts[999].Kind, 999);
  // A step that needed far less than the room gives it back; the next growth
  // starts from the last step's count and a margin.
  BeginPhysicsStep(w.world);
  for (int i = 0; i < 65; ++i) ASSERT_TRUE(AddContact(Triple(0, 1, 0), w.world, Triple(), nullptr, nullptr, 0.0f, i));
  BeginPhysicsStep(w.world);
  EXPECT_EQ(w.world.ContactCapacityHint, 129);
  EXPECT_EQ(w.world.Contacts, nullptr);
  EXPECT_EQ(w.world.ContactCapacity, 0);
  ASSERT_TRUE(AddContact(Triple(0, 1, 0), w.world, Triple(), nullptr, nullptr, 0.0f, 0));
  EXPECT_EQ(w.world.ContactCapacity, 129);
}

TEST(PhysicsWorldContacts, FailedGrowthDropsContactsAndWheelIndices) {
  TestWorld w;
  WheeledBody car;
  AddBodyToWorld(w.world, car.ball.body);
  BeginPhysicsStep(w.world);
  ASSERT_TRUE(AddWheelContact(Triple(0, 1, 0), Triple(), w.world, car.ball.body, nullptr, 0, kWheel1, 0, 0, 0));
  ASSERT_EQ(car.wheels[1].ContactIndex, 0);
  // Fill the first allocation, then ask for an impossible one.
  while (w.world.ContactCount < w.world.ContactCapacity) {
    ASSERT_TRUE(AddContact(Triple(), w.world, Triple(), nullptr, nullptr, 0, 0));
  }
  w.world.ContactCapacityHint = 1 << 30;
  EXPECT_FALSE(AddContact(Triple(), w.world, Triple(), nullptr, nullptr, 0, 0));
  EXPECT_EQ(w.world.ContactCount, 0);
  EXPECT_EQ(w.world.Contacts, nullptr);
  EXPECT_EQ(car.wheels[1].ContactIndex, -1);
  // The next wheel probe starts a fresh contact instead of writing to a stale one.
  w.world.ContactCapacityHint = 0;
  EXPECT_TRUE(AddWheelContact(Triple(0, 1, 0), Triple(), w.world, car.ball.body, nullptr, 0, kWheel1, 0, 0, 0));
  EXPECT_EQ(car.wheels[1].ContactIndex, 0);
  EXPECT_EQ(w.world.ContactCount, 1);
}

TEST(PhysicsWorldContacts, BeginStepClearsPerStepState) {
  TestWorld w;
  WheeledBody awake;
  WheeledBody asleep;
  asleep.ball.body.SleepState = kSleepAsleep;
  for (WheeledBody* b : {&awake, &asleep}) {
    AddBodyToWorld(w.world, b->ball.body);
    b->wheels[0].Contact = 1;
    b->wheels[0].OnBumpStop = 1;
    b->wheels[0].ContactIndex = 3;
    b->ball.body.ExplosionImpulseSum = 5;
    b->ball.body.ContactPartners = 2;
    b->ball.body.Touched = 1;
  }
  BeginPhysicsStep(w.world);
  EXPECT_EQ(awake.wheels[0].Contact, 0);
  EXPECT_EQ(awake.wheels[0].OnBumpStop, 0);
  EXPECT_EQ(asleep.wheels[0].Contact, 1);  // a sleeping body keeps its wheels on the ground
  for (WheeledBody* b : {&awake, &asleep}) {
    EXPECT_EQ(b->wheels[0].ContactIndex, -1);
    EXPECT_EQ(b->ball.body.ExplosionImpulseSum, 0.0f);
    EXPECT_EQ(b->ball.body.ContactPartners, 0);
    EXPECT_EQ(b->ball.body.Touched, 0);
  }
}

std::vector<CrashContact> Reported;
void Record(CrashContact& c) { Reported.push_back(c); }

TEST(PhysicsWorldContacts, ReportGivesOneRecordPerRunOfBodyContacts) {
  TestWorld w;
  w.world.OnContactCallback = Record;
  Reported.clear();
  BallBody a(Triple(0, 5, 0));
  BallBody b(Triple(0, 6, 0));
  WheeledBody car;
  AddBodyToWorld(w.world, a.body);
  AddBodyToWorld(w.world, b.body);
  AddBodyToWorld(w.world, car.ball.body);
  b.body.LinearVelocity = Triple(0, -2, 0);
  BeginPhysicsStep(w.world);
  // Run 1: a against b, two points.  Run 2: wheels only.  Run 3: a against the world.  Run 4: a and b again.
  AddContact(Triple(0, 1, 0), w.world, Triple(0, 5.5f, 0), &a.body, &b.body, -0.01f, 0x55000000);
  AddContact(Triple(0, 1, 0), w.world, Triple(0.2f, 5.5f, 0), &a.body, &b.body, -0.01f, 0x55000000);
  AddWheelContact(Triple(0, 1, 0), Triple(), w.world, car.ball.body, nullptr, 0, kWheel1, 0, 0, 0);
  AddContact(Triple(0, -1, 0), w.world, Triple(0, 4.5f, 0), &a.body, nullptr, -0.01f, 0x62000000);
  AddContact(Triple(1, 0, 0), w.world, Triple(0, 5.5f, 0), &a.body, &b.body, -0.01f, 0x55000000);
  SolveContacts(w.world, 0.0f);
  ReportContacts(w.world);
  ASSERT_EQ(Reported.size(), 3u);
  EXPECT_EQ(Reported[0].BodyA, &a.body);
  EXPECT_EQ(Reported[0].BodyB, &b.body);
  EXPECT_NEAR(Reported[0].Point.x, 0.1f, 1e-6f);
  EXPECT_NEAR(Reported[0].Normal.y, 1.0f, 1e-6f);
  EXPECT_NEAR(Reported[0].ApproachVelocity.y, 2.0f, 1e-5f);  // v_A - v_B
  EXPECT_EQ(Reported[1].BodyB, nullptr);
  EXPECT_EQ(Reported[2].Normal, Triple(1, 0, 0));
}

}  // namespace
