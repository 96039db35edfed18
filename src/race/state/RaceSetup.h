// The race set-up block: the one record that describes the race about to be
// loaded (track, race type, racers, limits, mission parameters), its
// per-racer entries and the copy that every start and restart goes back to.
// BuildRaceSetup (race/RaceSetup.h) fills it from the front end's data set;
// every race start and restart copies RaceSetupCopy back into RaceSetup.
//
// The option bridge writes RealismLevel, OpponentLevel and TrafficAmount; a
// replay overwrites the track, race type and racer parts from its file.
#pragma once
#include <cstddef>
#include <cstdint>

constexpr int kMaxRacers = 8;
constexpr int kMissionGoalCount = 13;

struct RacerSetup {
  std::int32_t ID = 0;  // 1 is the player
  // The car part that the car loader receives and a replay stores byte for
  // byte: CarNumber up to the end of RimName (116 bytes).
  std::int32_t CarNumber = 0;    // row of table 23
  std::int32_t ColourIndex = 0;
  std::int32_t CarReserved = 0;
  std::int32_t DriverIndex = 0;
  std::int32_t PlateStyle = 0;
  char PlateText[32] = {};  // upper case
  char VinylName[32] = {};
  char RimName[32] = {};
  char DriverName[64] = {};
  std::int32_t StartPosition = 0;
  std::int32_t Place = 0;
  // Score counters of the referee.
  std::int32_t AntiFairnessPunkte = 0, UeberholPunkte = 0, MogelPunkte = 0, DriftPunkte = 0, GeschickPunkte = 0,
               MissGeschickPunkte = 0;
  float KiloMeterGefahren = 0.0f;
  std::int32_t GegLevelPunkte = 0, FuehrungsPunkte = 0, ExtraSkillPunkte = 0;
};
constexpr std::size_t kRacerCarPartBytes = 116;
static_assert(sizeof(std::int32_t) * 5 + 3 * 32 == kRacerCarPartBytes);

// Race type numbers.
enum : std::int32_t {
  kRaceTypeNone = 0,
  kRaceTypeRace = 1,
  kRaceTypeTraining = 2,
  kRaceTypeWaypointCourse = 3,
  kRaceTypeWaypoint = 4,
  kRaceTypeCheckpoint = 5,
  kRaceTypeFreeRide = 6,
  kRaceTypeKnockOut = 7,
  kRaceTypeFoxHunt = 8,
  kRaceTypeRally = 9,
  kRaceTypeTestDrive = 10,
  kRaceTypeDestroy = 13,
  kRaceTypeHitCount = 14,
  kRaceTypeStop = 15,
  kRaceTypeContact = 16,
  kRaceTypeSpeed = 17,
  kRaceTypeStopMission = 18,
};

struct RaceSetupRecord {
  char TrackName[64] = {};
  std::int32_t WeatherKind = 0;
  std::int32_t TrackNumber = 0;
  std::int32_t TrackRow = 0;
  std::int32_t RaceType = 0;
  std::int32_t RacerCount = 0;  // 1..8 once built
  std::int32_t PlayerRacer = 0;
  std::int32_t Laps = 0;
  std::int32_t TrafficDamping = 0;
  std::int32_t RealismLevel = 50;   // 0..100: blend between simulation and arcade handling
  std::int32_t OpponentLevel = 90;
  std::int32_t OpponentLevelAtLoad = 0;
  std::int32_t OpponentPerformance = 0;
  std::int32_t CatchUpSpacing = 0;
  std::int32_t TrafficAmount = 0;
  std::uint8_t SplitScreen = 0;
  std::uint8_t CourseFlag = 0;
  std::uint8_t RulesActive = 0;
  float RecordTime = 0.0f;
  std::int32_t RecordHolder = 0;
  float TimeLimit = 0.0f;
  std::uint8_t TargetMission = 0;  // the race is a mission with a target
  std::uint8_t StaggeredStart = 0;
  std::int32_t TargetPosition = 0;
  float StaggerTime = 0.0f;
  std::int32_t TargetValue = 0;
  std::int32_t StartOffset = 0;
  std::uint8_t BoostEnabled = 0;
  float BoostAmount = 0.0f;
  std::uint8_t GoalEnabled[kMissionGoalCount] = {};
  std::int32_t GoalValue[kMissionGoalCount] = {};
  std::uint8_t GoalState[kMissionGoalCount + 1] = {};
  char MissionText[66] = {};
  std::int32_t MissionTimeLimit = 0;  // tenths of a second
  std::int32_t GoalSpeed = 0;
  std::int32_t AverageSpeedGoal = 0;
  std::int32_t MissionCarValue = 0;
  std::int32_t MissionOption = 0;  // the mission's arcade level, -1 none; written back by the option bridge
  float MissionSpeedLimit = 0.0f;  // m/s, 0 none
  float TrafficScale = 0.0f;
  std::uint8_t TrafficFlag = 0;
  std::uint8_t RollingStart = 0;
  float TargetHealth = 0.0f;
  float MissionParameter = 0.0f;
  std::int32_t ScenarioVariant = 0;
  float MarkerSize = 0.0f;
  std::uint8_t SoundFlag = 0;
  std::int32_t SpeedValue = 0;
  float SpeedThreshold = 0.0f;
  std::uint8_t MissionSwitches[4] = {};
  RacerSetup Racers[kMaxRacers];
  std::int32_t CarSlots[kMaxRacers] = {};
  // Read by the track loader and the route path.
  std::uint8_t RacingLine = 0;      // the racing-line limits are computed at load
  std::uint8_t TrainingGuide = 0;  // the options' guide, by the race start
  std::uint8_t RouteStop = 0;       // no camera flight along the route, or end it
  std::uint8_t RouteStart = 0;      // the route starts RouteStartValue x 0.625 points further ahead
  float RouteStartValue = 27.8f;
  // Hides the pickups of trigger kinds 7 and 15.
  std::uint8_t HidePickups = 0;
  // Shows the turning arrow above the next checkpoint in checkpoint races;
  // no cell holds it, the race start turns it on.
  std::uint8_t NextCheckpointMarker = 0;
};

extern RaceSetupRecord RaceSetup;
extern RaceSetupRecord RaceSetupCopy;
// Set by "FakeDisplay", read by the race start.
extern std::uint8_t FakeDisplayActive;

// The player slot of the racer that drives car `carIndex` (CarSlots of the
// set-up); -1 for a computer driver or an index outside the set-up.
inline int RacerPlayerSlot(int carIndex) {
  if (carIndex < 0 || carIndex >= kMaxRacers || carIndex >= RaceSetup.RacerCount) return -1;
  return RaceSetup.CarSlots[carIndex];
}
