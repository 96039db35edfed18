/*
 * Provides free functions over the vector, matrix and quaternion types, many of them thin calls of
 * the members. Inputs that share the result's type are read in full before out is written, so out
 * may be one of them. A rotation vector becomes a matrix by way of a quaternion, and blended
 * matrices are made orthonormal again before they are returned.
 */
#include "system/Math3D.h"

#include <cmath>

Triple& TripleAssign(Triple& dst, const Triple& src) {
  dst = src;
  return dst;
}

float TripleLengthSquared(const Triple& v) { return v.x * v.x + v.y * v.y + v.z * v.z; }

Triple& TripleCross(Triple& out, const Triple& a, const Triple& b) {
  // a and b may alias out.
  Triple r(a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x);
  out = r;
  return out;
}

Triple& TripleNormalize(Triple& v) { return v.Normalize(); }

Matrix3& SetMatrix3(Matrix3& m, float m00, float m01, float m02, float m10, float m11, float m12, float m20,
                    float m21, float m22) {
  m.m[0][0] = m00; m.m[0][1] = m01; m.m[0][2] = m02;
  m.m[1][0] = m10; m.m[1][1] = m11; m.m[1][2] = m12;
  m.m[2][0] = m20; m.m[2][1] = m21; m.m[2][2] = m22;
  return m;
}

Matrix3& Matrix3AssignTransposed(Matrix3& m, const Matrix3& src) {
  m = src.Transposed();
  return m;
}

Matrix3& Matrix3GetTransposed(const Matrix3& m, Matrix3& out) {
  out = m.Transposed();
  return out;
}

Triple& Matrix3TransformVector(Triple& out, const Matrix3& m, const Triple& v) {
  out = m.TransposeTimes(v);
  return out;
}

Matrix3& Matrix3Multiply(Matrix3& out, const Matrix3& a, const Matrix3& b) {
  out = a * b;
  return out;
}

Matrix3& Matrix3AddInPlace(Matrix3& m, const Matrix3& other) {
  m = m + other;
  return m;
}

Matrix3& Matrix3Scale(Matrix3& out, const Matrix3& m, float s) {
  out = m * s;
  return out;
}

// Row 0 keeps its direction, row 1 only settles the plane, and the old row 2 is discarded and
// rebuilt from them, so the result is never mirrored. Rows (2,0,0) and (1,1,0) give (1,0,0),
// (0,1,0) and (0,0,1). Rows 0 and 1 must not be parallel, since their cross product would be zero.
Matrix3& Matrix3OrthonormalizeRows(Matrix3& m) {
  Triple r0 = m.Row(0).Normalized();
  Triple r1 = m.Row(1);
  Triple r2 = r0.Cross(r1).Normalized();
  r1 = r2.Cross(r0).Normalized();
  m.SetRow(0, r0);
  m.SetRow(1, r1);
  m.SetRow(2, r2);
  return m;
}

Matrix3& Matrix3OrthonormalizeColumns(Matrix3& m) {
  Triple c0 = m.Column(0);
  Triple c1 = m.Column(1);
  Triple c2 = c0.Cross(c1).Normalized();
  c1 = c2.Cross(c0).Normalized();
  // c1 and c2 are perpendicular unit vectors by now, so this yields the old column 0 direction at
  // unit length.
  c0 = c1.Cross(c2).Normalized();
  m.SetColumn(0, c0);
  m.SetColumn(1, c1);
  m.SetColumn(2, c2);
  return m;
}

// t is the weight of a: 1 gives a, 0 gives b. A weighted sum of rotations is generally no
// rotation, hence the repair: halfway between 0 and 90 degrees about y, row 0 is (0.5,0,0.5) and
// becomes (0.707,0,0.707).
Matrix3& Matrix3Blend(const Matrix3& a, Matrix3& out, const Matrix3& b, float t) {
  out = a * t + b * (1.0f - t);
  return Matrix3OrthonormalizeRows(out);
}

// Here too t = 1 gives a, the reverse of a common lerp.
Matrix3& Matrix3Lerp(Matrix3& out, const Matrix3& a, const Matrix3& b, float t) {
  out = a * t + b * (1.0f - t);
  return Matrix3OrthonormalizeColumns(out);
}

// Positive angles turn forward from +z towards +x: at 90 degrees column 2 is (1,0,0).
Matrix3& RotationYMatrix3(Matrix3& out, float angle) {
  float c = std::cos(angle), s = std::sin(angle);
  return SetMatrix3(out, c, 0, s, 0, 1, 0, -s, 0, c);
}

// Equals Ry(b) * Rx(a) * Rz(-c), so a column vector is turned about z first and about y last.
// Forward is (ca*sb, -sa, ca*cb): a positive a points it down.
Matrix3& EulerToMatrix3(Matrix3& out, float a, float b, float c) {
  float sa = std::sin(a), ca = std::cos(a);
  float sb = std::sin(b), cb = std::cos(b);
  float sc = std::sin(c), cc = std::cos(c);
  return SetMatrix3(out,
                    cb * cc - sa * sb * sc, cc * sa * sb + cb * sc, ca * sb,
                    -ca * sc, ca * cc, -sa,
                    -cc * sb - cb * sa * sc, cb * cc * sa - sb * sc, ca * cb);
}

Matrix3& LookAtMatrix3(Matrix3& out, float dx, float dy, float dz) {
  Triple f(dx, dy, dz);
  if (f.Length() <= 0.0001f) f = Triple(0, 0, 1);
  else f.Normalize();
  // The order y cross f gives +x for f = +z; swapped, the matrix would be mirrored. The direction
  // must not be vertical, where this product is zero.
  Triple r = Triple(0, 1, 0).Cross(f).Normalized();
  Triple u = f.Cross(r).Normalized();
  out.SetColumn(0, r);
  out.SetColumn(1, u);
  out.SetColumn(2, f);
  return out;
}

Matrix3& Matrix3FromRotationVector(Matrix3& out, const Triple& v) {
  float angle = v.Length();
  if (angle <= 0.0001f) {
    out = Matrix3::Identity();
    return out;
  }
  Quaternion q;
  QuaternionFromRotationVector(q, v);
  return Matrix3FromQuaternion(out, q);
}

Quaternion& QuaternionFromRotationVector(Quaternion& out, const Triple& v) {
  float angle = v.Length();
  if (angle > 1e-8f) {
    // Normalizes v and applies the half-angle sine in one factor. For v = (0,1.5708,0), k is
    // 0.450, giving y = w = 0.707.
    float k = std::sin(angle * 0.5f) / angle;
    out.x = v.x * k;
    out.y = v.y * k;
    out.z = v.z * k;
    out.w = std::cos(angle * 0.5f);
  } else {
    out = Quaternion{};
  }
  return out;
}

// Expects a unit quaternion, otherwise the result is not orthonormal. q and -q give the same
// matrix, as each term multiplies two components.
Matrix3& Matrix3FromQuaternion(Matrix3& out, const Quaternion& q) {
  float x = q.x, y = q.y, z = q.z, w = q.w;
  return SetMatrix3(out,
                    1 - 2 * (y * y + z * z), 2 * (x * y - z * w), 2 * (x * z + y * w),
                    2 * (x * y + z * w), 1 - 2 * (x * x + z * z), 2 * (y * z - x * w),
                    2 * (x * z - y * w), 2 * (y * z + x * w), 1 - 2 * (x * x + y * y));
}

Quaternion& QuaternionFromMatrix3(const Matrix3& mat, Quaternion& out) {
  const auto& m = mat.m;
  // d = 4w². Near a half turn the trace cancels to about -1 and d carries a
  // float error of a few 1e-7, so the trace branch is taken only while d is
  // clearly above that noise (w > 0.05); below, the largest diagonal element
  // gives the well-conditioned component.
  constexpr float kTraceBranchMin = 0.01f;
  float d = m[0][0] + m[1][1] + m[2][2] + 1.0f;
  if (d > kTraceBranchMin) {
    // s is 4w and m[2][1] - m[1][2] is 4xw, so the quotient is x. The identity has d = 4, s = 4, w
    // = 1.
    float s = 2.0f * std::sqrt(d);
    out.x = (m[2][1] - m[1][2]) / s;
    out.y = (m[0][2] - m[2][0]) / s;
    out.z = (m[1][0] - m[0][1]) / s;
    out.w = s / 4.0f;
  } else if (m[1][1] < m[0][0] && m[0][0] > m[2][2]) {
    // Here s is 2|x|. A half turn about x has the diagonal (1,-1,-1), so s = 2 and x = 1.
    float s = std::sqrt(m[0][0] + 1.0f - m[1][1] - m[2][2]);
    out.x = s / 2.0f;
    out.y = (m[1][0] + m[0][1]) / (2.0f * s);
    out.z = (m[2][0] + m[0][2]) / (2.0f * s);
    out.w = (m[2][1] - m[1][2]) / (2.0f * s);
  } else if (m[1][1] > m[2][2]) {
    float s = std::sqrt(m[1][1] + 1.0f - m[0][0] - m[2][2]);
    out.x = (m[1][0] + m[0][1]) / (2.0f * s);
    out.y = s / 2.0f;
    out.z = (m[2][1] + m[1][2]) / (2.0f * s);
    out.w = (m[0][2] - m[2][0]) / (2.0f * s);
  } else {
    float s = std::sqrt(m[2][2] + 1.0f - m[1][1] - m[0][0]);
    out.x = (m[2][0] + m[0][2]) / (2.0f * s);
    out.y = (m[2][1] + m[1][2]) / (2.0f * s);
    out.z = s / 2.0f;
    out.w = (m[1][0] - m[0][1]) / (2.0f * s);
  }
  // The trace branch always gives w >= 0; keep that sign here too so that
  // orientations close to each other give quaternions close to each other.
  if (out.w < 0.0f) {
    out.x = -out.x; out.y = -out.y; out.z = -out.z; out.w = -out.w;
  }
  return out;
}

// Möller-Trumbore test. u and v stay scaled by det, so they are compared with det and the division
// waits until a hit is likely. Edges count as hits, and *distance is left alone on a miss.
bool RayHitsTriangleFront(const Triple& origin, const Triple& direction, const Triple& v0, const Triple& v1,
                          const Triple& v2, float* distance) {
  constexpr float kRayLength = 2048.0f;
  Triple e1 = v1 - v0;
  Triple e2 = v2 - v0;
  Triple p = direction.Cross(e2);
  float det = e1.Dot(p);
  if (det <= 1e-8f) return false;  // back face or parallel
  Triple t = origin - v0;
  float u = t.Dot(p);
  if (u < 0.0f || u > det) return false;
  Triple q = t.Cross(e1);
  float v = direction.Dot(q);
  if (v < 0.0f || u + v > det) return false;
  float dist = e2.Dot(q) / det;
  if (dist < 0.0f || dist > kRayLength) return false;
  if (distance) *distance = dist;
  return true;
}
