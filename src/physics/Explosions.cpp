/*
 * Turns scripts of timed steps into particles, debris and sound, and hands each explosion's push
 * to the collision world. InitExplosionEffects fills the three scripts and clears the queue. After
 * that, the Add functions place entries in a fixed array, and UpdateExplosions advances each
 * entry's clock and fires the steps that have come due. The world's list refers to queued pushes
 * by address, so moving or dropping an entry must also update that list. Entries likewise point
 * straight into the script vectors, which must therefore stay unchanged while anything is queued.
 */
#include "physics/Explosions.h"

#include "physics/CollisionWorld.h"
#include "physics/CrashContacts.h"
#include "physics/CrashModels.h"
#include "MOSKCommon/Vgk/VGK_OptionBridge.h"
#include "race/state/CrashSamples.h"
#include "race/state/RaceEffects.h"
#include "race/state/RaceLinks.h"
#include "sound/SoundSys.h"
#include "system/Config.h"
#include "system/GameRandom.h"
#include "vehicles/CarTuning.h"

#include <cmath>

// The scripts stay empty until InitExplosionEffects has run, and Queue ignores an empty script.
ExplosionScript SmallExplosionScript;
ExplosionScript BigExplosionScript;
ExplosionScript FireExplosionScript;
ExplosionQueueRecord ExplosionQueue;

namespace {

float R() { return static_cast<float>(GameRandom()) * (1.0f / 32767.0f); }

// v / (|v| x divisor), zero for a zero vector.
Triple Spread(const Triple& v, float divisor) {
  const float length = v.Length();
  // The result has length 1 / divisor however long v is: (3, 0, 4) with divisor 0.5 is divided by
  // 2.5, giving (1.2, 0, 1.6), of length 2. A larger divisor therefore means a slower particle.
  return length > 0.0f && divisor != 0.0f ? v / (length * divisor) : Triple();
}

// With R between 0 and 1, y never points down, and a small yFactor such as 0.1 keeps the fan
// nearly flat.
Triple RandomFan(float yFactor) {
  Triple v;
  v.x = 2.0f * R() - 1.0f;
  v.y = yFactor * R();
  v.z = 2.0f * R() - 1.0f;
  return v;
}

ExplosionStep Opening(std::int32_t type, float size) {
  ExplosionStep s;
  s.Type = type;
  s.Size = size;
  return s;
}

void BuildSmall(ExplosionScript& script) {
  script.clear();
  script.push_back(Opening(kExplosionStepDebris, 1.0f));
  for (int i = 0; i < 30; ++i) {
    ExplosionStep s;
    s.Type = kExplosionStepSpark;
    const Triple v = RandomFan(1.0f);
    // With R from 0 to 1 the divisor runs from 0.5 to 0.8, so sparks leave at a speed of 2 down to
    // 1.25 before scaling.
    s.Direction = Spread(v, (0.6f * R() + 1.0f) * 0.5f);
    s.Offset = s.Direction * 0.5f;
    s.Size = R() + 1.0f;
    s.FireTime = 0.0f;
    s.Parameter = R() + 2.0f;
    script.push_back(s);
  }
  for (int i = 0; i < 20; ++i) {
    ExplosionStep s;
    s.Type = kExplosionStepSmoke;
    const Triple v = RandomFan(0.1f);
    s.Direction = Spread(v, (R() + 1.0f) * 0.6f);
    s.Offset = s.Direction * 0.5f;
    s.Size = 2.0f * R() + 4.0f;
    // Smoke follows the sparks, from 0.5 s to 1.45 s at i = 19. The times must not decrease,
    // because UpdateExplosions stops at the first step that is not yet due.
    s.FireTime = 0.5f + 0.05f * static_cast<float>(i);
    s.Parameter = 2.0f * R() + 4.0f;
    script.push_back(s);
  }
  // A default step has type kExplosionStepEnd and time 0, so it is due as soon as the step before
  // it has fired. UpdateExplosions has no other bound on its walk through the script.
  script.push_back(ExplosionStep{});
}

void BuildBig(ExplosionScript& script) {
  script.clear();
  script.push_back(Opening(kExplosionStepDebris, 3.0f));
  for (int i = 0; i < 60; ++i) {
    ExplosionStep s;
    s.Type = kExplosionStepSpark;
    const Triple v = RandomFan(1.5f);
    s.Direction = Spread(v, (0.6f * R() + 1.0f) * 0.2f);
    s.Offset = s.Direction * 0.5f;
    s.Size = 2.0f * R() + 1.5f;
    s.FireTime = 0.0f;
    s.Parameter = R() + 2.5f;
    script.push_back(s);
  }
  for (int i = 0; i < 50; ++i) {
    ExplosionStep s;
    s.Type = kExplosionStepSmoke;
    const Triple v = RandomFan(0.1f);
    s.Direction = Spread(v, (R() + 1.0f) * 0.6f * 0.4f);
    s.Offset = s.Direction * 0.5f;
    s.Size = 4.0f * R() + 6.0f;
    s.FireTime = 0.5f + 0.015f * static_cast<float>(i);
    s.Parameter = 3.0f * R() + 5.0f;
    script.push_back(s);
  }
  script.push_back(ExplosionStep{});
}

void BuildFire(ExplosionScript& script) {
  script.clear();
  script.push_back(Opening(kExplosionStepBigSound, 8.0f));
  for (int j = 0; j < 398; ++j) {
    const float fj = static_cast<float>(j);
    ExplosionStep s;
    s.Type = kExplosionStepFire;
    float x = 2.0f * R() - 1.0f;
    const float y = 4.0f - 0.00879397f * fj;
    float z = 2.0f * R() - 1.0f;
    float h = std::sqrt(x * x + z * z);
    // Draws from the corners of the square are pulled back to the unit circle, so h is at most 1
    // below.
    if (h > 1.0f) {
      x /= h;
      z /= h;
      h = 1.0f;
    }
    // A flame straight up (h = 0) keeps x and z at 0.
    const float widen = h > 0.0f ? y / (4.0f * std::sqrt(h)) : 0.0f;
    x *= widen;
    z *= widen;
    // The second factor grows from 0.5 to about 1.5 over the loop, so later flames are slower.
    s.Direction = Spread(Triple(x, y, z), (0.6f * R() + 1.0f) * (0.5f + 0.0025125628f * fj));
    const float g = 4.0f + 0.030150754f * fj;
    s.Offset = Triple(s.Direction.x * g, 0.0f, s.Direction.z * g);
    s.Size = 2.0f * (R() + 1.0f);
    s.FireTime = 0.0012562814f * fj;
    s.Parameter = R() + 2.4464831f * s.Direction.y + 0.5f;
    script.push_back(s);
  }
  for (int k = 0; k < 100; ++k) {
    ExplosionStep s;
    s.Type = kExplosionStepFlame;
    Triple d;
    d.x = 2.0f * R() - 1.0f;
    d.z = 2.0f * R() - 1.0f;
    // The divisor falls from 4 at k = 0 to 2.5 at k = 25 and about 1 at k = 99. With the factor 8
    // below, the ring of flames widens from 2 to nearly 8 units.
    d = Spread(d, 4.0f - 3.0f * std::sqrt(0.01f * static_cast<float>(k)));
    s.Offset = d * 8.0f;
    s.Direction = d;
    s.Size = 3.0f * R() + 1.0f;
    // Starts just after the last fire step, at about 0.499 s, so the script stays ordered by time.
    s.FireTime = 0.5f + 0.005f * static_cast<float>(k);
    s.Parameter = 3.0f * R() + 5.0f;
    script.push_back(s);
  }
  script.push_back(ExplosionStep{});
}

void EmitExplosionParticle(const Triple& direction, const Triple& point, std::int32_t type, float size,
                           float parameter) {
  switch (type) {
    case kExplosionStepSpark:
      RaceLinks.SpawnParticle(point.x, point.y, point.z, direction.x, direction.y, direction.z, size, 1.0f, parameter,
                              0xffffffu, 3);
      break;
    case kExplosionStepSmoke:
      RaceLinks.SpawnParticle(point.x, point.y, point.z, direction.x, direction.y, direction.z, size, 1.0f, parameter,
                              0x101010u, 1);
      break;
    case kExplosionStepFire:
      RaceLinks.SpawnParticle(point.x, point.y, point.z, direction.x, direction.y, direction.z, size, 1.0f, parameter,
                              0xe0f0ffu, 6);
      break;
    case kExplosionStepFlame:
      RaceLinks.SpawnParticle(point.x, point.y, point.z, direction.x, direction.y, direction.z, size * 0.25f, 7.0f,
                              parameter, 0xe0f0ffu, 5);
      break;
    default:
      break;
  }
}

void PlayExplosionSound(bool big, const Triple& position, float size) {
  const int slot = big ? CrashSamples.ExplosionBig : CrashSamples.Explosion[(GameRandom() >> 4) % 3];
  // A negative slot or voice means there is nothing to play, and the voice setters are not
  // reached.
  if (slot < 0) return;
  const int voice = CrashVoiceStarter(slot, 0, 2);
  if (voice < 0) return;
  SetVoicePosition(voice, position.x * 0.1f, position.y * 0.1f, position.z * 0.1f);
  SetVoiceVolume(voice, SampleVolumes.Explosion * GameVolumes.Effects * size);
  SetVoiceRadius(voice, 30.0f);
}

void DetachFromWorld(QueuedExplosion& entry) {
  if (CollisionWorld == nullptr) return;
  for (auto* node = CollisionWorld->Explosions.First; node != nullptr;) {
    if (node->Item == &entry.Physics) {
      // This branch does not advance node itself; the loop relies on RemoveListNode to move it on.
      RemoveListNode(CollisionWorld->Explosions, node);
    } else {
      node = node->Next;
    }
  }
}

// Copies the last entry into slot i; the world's node follows it.
void RemoveEntry(int i) {
  ExplosionQueueRecord& q = ExplosionQueue;
  // The slot is about to be reused at the same address, so a node left behind would push with the
  // entry moved into it.
  DetachFromWorld(q.Entries[i]);
  const int last = q.Count - 1;
  if (i != last) {
    // The node has to be looked up by the last entry's address and pointed at the new slot. With 4
    // entries, removing slot 1 moves entry 3 there and its node must follow.
    if (auto* node = ExplosionWorldNode(q.Entries[last])) node->Item = &q.Entries[i].Physics;
    q.Entries[i] = q.Entries[last];
  }
  q.Entries[last] = QueuedExplosion{};
  q.Count = last;
}

void Queue(const ExplosionScript& script, float x, float y, float z, const Matrix3& orientation, float scale,
           float delay, float strength, float radius) {
  ExplosionQueueRecord& q = ExplosionQueue;
  if (q.Count >= kMaxQueuedExplosions || script.empty()) return;
  QueuedExplosion& e = q.Entries[q.Count++];
  e = QueuedExplosion{};
  // Points into the caller's vector without copying it, so the script must outlive the entry.
  e.Step = script.data();
  e.Position = Triple(x, y, z);
  e.Orientation = orientation;
  e.Scale = scale;
  // With a delay of 0.5 the clock starts at -0.5, and steps with time 0 wait until it reaches 0.
  e.Time = -delay;
  // The push works in metres and is centred one metre below the given point: y = 20 units becomes
  // 1.
  e.Physics.Centre = Triple(x * 0.1f, y * 0.1f - 1.0f, z * 0.1f);
  e.Physics.Lifetime = kExplosionPushTime;
  e.Physics.Strength = strength;
  e.Physics.Radius = radius;
  if (CollisionWorld != nullptr) AppendListNode(CollisionWorld->Explosions, &e.Physics);
}

}  // namespace

WorldListNode<Explosion>* ExplosionWorldNode(const QueuedExplosion& entry) {
  if (CollisionWorld == nullptr) return nullptr;
  for (auto* node = CollisionWorld->Explosions.First; node != nullptr; node = node->Next) {
    if (node->Item == &entry.Physics) return node;
  }
  return nullptr;
}

void InitExplosionEffects() {
  BuildSmall(SmallExplosionScript);
  BuildBig(BigExplosionScript);
  BuildFire(FireExplosionScript);
  // Must come before Count is cleared, since Count tells which entries may still have a node. The
  // entries' step pointers are stale once the scripts are rebuilt, but no update runs before the
  // queue is emptied.
  for (int i = 0; i < ExplosionQueue.Count; ++i) DetachFromWorld(ExplosionQueue.Entries[i]);
  ExplosionQueue.Count = 0;
  CrashModels.ActiveCount = 0;
  CrashModels.RecordedCount = 0;
}

void AddExplosion(const ExplosionScript& script, float x, float y, float z, const Matrix3& orientation, float scale,
                  float delay) {
  // Strength and range are read when the explosion is queued; scale affects the script's effects
  // but not the push.
  Queue(script, x, y, z, orientation, scale, delay, TuningRaceValues.ShockWaveStrength,
        TuningRaceValues.ShockWaveRange);
}

void AddBigExplosion(const ExplosionScript& script, float x, float y, float z, const Matrix3& orientation,
                     float scale, float delay) {
  Queue(script, x, y, z, orientation, scale, delay, 3.0f * TuningRaceValues.ShockWaveStrength,
        2.0f * TuningRaceValues.ShockWaveRange);
}

void UpdateExplosions(float dt) {
  // Written this way so that a NaN step is turned away along with zero and negative ones.
  if (!(dt > 0.0f)) return;
  ExplosionQueueRecord& q = ExplosionQueue;
  int i = 0;
  while (i < q.Count) {
    QueuedExplosion& e = q.Entries[i];
    e.Time += dt;
    // The world counts a listed push down; one it does not list (no world,
    // or the world was reset) expires here.
    if (e.Physics.Lifetime > 0.0f && ExplosionWorldNode(e) == nullptr) e.Physics.Lifetime -= dt;
    bool removed = false;
    // One update can fire several steps: moving from 0.52 to 0.62 fires smoke steps at 0.55 and
    // 0.60.
    while (e.Step != nullptr && e.Step->FireTime <= e.Time) {
      const ExplosionStep& step = *e.Step;
      if (step.Type == kExplosionStepEnd) {
        // The entry holds the push the world refers to, so it stays on its end step, checked again
        // each update, until the lifetime has run out.
        if (!(e.Physics.Lifetime > 0.0f)) {
          RemoveEntry(i);
          removed = true;
        }
        // Leaves before the increment, so Step never passes the end. After a removal, e already
        // refers to another entry and must not be used.
        break;
      }
      const Triple point = e.Position + (e.Orientation * step.Offset) * e.Scale;
      const Triple direction = (e.Orientation * step.Direction) * e.Scale;
      switch (step.Type) {
        case kExplosionStepSpark:
        case kExplosionStepSmoke:
        case kExplosionStepFire:
        case kExplosionStepFlame:
          EmitExplosionParticle(direction, point, step.Type, step.Size * e.Scale, step.Parameter);
          break;
        case kExplosionStepDebris:
          // The debris model and both sounds ignore the entry's scale, apart from its effect on
          // point.
          AddCrashModel(0, point, Triple(), e.Orientation, 1.0f);
          PlayExplosionSound(false, point, step.Size);
          break;
        case kExplosionStepBigSound:
          PlayExplosionSound(true, point, step.Size);
          break;
        default:
          break;
      }
      ++e.Step;
    }
    // After a removal the former last entry sits in slot i and still needs its turn in this
    // update.
    if (!removed) ++i;
  }
  AgeCrashModels(dt);
}
