/*
 * Force accumulation, quaternion products and impulse response for rigid bodies. Arms start at the
 * centre of mass, so CentreOfMassOffset and InverseWorldInertia must be up to date.
 */
#include "physics/RigidBodyMath.h"

#include "physics/RigidBody.h"

#include <cmath>

void AddForceAtPoint(RigidBody& body, const Triple& point, const Triple& force) {
  body.Force += force;
  Triple r = point - body.CentreOfMassOffset;
  body.Torque += force.Cross(r);
}

Quaternion& QuaternionNormalize(Quaternion& q) {
  float length = std::sqrt(q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w);
  // A quaternion of almost no length stays as it is, which avoids a division by zero.
  if (length > 1e-8f) {
    q.x /= length;
    q.y /= length;
    q.z /= length;
    q.w /= length;
  }
  return q;
}

Quaternion& QuaternionMultiply(const Quaternion& p, const Quaternion& q, Quaternion& out) {
  // The local result lets out be p or q, as QuaternionMultiplyInPlace needs.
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
  // For mass 2 and a unit n through the centre of mass, n x r is 0 and 0.5 remains.
  return body.InverseMass * n.Dot(n) + n.Dot(r.Cross(u));
}
