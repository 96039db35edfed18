// Stunt, overtaking and crash-replay events.
//
// Human-driven cars earn style counters during a race: jumps, drifts,
// overtakes and combos of them. Each car keeps a ring of eight running
// events that the heads-up display shows as they grow, finish or fail; the
// counters end up in the car's result fields.
//
//   ClearStuntEvents(car);     // race start
//   UpdateStuntScoring(car);   // every simulation step and car, after the referee
#pragma once
#include <cstdint>

struct CarRecord;

enum StuntKind : std::uint16_t {
  kStuntOvertake = 1,
  kStuntDrift = 2,
  kStuntTwoWheels = 3,
  kStuntJump = 4,
};

enum StuntState : std::int16_t {
  kStuntFree = -1,       // to be freed
  kStuntEmpty = 0,
  kStuntRunning = 2,
  kStuntJudged = 3,      // ended, being judged
  kStuntFading = 4,      // failed or scored, fading out
  kStuntScored = 5,
};

struct StuntEvent {
  std::uint16_t Kind = 0;
  std::int16_t State = 0;
  float Value = 0;    // places, drift score or metres; negative when failed
  float Timer = -1;   // display and judging timer; -1 while not running
  std::uint16_t Points = 0;
  float StartDamage = 0;
  float StartX = 0, StartY = 0, StartZ = 0;  // units; StartY stays 0
  float StartTime = 0;                       // the replay clock
  std::uint8_t Combo = 0;
};

constexpr int kStuntRingSize = 8;

struct StuntEventRing {
  std::uint16_t Count = 0;
  std::uint16_t Head = 0;
  StuntEvent Events[kStuntRingSize];
  float ComboClock = 0;
  // What the display shows of a combo being built: the events that count
  // (negative while one still fades) and the last combo's sum.
  std::int32_t ComboCount = 0;
  std::int32_t ComboSum = 0;
  // Overtaking: places gained and not yet confirmed, the confirmation clock (-1 idle).
  std::int32_t OvertakePending = 0;
  float OvertakeConfirm = -1;
  // Drifting: the last along value and the reverse flag.
  float DriftAlong = 0;
  std::uint8_t DriftReverse = 0;
};

// The i-th event in ring order (0 the oldest).
StuntEvent& StuntEventAt(StuntEventRing& ring, int i);
// A new event at the ring's end; with eight events the oldest is overwritten.
StuntEvent& AddStuntEvent(StuntEventRing& ring);

void UpdateStuntScoring(CarRecord& car);
void UpdateStuntScoring(CarRecord& car, float dt);
// Forgets every running stunt event of the car (race start).
void ClearStuntEvents(CarRecord& car);
void AbortStuntEvents(CarRecord& car);
void UpdateOvertakeEvents(CarRecord& car, float dt);
void UpdateDriftEvents(CarRecord& car, float dt);
void UpdateJumpEvents(CarRecord& car, bool stopped, int lifted, float dt);
void UpdateStuntEvents(CarRecord& car, float dt);
// Frees faded and empty entries and closes the gaps; true while an event fades.
bool CompactStuntEvents(CarRecord& car);
void CheckCrashReplay(CarRecord& car, float dt);
// The replay camera mode (8..13) for a crash, from the rotating table.
int PickCrashCameraMode();
// Back to the table's first order (race start, tests).
void ResetCrashCameraModes();
