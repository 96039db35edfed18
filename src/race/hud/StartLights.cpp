// The start countdown: the big numbers and "GO!" of the camera's car with
// their beeps, and the start-light gantry whose first six lamps light in
// pairs with 3, 2 and 1, run during the race, blink on the final stretch
// and go dark at the finish.
#include "race/hud/StartLights.h"

#include "graphics/Draw2D.h"
#include "models/MoxModel.h"
#include "race/RaceCars.h"
#include "race/RaceFrame.h"
#include "race/state/RaceModels.h"
#include "race/RaceSetup.h"
#include "race/state/RaceState.h"
#include "race/drivers/CarResets.h"
#include "race/hud/HudDraw.h"
#include "race/rules/RaceRules.h"
#include "system/Camera.h"
#include "vehicles/Cars.h"
#include "vehicles/RoutePath.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace {

// StartCountdown turns the start time left for the camera's car into that car's CountdownState,
// which runs from the number on show down to -5 and decides what the lamps do. Acting on changes
// of that state gives one message per number, however many frames it lasts. The lamp functions
// keep nothing themselves: they switch the hidden flag in the gantry model's light points and do
// nothing without a suitable model. Messages go through the car's reset record, which the end of
// the same call ages and draws.
constexpr int kLampCount = 6;

// The gantry's lamps are its first six light points; a model with fewer has
// no lamps to switch.
MoxModel* StartLightModel() {
  MoxModel* m = ModelAt(RaceModels.GantryLight);
  return m && m->LightPoints.size() >= kLampCount ? m : nullptr;
}

// The bit means hidden, so showing a lamp clears it; the light point's other flags are kept.
void ShowLamp(MoxModel* m, int k, bool shown) {
  std::uint16_t& f = m->LightPoints[static_cast<std::size_t>(k)].Flags;
  f = shown ? static_cast<std::uint16_t>(f & ~kLightPointHidden) : static_cast<std::uint16_t>(f | kLightPointHidden);
}

bool CarHasFinished(const CarRecord& car) { return car.Finished || (car.Status & kCarStatusFinished); }

}  // namespace

void ShowStartLampPair(int pair, bool shown) {
  MoxModel* m = StartLightModel();
  if (!m || pair < 0 || pair > 2) return;
  ShowLamp(m, 2 * pair, shown);
  ShowLamp(m, 2 * pair + 1, shown);
}

void ShowAllStartLamps(bool shown) {
  MoxModel* m = StartLightModel();
  if (!m) return;
  for (int k = 0; k < kLampCount; ++k) ShowLamp(m, k, shown);
}

// With just the first pair lit the result is 3 (bits 0 and 1).
unsigned StartLampMask() {
  const MoxModel* m = StartLightModel();
  if (!m) return 0;
  unsigned mask = 0;
  for (int k = 0; k < kLampCount; ++k)
    if (!(m->LightPoints[static_cast<std::size_t>(k)].Flags & kLightPointHidden)) mask |= 1u << k;
  return mask;
}

void StartCountdown() {
  const int c = MainCamera.CarIndex;
  if (c < 0 || c >= CarCount || c >= kMaxCars) return;
  CarRecord& car = Cars[c];
  RaceCarRecord& rc = RaceCars[c];
  const float t = car.Race.StartCountdown;
  // With a stagger time the numbers begin at 3, otherwise at 9; numbers above 3 appear without a
  // beep or a lamp.
  const float limit = RaceSetup.StaggerTime > 0.0f ? 3.0f : 9.0f;
  const bool route = RoutePath.State != 0;

  if (t > 0.0f && t < limit && !route) {
    // Rounding up keeps a number up for its whole second: 2.4 s left gives 3, which lights pair 0;
    // 2 lights pair 1 and 1 lights pair 2.
    const int n = static_cast<int>(std::ceil(t));
    if (n != rc.CountdownState) {
      rc.CountdownState = n;
      if (n < 4) {
        HudCalls.Beep(car, n);
        if (n > 0) ShowStartLampPair(3 - n, true);
      }
      char text[16];
      std::snprintf(text, sizeof text, "%i", n);
      SetCarMessage(car, text);
    }
  } else if (rc.CountdownState > -1) {
    HudCalls.Beep(car, 0);
    SetCarMessage(car, "GO!");
    rc.CountdownState = -1;
    ShowAllStartLamps(false);
  } else {
    const int rt = RaceType;
    // The tests follow one another without else, so one call can pass several stages: -2 running
    // lights, -3 final stretch, -4 finished. Stage -3 needs the last lap and at least half of the
    // track's points passed.
    if (rc.CountdownState == -1 && (rt == kRaceTypeTraining || rt == kRaceTypeTestDrive || car.Race.TotalTime >= 5.0f))
      rc.CountdownState = -2;
    if (rc.CountdownState == -2 && rt != kRaceTypeTraining && car.Race.LapCounting == RaceSetup.Laps &&
        Tracks.PointCount > 0 && car.Track.PointIndex >= Tracks.PointCount / 2)
      rc.CountdownState = -3;
    if (rc.CountdownState == -3 && CarHasFinished(car)) rc.CountdownState = -4;
    if (StartLightModel()) {
      switch (rc.CountdownState) {
        case -2:
          ShowAllStartLamps(true);
          // One dark pair moves on three times a second: at clock 1.5, floor(4.5) % 3 = 1 darkens
          // pair 1.
          ShowStartLampPair(static_cast<int>(std::floor(RaceClock * 3.0f)) % 3, false);
          break;
        case -3:
          ShowAllStartLamps(static_cast<long>(std::floor(2.0f * RaceClock)) % 2 == 0);
          break;
        case -4:
          ShowAllStartLamps(false);
          // State -5 matches no case, so the lamps are switched off once and then left alone.
          rc.CountdownState = -5;
          break;
        default:
          break;
      }
    }
  }

  // The short messages (numbers and "GO!") are this routine's own to draw.
  CarResetRecord& m = car.Resets;
  if (m.MessageTime > 0.0f && m.MessageShort) {
    m.MessageTime = std::max(0.0f, m.MessageTime - RaceFrameTime);
    Camera* cam = SetHudAnchor(7);
    if (cam) {
      const RECT& r = cam->ScreenRect;
      const float time = m.MessageTime;
      const auto alpha = static_cast<std::uint32_t>(std::clamp(static_cast<int>(time * 192.0f), 0, 255));
      // The text shrinks as it fades: with 1 s left the size is 262.5 and alpha 192, near zero
      // 37.5 and 0.
      float size = (3.0f * time + 0.5f) * 75.0f;
      if (RaceSetup.SplitScreen) size *= 0.75f;
      const float cx = static_cast<float>(r.left + r.right) / 2.0f;
      const float width = HudCalls.TextWidth(m.Message, size);
      const float y = static_cast<float>(r.top + r.bottom) / 3.0f + size / 2.0f;
      HudCalls.Text(m.Message, alpha << 24 | 0xFFFFFFu, cx - width / 2.0f, y, size, 0.1f);
    }
  }
  SetHudAnchor(0);
}
