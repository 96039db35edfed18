// A car's stunt, overtaking and combo events (CarRecord's ring of eight
// running events): the stunt rules (race/rules/StuntEvents.h) write them, the
// heads-up display shows them as they grow, finish or fail.
#pragma once
#include <cstdint>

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
