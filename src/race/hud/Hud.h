// The heads-up display of the race views: the boxes of each view by race
// type, the direction signs, the turn-back warning, the instruments, the
// messages and notices, the cheat confirmations and the full-view fades.
#pragma once
#include "platform/D3D9.h"

#include <cstdint>

// An opponent is close behind the camera's car: the race frame adds the mirror.
extern std::uint8_t CloseOpponent;
// The player's controls passed to another car (contact race); the rules'
// hand-over byte under the display's name.
extern std::uint8_t& CarSwitched;
// A contact race handed the player's role to the next car: no display then.
// The race's ContactHandOverDone under the display's name.
extern std::uint8_t& ContactHandOver;
// Seconds since the place board was (re)started.
extern float PlaceBoardTimer;
extern float PlaceBoardScroll;
// The full-size direction sign is drawn in this view: no turn-back warning.
extern std::uint8_t SignShown;
// The two samples of the time-left ticks (slow, fast), filled by the race
// sound loader; -1 none.
extern std::int32_t HudTickSamples[2];
// The looping tick voice (-1 none) and the whole second last announced.
extern std::int32_t TickVoice;
extern std::int32_t TickSecond;
// Set while the route-path black dip must not clear the route path again.
extern std::uint8_t RouteClearGuard;

// The heads-up display of the current view.
void DrawHud();
// The drivers' names over the cars (its switch is never on).
void DrawNameTags();
// The small full-screen fades, once per frame after the views (per view in split screen).
void DrawBlackDip();
void DrawResetFade();
void DrawViewportFlash();
// Tab: the place board fades in again.
void RestartPlaceBoardFade();
// The display's state at each race start.
void ResetHudState();
// The race ends or is unloaded: the tick voice stops and the tuning a cheat
// changed goes back.
void EndHudRace();
// The tachometer textures of the player's car.
void LoadTachoTextures();

// The elements a view can show (a bit set).
enum HudElement : std::uint32_t {
  PlaceBox = 1u << 0,
  LapTimeBox = 1u << 1,
  CheckpointBox = 1u << 2,
  BestLapBox = 1u << 3,
  LapFlashBox = 1u << 4,
  DamageBox = 1u << 5,
  HitsBox = 1u << 6,
  DistanceBox = 1u << 7,
  OpponentDamageList = 1u << 8,
  SpeedTrapPanel = 1u << 9,
  LapsBox = 1u << 10,
  ProgressBox = 1u << 11,
  MiniMap = 1u << 12,
  GateBox = 1u << 13,
  TimeLeftBox = 1u << 14,
  DirectionSigns = 1u << 15,
  CheckpointMarker = 1u << 16,
};
constexpr std::uint32_t kAllHudElements = (1u << 17) - 1;

// What decides a view's element set.
struct HudElementInputs {
  std::int32_t RaceType = 0;
  bool Closed = true;          // the track's point line is a closed loop
  std::int32_t Laps = 1;
  std::int32_t CarsRacing = 1; // cars in the race
  bool SignsEnabled = false;   // the race start enabled the signs and the track has points
  bool DamageGoal = false;     // goal 11 enabled and no car switch
  bool SplitScreen = false;
  bool FakeDisplay = false;
};
std::uint32_t HudElementSet(const HudElementInputs& in);
// The inputs of the running race's element set.
HudElementInputs RaceHudElementInputs();
// The running race shows the place box (more than one car racing, and a race
// type that shows places).
bool PlaceDisplayEnabled();

// True when a zone's 16-bit key range [from, to] (wrapped when from > to)
// comes within 5 of key.
bool ZoneKeyTouches(std::uint16_t from, std::uint16_t to, int key);
// The distance (units) from `from` forward to `to` along a track of `length`.
float TrackDistanceAhead(float from, float to, float length);

// The time-left box's colour for t seconds left.
D3DCOLOR TimeLeftColour(float t, bool finished);
// The time-left ticks of a frame (start, switch and stop the looping voice).
void UpdateTimeLeftTicks(float t, D3DCOLOR colour);
// Stops the looping tick voice (the box is not drawn this frame).
void StopTimeLeftTicks();
