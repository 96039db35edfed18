// The race cars' lights and exhaust flames, brought up to date once per race
// frame and turned into light flares and flame models.
//
//   UpdateCarShade();          // CarDrawing.h
//   UpdateBrakeLights();
//   UpdateExhaustFlames();
//   UpdateTrackZoneStates();
//   UpdateCarLightState();
//   QueueCarLightFlares();     // after the fade-in update
//   per viewport, after the cars were drawn: DrawExhaustFlames();
//
// A replay frame runs only UpdateCarShade, UpdateBrakeLights,
// UpdateExhaustFlames and QueueCarLightFlares: the low six light bits come
// from the recording.
#pragma once
#include <cstdint>

// Light-point kinds of the car models.
enum LightKind : std::int32_t {
  kLightExhaustFlame = 1,
  kLightHeadlight = 2,
  kLightTail = 3,  // tail and brake light
  kLightReversing = 4,
  kLightIndicatorLeft = 5,
  kLightIndicatorRight = 6,
  kLightSteady = 7,
  kLightBlinkingBeacon = 8,
  kLightRotatingBeacon = 9,
};

// Bits of CarRecord::LightState.
constexpr std::uint16_t kLightBitOn = 0x0001;         // headlights at full size
constexpr std::uint16_t kLightBitBrake = 0x0002;      // brake-light fade >= 0.5
constexpr std::uint16_t kLightBitReverse = 0x0004;
constexpr std::uint16_t kLightBitLeft = 0x0008;       // left indicator lit in this half second
constexpr std::uint16_t kLightBitRight = 0x0010;
constexpr std::uint16_t kLightBitsControls = 0x003f;  // rebuilt by UpdateCarLightState
constexpr int kLightBurstShift = 6;                   // bits 6-10: burst x 31
constexpr int kLightFlameShift = 11;                  // bits 11-15: flame x 31

// Status bit: the brake lights are on whatever the brake does.
constexpr std::uint32_t kCarStatusBrakeLightsForced = 0x1000;

// Flame emitter values (FlameEmitter::Values).
enum FlameValue : int { kFlame = 0, kFlameTarget = 1, kBurst = 2, kBurstTarget = 3 };

// The guidance option (the options' racing-line mode, table 64 row 9): 2
// lights the arrow boards in front of the cars.
extern std::int32_t& GuidanceMode;

void UpdateBrakeLights();
void UpdateCarLightState();
void QueueCarLightFlares();
void UpdateTrackZoneStates();

// Whether a blinking beacon (period and lit fraction `duty` seconds, start
// `phase` periods) is lit at time t. A duty of 0 or less never lights.
bool BeaconLit(float t, float phase, float duty);

void UpdateExhaustFlames();
// The flame model of the race's standard models, at every emitter of every
// car drawn in this viewport.
void DrawExhaustFlames();
