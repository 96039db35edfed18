// The narrow phase: the pair tests between shape instances and the wheel
// probes. Every test appends its contacts with AddContact under the same
// conventions: the normal is a unit vector from body A into body B (into the
// static shape when B is null), the depth is 0 or negative (the signed gap
// less the test's allowance), and the kind word tells what was struck (bits
// 28-31), what struck it (bits 24-27) and a feature number (bits 0-15).
// The tests return true when they appended a contact; none allocates.
#pragma once
#include "physics/Convex.h"
#include "physics/PhysicsWorld.h"

// Kind words of the pair tests and probes.
constexpr int kKindBallBall = 0x22000000;
constexpr int kKindBallPlane = 0x12000000;
constexpr int kKindConvexPlane = 0x15000000;   // OR hull vertex index
constexpr int kKindConvexBall = 0x25000000;
constexpr int kKindBoxBall = 0x23000000;
constexpr int kKindConvexFaceVertex = 0x5500FF00;  // OR vertex index
constexpr int kKindConvexConvex = 0x55000000;      // edge pair code, or the clipping centroid
constexpr int kKindBallMesh = 0x62000000;
constexpr int kKindConvexMesh = 0x65000000;
constexpr int kKindWheelPlane = 0x18000000;  // OR wheel index
constexpr int kKindWheelBall = 0x28000000;
constexpr int kKindWheelConvex = 0x58000000;
constexpr int kKindWheelMesh = 0x68000000;
// Feature bit of a ball's or hull's contacts against level triangles: a
// triangle it met there is steeper than 60 degrees (a wall or a kerb's face,
// not ground to drive on). The step does not read it; it tells whoever
// watches the contacts what a body struck.
constexpr int kMeshFeatureSteep = 0x1;
// The height of a triangle's unit normal below which it is that steep (cos 60 degrees).
constexpr float kSteepFaceNormalY = 0.5f;

// Contact points one hull-hull call keeps.
constexpr int kConvexContactPoints = 32;

// Sphere and plane tests.
bool CollideBallBall(const ShapeInstance& first, const ShapeInstance& second, PhysicsWorld& world);
bool CollideBallPlane(const ShapeInstance& plane, const ShapeInstance& ball, PhysicsWorld& world);
bool CollideConvexPlane(PhysicsWorld& world, const ShapeInstance& hull, const ShapeInstance& plane);
bool CollideConvexBall(const ShapeInstance& hull, PhysicsWorld& world, const ShapeInstance& ball);
bool CollideBoxBall(const ShapeInstance& ball, PhysicsWorld& world, const ShapeInstance& box);

// Hull against hull.
bool CollideConvexConvex(PhysicsWorld& world, const ShapeInstance& a, const ShapeInstance& b);
// One contact at the centroid of the curve where Y's surface enters X:
// body A = Y's body, body B = X's body.
bool ClipConvexContact(const ShapeInstance& x, PhysicsWorld& world, const ShapeInstance& y);
// Yes/no overlap of the two bodies' largest hulls; appends nothing.
bool ConvexBodiesOverlap(RigidBody& a, RigidBody& b);

// Interval and point operations on hull instances (metres, world space unless
// the name says local).
void ProjectBoxOnAxis(const Triple& axis, const ShapeInstance& box, float& min, float& max);
void ProjectConvexOnAxis(const Triple& axis, const ShapeInstance& hull, float& min, float& max);
void ProjectConvexOnLocalAxis(const Triple& axis, const ShapeInstance& hull, float& min, float& max);
int MostOpposedFace(const Triple& direction, const ShapeInstance& hull);
bool PointInsideConvex(const Triple& point, const ShapeInstance& hull);
Triple ConvexVertexOffset(int vertex, const ShapeInstance& hull);
bool EdgeEdgeContactPoint(int a0, int a1, const ShapeInstance& a, int b0, int b1, const ShapeInstance& b,
                          const Triple& axis, Triple& point);
// Between two boxes: whether the closest points of two edge lines (start,
// direction and length each) lie more than `outside` beyond an end of either
// edge, so that their meeting point lies outside one of the boxes. Never
// true for edges within about six degrees of parallel.
bool EdgeLinesCrossOutside(const Triple& startA, const Triple& dirA, float lengthA, const Triple& startB,
                           const Triple& dirB, float lengthB, float outside);
// The `outside` for two boxes: the inside test's tolerance and a margin far
// above float rounding at their coordinates.
float EdgeCrossingMargin(const ShapeInstance& a, const ShapeInstance& b);

// Tests against the level mesh (the static world's TriMesh cache).
bool CollideBallMesh(const ShapeInstance& mesh, PhysicsWorld& world, const ShapeInstance& ball);
bool CollideConvexMesh(PhysicsWorld& world, const ShapeInstance& hull, const ShapeInstance& mesh);
// Whether the line through q along d meets the triangle a, b, c's plane
// inside the triangle; u and v are the weights of b and c there.
bool PointInTriangle(const Triple& a, const Triple& b, const Triple& c, const Triple& d, const Triple& q, float& u,
                     float& v);
// Whether the triangle (corners relative to a sphere's centre, unit normal n)
// comes within r of the centre.
bool SphereTouchesTriangle(const Triple& n, const Triple& a, const Triple& b, const Triple& c, float r);
// Sets a cached triangle's Low and High from its corners and normal. The
// tests against the triangle project points along the normal into it, which
// for a normal a little off the corners' own (rounding, thin triangles)
// takes a point that far off the corners' plane for one inside; the box is
// widened by that much.
void BoundTriMeshTriangle(TriMeshTriangle& t);
// The same from corners already at hand (metres, relative to origin); the
// rounding of the two ways differs far below the tests' margins.
void BoundTriMeshTriangle(TriMeshTriangle& t, const Triple corners[3], const Triple& origin);
// Bit 30 of a cached triangle's flags: a steep face of a kerb texture.
constexpr int kTriangleSteepFace = 1 << 30;
// The contact normal against a level triangle whose outward direction at the
// contact is the given one: into the ground, or straight down for a steep
// kerb face, so that a kerb lifts a body instead of pushing it aside.
inline Triple MeshContactNormal(int flags, const Triple& outward) {
  return (flags & kTriangleSteepFace) != 0 ? Triple(0.0f, -1.0f, 0.0f) : -outward;
}
// Fills Scenario.TriangleExtents from the level's cells, indices and
// vertices; the gather reads them while their count matches the normals'.
void BuildTriangleExtents();
// Refill the mesh cache around a body before its tests against the level.
void GatherMeshTriangles(TriMesh& mesh, const RigidBody& body, float radius);
void GatherSceneryShapes(const RigidBody& body, TriMesh& mesh, float radius);
// The same cache as GatherMeshTriangles, from the fine-index listings kept
// for the body: walked for a box a little wider than its reach, taken again
// while its box stays inside that one and the level is unchanged. The
// narrow phase gathers this way.
void GatherMeshTrianglesKept(TriMesh& mesh, const RigidBody& body, float radius);
// How often the kept gathers walked the fine index and how often they took
// their kept listings instead.
struct KeptGatherCounts {
  long long Walks = 0;
  long long Reuses = 0;
  long long Overflows = 0;  // walks whose listings did not fit: the walk is done every step there
  int MostListings = 0;    // the most listings one body kept
};
KeptGatherCounts GetKeptGatherCounts();

// Wheel probes: the wheels of a body cast along their suspension lines
// against one shape instance of another body.
bool ProbeWheelsPlane(RigidBody& body, PhysicsWorld& world, const ShapeInstance& plane);
bool ProbeWheelsBall(RigidBody& body, PhysicsWorld& world, const ShapeInstance& ball);
bool ProbeWheelsConvex(RigidBody& body, PhysicsWorld& world, const ShapeInstance& hull);
bool ProbeWheelsMesh(RigidBody& body, PhysicsWorld& world, const ShapeInstance& mesh);

// The pair test for the two instances' shape types (nothing for pairs of
// planes and meshes); exposed for the tests.
void CollideShapeInstances(PhysicsWorld& world, const ShapeInstance& i, const ShapeInstance& j);
