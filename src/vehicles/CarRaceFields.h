// What the race rules keep on each car: laps and their times, the gates, the
// place and progress, the start hold and release, the catch-up pace, the
// result counters and the car's message line. The race start resets them;
// the lap, gate, standing and result rules read and write them.
#pragma once
#include "system/Math3D.h"
#include "world/Tracks.h"

#include <cstdint>

struct RigidBody;

// Status bits the race rules set (beside those of Cars.h).
constexpr std::uint32_t kCarStatusFinished = 0x1000;      // the car has finished (no driving, full brake)
constexpr std::uint32_t kCarStatusEliminated = 0x800000;  // destroyed or knocked out by the referee

struct CarRaceFields {
  // Laps: 0 before the start line, then 1, 2, ...; the lap being counted.
  std::int32_t LapsCounter = 0;
  std::int32_t LapCounting = 0;
  TrackPosition PreviousTrack;  // the previous step's track query
  float PreviousClock = 0;      // RaceClock of that step
  float LapTime = 0, LapTimeShown = 0, LastLap = 0, BestLap = 0, SlowestLap = 0;
  float LastLapTimer = 0;
  float TotalTime = 0, DriveTime = 0;
  float CheckpointTime = 0;
  std::uint8_t LapInvalid = 0;
  std::int32_t FinishSeen = 0;
  // Gates.
  std::int32_t CurrentGate = -1;
  float GateSplitReference = 0;
  float GateSide = 1;
  float GateContact = 0;
  std::uint8_t ResetPointFlag = 0;
  std::int32_t ResetPointIndex = -1;
  Triple SafePosition;
  Matrix3 SafeMatrix;
  // Out of the race (the referee), reason and delay.
  std::uint8_t OutOfRace = 0;
  std::int32_t OutReason = 0;
  float OutDelay = 0;
  // Order.
  float RaceProgress = 0;
  // The race progress at the car's release: the results' projection measures
  // the distance covered from here, not from the start line.
  float ReleaseProgress = 0;
  std::int32_t Place = 0, PreviousPlace = 0;
  float SlotFactor = 1;
  // Start: seconds until release (-1 unused), the rolling start's byte and values.
  float StartCountdown = -1;
  std::uint8_t StartRoll = 0;
  float StartRollValues[2] = {};
  // Set by the standings when the car is far beyond the road's edges,
  // cleared when it is back near them. While it is set the lap step keeps
  // the lap being counted and the progress; OffRoadHold: it kept them in its
  // last run.
  std::uint8_t OffRoadFlag = 0;
  std::uint8_t OffRoadHold = 0;
  // Catch-up: the computer driver's pace and the accumulators.
  float PerformanceFactor = 1, SecondFactor = 1;
  float CatchUpSquares = 0, CatchUpTime = 0;
  // Computer driver's target and flag chosen at the start.
  std::int32_t DriverTarget = -1;
  std::uint8_t DriverFlag = 0;
  // Result counters kept on the car.
  float AverageSpeed = 0, SpeedSum = 0, SpeedTime = 0, DrivenTime = 0;
  std::int32_t ComboPunkte = 0, DriftPoints = 0;
  float TwoWheelTime = 0, JumpMeter = 0;
  std::int32_t JumpCount = 0, TwoWheelPoints = 0, ComboCount = 0, DriftCount = 0;
  float LongestJump = 0, TopSpeedReached = 0;
  std::int32_t SpeedGoalCount = 0;
  float SpeedGoalTime = 0;
  std::int32_t GoalCounter = 0;
  // Stunts, crashes, mission.
  float ComboClock = 0;
  float StuntTimers[2] = {-1, -1};
  std::int32_t StuntValue = 0;
  // The last crash as the contact handler leaves it: kind 1..3, strength,
  // the other body, where (units) and when (the replay clock).
  std::int32_t CrashKind = 0;
  float CrashStrength = 0, CrashReplayTimer = -1;
  const RigidBody* CrashPartner = nullptr;
  Triple CrashPosition;
  float CrashTime = 0;
  std::int32_t MissionTarget = -1;
  std::uint8_t OverheatExempt = 0;
  float ContactTimers[3] = {10, 10, 10};
  float WallStrength = 0, CarStrength = 0;
  float FoxTimer = 0;
  float DriftClock = 0, DriftIdle = 10, DriftScore = 0;
  // Drifts per grade 1..10 ([0] is grade 1).
  std::int32_t DriftHistogram[10] = {};
  // The sums behind the jump and drift averages.
  float JumpSum = 0, DriftSum = 0;
  std::int32_t JumpSamples = 0, DriftSamples = 0;
  float SlotTimers[8] = {};
  float BoostRefillTimer = 0, BoostPending = 0;
  std::int32_t BoostLevel = 0;
  // The referee: the out flag, the four short timers (the first kept within
  // 0..2 s), the reset grace (timer in s, flag; both set by PlaceCar; a
  // trailer has no hold flags, so the grace never stretches for one), the
  // straight driving that keeps the last safe position, the per-slot timers'
  // freeze.
  std::uint8_t OutFlag = 0;
  float ShortTimers[4] = {};
  float ResetGraceTimer = 0;
  std::uint8_t ResetGraceFlag = 0;
  float StraightTime = 0;
  std::uint8_t SlotTimerFreeze = 0;
  // A shortcut excursion off the road (the Mogel rule): duration (s),
  // distance (odometer metres), top speed (m/s), where it started.
  std::uint8_t ExcursionActive = 0;
  float ExcursionTime = 0, ExcursionDistance = 0, ExcursionMaxSpeed = 0;
  std::int32_t ExcursionStartPoint = 0;
  float ExcursionStartDistance = 0;  // along the road (units)
  float OdometerPrevious = 0;        // metres
  // Contact mission zone time, the player's stop timer (types 15 and 18),
  // the steps below the speed race's threshold.
  float ContactZoneTime = 0, StopTimer = 0;
  std::int32_t SlowSteps = 0;
  // The speed race's trap: set by the player's controls when the car passes it.
  std::uint8_t SpeedTrapFlag = 0;
  // The blow-up timer: -1 until DestroyCar blows the car up (once: it runs
  // only at -1), then the seconds the wreck still burns, down to 0. A repair
  // station's full repair sets it back to -1.
  float BurningTimer = -1.0f, FlameClock = 0;
  bool BlownUp() const { return BurningTimer >= 0.0f; }
  // Set by the trigger boxes each step: in a reset zone (and how long, up to
  // 1), the allowance byte and factor the vehicles read, trigger-ready.
  std::uint8_t InResetZone = 0;
  float ResetZoneValue = 0;
  std::uint8_t Allowance = 1;
  float Factor = 1;
  std::uint8_t TriggerReady = 0;
  // The instruments have asked for the damage-limit replay (once per race).
  std::uint8_t DamageLimitWarned = 0;
  // Shown by the heads-up display.
  std::int32_t DisplayValues[2] = {};
  float SwitchTimerShown = 0;
};
