// The race's effect pools and passes: light flares, billboard particles,
// sprite particles (sparks, water drops, stones) and skid marks, plus the
// guide fences and the car-reflection environment map.
//
// Every pool has a fixed capacity and is reset at race and replay load
// (ResetRaceEffects); a full pool drops, steals or overwrites, nothing is
// allocated per frame. Main thread only.
//
//   ResetRaceEffects();              // race load, replay open
//   RecycleFlares();                 // frame start
//   SpawnParticle(...); EmitParticle(e); QueueFlare(...); AddSkidSegment(wheel);
//   UpdateEffects(dt); UpdateParticles(dt);   // simulation step
//   EnvironmentMap();                // once per frame, single viewport
//   per viewport: DrawSkidMarks(false) (from the scenario draw), DrawGuideFences(),
//                 DrawEffects() (particles, then flares), DrawParticles()
#pragma once
#include "race/state/RaceEffects.h"
#include "system/Math3D.h"

#include <cstdint>

struct IDirect3DTexture9;

// ---------------------------------------------------------------- flares

struct Flare {
  Triple Position;    // world units
  Triple Direction;   // where the light shines
  float Size = 0.0f;  // half-size in world units
  std::uint32_t Colour = 0;  // ARGB, alpha = brightness
  std::int16_t Owner = kFlareOwnerNone;  // car 0..7, kFlareOwnerViewport or none
  std::int16_t Next = -1;
};

struct FlarePoolRecord {
  Flare Entries[kFlareCapacity];
  std::int16_t Head[kFlareListCount] = {-1, -1, -1, -1};
  std::int16_t Tail[kFlareListCount] = {-1, -1, -1, -1};
};
extern FlarePoolRecord FlarePool;

// Adds one flare to list 1..3. With no free entry the oldest flare of a
// lower-priority list (3, then 2) is taken; otherwise the flare is dropped.
void QueueFlare(std::int16_t owner, int list, float x, float y, float z, float dx, float dy, float dz, float size,
                std::uint32_t colour);
// Frame start: lists 1, 2, 3 go back to the free list.
void RecycleFlares();
// All entries free in index order, lists 1..3 empty.
void ResetFlares();

// The camera-facing quad of one flare (pure maths of the flare pass).
struct FlareQuad {
  bool Visible = false;
  Triple Centre;
  float HalfSize = 0.0f;
  std::uint32_t Colour = 0;  // the flare's colour with the shown alpha
};
FlareQuad ComputeFlareQuad(const Flare& flare, const Triple& cameraPosition, const Triple& cameraForward,
                           float nearDistance = 1.0f);


// ---------------------------------------------------------------- particles

constexpr int kParticleCapacity = 2048;
constexpr float kParticleMaxValue = 15.0f;  // size, growth and lifetime are capped at it


struct Particle {
  std::int16_t Kind = kParticleFree;  // 0 free, 1..6
  Triple Position;
  Triple Start;
  Triple Direction;  // unit direction of the initial velocity
  float Speed = 0.0f;  // initial speed x 10
  float Size = 0.0f;
  float Lifetime = 0.0f;
  float Age = 0.0f;
  float Growth = 0.0f;
  float RotationBase = 0.0f;
  float Rotation = 0.0f;
  float Spin = 0.0f;
  float BirthTime = 0.0f;
  float Distance = 0.0f;  // to the camera, written by the draw
  std::uint32_t Colour = 0;  // RGB in the low 24 bits
};

struct ParticleTableRecord {
  Particle Entries[kParticleCapacity];
  std::int32_t Live = 0;
  std::uint32_t Spawned = 0;
  std::uint32_t RandomState = 7;  // the particles' own sequence of the game's random rule
};
extern ParticleTableRecord Particles;

// Starts a particle at (x, y, z) world units with velocity (vx, vy, vz) m/s;
// dropped when the viewport's share of the table is used up.
void SpawnParticle(float x, float y, float z, float vx, float vy, float vz, float size, float growth, float lifetime,
                   std::uint32_t colour, int kind);
// Moves and ages the particles by dt seconds; UpdateEffects() uses RaceFrameTime.
void UpdateEffects(float dt);
void UpdateEffects();
// The effects pass of the current viewport: particles, then flares.
void DrawEffects();
// Frees every particle, zeroes the counters, empties the skid ring and
// resets the flare pool.
void ResetEffects();
// Position of a particle of the given kind at age t (its motion law).
Triple ParticlePositionAt(const Particle& particle, float t);

// -------------------------------------------------------- sprite particles

constexpr int kSpriteParticleCapacity = 1024;
constexpr int kSpriteKindCount = 3;  // 0 sparks, 1 water drops, 2 stones
constexpr int kSpriteLogCapacity = 16384;
constexpr int kSpritePointCapacity = 8192;

struct SpriteParticle {
  Triple Position;  // world units
  Triple Velocity;  // m/s
  float Size = 0.0f;
  std::uint32_t Colour = 0;
  std::int32_t Life = 0;  // remaining ms (the emitter's unsigned 16-bit range)
  std::int16_t Next = -1;
};


struct SpriteKindRecord {
  IDirect3DTexture9* const* Texture = nullptr;
  std::int32_t TrailPoints = 1;
  float TrailLength = 0.0f;
  std::int32_t FadeWindow = 256;  // ms
  float VelocityKept = 1.0f;      // per second
  float Gravity = -9.81f;
  bool Additive = false;
  std::int16_t Head = -1;
  std::int32_t VertexCount = 0;
  std::int32_t VertexStart = 0;
};

struct SpriteLogEntry {
  float Time = 0.0f;
  ParticleEmitter Emitter;
};

struct SpriteParticlePoolRecord {
  SpriteParticle Entries[kSpriteParticleCapacity];
  SpriteKindRecord Kinds[kSpriteKindCount];
  std::int16_t FreeHead = -1;
  std::int32_t Live = 0;
  std::int32_t Free = 0;
  bool Changed = true;          // the vertex data must be refilled
  float PlaybackMarker = 0.0f;  // replay time of the last playback step, -1 live
  std::int32_t LogCount = 0;
  SpriteLogEntry Log[kSpriteLogCapacity];
};
extern SpriteParticlePoolRecord SpriteParticles;

void EmitParticle(const ParticleEmitter& emitter);
void UpdateParticles(float dt);
void DrawParticles();
void ResetParticles();
void TrimParticleLog(float time);
void ReplayParticles(float time);
// Shift that turns a fade window (ms) into 256, and a point's faded alpha.
int SpriteFadeShift(std::int32_t fadeWindow);
std::uint32_t SpriteFadedAlpha(std::uint32_t alpha, std::int32_t life, std::int32_t fadeWindow);

// ---------------------------------------------------------------- skid marks

constexpr int kSkidCapacity = 4096;
constexpr int kOpenSkidCapacity = 32;  // 8 cars x 4 wheels


struct SkidRingRecord {
  SkidSegment Segments[kSkidCapacity];
  std::int32_t Count = 0;
  std::int32_t Next = 0;
  std::uint32_t Total = 0;
  std::int32_t LastVertexCount = 0;  // of the last refill, for a reuse draw
};
extern SkidRingRecord SkidMarks;

void AddSkidSegment(WheelSkidRecord& wheel);
void DrawSkidMarks(bool reuse);

// ---------------------------------------------------------------- guide fences

constexpr int kGuideFencePoints = 65;
constexpr std::uint32_t kGuideFenceRgb = 0xFFA040;  // (255, 160, 64)


// Alpha of fence point k (0..64).
int GuideFenceAlpha(int k);
void DrawGuideFences();
// The guide option: 1 hides the fences. No option cell holds it: the race
// start shows them (2).
extern std::int32_t GuideFenceOption;

// ---------------------------------------------------------------- environment map

// Faces to render this frame from the cursor and the mode: writes the first
// face and returns the count (0 when off); *nextFace gets the new cursor.
int EnvironmentFaceSchedule(std::int32_t cursor, int envMode, int* firstFace, std::int32_t* nextFace);
// The face's camera orientation (rows as stored in Matrix3) in render order.
Matrix3 EnvironmentFaceOrientation(int order);
// The cube face (D3DCUBEMAP_FACES) rendered at position `order`.
int EnvironmentCubeFace(int order);
void EnvironmentMap();

// ---------------------------------------------------------------- reset

// Race load and replay open: the particle table and the effect lists, the
// flare pool, the skid ring, the sprite particles and the grass flattening;
// the environment map renders all faces next frame.
void ResetRaceEffects();
