// The heads-up display of one race view: which boxes the race type shows,
// the direction signs, the columns of boxes, the turn-back warning, the
// instruments, the messages, the cheat confirmations and the full-view
// fades; and the display state each race start resets.
#include "race/hud/Hud.h"

#include "MOSKCommon/Vgk/VGK_OptionBridge.h"
#include "graphics/Draw2D.h"
#include "graphics/GraphicsDevice.h"
#include "race/CheatCodes.h"
#include "race/RaceCameras.h"
#include "race/RaceCars.h"
#include "race/RaceFrame.h"
#include "race/RacePages.h"
#include "race/RaceSetup.h"
#include "race/state/RaceState.h"
#include "race/drivers/AiControl.h"
#include "race/drivers/CarResets.h"
#include "race/hud/HudBoxes.h"
#include "race/hud/HudDraw.h"
#include "race/hud/HudInstruments.h"
#include "race/hud/HudNotices.h"
#include "race/hud/MiniMap.h"
#include "race/rules/Laps.h"
#include "race/rules/RaceRules.h"
#include "race/rules/Referee.h"
#include "system/Camera.h"
#include "vehicles/Cars.h"
#include "vehicles/RoutePath.h"

#include <algorithm>
#include <cmath>
#include <string>

// The rules keep both flags: the car switch of a contact race and the
// hand-over that ends the player's part in it.
std::uint8_t& CarSwitched = RaceRules.HandOver;
// Being a reference, it shares the byte: ResetHudState clears the race's own flag by clearing this
// one.
std::uint8_t& ContactHandOver = ContactHandOverDone;
float PlaceBoardTimer = 0.0f;
float PlaceBoardScroll = 0.0f;
std::uint8_t SignShown = 0;
std::int32_t HudTickSamples[2] = {-1, -1};
std::int32_t TickVoice = -1;
std::int32_t TickSecond = -1;
std::uint8_t RouteClearGuard = 0;

namespace {

constexpr D3DCOLOR kWhite = 0xFFFFFFFFu;
constexpr D3DCOLOR kGreen = 0xFF009022u;
constexpr D3DCOLOR kRed = 0xFF902222u;
constexpr D3DCOLOR kYellow = 0xFFAAAA22u;

// Either mark is enough, the car's own flag or the status bit.
bool Finished(const CarRecord& car) { return car.Finished || (car.Status & kCarStatusFinished); }

bool GoalOn(int k) { return RaceSetup.GoalEnabled[k] != 0; }
int Goal(int k) { return RaceSetup.GoalValue[k]; }

// Using floor keeps the result from 0 up to 1 for negative values too: -0.25 gives 0.75.
float Frac(float x) { return x - std::floor(x); }

// An index outside the track gives 0, so a track with neither a start nor a finish point ends up
// in ProgressFraction's equal-distance case and shows no progress.
float PointDistance(int i) {
  if (i < 0 || static_cast<std::size_t>(i) >= Tracks.Points.size()) return 0.0f;
  return Tracks.Points[static_cast<std::size_t>(i)].LineDistance;
}

// The progress fraction between the start and the finish point.
float ProgressFraction(const CarRecord& car) {
  const float a = PointDistance(StartFinishPoints.Start), b = PointDistance(StartFinishPoints.Finish);
  if (b == a) return 0.0f;
  // Not limited to 0..1 here; TopRightColumn clamps the percentage it makes from it.
  return (car.Race.RaceProgress - a) / (b - a);
}

float ViewCentreX(const RECT& r) { return static_cast<float>(r.left + r.right) / 2.0f; }

// The y below the rear-view mirror (viewport pixels).
float BelowMirror(const RECT& r) {
  const Camera& mirror = RaceCamera(1);
  return static_cast<float>(r.top) + static_cast<float>(mirror.Viewport.Y + mirror.Viewport.Height) + 4.0f;
}

// 5. The wrong-way and curve signs of the camera's car.
void DirectionSignStep(CarRecord& car, RaceCarRecord& rc, std::uint32_t set, const RECT& r, bool split) {
  // Set again only when a full-size sign is up in this view; TurnBackWarning reads it later in the
  // same frame.
  SignShown = 0;
  const float dt = RaceFrameTime;
  const Triple along = car.Track.LineOrientation.Forward();
  std::uint32_t rgb = 0;
  bool due = false;
  // Both the nose and the motion must point against the track line, so neither a car reversing
  // with its nose forward nor a spun car still sliding forward sets off the sign.
  if (car.Matrix.Forward().Dot(along) < 0.0f && car.Velocity.Dot(along) < -1.0f) {
    rc.SignCode = 4;
    rgb = 0xFF0000u;
    due = true;
  } else if (set & DirectionSigns) {
    rgb = 0xFFFF00u;
    if (GameOptions.RacingLineMode == 3) {
      // The plan value turns the sign from green over yellow to red: 0.6 gives pure green, 1.0
      // yellow and 1.4 pure red.
      const float v = std::clamp((PlanTrackAhead(car, true) - 1.0f) * 2.5f, -1.0f, 1.0f);
      const auto red = static_cast<std::uint32_t>(std::clamp(static_cast<int>((1.0f + v) * 255.0f), 0, 255));
      const auto green = static_cast<std::uint32_t>(std::clamp(static_cast<int>((1.0f - v) * 255.0f), 0, 255));
      rgb = red << 16 | green << 8;
    }
    const int i = car.Track.PointIndex;
    const int n = Tracks.PointCount;
    if (n > 0 && i >= 0 && i < n && static_cast<std::size_t>(n) <= Tracks.Points.size()) {
      const TrackPoint& p = Tracks.Points[static_cast<std::size_t>(i)];
      const int s = p.CurveKind;
      if (s != 0) {
        const float length = Tracks.LineLength;
        const float here = p.LineDistance;
        const int start = std::clamp(static_cast<int>(p.NextCurveApex), 0, n - 1);
        // Distances run forward along the line and wrap at its end, so a curve just past the start
        // is found from the last points of a loop.
        const float d = TrackDistanceAhead(here, PointDistance(start), length);
        const int ahead = ((i + std::max(0, car.Ai.LookAheadPoints)) % n + n) % n;
        // The reach is the distance to the AI's look-ahead point plus ten units per unit of speed,
        // at most 1000.
        const float look = std::min(1000.0f, TrackDistanceAhead(here, PointDistance(ahead), length) + 10.0f * car.Speed);
        // A sign already faded in gets up to 300 units of extra reach, which keeps it from
        // flickering at the limit. With a reach of 400 it first comes on at 400, but once fully
        // shown it holds up to 700.
        if (d - rc.SignFade * 300.0f <= look) {
          due = true;
          rc.SignCode = s;
          const int slot = CarPlayerSlot(car.CarIndex);
          if (s != 4 && slot >= 0) {
            // Each player slot owns four bits of a zone's state, and the third of them is set
            // here: slot 0 sets 0x4, slot 1 sets 0x40.
            for (TrackZone& z : Tracks.Zones)
              if (ZoneKeyTouches(z.PointIndex, z.Word, p.SectionMarker)) z.State |= 4u << (4 * slot);
          }
        }
      }
    }
  }
  // A sign takes half a second to appear in full and two seconds to vanish. SignCode is kept
  // meanwhile, so the old sign is what fades out.
  if (due)
    rc.SignFade = std::min(1.0f, rc.SignFade + 2.0f * dt);
  else
    rc.SignFade = std::max(0.0f, rc.SignFade - 0.5f * dt);
  // A sign can still be fading when neither branch above chose a colour, so the colour is derived
  // again from its code.
  if (rgb == 0 && !due) rgb = rc.SignCode == 4 ? 0xFF0000u : 0xFFFF00u;

  const int option = GameOptions.RacingLineMode;
  // Modes 1 and 2 let through code 4 alone; the other modes show any sign.
  const bool allowed = (option == 1 || option == 2) ? rc.SignCode == 4 : rc.SignCode != 0;
  if (!(rc.SignFade > 0.0f) || !allowed) return;
  const D3DCOLOR colour = static_cast<D3DCOLOR>(static_cast<int>(rc.SignFade * 255.0f)) << 24 | rgb;
  // The signs lie in the texture as columns of four cells, 128 by 60 each. Code 6 has index 5 and
  // so starts at u 128, v 60; a negative code uses the same cell mirrored.
  const int s1 = std::abs(rc.SignCode) - 1;
  const float u = static_cast<float>(s1 / 4) * 128.0f, v = static_cast<float>(s1 % 4) * 60.0f;
  const bool flip = rc.SignCode < 0;
  const float cx = ViewCentreX(r);
  if (split) {
    HudCalls.Quad(colour, cx - 32.0f, static_cast<float>(r.top) + 4.0f, 64.0f, 30.0f, u, v, u + 128.0f, v + 60.0f, flip,
                  GraphicsDevice.Arrows, 0.0f);
    return;
  }
  SignShown = 1;
  // SignShown is already set, so the turn-back arrow stays away as well while the gate contact
  // hides the sign.
  if (car.Race.GateContact > 0.0f) return;
  const float y = MirrorOn ? BelowMirror(r) : static_cast<float>(r.top) + 15.0f;
  HudCalls.Quad(colour, cx - 64.0f, y, 128.0f, 60.0f, u, v, u + 128.0f, v + 60.0f, flip, GraphicsDevice.Arrows, 0.0f);
}

// 6. The top-right column.
void TopRightColumn(CarRecord& car, std::uint32_t set, const RECT& r) {
  // Each drawn element returns the y at which the next one starts, so elements missing from the
  // set leave no gap.
  float y = static_cast<float>(r.top);
  if (set & LapsBox) {
    // The counter can go past the last lap; with 3 laps a count of 4 still shows as 3.
    const int lap = RaceRules.CountdownShown ? std::min(car.Race.LapsCounter, RaceSetup.Laps) : car.Race.LapsCounter;
    y = DrawCountBox(false, StandardText(542).c_str(), y, lap, RaceRules.CountdownShown ? RaceSetup.Laps : 0, kWhite);
  }
  if (set & ProgressBox) {
    int percent = static_cast<int>(std::floor(ProgressFraction(car) * 100.0f));
    percent = std::clamp(percent, 0, 100);
    if (FakeDisplayActive) percent = 23;
    y = DrawValueBox(false, StandardText(588).c_str(), y, percent, " %", -1, kWhite);
  }
  if (set & MiniMap) y = DrawMiniMap(static_cast<float>(r.right), y);
}

// The place box's colour by the race set-up's goal 0.
D3DCOLOR PlaceColour() {
  if (!GoalOn(0)) return kWhite;
  // The colour follows the player's own place, even when the camera is on another car.
  const int player = RaceSetup.PlayerRacer;
  const int place = player >= 0 && player < kMaxRacers ? RaceSetup.Racers[player].Place : 0;
  // With goal 3 and the player fifth, the box stays yellow until the car in third place has
  // finished, and then turns red.
  if (place <= Goal(0)) return kGreen;
  for (int j = 0; j < CarCount; ++j)
    if (Cars[j].Race.Place == Goal(0)) return Finished(Cars[j]) ? kRed : kYellow;
  return kYellow;
}

// 7. The top-left column.
void TopLeftColumn(CarRecord& car, RaceCarRecord& rc, std::uint32_t set, const RECT& r) {
  SetHudAnchor(1);
  float y = static_cast<float>(r.top);
  const float dt = RaceFrameTime;
  CarRaceFields& race = car.Race;
  if (set & PlaceBox) {
    int value = race.Place, maximum = CarCount;
    // In a knock-out race the maximum comes from the rules' count of cars, and a car that is out
    // gets place 0.
    if (RaceType == kRaceTypeKnockOut) {
      maximum = RaceRules.CarsInRace;
      if (rc.OutOfRace || race.OutOfRace) value = 0;
    }
    y = DrawCountBox(true, StandardText(545).c_str(), y, value, maximum, PlaceColour());
  }
  if (set & LapTimeBox) {
    float t = 0.0f;
    // The clock stands at 0 until the first lap counts. It then shows the current lap or the whole
    // race, depending on CountdownShown.
    if (race.LapsCounter > 0) t = RaceRules.CountdownShown ? race.LapTime : race.TotalTime;
    y = DrawTimeBox(y, StandardText((set & CheckpointBox) ? 549 : 546).c_str(), t, kWhite);
  }
  // Hidden while the last lap's time is flashing below.
  if ((set & BestLapBox) && race.BestLap > 0.0f && race.LastLapTimer <= 0.0f) {
    const bool record = CarPlayerSlot(car.CarIndex) == RaceSetup.RecordHolder;
    y = DrawTimeBox(y, StandardText(record ? 967 : 547).c_str(), race.BestLap, record ? kGreen : kWhite);
  }
  if ((set & LapFlashBox) && race.LastLapTimer > 0.0f) {
    // The time blinks twice a half second per second: a timer of 2.7 passes -1, one of 2.4 passes
    // the lap time.
    const float value = Frac(race.LastLapTimer) >= 0.5f ? -1.0f : race.LastLap;
    y = DrawTimeBox(y, StandardText(548).c_str(), value, kWhite);
    // The timer runs down here, as part of the drawing, so it stands still in a view whose set
    // lacks this box.
    race.LastLapTimer -= dt;
  }
  if (set & DamageBox) {
    // After the car switch of a contact race, goal 11 takes over from goal 2 as the limit.
    const int limit = (RaceType == kRaceTypeContact && CarSwitched) ? Goal(11) : Goal(2);
    D3DCOLOR colour = kWhite;
    const float floored = std::floor(car.Wear.Overall);
    // The floored value is compared, matching the number on display: 50.9 against a limit of 50
    // still counts as within it.
    if (limit > 0 && RaceSetup.TargetMission) colour = floored > static_cast<float>(limit) ? 0xFFB02222u : 0xFF22B022u;
    y = DrawValueBox(true, StandardText(570).c_str(), y, static_cast<int>(floored), "%", -1, colour);
  }
  if (set & HitsBox) {
    int hits = 0;
    for (int h : Cars[0].Crash.HitCounters) hits += h;
    y = DrawCountBox(true, StandardText(571).c_str(), y, hits, Goal(9), hits < Goal(9) ? kYellow : kGreen);
  }
  if (set & DistanceBox) y = DrawDistanceBox(y, StandardText(572).c_str());
  if (set & OpponentDamageList) {
    int order[kMaxCars];
    int count = 0;
    // Goal 10 is the last car index to list, not a count: a value of 3 covers cars 0 to 3, less
    // the player's.
    const int last = std::min(Goal(10), CarCount - 1);
    for (int j = 0; j <= last && j < kMaxCars; ++j)
      if (j != PlayerCarIndex) order[count++] = j;
    // The stable sort keeps cars with equal places in index order, so their rows do not swap from
    // frame to frame.
    std::stable_sort(order, order + count, [](int a, int b) { return Cars[a].Race.Place < Cars[b].Race.Place; });
    for (int k = 0; k < count; ++k) {
      const CarRecord& o = Cars[order[k]];
      D3DCOLOR colour = kWhite;
      if (GoalOn(11))
        colour = static_cast<int>(std::floor(o.Wear.Overall)) <= Goal(11) ? kGreen : 0xFF8F2222u;
      y = DrawOpponentDamageRow(colour, order[k], y, o.Wear.Overall);
    }
  }
  // The panel appears for the last 8 percent of the way.
  if ((set & SpeedTrapPanel) && ProgressFraction(car) > 0.92f) {
    const std::string text = StandardText(587);
    std::string lines[3];
    int line = 0;
    for (std::size_t i = 0; i < text.size() && line < 3; ++i) {
      const char ch = text[i];
      if (ch == '\r' || ch == '\n') {
        // A carriage return followed by a line feed counts as one break. Text after the third line
        // is dropped.
        if (ch == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
        ++line;
        continue;
      }
      lines[line] += ch;
    }
    DrawInfoPanel(lines[0].c_str(), lines[1].c_str(), lines[2].c_str());
  }
}

// 8. The bottom-left column; true when the time-left box was drawn.
bool BottomLeftColumn(CarRecord& car, std::uint32_t set, const RECT& r) {
  SetHudAnchor(3);
  float y = static_cast<float>(r.bottom);
  const CarRaceFields& race = car.Race;
  const int gates = static_cast<int>(Tracks.Checkpoints.size());
  if (set & CheckpointBox) {
    // A finished car shows the full count, and a gate index below 0 shows as 0.
    const int value = Finished(car) ? gates - 1 : std::max(race.CurrentGate, 0);
    y = DrawCounterBox(StandardText(544).c_str(), y, value, gates - 1, true);
  }
  if (set & GateBox) {
    const int g = race.CurrentGate;
    int value, maximum;
    if (RaceType == kRaceTypeWaypoint) {
      // The gate index counts from 0 and may be -1 before the first gate; the box counts from 1,
      // so -1 and 0 both show 1.
      value = std::max(g + 1, 1);
      maximum = gates;
    } else {
      const int n = gates - 1;
      maximum = n * RaceSetup.Laps;
      // Adds the gates of the completed laps to those of the current one. With 5 checkpoints and 3
      // laps, gate 2 of lap 2 shows (2-1)*4+2 = 6 of 12.
      value = std::min(std::max(race.LapsCounter - 1, 0) * n + std::max(g, 0), maximum);
    }
    y = DrawCounterBox(StandardText(RaceSetup.ScenarioVariant ? 577 : 576).c_str(), y, value, maximum, true);
  }
  if (!(set & TimeLeftBox)) return false;
  float t;
  // A mission time limit takes precedence over goal 4, which is given in tenths of a second: 600
  // means one minute, running from the moment the first lap counts.
  if (RaceSetup.MissionTimeLimit > 0) {
    t = race.CheckpointTime;
  } else if (Goal(4) > 0) {
    t = static_cast<float>(Goal(4)) * 0.1f;
    if (race.LapsCounter > 0) t -= race.TotalTime;
  } else {
    // Without a time limit nothing is drawn, and the false result makes DrawHud stop the ticks.
    return false;
  }
  if (t <= 0.0f) t = 0.0f;
  const D3DCOLOR colour = TimeLeftColour(t, Finished(car));
  UpdateTimeLeftTicks(t, colour);
  DrawStopwatchBox(y, t, colour, true);
  return true;
}

// 10. The blinking turn-back arrow.
void TurnBackWarning(RaceCarRecord& rc, const RECT& r, bool split) {
  if (!(rc.TurnBackTimer > 0.0f)) return;
  const float cx = ViewCentreX(r);
  const float t = rc.TurnBackTimer;
  SetHudAnchor(5);  // scaled about the top centre, like the signs' place
  // The arrow is visible while the fraction of the timer is above one half, once per second.
  if (t - std::floor(t) > 0.5f) {
    if (split) {
      HudCalls.Quad(0xFFFF0000u, cx - 32.0f, static_cast<float>(r.top) + 4.0f, 64.0f, 30.0f, 128.0f, 120.0f, 256.0f,
                    180.0f, false, GraphicsDevice.Arrows, 0.0f);
    } else if (!SignShown) {
      const float y = (MirrorOn || CloseOpponent) ? BelowMirror(r) : static_cast<float>(r.top) + 15.0f;
      HudCalls.Quad(0xFFFF0000u, cx - 64.0f, y, 128.0f, 60.0f, 128.0f, 120.0f, 256.0f, 180.0f, false,
                    GraphicsDevice.Arrows, 0.0f);
    }
  }
  SetHudAnchor(0);
  // Runs down in the hidden half and behind a direction sign as well, so the warning's length does
  // not depend on what was drawn.
  rc.TurnBackTimer -= RaceFrameTime;
}

}  // namespace

HudElementInputs RaceHudElementInputs() {
  HudElementInputs in;
  in.RaceType = RaceType;
  in.Closed = Tracks.Closed;
  in.Laps = RaceSetup.Laps;
  in.CarsRacing = CarCount;
  in.SignsEnabled = RaceRules.TypeFlag && Tracks.PointCount > 0;
  // After the switch goal 11 limits the player's own damage in TopLeftColumn, so it no longer asks
  // for the opponents' list.
  in.DamageGoal = GoalOn(11) && !CarSwitched;
  in.SplitScreen = RaceSetup.SplitScreen != 0;
  in.FakeDisplay = FakeDisplayActive != 0;
  return in;
}

bool PlaceDisplayEnabled() { return (HudElementSet(RaceHudElementInputs()) & PlaceBox) != 0; }

// Works from its argument alone. The order matters: first the race type's own elements, then the
// additions for every type, then the removals, and last the fake display, which may bring removed
// ones back.
std::uint32_t HudElementSet(const HudElementInputs& in) {
  // A closed track is measured in laps, an open one in percent of the way.
  const std::uint32_t a = in.Closed ? LapsBox : ProgressBox;
  const std::uint32_t lapSet = in.Closed ? (LapTimeBox | LapFlashBox | BestLapBox) : 0u;
  const std::uint32_t place = in.CarsRacing > 1 ? PlaceBox : 0u;
  std::uint32_t s = 0;
  switch (in.RaceType) {
    case kRaceTypeRace:
    case kRaceTypeKnockOut: s = a | lapSet | place | TimeLeftBox | MiniMap; break;
    case kRaceTypeTraining: s = a | lapSet | MiniMap; break;
    case kRaceTypeWaypointCourse: s = CheckpointMarker | TimeLeftBox | CheckpointBox | MiniMap; break;
    case kRaceTypeWaypoint: s = TimeLeftBox | GateBox | MiniMap; break;
    case kRaceTypeCheckpoint:
      s = a | GateBox | MiniMap | place | TimeLeftBox;
      if (in.Laps > 1) s |= LapTimeBox | BestLapBox | LapFlashBox;
      break;
    case kRaceTypeFreeRide:
    case kRaceTypeTestDrive: s = MiniMap; break;
    case kRaceTypeFoxHunt: s = a | lapSet | place | DistanceBox | TimeLeftBox | MiniMap; break;
    case kRaceTypeRally: s = LapTimeBox | MiniMap; break;
    case 11:
    case 12: s = a | LapTimeBox | MiniMap; break;
    case kRaceTypeDestroy:
      s = a | (in.Closed ? LapTimeBox : 0u) | place | OpponentDamageList | DistanceBox | TimeLeftBox | MiniMap;
      break;
    case kRaceTypeHitCount:
      s = a | (in.Closed ? LapTimeBox : 0u) | place | HitsBox | DistanceBox | TimeLeftBox | MiniMap;
      break;
    case kRaceTypeStop:
    case kRaceTypeContact:
    case kRaceTypeStopMission: s = a | place | DistanceBox | TimeLeftBox | MiniMap; break;
    case kRaceTypeSpeed: s = ProgressBox | TimeLeftBox | SpeedTrapPanel | MiniMap; break;
    // Unknown types get none of the type elements, but still receive the damage box and the other
    // general additions below.
    default: break;
  }
  s |= DamageBox;
  if (in.SignsEnabled) s |= DirectionSigns;
  if (in.DamageGoal) s |= OpponentDamageList;
  if (in.Laps == 1) s &= ~LapsBox;
  if (in.CarsRacing <= 1) s &= ~PlaceBox;
  // This drops the lap time that types 11 and 12, or a checkpoint race over several laps, asked
  // for on an open track; a rally has no progress box and keeps its time.
  if (s & ProgressBox) s &= ~LapTimeBox;
  if (in.SplitScreen) s &= ~(BestLapBox | HitsBox | CheckpointBox | GateBox | LapFlashBox | TimeLeftBox);
  // Runs after the removals and so overrides them, split screen included. The checkpoint box and
  // the speed trap panel keep whatever state they had.
  if (in.FakeDisplay) s |= kAllHudElements & ~(CheckpointBox | SpeedTrapPanel);
  return s;
}

bool ZoneKeyTouches(std::uint16_t from, std::uint16_t to, int key) {
  // The plain range 10 to 20 accepts keys 5 to 25. A wrapped range such as 65530 to 3 needs just
  // one side to hold, so both 65525 and 8 touch it.
  if (from <= to) return from <= key + 5 && to >= key - 5;
  return from <= key + 5 || to >= key - 5;
}

float TrackDistanceAhead(float from, float to, float length) {
  // On a track of 5000 units, going from 4900 to 100 gives -4800 and, after the wrap, 200. Only
  // one wrap is added, so both positions must lie within one length.
  const float d = to - from;
  return d < 0.0f ? d + length : d;
}

D3DCOLOR TimeLeftColour(float t, bool finished) {
  if (t <= 0.0f) return kRed;
  // In the last ten seconds the box blinks, yellow at 9.7 and colour 0 at 9.3; a finished car's
  // stays lit. UpdateTimeLeftTicks also reads the 0 as the dark half.
  if (t <= 10.0f) return (Frac(t) < 0.5f && !finished) ? 0u : kYellow;
  return kGreen;
}

void UpdateTimeLeftTicks(float t, D3DCOLOR colour) {
  if (t > 10.0f) {
    StopTimeLeftTicks();
    return;
  }
  // In the dark half of the blink nothing changes, so the voices start and switch when the box
  // lights up.
  if (!(t > 0.0f) || colour == 0) return;
  const int s = static_cast<int>(std::floor(t));
  // Handles each whole second once, although the function runs every frame.
  if (s == TickSecond) return;
  const float volume = GlobalEffectVolume;
  if (s > 3) {
    if (TickVoice < 0) {
      TickVoice = HudCalls.StartLoop(HudTickSamples[0], volume * 0.8f, 30.0f);
      if (TickVoice < 0) return;  // no free voice: the next second tries again
    }
    // With the slow loop already running, seconds 9 to 4 just need to be noted.
    TickSecond = s;
  } else if (s == 3) {
    // The slow loop ends before the fast one starts, since TickVoice holds a single voice.
    if (TickVoice >= 0) HudCalls.StopLoop(TickVoice);
    TickVoice = HudCalls.StartLoop(HudTickSamples[1], volume * 0.56f, 30.0f);
    if (TickVoice < 0) return;
    TickSecond = s;
  } else if (s == 0) {
    // The last second is silent: the loop ends once the box lights up with less than a second
    // left.
    if (TickVoice >= 0) {
      HudCalls.StopLoop(TickVoice);
      TickVoice = -1;
    }
    TickSecond = s;
  } else {
    // During seconds 2 and 1 the loop started at 3 plays on.
    TickSecond = s;
  }
}

void StopTimeLeftTicks() {
  if (TickVoice >= 0) HudCalls.StopLoop(TickVoice);
  TickVoice = -1;
  TickSecond = -1;
}

void EndHudRace() {
  StopTimeLeftTicks();
  UndoCrashCheat();
}

void DrawHud() {
  Camera* cam = CurrentCamera;
  const int c = cam ? cam->CarIndex : -1;
  // 1. Nothing while a page or the menu holds the race, or after a hand-over.
  if (!cam || c < 0 || c >= CarCount || c >= kMaxCars || MenuOpen || ContactHandOver) {
    StopTimeLeftTicks();
    return;
  }
  // The index was checked against both CarCount and kMaxCars above, so the car and its race record
  // can be taken without further tests.
  CarRecord& car = Cars[c];
  RaceCarRecord& rc = RaceCars[c];
  // 2. The route path's camera flight shows only its message and the dip.
  if (RoutePath.State != 0) {
    StopTimeLeftTicks();
    DrawCarMessage();
    DrawBlackDip();
    return;
  }
  // 3.
  SetHudAnchor(0);
  const int slot = CarPlayerSlot(c);
  // A car without a player slot is treated as view mode 1.
  const int viewMode = slot >= 0 ? ViewMode[slot] : 1;
  if (RacerPlayerSlot(c) >= 0 && viewMode == 5) {
    // Nothing is drawn in this view mode, so the looping voice has to be ended before leaving.
    StopTimeLeftTicks();
    return;
  }
  const bool split = RaceSetup.SplitScreen != 0;
  const RECT r = cam->ScreenRect;
  // 4.
  const std::uint32_t set = HudElementSet(RaceHudElementInputs());
  bool timeLeftDrawn = false;
  if (set) {
    // 5.
    if (!Finished(car) && !(car.Status & kCarStatusHeld)) DirectionSignStep(car, rc, set, r, split);
    // 6..8.
    TopRightColumn(car, set, r);
    TopLeftColumn(car, rc, set, r);
    timeLeftDrawn = BottomLeftColumn(car, set, r);
    // The left columns leave their own anchors set, which would shift everything drawn after them.
    SetHudAnchor(0);
  }
  // The ticks are a looping voice and would sound on without the box, whatever the reason it was
  // not drawn.
  if (!timeLeftDrawn) StopTimeLeftTicks();
  // 10.
  TurnBackWarning(rc, r, split);
  // 11.
  DrawInstruments(c, viewMode, split);
  SetHudAnchor(0);
  // 12.
  DrawMirrorFrame();
  DrawCarMessage();
  DrawWaypointNotice();
  DrawOutNotice();
  // 13. (The typed cheats take effect as the race keys complete them.)
  // 14.
  if (set & CheckpointMarker) DrawCheckpointMarker();
  // 15.
  if (split) {
    // In split screen the fades belong to each view and are drawn with it.
    DrawBlackDip();
    DrawResetFade();
    DrawViewportFlash();
  }
  // 16.
  SetHudAnchor(0);
}

namespace {

CarRecord* OverlayCar() {
  if (!CurrentCamera) return nullptr;
  const int c = CurrentCamera->CarIndex;
  return c >= 0 && c < CarCount && c < kMaxCars ? &Cars[c] : nullptr;
}

D3DCOLOR AlphaOf(float value, std::uint32_t rgb) {
  // The value is clamped before the shift, so too large a one stays opaque instead of wrapping.
  // The alpha is combined by OR, so rgb must have an empty top byte.
  return static_cast<D3DCOLOR>(std::clamp(static_cast<int>(value), 0, 255)) << 24 | rgb;
}


}  // namespace

void DrawViewportFlash() {
  CarRecord* car = OverlayCar();
  if (!car) return;
  // The launch box's timer: the view flashes while the car is put at its target.
  const float v = car->Resets.LaunchTimer;
  if (v > 0.0f && v <= 1.0f && CarPlayerSlot(car->CarIndex) == 0)
    HudCalls.Fill(AlphaOf(v * 255.0f, 0x7F7F7Fu));
}

void DrawResetFade() {
  CarRecord* car = OverlayCar();
  if (!car) return;
  const float t = car->Resets.Countdown;  // the reset countdown is the fade's timer
  const float T = kResetFadeLength;
  if (!(t > 0.0f) || t >= T) return;
  // As the countdown falls from T, black covers the view within 0.75 s, since 0.75 * 340 is 255.
  // The view then stays opaque while black brightens to mid grey, and in the last 0.75 s that grey
  // clears. The middle part divides by T - 1.5, so the length must be more than 1.5.
  if (t > T - 0.75f) {
    HudCalls.Fill(AlphaOf((T - t) * 340.0f, 0u));
  } else if (t > 0.75f) {
    const auto g = static_cast<std::uint32_t>(
        std::clamp(static_cast<int>((1.0f - (t - 0.75f) / (T - 1.5f)) * 128.0f), 0, 255));
    HudCalls.Fill(0xFF000000u | g << 16 | g << 8 | g);
  } else {
    HudCalls.Fill(AlphaOf(t * 340.0f, 0x7F7F7Fu));
  }
}

void DrawBlackDip() {
  CarRecord* car = OverlayCar();
  if (!car) return;
  // The timer is held by reference because the drawing itself counts it down, one frame's time per
  // call.
  float& t = RaceCars[car->CarIndex].SwitchFade;
  if (!(t > 0.0f)) {
    t = 0.0f;
    // With the dip over, the guard is released so that the next dip can clear the route path.
    RouteClearGuard = 0;
    return;
  }
  // Anything above 2 is a delay before the darkening starts.
  if (t > 2.0f) {
    t -= RaceFrameTime;
    return;
  }
  if (t > 1.0f) {
    HudCalls.Fill(AlphaOf((2.0f - t) * 255.0f, 0u));
  } else {
    // The route path is cleared at the moment the view is fully black, which hides the change. The
    // guard keeps the later frames of the same dip from clearing it again.
    if (!RouteClearGuard) {
      ClearRoutePath();
      RouteClearGuard = 1;
    }
    HudCalls.Fill(AlphaOf(t * 255.0f, 0u));
  }
  t -= RaceFrameTime;
}

void ResetHudState() {
  for (RaceCarRecord& rc : RaceCars) {
    // A value of 1 enters the dip at its darkest point, so the race fades in from black.
    rc.SwitchFade = 1.0f;
    rc.CountdownState = -1;
  }
  for (CarRecord& car : Cars) car.Resets.MessageTime = 0.0f;
  PlaceBoardTimer = 0.0f;
  PlaceBoardScroll = 0.0f;
  // The opening fade passes through the clearing half of DrawBlackDip, and the guard stops it from
  // wiping the route path at the start.
  RouteClearGuard = 1;
  InfoPanelFade = 0.0f;
  CloseOpponent = 0;
  CheckpointMarkerShown = 0;
  // FakeDisplayActive stays: the set-up that asked for it is built before the
  // start, and the start and every frame of the race read it.
  NearestOpponent = -1;
  CarSwitched = 0;
  ContactHandOver = 0;
  // A restart undoes what a cheat changed in the tuning and ends the ticks.
  EndHudRace();
}

void RestartPlaceBoardFade() {
  // Moves the timer into the last 1.5 s of a ten-second span. From the middle it jumps to 8.5, and
  // from the first 1.5 s it goes to the mirrored point, so 0.5 becomes 9.5. From 8.5 on it is left
  // alone.
  float& t = PlaceBoardTimer;
  if (t > 1.5f && t < 8.5f)
    t = 8.5f;
  else if (t < 1.5f)
    t = 10.0f - t;
}
