// The race effects' records that the areas below the race share with it: the
// flare lists and owners, the cars drawn in the viewport, the particle kinds
// and the emitter record, a wheel's skid record, the guide fence points and
// the sources the effects read of the world and the cars. The pools and the
// passes are the effects' own (race/effects/RaceEffects.h); the areas below
// the race reach their functions through race/state/RaceLinks.h.
#pragma once
#include "system/Math3D.h"

#include <cstdint>

// ---------------------------------------------------------------- flares

constexpr int kFlareCapacity = 384;
constexpr int kFlareListCount = 4;          // 0 free, 1..3 queued by priority (1 highest)
constexpr int kFlaresPerViewport = 128;
constexpr std::int16_t kFlareOwnerNone = -1;
constexpr std::int16_t kFlareOwnerViewport = 1024;  // released after the viewport's pass

// Cars drawn in the current viewport (set by the car drawing, cleared by the
// viewport); a car's lamp flares show only where the car was drawn.
constexpr int kEffectCarCount = 8;
extern std::uint8_t CarDrawnInViewport[kEffectCarCount];

// ---------------------------------------------------------------- particles

// Billboard particle kinds (1..6; 0 a free entry).
enum : std::int16_t {
  kParticleFree = 0,
  kParticleSmoke = 1,
  kParticleBurst = 3,
  kParticleFire = 4,
};

// The argument of EmitParticle.
struct ParticleEmitter {
  std::uint16_t Kind = 0;
  std::uint16_t Life = 0;  // ms
  Triple Position;
  Triple Velocity;
  float Size = 0.0f;
  std::uint32_t Colour = 0;
};

// ---------------------------------------------------------------- skid marks

struct SkidCorner {
  Triple Position;
  std::uint32_t Colour = 0;  // ARGB
};

struct SkidSegment {
  SkidCorner Corners[4];  // strip order
  float Time = 0.0f;      // race time: mean of start and close
};

// One wheel's skid state inside the car record.
struct WheelSkidRecord {
  std::int16_t State = 0;  // 2 = a segment with content is open
  SkidSegment Segment;
  float StartTime = 0.0f;
};
constexpr std::int16_t kWheelSkidOpen = 2;

// ---------------------------------------------------------------- guide fences

// One track point as the guide fences see it.
struct GuideFencePoint {
  Triple Position;
  Triple Lateral;
  Triple Up;
  std::int16_t Offset[2] = {0, 0};  // left and right, hundredths of a metre
};

// ---------------------------------------------------------------- sources

// What the effects read of areas that draw the world and drive the cars.
// Each is null until its owner installs it; a null source draws nothing.
struct RaceEffectSourcesRecord {
  // The scenery in its environment form (the scenario draw with argument 0).
  void (*DrawScenario)(int form) = nullptr;
  // World position of the car the camera views; null: the main camera's position.
  bool (*ViewedCarPosition)(Triple& out) = nullptr;
  // The wheels' skid records of every car (at most `capacity`); returns how many.
  int (*WheelSkidRecords)(const WheelSkidRecord** out, int capacity) = nullptr;
  // The track's guide table: point count (0 = no table), one point, and the
  // viewed car's track point.
  std::int32_t (*GuidePointCount)() = nullptr;
  bool (*GuidePoint)(std::int32_t index, GuideFencePoint& out) = nullptr;
  std::int32_t (*ViewedCarTrackPoint)() = nullptr;
  // Clears the flattened bit of every grass patch.
  void (*ClearGrassFlattening)() = nullptr;
};
extern RaceEffectSourcesRecord RaceEffectSources;
