// Damage parts: the nodes of a vehicle's model that come loose, swing and
// break off. One set lives in each car, traffic vehicle and trailer.
//
// Minimal form: binding a set to its model; the crash damage and the part
// update are built with the damage.
#pragma once
#include "system/Math3D.h"
#include "vehicles/CarDrawing.h"

#include <cstdint>

struct MoxModel;
struct RigidBody;

constexpr int kMaxDamageParts = 64;

struct DamagePart {
  std::int32_t JointType = 0;  // the node's movable-part value
  std::int32_t State = 0;      // 0 attached, 1 loose, -1 broken off
  std::uint8_t LightsOffLatch = 0;
  float Damage = 0;
  Triple AngularVelocity;
  Triple Angles;
  Triple PreviousPivotVelocity;
  Triple PreviousBodySpin;
};

struct DamagePartSet {
  std::int32_t ModelIndex = -1;
  RigidBody* Owner = nullptr;
  MoxModel* Model = nullptr;
  std::int32_t PartCount = 0;  // the node count when it is 2..64, else 0
  std::int32_t WarmUp = 0;
  NodeState NodeStates[kMaxDamageParts];
  DamagePart Parts[kMaxDamageParts];
};

// (Re)binds the set to the model: every part attached and undamaged, every
// node state cleared. A negative index or an empty slot leaves no parts.
void BindDamageParts(int modelIndex, RigidBody* owner, DamagePartSet& set);
