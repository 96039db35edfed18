// The race's outcome for the front end: the result texts per racer in
// table 7, the score counters' columns, the mission goals in table 3, and
// the live check of the mission goals during the race.
//
//   FinalStandings(); WriteRaceResults(); WriteScoreCounters();   // "RaceResults"
//   UpdateMissionGoals();                                         // every simulation step
#pragma once
#include <string>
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


// "m:ss.hh" of a result time in seconds.
std::string FormatResultTime(float seconds);

// A race the player quit gives no knock-out marking, and its unfinished cars
// show no time.
void WriteRaceResults(bool quit = false);
// The numeric score counters of every racer into table 7 (row = racer + 1).
void WriteScoreCounters();
void UpdateMissionGoals();
// The final evaluation of mission goal k (0..12) for the player.
bool MissionGoalMet(int k);
