/*
 * Draws the speedometer and rev counter clusters and manages their face textures.
 * LoadTachoTextures picks the faces from the player's car and the unit setting and puts them into
 * the shared SpeedometerTextures slots; DrawInstruments then chooses a cluster by split screen and
 * view mode, and the cluster samples those slots. Faces and needles derive their scale through the
 * same index functions, so the printed numbers and the angles agree for that car. Drawing has a
 * side effect: the right and centre clusters call CheckDamageLimit, which can mark the instant
 * replay.
 */
#include "race/hud/HudInstruments.h"

#include "graphics/BitmapFonts.h"
#include "graphics/DeviceHooks.h"
#include "graphics/Draw2D.h"
#include "graphics/GraphicsDevice.h"
#include "graphics/Textures.h"
#include "MOSKCommon/Vgk/VGK_OptionBridge.h"
#include "race/RaceFrame.h"
#include "race/RaceSetup.h"
#include "race/state/RaceState.h"
#include "race/hud/Hud.h"
#include "race/rules/Laps.h"
#include "race/replay/InstantReplay.h"
#include "system/Camera.h"
#include "system/Utilities.h"
#include "vehicles/Cars.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace {

// Where the faces live among the race display's speedometer slots: slot 0 is
// the one the arc gauge and the needles sample, so it holds the small face.
enum TachoSlot : int {
  kSlotSmall = 0,
  kSlotRev = 1,
  kSlotSpeed = 2,
  kSlotCompact = 3,
  kSlotRightBackground = 4,
  // Has to stay the highest slot, since ReleaseTachoTextures loops from kSlotSmall up to it.
  kSlotCentreBackground = 5,
};

// Full-scale values by index. Entry 0 is a placeholder in all three tables; valid indices start at
// 1.
constexpr float kRevScales[] = {0, 3000, 4000, 6000, 7000, 8000, 9000};
constexpr float kKmhScales[] = {0, 140, 180, 260, 300, 320};
constexpr float kMphScales[] = {0, 100, 160, 180, 200};

constexpr D3DCOLOR kLampGrey = 0xC0303030u;

// Returns a reference so that callers can replace or clear the stored pointer itself. The index is
// not checked.
IDirect3DTexture9*& Slot(int s) { return SpeedometerTextures[s]; }

IDirect3DTexture9* LoadFace(const std::string& name) {
  const std::string ptx = ChangeExtension("PTX", name);
  return LoadPtxTexture(ptx.c_str(), nullptr);
}

// Keeps a face loaded for `index`: a face of another index is released, a
// missing one loaded. A face that the device release freed counts as missing.
void KeepFace(int slot, std::int32_t& kept, std::int32_t index, const std::string& name) {
  IDirect3DTexture9*& t = Slot(slot);
  // The old face has to be released before its pointer is cleared, or its reference would be lost.
  if (t && kept != index) {
    t->Release();
    t = nullptr;
  }
  if (!t) {
    t = LoadFace(name);
    // The index is recorded even if the load gave null; the empty slot alone makes the next call
    // try again.
    kept = index;
  }
}

// Unlike KeepFace this loads anew on every call, because no index is kept for the backgrounds.
void ReloadBackground(int slot, const char* name) {
  IDirect3DTexture9*& t = Slot(slot);
  if (t) {
    t->Release();
    t = nullptr;
  }
  t = LoadFace(name);
}

bool UseMiles() { return GameOptions.UseMiles; }

// Returns null when the player has no valid car; LoadTachoTextures then falls back to the lowest
// scales.
CarRecord* TachoCar() {
  const int racer = RaceSetup.PlayerRacer;
  if (racer < 0 || racer >= CarCount || racer >= kMaxCars) return nullptr;
  return &Cars[racer];
}

// Based on floor, so the result stays non-negative for negative input too: -0.25 gives 0.75.
float HudInstrumentsFrac(float v) { return v - std::floor(v); }

void DrawTextShadow(D3DCOLOR colour, float x, float y, const char* text) {
  DrawBigTextShadowed(colour, static_cast<int>(x), static_cast<int>(y), text);
}

// The digits come from DisplayedSpeed, while the colour is decided from the car's Speed. At least
// three digits are printed, so 7 shows as "007".
void DrawSpeedText(const CarRecord& car, float x, float y) {
  char text[16];
  std::snprintf(text, sizeof text, "%03d", static_cast<int>(car.Drive.DisplayedSpeed));
  DrawTextShadow(SpeedTextColour(RaceType, car.Speed, RaceSetup.SpeedThreshold, car.Race.TotalTime), x, y, text);
}

void DrawGearCharacter(const CarRecord& car, float x, float y, D3DCOLOR colour) {
  const char text[2] = {static_cast<char>(GearCharacter(car.Gear)), 0};
  DrawTextShadow(colour, x, y, text);
}

float BoostCharge(const CarRecord& car) { return std::clamp(car.BoostReserve, 0.0f, 1.0f); }

// The boost bar with its percent text centred on the bar's full width.
void DrawBoostBar(const CarRecord& car, float x, float y, float fullWidth, float textCentre) {
  if (!RaceSetup.BoostEnabled) return;
  const float charge = BoostCharge(car);
  // Width and texture range shrink together, so the picture is cut off and not squeezed: at charge
  // 0.5 a 60 wide bar is 30 wide and samples u from 3 to 83.5. The percent text below is drawn
  // even at zero charge.
  if (charge > 0.0f)
    DrawQuad2D(0xFFFFFFFFu, x, y, fullWidth * charge, 12.0f, 3.0f, 344.0f, 3.0f + 161.0f * charge, 362.0f, false,
               GraphicsDevice.HudElements, 0.0f);
  char text[16];
  // Rounds down, so "100 %" appears only at full charge; 0.999 shows "99 %".
  std::snprintf(text, sizeof text, "%i %%", static_cast<int>(std::floor(charge * 100.0f)));
  const int w = BitmapTextWidth(text);
  DrawEngineTextFaded(text, static_cast<int>(textCentre - static_cast<float>(w) / 2.0f), static_cast<int>(y));
}

void DrawShiftLamp(const CarRecord& car, float x, float y) {
  if (!car.Wear.WrongGear) return;
  // The lamp's picture is a corner of the small face, so the centre cluster needs that face loaded
  // as well, though it does not draw the face itself.
  DrawQuad2D(0xFFFFFFFFu, x, y, 12.0f, 12.0f, 5.0f, 5.0f, 17.0f, 17.0f, false, Slot(kSlotSmall), 0.0f);
}

// Draws from back to front: background, face, arc, texts, then the needle. Moving the background
// or the face later would cover the readings.
void DrawRightCluster(int carIndex, const CarRecord& car, const RECT& r) {
  SetHudAnchor(4);
  const float right = static_cast<float>(r.right), bottom = static_cast<float>(r.bottom);
  const float X = right - 148.0f, Y = bottom - 128.0f;
  DrawQuad2D(0xFFFFFFFFu, X - 4.0f, Y + 2.0f, 164.0f, 130.544f, 6.0f, 57.0f, 255.0f, 255.0f, false,
             Slot(kSlotRightBackground), 0.0f);
  DrawQuad2D(0xFFFFFFFFu, X, Y, 158.0f, 128.0f, 97.0f, 0.0f, 256.0f, 128.0f, false, Slot(kSlotSmall), 0.0f);
  // The arc shows the boost charge here, whereas the compact cluster uses its wide arc for the
  // revs.
  DrawArcGauge(BoostCharge(car), static_cast<int>(X + 73.0f), static_cast<int>(Y + 72.0f));
  DrawSpeedText(car, X + 54.0f, Y + 109.0f);
  DrawGearCharacter(car, X + 14.0f, Y + 109.0f, GearTextColour());
  DrawInstrumentLamp(5, 1, kLampGrey);
  // A car without parameters passes 0, which TachoRevIndex raises to the first scale.
  const int revIndex = TachoRevIndex(car.Parameters ? car.Parameters->EngineColumn41Value : 0);
  DrawGaugeNeedle(X + 73.0f, Y + 72.0f, RevNeedleAngle(car.Rpm, revIndex, AnimClock), false);
  CheckDamageLimit(carIndex, true);
  DrawBoostBar(car, right - 62.0f, Y + 4.0f, 60.0f, right - 32.0f);
  DrawShiftLamp(car, X + 4.0f, Y + 105.0f);
}

void DrawCompactCluster(const CarRecord& car, const RECT& r) {
  SetHudAnchor(4);
  const float X = static_cast<float>(r.right) - 148.0f, Y = static_cast<float>(r.bottom) - 128.0f;
  DrawQuad2D(0xFFFFFFFFu, X, Y + 64.0f, 128.0f, 64.0f, 0.0f, 0.0f, 128.0f, 64.0f, false, Slot(kSlotCompact), 0.0f);
  // The test avoids a division by zero for a car without a maximum; its arc then stays empty.
  const float fraction = car.MaxRpm > 0.0f ? car.Rpm / car.MaxRpm : 0.0f;
  DrawArcGaugeWide(fraction, static_cast<int>(X), static_cast<int>(Y + 64.0f));
  DrawSpeedText(car, X + 48.0f, Y + 111.0f);
  DrawGearCharacter(car, X + 109.0f, Y + 106.0f, 0xFFFFFFFFu);
}

void DrawCentreCluster(int carIndex, const CarRecord& car, const RECT& r) {
  SetHudAnchor(6);
  // The halves of the cluster meet at C: revs to the left, speed to the right. The integer
  // division keeps C on a whole pixel.
  const float C = static_cast<float>((r.left + r.right) / 2), Y = static_cast<float>(r.bottom) - 128.0f;
  const bool mph = UseMiles();
  const int revIndex = TachoRevIndex(car.Parameters ? car.Parameters->EngineColumn41Value : 0);
  const int speedIndex = car.Parameters ? TachoSpeedIndex(car.Parameters->Column47Value, car.Parameters->Column48Value, mph)
                                        : TachoSpeedIndex(0, 0, mph);
  DrawQuad2D(0xFFFFFFFFu, C - 130.0f, Y - 4.0f, 260.0f, 140.0f, 44.0f, 32.0f, 468.0f, 250.0f, false,
             Slot(kSlotCentreBackground), 0.0f);
  DrawQuad2D(0xFFFFFFFFu, C, Y, 145.0f, 128.0f, 111.0f, 0.0f, 256.0f, 128.0f, false, Slot(kSlotSpeed), 0.0f);
  DrawQuad2D(0xFFFFFFFFu, C - 128.0f, Y, 128.0f, 128.0f, 0.0f, 0.0f, 128.0f, 128.0f, false, Slot(kSlotRev), 0.0f);
  DrawGearCharacter(car, C - 67.0f, Y + 109.0f, GearTextColour());
  DrawInstrumentLamp(5, 0, kLampGrey);
  DrawGaugeNeedle(C - 61.0f, Y + 71.0f, RevNeedleAngle(car.Rpm, revIndex, AnimClock), false);
  DrawShiftLamp(car, C - 24.0f, Y + 17.0f);
  DrawSpeedText(car, C + 40.0f, Y + 109.0f);
  DrawGaugeNeedle(C + 60.0f, Y + 71.0f, SpeedNeedleAngle(car.Speed, speedIndex, mph, AnimClock), false);
  CheckDamageLimit(carIndex, false);
  DrawBoostBar(car, C - 42.0f, Y - 1.0f, 84.0f, C);
}

void DrawSplitCluster(const CarRecord& car, const RECT& r) {
  SetHudAnchor(4);
  const float right = static_cast<float>(r.right), bottom = static_cast<float>(r.bottom);
  DrawQuad2D(0xFFFFFFFFu, right - 73.0f, bottom - 60.0f, 101.0f, 81.0f, 208.0f, 335.0f, 309.0f, 415.0f, false,
             GraphicsDevice.HudElements, 0.0f);
  char gear[8];
  // Uses letters from the engine font here, while the other clusters draw gears in the big font
  // through GearCharacter.
  if (car.Gear == 0)
    std::snprintf(gear, sizeof gear, "N");
  else if (car.Gear < 0)
    std::snprintf(gear, sizeof gear, "R");
  else
    std::snprintf(gear, sizeof gear, "%d", static_cast<int>(car.Gear));
  DrawEngineTextFaded(gear, static_cast<int>(right - 12.0f) - BitmapTextWidth(gear), static_cast<int>(bottom - 22.0f));
  char speed[16];
  const int n = std::snprintf(speed, sizeof speed, "%03d", static_cast<int>(car.Drive.DisplayedSpeed));
  // Backs up two advances more than the text is long, so the digits end 26 before the right edge:
  // "123" starts 65 before it.
  DrawBigTextFaded(speed, static_cast<int>(right - static_cast<float>(n + 2) * 13.0f), static_cast<int>(bottom - 21.0f));
  const std::string unit = StandardText(552);
  DrawEngineTextFaded(unit.c_str(), static_cast<int>(right - 6.0f) - BitmapTextWidth(unit.c_str()),
                      static_cast<int>(bottom - 38.0f));
  DrawBoostBar(car, right - 62.0f, bottom - 55.0f, 60.0f, right - 32.0f);
}

}  // namespace

TachoTextureSet TachoTextures;

// Gives 0 for an invalid index. The result is used as a divisor, so RevNeedleAngle clamps its
// index first.
float TachoRevScale(int index) { return index >= 1 && index <= 6 ? kRevScales[index] : 0.0f; }

float TachoSpeedScale(int index, bool mph) {
  if (mph) return index >= 1 && index <= 4 ? kMphScales[index] : 0.0f;
  return index >= 1 && index <= 5 ? kKmhScales[index] : 0.0f;
}

// Turns any gauge style into a usable scale index: 0 becomes 1 and 9 becomes 6.
int TachoRevIndex(int gaugeStyle) { return std::clamp(gaugeStyle, 1, 6); }

// The car has a separate scale number for each unit, and the mph table is one entry shorter, hence
// the different upper limits.
int TachoSpeedIndex(int kmhScale, int mphScale, bool mph) {
  return mph ? std::clamp(mphScale, 1, 4) : std::clamp(kmhScale, 1, 5);
}

std::string TachoRevFaceName(int revIndex) {
  char name[64];
  std::snprintf(name, sizeof name, "stdstuff\\tachos\\tachol%d.tga", revIndex);
  return name;
}

std::string TachoSpeedFaceName(int speedIndex, bool mph) {
  char name[64];
  // The number is padded to two digits: index 4 in mph gives "tachomph04.tga".
  std::snprintf(name, sizeof name, mph ? "stdstuff\\tachos\\tachomph%02d.tga" : "stdstuff\\tachos\\tachokmh%02d.tga",
                speedIndex);
  return name;
}

std::string TachoSmallFaceName(int revIndex) {
  char name[64];
  std::snprintf(name, sizeof name, "stdstuff\\tachos\\tachorpm%d.tga", revIndex);
  return name;
}

std::string TachoCompactFaceName(bool mph) {
  return mph ? "stdstuff\\tachos\\tachomph0.tga" : "stdstuff\\tachos\\tachokmh0.tga";
}

// Safe to repeat, since KeepFace leaves matching faces in place. It has to run again after the
// player's car or the unit changes, because the draw functions never load anything.
void LoadTachoTextures() {
  const CarRecord* car = TachoCar();
  const CarParameters* p = car ? car->Parameters : nullptr;
  const bool mph = UseMiles();
  const int rev = TachoRevIndex(p ? p->EngineColumn41Value : 0);
  const int speed = TachoSpeedIndex(p ? p->Column47Value : 0, p ? p->Column48Value : 0, mph);
  // The kept speed index tells the units apart, so a unit change reloads
  // even when the scale number stays.
  const std::int32_t speedKept = speed + (mph ? 256 : 0);
  TachoTextureSet& t = TachoTextures;
  KeepFace(kSlotRev, t.RevFace.Index, rev, TachoRevFaceName(rev));
  KeepFace(kSlotSmall, t.SmallFace.Index, rev, TachoSmallFaceName(rev));
  // The name takes the plain scale index, while the kept index includes the unit: scale 3 is kept
  // as 3 in km/h and as 259 in mph.
  KeepFace(kSlotSpeed, t.SpeedFace.Index, speedKept, TachoSpeedFaceName(speed, mph));
  KeepFace(kSlotCompact, t.CompactFace.Index, speedKept, TachoCompactFaceName(mph));
  ReloadBackground(kSlotRightBackground, "stdstuff\\tachos\\tacho_bg_rechts.tga");
  ReloadBackground(kSlotCentreBackground, "stdstuff\\tachos\\tacho_bg_mitte.tga");
  // These are plain copies of the slot pointers without a reference of their own. They have to be
  // refreshed after every load, as a replaced face leaves the old copy dangling.
  t.RevFace.Texture = Slot(kSlotRev);
  t.SmallFace.Texture = Slot(kSlotSmall);
  t.SpeedFace.Texture = Slot(kSlotSpeed);
  t.CompactFace.Texture = Slot(kSlotCompact);
  t.RightBackground = Slot(kSlotRightBackground);
  t.CentreBackground = Slot(kSlotCentreBackground);
}

// Clears the slots and the kept indices together, so the next LoadTachoTextures loads every face
// again.
void ReleaseTachoTextures() {
  for (int s = kSlotSmall; s <= kSlotCentreBackground; ++s) {
    if (Slot(s)) Slot(s)->Release();
    Slot(s) = nullptr;
  }
  TachoTextures = TachoTextureSet{};
}

// The upper stop trembles between 2.55 and 2.60 in a triangle wave, ten times per unit of the
// clock: a fraction of 0.25 gives 2.575, and 0.5 the peak of 2.60.
float NeedleStop(float animClock) {
  const float f = HudInstrumentsFrac(animClock * 10.0f);
  const float w = f <= 0.5f ? f : 1.0f - f;
  return 2.55f + 0.1f * w;
}

// Zero revs point to -2.6 and the full scale to about 2.571, where the trembling stop can already
// take over. On the 8000 scale, 4000 rpm gives 2.5855 - 2.6 = -0.0145, almost upright. There is no
// lower limit.
float RevNeedleAngle(float rpm, int revIndex, float animClock) {
  const float scale = TachoRevScale(TachoRevIndex(revIndex));
  const float a = rpm / scale * 5.171062f - 2.6f;
  return std::min(a, NeedleStop(animClock));
}

float SpeedNeedleAngle(float speedMs, int speedIndex, bool mph, float animClock) {
  const float scale = TachoSpeedScale(mph ? std::clamp(speedIndex, 1, 4) : std::clamp(speedIndex, 1, 5), mph);
  const float v = mph ? speedMs * 0.6215041f : speedMs;
  // The factor 18.55 already contains the 3.6 from m/s to km/h. On the 180 scale, 25 m/s (90 km/h)
  // gives 25 / 180 * 18.55 - 2.55 = 0.026, near the middle of the sweep.
  const float a = v / scale * 18.55f - 2.55f;
  return std::min(a, NeedleStop(animClock));
}

D3DCOLOR SpeedTextColour(int raceType, float speedMs, float speedThreshold, float totalRaceTime) {
  if (raceType != kRaceTypeSpeed) return 0xFF75B9F7u;
  // Both sides are rounded to whole km/h and must differ: a threshold of 100 becomes 110, so 110
  // is not enough and 111 turns the text green.
  if (std::floor(speedMs * 3.6f + 0.5f) > std::floor(speedThreshold * 1.1f + 0.5f)) return 0xFF75B977u;
  // Until then the red text blinks, full for the first half of each unit of race time and about
  // half transparent for the second.
  return HudInstrumentsFrac(totalRaceTime) < 0.5f ? 0xFFAA0000u : 0x7FAA0000u;
}

D3DCOLOR GearTextColour() { return 0xFF75B9F7u; }

// Forward gears become digits, capped at '9'. Neutral and reverse use the characters after them: 0
// gives 60 ('<') and -1 gives 61 ('=').
int GearCharacter(int gear) { return gear > 0 ? '0' + std::min(gear, 9) : 60 - gear; }

// Reports the crossing once per car, since DamageLimitWarned stays set afterwards. The clusters
// ignore the result and rely on the replay mark alone.
bool CheckDamageLimit(int carIndex, bool floorCompare) {
  if (carIndex < 0 || carIndex >= CarCount || carIndex >= kMaxCars) return false;
  CarRecord& car = Cars[carIndex];
  const int limit = (RaceType == kRaceTypeContact && CarSwitched) ? RaceSetup.GoalValue[11] : RaceSetup.GoalValue[2];
  if (limit <= 0 || !RaceSetup.TargetMission || car.Race.DamageLimitWarned) return false;
  const float damage = car.Wear.Overall;
  // With a limit of 50, damage 50.6 counts as above in the plain comparison but not in the floored
  // one, which waits for 51.
  const bool above = floorCompare ? std::floor(damage) > static_cast<float>(limit) : damage > static_cast<float>(limit);
  if (!above) return false;
  car.Race.DamageLimitWarned = 1;
  MarkInstantReplay(1, 7, 0.0f, 3.0f);
  return true;
}

void DrawInstrumentLamp(int lamp, int viewMode, D3DCOLOR colour) {
  static constexpr float kCentre[8][2] = {{116, 37}, {121, 55}, {108, 21}, {34, 73},
                                          {119, 74}, {-58, 73}, {114, 90}, {103, 104}};
  static constexpr float kRight[8][2] = {{125, 37}, {130, 55}, {117, 21}, {78, 67},
                                         {128, 74}, {37, 68},  {123, 90}, {112, 104}};
  if (lamp < 0 || lamp > 7 || !CurrentCamera) return;
  const RECT& r = CurrentCamera->ScreenRect;
  // Must match the view modes for which DrawInstruments draws the centre cluster, or the lamp
  // would land beside its gauge.
  const bool centre = viewMode == 0 || viewMode == 4;
  const float ox = centre ? static_cast<float>((r.left + r.right) / 2) : static_cast<float>(r.right) - 150.0f;
  const float oy = static_cast<float>(r.bottom) - 128.0f;
  const float* d = centre ? kCentre[lamp] : kRight[lamp];
  // Lamps are 24 x 24 cells in one texture row: lamp 5 samples u from 120 to 144.
  DrawQuad2D(colour, ox + d[0] - 1.0f, oy + d[1] - 1.0f, 24.0f, 24.0f, 24.0f * static_cast<float>(lamp), 0.0f,
             24.0f * static_cast<float>(lamp) + 24.0f, 24.0f, false, GraphicsDevice.DSymbol, 0.0f);
}

void DrawInstruments(int carIndex, int viewMode, bool splitScreen) {
  if (carIndex < 0 || carIndex >= CarCount || carIndex >= kMaxCars || !CurrentCamera) return;
  const CarRecord& car = Cars[carIndex];
  const RECT r = CurrentCamera->ScreenRect;
  if (splitScreen) {
    DrawSplitCluster(car, r);
    return;
  }
  // A negative mode falls back to the right cluster, while modes above 4 draw nothing.
  if (viewMode < 0) viewMode = 1;
  switch (viewMode) {
    case 1:
    case 2: DrawRightCluster(carIndex, car, r); break;
    case 3: DrawCompactCluster(car, r); break;
    case 0:
    case 4: DrawCentreCluster(carIndex, car, r); break;
    default: break;
  }
}
