// Wheel probes. Wheels are not shapes: each wheel casts its suspension line
// as a ray against the shapes of other bodies, from the mount point raised to
// the bump stop down to the bottom of the wheel hanging at full droop. Every
// hit goes to AddWheelContact, which keeps for each wheel the hit that lifts
// the wheel highest.
#include "physics/NarrowPhase.h"

#include <algorithm>
#include <cmath>

namespace {

Triple WheelProbesToWorld(const Matrix3& r, const Triple& v) { return r.TransposeTimes(v); }
Triple WheelProbesToLocal(const Matrix3& r, const Triple& v) { return r * v; }

// The ray of one wheel in world space.
struct WheelRay {
  Triple Start;      // mount point at the bump stop
  Triple Direction;  // down the suspension axis
  float Length = 0.0f;
};

WheelRay MakeRay(const RigidBody& body, const WheelState& wheel) {
  WheelRay ray;
  ray.Direction = -WheelProbesToWorld(body.Matrix, wheel.SuspensionAxis);
  ray.Start = body.Position + WheelProbesToWorld(body.Matrix, wheel.MountPoint + wheel.SuspensionAxis * wheel.HighestPosition);
  ray.Length = wheel.HighestPosition - wheel.LowestPosition + wheel.Radius;
  return ray;
}

// The wheel position at which the wheel's lowest point touches a hit t along the ray.
float WheelPositionAt(const WheelState& wheel, float t) { return wheel.HighestPosition + wheel.Radius - t; }

bool HasWheels(const RigidBody& body) { return body.WheelCount > 0 && body.Wheels != nullptr; }

constexpr float kProbeBoundsMargin = 0.01f;  // metres
// The least cosine between a wheel's ray and a hull face it stands on (60 degrees).
constexpr float kSteepestWheelFace = 0.5f;

}  // namespace

bool ProbeWheelsPlane(RigidBody& body, PhysicsWorld& world, const ShapeInstance& plane) {
  if (!HasWheels(body)) return false;
  const Triple n = plane.Rotation.Row(1);
  bool any = false;
  for (int i = 0; i < body.WheelCount; ++i) {
    const WheelState& wheel = body.Wheels[i];
    WheelRay ray = MakeRay(body, wheel);
    if (!(n.Dot(ray.Direction) < 0.0f)) continue;
    float height = (ray.Start - plane.WorldPosition).Dot(n);
    float c = -n.Dot(ray.Direction);
    if (height > ray.Length * c) continue;
    float t = height / c;
    if (t < -wheel.Radius) continue;
    any |= AddWheelContact(-n, ray.Start + ray.Direction * t, world, body, nullptr, WheelPositionAt(wheel, t),
                           kKindWheelPlane | i, 0.0f, 0.0f, -1);
  }
  return any;
}

bool ProbeWheelsBall(RigidBody& body, PhysicsWorld& world, const ShapeInstance& ball) {
  if (!HasWheels(body)) return false;
  const float r = ball.Size;
  bool any = false;
  for (int i = 0; i < body.WheelCount; ++i) {
    const WheelState& wheel = body.Wheels[i];
    WheelRay ray = MakeRay(body, wheel);
    Triple g = ball.WorldPosition - ray.Start;
    float along = g.Dot(ray.Direction);
    Triple side = g - ray.Direction * along;
    float side2 = side.LengthSquared();
    if (side2 > r * r) continue;
    float t = along - std::sqrt(r * r - side2);
    if (t < -wheel.Radius || t > ray.Length) continue;
    Triple hit = ray.Start + ray.Direction * t;
    Triple normal = ball.WorldPosition - hit;
    TripleNormalize(normal);
    any |= AddWheelContact(normal, hit, world, body, ball.Body, WheelPositionAt(wheel, t), kKindWheelBall | i, 0.0f,
                           0.0f, -1);
  }
  return any;
}

bool ProbeWheelsConvex(RigidBody& body, PhysicsWorld& world, const ShapeInstance& hull) {
  if (!HasWheels(body)) return false;
  const Convex& convex = *static_cast<const Convex*>(hull.Shape);
  const float s = hull.Size;
  bool any = false;
  for (int i = 0; i < body.WheelCount; ++i) {
    const WheelState& wheel = body.Wheels[i];
    WheelRay ray = MakeRay(body, wheel);
    float reach = ContactSkin + s * convex.Size + ray.Length;
    if ((ray.Start - hull.WorldPosition).LengthSquared() > reach * reach) continue;
    const Triple direction = WheelProbesToLocal(hull.Rotation, ray.Direction);
    const Triple start = WheelProbesToLocal(hull.Rotation, ray.Start - hull.WorldPosition);
    float entry = 0.0f;
    float exit = 0.0f;
    float entrySlope = 0.0f;  // cosine between the ray and the entry face's inward normal
    int entryFace = -1;
    bool leaving = false;
    bool outside = false;
    for (int f = 0; f < convex.FaceCount && !outside; ++f) {
      const ConvexFace& face = convex.Faces[f];
      if (face.CornerCount <= 0) continue;
      float q = (start - convex.Vertices[face.Corners[0].Vertex] * s).Dot(face.Normal);
      float nd = face.Normal.Dot(direction);
      if (std::fabs(nd) < 0.00001f) {
        // Parallel to the face: outside its plane means no hit at all.
        outside = q >= 0.0f;
        continue;
      }
      float t = -q / nd;
      if (nd >= 0.0f) {
        if (!leaving || t < exit) exit = t;
        leaving = true;
      } else if (entryFace < 0 || t > entry) {
        entry = t;
        entryFace = f;
        entrySlope = -nd;
      }
    }
    if (outside || entryFace < 0) continue;
    if (!(exit > entry) || entry < -wheel.Radius || entry > ray.Length) continue;
    // A wheel does not stand on a side of a hull (a tilted ray entering a
    // box through its side): the side is the body's to meet, and the wheel
    // finds the top once it is over it.
    if (entrySlope < kSteepestWheelFace) continue;
    Triple normal = -WheelProbesToWorld(hull.Rotation, convex.Faces[entryFace].Normal);
    any |= AddWheelContact(normal, ray.Start + ray.Direction * entry, world, body, hull.Body,
                           WheelPositionAt(wheel, entry), kKindWheelConvex | i, 0.0f, 0.0f, -1);
  }
  return any;
}

bool ProbeWheelsMesh(RigidBody& body, PhysicsWorld& world, const ShapeInstance& mesh) {
  if (!HasWheels(body)) return false;
  const auto& cache = *static_cast<const TriMesh*>(mesh.Shape);
  const int count = std::min(cache.TriangleCount, kTriMeshTriangleCapacity);
  bool any = false;
  for (int i = 0; i < body.WheelCount; ++i) {
    const WheelState& wheel = body.Wheels[i];
    WheelRay ray = MakeRay(body, wheel);
    // A hit lies on the ray between the wheel's radius above the start and
    // the ray's length below it, and in the triangle's bounds; the margin is
    // far above the rounding of the tests.
    const float reach = std::max(std::fabs(ray.Length), std::fabs(wheel.Radius)) * ray.Direction.Length() +
                        kProbeBoundsMargin;
    const Triple low = ray.Start - Triple(reach, reach, reach);
    const Triple high = ray.Start + Triple(reach, reach, reach);
    for (int k = 0; k < count; ++k) {
      const TriMeshTriangle& t = cache.Triangles[k];
      if (t.High.x < low.x || t.Low.x > high.x || t.High.z < low.z || t.Low.z > high.z || t.High.y < low.y ||
          t.Low.y > high.y)
        continue;
      const Triple& n = t.Normal;
      const float facing = ray.Direction.Dot(n);
      if (!(facing < 0.0f)) continue;
      Triple c[3];
      for (int j = 0; j < 3; ++j) {
        const float* v = t.Vertices + static_cast<std::size_t>(t.Indices[j]) * 10;
        c[j] = Triple(v[0], v[1], v[2]) * 0.1f - ray.Start;
      }
      // Height of the ray start in front of the plane, and the hit along the ray.
      const float z = -n.Dot(c[0]);
      if (z > -facing * ray.Length) continue;
      const float hit = z / -facing;
      if (hit < -wheel.Radius) continue;
      const Triple offset = ray.Direction * hit;
      float u = 0.0f;
      float v = 0.0f;
      if (!PointInTriangle(c[0], c[1], c[2], n, offset, u, v)) continue;
      // All of the tests must pass, and they only read: the one that passes
      // least often for triangles around the wheel, and costs the most, last.
      if (!SphereTouchesTriangle(n, c[0], c[1], c[2], ray.Length)) continue;
      any |= AddWheelContact(MeshContactNormal(t.Flags, n), ray.Start + offset, world, body, nullptr,
                             WheelPositionAt(wheel, hit), kKindWheelMesh | i, u, v, t.Flags);
    }
  }
  return any;
}
