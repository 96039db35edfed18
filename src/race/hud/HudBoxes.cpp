/*
 * Draws the information boxes stacked in the columns of the race view, with helpers that format
 * times, find the nearest opponent and project world points. A box takes its screen rectangle from
 * the current camera, selects a HUD anchor, draws a background and texts, and returns the y for
 * the next box, so the caller passes each result on to the following call. DrawDistanceBox stores
 * NearestOpponent, which DrawOpponentDamageRow reads for its highlight, so the distance box has to
 * come first for the rows to match the same frame. InfoPanelFade carries the panel's fade from one
 * call to the next.
 */
#include "race/hud/HudBoxes.h"

#include "graphics/BitmapFonts.h"
#include "graphics/Draw2D.h"
#include "graphics/GraphicsDevice.h"
#include "graphics/VectorFont.h"
#include "MOSKCommon/Vgk/VGK_OptionBridge.h"
#include "race/RaceCameras.h"
#include "race/RaceCars.h"
#include "race/RaceFrame.h"
#include "race/RaceSetup.h"
#include "race/state/RaceState.h"
#include "race/hud/Hud.h"
#include "race/rules/RaceRules.h"
#include "system/Camera.h"
#include "vehicles/Cars.h"
#include "world/Tracks.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

std::uint8_t CloseOpponent = 0;
std::int32_t NearestOpponent = -1;
std::uint8_t CheckpointMarkerShown = 0;
float InfoPanelFade = 0.0f;

namespace {

// The engine font's line height is 15 texels; labels and suffixes sit on 0.8 of it.
constexpr float kTextHeight = 0.8f * 15.0f;
// Layout counts each big-font character as 13 wide, so right alignment needs just the string
// length: "123" takes 39.
constexpr float kBigAdvance = 13.0f;
constexpr D3DCOLOR kHudBoxesWhite = 0xFFFFFFFFu;

// The defaults form an 800 x 600 screen, which Screen returns when there is no current camera.
struct Rect {
  float left = 0, top = 0, right = 800, bottom = 600;
};

Rect Screen() {
  Rect r;
  if (!CurrentCamera) return r;
  const RECT& s = CurrentCamera->ScreenRect;
  r.left = static_cast<float>(s.left);
  r.top = static_cast<float>(s.top);
  r.right = static_cast<float>(s.right);
  r.bottom = static_cast<float>(s.bottom);
  return r;
}

// Checks the camera's index against both CarCount and kMaxCars, so a result other than -1 can
// index Cars directly.
int CameraCar() {
  const int c = CurrentCamera ? CurrentCamera->CarIndex : -1;
  return c >= 0 && c < CarCount && c < kMaxCars ? c : -1;
}

// Narrows the boxes when two views share the screen side by side: the left column's 141.6 becomes
// 113.28. Heights and text sizes stay the same, so long texts have less room there.
float ShrinkFactor() { return RaceSetup.SplitScreen && GameOptions.SplitSideBySide ? 0.8f : 1.0f; }

IDirect3DTexture9* Elements() { return GraphicsDevice.HudElements; }

// The right column passes mirrored to flip the same picture horizontally. The default u1 and v1
// select the 248 x 55 texel region at the texture's corner.
void Background(float x, float y, float w, float h, bool mirrored, float u1 = 248.0f, float v1 = 55.0f) {
  DrawQuad2D(kHudBoxesWhite, x, y, w, h, 0.0f, 0.0f, u1, v1, mirrored, Elements(), 0.0f);
}

void EngineText(D3DCOLOR colour, float x, float y, const char* text) {
  if (!text || !*text) return;
  DrawEngineTextShadowed(colour, static_cast<int>(x), static_cast<int>(y), text);
}

void BigText(D3DCOLOR colour, float x, float y, const char* text) {
  if (!text || !*text) return;
  DrawBigTextShadowed(colour, static_cast<int>(x), static_cast<int>(y), text);
}

float BigWidth(const char* text) { return kBigAdvance * static_cast<float>(std::strlen(text)); }
float EngineWidth(const char* text) { return static_cast<float>(BitmapTextWidth(text)); }

// Any icon value other than 0 or 1 draws nothing, so callers can pass -1 without a test of their
// own.
void ValueIcon(int icon, bool left, float x, float y) {
  if (icon != 0 && icon != 1) return;
  static constexpr float kLeft[2][4] = {{215, 172, 253, 215}, {215, 128, 253, 171}};
  static constexpr float kRight[2][4] = {{213, 173, 256, 213}, {213, 129, 256, 171}};
  const float* t = left ? kLeft[icon] : kRight[icon];
  DrawQuad2D(kHudBoxesWhite, x, y, 28.08f, 31.68f, t[0], t[1], t[2], t[3], false, Elements(), 0.0f);
}

// The badge colour of a racer's start position.
D3DCOLOR BadgeColour(int startPosition) {
  // These colours have no alpha byte. The caller must OR one in, as DrawOpponentDamageRow does.
  switch (startPosition) {
    case 1: return 0xFFA54Cu;
    case 2: return 0x98FF4Fu;
    case 3: return 0xFFF427u;
    default: return 0xFFFFFFu;
  }
}

// For a bottom-anchored box y is the lower edge, so the 132.8 high box starts that far above it.
// BoxNext then leaves a gap of 2 on the side where the column grows.
float BoxTop(float y, bool bottom) { return bottom ? y - 132.8f : y; }
float BoxNext(float y0, bool bottom) { return bottom ? y0 - 2.0f : y0 + 134.8f; }

}  // namespace

// Converts to whole hundredths first and splits those, so the fields cannot disagree through
// separate rounding. Fractions are cut, not rounded: 83.456 s gives 8345 hundredths and the text
// "1:23>45". Negative times show as "0:00>00".
void FormatBoxTime(char* out, std::size_t size, float seconds) {
  if (!out || size == 0) return;
  // Times past a day are not a race's: the clamp keeps the hundredths an int.
  const double s = std::clamp(static_cast<double>(seconds), 0.0, 86400.0 * 24.0);
  const int h = static_cast<int>(s * 100.0);
  std::snprintf(out, size, "%i:%02d>%02d", h / 6000, (h / 100) % 60, h % 100);
}

// Relies on FormatBoxTime ending in the separator and two digits, and cuts these three characters:
// "1:23>45" becomes "1:23". A change to that format has to be matched here.
void FormatStopwatchTime(char* out, std::size_t size, float seconds) {
  FormatBoxTime(out, size, seconds);
  if (!out || size == 0) return;
  const std::size_t n = std::strlen(out);
  if (n > 3) out[n - 3] = 0;
}

// The left column is laid out from the box's right edge leftwards (icon, suffix, value), the right
// column from its left edge rightwards (value, suffix, icon). Only the left column uses the colour
// argument; the right one draws in white.
float DrawValueBox(bool leftColumn, const char* label, float y, int value, const char* suffix, int icon,
                   D3DCOLOR colour) {
  const Rect r = Screen();
  char text[16];
  std::snprintf(text, sizeof text, "%i", value);
  if (leftColumn) {
    SetHudAnchor(1);
    // m is how far the background reaches beyond the screen edge, so the visible part of the box
    // is w wide.
    const float w = 141.6f * ShrinkFactor(), m = 52.8f;
    Background(r.left - m, y, w + m, 44.0f, false);
    EngineText(kHudBoxesWhite, r.left + 6.4f, y + 6.4f, label);
    // x is the right edge of whatever is drawn next and moves left with each part. With r.left 0
    // and the full width it starts at 128.8; an icon goes to 100.72 and the suffix then ends at
    // 94.32.
    float x = r.left + w - 12.8f;
    if (icon == 0 || icon == 1) {
      x -= 28.08f;
      ValueIcon(icon, true, x, y + (44.0f - 31.68f) / 2.0f);
      x -= 6.4f;
    }
    if (suffix && *suffix) {
      x -= EngineWidth(suffix);
      EngineText(colour, x, y + 44.0f - 6.4f - kTextHeight, suffix);
    }
    BigText(colour, x - BigWidth(text), y + 19.6f, text);
  } else {
    SetHudAnchor(2);
    const float w = 166.4f * ShrinkFactor(), m = 28.0f;
    Background(r.right - w, y, w + m, 44.0f, true);
    if (label) EngineText(kHudBoxesWhite, r.right - 6.4f - EngineWidth(label), y + 6.4f, label);
    const float x = r.right - w + 12.8f;
    BigText(kHudBoxesWhite, x, y + 19.6f, text);  // the shadowed draw applies the fade alpha once
    float sx = x + BigWidth(text);
    if (suffix && *suffix) {
      EngineText(kHudBoxesWhite, sx, y + 44.0f - 6.4f - kTextHeight, suffix);
      sx += EngineWidth(suffix);
    }
    ValueIcon(icon, false, sx + 6.4f, y + 22.0f - 31.68f / 2.0f);
  }
  return y + 46.0f;
}

float DrawCountBox(bool leftColumn, const char* label, float y, int value, int maximum, D3DCOLOR colour) {
  const Rect r = Screen();
  char text[16], maxText[16];
  std::snprintf(text, sizeof text, "%i", value);
  std::snprintf(maxText, sizeof maxText, "/%i", maximum);
  // Puts the small text's lower edge 6.4 above the bottom of the box, which makes its top y +
  // 26.4.
  const float lowY = y + 44.8f - 6.4f - kTextHeight;
  if (leftColumn) {
    SetHudAnchor(1);
    const float w = 141.6f * ShrinkFactor(), m = 52.8f;
    Background(r.left - m, y, w + m, 44.8f, false);
    EngineText(kHudBoxesWhite, r.left + 6.4f, y + 6.4f, label);
    float x = r.left + w - 12.8f;
    if (maximum > 0) {
      x -= EngineWidth(maxText);
      EngineText(colour, x, lowY, maxText);
    }
    BigText(colour, x - BigWidth(text), y + 20.4f, text);
  } else {
    SetHudAnchor(2);
    const float w = 166.4f * ShrinkFactor(), m = 28.0f;
    Background(r.right - w, y, w + m, 44.8f, true, 249.0f, 54.0f);
    if (label) EngineText(kHudBoxesWhite, r.right - 6.4f - EngineWidth(label), y + 6.4f, label);
    const float x = r.right - w + 12.8f;
    BigText(kHudBoxesWhite, x, y + 20.4f, text);
    if (maximum > 0) EngineText(kHudBoxesWhite, x + BigWidth(text) + 13.0f, lowY, maxText);
  }
  return y + 46.8f;
}

float DrawTimeBox(float y, const char* label, float seconds, D3DCOLOR labelColour) {
  const Rect r = Screen();
  SetHudAnchor(1);
  const float w = 141.6f * ShrinkFactor();
  Background(r.left - 52.8f, y, w + 52.8f, 44.8f, false);
  EngineText(labelColour, r.left + 6.4f, y + 6.4f, label);
  // Only times at or below -1 leave the box empty; a value such as -0.5 still prints, clamped to
  // zero by FormatBoxTime.
  if (seconds > -1.0f) {
    char text[32];
    FormatBoxTime(text, sizeof text, seconds);
    const float n = static_cast<float>(std::strlen(text));
    // Backs up one advance less than the full string: "1:23>45" has 7 characters, so the pen
    // starts 78 and not 91 before the right margin.
    BigText(kHudBoxesWhite, r.left + w - 12.8f - kBigAdvance * (n - 1.0f), y + 44.8f - 9.6f - kTextHeight, text);
  }
  return y + 46.8f;
}

float DrawCounterBox(const char* label, float y, int value, int maximum, bool bottom) {
  const Rect r = Screen();
  SetHudAnchor(bottom ? 3 : 1);
  const float y0 = BoxTop(y, bottom);
  DrawQuad2D(kHudBoxesWhite, r.left - 35.0f, y0, 164.0f, 132.8f, 0.0f, 55.0f, 205.0f, 221.0f, false, Elements(), 0.0f);
  // The scenario variant only selects the picture. Both pictures are centred vertically on y0 +
  // 53.6 despite their different heights.
  if (RaceSetup.ScenarioVariant != 2)
    DrawQuad2D(kHudBoxesWhite, r.left + 10.0f, y0 + 53.6f - 68.0f / 2.0f, 70.4f, 68.0f, 251.0f, 420.0f, 339.0f, 506.0f, false,
               Elements(), 0.0f);
  else
    DrawQuad2D(kHudBoxesWhite, r.left + 10.0f, y0 + 53.6f - 71.2f / 2.0f, 69.6f, 71.2f, 154.0f, 420.0f, 241.0f, 509.0f, false,
               Elements(), 0.0f);
  EngineText(kHudBoxesWhite, r.left + 2.0f, y0 + 108.0f, label);
  char maxText[16], text[16];
  std::snprintf(maxText, sizeof maxText, "/%i", maximum);
  std::snprintf(text, sizeof text, "%i", value);
  const float mx = r.left + 112.2f - EngineWidth(maxText);
  EngineText(kHudBoxesWhite, mx, y0 + 69.4f, maxText);
  // The vector font draws in pixels: the scaled size and the anchored pen.
  const float size = 32.0f * (HudScaling ? HudScaleY : 1.0f);
  // The width is measured at the already scaled size, so it is subtracted after AnchorX has
  // converted mx. Subtracting it from mx would mix reference units with pixels. The value thus
  // ends where "/maximum" begins.
  const float width = VectorTextWidth(text, size);
  DrawVectorTextShadowed(text, FadedColour(kHudBoxesWhite), AnchorX(mx) - width, AnchorY(y0 + 76.0f), size, 1.0f / 32.0f);
  return BoxNext(y0, bottom);
}

float DrawStopwatchBox(float y, float seconds, D3DCOLOR colour, bool bottom) {
  const Rect r = Screen();
  SetHudAnchor(bottom ? 3 : 1);
  const float y0 = BoxTop(y, bottom);
  DrawQuad2D(kHudBoxesWhite, r.left - 38.0f, y0, 164.0f, 132.8f, 0.0f, 55.0f, 205.0f, 221.0f, false, Elements(), 0.0f);
  DrawQuad2D(kHudBoxesWhite, r.left - 1.4f, y0 + 8.8f, 113.6f, 115.2f, 4.0f, 365.0f, 146.0f, 509.0f, false, Elements(), 0.0f);
  // 0.1047197 is 2 pi / 60, so the needle makes one turn per minute: 15 s gives about 1.571, a
  // quarter turn.
  DrawGaugeNeedle(r.left + 55.0f, y0 + 66.4f, seconds * 0.1047197f, false);
  char text[32];
  FormatStopwatchTime(text, sizeof text, seconds);
  BigText(colour, r.left + 61.8f - EngineWidth("00:"), y0 + 60.4f, text);
  return BoxNext(y0, bottom);
}

// Distances above 0 and up to 50 m behind count as close in every race type. The second test adds
// the exact 0 for the two stop types, and needs found because a missing opponent is also passed as
// 0.
std::uint8_t CloseOpponentFor(float metres, bool found, int raceType) {
  std::uint8_t close = metres > 0.0f && metres <= 50.0f ? 1 : 0;
  if (found && (raceType == kRaceTypeStop || raceType == kRaceTypeStopMission) && metres >= 0.0f && metres <= 5.0f)
    close = 1;
  return close;
}

NearestOpponentResult FindNearestOpponent(int carIndex) {
  NearestOpponentResult best;
  // An invalid index returns the default result, with Car -1 and the large start distance, so
  // callers test Car before they use Distance.
  if (carIndex < 0 || carIndex >= CarCount || carIndex >= kMaxCars) return best;
  const CarRecord& own = Cars[carIndex];
  const int goal10 = RaceSetup.GoalValue[10];
  const int count = std::min(CarCount, kMaxCars);
  for (int i = 0; i < count; ++i) {
    if (i == carIndex) continue;
    const CarRecord& other = Cars[i];
    if (other.Race.OutOfRace || (other.Status & kCarStatusOutOfRace)) continue;
    // A positive goal value 10 is the highest car index considered: with 3, cars 0 to 3 take part.
    if (goal10 > 0 && i > goal10) continue;
    float d = own.Track.LineDistance - other.Track.LineDistance;
    // On a closed track the line distance restarts each lap, so a lap difference shifts d by one
    // line length. With a length of 50000, own car at 100 and an opponent one lap less at 49900, d
    // is 100 - 49900 + 50000 = 200: just behind. A larger lap difference still shifts by one
    // length.
    if (Tracks.Closed) {
      if (own.Race.LapCounting > other.Race.LapCounting)
        d += Tracks.LineLength;
      else if (own.Race.LapCounting < other.Race.LapCounting)
        d -= Tracks.LineLength;
    }
    // Signs are ignored when comparing, so cars ahead and behind compete equally. The strict test
    // keeps the lower index on a tie.
    if (std::fabs(d) < std::fabs(best.Distance)) {
      best.Distance = d;
      best.Car = i;
    }
  }
  return best;
}

float DrawDistanceBox(float y, const char* label) {
  // After a car switch nothing is drawn and both shared opponent values keep their last state. The
  // unchanged y lets the next box take this place.
  if (CarSwitched) return y;
  const NearestOpponentResult best = FindNearestOpponent(CameraCar());
  NearestOpponent = best.Car;
  const bool found = best.Car >= 0;
  // Ten track units make a metre. A Distance of -1234 gives v = -123.4, shown as "123 m" with icon
  // 0; the sign survives only in the icon and in CloseOpponent.
  const float v = found ? best.Distance * 0.1f : 0.0f;
  CloseOpponent = CloseOpponentFor(v, found, RaceType);
  const int icon = found && v > 0.0f ? 1 : 0;
  return DrawValueBox(true, label, y, static_cast<int>(std::fabs(v)), " m", icon, kHudBoxesWhite);
}

float DrawOpponentDamageRow(D3DCOLOR colour, int car, float y, float damage) {
  const Rect r = Screen();
  SetHudAnchor(1);
  // The row of the nearest opponent is opaque and the others are drawn at alpha 0x70. The same
  // alpha goes to background, badge and text, so the row dims as a whole.
  const std::uint32_t alpha = car == NearestOpponent ? 0xFFu : 0x70u;
  DrawQuad2D(alpha << 24 | 0xFFFFFFu, r.left - 70.4f, y, 194.4f, 44.0f, 0.0f, 0.0f, 248.0f, 55.0f, false, Elements(),
             0.0f);
  const int start = car >= 0 && car < kMaxRacers ? RaceSetup.Racers[car].StartPosition : 0;
  DrawQuad2D(alpha << 24 | BadgeColour(start), r.left + 6.4f, y + 10.48f, 54.4f, 23.04f, 5.0f, 285.0f, 91.0f, 320.0f,
             false, Elements(), 0.0f);
  const D3DCOLOR c = alpha << 24 | (colour & 0xFFFFFFu);
  const float px = r.left + 111.2f - EngineWidth("%");
  EngineText(c, px, y + 37.6f - kTextHeight, "%");
  char text[32];
  // The clamp bounds the text to at most 8 characters, whatever the damage value.
  std::snprintf(text, sizeof text, "%.0f", std::clamp(damage, -1.0e6f, 1.0e6f));
  BigText(c, px - BigWidth(text), y + 19.6f, text);
  return y + 46.0f;
}

float DrawInfoPanel(const char* line1, const char* line2, const char* line3) {
  const char* lines[3] = {line1, line2, line3};
  int n = 0;
  for (const char* l : lines)
    if (l && *l) ++n;
  const float dt = RaceFrameTime;
  const int player = RaceSetup.PlayerRacer;
  // The panel fades out while the player's car stands in the gate box, and
  // for good once its race is over: out, or its mission decided.
  bool running = !RaceRules.GateBoxFlag;
  if (player >= 0 && player < CarCount && player < kMaxCars) {
    const CarRecord& car = Cars[player];
    running = running && !car.Race.OutOfRace && !(car.Status & kCarStatusOutOfRace) && !RaceCars[player].MissionEnded;
  }
  // Each call moves the fade by one frame time, so calling this twice in a frame would double its
  // speed. Only the text uses the fade; the two background quads keep their own constant colour.
  InfoPanelFade = running ? std::min(1.0f, InfoPanelFade + dt) : std::max(0.0f, InfoPanelFade - dt);
  const D3DCOLOR colour = static_cast<std::uint32_t>(InfoPanelFade * 255.0f) << 24 | 0xFFFFFFu;
  const Rect r = Screen();
  SetHudAnchor(1);
  const float h = kTextHeight, cy = (r.top + r.bottom) / 2.0f;
  DrawQuad2D(kHudBoxesWhite, r.left - 58.4f, cy - 77.76f, 200.0f, 77.76f, 261.0f, 0.0f, 511.0f, 73.2f, true, Elements(), 0.0f);
  DrawQuad2D(kHudBoxesWhite, r.left - 58.4f, cy, 200.0f, 77.76f, 261.0f, 170.8f, 511.0f, 244.0f, true, Elements(), 0.0f);
  // Centres the block on cy with a line step of 18 and a line height of 12: one line starts at cy
  // - 6, two at cy - 15, three at cy - 24.
  float y = n == 1 ? cy - 0.5f * h : n == 2 ? cy - 1.25f * h : cy - 2.0f * h;
  // Lines are taken in argument order, as many as are non-empty.
  for (int k = 0; k < n; ++k) {
    const char* text = lines[k] ? lines[k] : "";
    if (*text) {
      const float width = EngineWidth(text);
      EngineText(colour, std::trunc(r.left + 70.8f - width / 2.0f - 1.0f), y, text);
    }
    y += 1.5f * h;
  }
  return cy + 79.76f;
}

void DrawMirrorFrame() {
  if (!RearViewPass || !CurrentCamera) return;
  const Camera& m = RaceCamera(1);
  SetHudAnchor(0);
  const float X = m.ViewportX, Y = m.ViewportY, W = m.ViewportWidth, H = m.ViewportHeight;
  // One half of the frame is drawn twice, the second time flipped. The scale makes both halves
  // together 12 wider than the mirror's viewport: a width of 236 gives s = 1 and two halves of
  // 124.
  const float s = (W + 12.0f) / 248.0f, fw = 124.0f * s, fh = 226.0f * s;
  // y is worked back from the lower edge, which lies 6 below the mirror's viewport, so the frame
  // grows upwards when its scale rises.
  const float x = X - 7.0f, y = static_cast<float>(CurrentCamera->ScreenRect.top) + Y + H + 6.0f - fh;
  DrawQuad2D(kHudBoxesWhite, x, y, fw, fh, 261.0f, 18.0f, 509.0f, 244.0f, false, Elements(), 0.0f);
  DrawQuad2D(kHudBoxesWhite, x + fw, y, fw, fh, 261.0f, 18.0f, 509.0f, 244.0f, true, Elements(), 0.0f);
}

// Projects onto the camera's axes: columns 0, 1 and 2 of the orientation give sideways, upward and
// depth parts. The result is relative to the viewport's corner and may lie outside it, so callers
// add the viewport offset and check the bounds. Either output may be null, and neither is written
// on failure.
bool ProjectHudPoint(float x, float y, float z, float* sx, float* sy) {
  const Camera* cam = CurrentCamera;
  if (!cam) return false;
  const Triple d = Triple{x, y, z} - cam->Position;
  const Matrix3& o = cam->Orientation;
  const float depth = d.Dot(o.Column(2));
  // The negated comparison also rejects a NaN depth, and passing it keeps the divisions below away
  // from zero.
  if (!(depth > 1.0f)) return false;
  const float f = cam->NearDistance;
  const float W = cam->ViewportWidth, H = cam->ViewportHeight;
  if (sx) *sx = d.Dot(o.Column(0)) * f / depth * cam->PixelsPerUnitX + (W / 2.0f - 0.5f);
  if (sy) *sy = (H / 2.0f - 0.5f) - d.Dot(o.Column(1)) * f / depth * cam->PixelsPerUnitY;
  return true;
}

void DrawCheckpointMarker() {
  const int carIndex = CameraCar();
  if (carIndex < 0 || !CurrentCamera) return;
  const CarRecord& car = Cars[carIndex];
  if (car.Status & (kCarStatusFinished | kCarStatusHeld)) return;
  if (car.Race.GateContact > 0.0f) return;
  const int count = static_cast<int>(Tracks.Checkpoints.size());
  if (count < 1) return;
  // Stays on the last checkpoint once the gates run out: with 5 checkpoints and CurrentGate 4,
  // min(5, 4) gives 4. The clamp catches gate values below -1.
  const int next = std::clamp(std::min(car.Race.CurrentGate + 1, count - 1), 0, count - 1);
  const Triple& p = Tracks.Checkpoints[static_cast<std::size_t>(next)].Position;
  float sx = 0, sy = 0;
  if (!ProjectHudPoint(p.x, p.y + 15.0f, p.z, &sx, &sy)) return;
  const Camera& cam = *CurrentCamera;
  // Tests the marker's centre only, so the quad may overlap the viewport's edge by up to 41.2.
  if (!(sx > 0.0f && sx < cam.ViewportWidth && sy > 0.0f && sy < cam.ViewportHeight)) return;
  SetHudAnchor(0);
  // The projection is relative to the view's viewport; the quad goes where that viewport lies.
  DrawQuad2D(kHudBoxesWhite, cam.ViewportX + sx - 41.2f, cam.ViewportY + sy - 41.2f, 82.4f, 82.4f, 406.0f, 275.0f, 509.0f,
             378.0f, false, Elements(), 0.0f);
  CheckpointMarkerShown = 1;
}
