/*
 * Steps the movable nodes of a vehicle's model and turns impacts into car damage, trailer shape
 * changes and trailer fire. BindDamageParts ties a set to a model and a body; UpdateDamageParts
 * then places the nodes, checks each part's Damage against thresholds and swings the part or
 * spawns it as a loose object. SelectBodyShape works through the same field: it raises Damage on
 * load parts and leaves the breaking to the next update. Crash handling writes to the car record
 * instead, sharing ZoneDamage. Body positions are in metres and node positions in tenths of a
 * metre, hence the factors 10 and 0.1.
 */
#include "vehicles/DamageParts.h"

#include "MOSKCommon/Vgk/VGK_OptionBridge.h"
#include "models/MoxModel.h"
#include "physics/CrashContacts.h"
#include "physics/LooseObjects.h"
#include "race/state/RaceEffects.h"
#include "race/state/RaceLinks.h"
#include "race/state/RaceState.h"
#include "system/GameRandom.h"
#include "vehicles/Cars.h"
#include "vehicles/ModelDents.h"
#include "vehicles/Trailers.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

Triple MatrixRow(const D3DMATRIX& m, int r) { return Triple(m.m[r][0], m.m[r][1], m.m[r][2]); }

// The fallback covers a zero vector, which has no direction, and also NaN, because the comparison
// is then false.
Triple UnitOr(const Triple& v, const Triple& fallback) {
  const float l2 = v.LengthSquared();
  return l2 > 0.0f ? v / std::sqrt(l2) : fallback;
}

// The nodes of the subtree below and including root, deepest first: each
// node's children (first child and its sibling chain) before the node. Walks
// with its own stack and visits each node once, so a damaged tree with a
// cycle or a link outside the model ends the walk.
void SubtreeDeepestFirst(const MoxModel& model, int root, int count, std::vector<int>& out) {
  // With root 1, children 2 and 3, and 4 below 2, the result is 4, 2, 3, 1. Each frame is met
  // twice: first to queue its children, then to output the node.
  out.clear();
  if (root < 0 || root >= count) return;
  std::vector<std::uint8_t> seen(static_cast<std::size_t>(count), 0);
  struct Frame {
    int node;
    bool expanded;
  };
  std::vector<Frame> stack;
  stack.push_back({root, false});
  seen[static_cast<std::size_t>(root)] = 1;
  while (!stack.empty()) {
    Frame& f = stack.back();
    if (f.expanded) {
      out.push_back(f.node);
      stack.pop_back();
      continue;
    }
    f.expanded = true;
    // Copied out because the pushes below may reallocate the stack, after which f is no longer
    // valid.
    const int node = f.node;
    // Children pushed in reverse so that the first child is finished first.
    std::vector<int> children;
    int child = model.Nodes[static_cast<std::size_t>(node)].FirstChild;
    while (child >= 0 && child < count && !seen[static_cast<std::size_t>(child)]) {
      // Marked when queued, not when output, so a sibling chain that loops back stops here and no
      // node is queued twice.
      seen[static_cast<std::size_t>(child)] = 1;
      children.push_back(child);
      child = model.Nodes[static_cast<std::size_t>(child)].NextSibling;
    }
    for (auto it = children.rbegin(); it != children.rend(); ++it) stack.push_back({*it, false});
  }
}

// Hides every light point of the node except those of kind 16; the chain is
// followed at most once around the model's light points.
void SwitchOffNodeLights(MoxModel& model, int node) {
  const int lights = static_cast<int>(model.LightPoints.size());
  int lp = model.Nodes[static_cast<std::size_t>(node)].FirstLightPoint;
  for (int guard = 0; lp >= 0 && lp < lights && guard < lights; ++guard) {
    ModelLightPoint& light = model.LightPoints[static_cast<std::size_t>(lp)];
    if (light.Kind != kLightKindKeptOnLoosePart) light.Flags = static_cast<std::uint16_t>(light.Flags | kLightPointHidden);
    lp = light.Next;
  }
}

// The node's world rotation as a column matrix (columns: its axes).
Matrix3 NodeOrientation(const ModelNode& node) {
  Matrix3 m;
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c) m[r][c] = node.WorldMatrix.m[c][r];
  return m;
}

// Velocity (m/s) of the body's material point under a node at a world position in units.
Triple PointVelocityAt(const RigidBody& body, const Triple& worldUnits) {
  Triple v;
  PointVelocity(v, worldUnits * 0.1f - body.Position, body);
  return v;
}

// Turns one node into a loose object that carries on with the velocity the body had at that point.
// The node's matrix must already be placed for this step, since position, orientation and blast
// direction come from it.
void BreakOff(DamagePartSet& set, int node, bool blast, const RigidBody& body, float waterLevel) {
  MoxModel& model = *set.Model;
  ModelNode& n = model.Nodes[static_cast<std::size_t>(node)];
  // State and flag are set before the spawn, so a node that gets no object still counts as broken
  // off and is not tried again.
  set.Parts[node].State = kPartBrokenOff;
  set.NodeStates[node].Flags |= 1u;
  const Triple at = n.WorldTranslation;
  LooseObject* object = SpawnLooseObject(set.ModelIndex, node, at.x, at.y, at.z, NodeOrientation(n), 1.0f);
  if (object == nullptr) return;
  Triple velocity = PointVelocityAt(body, at);
  if (blast) {
    // The blast pushes along the node's own axes, 3 on row 2 and 8 on row 1; an axis of zero
    // length adds nothing.
    velocity += UnitOr(MatrixRow(n.WorldMatrix, 2), Triple()) * 3.0f;
    velocity += UnitOr(MatrixRow(n.WorldMatrix, 1), Triple()) * 8.0f;
  }
  object->Velocity = velocity;
  object->Spin = set.Parts[node].AngularVelocity;
  object->WaterLevel = waterLevel;
  InitLooseObjectBody(*object);
}

// One axis of a swinging part: damping and spring, the pivot's jolt through
// the lever, the body's change of spin, then the angle within its limits.
void SwingAxis(DamagePart& part, int k, float dt, const Triple& axis, const Triple& lever, const Triple& pivotJolt,
               const Triple& spinChangeWorld, float minimum, float maximum) {
  float w = part.AngularVelocity[k];
  const float a = part.Angles[k];
  // The new speed is used for the angle below. With dt 0.01, angle 0.5 and speed 2, it becomes 2 -
  // 0.04 - 0.3 = 1.66.
  w = w - dt * w * 2.0f - dt * a * 60.0f;
  w -= lever.Cross(pivotJolt).Dot(axis);
  w += spinChangeWorld.Dot(axis);
  float angle = a + dt * w;
  // At a limit the angle is clamped and the speed reversed at 80 percent. Continuing the numbers
  // above with a maximum of 0.5, the angle 0.5166 is cut to 0.5 and 1.66 becomes -1.328.
  if (angle < minimum) {
    angle = minimum;
    w = -0.8f * w;
  } else if (angle > maximum) {
    angle = maximum;
    w = -0.8f * w;
  }
  part.AngularVelocity[k] = w;
  part.Angles[k] = angle;
}

// Spreads an impact of strength k over the car by direction; n must be a unit vector. Hull and
// brakes take it from any direction, engine and animation damage by its share along the body's
// length, chassis damage by its share along the body's up axis. The absolute values make front and
// rear hits count alike.
void ZoneDamage(CarRecord& car, const Triple& n, float k, bool capEngine) {
  const float f = std::fabs(n.Dot(car.Body.Matrix.Row(2)));
  const float u = std::fabs(n.Dot(car.Body.Matrix.Row(1)));
  car.Damage += DamageParams.DAM_CRASH_HULL * k;
  car.Crash.BrakeDamage += DamageParams.DAM_CRASH_BRAKE * k;
  const float engine = DamageParams.DAM_CRASH_MOTOR * f * k;
  car.Crash.EngineDamage += capEngine ? std::min(engine, 30.0f) : engine;
  car.Crash.AnimDamage += DamageParams.DAM_CRASH_ANIM * f * k;
  float shock = u * k;
  if (car.Params.BodyColumn81Flag) shock *= DamageParams.DAM_SHOCK_OFFROAD;
  car.Crash.ChassisDamage += DamageParams.DAM_CRASH_CHASS * shock;
}

float RandomUnit() { return static_cast<float>(GameRandom()) * (1.0f / 32767.0f); }

}  // namespace

// On failure only the index and the part count change; the old Owner and Model stay, so a part
// count of 0 is what marks the set as unusable.
void BindDamageParts(int modelIndex, RigidBody* owner, DamagePartSet& set) {
  set.ModelIndex = modelIndex;
  MoxModel* model = modelIndex >= 0 ? ModelAt(modelIndex) : nullptr;
  if (model == nullptr) {
    set.PartCount = 0;
    return;
  }
  set.Owner = owner;
  set.Model = model;
  const int nodes = static_cast<int>(model->Nodes.size());
  set.PartCount = nodes >= 2 && nodes <= kMaxDamageParts ? nodes : 0;
  set.WarmUp = 2;
  // All slots are reset, not just those in use, so nothing of a previously bound model remains.
  for (int i = 0; i < kMaxDamageParts; ++i) {
    set.Parts[i] = DamagePart{};
    set.NodeStates[i] = NodeState{};
    if (i < set.PartCount) set.Parts[i].JointType = model->Nodes[static_cast<std::size_t>(i)].Values[3];
  }
}

// Works in a fixed order: place the nodes, loosen, break off, swing. The angles found here go into
// NodeStates and so show in the placement of the next call.
void UpdateDamageParts(DamagePartSet& set, float dt, float wreckLevel, float waterLevel) {
  if (set.PartCount < 2 || set.Model == nullptr || set.Owner == nullptr) return;
  // The slot may have been freed or reused since the bind.
  if (ModelAt(set.ModelIndex) != set.Model) return;
  MoxModel& model = *set.Model;
  const int count = std::min<int>(set.PartCount, static_cast<int>(model.Nodes.size()));
  const RigidBody& body = *set.Owner;
  UpdatePlacedModelNodes(set.ModelIndex, body.Position.x * 10.0f, body.Position.y * 10.0f,
                         body.Position.z * 10.0f, 1.0f, body.MatrixTransposed, set.NodeStates);
  const int oldWarmUp = set.WarmUp;
  if (set.WarmUp > 0) --set.WarmUp;
  // WarmUp starts at 2, so the first call after a bind only places the nodes and the second is the
  // first to process parts.
  if (oldWarmUp > 1) return;

  const Triple spin = body.Matrix * body.AngularVelocity;  // body frame
  std::vector<int> subtree;
  for (int i = 1; i < count; ++i) {
    DamagePart& part = set.Parts[i];
    if (part.JointType == kJointNone || part.JointType == kJointNever || part.State < 0) continue;
    ModelNode& node = model.Nodes[static_cast<std::size_t>(i)];
    bool blast = false;
    // Damage above 95 carries a blast for this step, and 99 is taken off to leave the ordinary
    // damage. 100 leaves 1, which loosens the part with a kick; 102 leaves 3, which breaks it off.
    if (part.Damage > 95.0f) {
      part.Damage -= 99.0f;
      blast = true;
    }
    if (part.State == kPartAttached && (part.Damage > 0.5f || wreckLevel >= kWreckLevel)) {
      part.State = kPartLoose;
      // The latch is kept per node, so a child whose lights went out with its parent is skipped
      // when it comes loose itself.
      if (!part.LightsOffLatch) {
        SubtreeDeepestFirst(model, i, count, subtree);
        for (int j : subtree) {
          if (set.Parts[j].LightsOffLatch) continue;
          set.Parts[j].LightsOffLatch = 1;
          SwitchOffNodeLights(model, j);
        }
      }
    }
    // Tested after the loosening above, so an attached part with enough damage comes loose and
    // breaks off in the same step.
    if (part.State > 0 && (node.Flags & kNodeFlagNeverBreaksOff) == 0 &&
        (part.Damage > 2.0f || wreckLevel >= kWreckLevel)) {
      SubtreeDeepestFirst(model, i, count, subtree);
      // The nodes below go too, whatever their own joint type, damage or flag; those already gone
      // are skipped so that they don't spawn a second object.
      for (int j : subtree) {
        if (set.Parts[j].State == kPartBrokenOff) continue;
        BreakOff(set, j, blast, body, waterLevel);
      }
      continue;
    }
    if (part.State <= 0) continue;
    if (part.JointType == kJointHinge || part.JointType == kJointBall) {
      Triple lever = MatrixRow(node.WorldMatrix, 0) * node.KeptFloats[0] +
                     MatrixRow(node.WorldMatrix, 1) * node.KeptFloats[1] +
                     MatrixRow(node.WorldMatrix, 2) * node.KeptFloats[2];
      // Normalized so that the jolt acts by the lever's direction and not its length; a near-zero
      // lever is left alone because it has no useful direction.
      if (lever.LengthSquared() > 0.00001f) lever.Normalize();
      Triple pivot = PointVelocityAt(body, node.WorldTranslation);
      if (blast) pivot.y += 10.0f;
      const Triple jolt = pivot - part.PreviousPivotVelocity;
      // The spins are compared in the body's frame, so turning steadily about a body axis gives no
      // change; the difference is then rotated back to world axes for SwingAxis.
      const Triple spinChange = body.Matrix.TransposeTimes(spin - part.PreviousBodySpin);
      part.PreviousPivotVelocity = pivot;
      part.PreviousBodySpin = spin;
      const int axes = part.JointType == kJointHinge ? 1 : 3;
      for (int k = 0; k < axes; ++k) {
        // Limits are stored as minimum and maximum pairs, so axis 1 reads entries 2 and 3.
        const Triple axis = UnitOr(MatrixRow(node.WorldMatrix, k), Triple());
        SwingAxis(part, k, dt, axis, lever, jolt, spinChange, node.RotationLimits[2 * k],
                  node.RotationLimits[2 * k + 1]);
        set.NodeStates[i].Angles[k] = part.Angles[k];
      }
    } else if (part.JointType != kJointBreaksOff && part.JointType != kJointWheelHub &&
               part.JointType != kJointLoad) {
      // An unknown joint type is cleared in the node as well, because a later bind reads the type
      // from there.
      part.JointType = kJointNone;
      node.Values[3] = 0;
    }
  }
}

void AddCrashDamageZones(CarRecord& car, const Triple& velocity) {
  if (!DamageOption) return;
  const float s = 2.0f * velocity.Length();
  // Lengths up to 20 do nothing, which also keeps zero out of the division below. A length of 60
  // gives s = 120 and a strength of 1.
  if (!(s > 40.0f)) return;
  ZoneDamage(car, velocity / velocity.Length(), (s - 40.0f) * 0.0125f, true);
}

void AddContactDamage(const CrashImpact& impact, CarRecord& car) {
  // Dents, contact damage and the largest impact are recorded even with DamageOption off; only the
  // zone damage depends on it. Contact damage grows with the square root of s, up to 1 per call:
  // 100 adds 0.5, 400 adds 1.
  const float s = DentModelAtImpact(impact, car.Dents);
  car.Crash.ContactDamage += std::min(1.0f, std::sqrt(std::max(s, 0.0f)) * 0.05f);
  car.LargestImpact = std::max(car.LargestImpact, s);
  if (car.Crash.HitWatch && s > 20.0f) car.Crash.Hit = 1;
  if (DamageOption && s > 40.0f) {
    const float l = impact.VelocityChange.Length();
    if (l > 0.0f) ZoneDamage(car, impact.VelocityChange / l, (s - 40.0f) * 0.0125f, false);
  }
}

void SelectBodyShape(TrailerInstance& trailer, int k) {
  if (k == trailer.SelectedShape) return;
  trailer.SelectedShape = k;
  TrailerType* type = trailer.Type;
  if (type == nullptr || !type->HasDamagedShape || type->DamagedShape == nullptr || type->Shape == nullptr) return;
  RigidBody& body = trailer.Body;
  body.Shapes = k == 1 ? type->DamagedShape : type->Shape;
  // The mass is set after the shape is chosen and before the springs, which are computed from it.
  SetBodyMass(body, 100.0f, 1.0f);
  Triple centre = type->Shape->ChainCentre;
  centre.y = std::min(centre.y, 0.2f);
  body.LocalCentreOfMass = centre;
  const int wheels = std::min(type->WheelCount, kMaxTrailerWheels);
  if (body.WheelCount > 0) {
    // A mass of 1000 on 4 wheels gives a spring of 4905 and a damper of 2452.5.
    const float spring = body.Mass * 19.62f / static_cast<float>(body.WheelCount);
    for (int i = 0; i < wheels; ++i) {
      trailer.Wheels[i].Spring = spring;
      trailer.Wheels[i].Damper = spring * 0.5f;
    }
  }
  for (int i = 1; i < trailer.DamageParts.PartCount; ++i) {
    // 50 is past the break-off threshold but below the blast one, so the load drops without a
    // kick. Going back to 0 clears the damage but does not reattach parts already broken off.
    if (trailer.DamageParts.Parts[i].JointType == kJointLoad) trailer.DamageParts.Parts[i].Damage = k == 1 ? 50.0f : 0.0f;
  }
}

void UpdateTrailerFire(TrailerInstance& trailer, float dt) {
  if (trailer.Type == nullptr || !(trailer.BurnTime > 0.0f)) return;
  const RigidBody& body = trailer.Body;
  const Triple side = body.Matrix.Row(0), up = body.Matrix.Row(1), forward = body.Matrix.Row(2);
  float length = 0.0f;  // metres
  if (const MoxModel* model = ModelAt(trailer.Type->BodyModel)) length = (model->BoxMax[2] - model->BoxMin[2]) * 0.1f;
  // One emitter per full 4 metres, at least one. A length of 13.6 gives 3, at -1/3, 0 and 1/3 of
  // the length from the centre.
  const int points = std::max(1, static_cast<int>(length) / 4);
  const Triple centre = body.Position * 10.0f + up * 15.0f;
  auto pointAt = [&](int i) {
    const float along = (static_cast<float>(i) + 0.5f) / static_cast<float>(points) - 0.5f;
    return centre + forward * (along * length * 10.0f);
  };
  // Rises from 0 to 1 over the last 4 seconds and stretches both intervals: with 1 second left it
  // is 0.75, so flames come every 0.1625 and smoke every 0.4125 seconds.
  const float lateFactor = trailer.BurnTime < 4.0f ? 1.0f - trailer.BurnTime / 4.0f : 0.0f;
  // Both clocks are bounded per call: a long frame gives at most this many rounds.
  constexpr int kMaxRounds = 64;
  // The clock goes negative by the time owed and each round pays back one interval. From 0, a step
  // of 0.12 at interval 0.05 gives three rounds and leaves 0.03.
  trailer.FireClock -= dt;
  for (int round = 0; trailer.FireClock < 0.0f && round < kMaxRounds; ++round) {
    trailer.FireClock += 0.05f + lateFactor * 0.15f;
    for (int i = 0; i < points; ++i) {
      const float size = 10.0f + 5.0f * RandomUnit();
      Triple p = pointAt(i) + side * ((RandomUnit() * 2.0f - 1.0f) * 5.0f) + up * ((RandomUnit() * 2.0f - 1.0f) * 5.0f);
      p.y -= 0.666f * size;
      const Triple v((RandomUnit() - 0.5f) * 2.0f, 2.0f + 2.0f * RandomUnit(), (RandomUnit() - 0.5f) * 2.0f);
      RaceLinks.SpawnParticle(p.x, p.y, p.z, v.x, v.y, v.z, size, 0.0f, 1.0f + 0.5f * RandomUnit(), 0xffa020u,
                              kParticleFire);
    }
  }
  // Time still owed after the last round is dropped, so a long frame does not cause bursts in
  // later ones.
  if (trailer.FireClock < 0.0f) trailer.FireClock = 0.0f;
  trailer.SmokeClock -= dt;
  for (int round = 0; trailer.SmokeClock < 0.0f && round < kMaxRounds; ++round) {
    trailer.SmokeClock += 0.15f + lateFactor * 0.35f;
    for (int i = 0; i < points; ++i) {
      const float size = 5.0f + 10.0f * RandomUnit();
      Triple p = pointAt(i) + up * 5.0f + side * ((RandomUnit() * 2.0f - 1.0f) * 10.0f) +
                 up * ((RandomUnit() * 2.0f - 1.0f) * 10.0f);
      p.y -= 0.666f * size;
      const Triple v((RandomUnit() - 0.5f) * 2.0f, 3.0f + 2.0f * RandomUnit(), (RandomUnit() - 0.5f) * 2.0f);
      RaceLinks.SpawnParticle(p.x, p.y, p.z, v.x, v.y, v.z, size, 2.0f, 0.5f + 4.5f * RandomUnit(), 0x101010u,
                              kParticleSmoke);
    }
  }
  if (trailer.SmokeClock < 0.0f) trailer.SmokeClock = 0.0f;
  if (MoxModel* model = ModelAt(trailer.Type->BodyModel)) {
    // Soot builds up at 0.5 per second until about 0.3; a model already dirtier than that is left
    // as it is.
    if (model->DirtAmount < 0.3f) model->DirtAmount = std::min(1.0f, model->DirtAmount + 0.5f * dt);
  }
  trailer.BurnTime -= dt;
}
