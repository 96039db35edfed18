// Collision against the level mesh: balls and hulls against the triangles
// that the gathering put into the TriMesh cache, and hulls against the
// cached scenery shapes. The triangles keep their vertices in world units
// (tenths of a metre); every test works in metres. Contacts against the mesh
// have no body B and point from the body into the ground.
#include "physics/NarrowPhase.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr float kLevelMeshTestsUnitsToMetres = 0.1f;
constexpr int kBallMeshContacts = 24;
constexpr int kConvexMeshPoints = 64;
constexpr int kLevelMeshTestsClipBuffer = 16;
constexpr int kLevelMeshTestsClipStop = 14;
constexpr float kLevelMeshTestsSamePoint2 = 0.0001f;  // points closer than 0.01 m are one

Triple LevelMeshTestsToWorld(const Matrix3& r, const Triple& v) { return r.TransposeTimes(v); }
Triple LevelMeshTestsToLocal(const Matrix3& r, const Triple& v) { return r * v; }

// The three corners of a cached triangle in metres.
void Corners(const TriMeshTriangle& t, Triple out[3]) {
  for (int k = 0; k < 3; ++k) {
    const float* v = t.Vertices + static_cast<std::size_t>(t.Indices[k]) * 10;
    out[k] = Triple(v[0], v[1], v[2]) * kLevelMeshTestsUnitsToMetres;
  }
}

bool NearAny(const Triple* points, int count, const Triple& p) {
  for (int i = 0; i < count; ++i)
    if ((points[i] - p).LengthSquared() < kLevelMeshTestsSamePoint2) return true;
  return false;
}

// Clips the polygon in by the plane (point, outward normal), keeping the part
// behind it. Returns the new count; stops early once 14 points are made.
int ClipByPlane(const Triple* in, int count, const Triple& point, const Triple& normal, Triple* out, bool& stop) {
  int made = 0;
  for (int i = 0; i < count; ++i) {
    const Triple& p = in[(i + count - 1) % count];
    const Triple& q = in[i];
    const float dp = (p - point).Dot(normal);
    const float dq = (q - point).Dot(normal);
    if (dp <= 0.0f || dq <= 0.0f) {
      if (dp <= 0.0f) out[made++] = p;
      if (dp * dq < 0.0f) out[made++] = p + (q - p) * (dp / (dp - dq));
    }
    if (made >= kLevelMeshTestsClipStop) {
      stop = true;
      break;
    }
  }
  return made;
}

}  // namespace

bool PointInTriangle(const Triple& a, const Triple& b, const Triple& c, const Triple& d, const Triple& q, float& u,
                     float& v) {
  const Triple e1 = b - a;
  const Triple e2 = c - a;
  const Triple t = q - a;
  const Triple p = e2.Cross(d);
  const Triple r = d.Cross(e1);
  u = t.Dot(p) / e1.Dot(p);
  v = t.Dot(r) / e2.Dot(r);
  return u >= 0.0f && v >= 0.0f && u + v <= 1.0f;
}

void BoundTriMeshTriangle(TriMeshTriangle& t, const Triple c[3], const Triple& origin) {
  const Triple& n = t.Normal;
  const float off = std::max(std::fabs((c[1] - c[0]).Dot(n)), std::fabs((c[2] - c[0]).Dot(n)));
  const Triple widen(off, off, off);
  t.Low = Triple(std::min({c[0].x, c[1].x, c[2].x}), std::min({c[0].y, c[1].y, c[2].y}),
                 std::min({c[0].z, c[1].z, c[2].z})) +
          origin - widen;
  t.High = Triple(std::max({c[0].x, c[1].x, c[2].x}), std::max({c[0].y, c[1].y, c[2].y}),
                  std::max({c[0].z, c[1].z, c[2].z})) +
           origin + widen;
  // A corner or normal that is not finite leaves the box open.
  if (!(std::isfinite(off) && std::isfinite(t.Low.x + t.Low.y + t.Low.z + t.High.x + t.High.y + t.High.z))) {
    t.Low = Triple(-kTriangleBoundsOpen, -kTriangleBoundsOpen, -kTriangleBoundsOpen);
    t.High = Triple(kTriangleBoundsOpen, kTriangleBoundsOpen, kTriangleBoundsOpen);
  }
}

void BoundTriMeshTriangle(TriMeshTriangle& t) {
  Triple c[3];
  Corners(t, c);
  BoundTriMeshTriangle(t, c, Triple());
}

bool SphereTouchesTriangle(const Triple& n, const Triple& a, const Triple& b, const Triple& c, float r) {
  const float k = a.Dot(n);
  if (std::fabs(k) > r) return false;
  const Triple foot = n * k;
  const Triple corners[3] = {a, b, c};
  for (int i = 0; i < 3; ++i) {
    const Triple& from = corners[i];
    const Triple& to = corners[(i + 1) % 3];
    const Triple e = to - from;
    if (e.Cross(n).Dot(foot - from) <= 0.0f) continue;
    const float length2 = e.LengthSquared();
    const float m = (foot - from).Dot(e);
    if (m < 0.0f) return r * r >= from.LengthSquared();
    if (m > length2) return r * r >= to.LengthSquared();
    return r * r >= (from + e * (m / length2)).LengthSquared();
  }
  return true;
}

bool CollideBallMesh(const ShapeInstance& mesh, PhysicsWorld& world, const ShapeInstance& ball) {
  const auto& cache = *static_cast<const TriMesh*>(mesh.Shape);
  const Triple& centre = ball.WorldPosition;
  const float reach = ball.Size + ContactSkin;
  Triple made[kBallMeshContacts];
  int madeCount = 0;
  const int count = std::min(cache.TriangleCount, kTriMeshTriangleCapacity);
  for (int i = 0; i < count; ++i) {
    const TriMeshTriangle& t = cache.Triangles[i];
    Triple c[3];
    Corners(t, c);
    const Triple& n = t.Normal;
    const float h = (centre - c[0]).Dot(n);
    if (!(h > 0.0f && h <= reach)) continue;
    Triple normal = n;
    Triple point = centre - n * h;
    float distance = h;
    for (int e = 0; e < 3; ++e) {
      const Triple& from = c[e];
      const Triple edge = c[(e + 1) % 3] - from;
      if ((point - from).Dot(edge.Cross(n)) <= 0.0f) continue;
      // Outside this edge: the nearest point on it (or its end) decides.
      const float s = (point - from).Dot(edge);
      const float length2 = edge.LengthSquared();
      Triple nearest;
      if (s < 0.0f) {
        nearest = from;
      } else if (s > length2) {
        nearest = c[(e + 1) % 3];
      } else {
        nearest = from + edge * (s / length2);
      }
      const Triple away = centre - nearest;
      if (away.LengthSquared() > reach * reach) {
        distance = -1.0f;
      } else {
        distance = away.Length();
        normal = distance > 0.0f ? away / distance : n;
        point = nearest;
      }
      break;
    }
    if (distance < 0.0f) continue;
    if (NearAny(made, madeCount, point)) continue;
    const int kind = kKindBallMesh | (t.Normal.y < kSteepFaceNormalY ? kMeshFeatureSteep : 0);
    AddContact(MeshContactNormal(t.Flags, normal), world, point, ball.Body, nullptr, distance - reach, kind);
    made[madeCount++] = point;
    if (madeCount >= kBallMeshContacts) break;
  }
  return madeCount > 0;
}

bool CollideConvexMesh(PhysicsWorld& world, const ShapeInstance& hull, const ShapeInstance& mesh) {
  const auto& cache = *static_cast<const TriMesh*>(mesh.Shape);
  const Convex& convex = *static_cast<const Convex*>(hull.Shape);
  const float s = hull.Size;
  const Triple above = LevelMeshTestsToLocal(hull.Rotation, Triple(0.0f, 0.5f, 0.0f));
  Triple points[kConvexMeshPoints];
  int pointCount = 0;
  Triple normalSum;
  bool steep = false;
  const int count = std::min(cache.TriangleCount, kTriMeshTriangleCapacity);
  const int faces = std::min(convex.FaceCount, kConvexMaxFaces);
  for (int i = 0; i < count; ++i) {
    const TriMeshTriangle& t = cache.Triangles[i];
    Triple c[3];
    Corners(t, c);
    Triple polygon[2][kLevelMeshTestsClipBuffer];
    for (int k = 0; k < 3; ++k) polygon[0][k] = LevelMeshTestsToLocal(hull.Rotation, c[k] - hull.WorldPosition);
    const Triple n = LevelMeshTestsToLocal(hull.Rotation, t.Normal);
    // A plane that has the point half a metre above the hull behind it (a
    // wall leaning over the body) is not ground to rest on.
    if ((polygon[0][0] - above).Dot(n) > 0.0f) continue;
    int size = 3;
    int current = 0;
    bool stop = false;
    for (int f = 0; f < faces && size >= 3 && !stop; ++f) {
      const ConvexFace& face = convex.Faces[f];
      if (face.CornerCount <= 0) continue;
      const Triple planePoint = convex.Vertices[face.Corners[0].Vertex] * s;
      size = ClipByPlane(polygon[current], size, planePoint, face.Normal, polygon[1 - current], stop);
      current = 1 - current;
    }
    if (size < 3) continue;
    const Triple* clipped = polygon[current];
    Triple area;
    for (int k = 1; k + 1 < size; ++k) area += (clipped[k] - clipped[0]).Cross(clipped[k + 1] - clipped[0]);
    normalSum += n * area.Length();
    steep = steep || t.Normal.y < kSteepFaceNormalY;
    for (int k = 0; k < size && pointCount < kConvexMeshPoints; ++k) {
      if (!NearAny(points, pointCount, clipped[k])) points[pointCount++] = clipped[k];
    }
  }
  bool any = false;
  if (pointCount > 0) {
    Triple normal = normalSum;
    if (normal.LengthSquared() > 1e-16f) normal = normal / normal.Length();
    float min = 0.0f;
    float max = 0.0f;
    ProjectConvexOnLocalAxis(normal, hull, min, max);
    const Triple worldNormal = -LevelMeshTestsToWorld(hull.Rotation, normal);
    for (int k = 0; k < pointCount; ++k) {
      any |= AddContact(worldNormal, world, LevelMeshTestsToWorld(hull.Rotation, points[k]) + hull.WorldPosition, hull.Body,
                        nullptr, min - points[k].Dot(normal), kKindConvexMesh | (steep ? kMeshFeatureSteep : 0));
    }
  }
  // Scenery shapes are hulls without a body; they meet the hull like any other.
  const int shapes = std::min(cache.SceneryShapeCount, kTriMeshSceneryCapacity);
  for (int i = 0; i < shapes; ++i) any |= CollideConvexConvex(world, hull, cache.SceneryShapes[i]);
  return any;
}
