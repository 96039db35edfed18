#include "race/rules/Laps.h"

#include "MOSKCommon/Vgk/VGK_NDDataSet.h"
#include "race/state/CheckpointTable.h"
#include "race/RaceSetup.h"
#include "race/state/RaceState.h"
#include "race/rules/RaceRules.h"
#include "race/rules/Referee.h"
#include "race/replay/InstantReplay.h"
#include "race/sound/RaceSound.h"
#include "vehicles/Cars.h"
#include "vehicles/RoutePath.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

GateBoxBounds GoalMarkerBounds;

namespace {

constexpr float kGateStartCredit = 3.5f;  // seconds taken off gate 0 after the first lap
constexpr std::uint32_t kSplitAhead = 0xff00cc00u;
constexpr std::uint32_t kSplitBehind = 0xffcc0000u;

bool HasTrack() { return Tracks.PointCount > 0 && static_cast<int>(Tracks.Points.size()) > Tracks.PointCount; }
const TrackPoint& Point(int i) { return Tracks.Points[static_cast<std::size_t>(i)]; }
float LapSpan() { return Point(Tracks.PointCount).LineDistance; }
bool HumanDriven(const CarRecord& car) { return car.InputPort >= 0; }
bool IsPlayer(const CarRecord& car) { return &car == &Cars[PlayerCarIndex]; }
int SlotOf(const CarRecord& car) { return static_cast<int>(&car - Cars); }

void FinishCar(CarRecord& car) {
  car.Status |= kCarStatusFinished;
  car.Finished = 1;
  RaceRules.SomeoneFinished = 1;
  car.Race.FinishSeen = 1;
}

// The lap just completed becomes the last lap; best, record and slowest follow.
void CompleteLap(CarRecord& car) {
  CarRaceFields& r = car.Race;
  r.LastLap = r.LapTime;
  if (r.BestLap <= 0.0f || r.LastLap < r.BestLap) {
    r.BestLap = r.LastLap;
    if (RaceType != kRaceTypeFreeRide && (r.LastLap < RaceSetup.RecordTime || RaceSetup.RecordTime <= 0.0f)) {
      RaceSetup.RecordTime = r.LastLap;
      RaceSetup.RecordHolder = SlotOf(car);
    }
  }
  r.SlowestLap = std::max(r.SlowestLap, r.LastLap);
}

// Whether the coordinate moved from before to at or past the mark.
bool Passes(float previous, float current, float mark) { return previous < mark && current >= mark; }

float PointCoordinate(int index) {
  if (index >= Tracks.PointCount) return LapSpan();
  return Point(std::max(index, 0)).LineDistance;
}

void RecordPassingTimes(CarRecord& car) {
  const CarRaceFields& r = car.Race;
  const int count = Tracks.PointCount;
  const int slot = SlotOf(car);
  if (slot >= kPassingSlots || RaceRules.PassingTimes.size() < static_cast<std::size_t>(count)) return;
  const int previous = r.PreviousTrack.PointIndex, current = car.Track.PointIndex;
  int k = (current - previous) % count;
  if (k < 0) k += count;
  if (!(k > 0 && k < count / 2)) return;
  const float span = LapSpan();
  float d = car.Track.LineDistance - r.PreviousTrack.LineDistance;
  if (d < 0.0f) d += span;
  if (d <= 0.0f) return;
  for (int j = 1; j <= k; ++j) {
    const int p = (previous + j) % count;
    float s = Point(p).LineDistance - r.PreviousTrack.LineDistance;
    if (s < 0.0f) s += span;
    // From the previous step's clock at the previous position to this
    // step's clock at the current one.
    RaceRules.PassingTimes[static_cast<std::size_t>(p)][static_cast<std::size_t>(slot)] =
        r.PreviousClock + (s / d) * (RaceClock - r.PreviousClock);
  }
}

// The gate's track point, kept inside the track at both ends.
const TrackPoint& GatePoint(int gate) {
  const int row = gate >= 0 && gate < kCheckpointRows ? CheckpointTable[gate].TrackPoint : 0;
  return Point(std::clamp(row, 0, Tracks.PointCount - 1));
}

void PassGate(CarRecord& car, int k, bool activateNext) {
  std::vector<Checkpoint>& gates = Tracks.Checkpoints;
  Checkpoint& gate = gates[static_cast<std::size_t>(k)];
  gate.Shown = 0;
  // The replay player compares it with its own clock, which (unlike RaceClock)
  // also runs through a start flight.
  gate.Value = ReplayClock;
  if (activateNext) gates[static_cast<std::size_t>(k) + 1].Shown = 1;
  car.Race.CurrentGate = k;
  // What the drawing and the resets read of it: the checkpoint marker stands
  // over the one after the last passed checkpoint, the waypoint arrow points
  // at the next waypoint, and a reset puts the car back on the last waypoint
  // it passed.
  const bool waypoints = RaceType == kRaceTypeWaypointCourse || RaceType == kRaceTypeWaypoint;
  car.CheckpointCounter = waypoints ? k + 1 : k;
  car.Resets.Waypoint = k;
}

bool GateStepsRun(const CarRecord& car) {
  return !(car.Status & (kCarStatusHeld | kCarStatusFinished)) && RoutePath.State == 0 && !Tracks.Checkpoints.empty();
}

}  // namespace

std::string StandardText(int id) {
  VGK::CQ_NDDataSet* d = CarDataSet();
  if (d == nullptr || d->StandardUID.Table < 0) return "";
  std::string text = VGK::GetCellText(*d, d->StandardUID.Table, id, d->StandardUID.Column);
  return text == ">>LEER<<" ? "" : text;
}

void SetCarMessage(CarRecord& car, const char* text, float time, std::uint8_t shortFlag, std::uint32_t colour) {
  // One message line per car: the one the display draws.
  std::snprintf(car.Resets.Message, sizeof car.Resets.Message, "%s", text);
  car.Resets.MessageTime = time;
  car.Resets.MessageShort = shortFlag;
  car.Resets.MessageColour = static_cast<std::int32_t>(colour);
}

float RaceProgressOf(const CarRecord& car) {
  if (!Tracks.Closed) return car.Track.RoadDistance;
  return static_cast<float>(car.Race.LapCounting) * Tracks.RoadLength + car.Track.RoadDistance;
}

void UpdateLaps(CarRecord& car) {
  if (!HasTrack()) return;
  CarRaceFields& r = car.Race;
  const RaceSetupRecord& s = RaceSetup;
  const bool human = HumanDriven(car);
  // Off the road the track query walks to the nearest point of whatever part
  // of the track lies closest, which can be far ahead of the car or behind
  // it: what the car did there counts for nothing. Its lap being counted,
  // its progress and the position they were counted from stay as they were
  // on the road until it is back on it.
  const bool offRoad = r.OffRoadFlag != 0;
  const bool rejoined = !offRoad && r.OffRoadHold;
  r.OffRoadHold = offRoad ? 1 : 0;
  if (!Tracks.Closed) {
    const float previous = r.PreviousTrack.LineDistance, current = car.Track.LineDistance;
    if (!offRoad && r.LapsCounter == 0 && StartFinishPoints.Start >= 0 &&
        Passes(previous, current, PointCoordinate(StartFinishPoints.Start))) {
      r.LapsCounter = 1;
      if (human) r.LapTimeShown = 0;
    }
    if (!offRoad && r.LapsCounter == 1 && StartFinishPoints.Finish >= 0 &&
        Passes(previous, current, PointCoordinate(StartFinishPoints.Finish))) {
      r.LapsCounter = 2;
      FinishCar(car);
    }
    if (r.LapCounting != r.LapsCounter) {
      if (r.LapsCounter == 2) CompleteLap(car);
      r.LapCounting = r.LapsCounter;
      r.LapTime = 0;
    }
    if (!offRoad) r.RaceProgress = RaceProgressOf(car);
  } else {
    const float span = LapSpan();
    const float d = car.Track.LineDistance - r.PreviousTrack.LineDistance;
    if (offRoad) {
      // Nothing counts off the road.
    } else if (d < -0.5f * span) {
      // Over the line forwards; but not in the step the car is back on the
      // road more than half a lap from where it left it: it may have crossed
      // the infield, which counts no lap. Backwards (below) it loses the lap
      // in that step too, or it would gain one at its next crossing.
      if (!rejoined) ++r.LapCounting;
    } else if (d > 0.5f * span) {
      r.LapCounting = std::max(r.LapCounting - 1, r.LapsCounter - 1);
    }
    if (r.LapCounting > r.LapsCounter) {
      r.LapsCounter = r.LapCounting;
      if (human) r.LapTimeShown = 0;
      if (r.LapsCounter > 1 && !r.LapInvalid) {
        CompleteLap(car);
        r.LastLapTimer = 4.99f;
      }
      r.LapInvalid = 0;
      if (RaceRules.CountdownShown && (r.LapsCounter > s.Laps || RaceRules.SomeoneFinished)) {
        FinishCar(car);
        // A crash replay still waiting for its delay must not start after the finish.
        if (IsPlayer(car)) ResetInstantReplayState();
      }
      if (RaceRules.BoostRefillPerLap && (r.LapsCounter <= s.Laps || RaceType == kRaceTypeTraining) &&
          r.LapsCounter > 1 && !RaceRules.SomeoneFinished && (!RaceRules.BoostRefillHumanOnly || human))
        RefillBoost(car);
      if (IsPlayer(car)) RaceRules.LapDisplay = r.LapsCounter;
      if (!Tracks.Checkpoints.empty()) {
        r.CurrentGate = -1;
        r.GateSplitReference = 0;
      }
      r.LapTime = 0;
    }
    if (!offRoad) r.RaceProgress = RaceProgressOf(car);
  }
  if (offRoad) return;
  RecordPassingTimes(car);
  r.PreviousTrack = car.Track;
  r.PreviousClock = RaceClock;
}

void UpdateCheckpointGates(CarRecord& car) {
  if (RaceType != kRaceTypeCheckpoint && RaceType != kRaceTypeRally) return;
  if (!GateStepsRun(car) || !HasTrack()) return;
  CarRaceFields& r = car.Race;
  const int count = static_cast<int>(Tracks.Checkpoints.size());
  int k = r.CurrentGate + 1;
  if (Tracks.Closed) {
    if (k >= count - 1) k = 0;
  } else {
    k = std::min(k, count - 1);
  }
  const Checkpoint& gate = Tracks.Checkpoints[static_cast<std::size_t>(k)];
  const Triple toGate = gate.Position - car.Position;
  const float side = toGate.Dot(gate.Orientation.Column(2));
  if (side * r.GateSide > 0.0f) {
    r.GateSide = side;
    return;
  }
  const TrackPoint& p = GatePoint(k);
  const float width = static_cast<float>(std::max(std::abs(static_cast<int>(p.LeftLimit)), static_cast<int>(p.RightLimit)));
  if (toGate.Length() - std::fabs(width * 0.1f) - 10.0f >= 0.0f) {
    r.GateSide = side;
    return;
  }
  PassGate(car, k, k < count - 2);
  if (HumanDriven(car) && !(k == 0 && r.LapsCounter == 0)) PlayGateSound(gate.Position);
  if (RaceType == kRaceTypeCheckpoint) {
    if (r.LapsCounter <= RaceSetup.Laps) AddCheckpointTime(k, car);
  } else if (IsPlayer(car)) {
    const float reference = k < kCheckpointRows ? CheckpointTable[k].ValueB : 0.0f;
    float split = r.LapTime - r.GateSplitReference - reference;
    if (k == 0 && r.LapsCounter > 1) split -= kGateStartCredit;
    // A gate without a reference time has nothing to compare with.
    if (!(k == 0 && r.LapsCounter < 2) && reference > 0.0f) ShowSplitTime(car, split);
    r.GateSplitReference = r.LapTime;
  }
  r.GateSide = side;
}

void AddCheckpointTime(int gate, CarRecord& car) {
  if (gate < 0 || gate >= kCheckpointRows) return;
  CarRaceFields& r = car.Race;
  const float value = CheckpointTable[gate].ValueB;
  float bonus = value;
  if (gate == 0 && r.LapsCounter > 1) bonus -= kGateStartCredit;
  if (!(gate == 0 && r.LapsCounter <= 1) && value > 0.0f && IsPlayer(car)) {
    char text[sizeof car.Resets.Message];
    std::snprintf(text, sizeof text, "%s +%.2f %s", StandardText(529).c_str(), static_cast<double>(bonus),
                  StandardText(1074).c_str());
    SetCarMessage(car, text, 3.0f, 0, 0xffffffffu);
    RaceRules.FinishHighlight = 0;
  }
  r.CheckpointTime += bonus;
}

void ShowSplitTime(CarRecord& car, float difference) {
  char text[sizeof car.Resets.Message];
  std::snprintf(text, sizeof text, "%s %.2f %s", StandardText(125).c_str(), static_cast<double>(difference),
                StandardText(1074).c_str());
  SetCarMessage(car, text, 3.0f, 0, difference <= 0.0f ? kSplitAhead : kSplitBehind);
}

void UpdateWaypointGates(CarRecord& car) {
  if (RaceType != kRaceTypeWaypointCourse && RaceType != kRaceTypeWaypoint) return;
  if (!GateStepsRun(car)) return;
  CarRaceFields& r = car.Race;
  const int count = static_cast<int>(Tracks.Checkpoints.size());
  int k = r.CurrentGate + 1;
  if (k >= count) k = 0;
  Checkpoint& gate = Tracks.Checkpoints[static_cast<std::size_t>(k)];
  const Triple toGate = gate.Position - car.Position;
  const float distance = toGate.Length();
  const float dt = RaceFrameTime;
  bool passed = false;
  switch (RaceSetup.ScenarioVariant) {
    case 0: {
      const float side = toGate.Dot(gate.Orientation.Column(2));
      passed = side * r.GateSide <= 0.0f && distance < 70.0f;
      r.GateSide = side;
      break;
    }
    case 1:
    case 4:
    case 5:
    case 2: {
      const bool timed = RaceSetup.ScenarioVariant == 2;
      const float radius = timed ? RaceSetup.MarkerSize : 50.0f;
      if (k == 0) {
        passed = true;
      } else if (distance < radius) {
        r.GateContact += dt;
        if (!timed) gate.Fade = 0.5f + 0.5f * std::sin(r.DriveTime * 6.0f);
        if (r.GateContact >= RaceSetup.MissionParameter) {
          passed = true;
          if (RaceSetup.ScenarioVariant == 4) RaceAnnouncements |= kAnnounceWaypointContact;
          if (timed) RaceAnnouncements |= kAnnounceWaypointHold;
        }
      } else {
        r.GateContact = 0;
        gate.Fade = 0;
      }
      break;
    }
    default:
      return;
  }
  if (!passed) return;
  r.GateContact = 0;
  PassGate(car, k, k < count - 1);
  r.ResetPointFlag = 0;
  if (k >= count - 1) FinishCar(car);
  if (k > 0 && HumanDriven(car)) PlayGateSound(gate.Position);
  if (RaceType == kRaceTypeWaypoint) AddCheckpointTime(k, car);
}

bool CarInGateBox(const CarRecord& car, const Matrix3& axes, const Triple& centre, float xScale, float zScale) {
  const Triple right = car.Matrix.Column(0), forward = car.Matrix.Column(2);
  const float halfWidth = car.ModelMaxX;
  const float lengths[2] = {car.ModelMaxZ, car.ModelMinZ};
  const Triple axis0 = axes.Column(0), axis2 = axes.Column(2);
  const GateBoxBounds& b = GoalMarkerBounds;
  for (float side : {-halfWidth, halfWidth}) {
    for (float along : lengths) {
      const Triple d = car.Position + right * side + forward * along - centre;
      const float x = d.Dot(axis0), z = d.Dot(axis2);
      if (x < xScale * b.MinX || x > xScale * b.MaxX || z < zScale * b.MinZ || z > zScale * b.MaxZ) return false;
    }
  }
  return true;
}

std::string FormatLapTime(float seconds, bool arrow) {
  const int t = static_cast<int>(seconds * 100.0f);
  char text[32];
  std::snprintf(text, sizeof text, arrow ? "%i:%02d>%02d" : "%i:%02d.%02d", t / 6000, (t / 100) % 60, t % 100);
  return text;
}
