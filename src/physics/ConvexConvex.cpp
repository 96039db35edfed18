// Hull against hull: a separating-axis test decides overlap and finds the
// axis of least overlap; the contact points come from the two faces that
// meet (their corners inside the other hull and their crossing edges). When
// that finds nothing, or when the bodies meet fast, one contact is made at the
// centroid of the curve where the two surfaces cross.
#include "physics/NarrowPhase.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

Triple ToWorld(const Matrix3& r, const Triple& v) { return r.TransposeTimes(v); }
Triple ToLocal(const Matrix3& r, const Triple& v) { return r * v; }

const Convex& HullOf(const ShapeInstance& instance) { return *static_cast<const Convex*>(instance.Shape); }

// Relative speed (squared, m/s) above which two hulls get the single
// clipping contact: fast crashes want one clean impulse.
constexpr float kFastMeeting2 = 225.0f;
// Two contact points closer than this (metres) are one.
constexpr float kSamePoint2 = 0.0001f * 0.0001f;
constexpr int kClipBuffer = 64;
constexpr int kClipStop = 61;

bool Overlaps(float minA, float maxA, float minB, float maxB) { return !(minA > maxB || minB > maxA); }

// Overlap of two intervals known to meet.
float IntervalOverlap(float minA, float maxA, float minB, float maxB) {
  if ((maxA > maxB && minB > minA) || (maxB > maxA && minA > minB)) {
    return MinFloat(maxA - minB, maxB - minA);
  }
  if (maxB > maxA) return maxA - minB;
  return maxB - minA;
}

struct ClipPoint {
  Triple P;
  bool MadeByClipping = false;
};

// Clips the polygon by one face plane of the clipping hull; returns the new count.
int ClipByPlane(const ClipPoint* in, int count, const Triple& origin, const Triple& normal, ClipPoint* out) {
  int n = 0;
  if (count <= 0) return 0;
  const ClipPoint* previous = &in[count - 1];
  float dPrevious = (previous->P - origin).Dot(normal);
  for (int i = 0; i < count; ++i) {
    const ClipPoint& current = in[i];
    float dCurrent = (current.P - origin).Dot(normal);
    if (dPrevious <= 0.0f || dCurrent <= 0.0f) {
      if (dPrevious <= 0.0f && n < kClipBuffer) out[n++] = *previous;
      if (dPrevious * dCurrent < 0.0f && n < kClipBuffer) {
        ClipPoint made;
        made.P = previous->P + (current.P - previous->P) * (dPrevious / (dPrevious - dCurrent));
        made.MadeByClipping = true;
        out[n++] = made;
      }
    }
    previous = &current;
    dPrevious = dCurrent;
  }
  return n;
}

// The meeting point of two edge lines (start and direction each) that span
// the separating axis: the mid point of their closest points.
bool EdgePairPoint(const Triple& startA, const Triple& dirA, const Triple& startB, const Triple& dirB,
                   const Triple& axis, Triple& point) {
  Triple c = dirA.Cross(dirB);
  const float length2 = c.LengthSquared();
  if (length2 < 1e-8f) return false;  // parallel edges
  // Most pairs lie far off the axis: rejected here without the square root
  // and divisions. The margin (0.98 against 0.99 below) is far wider than
  // float rounding, so no pair that the test below keeps is lost.
  const float along = c.Dot(axis);
  if (along * along < 0.9604f * length2) return false;
  c.Normalize();
  // Only edges that span the separating axis meet along it.
  if (std::fabs(c.Dot(axis)) < 0.99f) return false;
  Triple m = dirA.Cross(c);
  m.Normalize();
  Triple u = dirB;
  u.Normalize();
  const float mu = m.Dot(u);
  if (!(std::fabs(mu) > 1e-8f)) return false;
  const Triple gap = startB - startA;
  const float t = -m.Dot(gap) / mu;
  const Triple onB = startB + u * t;
  const float g = -c.Dot(gap);
  const Triple onA = onB + c * g;
  point = (onA + onB) * 0.5f;
  return true;
}

float MaxAbs(const Triple& v) { return std::max(std::fabs(v.x), std::max(std::fabs(v.y), std::fabs(v.z))); }

// The line parameters are the usual ratios of triple products over
// |dA x dB|^2, compared without the division; edges close to parallel, whose
// crossing is ill-conditioned, are left to the full test.
inline bool LinesCrossOutside(const Triple& startA, const Triple& dirA, float lengthA, const Triple& startB,
                              const Triple& dirB, float lengthB, float outside) {
  const Triple c = dirA.Cross(dirB);
  const float length2 = c.LengthSquared();
  const float la2 = lengthA * lengthA;
  const float lb2 = lengthB * lengthB;
  if (!(length2 >= 0.01f * la2 * lb2) || !(length2 > 0.0f)) return false;
  const Triple gap = startB - startA;
  const float s = gap.Cross(dirB).Dot(c);  // times length2: the parameter on A
  const float t = gap.Cross(dirA).Dot(c);  // on B
  const float limit = outside * length2;
  return s * lengthA < -limit || (s - length2) * lengthA > limit || t * lengthB < -limit ||
         (t - length2) * lengthB > limit;
}

}  // namespace

bool EdgeLinesCrossOutside(const Triple& startA, const Triple& dirA, float lengthA, const Triple& startB,
                           const Triple& dirB, float lengthB, float outside) {
  return LinesCrossOutside(startA, dirA, lengthA, startB, dirB, lengthB, outside);
}

// Rounding in the meeting point and the inside test grows with the
// coordinates and, for the point, with the edges' lengths over the sine of
// their angle (at least a tenth here).
float EdgeCrossingMargin(const ShapeInstance& a, const ShapeInstance& b) {
  const float reach = ContactSkin + a.Size * HullOf(a).Size + b.Size * HullOf(b).Size;
  return 0.01f + 1e-5f * (std::max(MaxAbs(a.WorldPosition), MaxAbs(b.WorldPosition)) + 21.0f * reach);
}

namespace {

inline void BoxInterval(const Triple& axis, const ShapeInstance& box, float& min, float& max) {
  const Triple& h = HullOf(box).HalfExtents;
  const Matrix3& r = box.Rotation;
  float e = box.Size * (std::fabs(h.x * r.Row(0).Dot(axis)) + std::fabs(h.y * r.Row(1).Dot(axis)) +
                        std::fabs(h.z * r.Row(2).Dot(axis))) +
            ContactSkin * 0.5f;
  float c = box.WorldPosition.Dot(axis);
  min = c - e;
  max = c + e;
}

// The separating-axis candidates of two boxes, component by component, and
// per axis what the one-axis test works out: |axis|^2, |axis|, whether the
// boxes' intervals are apart on it, and their overlap over |axis|.
constexpr int kBoxAxes = 15;
struct BoxAxisSet {
  alignas(16) float X[16] = {};
  alignas(16) float Y[16] = {};
  alignas(16) float Z[16] = {};
  alignas(16) float Length2[16];
  alignas(16) float Length[16];
  alignas(16) float Overlap[16];
  alignas(16) int Apart[16];
  void Put(int k, const Triple& axis) {
    X[k] = axis.x;
    Y[k] = axis.y;
    Z[k] = axis.z;
  }
};

using Float4 = float __attribute__((vector_size(16)));
using Int4 = int __attribute__((vector_size(16)));

inline Float4 Abs4(Float4 v) {
  Int4 bits;
  std::memcpy(&bits, &v, sizeof bits);
  bits &= 0x7fffffff;
  std::memcpy(&v, &bits, sizeof v);
  return v;
}

// BoxInterval on four axes, lane by lane with its float operations.
inline void BoxIntervals4(Float4 x, Float4 y, Float4 z, const ShapeInstance& box, Float4& min, Float4& max) {
  const Triple& h = HullOf(box).HalfExtents;
  const Matrix3& r = box.Rotation;
  const Float4 d0 = x * r.m[0][0] + y * r.m[0][1] + z * r.m[0][2];
  const Float4 d1 = x * r.m[1][0] + y * r.m[1][1] + z * r.m[1][2];
  const Float4 d2 = x * r.m[2][0] + y * r.m[2][1] + z * r.m[2][2];
  const Float4 e = box.Size * (Abs4(h.x * d0) + Abs4(h.y * d1) + Abs4(h.z * d2)) + ContactSkin * 0.5f;
  const Triple& p = box.WorldPosition;
  const Float4 c = p.x * x + p.y * y + p.z * z;
  min = c - e;
  max = c + e;
}

// Overlaps and IntervalOverlap over length, four axes at a time. Lanes
// whose axis is too short are worked out too and ignored by the caller.
void BoxAxisTests(BoxAxisSet& set, const ShapeInstance& a, const ShapeInstance& b) {
  for (int k = 0; k < 16; k += 4) {
    Float4 x, y, z;
    std::memcpy(&x, set.X + k, sizeof x);
    std::memcpy(&y, set.Y + k, sizeof y);
    std::memcpy(&z, set.Z + k, sizeof z);
    const Float4 length2 = x * x + y * y + z * z;
    Float4 minA, maxA, minB, maxB;
    BoxIntervals4(x, y, z, a, minA, maxA);
    BoxIntervals4(x, y, z, b, minB, maxB);
    const Int4 apart = (minA > maxB) | (minB > maxA);
    const Float4 aOverB = maxA - minB;
    const Float4 bOverA = maxB - minA;
    const Int4 inside = ((maxA > maxB) & (minB > minA)) | ((maxB > maxA) & (minA > minB));
    const Float4 smaller = aOverB <= bOverA ? aOverB : bOverA;
    const Float4 overlap = inside ? smaller : (maxB > maxA ? aOverB : bOverA);
    const Float4 length = __builtin_ia32_sqrtps(length2);
    const Float4 o = overlap / length;
    std::memcpy(set.Length2 + k, &length2, sizeof length2);
    std::memcpy(set.Length + k, &length, sizeof length);
    std::memcpy(set.Overlap + k, &o, sizeof o);
    std::memcpy(set.Apart + k, &apart, sizeof apart);
  }
}

}  // namespace

void ProjectBoxOnAxis(const Triple& axis, const ShapeInstance& box, float& min, float& max) {
  BoxInterval(axis, box, min, max);
}

void ProjectConvexOnAxis(const Triple& axis, const ShapeInstance& hull, float& min, float& max) {
  const Convex& convex = HullOf(hull);
  if (convex.IsBox) {
    ProjectBoxOnAxis(axis, hull, min, max);
    return;
  }
  float lo = 0.0f;
  float hi = 0.0f;
  const Triple local = ToLocal(hull.Rotation, axis);
  for (int i = 0; i < convex.VertexCount; ++i) {
    float d = convex.Vertices[i].Dot(local);
    if (i == 0 || d < lo) lo = d;
    if (i == 0 || d > hi) hi = d;
  }
  float c = hull.WorldPosition.Dot(axis);
  min = c + hull.Size * lo - ContactSkin * 0.5f;
  max = c + hull.Size * hi + ContactSkin * 0.5f;
}

void ProjectConvexOnLocalAxis(const Triple& axis, const ShapeInstance& hull, float& min, float& max) {
  const Convex& convex = HullOf(hull);
  if (convex.IsBox) {
    const Triple& h = convex.HalfExtents;
    float e = hull.Size * (std::fabs(h.x * axis.x) + std::fabs(h.y * axis.y) + std::fabs(h.z * axis.z)) +
              ContactSkin * 0.5f;
    min = -e;
    max = e;
    return;
  }
  float lo = 0.0f;
  float hi = 0.0f;
  for (int i = 0; i < convex.VertexCount; ++i) {
    float d = convex.Vertices[i].Dot(axis);
    if (i == 0 || d < lo) lo = d;
    if (i == 0 || d > hi) hi = d;
  }
  min = hull.Size * lo - ContactSkin * 0.5f;
  max = hull.Size * hi + ContactSkin * 0.5f;
}

int MostOpposedFace(const Triple& direction, const ShapeInstance& hull) {
  const Convex& convex = HullOf(hull);
  const Triple local = ToLocal(hull.Rotation, direction);
  int best = 0;
  float bestDot = 0.0f;
  for (int f = 0; f < convex.FaceCount; ++f) {
    float d = convex.Faces[f].Normal.Dot(local);
    if (f == 0 || d < bestDot) {
      best = f;
      bestDot = d;
    }
  }
  return best;
}

bool PointInsideConvex(const Triple& point, const ShapeInstance& hull) {
  const Convex& convex = HullOf(hull);
  const Triple c = ToLocal(hull.Rotation, point - hull.WorldPosition);
  if (convex.IsBox) {
    // The same face planes in closed form.
    const Triple h = convex.HalfExtents * hull.Size;
    return std::fabs(c.x) - h.x <= 0.01f && std::fabs(c.y) - h.y <= 0.01f && std::fabs(c.z) - h.z <= 0.01f;
  }
  for (int f = 0; f < convex.FaceCount; ++f) {
    const ConvexFace& face = convex.Faces[f];
    if (face.CornerCount <= 0) continue;
    // Twice the skin of tolerance, so that resting corners count as inside.
    if ((c - convex.Vertices[face.Corners[0].Vertex] * hull.Size).Dot(face.Normal) > 0.01f) return false;
  }
  return true;
}

Triple ConvexVertexOffset(int vertex, const ShapeInstance& hull) {
  return ToWorld(hull.Rotation, HullOf(hull).Vertices[vertex]) * hull.Size;
}

bool EdgeEdgeContactPoint(int a0, int a1, const ShapeInstance& a, int b0, int b1, const ShapeInstance& b,
                          const Triple& axis, Triple& point) {
  const Triple offsetA0 = ConvexVertexOffset(a0, a);
  const Triple offsetB0 = ConvexVertexOffset(b0, b);
  return EdgePairPoint(offsetA0 + a.WorldPosition, ConvexVertexOffset(a1, a) - offsetA0,
                       offsetB0 + b.WorldPosition, ConvexVertexOffset(b1, b) - offsetB0, axis, point);
}

bool ClipConvexContact(const ShapeInstance& x, PhysicsWorld& world, const ShapeInstance& y) {
  const Convex& cx = HullOf(x);
  const Convex& cy = HullOf(y);
  ClipPoint bufferA[kClipBuffer];
  ClipPoint bufferB[kClipBuffer];
  Triple sum;
  int count = 0;
  for (int fy = 0; fy < cy.FaceCount; ++fy) {
    const ConvexFace& face = cy.Faces[fy];
    int n = 0;
    for (int k = 0; k < face.CornerCount && n < kClipBuffer; ++k) {
      Triple world = ToWorld(y.Rotation, cy.Vertices[face.Corners[k].Vertex] * y.Size) + y.WorldPosition;
      bufferA[n].P = ToLocal(x.Rotation, world - x.WorldPosition);
      bufferA[n].MadeByClipping = false;
      ++n;
    }
    ClipPoint* in = bufferA;
    ClipPoint* out = bufferB;
    for (int fx = 0; fx < cx.FaceCount && n >= 3; ++fx) {
      const ConvexFace& plane = cx.Faces[fx];
      if (plane.CornerCount <= 0) continue;
      n = ClipByPlane(in, n, cx.Vertices[plane.Corners[0].Vertex] * x.Size, plane.Normal, out);
      ClipPoint* t = in;
      in = out;
      out = t;
      if (n > kClipStop) break;
    }
    if (n < 3) continue;
    for (int i = 0; i < n; ++i) {
      if (!in[i].MadeByClipping) continue;
      sum += in[i].P;
      ++count;
    }
  }
  if (count == 0) return false;
  const Triple g = sum / static_cast<float>(count);
  const Triple centroid = ToWorld(x.Rotation, g) + x.WorldPosition;
  Triple n;
  if (x.Body != nullptr) {
    Triple fromY = y.Body != nullptr ? y.Body->Position + y.Body->CentreOfMassOffset : y.WorldPosition;
    n = (x.Body->Position + x.Body->CentreOfMassOffset) - fromY;
  } else {
    n = x.WorldPosition - y.WorldPosition;
  }
  n.Normalize();
  float min = 0.0f;
  float max = 0.0f;
  const Triple nx = ToLocal(x.Rotation, n);
  ProjectConvexOnLocalAxis(nx, x, min, max);
  const float depth = min - g.Dot(nx) - ContactSkin;
  return AddContact(n, world, centroid, y.Body, x.Body, depth, kKindConvexConvex);
}

bool CollideConvexConvex(PhysicsWorld& world, const ShapeInstance& a, const ShapeInstance& b) {
  const Convex& ca = HullOf(a);
  const Convex& cb = HullOf(b);
  const Triple d = b.WorldPosition - a.WorldPosition;
  const float reach = ContactSkin + a.Size * ca.Size + b.Size * cb.Size;
  if (reach * reach < d.LengthSquared()) return false;
  float minA = 0.0f, maxA = 0.0f, minB = 0.0f, maxB = 0.0f;
  ProjectConvexOnAxis(d, a, minA, maxA);
  ProjectConvexOnAxis(d, b, minB, maxB);
  if (!Overlaps(minA, maxA, minB, maxB)) return false;

  if (b.Body != nullptr) {
    Triple va = a.Body != nullptr ? a.Body->LinearVelocity : Triple();
    if ((b.Body->LinearVelocity - va).LengthSquared() > kFastMeeting2) return ClipConvexContact(b, world, a);
  }

  // Separating axes; the axis of least overlap is kept (earlier wins ties).
  float bestOverlap = 0.0f;
  Triple bestAxis;
  bool kept = false;
  bool separated = false;
  auto testAxis = [&](const Triple& axis) {
    float length2 = axis.LengthSquared();
    if (length2 < 1e-12f) return;  // |axis| < 1e-6
    ProjectConvexOnAxis(axis, a, minA, maxA);
    ProjectConvexOnAxis(axis, b, minB, maxB);
    if (!Overlaps(minA, maxA, minB, maxB)) {
      separated = true;
      return;
    }
    float length = std::sqrt(length2);
    float o = IntervalOverlap(minA, maxA, minB, maxB) / length;
    if (!kept || o < bestOverlap) {
      kept = true;
      bestOverlap = o;
      bestAxis = axis / length;
    }
  };
  const bool boxes = ca.IsBox && cb.IsBox &&
                     ca.FaceAxisCount + cb.FaceAxisCount + ca.EdgeAxisCount * cb.EdgeAxisCount == 15;
  if (boxes) {
    // The fifteen axes are projected four at a time (BoxAxisTests); the
    // choice then walks them in the same order as one at a time.
    BoxAxisSet set;
    for (int r = 0; r < 3; ++r) set.Put(r, a.Rotation.Row(r));
    for (int q = 0; q < 3; ++q) set.Put(3 + q, b.Rotation.Row(q));
    for (int q = 0; q < 3; ++q) {
      for (int r = 0; r < 3; ++r) set.Put(6 + 3 * q + r, a.Rotation.Row(r).Cross(b.Rotation.Row(q)));
    }
    BoxAxisTests(set, a, b);
    int best = -1;
    for (int k = 0; k < kBoxAxes && !separated; ++k) {
      if (set.Length2[k] < 1e-12f) continue;  // |axis| < 1e-6
      if (set.Apart[k] != 0) {
        separated = true;
        break;
      }
      if (!kept || set.Overlap[k] < bestOverlap) {
        kept = true;
        bestOverlap = set.Overlap[k];
        best = k;
      }
    }
    if (best >= 0) bestAxis = Triple(set.X[best], set.Y[best], set.Z[best]) / set.Length[best];
  } else {
    for (int i = 0; i < ca.FaceAxisCount && !separated; ++i) testAxis(ToWorld(a.Rotation, ca.Axes[i]));
    for (int i = 0; i < cb.FaceAxisCount && !separated; ++i) testAxis(ToWorld(b.Rotation, cb.Axes[i]));
    for (int q = 0; q < cb.EdgeAxisCount && !separated; ++q) {
      Triple axisB = ToWorld(b.Rotation, cb.Axes[cb.FaceAxisCount + q]);
      for (int r = 0; r < ca.EdgeAxisCount && !separated; ++r) {
        testAxis(ToWorld(a.Rotation, ca.Axes[ca.FaceAxisCount + r]).Cross(axisB));
      }
    }
  }
  if (separated || !kept) return false;
  Triple n = bestAxis;
  if (d.Dot(n) < 0.0f) n = -n;

  const int faceA = MostOpposedFace(-n, a);
  const int faceB = MostOpposedFace(n, b);
  ca.LastReferenceFace = faceA;
  cb.LastReferenceFace = faceB;

  Triple points[kConvexContactPoints];
  int taken = 0;
  const float depth = -bestOverlap;
  auto known = [&](const Triple& p) {
    for (int i = 0; i < taken; ++i) {
      if ((points[i] - p).LengthSquared() < kSamePoint2) return true;
    }
    return false;
  };
  auto take = [&](const Triple& p, int kind) {
    points[taken++] = p;
    AddContact(n, world, p, a.Body, b.Body, depth, kind);
    return taken >= kConvexContactPoints;
  };
  const ConvexFace& fa = ca.Faces[faceA];
  const ConvexFace& fb = cb.Faces[faceB];
  // The reference faces' corners in world space; corner k's edge runs from
  // corner k - 1 to corner k.
  Triple cornersA[kConvexMaxCorners];
  Triple cornersB[kConvexMaxCorners];
  const int countA = std::min(fa.CornerCount, kConvexMaxCorners);
  const int countB = std::min(fb.CornerCount, kConvexMaxCorners);
  for (int k = 0; k < countA; ++k) cornersA[k] = ConvexVertexOffset(fa.Corners[k].Vertex, a) + a.WorldPosition;
  for (int k = 0; k < countB; ++k) cornersB[k] = ConvexVertexOffset(fb.Corners[k].Vertex, b) + b.WorldPosition;
  for (int k = 0; k < countA; ++k) {
    const Triple& p = cornersA[k];
    if (!PointInsideConvex(p, b) || known(p)) continue;
    if (take(p, kKindConvexFaceVertex | fa.Corners[k].Vertex)) return true;
  }
  for (int k = 0; k < countB; ++k) {
    const Triple& p = cornersB[k];
    if (!PointInsideConvex(p, a) || known(p)) continue;
    if (take(p, kKindConvexFaceVertex | fb.Corners[k].Vertex)) return true;
  }
  // Edge pairs are compared with the corner points only, as stages a and b
  // found them.
  const int cornerPoints = taken;
  // Between two boxes, an edge runs along one box axis from face to face, so
  // a point on its line that lies beyond either end lies outside the box by
  // that much. Most pairs of facing edges cross well beyond an end; they are
  // passed over before their meeting point is worked out, when it would lie
  // further out than the inside test's 0.01 by a margin far above float
  // rounding at these coordinates. The test decides every other pair.
  const float outside = boxes ? EdgeCrossingMargin(a, b) : 0.0f;
  Triple dirsB[kConvexMaxCorners];
  float lengthsB[kConvexMaxCorners];
  for (int kb = 0; kb < countB; ++kb) {
    dirsB[kb] = cornersB[kb] - cornersB[kb == 0 ? countB - 1 : kb - 1];
    lengthsB[kb] = boxes ? std::sqrt(dirsB[kb].LengthSquared()) : 0.0f;
  }
  for (int ka = 0; ka < countA; ++ka) {
    const ConvexCorner& ea = fa.Corners[ka];
    const Triple& startA = cornersA[ka == 0 ? countA - 1 : ka - 1];
    const Triple dirA = cornersA[ka] - startA;
    const float lengthA = boxes ? std::sqrt(dirA.LengthSquared()) : 0.0f;
    for (int kb = 0; kb < countB; ++kb) {
      const ConvexCorner& eb = fb.Corners[kb];
      const Triple& startB = cornersB[kb == 0 ? countB - 1 : kb - 1];
      if (boxes && LinesCrossOutside(startA, dirA, lengthA, startB, dirsB[kb], lengthsB[kb], outside)) continue;
      Triple p;
      if (!EdgePairPoint(startA, dirA, startB, dirsB[kb], n, p)) continue;
      bool near = false;
      for (int i = 0; i < cornerPoints && !near; ++i) near = (points[i] - p).LengthSquared() < kSamePoint2;
      if (near || !PointInsideConvex(p, a) || !PointInsideConvex(p, b)) continue;
      int kind = kKindConvexConvex | (eb.To << 9) | (eb.From << 6) | (ea.To << 3) | ea.From;
      if (take(p, kind)) return true;
    }
  }
  if (taken > 0) return true;

  // Overlapping hulls whose reference faces gave no point: one contact at
  // the crossing centroid, with the separating axis and its overlap.
  const int before = world.ContactCount;
  if (!ClipConvexContact(b, world, a)) return false;
  if (world.ContactCount > before) {
    PhysicsContact& c = world.Contacts[world.ContactCount - 1];
    c.Normal = n;
    c.Depth = depth;
  }
  return true;
}

bool ConvexBodiesOverlap(RigidBody& a, RigidBody& b) {
  RigidBody* bodies[2] = {&a, &b};
  for (RigidBody* body : bodies) {
    if (body->LargestShape != nullptr) continue;
    float best = 0.0f;
    for (const CollBase* s = body->Shapes; s != nullptr; s = s->Next) {
      float size = s->GetScaledSize(1.0f);
      if (body->LargestShape == nullptr || size > best) {
        body->LargestShape = s;
        best = size;
      }
    }
  }
  if (a.LargestShape == nullptr || b.LargestShape == nullptr) return false;
  if (a.LargestShape->Type != kShapeConvex || b.LargestShape->Type != kShapeConvex) return false;
  ShapeInstance instances[2];
  for (int i = 0; i < 2; ++i) {
    const RigidBody& body = *bodies[i];
    ShapeInstance& instance = instances[i];
    Matrix3Multiply(instance.Rotation, body.LargestShape->LocalRotation, body.Matrix);
    Matrix3AssignTransposed(instance.RotationTransposed, instance.Rotation);
    instance.WorldPosition = body.Position + ToWorld(body.Matrix, body.LargestShape->LocalOffset * body.ShapeScale);
    instance.Shape = body.LargestShape;
    instance.Size = body.ShapeScale;
    instance.Body = bodies[i];
  }
  const ShapeInstance& ia = instances[0];
  const ShapeInstance& ib = instances[1];
  const Convex& ca = HullOf(ia);
  const Convex& cb = HullOf(ib);
  const Triple d = ib.WorldPosition - ia.WorldPosition;
  const float reach = ContactSkin + ia.Size * ca.Size + ib.Size * cb.Size;
  if (reach * reach < d.LengthSquared()) return false;
  float minA = 0.0f, maxA = 0.0f, minB = 0.0f, maxB = 0.0f;
  auto separates = [&](const Triple& axis) {
    if (axis.LengthSquared() < 1e-12f) return false;
    ProjectConvexOnAxis(axis, ia, minA, maxA);
    ProjectConvexOnAxis(axis, ib, minB, maxB);
    return !Overlaps(minA, maxA, minB, maxB);
  };
  if (separates(d)) return false;
  // The axes turn with the bodies only; the shapes' own rotations are not applied.
  for (int i = 0; i < ca.FaceAxisCount; ++i) {
    if (separates(ToWorld(a.Matrix, ca.Axes[i]))) return false;
  }
  for (int i = 0; i < cb.FaceAxisCount; ++i) {
    if (separates(ToWorld(b.Matrix, cb.Axes[i]))) return false;
  }
  for (int q = 0; q < cb.EdgeAxisCount; ++q) {
    Triple axisB = ToWorld(b.Matrix, cb.Axes[cb.FaceAxisCount + q]);
    for (int r = 0; r < ca.EdgeAxisCount; ++r) {
      if (separates(ToWorld(a.Matrix, ca.Axes[ca.FaceAxisCount + r]).Cross(axisB))) return false;
    }
  }
  return true;
}
