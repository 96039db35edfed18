// Results, score counters and mission goals: what a car collected in the race
// and what the results pages show of it.
#pragma once
#include <cstdint>

// The result values of a car that the referee and the event rules count.
struct CarResultValues {
  float TopSpeed = 0;       // m/s
  float AverageSpeed = 0;   // m/s
  std::int32_t TwoWheelPoints = 0;
  float TwoWheelTime = 0;   // s
  std::int32_t JumpCount = 0;
  float JumpDistance = 0;   // m
  std::int32_t ComboCount = 0, ComboPoints = 0;
  std::int32_t DriftCount = 0, DriftPoints = 0;
  float MissionTimeLeft = 0;  // s
  float RecordLapValue = 0;   // the lap value the rules compare with RecordTime
  float BestLapValue = 0;     // the highest per-lap value
  std::int32_t SpeedGoalCount = 0;
  std::int32_t GoalCounter = 0;
  std::uint8_t Out = 0;       // out of the race
  std::int32_t OutReason = 0; // 6: stopped; destruction counts in race type 13
  std::uint8_t Destroyed = 0;
  float CountedTotalTime = 0; // s
};
extern CarResultValues CarResults[8];
// The fox hunt's flag that the mission value counts.
extern std::uint8_t FoxHuntFlag;

// Race results, times and score into table 7.
void WriteRaceResults();

// The mission goals of the player's car, once per step.
void UpdateMissionGoals();
