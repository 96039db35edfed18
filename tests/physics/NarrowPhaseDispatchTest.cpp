/*
 * Runs the narrow phase on small hand-built scenes and checks which pairs produce contacts, in
 * what order and with which body first. Bodies go into a world's list, RunNarrowPhase or a direct
 * call to CollideShapeInstances fills the world's contact array, and the tests read contacts,
 * partner counts and wheel states back. Wheels refer to their contact by index into that array,
 * with -1 for none. Each scene declares its world before its bodies, so the bodies are destroyed
 * first and the world's teardown comes last.
 */
#include "PhysicsTestScene.h"

#include <gtest/gtest.h>

namespace {

using namespace physics_test;

// Two overlapping balls, a ground plane and whatever a case changes.
struct PairScene {
  // Both balls have radius 0.5, so centres 0.8 m apart overlap by 0.2 m, and at height 0.5 they
  // just reach the plane at y = 0. The world's list points at these members, so the scene has to
  // stay where it was built.
  SceneWorld w;
  GroundPlane ground;
  SphereBody a{Triple(0, 0.5f, 0)};
  SphereBody b{Triple(0.8f, 0.5f, 0)};
  PairScene() {
    AddBodyToWorld(w.world, ground.body);
    AddBodyToWorld(w.world, a.body);
    AddBodyToWorld(w.world, b.body);
  }
  // Accepts the two balls in either order, because a case may change which body comes first.
  // Contacts with the ground are left out of the count.
  int ContactsBetweenBalls() const {
    int n = 0;
    for (int i = 0; i < w.world.ContactCount; ++i) {
      const PhysicsContact& c = w.world.Contacts[i];
      if ((c.BodyA == &a.body && c.BodyB == &b.body) || (c.BodyA == &b.body && c.BodyB == &a.body)) ++n;
    }
    return n;
  }
};

struct FilterCase {
  const char* name;
  // A plain function pointer, so the lambdas in the table must not capture anything; they change
  // the scene through the argument.
  void (*setup)(PairScene&);
  bool collide;
};

// Starts from a pair that collides and changes one condition per row, so a failing row names the
// filter at fault. Group and mask must meet in both directions: with a's group 2 against b's mask
// 1, 2 & 1 is 0 and the pair is dropped, although b's group still fits a's mask.
TEST(NarrowPhaseDispatch, PairFilters) {
  const FilterCase cases[] = {
      {"plain dynamic pair", [](PairScene&) {}, true},
      {"owner id 0 on both", [](PairScene& s) { s.a.body.OwnerId = s.b.body.OwnerId = 0; }, true},
      {"same owner id", [](PairScene& s) { s.a.body.OwnerId = s.b.body.OwnerId = 7; }, false},
      {"different owner ids", [](PairScene& s) { s.a.body.OwnerId = 7; s.b.body.OwnerId = 8; }, true},
      {"both asleep", [](PairScene& s) { s.a.body.SleepState = s.b.body.SleepState = kSleepAsleep; }, false},
      {"one asleep", [](PairScene& s) { s.b.body.SleepState = kSleepAsleep; }, true},
      {"both static", [](PairScene& s) { SetBodyMass(s.a.body, 0, 1); SetBodyMass(s.b.body, 0, 1); }, false},
      {"static and asleep",
       [](PairScene& s) {
         SetBodyMass(s.a.body, 0, 1);
         s.b.body.SleepState = kSleepAsleep;
       },
       false},
      {"static and awake", [](PairScene& s) { SetBodyMass(s.a.body, 0, 1); }, true},
      {"group outside the other's mask", [](PairScene& s) { s.a.body.Group = 2; s.b.body.Mask = 1; }, false},
      {"mask outside the other's group", [](PairScene& s) { s.a.body.Mask = 4; }, false},
      {"group and mask meet both ways",
       [](PairScene& s) {
         // Group 2 meets b's mask 2, and b's group 8 meets a's mask 8, so both tests are non-zero
         // though the two groups differ.
         s.a.body.Group = 2;
         s.a.body.Mask = 8;
         s.b.body.Group = 8;
         s.b.body.Mask = 2;
       },
       true},
      {"not awake", [](PairScene& s) { s.b.body.Awake = 0; }, false},
      {"no shapes", [](PairScene& s) { s.b.body.Shapes = nullptr; }, false},
  };
  for (const FilterCase& c : cases) {
    // A fresh scene for each row keeps one row's settings and contacts out of the next.
    PairScene s;
    c.setup(s);
    RunNarrowPhase(s.w.world);
    EXPECT_EQ(s.ContactsBetweenBalls() > 0, c.collide) << c.name;
  }
}

TEST(NarrowPhaseDispatch, PlanesAndMeshesNeverMeet) {
  SceneWorld w;
  Plane p1, p2;
  TriMesh mesh;
  ShapeInstance a = Place(p1, nullptr, Triple());
  // Raised by 1 mm and tilted by 0.1 rad, so the two planes do cross; the missing contact comes
  // from the pair of types, not from distance.
  ShapeInstance b = Place(p2, nullptr, Triple(0, 0.001f, 0), Triple(0.1f, 0, 0));
  ShapeInstance m = Place(mesh, nullptr, Triple());
  CollideShapeInstances(w.world, a, b);
  CollideShapeInstances(w.world, a, m);
  CollideShapeInstances(w.world, m, a);
  CollideShapeInstances(w.world, m, m);
  EXPECT_EQ(w.world.ContactCount, 0);
}

TEST(NarrowPhaseDispatch, ArgumentOrderFollowsShapeTypesNotBodies) {
  // The hull is always body A of a hull-ball contact, whichever body comes first.
  for (bool ballFirst : {true, false}) {
    SceneWorld w;
    // The ball's lowest point is at 0.4 and the box's top at 0.5, so they overlap by 0.1 m. The
    // normal points up from the hull to the ball in both list orders.
    SphereBody ball(Triple(0, 0.9f, 0));
    BoxBody box{Triple()};
    if (ballFirst) AddBodyToWorld(w.world, ball.body);
    AddBodyToWorld(w.world, box.body);
    if (!ballFirst) AddBodyToWorld(w.world, ball.body);
    RunNarrowPhase(w.world);
    ASSERT_EQ(w.world.ContactCount, 1);
    EXPECT_EQ(w.world.Contacts[0].BodyA, &box.body);
    EXPECT_EQ(w.world.Contacts[0].Normal, Triple(0, 1, 0));
  }
}

TEST(NarrowPhaseDispatch, PairsAreTestedInListOrder) {
  SceneWorld w;
  // The centres are 0.5 m apart for a and b, and about 0.47 m for the other two pairs, all under
  // the 1 m sum of radii. Each pair therefore gives one contact, and the array shows the order
  // a-b, a-c, b-c.
  SphereBody a(Triple(0, 5, 0)), b(Triple(0.5f, 5, 0)), c(Triple(0.25f, 5.4f, 0));
  AddBodyToWorld(w.world, a.body);
  AddBodyToWorld(w.world, b.body);
  AddBodyToWorld(w.world, c.body);
  RunNarrowPhase(w.world);
  ASSERT_EQ(w.world.ContactCount, 3);
  EXPECT_EQ(w.world.Contacts[0].BodyA, &a.body);
  EXPECT_EQ(w.world.Contacts[0].BodyB, &b.body);
  EXPECT_EQ(w.world.Contacts[1].BodyA, &a.body);
  EXPECT_EQ(w.world.Contacts[1].BodyB, &c.body);
  EXPECT_EQ(w.world.Contacts[2].BodyA, &b.body);
  EXPECT_EQ(w.world.Contacts[2].BodyB, &c.body);
  EXPECT_EQ(b.body.ContactPartners, 2);
}

// A car just put back on the track passes through other cars but not the ground.
TEST(NarrowPhaseDispatch, FilteredBodyPassesThroughButKeepsTheGround) {
  PairScene s;
  s.a.body.Group = 1;
  s.b.body.Group = 1;
  // The filter drops a partner whose group is in FilterMask: group 1 & ~4 is 1, so the other ball
  // is passed through, while the ground's group 4 & ~4 is 0 and keeps its contact. The dropped
  // pair still counts as a contact partner. Both balls reach the ground and each other, yet only
  // the one with Filter set is marked Touched.
  s.a.body.Filter = 1;
  s.a.body.FilterMask = ~4;  // every group but the static world's
  RunNarrowPhase(s.w.world);
  EXPECT_EQ(s.ContactsBetweenBalls(), 0);
  EXPECT_EQ(s.a.body.ContactPartners, 2);  // the ground and the other car
  EXPECT_EQ(s.b.body.ContactPartners, 2);
  EXPECT_EQ(s.a.body.Touched, 1);
  EXPECT_EQ(s.b.body.Touched, 0);
  int ground = 0;
  for (int i = 0; i < s.w.world.ContactCount; ++i) {
    // A contact with the static ground stores a null BodyB, not the ground's body.
    if (s.w.world.Contacts[i].BodyA == &s.a.body && s.w.world.Contacts[i].BodyB == nullptr) ++ground;
  }
  EXPECT_EQ(ground, 1);
}

// A body with four wheels hanging 0.1 m above a plane.
struct WheeledBox {
  BoxBody box{Triple(0, 0.7f, 0), Triple(1, 0.4f, 2)};
  WheelState wheels[4];
  WheeledBox() {
    for (int i = 0; i < 4; ++i) {
      // Bit 0 of the index picks the side and bit 1 the end, so wheel 0 is at x -0.5, z 0.8 and
      // wheel 3 at x 0.5, z -0.8. The mounts are at height 0.7 - 0.2 = 0.5, level with the box's
      // underside.
      wheels[i].MountPoint = Triple(i & 1 ? 0.5f : -0.5f, -0.2f, i & 2 ? -0.8f : 0.8f);
      wheels[i].Axle = Triple(1, 0, 0);
      wheels[i].SuspensionAxis = Triple(0, 1, 0);
      wheels[i].Radius = 0.3f;
      wheels[i].LowestPosition = -0.3f;
      wheels[i].HighestPosition = 0.1f;
    }
    box.body.Wheels = wheels;
    box.body.WheelCount = 4;
  }
};

TEST(NarrowPhaseDispatch, WheelsAreProbedOnlyAgainstBodiesTheyMayTouch) {
  for (bool wheelsTouch : {true, false}) {
    SceneWorld w;
    GroundPlane ground;
    ground.body.WheelsTouch = wheelsTouch ? 1 : 0;
    WheeledBox car;
    AddBodyToWorld(w.world, ground.body);
    AddBodyToWorld(w.world, car.box.body);
    RunNarrowPhase(w.world);
    int wheelContacts = 0;
    for (int i = 0; i < w.world.ContactCount; ++i) {
      // The top byte holds the kind of pair and the low bits the wheel index, so the index is
      // masked off before comparing.
      if ((w.world.Contacts[i].Kind & 0xff000000) == kKindWheelPlane) ++wheelContacts;
    }
    EXPECT_EQ(wheelContacts, wheelsTouch ? 4 : 0);
    for (const WheelState& wh : car.wheels) {
      if (!wheelsTouch) {
        EXPECT_EQ(wh.ContactIndex, -1);
        continue;
      }
      // The ray from the bump stop hits the plane where the wheel's bottom touches it.
      ASSERT_GE(wh.ContactIndex, 0);
      // Mount at 0.5 m, radius 0.3: the wheel centre sits 0.3 m up, 0.2 m below the mount.
      EXPECT_NEAR(wh.Position, -0.2f, 1e-4f);
      EXPECT_EQ(w.world.Contacts[wh.ContactIndex].Normal, Triple(0, -1, 0));
      // Bit 30 is cleared when a wheel contact stores its flags; the other bits of -1 stay set.
      EXPECT_EQ(wh.TriangleFlags, -1 & ~(1 << 30));
    }
  }
}

TEST(NarrowPhaseDispatch, WheelsFindBallsAndHulls) {
  SceneWorld w;
  WheeledBox car;
  SphereBody ball(Triple(-0.5f, 0.0f, 0.8f), 0.3f);  // under wheel 0
  // A wheel standing on this top has its centre at 0.5, which is position 0.
  BoxBody kerb(Triple(0.5f, -0.3f, -0.8f), Triple(1, 1, 1));  // under wheel 3, top at 0.2
  AddBodyToWorld(w.world, car.box.body);
  AddBodyToWorld(w.world, ball.body);
  AddBodyToWorld(w.world, kerb.body);
  RunNarrowPhase(w.world);
  // The index is asserted first because -1 would read in front of the contact array.
  ASSERT_GE(car.wheels[0].ContactIndex, 0);
  EXPECT_EQ(w.world.Contacts[car.wheels[0].ContactIndex].Kind, kKindWheelBall | 0);
  EXPECT_NEAR(car.wheels[0].Position, 0.1f, 1e-4f);  // the wheel's bottom on the ball's top at 0.3 m
  ASSERT_GE(car.wheels[3].ContactIndex, 0);
  EXPECT_EQ(w.world.Contacts[car.wheels[3].ContactIndex].Kind, kKindWheelConvex | 3);
  EXPECT_EQ(w.world.Contacts[car.wheels[3].ContactIndex].BodyB, &kerb.body);
  EXPECT_EQ(w.world.Contacts[car.wheels[3].ContactIndex].Normal, Triple(0, -1, 0));
  EXPECT_EQ(car.wheels[1].ContactIndex, -1);
}

}  // namespace
