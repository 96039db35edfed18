// The instrument cluster of a race view: speedometer and rev counter in
// the right, compact, centre and split-screen layouts, the boost bar, the
// shift lamp, the status lamps and the damage-limit replay request.
// `LoadTachoTextures` (declared in Hud.h) loads the faces the player's car
// names.
#pragma once
#include "platform/D3D9.h"

#include <cstdint>
#include <string>

struct IDirect3DTexture9;

// Rev and speed scales (full scale of the needle) by scale index; index 0 is
// never used, 0 is returned outside the table.
float TachoRevScale(int index);                 // 1..6, rpm
float TachoSpeedScale(int index, bool mph);     // 1..5 km/h, 1..4 mph

// The scale indices of a car's gauge values: the gauge style clamped to
// 1..6; the km/h scale clamped to 1..5 or the mph scale clamped to 1..4.
int TachoRevIndex(int gaugeStyle);
int TachoSpeedIndex(int kmhScale, int mphScale, bool mph);

// The instrument faces and the index each was loaded for (-1: none). The
// textures live in the race display's SpeedometerTextures slots (slot 0, the
// arc gauge's and needles' texture, holds the small face), so the device
// release frees them; a freed face counts as not loaded.
struct TachoTexture {
  IDirect3DTexture9* Texture = nullptr;
  std::int32_t Index = -1;
};
struct TachoTextureSet {
  TachoTexture RevFace, SpeedFace, SmallFace, CompactFace;
  IDirect3DTexture9* RightBackground = nullptr;
  IDirect3DTexture9* CentreBackground = nullptr;
};
extern TachoTextureSet TachoTextures;
// The file names ("stdstuff\tachos\..." with ".tga") of the faces.
std::string TachoRevFaceName(int revIndex);
std::string TachoSpeedFaceName(int speedIndex, bool mph);
std::string TachoSmallFaceName(int revIndex);
std::string TachoCompactFaceName(bool mph);
// Releases every instrument texture (race unload, device release).
void ReleaseTachoTextures();

// The limiter stop of both needles: 2.55 + 0.1 x w, w a triangle of
// frac(clock x 10) between 0 and 0.5 (trembles between 2.55 and 2.60).
float NeedleStop(float animClock);
// Needle angles in radians, capped at the limiter stop.
float RevNeedleAngle(float rpm, int revIndex, float animClock);
float SpeedNeedleAngle(float speedMs, int speedIndex, bool mph, float animClock);

// The colour of the speed text: light blue; in a speed race green above
// 1.1 x the threshold, else red blinking with the race time. The shadowed
// text draw scales it by the global fade alpha.
D3DCOLOR SpeedTextColour(int raceType, float speedMs, float speedThreshold, float totalRaceTime);
D3DCOLOR GearTextColour();
// The gear character code in the big font: the digit, or 60 - gear.
int GearCharacter(int gear);

// The damage-limit check of the right (floor compare) and centre clusters:
// requests the instant replay once per car and race. Returns true when it
// requested one this call.
bool CheckDamageLimit(int car, bool floorCompare);

// Status lamp `lamp` (0..7) of the cluster of `viewMode`; other indices draw nothing.
void DrawInstrumentLamp(int lamp, int viewMode, D3DCOLOR colour);

// The instrument step of the heads-up display for `car` of the current
// camera: the split-screen cluster in a split-screen race, otherwise the
// layout of `viewMode` (1, 2 right; 3 compact; 0, 4 centre; 5 none; a
// negative view mode counts as 1).
void DrawInstruments(int car, int viewMode, bool splitScreen);
