/*
 * Checks the life of the one global collision world: creating, resetting, stepping and destroying
 * it. The world, the level body with its mesh and the boundary planes are globals, so the tests
 * share them and the fixture destroys them after each test. Creating sets up the fixed bodies, and
 * resetting links them into the world's body list in a set order, dropping bodies added since.
 * Bodies made inside a test are locals and must be out of the list before the test returns.
 */
#include "physics/CollisionWorld.h"
#include "physics/Convex.h"
#include "physics/CrashContacts.h"

#include <gtest/gtest.h>

namespace {

// Every test leaves no world behind.
class CollisionWorldLifecycle : public ::testing::Test {
 protected:
  void TearDown() override { DestroyCollisionWorld(); }
};

// Follows the links from the first node, so the result also shows the order of the list. It needs
// an existing world.
std::vector<RigidBody*> ListedBodies() {
  std::vector<RigidBody*> out;
  for (auto* n = CollisionWorld->Bodies.First; n != nullptr; n = n->Next) out.push_back(n->Item);
  return out;
}

TEST_F(CollisionWorldLifecycle, CreatingTwiceKeepsTheFirstWorld) {
  CreateCollisionWorld();
  PhysicsWorld* first = CollisionWorld;
  RigidBody* level = LevelBody;
  ASSERT_NE(first, nullptr);
  // The second call must neither replace the world nor the level body, as pointers taken before it
  // would then dangle.
  CreateCollisionWorld();
  EXPECT_EQ(CollisionWorld, first);
  EXPECT_EQ(LevelBody, level);
  EXPECT_EQ(CollisionWorld->OnContactCallback, &OnContact);
}

TEST_F(CollisionWorldLifecycle, ResetWithoutAWorldDoesNothing) {
  ResetCollisionWorld();
  EXPECT_EQ(CollisionWorld, nullptr);
  DestroyCollisionWorld();  // nothing to free either
  EXPECT_EQ(LevelBody, nullptr);
}

TEST_F(CollisionWorldLifecycle, BoundaryPlanesFaceInwardsOnceMoved) {
  CreateCollisionWorld();
  const Triple normals[4] = {Triple(-1, 0, 0), Triple(1, 0, 0), Triple(0, 0, -1), Triple(0, 0, 1)};
  for (int i = 0; i < kBoundaryPlaneCount; ++i) {
    RigidBody* p = BoundaryPlaneBodies[i];
    ASSERT_NE(p, nullptr);
    // Row 1 of the matrix is the body's own y axis in world space, which serves as the plane's
    // normal. Plane 0 gives (-1, 0, 0), so it faces inwards once it is moved to the positive x
    // edge.
    Triple n = p->Matrix.Row(1);
    EXPECT_NEAR((n - normals[i]).Length(), 0.0f, 1e-6f) << i;
    EXPECT_EQ(p->Kind, kBodyStatic);
    EXPECT_EQ(p->Group, 4);
    EXPECT_EQ(p->Mask, 63);
    EXPECT_EQ(p->WheelsTouch, 0);
    EXPECT_EQ(p->Static, 1);
    EXPECT_EQ(p->Shapes, BoundaryPlanes[i]);
    EXPECT_EQ(p->Shapes->Type, kShapePlane);
  }
  ASSERT_NE(LevelBody, nullptr);
  EXPECT_EQ(LevelBody->Shapes, LevelTriMesh);
  EXPECT_EQ(LevelTriMesh->Type, kShapeTriMesh);
  EXPECT_EQ(UnitBoxConvex.HalfExtents, Triple(0.5f, 0.5f, 0.5f));
}

TEST_F(CollisionWorldLifecycle, ResetRelinksTheLevelBodyFirstThenThePlanes) {
  CreateCollisionWorld();
  ResetCollisionWorld();
  Ball shape;
  RigidBody extra;
  InitRigidBody(extra);
  extra.Shapes = &shape;
  AddBodyToWorld(*CollisionWorld, extra);
  // Besides restoring the list, this unlinks the local body before it goes out of scope. The
  // fixture destroys the world only after that.
  ResetCollisionWorld();  // drops the extra body again
  std::vector<RigidBody*> expected = {LevelBody, BoundaryPlaneBodies[0], BoundaryPlaneBodies[1],
                                      BoundaryPlaneBodies[2], BoundaryPlaneBodies[3]};
  EXPECT_EQ(ListedBodies(), expected);
  EXPECT_EQ(LevelBody->Kind, kBodyStatic);
  EXPECT_EQ(LevelBody->Group, 4);
  EXPECT_EQ(LevelBody->Mask, 63);
  EXPECT_EQ(LevelBody->WheelsTouch, 1);
}

TEST_F(CollisionWorldLifecycle, FixedBodiesStayPutWhileADynamicBodyFalls) {
  CreateCollisionWorld();
  ResetCollisionWorld();
  // The planes at the level's edges, as the race loader puts them: left at
  // the origin they would wall the crate in.
  BoundaryPlaneBodies[0]->Position = Triple(100, 0, 0);
  BoundaryPlaneBodies[1]->Position = Triple(-100, 0, 0);
  BoundaryPlaneBodies[2]->Position = Triple(0, 0, 100);
  BoundaryPlaneBodies[3]->Position = Triple(0, 0, -100);
  Convex box;
  RigidBody crate;
  InitRigidBody(crate);
  crate.Shapes = &box;
  SetBodyMass(crate, 100.0f, 1.0f);
  crate.Position = Triple(0, 10, 0);
  AddBodyToWorld(*CollisionWorld, crate);
  // Thirty steps of 1/30 make one second. With gravity near 9.81 the crate falls about 4.9 units,
  // from 10 to about 5, which leaves a margin below the limit of 6.
  for (int i = 0; i < 30; ++i) StepPhysicsWorld(*CollisionWorld, 1.0f / 30.0f);
  EXPECT_LT(crate.Position.y, 6.0f);
  EXPECT_EQ(BoundaryPlaneBodies[0]->Position, Triple(100, 0, 0));
  EXPECT_EQ(LevelBody->Position, Triple());
  EXPECT_EQ(crate.ShapeInstanceCount, 1);
  // The crate dies with this test body, before the fixture destroys the world, so it must not stay
  // linked.
  RemoveBodyFromWorld(*CollisionWorld, crate);
}

// The world is reset and stepped first, so that destroying is tried on one that has been in use.
// The null checks matter because later code tells from these pointers whether a world exists.
TEST_F(CollisionWorldLifecycle, DestroyFreesEverything) {
  CreateCollisionWorld();
  ResetCollisionWorld();
  StepPhysicsWorld(*CollisionWorld, 0.02f);
  DestroyCollisionWorld();
  EXPECT_EQ(CollisionWorld, nullptr);
  EXPECT_EQ(LevelBody, nullptr);
  EXPECT_EQ(LevelTriMesh, nullptr);
  for (int i = 0; i < kBoundaryPlaneCount; ++i) {
    EXPECT_EQ(BoundaryPlaneBodies[i], nullptr);
    EXPECT_EQ(BoundaryPlanes[i], nullptr);
  }
  EXPECT_EQ(DebugBodyCount, 0);
  // A new world can be made after that.
  CreateCollisionWorld();
  EXPECT_NE(CollisionWorld, nullptr);
}

}  // namespace
