/*
 * Brings the race to its starting state and puts the cars on the grid. PrepareRaceStart takes a
 * fresh working set-up, resets the rules, derives the lead speed, lead distance and catch-up base,
 * clears the cars' race fields and the clocks, and then calls PlaceGridAndResetCars. That step
 * sorts the cars by start position, picks the start and finish points and walks back along the
 * track from a head point, placing one car after another. Both work on RaceSetup and RaceRules, so
 * the derived values must stand before the placement reads them. The lap and gate steps compare
 * their first positions with the values the placement leaves in each car.
 */
#include "race/rules/RaceStart.h"

#include "MOSKCommon/Vgk/VGK_NDDataSet.h"
#include "MOSKCommon/Vgk/VGK_OptionBridge.h"
#include "race/CheatCodes.h"
#include "race/state/CheckpointTable.h"
#include "race/EngineCommands.h"
#include "race/RaceCars.h"
#include "race/RaceSetup.h"
#include "race/state/RaceState.h"
#include "race/hud/Hud.h"
#include "race/effects/RaceEffects.h"
#include "race/rules/CarWear.h"
#include "race/rules/RaceRules.h"
#include "race/rules/Referee.h"
#include "race/rules/StuntEvents.h"
#include "race/sound/RaceSound.h"
#include "system/Sort.h"
#include "vehicles/Cars.h"
#include "vehicles/Trailers.h"
#include "vehicles/OpponentMarkers.h"
#include "vehicles/RoutePath.h"
#include "world/Scenario.h"
#include "world/ShadowMapShade.h"
#include "world/Traffic.h"
#include "world/TriggerBoxes.h"

#include <algorithm>
#include <cmath>
#include <cstring>

std::int32_t RacePhase = 0;
float RacePhaseClock = 0;
std::uint8_t RaceReleased = 0;
std::uint32_t RaceAnnouncements = 0;
float GridSpacing = 4.0f;
RaceRulesState RaceRules;

namespace {

constexpr int kTrackTable = 13;
constexpr int kRecordColumn = 17;
constexpr float kFirstGridGap = 120.0f;  // units behind the grid head
constexpr float kSlotFactorStep = 0.0237f;

// Points must hold one entry more than PointCount: the closing entry at index PointCount is what
// RaceStartLapSpan reads.
bool RaceStartHasTrack() { return Tracks.PointCount > 0 && static_cast<int>(Tracks.Points.size()) > Tracks.PointCount; }

const TrackPoint& RaceStartPoint(int i) { return Tracks.Points[static_cast<std::size_t>(i)]; }

// The lap coordinate and the distance of the closing entry: the lap span
// and the track length.
float RaceStartLapSpan() { return RaceStartPoint(Tracks.PointCount).LineDistance; }

// A distance beyond the last point gives the last regular point, so with a track loaded the result
// is a valid index.
int FirstPointReaching(float d) {
  for (int i = 0; i < Tracks.PointCount; ++i)
    if (RaceStartPoint(i).LineDistance >= d) return i;
  return Tracks.PointCount - 1;
}

// Walks back from the last point until the distance is used up by the
// segment lengths; returns the point reached.
int WalkBackFromEnd(float distance) {
  // Whole segments are taken, so the walk ends at or just beyond the distance: with points 50
  // apart, 120 units go back three points. Zero or less stays on the last point, and a distance
  // longer than the track stops at point 0.
  int i = Tracks.PointCount - 1;
  while (i > 0 && distance > 0.0f) {
    distance -= (RaceStartPoint(i).Position - RaceStartPoint(i - 1).Position).Length();
    --i;
  }
  return i;
}

// A car's length on the grid: with a trailer hitched, from the car's front to
// the trailer's rear end (metres in the trailer record).
float CarLength(const CarRecord& car) {
  // The index is checked against both the live count and the array size, and a record without a
  // type falls through to the bare car. Front and rear lie on one axis, hence the subtraction: a
  // front of 22 units and a rear offset of -9 m give 22 + 90 = 112 units.
  const int t = car.Params.TrailerInstance;
  if (t >= 0 && t < TrailerInstanceCount && t < kMaxTrailers && TrailerInstances[t].Type != nullptr)
    return car.ModelMaxZ - TrailerInstances[t].RearOffset * 10.0f;
  return car.ModelMaxZ - car.ModelMinZ;
}

// The marker and traffic values the set-up gives for this race.
void ApplyNeighbourSettings() {
  const RaceSetupRecord& s = RaceSetup;
  OpponentMarkerSettings.MarkerScale = s.MarkerSize;
  OpponentMarkerSettings.CarLimit = 0;
  OpponentMarkerSettings.FoxHuntIdLimit = kMaxRacers;
  // The two mission switches count as marker suppression in contact races only; other types start
  // with both off.
  const bool contact = s.RaceType == kRaceTypeContact;
  OpponentMarkerSettings.Suppress[0] = contact ? s.MissionSwitches[1] : 0;
  OpponentMarkerSettings.Suppress[1] = contact ? s.MissionSwitches[2] : 0;
  TrafficFollowLevel = s.TrafficDamping;
  TrafficSirenOverride = 0;
  TrafficCountdownEnd = 1.0f;
  TrafficLightsOn = 0;
}

// The aids on the track that no set-up cell gives: the training guide is the
// options' guide along the racing line, the next checkpoint's arrow shows in
// checkpoint races, the guide fences stand, and no race refills the boost at
// every lap (no race mode asks for it).
void ApplyTrackAids() {
  RaceSetup.TrainingGuide = GameOptions.IdealLineMarkers ? 1 : 0;
  RaceSetup.NextCheckpointMarker = 1;
  GuideFenceOption = 2;
  RaceRules.BoostRefillPerLap = 0;
  RaceRules.BoostRefillHumanOnly = 0;
}

// Needs RaceRules.CatchUpBase already set, because both performance factors start from it. Lap
// counters, gate state and the finished and eliminated bits are left to PlaceGridAndResetCars.
void ResetCarRaceState(CarRecord& car) {
  CarRaceFields& r = car.Race;
  const float base = RaceRules.CatchUpBase;
  r.PerformanceFactor = r.SecondFactor = base;
  // Only this bit is added. While it is set GateStepsRun refuses the car, so a held car passes no
  // gate.
  car.Status |= kCarStatusHeld;
  car.Gear = 0;
  car.RaceCounter = 0;
  car.ReleaseClock = -1.0f;
  r.AverageSpeed = r.SpeedSum = r.SpeedTime = r.DrivenTime = 0;
  r.ComboPunkte = r.DriftPoints = 0;
  r.TwoWheelTime = r.JumpMeter = 0;
  r.JumpCount = r.TwoWheelPoints = r.ComboCount = r.DriftCount = 0;
  r.LongestJump = r.TopSpeedReached = 0;
  r.SpeedGoalCount = 0;
  r.SpeedGoalTime = 0;
  r.GoalCounter = 0;
  r.OutOfRace = 0;
  r.OutReason = 0;
  r.OutDelay = 0;
  r.OutFlag = 0;
  // A restart puts a car that was off the road back on the grid: its laps
  // count from there.
  r.OffRoadFlag = r.OffRoadHold = 0;
  for (float& t : r.ShortTimers) t = 0;
  r.ResetGraceTimer = 0;
  r.ResetGraceFlag = 0;
  r.StraightTime = 0;
  r.SlotTimerFreeze = 0;
  r.ExcursionActive = 0;
  r.ExcursionTime = r.ExcursionDistance = r.ExcursionMaxSpeed = 0;
  r.ExcursionStartPoint = 0;
  r.ExcursionStartDistance = 0;
  // DistanceDriven is not cleared here, so the baseline takes its present value and the first
  // difference from it does not include what was driven before the start.
  r.OdometerPrevious = car.DistanceDriven;
  r.ContactZoneTime = r.StopTimer = 0;
  r.SlowSteps = 0;
  r.BurningTimer = -1.0f;
  r.FlameClock = 0;
  r.InResetZone = 0;
  r.ResetZoneValue = 0;
  r.Allowance = 1;
  r.Factor = 1;
  r.TriggerReady = 0;
  r.SpeedTrapFlag = 0;
  // A restart brings eliminated cars back, and the mission boxes' flags go.
  car.Ai.Eliminated = 0;
  car.Ai.Trigger17 = car.Ai.Trigger20 = car.Ai.Trigger22 = car.Ai.Trigger23 = 0;
  car.InTriggerZone16 = 0;
  // A car destroyed or being put back in the race before goes through
  // neither again: its explosion sequence could never start a second time,
  // and a running reset would lift it off the grid.
  CarResetRecord& resets = car.Resets;
  resets.DestructionStage = 0;
  resets.StageTimer = 0;
  resets.BurnTime = 0;
  resets.OffRoadTimer = 0;
  resets.Countdown = 0;
  resets.Done = 0;
  resets.Pending = 0;
  resets.SafeTrackPoint = -1;
  resets.LaunchTimer = 0;
  resets.LaunchDone = 0;
  car.Ai.StuckTimer = 0;
  car.Ai.AirTime = 0;
  r.DamageLimitWarned = 0;
  car.Active = 1;
  r.ComboClock = 0;
  r.StuntTimers[0] = r.StuntTimers[1] = -1.0f;
  r.StuntValue = 0;
  ClearStuntEvents(car);
  r.CrashKind = 0;
  r.CrashStrength = 0;
  r.CrashReplayTimer = -1.0f;
  r.CrashPartner = nullptr;
  r.MissionTarget = -1;
}

}  // namespace

// The order matters: set-up copy, rules reset, derived values, car reset, clocks, then placement.
// The placement reads LeadSpeed, LeadDistance, CatchUpBase, CheckpointTypes, PlayerCarIndex and
// RaceClock.
void PrepareRaceStart() {
  // Discards what the last run wrote into the working set-up, such as renumbered start positions,
  // a cleared TargetValue or a new record. Any write to RaceSetup therefore has to come after this
  // line.
  RaceSetup = RaceSetupCopy;
  RaceSetupRecord& s = RaceSetup;
  s.GoalState[13] = 1;

  const bool testTrack = CompareTextNoCase(Scenario.Name, "testcenter") == 0 &&
                         (s.TrackNumber == 1 || s.TrackNumber == 17);
  // Must precede the RaceRules assignments below, which it would otherwise wipe. It also empties
  // PassingTimes, so a race without a track keeps that table empty.
  RaceRules = RaceRulesState{};
  FoxHuntDecided = 0;
  ContactHandOverDone = 0;
  GoalMarkerPlace = GoalMarkerPlaceRecord{};
  // A cheat lasts one race: its flags went with the rules, its typed keys go here.
  ResetCheatKeys();
  // The results' level and lead points count from the start again.
  for (PlaceAccumulator& a : PlaceAccumulators) a = PlaceAccumulator{};
  RaceRules.NoShortcutRule = testTrack;
  RaceRules.TestTrack17 = testTrack && s.TrackNumber == 17;
  RaceRules.NoWallPenalty = s.CourseFlag;
  RaceRules.StuntScoring = s.RulesActive;

  RaceAnnouncements = 0;
  AnnouncedOnce = 0;
  for (std::uint8_t& s : DestroyAnnounceState) s = 0;
  ChatterTimer = 20.0f;

  // The factor turns km/h into m/s, and a speed race adds 1 m/s: a threshold of 180 gives 50 + 1 =
  // 51 m/s. The distance below is then 51 x 70 = 3570 units, which at 10 units per metre is seven
  // seconds of driving.
  RaceRules.LeadSpeed = s.RaceType == kRaceTypeSpeed ? s.SpeedThreshold * 0.2777778f + 1.0f : 27.8f;
  RaceRules.LeadDistance = RaceRules.LeadSpeed * 70.0f;
  // The clamp keeps the index inside Cars, which is indexed with it right below and again during
  // the placement.
  PlayerCarIndex = CameraCarIndex = std::clamp(s.PlayerRacer, 0, kMaxCars - 1);
  // Each racer's controls come from its player's port (-1: a computer
  // driver). The car loader leaves every car without one, and a car switch
  // of the last run may have handed them on: every start gives them out anew.
  for (int i = 0; i < CarCount && i < kMaxCars; ++i) Cars[i].InputPort = CarPlayerSlot(i);
  Cars[PlayerCarIndex].Race.DisplayValues[0] = Cars[PlayerCarIndex].Race.DisplayValues[1] = 0;

  // The cell counts tenths of a second, so 853 becomes 85.3. Without a data set the value from the
  // set-up copy stays. CompleteLap takes zero or less as no record yet, so the first timed lap
  // then sets one.
  if (VGK::CQ_NDDataSet* d = CarDataSet())
    s.RecordTime = static_cast<float>(VGK::GetCellInt(*d, kTrackTable, s.TrackRow, kRecordColumn)) * 0.1f;
  s.RecordHolder = -1;
  s.OpponentLevel = s.OpponentLevelAtLoad;
  RaceRules.DriftHandling = s.GoalEnabled[8] || testTrack;
  RaceRules.WaypointHandling = s.RaceType == kRaceTypeWaypointCourse || s.RaceType == kRaceTypeWaypoint;
  // Types not listed keep the 0 from the rules reset.
  switch (s.RaceType) {
    case 1: case 2: case 5: case 7: case 8: case 9: case 10:
    case 13: case 14: case 15: case 16: case 17: case 18:
      RaceRules.TypeFlag = !testTrack;
      break;
    default:
      break;
  }
  RaceRules.CheckpointTypes = s.RaceType == kRaceTypeWaypoint || s.RaceType == kRaceTypeCheckpoint;
  // The track's arrow boards light up ahead of the cars, except where no
  // track runs (waypoint races, free ride) and in types 11 and 12.
  ArrowBoardsEnabled = s.RaceType != 3 && s.RaceType != 4 && s.RaceType != 6 && s.RaceType != 11 && s.RaceType != 12;

  // A percentage with a floor of 40 and no upper limit: 95 gives 0.95, while 25 gives 0.40.
  RaceRules.CatchUpBase = static_cast<float>(std::max(40, s.OpponentPerformance)) / 100.0f;
  RaceRules.HoldBack = RaceRules.CatchUpBase;
  RaceRules.CarsInRace = CarCount;

  for (int i = 0; i < CarCount; ++i) ResetCarRaceState(Cars[i]);

  ResetHudState();
  if (RaceStartHasTrack()) {
    // One row for each entry of Points, the closing one included. RecordPassingTimes writes
    // nothing while the table has fewer rows than the track has points.
    std::array<float, kPassingSlots> none;
    none.fill(-1.0f);
    RaceRules.PassingTimes.assign(Tracks.Points.size(), none);
  }

  // Zeroed before the placement, which copies RaceClock into each car's PreviousClock; an old
  // clock there would distort the first interpolated passing times.
  RaceClock = 0;
  RaceTime = 0;
  RacePhaseClock = 0;
  RacePhase = 0;
  RaceReleased = 0;
  PlayerOut = 0;
  RaceRules.LapDisplay = 2;

  // No gate is active at the start; PassGate activates the following one as each is passed. The -1
  // stands until PassGate writes the replay clock over it.
  for (Checkpoint& gate : Tracks.Checkpoints) {
    gate.Shown = 0;
    gate.Fade = 0;
    gate.Value = -1.0f;
  }
  StopAllTrafficSounds();
  ApplyNeighbourSettings();
  ApplyTrackAids();

  PlaceGridAndResetCars();

  // Read after the placement, which renumbers the start positions from 1 and may clear
  // TargetValue. With TargetPosition 2, a player starting third gets the hold and one starting
  // second does not.
  const int playerStart = s.Racers[PlayerCarIndex].StartPosition;
  RaceRules.CatchUpHold = s.TargetValue >= 1 && playerStart > s.TargetPosition;
}

// Expects the values derived by PrepareRaceStart. Without a track, cars keep their present
// position and orientation unless a waypoint race puts them on its first gate.
void PlaceGridAndResetCars() {
  RaceSetupRecord& s = RaceSetup;
  LoadDamageParams();
  TriggerBoxList.Cursor = nullptr;

  const int n = std::clamp(CarCount, 0, kMaxCars);
  SortPair order[kMaxCars];
  float longest = 0;
  for (int i = 0; i < n; ++i) {
    // The key is the wanted start position and the value the car index, so after the sort order[k]
    // names the car for grid place k.
    order[i].IntKey = s.Racers[i].StartPosition;
    order[i].Value = i;
    longest = std::max(longest, CarLength(Cars[i]));
  }
  InsertionSortIntPairs(n, order);
  // Neighbours stand on alternate sides, so two cars on the same side are two spacings apart,
  // which is the longest car plus 40 units. A longest car of 45 gives a spacing of 42.5 and 85
  // units between cars on one side.
  GridSpacing = std::max(4.0f, (longest + 40.0f) * 0.5f);

  // A start offset rules out the target move: this must run before targetMove is worked out, and
  // it also keeps CatchUpHold off.
  if (s.StartOffset != 0) s.TargetValue = 0;
  const bool track = RaceStartHasTrack();
  const bool rolling = s.RollingStart != 0;
  int head = 0;
  StartFinishPoints = StartFinishPointPair{};
  if (track) {
    if (!Tracks.Closed) {
      // Leaves room on an open track for the whole grid behind the head: six cars at 42.5 units
      // need 255 + 120 = 375. A rolling start adds the lead distance to the start line, but in a
      // target mission the head stays at the plain grid length.
      const float grid = static_cast<float>(n) * GridSpacing + kFirstGridGap;
      float d = grid;
      if (rolling) d += RaceRules.LeadDistance;
      if (!s.TargetMission && CompareTextNoCase(s.TrackName, "Autobahn") == 0 && s.TrackRow == 2) d += 3000.0f;
      StartFinishPoints.Start = FirstPointReaching(d);
      head = FirstPointReaching(s.TargetMission ? grid : d);
      if (s.RaceType == kRaceTypeCheckpoint) {
        // A track point index; no gates, no finish point.
        const int gates = static_cast<int>(Tracks.Checkpoints.size());
        // Five gates give point 376, or the last point if the track is shorter. UpdateLaps makes
        // no finish test when the index is negative.
        StartFinishPoints.Finish = gates > 0 ? std::min((gates - 1) * 94, Tracks.PointCount - 1) : -1;
      } else if (s.RaceType == kRaceTypeSpeed) {
        // One past the last regular point: PointCoordinate turns this index into the full lap
        // span, so the finish lies at the very end.
        StartFinishPoints.Finish = Tracks.PointCount;
      } else {
        // The finish is the last point at least 1500 units before the end; if no point qualifies,
        // index 0 stands.
        const float last = RaceStartLapSpan() - 1500.0f;
        int finish = 0;
        for (int i = 0; i < Tracks.PointCount; ++i)
          if (RaceStartPoint(i).LineDistance <= last) finish = i;
        StartFinishPoints.Finish = finish;
      }
    } else {
      // UpdateLaps does not read this pair on a closed track; it counts a lap when the line
      // distance jumps by more than half the span.
      StartFinishPoints.Start = 0;
      StartFinishPoints.Finish = -1;
    }
    // Replaces the head with a point measured back from the end of the track. An offset of 50 m
    // with a rolling start at 27.8 m/s gives 500 + 1946 = 2446 units.
    if ((s.TargetMission && s.StartOffset > 0) || (rolling && Tracks.Closed)) {
      float back = static_cast<float>(s.StartOffset) * 10.0f;
      if (rolling) back += RaceRules.LeadDistance;
      head = WalkBackFromEnd(back);
    }
  }

  TrackPosition query;
  Triple reference;
  if (track) {
    reference = RaceStartPoint(head).Position;
    query.PointIndex = head;
    TrackQuery(query, reference.x, reference.y, reference.z);
  }
  Triple firstReference = reference;
  TrackPosition firstQuery = query;
  const bool targetMove = s.TargetMission && s.TargetValue >= 1;
  bool firstWrapped = false;

  for (int k = 0; k < n; ++k) {
    const int index = order[k].Value;
    CarRecord& car = Cars[index];
    CarRaceFields& r = car.Race;
    // Closes gaps in the numbering: wanted positions 1, 4 and 9 become 1, 2 and 3.
    s.Racers[index].StartPosition = k + 1;

    Triple position = car.Position;
    Matrix3 orientation = car.Matrix;
    int trackPoint = 0;
    if (track) {
      // Each step goes back along the track direction found at the previous place, and the query
      // then renews that direction, so the grid follows a bend instead of running off in a
      // straight line.
      const Triple direction = query.LineOrientation.Column(2);
      reference = reference - direction * (k == 0 ? kFirstGridGap : GridSpacing);
      TrackQuery(query, reference.x, reference.y, reference.z);
      if (k == 0) {
        firstReference = reference;
        firstQuery = query;
      }
      Triple place = reference;
      TrackPosition at = query;
      // k counts from 0, so TargetPosition 2 picks the third car, which takes the first grid
      // place. If TargetPosition is 0, the first car takes this branch and is not moved ahead.
      if (targetMove && k == s.TargetPosition) {
        place = firstReference;
        at = firstQuery;
      } else if (targetMove && k == 0) {
        // Moved ahead by the mission's value; past the end of a closed track
        // it is already on its first lap.
        float ahead = static_cast<float>(s.TargetValue) * 10.0f;
        // Goes on from the nearest track point in whole segments: a TargetValue of 30 is 300
        // units, or three points when they lie 100 apart. An open track stops the walk at its last
        // point.
        int i = at.PointIndex;
        while (ahead > 0.0f) {
          const int next = i + 1;
          if (next >= Tracks.PointCount) {
            if (!Tracks.Closed) break;
            firstWrapped = true;
            ahead -= (RaceStartPoint(0).Position - RaceStartPoint(i).Position).Length();
            i = 0;
            continue;
          }
          ahead -= (RaceStartPoint(next).Position - RaceStartPoint(i).Position).Length();
          i = next;
        }
        place = RaceStartPoint(i).Position;
        at.PointIndex = i;
        TrackQuery(at, place.x, place.y, place.z);
      }
      // Even places go to the right and odd ones to the left, at half the track limit but no more
      // than 25 units from the line. A right limit of 40 gives 20, one of 60 gives 25; left limits
      // are negative, hence the max.
      const float lateral = k % 2 == 0 ? std::min(25.0f, at.RightLimit * 0.5f) : std::max(-25.0f, at.LeftLimit * 0.5f);
      orientation = at.LineOrientation;
      position = place + orientation.Column(0) * lateral + orientation.Column(1) * car.FrontMount.y;
      trackPoint = at.PointIndex;
    }
    // Overrides the grid place: in waypoint races the cars share one spot on the first gate, while
    // trackPoint keeps the value found above. In variants 1, 2, 4 and 5 UpdateWaypointGates counts
    // gate 0 as passed without a distance test.
    if ((s.RaceType == kRaceTypeWaypointCourse || s.RaceType == kRaceTypeWaypoint) && !Tracks.Checkpoints.empty()) {
      const Checkpoint& gate = Tracks.Checkpoints.front();
      orientation = gate.Orientation;
      position = gate.Position + orientation.Column(1) * car.FrontMount.y;
    }
    PlaceCar(orientation, car, 0, position.x, position.y, position.z, trackPoint);

    if (rolling) {
      const float v = RaceRules.LeadSpeed;
      car.Velocity = orientation.Column(2) * v;
      car.Gear = car.GearCopy = 3;
      car.Throttle = 1.0f;
      float spinSum = 0;
      int driven = 0;
      // Wheel spins and engine speed are set to match the rolling speed. Drive type 2 averages all
      // four wheels, 1 the front pair, any other the rear pair.
      for (int w = 0; w < 4; ++w) {
        const float radius = car.TyreRadius[w < 2 ? 0 : 1] * 0.1f;
        car.SpinRates[w] = radius > 0.0f ? v / radius : 0.0f;
        const bool front = w < 2;
        if (car.DriveType == 2 || (car.DriveType == 1) == front) {
          spinSum += car.SpinRates[w];
          ++driven;
        }
      }
      // The ratio table is read one entry above the gear number. At 27.8 m/s a 0.32 m wheel turns
      // at 86.9 rad/s; times 9.55 (rad/s to rpm) and a ratio of 4 that is about 3319 rpm.
      const float ratio = car.GearRatios[std::clamp(3 + 1, 0, kMaxForwardGears + 1)];
      car.Rpm = driven > 0 ? spinSum / static_cast<float>(driven) * 9.55f * ratio : car.Rpm;
      r.StartRoll = 1;
    }
    SyncCarBody(car.Body);
    // With both positions equal, the first lap step sees no jump. A position left from an earlier
    // run could differ by more than half a lap and be counted as a line crossing.
    r.PreviousTrack = car.Track;
    r.PreviousClock = RaceClock;
    r.SafePosition = car.Position;
    r.SafeMatrix = car.Matrix;
    r.ResetPointIndex = -1;

    r.ReleaseProgress = 0;
    r.LapsCounter = r.LapCounting = 0;
    r.LapInvalid = 0;
    // LapCounting stays 0. On an open track UpdateLaps then skips the start line test and watches
    // for the finish at once; on a closed one the first crossing only brings LapCounting level and
    // begins no new lap.
    if (s.RaceType == kRaceTypeCheckpoint) r.LapsCounter = 1;
    // The car moved past the line is already on lap 1 but will not drive all of it. LapInvalid
    // keeps its next crossing from being timed as a lap, and UpdateLaps clears the flag there.
    if (k == 0 && firstWrapped) {
      r.LapsCounter = r.LapCounting = 1;
      r.LapInvalid = 1;
    }
    // The gate steps look at CurrentGate + 1, so -1 makes gate 0 the next one. A positive GateSide
    // means the gate still lies ahead; the sign change marks the crossing.
    r.CurrentGate = -1;
    r.GateSide = 1.0f;
    r.GateContact = 0;
    r.ResetPointFlag = 0;
    r.LapTime = r.LapTimeShown = r.LastLap = r.BestLap = r.SlowestLap = 0;
    r.LastLapTimer = 0;
    car.Status &= ~(kCarStatusFinished | kCarStatusEliminated);
    car.Finished = 0;
    r.FinishSeen = 0;
    for (float& t : r.ContactTimers) t = 10.0f;
    r.WallStrength = r.CarStrength = 0;
    r.FoxTimer = 0;
    r.TotalTime = r.DriveTime = 0;
    r.DriftClock = 0;
    r.DriftIdle = 10.0f;
    r.DriftScore = 0;
    for (auto& h : r.DriftHistogram) h = 0;
    r.SpeedGoalCount = 0;
    r.SpeedGoalTime = 0;
    car.Damage = 0;
    car.TyreWear = 0;
    ClearCarWear(car);
    car.BoostReserve = s.BoostAmount;
    r.BoostRefillTimer = r.BoostPending = 0;
    r.BoostLevel = 0;
    for (auto& g : car.GearBlocked) g = 0;
    // Seeded as if ten seconds had been driven at the base factor: a base of 0.9 gives 8.1 over
    // 10, which is 0.81, its square.
    r.CatchUpSquares = RaceRules.CatchUpBase * RaceRules.CatchUpBase * 10.0f;
    r.CatchUpTime = 10.0f;
    CarHitCounterRecord& h = car.HitCounters;
    for (int o = 0; o < kMaxCars; ++o) {
      h.RearTimer[o] = h.FromBehindTimer[o] = h.SideTimer[o] = 10.0f;
      h.RearStrength[o] = h.FromBehindStrength[o] = h.SideStrength[o] = 0;
      h.HeadOnTimer[o] = 10.0f;
    }
    for (float& t : r.SlotTimers) t = 0;

    // The limit is in tenths of a second, so 450 gives 45.0. Checkpoint and waypoint races start
    // from 0 instead, since AddCheckpointTime supplies their time gate by gate, unless the fake
    // display is active.
    r.CheckpointTime = static_cast<float>(s.MissionTimeLimit) * 0.1f;
    if (RaceRules.CheckpointTypes && !FakeDisplayActive) r.CheckpointTime = 0;

    r.Place = r.PreviousPlace = k + 1;
    s.Racers[index].Place = k + 1;
    // Goes by car index, not grid place: car 0 gets 1.0 and car 5 gets 0.8815.
    r.SlotFactor = 1.0f - static_cast<float>(index) * kSlotFactorStep;

    const int first = order[0].Value;
    const bool pole = k == 0;
    r.DriverTarget = -1;
    r.DriverFlag = 0;
    switch (s.RaceType) {
      case kRaceTypeFoxHunt:
        car.DriverState = pole ? 2 : 3;
        r.DriverTarget = first;
        break;
      case kRaceTypeDestroy:
        // Split by car index, not grid place: with a goal value of 2, cars 0 to 2 get state 5 and
        // the rest state 4.
        car.DriverState = index > s.GoalValue[10] ? 4 : 5;
        r.DriverTarget = first;
        r.DriverFlag = 1;
        break;
      case kRaceTypeHitCount:
        car.DriverState = 5;
        break;
      case kRaceTypeStop:
        car.DriverState = 2;
        break;
      case kRaceTypeContact:
        car.DriverState = pole ? 1 : 4;
        r.DriverTarget = first;
        r.DriverFlag = index % 2 == 1;
        break;
      case kRaceTypeSpeed:
        car.DriverState = pole ? 0 : 4;
        r.DriverTarget = first;
        r.DriverFlag = index > 2;
        break;
      case kRaceTypeStopMission:
        car.DriverState = 6;
        r.DriverTarget = PlayerCarIndex;
        break;
      default:
        car.DriverState = 0;
        break;
    }
  }
  RaceRules.FinishHighlight = 0;

  // Relies on the renumbering above, which gives position 1 to exactly the first car of the sorted
  // grid.
  s.CatchUpSpacing = s.Racers[PlayerCarIndex].StartPosition == 1 ? 2 : 1;

  for (int i = 0; i < n; ++i) {
    CarRecord& car = Cars[i];
    car.Race.OverheatExempt = 0;
    // Runs after the placement loop because it needs the final DriverState and replaces the 10
    // that the loop put into ContactTimers[0].
    if (s.GoalEnabled[11] && s.TargetMission && i != PlayerCarIndex && car.DriverState != 4) {
      car.Race.OverheatExempt = 1;
      car.Race.ContactTimers[0] = 0;
    }
    RacerSetup& racer = s.Racers[i];
    racer.AntiFairnessPunkte = racer.UeberholPunkte = racer.MogelPunkte = racer.DriftPunkte = 0;
    racer.MissGeschickPunkte = 0;
    racer.KiloMeterGefahren = 0;
    racer.GegLevelPunkte = racer.FuehrungsPunkte = 0;
    // Samples the shadow at the mean height of two box points above the car's origin, so the cars
    // must already stand in their places.
    const float midY = car.Position.y + (car.BoxPoints[9].y + car.BoxPoints[8].y) * 0.5f;
    car.ShadeByte = ShadowMapShade(car.Position.x, midY, car.Position.z) ? 1 : 0;
    car.Shade = static_cast<float>(car.ShadeByte);
  }
  BuildRoutePath();
  StopAllTrafficSounds();
}
