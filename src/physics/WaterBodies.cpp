/*
 * Pushes bodies up and slows them where their convex hull vertices lie under the water surface,
 * and throws splash particles there. UpdateCarBodies walks the registered owner lists and hands
 * each usable owner's body, level and timer to WaterBodyStep, which adds one impulse per submerged
 * vertex. The owner's level and splash timer carry over between steps. Splashes are paced against
 * RaceClock, so a long frame catches up with several SplashRound calls.
 */
#include "physics/WaterBodies.h"

#include "physics/Convex.h"
#include "physics/PhysicsWorld.h"
#include "race/state/RaceEffects.h"
#include "race/state/RaceLinks.h"
#include "race/state/RaceState.h"
#include "system/GameRandom.h"

#include <algorithm>
#include <cmath>

WaterOwnerList WaterOwnerLists[kWaterOwnerListCount];

namespace {

constexpr float kHeavyMass = 500.0f;
constexpr float kHeavyFactor = 1.3333334f;
constexpr float kNearSurface = 0.3f;  // metres below the surface
constexpr std::uint32_t kSplashColour = 0xe0f0ff;
constexpr int kSplashRing = 5;   // flat ring on the surface
constexpr int kSplashSpray = 6;  // thrown up
// However long a frame, no more splash rounds than this in one step.
constexpr int kMaxSplashRounds = 1024;

float Random01() { return static_cast<float>(GameRandom()) / 32767.0f; }

// Drag factor of a vertex moving at speed s through the water.
float WaterDrag(float s) {
  // The pieces meet without a jump: at 2.2 both give 1.0, and at 0.2 the middle one reaches 0.
  if (s > 2.2f) return (s - 2.2f) * 0.02f + 1.0f;
  if (s > 0.2f) return s * 0.5f - 0.1f;
  return 0.0f;
}

void SplashRound(const RigidBody& body, float level, float spread) {
  const Triple& v = body.LinearVelocity;
  const float x = body.Position.x * 10.0f;
  const float z = body.Position.z * 10.0f;
  // The flat ring: five draws for its offset, spread and size.
  const float ox = Random01() - 0.5f;
  // Separate statements fix the order of the random draws; as arguments of one call their order
  // would be unspecified.
  const float oz = Random01() - 0.5f;
  const float sx = (Random01() * 2.0f - 1.0f) * spread;
  const float sz = (Random01() * 2.0f - 1.0f) * spread;
  const float ringSize = 0.25f + Random01() * 0.5f;
  RaceLinks.SpawnParticle(x + ox, level, z + oz, v.x + sx, 0.0f, v.z + sz, 3.0f, 2.0f, ringSize, kSplashColour,
                          kSplashRing);
  for (int k = 0; k < 2; ++k) {
    // One value after eight steps of the sequence; its bit groups give the
    // offset, the share of the body's speed, the spread, the vertical speed
    // and the size.
    int r = 0;
    for (int step = 0; step < 8; ++step) r = GameRandom();
    auto part = [r](int shift) { return static_cast<float>((r >> shift) & 7) / 7.0f; };
    const float factor = 0.2f + part(0) * 0.8f;
    const float spreadX = (part(3) * 2.0f - 1.0f) * spread;
    const float spreadZ = (part(6) * 2.0f - 1.0f) * spread;
    const float up = 2.0f + part(9) * 4.0f;
    const float size = 0.5f + part(12) * 0.5f;
    // Offsets reuse bit groups 6 and 9, so x offset goes with z spread, and z offset with upward
    // speed.
    RaceLinks.SpawnParticle(x + part(6) - 0.5f, level, z + part(9) - 0.5f, v.x * factor + spreadX, up,
                            v.z * factor + spreadZ, 3.0f, 2.0f, size, kSplashColour, kSplashSpray);
  }
}

}  // namespace

bool WaterBodyStep(RigidBody& body, float& level, float& splashTimer, float dt) {
  // Leaves level and timer untouched, unlike the dry exit below.
  if (!body.Awake || body.SleepState != kSleepAwake || !(level > NoWaterLevel)) return false;
  int total = 0;
  for (const CollBase* s = body.Shapes; s != nullptr; s = s->Next)
    if (s->Type == kShapeConvex) total += static_cast<const Convex*>(s)->VertexCount;
  // Surface height relative to the body's centre, in body units: level 25 with Position.y 2 gives
  // 0.5. Vertices are compared in the same relative frame.
  const float h = level * 0.1f - body.Position.y;
  const float scale = body.ShapeScale;
  float k = 0.0f;  // impulse factor per vertex, computed once a vertex is under water
  int submerged = 0;
  bool nearSurface = false;
  for (const CollBase* s = body.Shapes; s != nullptr; s = s->Next) {
    if (s->Type != kShapeConvex) continue;
    const auto& convex = *static_cast<const Convex*>(s);
    Triple offset;
    Matrix3TransformVector(offset, body.Matrix, s->LocalOffset * scale);
    if (!(offset.y - convex.Size * scale < h)) continue;
    Matrix3 rotation;
    Matrix3Multiply(rotation, s->LocalRotation, body.Matrix);
    const int count = std::min(convex.VertexCount, kConvexMaxVertices);
    for (int i = 0; i < count; ++i) {
      Triple w;
      Matrix3TransformVector(w, rotation, convex.Vertices[i] * scale);
      w += offset;
      if (!(w.y < h)) continue;
      if (submerged == 0) {
        // Sharing the mass among the hull vertices keeps the total push independent of vertex
        // count. The total cannot be zero here, since a vertex was just found.
        k = dt * body.Mass / static_cast<float>(total);
        if (body.Mass >= kHeavyMass) k *= kHeavyFactor;
      }
      Triple v;
      PointVelocity(v, w, body);
      // Full effect from 0.5 below the surface; 0.25 gives half.
      const float depth = std::min((h - w.y) * 2.0f, 1.0f);
      const float m = -1.5f * WaterDrag(v.Length());
      float lift = v.y * m + kGravity;
      // Light bodies get less than kGravity: 1.3 less at mass 100, nearing 0.5 less towards 500.
      // From 500 on they get 2 more.
      lift += body.Mass >= kHeavyMass ? 2.0f : -(1.5f - 0.002f * body.Mass);
      ApplyImpulseAtPoint(body, w, Triple(v.x * m, lift, v.z * m) * (depth * k));
      ++submerged;
      if (w.y > h - kNearSurface) nearSurface = true;
    }
  }
  if (submerged == 0) {
    level = NoWaterLevel;
    splashTimer = 0.0f;
    return false;
  }
  if (submerged < total || nearSurface) {
    const Triple& v = body.LinearVelocity;
    const float speed = v.Length();
    // Mass 1000 at speed 10 gives about 0.01 s between rounds. The small addend avoids dividing by
    // zero at rest.
    const float interval = std::max(1.0f / (speed * body.Mass * 0.01f + 0.001f), 0.001f);
    const float spread = std::sqrt(std::fabs(v.y));
    // Limits the backlog to one frame, so a timer reset to 0 does not replay the whole race.
    splashTimer = std::max(splashTimer, RaceClock - dt);
    splashTimer = std::min(splashTimer, RaceClock + interval);
    if (interval < 0.05f && speed > 4.0f) {
      for (int round = 0; splashTimer < RaceClock && round < kMaxSplashRounds; ++round) {
        SplashRound(body, level, spread);
        splashTimer += interval;
      }
    }
  }
  return true;
}

void UpdateCarBodies(float dt) {
  for (int list = 0; list < kWaterOwnerListCount; ++list) {
    const WaterOwnerList& owners = WaterOwnerLists[list];
    if (owners.Count == nullptr || owners.At == nullptr) continue;
    const int count = owners.Count();
    for (int i = 0; i < count; ++i) {
      // Fresh for each index, so a pointer that At leaves unset stays null instead of keeping the
      // previous owner's.
      WaterOwner owner;
      if (!owners.At(i, owner) || owner.Body == nullptr || owner.Level == nullptr || owner.SplashTimer == nullptr)
        continue;
      if (WaterBodyStep(*owner.Body, *owner.Level, *owner.SplashTimer, dt) && owner.ClearedInWater != nullptr)
        *owner.ClearedInWater = Triple();
    }
  }
}
