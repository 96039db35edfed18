// The race-wide state the race rules keep between simulation steps: the
// phase and its clocks, the start's derived values, the catch-up factors,
// the announcement bits and the passing times of the track points. The race
// start (RaceStart.h) resets it; the laps, standings and results read it.
#pragma once
#include <array>
#include <cstdint>
#include <vector>

// -1 none (free ride after the start), 0 start countdown, 1 racing, 2 finished.
extern std::int32_t RacePhase;
extern float RacePhaseClock;  // seconds in the current phase; may start negative (rolling start)
extern std::uint8_t RaceReleased;
// Event bits for the race sound and the announcer.
extern std::uint32_t RaceAnnouncements;
// (longest car + 40) x 0.5 units, at least 4.
extern float GridSpacing;

constexpr std::uint32_t kAnnounceWaypointHold = 0x04;
constexpr std::uint32_t kAnnounceFoxHunter = 0x08;
constexpr std::uint32_t kAnnounceFox = 0x10;
constexpr std::uint32_t kAnnounceWaypointContact = 0x20;
constexpr std::uint32_t kAnnounceCarSwitch = 0x2000;
constexpr std::uint32_t kAnnounceDamageGoal = 0x8000;
constexpr std::uint32_t kAnnounceMissionLost = 0x10000;

// Passing-time slots per track point: car slots 0..5 record, the others not.
constexpr int kPassingSlots = 6;

struct RaceRulesState {
  // The test track ("testcenter", tracks 1 and 17): no shortcut rule.
  std::uint8_t NoShortcutRule = 0;
  std::uint8_t TestTrack17 = 0;
  // The set-up's CourseFlag: wall contacts cost no skill points and the
  // computer drivers make no counter-steer throttle cut.
  std::uint8_t NoWallPenalty = 0;
  std::uint8_t StuntScoring = 0;   // the set-up's RulesActive
  // Rolling start: the lead car's speed (m/s) and distance (units).
  float LeadSpeed = 27.8f;
  float LeadDistance = 27.8f * 70.0f;
  std::uint8_t RollingClockSet = 0;  // the rolling start's clock offset is taken once per race
  // Catch-up of the computer cars.
  float CatchUpBase = 1.0f;
  float HoldBack = 1.0f;
  std::uint8_t CatchUpHold = 0;
  std::int32_t CarsInRace = 0;
  // Race types 1, 2, 5, 7, 8, 9, 10, 13..18 off the test track (the display
  // and the vehicles read it); race types 4 and 5.
  std::uint8_t TypeFlag = 0;
  std::uint8_t CheckpointTypes = 0;
  // Read by the step and the vehicle physics: the drift goal or the test
  // track; a waypoint race.
  std::uint8_t DriftHandling = 0;
  std::uint8_t WaypointHandling = 0;
  // The four cheat states (`CheatFlags`, race/CheatCodes.h).
  std::uint8_t Cheats[4] = {};
  // Car switch (race type 16).
  float CarSwitchTimer = -1.0f;
  std::uint8_t CarSwitched[8] = {};
  std::uint8_t HandOver = 0;
  float HandedOverDamage = 0;
  // Fox hunt, speed trap, mission.
  std::uint8_t FoxDecided = 0;
  std::int32_t FoxPlace = 0;
  std::uint8_t SpeedTrapPassed = 0;
  // The player's car is inside the speed race's goal marker (set each step).
  std::uint8_t GateBoxFlag = 0;
  std::uint8_t MissionWon = 0;
  std::uint8_t RollingStartDone = 0;
  // The player's race was ended by its mission rule (types 8, 13, 15, 16, 17, 18).
  std::uint8_t MissionEnded = 0;
  float FinishHighlight = 0;
  std::uint8_t HudViewFlags[8] = {};
  // Laps.
  std::uint8_t SomeoneFinished = 0;
  std::uint8_t CountdownShown = 0;
  std::int32_t LapDisplay = 2;
  // Boost refilled at each lap, for human drivers only. No race mode asks for
  // it: the race start keeps both off.
  std::uint8_t BoostRefillPerLap = 0;
  std::uint8_t BoostRefillHumanOnly = 0;
  // Per car flag bytes cleared at the start.
  std::uint8_t CarFlags[8] = {};
  // Per track point the time each car slot passed it (-1 none).
  std::vector<std::array<float, kPassingSlots>> PassingTimes;
};
extern RaceRulesState RaceRules;
