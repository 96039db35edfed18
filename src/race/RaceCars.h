// The race's own values per car that the simulation step, the cameras and
// the rules keep beside the car record: one entry per Cars entry, cleared at
// every race load and restart (ResetRaceCars).
#pragma once
#include "system/Math3D.h"
#include "vehicles/Cars.h"

#include <cstdint>

struct RaceCarRecord {
  // Out of the race (wrecked, eliminated, disqualified) and why; reason 3
  // lets a human-controlled car roll without the brake.
  std::uint8_t OutOfRace = 0;
  std::int16_t OutReason = 0;
  // 0..1 levels the pad rumble plays.
  float TyreStress = 0;
  float CrashRumble = 0;
  // Seconds off the track; the reset fade (the car's reset countdown,
  // Resets.Countdown) starts after 10.
  float OffTrackTime = 0;
  // The chase camera's lift out of the ground: it keeps the chase view while
  // it runs.
  float ResetFade = 0;
  // The position ahead of the car on the track, queried every step.
  TrackPosition Ahead;

  // Camera values of the car's chase camera.
  std::uint8_t ChaseCut = 0;  // the car was put somewhere else: start behind it
  Triple ChasePoint;
  std::int32_t ChaseState = 0;  // 0 normal, 1 starting a lift, 2 lifting
  Triple EasedUp{0.0f, 1.0f, 0.0f};
  float SpeedZoom = 0;
  float BoostZoom = 0;
  float HitValue = 0;  // 0..2: the hit zoom, rising and falling through 1 (FeelCrash)
  float ForcedChaseTimer = 0;
  Triple FlyByOffset{0.0f, 0.0f, -200.0f};

  // What the heads-up display keeps per car between frames.
  float SignFade = 0;             // 0..1
  std::int32_t SignCode = 0;      // the sign last due (kept while it fades out)
  float TurnBackTimer = 0;        // s; set by the race rules, counted down by the display
  std::int32_t CountdownState = -1;  // the start number shown, or -1..-5 after "GO!"
  float SwitchFade = 0;           // s; the black dip of a car switch or route path
  float OutNoticeTimer = 0;       // s since the out-of-race notice began
  std::uint8_t MissionEnded = 0;  // the mission is decided: no out notice, no goal marker
};

extern RaceCarRecord RaceCars[kMaxCars];
// Draw sway values per car (x, y, z) computed for the views.
extern float CarSway[kMaxCars][3];

// Every entry back to its start values.
void ResetRaceCars();
// The player slot of car j (0 the single player, a split-screen racer's ID),
// or -1 for a computer car or an index outside the table.
int CarPlayerSlot(int j);
// A crash of the car at impact speed s (m/s), as the crash contacts report
// it: the pad's crash rumble rises with the impact (full at 20 m/s), and a
// hard one (10 m/s and more) starts the camera's hit zoom unless one runs.
void FeelCrash(CarRecord& car, float s);
// The car was put back or launched somewhere else: its chase camera starts
// again straight behind it, not along the way to where the car was.
void CutChaseCamera(const CarRecord& car);
// The hit zoom's course: 0.5 s from 0 through 1 to 2, then it ends (0).
void AdvanceHitZoom(RaceCarRecord& rc, float dt);

// The controller port (0..3) of a player slot: slot 0 uses the active port,
// slot s port s - 1; -1 when there is none.
int SlotPort(int slot);
