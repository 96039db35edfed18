// The narrow phase of the world step: every pair of bodies that passes the
// filters is tested shape against shape, and the wheels of wheeled bodies are
// probed against the other body's shapes. There is no broad phase; each pair
// test rejects by bounding spheres first.
#include "physics/NarrowPhase.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

namespace {

bool NarrowPhaseHasWheels(const RigidBody& body) { return body.WheelCount > 0 && body.Wheels != nullptr; }

bool IsAsleep(const RigidBody& body) { return body.SleepState != kSleepAwake; }

// Pairs that can never touch, or whose contacts nobody wants.
bool SkipPair(const RigidBody& a, const RigidBody& b) {
  if (a.Shapes == nullptr || b.Shapes == nullptr || !a.Awake || !b.Awake) return true;
  if (a.OwnerId != 0 && a.OwnerId == b.OwnerId) return true;
  if (a.Static && b.Static) return true;
  if ((a.Static && IsAsleep(b)) || (b.Static && IsAsleep(a))) return true;
  if (IsAsleep(a) && IsAsleep(b)) return true;
  if ((a.Group & b.Mask) == 0 || (a.Mask & b.Group) == 0) return true;
  return false;
}

// A body that has just been put back passes through the groups of its filter
// mask: the pair's contacts are dropped and its wheels are not probed.
bool PairFiltered(const RigidBody& a, const RigidBody& b) {
  return (a.Filter && (a.FilterMask & b.Group) != 0) || (b.Filter && (b.FilterMask & a.Group) != 0);
}

void ProbeWheels(RigidBody& body, PhysicsWorld& world, const ShapeInstance& other) {
  switch (other.Shape->Type) {
    case kShapeBall: ProbeWheelsBall(body, world, other); break;
    case kShapePlane: ProbeWheelsPlane(body, world, other); break;
    case kShapeConvex: ProbeWheelsConvex(body, world, other); break;
    case kShapeTriMesh: ProbeWheelsMesh(body, world, other); break;
    default: break;
  }
}

// Bounding radius of a body for gathering the level around it.
float GatherRadius(const RigidBody& body) {
  float r = body.Shapes->GetScaledSize(body.ShapeScale);
  if (body.Shapes->Next != nullptr) r = body.Shapes->Reach * body.ShapeScale;
  if (NarrowPhaseHasWheels(body)) r += 1.0f;
  return r;
}

void CollidePair(PhysicsWorld& world, RigidBody& a, RigidBody& b) {
  const int before = world.ContactCount;
  const bool filtered = PairFiltered(a, b);
  const int countA = std::min(a.ShapeInstanceCount, static_cast<int>(a.ShapeInstances.size()));
  const int countB = std::min(b.ShapeInstanceCount, static_cast<int>(b.ShapeInstances.size()));
  for (int i = 0; i < countA; ++i) {
    const ShapeInstance& si = a.ShapeInstances[static_cast<std::size_t>(i)];
    if (si.Shape == nullptr) continue;
    if (si.Shape->Type == kShapeTriMesh) {
      // The shape is the world's own mesh; the cache is the only thing the
      // narrow phase changes in it.
      auto* mesh = const_cast<TriMesh*>(static_cast<const TriMesh*>(si.Shape));
      float radius = GatherRadius(b);
      GatherMeshTrianglesKept(*mesh, b, radius);
      GatherSceneryShapes(b, *mesh, radius);
    }
    if (NarrowPhaseHasWheels(b) && a.WheelsTouch && !filtered) ProbeWheels(b, world, si);
    for (int j = 0; j < countB; ++j) {
      const ShapeInstance& sj = b.ShapeInstances[static_cast<std::size_t>(j)];
      if (sj.Shape == nullptr) continue;
      if (i == 0 && NarrowPhaseHasWheels(a) && b.WheelsTouch && !filtered) ProbeWheels(a, world, sj);
      CollideShapeInstances(world, si, sj);
    }
  }
  if (world.ContactCount == before) return;
  ++a.ContactPartners;
  ++b.ContactPartners;
  if (filtered) {
    if (a.Filter) a.Touched = 1;
    if (b.Filter) b.Touched = 1;
    // A failed growth may have emptied the array during the pair: never claim
    // entries that are no longer there.
    world.ContactCount = std::min(world.ContactCount, before);
  }
}

}  // namespace

void CollideShapeInstances(PhysicsWorld& world, const ShapeInstance& i, const ShapeInstance& j) {
  const int ti = i.Shape->Type;
  const int tj = j.Shape->Type;
  auto is = [&](int a, int b) { return (ti == a && tj == b) || (ti == b && tj == a); };
  // The argument order is fixed by the shape types, not by the bodies.
  auto pick = [&](int type) -> const ShapeInstance& { return ti == type ? i : j; };
  auto other = [&](int type) -> const ShapeInstance& { return ti == type ? j : i; };
  if (ti == kShapeBall && tj == kShapeBall) {
    CollideBallBall(i, j, world);
  } else if (ti == kShapeConvex && tj == kShapeConvex) {
    CollideConvexConvex(world, i, j);
  } else if (is(kShapeBall, kShapePlane)) {
    CollideBallPlane(pick(kShapePlane), other(kShapePlane), world);
  } else if (is(kShapeBall, kShapeConvex)) {
    CollideConvexBall(pick(kShapeConvex), world, other(kShapeConvex));
  } else if (is(kShapeBall, kShapeTriMesh)) {
    CollideBallMesh(pick(kShapeTriMesh), world, other(kShapeTriMesh));
  } else if (is(kShapePlane, kShapeConvex)) {
    CollideConvexPlane(world, pick(kShapeConvex), other(kShapeConvex));
  } else if (is(kShapeConvex, kShapeTriMesh)) {
    CollideConvexMesh(world, pick(kShapeConvex), other(kShapeConvex));
  }
  // Planes and meshes never meet each other or themselves.
}

namespace {

// What the pair loop reads of a body, gathered once per step so that the
// loop over all pairs stays in a small array: the filters, and a sphere
// around everything the body's shapes and wheel rays can reach (infinite for
// planes and meshes). A pair whose spheres are apart cannot produce a
// contact, as every pair test and probe rejects by the same bounds.
struct PairBody {
  RigidBody* Body = nullptr;
  Triple Centre;
  float Radius = 0.0f;
  int Group = 0;
  int Mask = 0;
  int OwnerId = 0;
  bool Usable = false;
  bool Static = false;
  bool Asleep = false;
};

float ReachOf(const RigidBody& body) {
  float reach = 0.0f;
  const int count = std::min(body.ShapeInstanceCount, static_cast<int>(body.ShapeInstances.size()));
  for (int i = 0; i < count; ++i) {
    const ShapeInstance& s = body.ShapeInstances[static_cast<std::size_t>(i)];
    if (s.Shape == nullptr) continue;
    float offset = (s.WorldPosition - body.Position).Length();
    switch (s.Shape->Type) {
      case kShapeBall: reach = std::max(reach, offset + s.Size); break;
      case kShapeConvex:
        reach = std::max(reach, offset + s.Size * static_cast<const Convex*>(s.Shape)->Size);
        break;
      default: return std::numeric_limits<float>::infinity();
    }
  }
  if (NarrowPhaseHasWheels(body)) {
    for (int i = 0; i < body.WheelCount; ++i) {
      const WheelState& w = body.Wheels[i];
      float start = (w.MountPoint + w.SuspensionAxis * w.HighestPosition).Length();
      reach = std::max(reach, start + std::fabs(w.HighestPosition - w.LowestPosition) + 2.0f * std::fabs(w.Radius));
    }
  }
  return reach;
}

std::vector<PairBody> PairBodies;

// The bounding spheres again, component by component, padded to whole groups
// of four, so that the distance test runs on four partners at a time.
struct PairSpheres {
  std::vector<float> X, Y, Z, Radius;
};
PairSpheres Spheres;

using Float4 = float __attribute__((vector_size(16)));
using Int4 = int __attribute__((vector_size(16)));

Float4 Load4(const float* p) {
  Float4 v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

// Bit l set where partner j + l lies within reach of the sphere at (x, y, z)
// with radius r: the float operations of the one-pair test, lane by lane.
int WithinReach4(const PairSpheres& s, std::size_t j, float x, float y, float z, float r) {
  const Float4 dx = Float4{} + x - Load4(s.X.data() + j);
  const Float4 dy = Float4{} + y - Load4(s.Y.data() + j);
  const Float4 dz = Float4{} + z - Load4(s.Z.data() + j);
  const Float4 reach = (Float4{} + r + Load4(s.Radius.data() + j)) + 2.0f * ContactSkin;
  const Int4 far = (dx * dx + dy * dy + dz * dz) > reach * reach;
  return (far[0] == 0 ? 1 : 0) | (far[1] == 0 ? 2 : 0) | (far[2] == 0 ? 4 : 0) | (far[3] == 0 ? 8 : 0);
}

}  // namespace

void RunNarrowPhase(PhysicsWorld& world) {
  BeginPhysicsStep(world);
  std::vector<PairBody>& bodies = PairBodies;
  bodies.clear();
  for (auto* node = world.Bodies.First; node != nullptr; node = node->Next) {
    RigidBody* body = node->Item;
    if (body == nullptr) continue;
    if (body->Awake) BuildShapeInstances(*body);
    PairBody entry;
    entry.Body = body;
    entry.Usable = body->Awake && body->Shapes != nullptr;
    if (entry.Usable) {
      entry.Centre = body->Position;
      entry.Radius = ReachOf(*body);
      entry.Group = body->Group;
      entry.Mask = body->Mask;
      entry.OwnerId = body->OwnerId;
      entry.Static = body->Static != 0;
      entry.Asleep = IsAsleep(*body);
    }
    bodies.push_back(entry);
  }
  // Each unordered pair once, in list order; the static world body is first,
  // so it is always body A of its pairs and owns the mesh cache.
  const std::size_t count = bodies.size();
  const std::size_t padded = (count + 3) / 4 * 4;
  Spheres.X.assign(padded, 0.0f);
  Spheres.Y.assign(padded, 0.0f);
  Spheres.Z.assign(padded, 0.0f);
  Spheres.Radius.assign(padded, 0.0f);
  for (std::size_t i = 0; i < count; ++i) {
    Spheres.X[i] = bodies[i].Centre.x;
    Spheres.Y[i] = bodies[i].Centre.y;
    Spheres.Z[i] = bodies[i].Centre.z;
    Spheres.Radius[i] = bodies[i].Radius;
  }
  for (std::size_t i = 0; i < count; ++i) {
    const PairBody& a = bodies[i];
    if (!a.Usable) continue;
    // The distance test first, four partners at a time; the filters after it
    // for the partners within reach, in list order.
    for (std::size_t group = (i + 1) / 4 * 4; group < count; group += 4) {
      int near = WithinReach4(Spheres, group, a.Centre.x, a.Centre.y, a.Centre.z, a.Radius);
      while (near != 0) {
        const std::size_t j = group + static_cast<std::size_t>(__builtin_ctz(static_cast<unsigned>(near)));
        near &= near - 1;
        if (j <= i || j >= count) continue;
        const PairBody& b = bodies[j];
        if (!b.Usable) continue;
        if ((a.Static || a.Asleep) && (b.Static || b.Asleep)) continue;
        if ((a.Group & b.Mask) == 0 || (a.Mask & b.Group) == 0) continue;
        if (a.OwnerId != 0 && a.OwnerId == b.OwnerId) continue;
        if (SkipPair(*a.Body, *b.Body)) continue;
        CollidePair(world, *a.Body, *b.Body);
      }
    }
  }
}
