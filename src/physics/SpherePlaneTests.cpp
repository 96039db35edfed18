// Pair tests in which a sphere or a boundary plane takes part: sphere against
// sphere, sphere against plane, hull against plane and sphere against hull
// (with a closed form for boxes). A point v of a hull's frame lies in the
// world at (s v) R + p; world directions come into the hull frame by R^T.
#include "physics/NarrowPhase.h"

#include <cmath>

namespace {

// v R: a hull-frame vector in world orientation.
Triple SpherePlaneTestsToWorld(const Matrix3& r, const Triple& v) { return r.TransposeTimes(v); }
// v R^T: a world vector in the hull frame.
Triple SpherePlaneTestsToLocal(const Matrix3& r, const Triple& v) { return r * v; }

const Convex& SpherePlaneTestsHullOf(const ShapeInstance& instance) { return *static_cast<const Convex*>(instance.Shape); }

}  // namespace

bool CollideBallBall(const ShapeInstance& first, const ShapeInstance& second, PhysicsWorld& world) {
  const float r1 = first.Size;
  const float r2 = second.Size;
  Triple d = second.WorldPosition - first.WorldPosition;
  const float reach = r1 + r2 + ContactSkin;
  const float d2 = d.LengthSquared();
  if (d2 > reach * reach) return false;
  const float dist = std::sqrt(d2);
  Triple n;
  Triple point;
  if (dist > 1e-8f && r1 + r2 > 0.0f) {
    n = d / dist;
    point = first.WorldPosition + n * (dist * r1 / (r1 + r2));
  } else {
    // Coincident centres (or two points) give no direction: push the second
    // ball up, the way the ground would.
    n = Triple(0.0f, 1.0f, 0.0f);
    point = first.WorldPosition;
  }
  return AddContact(n, world, point, first.Body, second.Body, dist - reach, kKindBallBall);
}

bool CollideBallPlane(const ShapeInstance& plane, const ShapeInstance& ball, PhysicsWorld& world) {
  const float r = ball.Size;
  const Triple n = plane.Rotation.Row(1);
  const float h = (ball.WorldPosition - plane.WorldPosition).Dot(n);
  // No lower limit: a ball far behind the plane still gets its (clamped) contact.
  if (h > r + ContactSkin) return false;
  Triple point = ball.WorldPosition - n * (r + (h - r) * 0.5f);
  return AddContact(-n, world, point, ball.Body, nullptr, h - r - ContactSkin, kKindBallPlane);
}

bool CollideConvexPlane(PhysicsWorld& world, const ShapeInstance& hull, const ShapeInstance& plane) {
  const Convex& convex = SpherePlaneTestsHullOf(hull);
  const float s = hull.Size;
  const Triple n = plane.Rotation.Row(1);
  const float c = (hull.WorldPosition - plane.WorldPosition).Dot(n);
  if (convex.Size * s < c) return false;
  bool any = false;
  for (int i = 0; i < convex.VertexCount; ++i) {
    Triple v = SpherePlaneTestsToWorld(hull.Rotation, convex.Vertices[i] * s) + hull.WorldPosition;
    float h = (v - plane.WorldPosition).Dot(n);
    if (h > ContactSkin) continue;
    AddContact(-n, world, v - n * (h * 0.5f), hull.Body, nullptr, h - ContactSkin, kKindConvexPlane | i);
    any = true;
  }
  return any;
}

bool CollideBoxBall(const ShapeInstance& ball, PhysicsWorld& world, const ShapeInstance& box) {
  const Convex& convex = SpherePlaneTestsHullOf(box);
  const float s = box.Size;
  const float r = ball.Size;
  const float reach = convex.Size * s + r + ContactSkin;
  if (reach * reach < (ball.WorldPosition - box.WorldPosition).LengthSquared()) return false;
  const Triple h = convex.HalfExtents * s;
  const Triple c = SpherePlaneTestsToLocal(box.Rotation, ball.WorldPosition - box.WorldPosition);
  Triple e;
  for (std::size_t k = 0; k < 3; ++k) {
    if (c[k] < -h[k]) {
      e[k] = c[k] + h[k];
    } else if (c[k] > h[k]) {
      e[k] = c[k] - h[k];
    }
  }
  const float dist = e.Length();
  if (r + ContactSkin < dist) return false;
  Triple normal;
  Triple point;
  float depth = 0.0f;
  if (dist > 0.0f) {
    normal = SpherePlaneTestsToWorld(box.Rotation, e);
    TripleNormalize(normal);
    point = ball.WorldPosition - SpherePlaneTestsToWorld(box.Rotation, (e / dist) * ((dist + r) * 0.5f));
    depth = dist - r - ContactSkin;
  } else {
    // Centre inside the box: push along the line between the centres; a ball
    // at the very centre gets the zero normal and with it no impulse.
    normal = ball.WorldPosition - box.WorldPosition;
    TripleNormalize(normal);
    point = (ball.WorldPosition + box.WorldPosition) * 0.5f;
    depth = -r;
  }
  return AddContact(normal, world, point, box.Body, ball.Body, depth, kKindBoxBall);
}

bool CollideConvexBall(const ShapeInstance& hull, PhysicsWorld& world, const ShapeInstance& ball) {
  const Convex& convex = SpherePlaneTestsHullOf(hull);
  if (convex.IsBox) return CollideBoxBall(ball, world, hull);
  const float s = hull.Size;
  const float rr = ball.Size + ContactSkin;
  const float reach = convex.Size * s + rr;
  if (reach * reach < (ball.WorldPosition - hull.WorldPosition).LengthSquared()) return false;
  if (convex.FaceCount <= 0) return false;
  const Triple c = SpherePlaneTestsToLocal(hull.Rotation, ball.WorldPosition - hull.WorldPosition);

  // The face nearest the centre; any face with the centre beyond reach separates.
  int best = -1;
  float bestL = 0.0f;
  for (int f = 0; f < convex.FaceCount; ++f) {
    const ConvexFace& face = convex.Faces[f];
    if (face.CornerCount <= 0) continue;
    Triple v0 = convex.Vertices[face.Corners[0].Vertex] * s;
    float l = (c - v0).Dot(face.Normal);
    if (l > rr) return false;
    if (best < 0 || rr - l < rr - bestL) {
      best = f;
      bestL = l;
    }
  }
  if (best < 0) return false;
  const ConvexFace& face = convex.Faces[best];
  Triple normal = face.Normal;
  Triple point = c - face.Normal * bestL;
  float pen = rr - bestL;
  const Triple q = point;

  // Which region of the face (inside, an edge, a vertex) is nearest.
  int candidates[kConvexMaxCorners];
  bool vertexSeen = false;
  bool edgeFound = false;
  for (int k = 0; k < face.CornerCount && !edgeFound; ++k) {
    candidates[k] = -1;
    const ConvexCorner& corner = face.Corners[k];
    Triple a = convex.Vertices[corner.From] * s;
    Triple b = convex.Vertices[corner.Vertex] * s;
    Triple e = b - a;
    if (e.Cross(face.Normal).Dot(q - a) <= 0.0f) continue;
    float length = e.Length();
    if (!(length > 1e-8f)) continue;
    Triple u = e / length;
    float t = (q - a).Dot(u);
    if (t >= 0.0f && t <= length) {
      Triple nearest = a + u * t;
      Triple away = c - nearest;
      float dist = away.Length();
      if (dist > rr) return false;
      normal = dist > 1e-8f ? away / dist : face.Normal;
      point = nearest;
      pen = rr - dist;
      edgeFound = true;
    } else {
      candidates[k] = t < 0.0f ? corner.From : corner.Vertex;
      vertexSeen = true;
    }
  }
  if (!edgeFound && vertexSeen) {
    const int n = face.CornerCount;
    for (int k = 0; k < n; ++k) {
      int previous = candidates[(k + n - 1) % n];
      if (candidates[k] < 0 || candidates[k] != previous) continue;
      Triple v = convex.Vertices[candidates[k]] * s;
      Triple away = c - v;
      float dist = away.Length();
      if (dist > rr) return false;
      normal = dist > 1e-8f ? away / dist : face.Normal;
      point = v;
      pen = rr - dist;
      break;
    }
  }
  return AddContact(SpherePlaneTestsToWorld(hull.Rotation, normal), world, SpherePlaneTestsToWorld(hull.Rotation, point) + hull.WorldPosition,
                    hull.Body, ball.Body, -pen, kKindConvexBall);
}
