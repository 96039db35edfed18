// Explosions: a short push the physics world applies to the bodies around
// it, and an effect of particles, a debris model and a sound that a script
// unfolds over about a second.
//
//   InitExplosionEffects();                                  // race load, replay load, restart
//   AddExplosion(SmallExplosionScript, x, y, z, m, 5, 0);    // or AddBigExplosion
//   UpdateExplosions(dt);                                    // each step after the physics step
#pragma once
#include "physics/PhysicsWorld.h"
#include "system/Math3D.h"

#include <cstdint>
#include <vector>

// Step types.
constexpr std::int32_t kExplosionStepEnd = -1;
constexpr std::int32_t kExplosionStepSpark = 0;
constexpr std::int32_t kExplosionStepSmoke = 1;
constexpr std::int32_t kExplosionStepFire = 3;
constexpr std::int32_t kExplosionStepFlame = 4;
constexpr std::int32_t kExplosionStepDebris = 16;    // crash model and explosion sound
constexpr std::int32_t kExplosionStepBigSound = 17;

struct ExplosionStep {
  std::int32_t Type = kExplosionStepEnd;
  Triple Offset;     // local frame, before scaling
  Triple Direction;  // local velocity, before scaling
  float Size = 0;
  float FireTime = 0;  // seconds after the start
  float Parameter = 0;
};

// Steps ordered by fire time and ended by a step of type -1.
using ExplosionScript = std::vector<ExplosionStep>;
extern ExplosionScript SmallExplosionScript;
extern ExplosionScript BigExplosionScript;
extern ExplosionScript FireExplosionScript;

constexpr int kMaxQueuedExplosions = 32;

struct QueuedExplosion {
  const ExplosionStep* Step = nullptr;  // the next step to fire
  Triple Position;                       // units
  Matrix3 Orientation;
  float Scale = 1.0f;
  float Time = 0;  // starts at minus the delay
  Explosion Physics;
};

struct ExplosionQueueRecord {
  QueuedExplosion Entries[kMaxQueuedExplosions];
  std::int32_t Count = 0;
};
extern ExplosionQueueRecord ExplosionQueue;

// Builds the three scripts from GameRandom and empties the queue (its pushes
// leave the world) and both crash-model lists.
void InitExplosionEffects();
// Queues an explosion at (x, y, z) units; its push starts at once, its
// script after the delay. Nothing when 32 are queued.
void AddExplosion(const ExplosionScript& script, float x, float y, float z, const Matrix3& orientation, float scale,
                  float delay);
// Three times the push strength, twice its range.
void AddBigExplosion(const ExplosionScript& script, float x, float y, float z, const Matrix3& orientation,
                     float scale, float delay);
// Fires due steps of every queued explosion, removes finished ones, ages the crash models.
void UpdateExplosions(float dt);

// The world node that pushes with this entry, null when there is none.
WorldListNode<Explosion>* ExplosionWorldNode(const QueuedExplosion& entry);
