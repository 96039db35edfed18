#include "physics/RigidBodyMath.h"

#include "physics/RigidBody.h"

#include <cmath>

Matrix3& Matrix3Inverse(const Matrix3& m, Matrix3& out) {
  const auto& a = m.m;
  float det = a[0][0] * (a[1][1] * a[2][2] - a[2][1] * a[1][2]) - a[0][1] * (a[1][0] * a[2][2] - a[2][0] * a[1][2]) +
              a[0][2] * (a[1][0] * a[2][1] - a[2][0] * a[1][1]);
  if (det == 0.0f) {
    out = m;
    return out;
  }
  float k = 1.0f / det;
  Matrix3 r;
  r.m[0][0] = (a[1][1] * a[2][2] - a[1][2] * a[2][1]) * k;
  r.m[0][1] = (a[0][2] * a[2][1] - a[0][1] * a[2][2]) * k;
  r.m[0][2] = (a[0][1] * a[1][2] - a[0][2] * a[1][1]) * k;
  r.m[1][0] = (a[1][2] * a[2][0] - a[1][0] * a[2][2]) * k;
  r.m[1][1] = (a[0][0] * a[2][2] - a[0][2] * a[2][0]) * k;
  r.m[1][2] = (a[0][2] * a[1][0] - a[0][0] * a[1][2]) * k;
  r.m[2][0] = (a[1][0] * a[2][1] - a[1][1] * a[2][0]) * k;
  r.m[2][1] = (a[0][1] * a[2][0] - a[0][0] * a[2][1]) * k;
  r.m[2][2] = (a[0][0] * a[1][1] - a[0][1] * a[1][0]) * k;
  out = r;
  return out;
}

void AddForceAtPoint(RigidBody& body, const Triple& point, const Triple& force) {
  body.Force += force;
  Triple r = point - body.CentreOfMassOffset;
  body.Torque += force.Cross(r);
}

Quaternion& QuaternionNormalize(Quaternion& q) {
  float length = std::sqrt(q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w);
  if (length > 1e-8f) {
    q.x /= length;
    q.y /= length;
    q.z /= length;
    q.w /= length;
  }
  return q;
}

Quaternion& QuaternionMultiply(const Quaternion& p, const Quaternion& q, Quaternion& out) {
  Quaternion r;
  r.w = p.w * q.w - p.x * q.x - p.y * q.y - p.z * q.z;
  r.x = p.w * q.x + p.x * q.w + p.y * q.z - p.z * q.y;
  r.y = p.w * q.y + p.y * q.w + p.z * q.x - p.x * q.z;
  r.z = p.w * q.z + p.z * q.w + p.x * q.y - p.y * q.x;
  out = r;
  return QuaternionNormalize(out);
}

Quaternion& QuaternionMultiplyInPlace(Quaternion& target, const Quaternion& q) {
  return QuaternionMultiply(target, q, target);
}

void ApplyAngularImpulse(RigidBody& body, const Triple& v) {
  Triple dw;
  Matrix3TransformVector(dw, body.InverseWorldInertia, v);
  body.AngularVelocity += dw;
}

float EffectiveInverseMass(const RigidBody& body, const Triple& point, const Triple& n) {
  if (body.Static) return 0.0f;
  Triple r = point - body.CentreOfMassOffset;
  Triple u;
  Matrix3TransformVector(u, body.InverseWorldInertia, n.Cross(r));
  return body.InverseMass * n.Dot(n) + n.Dot(r.Cross(u));
}
