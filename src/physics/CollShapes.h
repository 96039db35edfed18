// Collision shapes. Every body collides through a chain of shapes linked by
// Next; the first shape of the chain is the body's compound shape. All shape
// coordinates are metres in the body's own frame.
#pragma once
#include "system/Math3D.h"

#include <cstdint>

struct RigidBody;

// Type numbers select the pair test; 4 is never used by any shape.
constexpr int kShapeBall = 1;
constexpr int kShapePlane = 2;
constexpr int kShapeConvex = 3;
constexpr int kShapeTriMesh = 5;

// Contact tolerance of the pair tests and of the solver (metres).
constexpr float ContactSkin = 0.005f;

// Volume of the unit sphere.
constexpr float kUnitSphereVolume = 4.1887903f;

class CollBase {
 public:
  explicit CollBase(int type) : Type(type) {}
  // Destroys and frees the rest of the chain. Iterative, so that a long chain
  // read from a file cannot exhaust the stack.
  virtual ~CollBase();
  CollBase(const CollBase&) = delete;
  CollBase& operator=(const CollBase&) = delete;

  // Mass and inertia of the shape at the given scale and density. The base
  // (and with it Plane and TriMesh) has no mass: identity inertia, mass 0.
  virtual void GetMassProperties(Matrix3& inertia, float& mass, float scale, float density,
                                 float inertiaFactor) const;
  // The shape's size times the scale; the base answers the scale itself.
  virtual float GetScaledSize(float scale) const;

  int Type;
  CollBase* Next = nullptr;   // owned: the rest of the chain
  Matrix3 LocalRotation;      // identity at construction
  Triple LocalOffset;         // shape origin in the body frame
  // Size plus |offset|; on the first shape of a chain read from a collision
  // file the largest reach of the whole chain (its bounding radius).
  float Reach = 0.0f;
  float UnitVolume = 0.0f;    // volume at scale 1
  Matrix3 UnitInertia;        // inertia at scale 1 and density 1; only the diagonal is written
  Triple CentreOfMass;        // volume centre of a mesh hull, zero otherwise
  // Copy of CentreOfMass; on the first shape of a file chain the volume
  // weighted centre of the whole chain.
  Triple ChainCentre;
};

class Ball : public CollBase {
 public:
  Ball();
  void GetMassProperties(Matrix3& inertia, float& mass, float scale, float density,
                         float inertiaFactor) const override;
  float GetScaledSize(float scale) const override;

  float Radius = 1.0f;  // metres
};

// Infinite plane through the instance's world position; its normal is the
// second row (local y axis) of the instance's world rotation.
class Plane : public CollBase {
 public:
  Plane() : CollBase(kShapePlane) {}
};

// World-space copy of one shape of a body's chain, rebuilt before each narrow
// phase.
struct ShapeInstance {
  Matrix3 Rotation;            // shape rotation x body matrix: rows are the shape's world axes
  Matrix3 RotationTransposed;
  Triple WorldPosition;        // body position + (scale x local offset) x body matrix
  const CollBase* Shape = nullptr;
  float Size = 0.0f;           // Ball: GetScaledSize(scale); others: the body's shape scale
  RigidBody* Body = nullptr;   // null for scenery shapes
};

constexpr float kTriangleBoundsOpen = 3.0e38f;

// One level triangle near a body, copied for its pair tests.
struct TriMeshTriangle {
  const std::uint16_t* Indices = nullptr;  // three vertex indices in the level's index array
  // The level vertex array the indices refer to: 40-byte vertices (10 floats)
  // whose first three floats are the position in world units.
  const float* Vertices = nullptr;
  Triple Normal;
  // Bits 0-15 index within the material range, 16-29 the range index,
  // bit 30 a steep face of a flagged texture.
  int Flags = 0;
  // A box in metres around every point that a test projecting along the
  // normal can take for a point of the triangle (see BoundTriMeshTriangle);
  // open until it is set.
  Triple Low{-kTriangleBoundsOpen, -kTriangleBoundsOpen, -kTriangleBoundsOpen};
  Triple High{kTriangleBoundsOpen, kTriangleBoundsOpen, kTriangleBoundsOpen};
};

constexpr int kTriMeshTriangleCapacity = 2048;
constexpr int kTriMeshSceneryCapacity = 16;

// The level's triangles; only the static world body has one. The caches are
// refilled around each body before its tests against the level.
class TriMesh : public CollBase {
 public:
  TriMesh() : CollBase(kShapeTriMesh) {}

  TriMeshTriangle Triangles[kTriMeshTriangleCapacity];
  int TriangleCount = 0;
  ShapeInstance SceneryShapes[kTriMeshSceneryCapacity];
  int SceneryShapeCount = 0;
};

// A latitude and longitude sphere for drawing collision spheres.
struct SphereMesh {
  float Radius = 0.0f;
  int Rings = 0;
  int Segments = 0;
  Triple* Vertices = nullptr;          // owned, (Rings + 1) x (Segments + 1)
  int VertexCount = 0;
  std::uint16_t* Indices = nullptr;    // owned, 3 per triangle
  int IndexCount = 0;
  constexpr SphereMesh() = default;
  ~SphereMesh();
  SphereMesh(const SphereMesh&) = delete;
  SphereMesh& operator=(const SphereMesh&) = delete;
};

// Builds the sphere of the given radius with ringCount latitude bands and
// twice as many longitude segments (ringCount is kept within 2..90 so that
// the indices fit 16 bits).
void BuildSphereMesh(SphereMesh& mesh, float radius, int ringCount);

// The shared unit sphere (radius 1.0, 11 rings) that the start-up builds from
// a static initialiser; it is constant-initialised, so that build may run
// before or after this file's own initialisation.
extern constinit SphereMesh UnitSphereMesh;
