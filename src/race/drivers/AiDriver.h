// The computer driver: once per frame for every car that no player drives,
// DriveAiCar decides the car's lateral target on the track, its speed cap
// and brake floor, and handles the countdown, the rolling start, the finish,
// being stuck or airborne and the car's mission behaviour (its AiMode). The
// controls themselves come from race/drivers/AiControl.h.
#pragma once
#include "system/Sort.h"

#include <cstdint>

struct CarRecord;

void DriveAiCar(CarRecord& car);

// One car or traffic vehicle the driver reacts to. Distances and speeds in m
// and m/s along the driver's track.
struct AiOpponent {
  std::int32_t Index = -1;  // car index, or the traffic vehicle's index when Traffic is set
  std::uint8_t Traffic = 0;
  float Distance = 0;       // positive ahead
  float Gap = 0;            // between the bumpers
  float RelativeSpeed = 0;  // its along speed minus ours
  float AlongSpeed = 0;
  float Speed = 0;
  float FrontMeet = 0;      // its rear meets our front
  float RearMeet = 0;       // its front meets our rear
  float Clearance = 0;      // lateral clearance needed
  float Lateral = 0;        // its lateral offset relative to ours
  float IdealOffset = 0;    // the ideal line's offset at it
  float LateralSpeed = 0;
  std::uint8_t Overlap = 0;
  std::uint8_t Alongside = 0;
  std::uint8_t Human = 0;
  float FromIdeal = 0;      // its offset from the ideal line
  float FromCentre = 0;     // its offset from the centre line
  float LowerLimit = 0, UpperLimit = 0;  // relative to the ideal line
  std::int32_t Point = 0;
  float Time = 0;           // to contact, s
  std::int32_t Rank = 0;
  std::int32_t ExpectedSide = 0;
};
constexpr int kMaxAiOpponents = 16;
extern AiOpponent AiOpponents[kMaxAiOpponents];
extern std::int32_t AiOpponentCount;

struct AiGap {
  float Start = 0, End = 0, Width = 0;  // m relative to the ideal line
};
constexpr int kMaxAiGaps = 12;
extern AiGap AiGaps[kMaxAiGaps];
extern std::int32_t AiGapCount;

// Pieces of the driver that need no race.
// The time to contact of an entry: gap over closing speed, clamped -10..100.
float AiContactTime(float gap, float relativeSpeed, bool ahead);
// The sort key of a time to contact: negative times sort after 20 s.
std::int32_t AiSortKey(float time);
// Sweeps the obstacle ends (FloatKey position in m, Value +1 opening or -1
// closing; sorted here) from the left starting blocked and writes the free
// stretches wider than 0.001 m; returns their count (at most maxGaps).
int SweepAiGaps(SortPair* ends, int count, AiGap* gaps, int maxGaps);
// The cost of a gap for passing the chosen entry; a negative eligible flag
// means the gap may not be taken.
struct AiGapChoice {
  float Own = 0;          // this car's offset from the ideal line
  float EntryOffset = 0;  // the entry's offset from the ideal line
  float EntryTime = 0;
  std::int32_t ExpectedSide = 0;  // traffic only: +1 / -1 toward which it moves, 0 none
  bool EntryIsTraffic = false;
  bool EntryIsCurrent = false;
  float PreviousSide = 0;
};
float AiGapCost(const AiGap& gap, const AiGapChoice& choice, bool* eligible);
// Index of the cheapest eligible gap, the first on a tie; -1 none.
int ChooseAiGap(const AiGap* gaps, int count, const AiGapChoice& choice);
// The speed cap while squeezing past a blocker.
float SqueezeSpeedCap(float cap, float blockerAlongSpeed);
// Stop distance of a finished car (ideal-line units).
float FinishedStopDistance(bool closed, int raceType, int place, float lapLength);
// A revving target drawn in [lower, upper) (the span at least 10).
float DrawRevTarget(float lower, float upper);
// One frame of the stuck check; true once the car asks for a reset.
bool UpdateStuckTimer(CarRecord& car);
