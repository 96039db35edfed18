// Math and list operations shared by the bodies, the world step, the solver
// and the narrow phase. Quaternions are (x, y, z, w); vectors multiply
// matrices as row vectors.
#pragma once
#include "system/Math3D.h"

struct RigidBody;

// Inverse by cofactors; a matrix with determinant exactly 0 is copied unchanged.
// Inline: the solver inverts every contact's point mass each step.
inline Matrix3& Matrix3Inverse(const Matrix3& m, Matrix3& out) {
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
// force += F; torque += F x (point - centre-of-mass offset).
void AddForceAtPoint(RigidBody& body, const Triple& point, const Triple& force);
Quaternion& QuaternionNormalize(Quaternion& q);
// out = normalise(p * q), Hamilton product with p on the left.
Quaternion& QuaternionMultiply(const Quaternion& p, const Quaternion& q, Quaternion& out);
Quaternion& QuaternionMultiplyInPlace(Quaternion& target, const Quaternion& q);
inline float MinFloat(float a, float b) { return a <= b ? a : b; }
void ApplyAngularImpulse(RigidBody& body, const Triple& v);
// Inverse of the mass a unit impulse along n at the point meets; 0 for a static body.
float EffectiveInverseMass(const RigidBody& body, const Triple& point, const Triple& n);

// The world's doubly linked lists; nodes are owned by the list, items not.
template <typename T>
struct WorldListNode {
  T* Item = nullptr;
  WorldListNode* Previous = nullptr;
  WorldListNode* Next = nullptr;
};

template <typename T>
struct WorldList {
  WorldListNode<T>* First = nullptr;
  WorldListNode<T>* Last = nullptr;
};

template <typename T>
WorldListNode<T>* AppendListNode(WorldList<T>& list, T* item) {
  auto* node = new WorldListNode<T>;
  node->Item = item;
  node->Previous = list.Last;
  if (list.Last != nullptr) {
    list.Last->Next = node;
  } else {
    list.First = node;
  }
  list.Last = node;
  return node;
}

// Unlinks and frees the node under the cursor and moves the cursor to the
// next node; false when the cursor holds no node.
template <typename T>
bool RemoveListNode(WorldList<T>& list, WorldListNode<T>*& cursor) {
  WorldListNode<T>* node = cursor;
  if (node == nullptr) return false;
  if (node->Previous != nullptr) {
    node->Previous->Next = node->Next;
  } else {
    list.First = node->Next;
  }
  if (node->Next != nullptr) {
    node->Next->Previous = node->Previous;
  } else {
    list.Last = node->Previous;
  }
  cursor = node->Next;
  delete node;
  return true;
}
