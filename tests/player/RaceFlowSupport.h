// The pieces of the race flow tests: the sample content as makecontent
// writes it, the front-end player on the game's device, key messages into
// the player, the controllers on the game's own input path (the keyboard on
// port 0, virtual pads on the others), a fake millisecond clock that makes
// every frame the same length, pictures of the screen, and a scripted driver
// that drives a player's car along the track's ideal line by pressing the
// keys (or moving the pad) of that player's port.
//
//   class MyFlow : public raceflow::RaceFlowFixture {};
//   TEST_F(MyFlow, X) {
//     StartControllers();                 // optional: the real input path
//     StartPlayer();                      // intro skipped, main menu up
//     ...
//     raceflow::ScriptedDriver driver(0);  // the keyboard's player
//     AddDriver(&driver);                 // stepped before every poll
//     Frames(600);
//   }
#pragma once
#include "PlayerTestSupport.h"
#include "graphics/TextureTestDevice.h"
#include "graphics/TgaFile.h"
#include "graphics/video/CKAVVideo.h"

#include "MOSKCommon/Vgk/VGK_Element.h"
#include "MOSKCommon/Vgk/VGK_NDDataSet.h"
#include "MOSKCommon/Vgk/VGK_OptionBridge.h"
#include "MOSKCommon/Vgk/VGK_Tokenizer.h"
#include "input/Controllers.h"
#include "input/FrontEndMessages.h"
#include "input/MenuInput.h"
#include "platform/D3D9Hooks.h"
#include "platform/Time.h"
#include "player/Player.h"
#include "race/RaceCars.h"
#include "race/RaceFrame.h"
#include "race/RacePages.h"
#include "race/RaceSession.h"
#include "race/RaceSetup.h"
#include "race/state/RaceState.h"
#include "support/Spawn.h"
#include "support/SampleContent.h"
#include "support/TempDir.h"
#include "support/Pictures.h"
#include "system/Config.h"
#include "system/main/mainX.h"
#include "vehicles/Cars.h"
#include "world/TrackFiles.h"
#include "world/Traffic.h"
#include "world/Tracks.h"

#include <SDL2/SDL.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace raceflow {

constexpr int kW = 640, kH = 480;
// The length of every front-end frame on the fake clock (ms).
constexpr DWORD kFrameMs = 16;

class FlowPlayer : public CMOSKPlayerimpl {
 public:
  bool QueryClientSize(int& w, int& h) const override {
    w = width;
    h = height;
    return true;
  }
  int width = kW, height = kH;
};

// While set the flow's window is the game's: its messages go through the
// game's window procedure (keys to the front-end player and the race's key
// fields), as in the running program.
inline bool& GameWindowProcOn() {
  static bool on = false;
  return on;
}

inline LRESULT FlowWndProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (GameWindowProcOn()) return MainWndProc(hwnd, msg, wParam, lParam);
  return DefWindowProcA(hwnd, msg, wParam, lParam);
}

// "m:ss.hh" as seconds; -1 for anything else.
inline float Seconds(const std::string& text) {
  int m = 0, s = 0, h = 0;
  char tail = 0;
  if (std::sscanf(text.c_str(), "%d:%2d.%2d%c", &m, &s, &h, &tail) != 3) return -1.0f;
  return static_cast<float>(m * 60 + s) + static_cast<float>(h) * 0.01f;
}

// The fake millisecond clock of the flow: it moves only when a frame runs.
// The race's loading thread reads it too.
inline std::atomic<DWORD>& FakeNow() {
  static std::atomic<DWORD> now{1000};
  return now;
}
inline DWORD FakeClock() { return FakeNow().load(); }

// A key event as the window system delivers it: the keyboard device reads it
// as held until the matching release, and the window gets its key messages.
// repeat: the window system's repeat of a held key's down.
inline void PostKey(SDL_Scancode scancode, bool down, bool repeat = false) {
  SDL_Event e{};
  e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
  e.key.state = down ? SDL_PRESSED : SDL_RELEASED;
  e.key.repeat = repeat ? 1 : 0;
  e.key.keysym.scancode = scancode;
  SDL_PushEvent(&e);
}
inline void PostKeyRepeat(SDL_Scancode scancode) { PostKey(scancode, true, true); }

// The keyboard key of a menu key code; unknown for the others.
inline SDL_Scancode ScancodeOfKey(int vk) {
  switch (vk) {
    case VK_RETURN: return SDL_SCANCODE_RETURN;
    case VK_ESCAPE: return SDL_SCANCODE_ESCAPE;
    case VK_SPACE: return SDL_SCANCODE_SPACE;
    case VK_UP: return SDL_SCANCODE_UP;
    case VK_DOWN: return SDL_SCANCODE_DOWN;
    case VK_LEFT: return SDL_SCANCODE_LEFT;
    case VK_RIGHT: return SDL_SCANCODE_RIGHT;
    default: return SDL_SCANCODE_UNKNOWN;
  }
}

// A virtual SDL game pad (or another kind of controller); made before
// StartControllers it takes the next free port after the keyboard. Default
// bindings of a pad: X axis steers, button 0 accelerates, button 1 brakes.
class VirtualPad {
 public:
  VirtualPad(int axes = 2, int buttons = 8, int hats = 1, SDL_JoystickType type = SDL_JOYSTICK_TYPE_GAMECONTROLLER)
      : type_(type), axes_(axes), buttons_(buttons), hats_(hats) {
    Plug();
  }
  ~VirtualPad() { Unplug(); }
  VirtualPad(const VirtualPad&) = delete;
  VirtualPad& operator=(const VirtualPad&) = delete;
  void Plug() {
    if (joystick_) return;
    const int index = SDL_JoystickAttachVirtual(type_, axes_, buttons_, hats_);
    ASSERT_GE(index, 0) << SDL_GetError();
    joystick_ = SDL_JoystickOpen(index);
    ASSERT_NE(joystick_, nullptr) << SDL_GetError();
    for (int a = 0; a < axes_; ++a) SDL_JoystickSetVirtualAxis(joystick_, a, 0);
    for (int h = 0; h < hats_; ++h) SDL_JoystickSetVirtualHat(joystick_, h, SDL_HAT_CENTERED);
    SDL_JoystickUpdate();
  }
  void Unplug() {
    if (!joystick_) return;
    const SDL_JoystickID id = SDL_JoystickInstanceID(joystick_);
    SDL_JoystickClose(joystick_);
    joystick_ = nullptr;
    for (int i = 0; i < SDL_NumJoysticks(); ++i) {
      if (SDL_JoystickGetDeviceInstanceID(i) == id) {
        SDL_JoystickDetachVirtual(i);
        break;
      }
    }
    SDL_JoystickUpdate();
  }
  // value in SDL's range -32768..32767
  void Axis(int axis, Sint16 value) {
    if (joystick_) SDL_JoystickSetVirtualAxis(joystick_, axis, value);
  }
  void Button(int button, bool down) {
    if (joystick_) SDL_JoystickSetVirtualButton(joystick_, button, down ? SDL_PRESSED : SDL_RELEASED);
  }
  bool Plugged() const { return joystick_ != nullptr; }

 private:
  SDL_JoystickType type_;
  int axes_, buttons_, hats_;
  SDL_Joystick* joystick_ = nullptr;
};

// The car a player drives through a controller port: -1 when none.
inline int CarOfPort(int port) {
  for (int i = 0; i < CarCount; ++i) {
    const int s = CarPlayerSlot(i);
    if (s >= 0 && SlotPort(s) == port) return i;
  }
  return -1;
}

// Drives the car of one port's player along a road line, the way a person
// would: from the car's position and heading against the line's points ahead
// it decides steering, throttle and brake, and posts them as that port's
// controls (the keyboard's arrow keys on a keyboard port, the X axis and
// buttons 0/1 on a pad). It never writes to the car. Step it once per frame
// before the poll.
//
// The line is the race's track when one is loaded, else the line handed to
// SetLine (a waypoint race loads no track), else the waypoints themselves.
// Careful (SetCareful), traffic vehicles and other cars in the corridor
// ahead move its aim sideways within the road's edges; with no room beside
// them it holds back behind the nearest, and while one is still in its own
// path it closes on it no faster than it could stop behind it. A car that stands still while it
// wants to go (or waits too long behind something standing) backs off a
// little where the port reverses (the brake held from a stand) and tries
// the other side; on the keyboard's port a careful driver whose car lies on
// its roof, or stays stuck in spite of backing off, presses the reset key.
// Not careful, it keeps to the line whatever is on it.
class ScriptedDriver {
 public:
  // pad: the port's virtual pad; null when the port is the keyboard's.
  explicit ScriptedDriver(int port, VirtualPad* pad = nullptr) : port_(port), pad_(pad) {}
  ~ScriptedDriver() { Release(); }
  ScriptedDriver(const ScriptedDriver&) = delete;
  ScriptedDriver& operator=(const ScriptedDriver&) = delete;

  int Port() const { return port_; }
  int Car() const { return CarOfPort(port_); }
  // The last frame's decisions: steer -1..1, throttle and brake held.
  float Steer() const { return steer_; }
  bool Throttle() const { return throttle_; }
  bool Brake() const { return brake_; }
  // Seconds the driver has let its car stand still while it wanted to go
  // (its backing off included): back to 0 once the car is under way again.
  float StuckTime() const { return stuck_; }
  // How often it backed off; how often something in its way moved its aim
  // sideways; how many frames it held back behind something with no room.
  int Recoveries() const { return recoveries_; }
  // How often it pressed the reset key.
  int Resets() const { return resets_; }
  int Swerves() const { return swerves_; }
  int HeldBackFrames() const { return heldBack_; }
  // The sideways shift of the aim from the line (units, + along the line's
  // lateral axis).
  float AimOffset() const { return offset_; }
  // Careful: traffic vehicles and other cars in the corridor ahead move the
  // aim sideways within the road (or hold the car back behind them), a car
  // standing while it wants to go backs off and tries the other side, and a
  // car on its roof or stuck for long is put back on the road with the reset
  // key (the keyboard's port only: the key resets every port's car).
  // Off (the default) the driver keeps to the line whatever is on it.
  void SetCareful(bool on) { careful_ = on; }
  // The most the driver drives along the road (m/s); 80 unless set.
  void SetTopSpeed(float metresPerSecond) { topSpeed_ = metresPerSecond; }
  // Off: every control is let go and nothing is posted until switched on.
  void SetEnabled(bool on) {
    enabled_ = on;
    if (!on) Release();
  }

  // The road the driver knows without the race's track: the centre points of
  // a track file and their curve radii (metres, 0 straight).
  void SetLine(const std::vector<TrackPoint>& points, bool closed) {
    line_ = points;
    lineClosed_ = closed;
    lineIndex_ = -1;
  }

  void Step(float dt = static_cast<float>(kFrameMs) * 0.001f) {
    const int c = Car();
    if (!enabled_ || c < 0 || !Cars[c].Active) {
      Release();
      return;
    }
    const CarRecord& car = Cars[c];
    if (careful_ && !pad_ && ResetWhenLost(car, dt)) return;
    if (Tracks.PointCount >= 2) {
      Line line{Tracks.Points.data(), Tracks.PointCount, Tracks.Closed, false};
      DriveAlong(line, std::clamp(car.Track.PointIndex, 0, Tracks.PointCount - 1), c, dt);
    } else if (line_.size() >= 3) {
      Line line{line_.data(), static_cast<int>(line_.size()), lineClosed_, true};
      lineIndex_ = Nearest(line, car.Position, lineIndex_);
      DriveAlong(line, lineIndex_, c, dt);
    } else if (!Tracks.Checkpoints.empty()) {
      DriveToWaypoints(car, dt);
    } else {
      Release();
    }
  }

  // Lets go of every control.
  void Release() {
    Apply(0.0f, false, false);
    bearingValid_ = false;
    if (resetKey_) PostKey(SDL_SCANCODE_R, false);
    resetKey_ = false;
  }

  // Seconds on its roof, and stuck, before the careful driver resets its car.
  static constexpr float kRoofBeforeReset = 2.0f;
  static constexpr float kStuckBeforeReset = 6.0f;

  // Something in the corridor ahead: how far along the line (units), its
  // lateral offset from the line there (units) and its speed along the line
  // (m/s).
  struct Obstacle {
    float along, offset, speed;
  };
  // The lateral offset to aim at (units) between the road's usable edges
  // left..right, given the aim now and what is in the corridor: the line
  // itself when it is clear of everything, else the clear offset nearest
  // the present aim (so a side once chosen is kept), leaning to the line.
  // False when there is no room beside them: the aim stays where it is.
  static bool ChooseAim(const std::vector<Obstacle>& corridor, float left, float right, float now, float& aim) {
    auto clear = [&](float offset) {
      for (const Obstacle& o : corridor)
        if (std::fabs(o.offset - offset) < kPassGap) return false;
      return true;
    };
    const float line = std::clamp(0.0f, left, right);
    if (clear(line) && clear(now)) {
      aim = line;
      return true;
    }
    float bestCost = 1e30f;
    bool found = false;
    for (float o = left; o <= right + 0.01f; o += 4.0f) {
      if (!clear(o)) continue;
      const float cost = std::fabs(o - now) + 0.3f * std::fabs(o);
      if (cost < bestCost) {
        bestCost = cost;
        aim = o;
        found = true;
      }
    }
    if (!found) aim = now;
    return found;
  }
  // Half the width of the gap beside something in the way (units): half a
  // car, half a van and a margin.
  static constexpr float kPassGap = 23.0f;

  // The most the car drives (m/s, up to `allowed`) while passing what is in
  // the corridor, the car at selfAlong and selfOffset (units) on the line.
  // The car is not out of the way of what it passes until it has moved
  // aside: while something ahead is still in its own path the car goes no
  // faster than lets it stop behind that one, should the swerve come too
  // late (a car follows its aim sideways with some delay, and a long vehicle
  // is passed with little room). Close behind something standing it still
  // creeps on, turning out of its way.
  static float PassingSpeed(const std::vector<Obstacle>& corridor, float selfAlong, float selfOffset, float allowed) {
    for (const Obstacle& o : corridor) {
      if (o.along <= selfAlong || std::fabs(o.offset - selfOffset) >= kPassGap) continue;
      const float gap = std::max((o.along - selfAlong) / kUnitsPerMetre - 8.0f, 0.0f);
      const float v = std::max(o.speed, 0.0f);
      allowed = std::min(allowed, std::max(std::sqrt(v * v + 2.0f * kBraking * gap), kCreepSpeed));
    }
    return allowed;
  }
  static constexpr float kBraking = 6.0f;      // m/s^2 it plans to brake with
  static constexpr float kCreepSpeed = 4.0f;   // m/s: edging out from behind something
  static constexpr float kUnitsPerMetre = 10.0f;

 private:
  static constexpr float kLateralGrip = 7.0f;  // m/s^2 the driver trusts in a curve
  // Kept from the road's edges (units).
  static constexpr float kEdgeMargin = 10.0f;
  static constexpr float kStuckSpeed = 1.0f;      // m/s: below it the car stands
  static constexpr float kStuckBeforeBackOff = 1.5f;  // s standing before backing off
  static constexpr float kBackOffTime = 1.2f;     // s of backing off
  static constexpr float kWaitBeforeBackOff = 4.0f;  // s waiting behind something standing
  static constexpr float kRoofUp = 0.2f;  // the car's up axis below this height: on its roof or side

  // The reset key: pressed for one frame when the car has lain on its roof
  // (or side) or been stuck too long; while a reset runs the controls are let
  // go. True while the driver leaves the car alone.
  bool ResetWhenLost(const CarRecord& car, float dt) {
    if (resetKey_) {
      PostKey(SDL_SCANCODE_R, false);
      resetKey_ = false;
    }
    if (car.Resets.Countdown > 0.0f) {
      roof_ = stuck_ = standing_ = backOff_ = detour_ = 0.0f;
      tries_ = 0;
      Apply(0.0f, false, false);
      bearingValid_ = false;
      return true;
    }
    roof_ = car.Matrix.Up().y < kRoofUp ? roof_ + dt : 0.0f;
    if (roof_ <= kRoofBeforeReset && stuck_ <= kStuckBeforeReset) return false;
    Apply(0.0f, false, false);
    PostKey(SDL_SCANCODE_R, true);
    resetKey_ = true;
    ++resets_;
    roof_ = stuck_ = standing_ = backOff_ = detour_ = 0.0f;
    tries_ = 0;
    bearingValid_ = false;
    return true;
  }

  struct Line {
    const TrackPoint* points;
    int count;
    bool closed;
    bool stored;  // a file's points: their stored curve radii (the race's track computes its own)
    const TrackPoint& operator[](int i) const { return points[i]; }
    int Next(int i) const { return i + 1 < count ? i + 1 : (closed ? 0 : i); }
    float Radius(int i) const { return std::fabs(stored ? points[i].StoredRadius : points[i].CurveRadius); }
  };

  // The nearest point: everywhere at first, then a window round the last.
  static int Nearest(const Line& line, const Triple& at, int last) {
    const int n = line.count;
    int best = std::max(last, 0);
    float bestD = 1e30f;
    const int from = last < 0 ? 0 : last - 40, to = last < 0 ? n : last + 80;
    for (int k = from; k < to; ++k) {
      const int i = ((k % n) + n) % n;
      const float d = (line[i].Position - at).LengthSquared();
      if (d < bestD) {
        bestD = d;
        best = i;
      }
    }
    return best;
  }

  // Where `at` lies on the line within `reach` units ahead of point `here`
  // (or a little behind): false when it is not there.
  static bool OnLineAhead(const Line& line, int here, const Triple& at, float reach, float& along, float& offset,
                          int& point) {
    float walked = 0.0f, bestD = 1e30f;
    int i = here;
    bool found = false;
    for (int k = 0; k < line.count && walked <= reach; ++k) {
      const float d = (line[i].Position - at).LengthSquared();
      if (d < bestD) {
        bestD = d;
        point = i;
        along = walked;
        found = true;
      }
      const int j = line.Next(i);
      if (j == i) break;
      walked += (line[j].Position - line[i].Position).Length();
      i = j;
    }
    if (!found) return false;
    const TrackPoint& p = line[point];
    const Triple d = at - p.Position;
    along += d.Dot(p.Orientation.Column(2));
    offset = d.Dot(p.Orientation.Column(0));
    // Far from the road beside the line: not on this road.
    return std::fabs(offset) < 300.0f && along > -60.0f && along <= reach;
  }

  void DriveAlong(const Line& line, int here, int self, float dt) {
    const CarRecord& car = Cars[self];
    const float speed = car.Speed;  // m/s
    const Triple lateral = line[here].Orientation.Column(0);
    const float selfOffset = (car.Position - line[here].Position).Dot(lateral);
    selfOffset_ = selfOffset;

    // What is in the corridor ahead: traffic and the other cars.
    std::vector<Obstacle> ahead;
    const float reach = std::clamp(10.0f + speed * 3.0f, 25.0f, 140.0f) * kUnitsPerMetre;
    auto consider = [&](const Triple& at, const Triple& heading, float itsSpeed) {
      if ((at - car.Position).LengthSquared() > (reach + 100.0f) * (reach + 100.0f)) return;
      Obstacle o{};
      int point = here;
      if (!OnLineAhead(line, here, at, reach, o.along, o.offset, point)) return;
      o.speed = itsSpeed * heading.Dot(line[point].Orientation.Column(2));
      ahead.push_back(o);
    };
    if (careful_) {
      for (const TrafficVehicle& tv : TrafficVehicles)
        if (tv.Active) consider(tv.Position, tv.Matrix.Forward(), tv.Speed);
      for (int i = 0; i < CarCount; ++i)
        if (i != self && Cars[i].Active) consider(Cars[i].Position, Cars[i].Matrix.Forward(), Cars[i].Speed);
    }

    // Those that matter: close enough that the car reaches them soon (or
    // beside it, so it does not turn back into them).
    const float selfAlong = (car.Position - line[here].Position).Dot(line[here].Orientation.Column(2));
    std::vector<Obstacle> corridor;
    for (const Obstacle& o : ahead) {
      const float gap = o.along - selfAlong;
      // One going along at the car's own pace is not in its way.
      if (o.speed > 2.0f && speed - o.speed < 2.0f) continue;
      const float closing = std::max(speed - o.speed, 0.0f);
      const float soon = (8.0f + closing * 3.0f) * kUnitsPerMetre;
      if (gap > -50.0f && gap < soon) corridor.push_back(o);
    }

    // The road's room beside the line: the tightest edges from here to the
    // far end of the corridor.
    float left = -1e9f, right = 1e9f;
    {
      float walked = 0.0f;
      float farthest = 150.0f;
      for (const Obstacle& o : corridor) farthest = std::max(farthest, o.along);
      for (int i = here, k = 0; k < line.count && walked <= farthest; ++k) {
        const TrackPoint& p = line[i];
        if (p.LeftLimit != 0 || p.RightLimit != 0) {
          left = std::max(left, p.LeftLimit * 0.1f + kEdgeMargin);
          right = std::min(right, p.RightLimit * 0.1f - kEdgeMargin);
        }
        const int j = line.Next(i);
        if (j == i) break;
        walked += (line[j].Position - p.Position).Length();
        i = j;
      }
      if (left > right) left = right = 0.5f * (left + right);
      if (left < -1e8f) left = -40.0f, right = 40.0f;  // a line without edges: a narrow road
    }
    float wanted = 0.0f;
    const bool blocked = careful_ && !ChooseAim(corridor, left, right, offset_, wanted);
    if (!blocked && std::fabs(wanted - offset_) > kPassGap) ++swerves_;
    // After backing off the driver tries the other side, pushing past
    // whatever is there if it must.
    const bool detour = detour_ > 0.0f;
    if (detour) {
      detour_ -= dt;
      wanted = std::clamp(detourOffset_, left, right);
    }
    // The aim moves sideways at a pace the car can follow.
    const float pace = (3.0f + speed * 0.3f) * kUnitsPerMetre * dt;
    offset_ += std::clamp(wanted - offset_, -pace, pace);

    const float lookAhead = std::clamp(speed * 0.6f, 9.0f, 40.0f) * kUnitsPerMetre;
    int target = here;
    for (float walked = 0.0f; walked < lookAhead;) {
      const int j = line.Next(target);
      if (j == target) break;
      walked += (line[j].Position - line[target].Position).Length();
      target = j;
    }
    const TrackPoint& tp = line[target];
    const Triple aim = tp.Position + tp.Orientation.Column(0) * offset_ - car.Position;
    const float side = aim.Dot(car.Matrix.Right());
    const float forward = aim.Dot(car.Matrix.Forward());
    const float angle = std::atan2(side, forward);
    float steer = std::clamp(angle * 2.5f, -1.0f, 1.0f);

    // The speed the road ahead allows: each curve's own limit, raised by the
    // braking distance to it.
    float allowed = topSpeed_;
    float distance = 0.0f;
    for (int i = here, k = 0; k < line.count && distance < 1500.0f; ++k) {
      const float r = line.Radius(i);
      if (r > 1.0f) {
        const float v = std::sqrt(kLateralGrip * r);
        allowed = std::min(allowed, std::sqrt(v * v + 2.0f * kBraking * distance / kUnitsPerMetre));
      }
      const int j = line.Next(i);
      if (j == i) break;
      distance += (line[j].Position - line[i].Position).Length();
      i = j;
    }
    // No room to pass: no faster than the nearest one in the way allows
    // before reaching it.
    if (blocked && !detour) {
      ++heldBack_;
      for (const Obstacle& o : corridor) {
        if (o.along <= selfAlong) continue;
        if (std::fabs(o.offset - selfOffset) >= kPassGap && std::fabs(o.offset - offset_) >= kPassGap) continue;
        const float gap = std::max((o.along - selfAlong) / kUnitsPerMetre - 8.0f, 0.0f);
        const float v = std::max(o.speed, 0.0f);
        allowed = std::min(allowed, std::sqrt(v * v + 2.0f * kBraking * gap));
      }
    }
    if (careful_ && !blocked && !detour) allowed = PassingSpeed(corridor, selfAlong, selfOffset, allowed);
    // Far off the heading the car must slow to turn at all.
    if (std::fabs(angle) > 0.6f) allowed = std::min(allowed, 8.0f);
    const bool backwards = forward < 0.0f && std::fabs(angle) > 2.0f;
    bool throttle = speed < allowed;
    bool brake = speed > allowed + 2.0f;
    if (backwards && speed < 3.0f) brake = false;
    // Standing behind something that does not move counts as stuck too.
    Decide(car, angle, steer, throttle, brake, dt, blocked);
  }

  // Toward the next waypoint the car has to pass, slowing before it as the
  // turn to the one after asks.
  void DriveToWaypoints(const CarRecord& car, float dt) {
    const std::vector<Checkpoint>& gates = Tracks.Checkpoints;
    const int count = static_cast<int>(gates.size());
    const int next = std::clamp(car.Race.CurrentGate + 1, 0, count - 1);
    const Triple aim = gates[static_cast<std::size_t>(next)].Position - car.Position;
    const float side = aim.Dot(car.Matrix.Right());
    const float ahead = aim.Dot(car.Matrix.Forward());
    const float angle = std::atan2(side, ahead);
    float steer = std::clamp(angle * 2.5f, -1.0f, 1.0f);
    // The turn at the waypoint: from the way in to the way on to the next.
    float turn = 0.0f;
    if (next + 1 < count) {
      const Triple on = gates[static_cast<std::size_t>(next + 1)].Position - gates[static_cast<std::size_t>(next)].Position;
      const float a = aim.Length(), b = on.Length();
      if (a > 1.0f && b > 1.0f) turn = std::acos(std::clamp(aim.Dot(on) / (a * b), -1.0f, 1.0f));
    }
    const float atGate = std::clamp(30.0f * (1.0f - turn / 2.0f), 8.0f, 30.0f);
    float allowed = std::sqrt(atGate * atGate + 2.0f * kBraking * aim.Length() / kUnitsPerMetre);
    if (std::fabs(angle) > 0.6f) allowed = std::min(allowed, 8.0f);
    const float speed = car.Speed;
    bool throttle = speed < allowed;
    bool brake = speed > allowed + 2.0f;
    Decide(car, angle, steer, throttle, brake, dt);
  }

  // The last word before the keys: a car that stands while it wants to go
  // backs off for a moment, turning its nose toward the aim; the keyboard
  // steers all or nothing, a frame ahead, and leaves an error alone that a
  // frame's press would overshoot, so the car does not weave (KeyboardKey).
  void Decide(const CarRecord& car, float angle, float steer, bool throttle, bool brake, float dt,
              bool heldBack = false) {
    const float speed = car.Speed;
    if (!careful_) {
      stuck_ = throttle && speed < 0.5f ? stuck_ + dt : 0.0f;
      if (!pad_) steer = KeyboardKey(angle, speed, dt);
      Apply(steer, throttle, brake);
      return;
    }
    const bool rollingBack = car.Velocity.Dot(car.Matrix.Forward()) < 0.0f;
    if (backOff_ > 0.0f) {
      backOff_ -= dt;
      stuck_ += dt;
      // The brake key held from a stand reverses; steering the other way
      // round swings the nose toward the aim. Every second try in a row
      // swings it the other way, in case the first way is the blocked one.
      const float away = angle > 0.0f ? -1.0f : 1.0f;
      Apply(tries_ % 2 == 1 ? away : -away, false, true);
      bearingValid_ = false;
      return;
    }
    // Held at the start the car stands as it should.
    const bool held = (car.Status & kCarStatusHeld) != 0;
    if ((throttle || heldBack) && std::fabs(speed) < kStuckSpeed && !held) {
      stuck_ += dt;
      standing_ += dt;
    } else {
      standing_ = 0.0f;
      if (speed > 2.0f * kStuckSpeed && !rollingBack) stuck_ = 0.0f;
      if (speed > 5.0f * kStuckSpeed && !rollingBack) tries_ = 0;
    }
    if (standing_ > (throttle ? kStuckBeforeBackOff : kWaitBeforeBackOff)) {
      standing_ = 0.0f;
      ++tries_;
      ++recoveries_;
      // Whatever held the car is on the side it was heading for: the next
      // try aims past the line on the other side for a while, pushing past
      // whatever stands there if it must.
      detourOffset_ = selfOffset_ > 0.0f ? -kPassGap : kPassGap;
      // Backing off first takes the port's automatic reverse (the brake held
      // from a stand); without it the driver just pushes on.
      const bool reverses = GameOptions.PadAutoReverse[std::clamp(port_, 0, kControllerPorts - 1) + 1];
      backOff_ = reverses ? kBackOffTime * static_cast<float>(std::min(tries_, 3)) : 0.0f;
      detour_ = backOff_ + 3.0f;
      if (reverses) {
        // Let go first: the automatic reverse takes a fresh press of the brake.
        Apply(0.0f, false, false);
        bearingValid_ = false;
        return;
      }
    }
    if (!pad_) steer = KeyboardKey(angle, speed, dt);
    Apply(steer, throttle, brake);
  }

 public:
  // The arrow key a player presses for the frame (-1 left, 0 none, +1
  // right), given the aim's bearing from the car's heading now and at the
  // frame before (rad, + to the right; NaN when there was none), the car's
  // speed (m/s) and the frame's length (s). The keyboard steers all or
  // nothing and the game reads the keys once a frame, so at long frames one
  // frame's press turns the car a long way (FramePressTurn). The driver
  // looks a frame ahead: the bearing goes on moving across the windscreen as
  // it moved since the last frame. It presses the key toward the aim when
  // that bearing lies off by more than the small error it leaves alone and
  // by more than a share of the turn a frame's press gives: for less, the
  // press would swing the car past the aim and the next frame's the other
  // way, a weave that grows with the frame's length.
  static int KeyboardKey(float bearing, float before, float speed, float dt) {
    float ahead = bearing;
    if (!std::isnan(before)) ahead += std::clamp(bearing - before, -kMostBearingMove, kMostBearingMove);
    const float band = std::max(kKeyDeadBand, kPressShare * FramePressTurn(speed, dt));
    if (std::fabs(ahead) <= band) return 0;
    return ahead > 0.0f ? 1 : -1;
  }
  // The heading (rad) one frame's press of an arrow key turns the car by at
  // this speed (m/s): the keys' steering ramps to full lock and back at
  // kKeyRamp a second (its square steers), and full lock turns the car at
  // about kPressYawRate (at a crawl, as the wheels' lock allows).
  static float FramePressTurn(float speed, float dt) {
    const float yawRate = std::min(kPressYawRate, std::max(speed, 0.0f) * kFullLockCurvature);
    const float rise = 1.0f / kKeyRamp;
    float lockSeconds;
    if (dt >= rise) {
      lockSeconds = dt - rise + 2.0f * rise / 3.0f;
    } else {
      const float peak = dt * kKeyRamp;
      lockSeconds = 2.0f * peak * peak * dt / 3.0f;
    }
    return yawRate * lockSeconds;
  }
  static constexpr float kKeyDeadBand = 0.03f;        // rad of bearing left alone
  static constexpr float kPressShare = 0.35f;         // of a press's turn, left alone
  static constexpr float kMostBearingMove = 0.3f;     // rad a frame the look ahead counts
  static constexpr float kKeyRamp = 8.0f;             // the keys' steering, full lock a second
  static constexpr float kPressYawRate = 0.8f;        // rad/s the car's heading turns at the keys' full lock
  static constexpr float kFullLockCurvature = 0.25f;  // 1/m at full lock, at a crawl

 private:
  // The key for the frame; the bearing is kept for the next.
  float KeyboardKey(float angle, float speed, float dt) {
    const int key = KeyboardKey(angle, bearingValid_ ? bearing_ : std::nanf(""), speed, dt);
    bearing_ = angle;
    bearingValid_ = true;
    return static_cast<float>(key);
  }

  void Apply(float steer, bool throttle, bool brake) {
    steer_ = steer;
    if (pad_) {
      pad_->Axis(0, static_cast<Sint16>(std::lround(std::clamp(steer, -1.0f, 1.0f) * 32767.0f)));
      if (throttle != throttle_) pad_->Button(0, throttle);
      if (brake != brake_) pad_->Button(1, brake);
    } else {
      const bool left = steer < 0.0f, right = steer > 0.0f;
      if (left != left_) PostKey(SDL_SCANCODE_LEFT, left);
      if (right != right_) PostKey(SDL_SCANCODE_RIGHT, right);
      if (throttle != throttle_) PostKey(SDL_SCANCODE_UP, throttle);
      if (brake != brake_) PostKey(SDL_SCANCODE_DOWN, brake);
      left_ = left;
      right_ = right;
    }
    throttle_ = throttle;
    brake_ = brake;
  }

  int port_;
  VirtualPad* pad_;
  bool enabled_ = true;
  bool careful_ = false;
  float topSpeed_ = 80.0f;
  float steer_ = 0.0f;
  bool left_ = false, right_ = false, throttle_ = false, brake_ = false;
  float stuck_ = 0.0f, standing_ = 0.0f, backOff_ = 0.0f;
  float offset_ = 0.0f, selfOffset_ = 0.0f;
  float detour_ = 0.0f, detourOffset_ = 0.0f;
  int recoveries_ = 0, swerves_ = 0, heldBack_ = 0, resets_ = 0;
  float roof_ = 0.0f;
  bool resetKey_ = false;
  int tries_ = 0;  // backing off in a row without getting under way
  float bearing_ = 0.0f;  // the aim's bearing the frame before (rad)
  bool bearingValid_ = false;
  std::vector<TrackPoint> line_;
  bool lineClosed_ = false;
  int lineIndex_ = -1;
};

// The sample content, made once per process by tools/makecontent and copied
// into each test's run folder.
inline const std::string& MadeContent() {
  static testsupport::TempDir made;
  static const bool ok = testsupport::MakeSampleContent(made.Path(), {"--no-film"});
  static const std::string empty;
  return ok ? made.Path() : empty;
}

// What the single race page is set to before Start (ChooseAndStartRace).
struct RaceChoice {
  int modeRow = 0;                 // row of the page's modes (table 202, 1:24); 0: the mode shown is kept
  std::string modeText;            // the mode as the page shows it ("Modus: " + this); empty: not checked
  int players = 1;                 // players the mode seats (2-4 in a split screen)
  int computers = 5;               // computer drivers (0-7)
  int laps = 2;                    // 1-9; 0: the laps shown are kept (a mission brings its own)
  int track = 1;                   // row of the page's tracks (20:1:18): 1 the circuit, 2 the open track; 0: kept
  int car = 0;                     // row of the page's cars (1:1:30): 3 the pickup with its trailer; 0: kept
  bool traffic = true;             // traffic on or off
  // The player's place on the grid (1 pole .. the racers): the racers
  // table's start positions of the player's row and the row holding that
  // place swap before Start. 0: as the data set has them (the player on pole).
  int playerStart = 0;
  // The automatic instant replays (crashes, jumps, drifts); off for a race
  // whose measure a replay would stop for its seconds. The replay button
  // plays either way.
  bool autoReplays = true;
  std::string loadingPicture;      // a picture of the loading page under this name; empty: none
};

class RaceFlowFixture : public TextureDeviceTest {
 protected:
  void SetUp() override {
    const std::string& made = MadeContent();
    ASSERT_FALSE(made.empty()) << "makecontent failed";
    std::error_code ec;
    std::filesystem::copy(made, dir_.Path(),
                          std::filesystem::copy_options::recursive | std::filesystem::copy_options::overwrite_existing,
                          ec);
    ASSERT_FALSE(ec) << ec.message();
    FakeNow() = 1000;
    plat::SetTickSourceForTest(FakeClock);
    Start(false, screenW_, screenH_);
    WNDCLASSA wc{};
    wc.lpfnWndProc = FlowWndProc;
    wc.lpszClassName = "RaceFlowWindow";
    RegisterClassA(&wc);
    window_ = CreateWindowExA(0, "RaceFlowWindow", "flow", 0, 0, 0, screenW_, screenH_, nullptr, nullptr, nullptr,
                              nullptr);
    VGK::CQ_Tokenizer::ResetOnceForTests();
    FrontEndMessageQueue.clear();
    RaceSession.EngineFree = 1;
    RaceSession.LoadFailed = 0;
    PlugKeyboard(true);
  }
  void TearDown() override {
    drivers_.clear();
    SetControllerWaitHookForTest(nullptr);
    GameWindowProcOn() = false;
    if (savedImpl_) FrontEndPlayer.Impl = savedImpl_;
    savedImpl_ = nullptr;
    UnloadRaceSession();
    if (controllers_) {
      HideKeyboard(false);
      for (SDL_Scancode k : {SDL_SCANCODE_LEFT, SDL_SCANCODE_RIGHT, SDL_SCANCODE_UP, SDL_SCANCODE_DOWN,
                             SDL_SCANCODE_ESCAPE})
        PostKey(k, false);
      ShutdownControllers();
      controllers_ = false;
      DisableSplitFakePC();
    } else {
      PlugKeyboard(false);
    }
    pads_.clear();
    if (sdlHeld_) SDL_QuitSubSystem(SDL_INIT_GAMECONTROLLER | SDL_INIT_JOYSTICK | SDL_INIT_EVENTS);
    sdlHeld_ = false;
    ActivePort = RequestedPort = -1;
    for (PortControlsRecord& p : PortControls) p = PortControlsRecord{};
    ActivePortControls = PortControlsRecord{};
    theVideoPlayer.Stop();
    theVideoPlayer.SetWindow(nullptr);
    if (player_) player_->Shutdown();
    player_.reset();
    if (window_) DestroyWindow(window_);
    UnregisterClassA("RaceFlowWindow", nullptr);
    QuickFrames(false);
    // A test that runs several races on one fixture (TearDown, SetUp) starts
    // each of them on the front end's frame length.
    frameMs_ = kFrameMs;
    TextureDeviceTest::TearDown();
    plat::SetTickSourceForTest(nullptr);
  }

  // A stand-in keyboard on port 0 without the input devices: the controller
  // check finds the player's device, nothing is read from it. Not for use
  // after StartControllers.
  void PlugKeyboard(bool in) {
    if (controllers_) return;
    static int token;
    PortInfos[0].Device = in ? reinterpret_cast<IDirectInputDevice8A*>(&token) : nullptr;
    PresentPorts[0] = PresentPortEntry{};
    if (in) {
      PresentPorts[0].Info = &PortInfos[0];
      SetActivePort(0);
      PortControls[0].Active = 1;
    }
  }
  // A virtual pad (or another kind of controller) for the next free port;
  // only before StartControllers.
  VirtualPad& AddPad(SDL_JoystickType type = SDL_JOYSTICK_TYPE_GAMECONTROLLER, int axes = 2) {
    if (!sdlHeld_) HoldSdl();
    pads_.push_back(std::make_unique<VirtualPad>(axes, 8, 1, type));
    return *pads_.back();
  }
  // The game's input devices as the program starts them: the keyboard on
  // port 0, the pads made so far on the next ports; from now on every frame
  // polls them as the main loop does.
  void StartControllers() {
    if (!sdlHeld_) HoldSdl();
    PlugKeyboard(false);
    InitControllers();
    controllers_ = true;
    GameWindowProcOn() = true;
    // The second poll after start-up takes stock of the ports.
    PollControllers(false);
    PollControllers(false);
    PollMenuInput();
    SetActivePort(0);
    PortControls[0].Active = 1;
  }
  // The game ended, whatever page is up (as when its window closes), and
  // started again on the same run folder: the race unloaded, the front end
  // and the controllers shut down, then both started as the program starts
  // them (the controllers read their bindings back), the intro skipped.
  void RestartGame() {
    const bool controllers = controllers_;
    UnloadRaceSession();
    theVideoPlayer.Stop();
    if (player_) player_->Shutdown();
    player_.reset();
    if (controllers) {
      ShutdownControllers();
      controllers_ = false;
      DisableSplitFakePC();
    }
    ActivePort = RequestedPort = -1;
    for (PortControlsRecord& p : PortControls) p = PortControlsRecord{};
    ActivePortControls = PortControlsRecord{};
    VGK::CQ_Tokenizer::ResetOnceForTests();
    FrontEndMessageQueue.clear();
    if (controllers) StartControllers();
    else PlugKeyboard(true);
    StartPlayer();
  }
  // The port of the n-th pad made (0 the first), -1 when it found none.
  static int PortOfPad(int n) {
    int seen = 0;
    for (int port = 0; port < kControllerPorts; ++port) {
      if (PortInfos[port].Kind != 1 || !PortInfos[port].Device) continue;
      if (seen++ == n) return port;
    }
    return -1;
  }
  // The keyboard's device taken away (and given back) as an unplugged
  // device would: the port reads as lost until it is back.
  void HideKeyboard(bool hidden) {
    if (!controllers_) {
      PlugKeyboard(!hidden);
      return;
    }
    if (hidden && PortInfos[0].Device) {
      hiddenKeyboard_ = PortInfos[0].Device;
      PortInfos[0].Device = nullptr;
    } else if (!hidden && hiddenKeyboard_) {
      PortInfos[0].Device = hiddenKeyboard_;
      hiddenKeyboard_ = nullptr;
    }
  }
  // Quick frames: the frames run all of the game's work but draw nothing
  // (the pictures' frames still draw), and the work that only feeds the
  // drawing and has settings to turn it off is off: the environment map's
  // faces and the cars' projected shadows. For long stretches of racing.
  void QuickFrames(bool on) {
    quick_ = on;
    plat::gfx::SkipDraws(on);
    FullDetail(!on);
  }
  // The length of the next frames on the fake clock (ms): kFrameMs unless
  // set; a race run at a lower frame rate simulates fewer, longer steps.
  void FrameLength(DWORD ms) { frameMs_ = ms; }
  DWORD FrameLength() const { return frameMs_; }
  // Drivers stepped every frame before the poll (not owned).
  void AddDriver(ScriptedDriver* d) { drivers_.push_back(d); }
  void RemoveDrivers() {
    for (ScriptedDriver* d : drivers_) d->Release();
    drivers_.clear();
  }

  // The player started on the front end's menu file, the intro skipped: the
  // main menu is up. Not skipped, the intro film is still playing over it.
  void StartPlayer(bool skipIntro = true) {
    player_ = std::make_unique<FlowPlayer>();
    player_->width = screenW_;
    player_->height = screenH_;
    // The game's window procedure hands keys to the one front-end player.
    if (!savedImpl_) savedImpl_ = FrontEndPlayer.Impl;
    FrontEndPlayer.Impl = player_.get();
    ASSERT_TRUE(player_->Start("FrontEnd\\runtime.mnu", nullptr, nullptr));
    player_->viewer.ShowDebugLines = false;
    theVideoPlayer.SetWindow(window_);
    Frames(2);
    if (!skipIntro) return;
    VideoWndProc(window_, WM_KEYDOWN, VK_SPACE, 0);
    Frames(30);
  }

  // One front-end frame as the main loop runs it: the pointer shown only
  // while the menus take input (so not over a race), the player's update,
  // the controllers' poll (with the real devices), then the screen with the
  // race.
  void Frame(bool render = true) {
    FakeNow() += frameMs_;
    SetMouseObjectVisible(&FrontEndPlayer, &bFrontEndInputEnable);
    ASSERT_TRUE(UpdatePlayerFrame(player_.get(), static_cast<int>(frameMs_))) << "the front end ended";
    if (controllers_) {
      for (ScriptedDriver* d : drivers_) d->Step(static_cast<float>(frameMs_) * 0.001f);
      PollControllers(false);
      PollMenuInput();
    }
    if (render) player_->viewer.Render();
  }
  void Frames(int n) {
    for (int i = 0; i < n && !HasFatalFailure(); ++i) Frame();
  }
  // Frames until pred() holds or max frames ran; true when it held.
  template <typename Pred>
  bool FramesUntil(Pred pred, int max) {
    for (int i = 0; i < max && !HasFatalFailure(); ++i) {
      if (pred()) return true;
      Frame();
    }
    return pred();
  }
  // A menu key. With StartControllers it is pressed on the keyboard and
  // reaches the player through the game's window procedure; otherwise it goes
  // straight into the player's key handler.
  void Key(int vk) {
    const SDL_Scancode sc = ScancodeOfKey(vk);
    if (controllers_ && sc != SDL_SCANCODE_UNKNOWN) {
      PressKey(sc, 1);
      return;
    }
    PlayerKeyHandler(WM_KEYDOWN, static_cast<WPARAM>(vk), 0, player_.get());
    Frames(1);
    PlayerKeyHandler(WM_KEYUP, static_cast<WPARAM>(vk), 0, player_.get());
    Frames(1);
  }
  // A key of the keyboard pressed for a few frames and let go, through the
  // window system (with StartControllers: the devices and the window both see it).
  void PressKey(SDL_Scancode scancode, int heldFrames = 2) {
    PostKey(scancode, true);
    Frames(heldFrames);
    PostKey(scancode, false);
    Frames(1);
  }
  // The window's point (pixels) at the centre of a front-end element, as
  // the player maps the window onto the project's display area; (-1, -1)
  // when there is no such element.
  SDL_Point ElementPoint(const std::string& name) {
    auto* element = dynamic_cast<VGK::CQ_Element*>(player_->project.FindObject(name));
    EXPECT_NE(element, nullptr) << name;
    if (!element) return SDL_Point{-1, -1};
    const VGK::BoundingBox b = element->GetBounds();
    return WindowPoint(b.X + b.Width / 2, b.Y + b.Height / 2);
  }
  // The window's point (pixels) over a point of the project's display area,
  // as the player maps the window onto that area.
  SDL_Point WindowPoint(float px, float py) {
    const VGK::DisplaySettings& display = player_->project.Display;
    const bool wide = ConfigSettings.Wide != 0;
    const VGK::ElementTriple& size = wide ? display.DisplaySize16x9 : display.DisplaySize4x3;
    const VGK::ElementTriple& offset = wide ? display.DisplayOffset16x9 : display.DisplayOffset4x3;
    return SDL_Point{static_cast<int>((px - offset.X) * static_cast<float>(screenW_) / size.X),
                     static_cast<int>((py - offset.Y) * static_cast<float>(screenH_) / size.Y)};
  }
  // The mouse moved to a point of the window, and its left button pressed
  // or let go there, as the window system reports them.
  void PostMouseMove(SDL_Point p) {
    SDL_Event e{};
    e.type = SDL_MOUSEMOTION;
    e.motion.windowID = SDL_GetWindowID(plat::GetSDLWindow(window_));
    e.motion.x = p.x;
    e.motion.y = p.y;
    SDL_PushEvent(&e);
  }
  void PostMouseButton(SDL_Point p, bool down) {
    SDL_Event e{};
    e.type = down ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP;
    e.button.windowID = SDL_GetWindowID(plat::GetSDLWindow(window_));
    e.button.button = SDL_BUTTON_LEFT;
    e.button.state = down ? SDL_PRESSED : SDL_RELEASED;
    e.button.clicks = 1;
    e.button.x = p.x;
    e.button.y = p.y;
    SDL_PushEvent(&e);
  }
  // How a click follows the mouse's move onto its element: Steady, with
  // frames between the move, the press and the release; Quick, the press in
  // the same frame as the move (no frame between), the release frames later;
  // OnePump, the move, the press and the release all in one frame, as a slow
  // frame gathers them.
  enum class ClickPace { Steady, Quick, OnePump };
  // The mouse moved onto an element and its left button pressed and let go
  // there; two frames run after the release.
  void ClickOn(const std::string& name, ClickPace pace = ClickPace::Steady) {
    const SDL_Point p = ElementPoint(name);
    if (p.x < 0) return;
    PostMouseMove(p);
    if (pace == ClickPace::Steady) Frames(2);
    PostMouseButton(p, true);
    if (pace != ClickPace::OnePump) Frames(2);
    PostMouseButton(p, false);
    Frames(2);
  }
  // The left button pressed and let go where the mouse rests (no move in
  // between): two frames after the press and two after the release.
  void ClickInPlace(SDL_Point p) {
    PostMouseButton(p, true);
    Frames(2);
    PostMouseButton(p, false);
    Frames(2);
  }
  std::string Top() const {
    return player_->project.OpenDialogs.empty() ? std::string() : player_->project.OpenDialogs.back();
  }
  std::string Focus() const { return player_->processor.Ports[1].Focus; }
  VGK::CQ_NDDataSet& Data() { return player_->project.GetDataSet(); }
  int CellInt(int t, int c, int r) { return VGK::GetCellInt(Data(), t, r, c); }
  std::string CellText(int t, int c, int r) { return VGK::GetCellText(Data(), t, r, c); }
  std::string Shown(const std::string& name) {
    auto* t = dynamic_cast<VGK::CQ_Text*>(player_->project.FindObject(name));
    return t ? t->GetString() : std::string("<no text " + name + ">");
  }
  bool Visible(const std::string& name) {
    auto* e = dynamic_cast<VGK::CQ_Element*>(player_->project.FindObject(name));
    return e && e->IsVisible();
  }
  void FocusDownTo(const std::string& name) {
    for (int i = 0; i < 14 && Focus() != name; ++i) Key(VK_DOWN);
    ASSERT_EQ(Focus(), name) << "on " << Top();
  }
  // From the main menu: the single race page set to the choice (mode,
  // track, computer drivers, laps, traffic), Start, the loading page, then
  // frames until the race page is up with the race loaded.
  void ChooseAndStartRace(const RaceChoice& c) {
    ChooseRace(c);
    if (HasFatalFailure()) return;
    StartChosenRace(c);
  }
  // From the main menu: the single race page set to the choice, the focus
  // on Start.
  void ChooseRace(const RaceChoice& c) {
    ASSERT_EQ(Top(), "Hauptmenue");
    if (!c.autoReplays) SwitchAutoReplays(false);
    if (HasFatalFailure()) return;
    FocusDownTo("HmRennen");
    Key(VK_RETURN);
    Frames(20);
    ASSERT_EQ(Top(), "Rennen");
    if (c.modeRow > 0) {
      // The mode stands above the track, where the page starts.
      ASSERT_EQ(Focus(), "RnStrecke");
      Key(VK_UP);
      ASSERT_EQ(Focus(), "RnModus");
      for (int i = 0; i < 12 && CellInt(202, 1, 24) != c.modeRow; ++i) Key(VK_RETURN);
      ASSERT_EQ(CellInt(202, 1, 24), c.modeRow);
    }
    if (!c.modeText.empty()) {
      EXPECT_EQ(Shown("RnModus"), "Modus: " + c.modeText);
    }
    if (c.track > 0 && CellInt(20, 1, 18) != c.track) {
      FocusDownTo("RnStrecke");
      for (int i = 0; i < 4 && CellInt(20, 1, 18) != c.track; ++i) Key(VK_RETURN);
      ASSERT_EQ(CellInt(20, 1, 18), c.track);
    }
    if (c.car > 0 && CellInt(1, 1, 30) != c.car) {
      FocusDownTo("RnAuto");
      for (int i = 0; i < 8 && CellInt(1, 1, 30) != c.car; ++i) Key(VK_RETURN);
      ASSERT_EQ(CellInt(1, 1, 30), c.car);
    }
    FocusDownTo("RnGegner");
    for (int i = 0; i < 10 && CellInt(3, 1, 5) != c.computers + 1; ++i) Key(VK_RETURN);
    EXPECT_EQ(Shown("RnGegner"), "Gegner: " + std::to_string(c.computers));
    Key(VK_DOWN);
    ASSERT_EQ(Focus(), "RnRunden");
    for (int i = 0; i < 10 && c.laps > 0 && CellInt(3, 1, 4) != c.laps; ++i) Key(VK_RETURN);
    if (c.laps > 0) {
      EXPECT_EQ(Shown("RnRunden"), "Runden: " + std::to_string(c.laps));
    }
    const std::string traffic = c.traffic ? "Verkehr: an" : "Verkehr: aus";
    if (Shown("RnVerkehr") != traffic) {
      FocusDownTo("RnVerkehr");
      for (int i = 0; i < 3 && Shown("RnVerkehr") != traffic; ++i) Key(VK_RETURN);
    }
    EXPECT_EQ(Shown("RnVerkehr"), traffic);
    if (c.playerStart > 0) PlayerStartsAt(c.playerStart, c.players + c.computers);
    FocusDownTo("RnStart");
  }
  // The page has no choice of the grid: the racers table (7) holds each
  // racer's start position in column 2, the player in row 1. The player's
  // and that of the racer holding `place` swap.
  void PlayerStartsAt(int place, int racers) {
    ASSERT_GE(place, 1);
    ASSERT_LE(place, racers);
    const int mine = CellInt(7, 2, 1);
    for (int row = 2; row <= racers; ++row) {
      if (CellInt(7, 2, row) != place) continue;
      ASSERT_TRUE(VGK::SetCellInt(Data(), 7, row, 2, mine));
      break;
    }
    ASSERT_TRUE(VGK::SetCellInt(Data(), 7, 1, 2, place));
  }
  // From the main menu: the automatic instant replays switched on or off on
  // the options page as a player does, back on the main menu.
  void SwitchAutoReplays(bool on) {
    ASSERT_EQ(Top(), "Hauptmenue");
    FocusDownTo("HmOptionen");
    Key(VK_RETURN);
    Frames(30);
    ASSERT_EQ(Top(), "Optionen");
    // The last row of the right column: beside Back.
    FocusDownTo("OpZurueck");
    Key(VK_RIGHT);
    ASSERT_EQ(Focus(), "OpWiederholung");
    const std::string shown = on ? "Auto-Wiederholung: an" : "Auto-Wiederholung: aus";
    for (int i = 0; i < 2 && Shown("OpWiederholung") != shown; ++i) Key(VK_RETURN);
    ASSERT_EQ(Shown("OpWiederholung"), shown);
    Key(VK_ESCAPE);
    Frames(30);
    ASSERT_EQ(Top(), "Hauptmenue");
  }
  // From the options page: the controls page, across from the left column's
  // last switch.
  void OpenControlsPage() {
    ASSERT_EQ(Top(), "Optionen");
    FocusDownTo("OpSchaden");
    Key(VK_RIGHT);
    for (int i = 0; i < 4 && Focus() != "OpSteuerung"; ++i) Key(VK_UP);
    ASSERT_EQ(Focus(), "OpSteuerung");
    Key(VK_RETURN);
    Frames(30);
    ASSERT_EQ(Top(), "Steuerung");
    ASSERT_EQ(Focus(), "StPort");
  }
  // Start pressed on the race page ChooseRace set up: the loading page,
  // then frames until the race page is up with the race loaded.
  void StartChosenRace(const RaceChoice& c) {
    ASSERT_EQ(Focus(), "RnStart");
    Key(VK_RETURN);
    EXPECT_EQ(Top(), "LadeSeite");
    if (!c.loadingPicture.empty()) Picture(c.loadingPicture);
    WaitForPage("LoadReadyRace");
    ASSERT_EQ(Top(), "RennSeite");
    // A split race is the players' alone: the page's computer drivers stay out.
    ASSERT_EQ(CarCount, (c.players > 1 ? 0 : c.computers) + c.players);
    if (c.laps > 0) {
      EXPECT_EQ(RaceSetup.Laps, c.laps);
    }
  }
  // The points of a track file of the run's content ("<scenario>_0<track>.trk"
  // of the first scenario that has it); false when there is none.
  bool ContentTrack(int track, TrackFile& file) {
    namespace fs = std::filesystem;
    std::error_code ec;
    const std::string name = "_0" + std::to_string(track) + ".trk";
    for (const fs::directory_entry& scenario : fs::directory_iterator(fs::path(dir_.Path()) / "Scenarios", ec)) {
      const fs::path tracks = scenario.path() / "V1" / "Tracks";
      const fs::path path = tracks / (scenario.path().filename().string() + name);
      const std::string bytes = testsupport::ReadFile(path.string());
      if (bytes.empty()) continue;
      return ParseTrackFile(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size(), file,
                            path.string().c_str());
    }
    return false;
  }

  // Frames until the race hands the page to the front end (a load runs on its
  // thread). While the loader works no frame runs: the loader reads the clock
  // as it finishes and the race's first frames take their length from it, so
  // frames run meanwhile (as many as the machine's speed allows) would start
  // the race differently from run to run. They would only draw the loading
  // page besides. A race's loader lets go of the loading flag a moment
  // before it marks the race as running (or the load as failed): a frame in
  // between would move the clock without running the race.
  void WaitForPage(const std::string& page) {
    for (int i = 0; i < 100 && !RaceSession.LoaderThread && CellText(3, 2, 1) != page; ++i) Frames(1);
    const auto loading = [] {
      return RaceSession.Loading.load(std::memory_order_acquire) ||
             (!RaceSession.Running.load(std::memory_order_acquire) &&
              !RaceSession.LoadFailed.load(std::memory_order_acquire));
    };
    for (int i = 0; i < 60000 && RaceSession.LoaderThread && loading(); ++i) Sleep(5);
    for (int i = 0; i < 3000 && CellText(3, 2, 1) != page; ++i) {
      Frames(1);
      Sleep(5);
    }
    ASSERT_EQ(CellText(3, 2, 1), page);
    Frames(2);
  }
  // The screen as the next frame draws it.
  std::vector<std::uint32_t> Screen() {
    player_->viewer.RequestScreenshot("flow.bmp");
    plat::gfx::SkipDraws(false);
    FullDetail(true);
    Frames(1);
    FullDetail(!quick_);
    plat::gfx::SkipDraws(quick_);
    const std::string bmp = testsupport::ReadFile(dir_.Path() + "/flow.bmp");
    std::vector<std::uint32_t> px;
    const int w = screenW_, h = screenH_;
    EXPECT_GE(bmp.size(), 54u + 3u * w * h);
    if (bmp.size() < 54u + 3u * w * h) return px;
    px.resize(static_cast<std::size_t>(w) * h);
    for (int row = 0; row < h; ++row)
      for (int col = 0; col < w; ++col) {
        const std::size_t at = 54 + (static_cast<std::size_t>(h - 1 - row) * w + col) * 3u;
        px[static_cast<std::size_t>(row) * w + col] = 0xFF000000u | (static_cast<std::uint8_t>(bmp[at + 2]) << 16) |
                                                       (static_cast<std::uint8_t>(bmp[at + 1]) << 8) |
                                                       static_cast<std::uint8_t>(bmp[at]);
      }
    return px;
  }
  // The screen as build/test/pictures/<name>.tga; the pixels are returned.
  std::vector<std::uint32_t> Picture(const std::string& name) {
    std::vector<std::uint32_t> px = Screen();
    if (!px.empty()) testsupport::SavePicture(name, screenW_, screenH_, px);
    return px;
  }

  std::unique_ptr<FlowPlayer> player_;
  HWND window_ = nullptr;
  // The window's and the screen's size: kW x kH unless a fixture sets
  // another before SetUp.
  int screenW_ = kW, screenH_ = kH;

 private:
  // The draw settings as the game has them (full), or with the drawing-only
  // work that quick frames skip turned off; the game's values come back.
  void FullDetail(bool full) {
    if (full && detailKept_) {
      ConfigSettings.EnvMode = keptEnvMode_;
      ConfigSettings.CarShadow3D = keptCarShadow_;
      detailKept_ = false;
    } else if (!full && !detailKept_) {
      keptEnvMode_ = ConfigSettings.EnvMode;
      keptCarShadow_ = ConfigSettings.CarShadow3D;
      ConfigSettings.EnvMode = 0;
      ConfigSettings.CarShadow3D = 0;
      detailKept_ = true;
    }
  }
  void HoldSdl() {
    // The test's own hold on the joystick subsystem keeps its virtual pads
    // alive while the controllers start and stop.
    ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_EVENTS | SDL_INIT_JOYSTICK | SDL_INIT_GAMECONTROLLER), 0);
    sdlHeld_ = true;
  }

  bool controllers_ = false;
  bool sdlHeld_ = false;
  bool quick_ = false;
  bool detailKept_ = false;
  int keptEnvMode_ = 0, keptCarShadow_ = 0;
  DWORD frameMs_ = kFrameMs;
  IDirectInputDevice8A* hiddenKeyboard_ = nullptr;
  CMOSKPlayerimpl* savedImpl_ = nullptr;
  std::vector<std::unique_ptr<VirtualPad>> pads_;
  std::vector<ScriptedDriver*> drivers_;
};

}  // namespace raceflow
