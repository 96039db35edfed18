// The centred texts of the heads-up display and the goal marker. Every text
// is drawn in viewport pixels unless a routine anchors its own scaling.
#include "race/hud/HudNotices.h"

#include "graphics/Draw2D.h"
#include "graphics/GraphicsDevice.h"
#include "race/RaceCameras.h"
#include "models/ModelDrawing.h"
#include "models/MoxModel.h"
#include "race/RaceCars.h"
#include "race/RaceFrame.h"
#include "race/state/RaceModels.h"
#include "race/RacePages.h"
#include "race/RaceSetup.h"
#include "race/state/RaceState.h"
#include "race/hud/Hud.h"
#include "race/hud/HudDraw.h"
#include "race/rules/Laps.h"
#include "race/rules/RaceRules.h"
#include "race/rules/Referee.h"
#include "system/Camera.h"
#include "vehicles/Cars.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

namespace {

// Null when no camera is current or its car index lies outside the cars in play or the table, so
// the drawing routines test the result first and draw nothing.
CarRecord* HudNoticesCameraCar() {
  if (!CurrentCamera) return nullptr;
  const int c = CurrentCamera->CarIndex;
  return c >= 0 && c < CarCount && c < kMaxCars ? &Cars[c] : nullptr;
}

// Either mark is enough: the finished flag or the status bit.
bool HudNoticesFinished(const CarRecord& car) { return car.Finished || (car.Status & kCarStatusFinished); }

bool SplitScreen() { return RaceSetup.SplitScreen != 0; }

// The race frame and the rules each keep an out-of-race byte and reason; a
// car is out when either says so.
bool CarOut(int c) { return RaceCars[c].OutOfRace || Cars[c].Race.OutOfRace; }
// The race frame's reason wins when both say the car is out. The rules' reason is read otherwise,
// so the result has meaning only after CarOut returned true.
int CarOutReason(int c) { return RaceCars[c].OutOfRace ? RaceCars[c].OutReason : Cars[c].Race.OutReason; }

// The top byte of `rgb` is dropped, so a message colour of -1 comes out as white at the given
// alpha.
D3DCOLOR WithAlpha(std::uint32_t rgb, int alpha) {
  return static_cast<D3DCOLOR>(std::clamp(alpha, 0, 255)) << 24 | (rgb & 0xFFFFFFu);
}

// The size at which the text fits the view's width.
float FitSize(const char* text, float size, float room) {
  // Takes the width to grow in proportion to the size: a text 800 wide at size 50 in a room of 640
  // is drawn at 40. A zero width is left alone, which avoids the division.
  const float width = HudCalls.TextWidth(text, size);
  return width > room && width > 0.0f ? size * room / width : size;
}

}  // namespace

// Time runs down, so the branches play from top to bottom: from 3 to 2.5 seconds left the text
// grows from nothing to size 24, it holds until 2, then shrinks and fades to nothing at 0. With 1
// second left it has size 12 and alpha 127. Above 3 both values go negative.
MessageLook CarMessageLook(float t) {
  if (t > 2.5f) {
    const float k = 3.0f - t;
    return {48.0f * k, static_cast<int>(510.0f * k)};
  }
  if (t > 2.0f) return {24.0f, 255};
  return {12.0f * t, static_cast<int>(127.5f * t)};
}

// Here time runs up. The factor swells from 0.5 to 2.5 in half a second, settles to 2 by 0.75,
// holds until 3.5 and shrinks to 0 at 4. The pieces meet at their borders, so a changed constant
// needs its neighbour changed too.
MessageLook OutNoticeLook(float t) {
  if (t < 0.5f) return {4.0f * t + 0.5f, static_cast<int>(510.0f * t)};
  if (t < 0.75f) return {2.5f - 2.0f * (t - 0.5f), 255};
  if (t < 3.5f) return {2.0f, 255};
  if (t <= 4.0f) {
    const float k = 4.0f * (4.0f - t);
    return {k, static_cast<int>(127.5f * k)};
  }
  return {0.0f, 0};
}

int OutReasonTextId(int reason) {
  switch (reason) {
    case 1: return 541;
    case 2: return 539;
    case 3: return 537;
    case 4: return 569;
    case 5: return 579;
    case 6: return 578;
    default: return 533;
  }
}

// In a fox hunt only the role of the camera's car decides; the time left matters in the waypoint
// course alone.
int WaypointTextId(int raceType, bool fox, float remaining) {
  if (raceType == kRaceTypeFoxHunt) return fox ? 580 : 581;
  if (raceType == kRaceTypeWaypointCourse) return remaining > 0.0f ? 582 : 583;
  return 584;
}

void DrawHoldNotice() {
  CarRecord* car = HudNoticesCameraCar();
  if (!car || !RaceRules.GateBoxFlag || car->Resets.DestructionStage != 0 || HudNoticesFinished(*car)) return;
  Camera* cam = SetHudAnchor(7);
  if (!cam) return;
  const RECT& r = cam->ScreenRect;
  const std::string text = StandardText(586);
  const float cx = static_cast<float>(r.left + r.right) / 2.0f;
  const float width = HudCalls.TextWidth(text.c_str(), 50.0f);
  HudCalls.Text(text.c_str(), 0xFFFFFFFFu, cx - width / 2.0f, static_cast<float>(r.top + r.bottom) / 3.0f + 15.0f,
                50.0f, 0.0f);
  // Back to anchor 0, because the car message that DrawCarMessage draws next is placed in viewport
  // pixels.
  SetHudAnchor(0);
}

void DrawCarMessage() {
  // Comes before the early returns below, so the notice shows even when the car has no message.
  DrawHoldNotice();
  CarRecord* car = HudNoticesCameraCar();
  if (!car || !CurrentCamera) return;
  CarResetRecord& m = car->Resets;
  if (m.MessageShort) return;
  // A message is emptied on the call after its time reached 0; the countdown below stops exactly
  // at 0, where size and alpha are 0 too.
  if (m.MessageTime <= 0.0f) {
    m.Message[0] = 0;
    return;
  }
  m.MessageTime = std::max(0.0f, m.MessageTime - RaceFrameTime);
  if (!m.Message[0]) return;
  const MessageLook look = CarMessageLook(m.MessageTime);
  const RECT& r = CurrentCamera->ScreenRect;
  const float size = FitSize(m.Message, look.Size, static_cast<float>(r.right - r.left));
  const float width = HudCalls.TextWidth(m.Message, size);
  const float cx = static_cast<float>(r.left + r.right) / 2.0f;
  // Split views need the top counted twice to land a third of the way down their own rectangle:
  // for 240 to 480 this gives 320, whereas the other formula would give 240, the view's top edge.
  const float y = SplitScreen() ? static_cast<float>(r.bottom + 2 * r.top) / 3.0f
                                : static_cast<float>(r.top + r.bottom) / 3.0f;
  HudCalls.Text(m.Message, WithAlpha(static_cast<std::uint32_t>(m.MessageColour), look.Alpha), cx - width / 2.0f, y,
                size, 0.1f);
}

void DrawWaypointNotice() {
  CarRecord* car = HudNoticesCameraCar();
  if (!car) return;
  const int c = car->CarIndex;
  const bool foxHunt = RaceType == kRaceTypeFoxHunt;
  float v = car->Race.GateContact;
  if (foxHunt) {
    v = 0.0f;
    // Every player sees the fox's contact time, not their own. Taking 1 off delays the notice
    // until that contact has passed 1.
    for (int j = 0; j < CarCount && j < kMaxRacers; ++j)
      if (RaceSetup.Racers[j].StartPosition == 1) v = Cars[j].Race.GateContact - 1.0f;
  }
  if (!(v > 0.0f)) return;
  const float total = RaceSetup.MissionParameter;
  const float r = total - v;
  const bool fox = c >= 0 && c < kMaxRacers && RaceSetup.Racers[c].StartPosition == 1;
  const std::string text = StandardText(WaypointTextId(RaceType, fox, r));
  // Once the dwell is complete, the waypoint course hands its text to DrawCarMessage through the
  // car's message fields. They are written again on each call while the contact stays full, so the
  // 2.75 seconds only start to run down afterwards.
  if (r <= 0.0f) {
    if (RaceType == kRaceTypeWaypointCourse && !HudNoticesFinished(*car)) {
      std::snprintf(car->Resets.Message, sizeof car->Resets.Message, "%s", text.c_str());
      car->Resets.MessageTime = 2.75f;
      car->Resets.MessageShort = 0;
      car->Resets.MessageColour = -1;
    }
    return;
  }
  Camera* cam = SetHudAnchor(5);
  if (!cam) return;
  const RECT& rect = cam->ScreenRect;
  const float cx = static_cast<float>(rect.left + rect.right) / 2.0f;
  const float size = FitSize(text.c_str(), 30.0f, static_cast<float>(rect.right - rect.left));
  const float width = HudCalls.TextWidth(text.c_str(), size);
  float y = static_cast<float>(rect.top) + 8.0f;
  // Moves the notice below the mirror. The mirror's viewport is divided by the HUD scale to bring
  // it into the units of this anchor, hence the test for a positive scale.
  if (!SplitScreen() && (MirrorOn || CloseOpponent) && HudScaleY > 0.0f) {
    const Camera& mirror = RaceCamera(1);
    y += static_cast<float>(mirror.Viewport.Y + mirror.Viewport.Height) / HudScaleY;
  }
  HudCalls.Text(text.c_str(), 0xFFFFFF00u, cx - width / 2.0f, y + 0.75f * size, size, 0.1f);
  HudCalls.Quad(0xFFFFFFFFu, cx - 34.0f, y + size, 68.0f, 88.0f, 428.0f, 401.0f, 511.0f, 510.0f, false,
                GraphicsDevice.HudElements, 0.0f);
  // With a total of 10 and a contact of 2.5 the pie is a quarter full and the clock reads 7.5.
  const float fraction = total != 0.0f ? v / total : 0.0f;
  HudCalls.Pie(0xFFAA0000u, cx, y + size + 56.0f, 26.4f, fraction);
  char clock[32];
  std::snprintf(clock, sizeof clock, "%.1f", static_cast<double>(r));
  const float cw = HudCalls.TextWidth(clock, size);
  HudCalls.Text(clock, 0xFFFFFFFFu, cx - cw / 2.0f, y + size + 56.0f + 0.25f * size, size, 0.1f);
  SetHudAnchor(0);
}

void DrawOutNotice() {
  CarRecord* car = HudNoticesCameraCar();
  if (!car || !CurrentCamera) return;
  const int c = car->CarIndex;
  RaceCarRecord& rc = RaceCars[c];
  if (!CarOut(c) || rc.MissionEnded) return;
  // Advances only in calls where this car is the camera's car; the split-screen test below reads
  // the timers of all cars.
  rc.OutNoticeTimer += RaceFrameTime;
  const float t = rc.OutNoticeTimer;
  // Cuts off a running car message so that it does not compete with the notice.
  car->Resets.MessageTime = 0.0f;
  const int reason = CarOutReason(c);
  // Reason 3 waits one second longer before the race may end, though the notice itself has faded
  // out at 4 seconds.
  const float duration = reason == 3 ? 5.0f : 4.0f;
  if (t > duration) {
    bool end = false;
    if (!SplitScreen()) {
      end = !(RacePhaseClock > 0.0f);
    } else if (RaceRules.CarsInRace <= 0) {
      end = true;
      // A split-screen race goes on until each car has either finished or had its notice timer
      // reach 8 seconds.
      for (int j = 0; j < CarCount; ++j)
        if (!(RaceCars[j].OutNoticeTimer >= 8.0f) && !HudNoticesFinished(Cars[j])) end = false;
      end = end && !(RacePhaseClock > 0.0f);
    }
    if (end) {
      RacePhase = 2;
      RacePhaseClock = 0.0f;
    }
    return;
  }
  const MessageLook look = OutNoticeLook(t);
  if (look.Alpha <= 0 && t > 4.0f) return;
  // The text swings from red to white and back once a second: at t = 1.25 green and blue are 127,
  // at 1.5 they are 255.
  const float f = t - std::floor(t);
  const int g = f < 0.5f ? static_cast<int>(510.0f * f) : static_cast<int>((1.0f - 2.0f * (f - 0.5f)) * 255.0f);
  const std::uint32_t gb = static_cast<std::uint32_t>(std::clamp(g, 0, 255));
  const D3DCOLOR colour = WithAlpha(0xFF0000u | gb << 8 | gb, look.Alpha);
  const std::string text = StandardText(OutReasonTextId(reason));
  const RECT& r = CurrentCamera->ScreenRect;
  const float size = FitSize(text.c_str(), 50.0f * look.Size, static_cast<float>(r.right - r.left));
  const float width = HudCalls.TextWidth(text.c_str(), size);
  const float cx = static_cast<float>(r.left + r.right) / 2.0f;
  HudCalls.Text(text.c_str(), colour, cx - width / 2.0f, static_cast<float>(r.top + r.bottom) / 2.0f, size, 0.05f);
}

bool GoalMarkerPose(const CarRecord& car, Matrix3& axes, Triple& position) {
  if (car.CarIndex < 0 || car.CarIndex >= kMaxCars) return false;
  const RaceCarRecord& rc = RaceCars[car.CarIndex];
  if (rc.MissionEnded || CarOut(car.CarIndex)) return false;
  const int point = RaceSetup.SpeedValue;
  // A goal point beyond the track has no place to stand.
  if (point < 0 || point >= Tracks.PointCount || static_cast<std::size_t>(point) >= Tracks.Points.size()) return false;
  const MoxModel* goal = ModelAt(RaceModels.FirstMarkerModel);
  if (!goal) return false;
  const TrackPoint& p = Tracks.Points[static_cast<std::size_t>(point)];
  // Where and as large as the referee judges the car, so that the player
  // aims at the right place.
  position = GoalPointPosition(p) + Triple(0.0f, 2.0f, 0.0f);
  const Triple scale = GoalMarkerScale(car);
  // Scaling the columns stretches the marker along its own axes, whichever way the track point is
  // turned. Both outputs are written only when the result is true.
  axes = p.Orientation;
  axes.SetColumn(0, axes.Column(0) * scale.x);
  axes.SetColumn(1, axes.Column(1) * scale.y);
  axes.SetColumn(2, axes.Column(2) * scale.z);
  return true;
}

void DrawGoalMarker() {
  CarRecord* car = HudNoticesCameraCar();
  if (!car) return;
  Matrix3 m;
  Triple position;
  if (!GoalMarkerPose(*car, m, position)) return;
  BeginModelDrawing();
  DrawModelInstance(m, position.x, position.y, position.z, 1.0f, RaceModels.FirstMarkerModel, 1.0f, 0.0f, nullptr,
                    nullptr, 0, -1, false, 1.0f, false);
  EndModelDrawing();
}

void DrawNameTags() {}
