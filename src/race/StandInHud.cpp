// The heads-up display's boxes, instruments and mini map while they do not
// exist yet: each box is a plain dark panel with its label and value, the
// instruments and the map are empty panels, and every routine returns the
// y its column continues at.
#include "graphics/Draw2D.h"
#include "race/hud/Hud.h"
#include "race/hud/HudBoxes.h"
#include "race/hud/HudDraw.h"
#include "race/hud/HudInstruments.h"
#include "race/hud/MiniMap.h"
#include "system/Camera.h"

#include <cstdio>

std::uint8_t CloseOpponent = 0;
std::int32_t NearestOpponent = -1;
std::uint8_t CheckpointMarkerShown = 0;
float InfoPanelFade = 0.0f;

void LoadTachoTextures() {}

namespace {

// A box of the left or right column at y (reference pixels); bottom boxes hang above y.
void Panel(bool left, float y, float width, float height, const char* label, const char* value, D3DCOLOR colour) {
  Camera* cam = SetHudAnchor(left ? 1 : 2);
  if (!cam) return;
  const RECT& r = cam->ScreenRect;
  const float x = left ? static_cast<float>(r.left) + 8.0f : static_cast<float>(r.right) - 8.0f - width;
  HudCalls.Quad(0xA0101018u, x, y + 4.0f, width, height - 8.0f, 0, 0, 0, 0, false, nullptr, 0.0f);
  HudCalls.Text(label ? label : "", 0xFFC0C0C0u, x + 6.0f, y + 8.0f, 12.0f, 0.0f);
  HudCalls.Text(value, colour, x + 6.0f, y + 20.0f, 20.0f, 0.1f);
}

}  // namespace

float DrawValueBox(bool leftColumn, const char* label, float y, int value, const char* suffix, int, D3DCOLOR colour) {
  char text[32];
  std::snprintf(text, sizeof text, "%d%s", value, suffix ? suffix : "");
  Panel(leftColumn, y, 120.0f, 46.0f, label, text, colour);
  return y + 46.0f;
}

float DrawCountBox(bool leftColumn, const char* label, float y, int value, int maximum, D3DCOLOR colour) {
  char text[32];
  if (maximum > 0)
    std::snprintf(text, sizeof text, "%d/%d", value, maximum);
  else
    std::snprintf(text, sizeof text, "%d", value);
  Panel(leftColumn, y, 120.0f, 46.8f, label, text, colour);
  return y + 46.8f;
}

float DrawTimeBox(float y, const char* label, float seconds, D3DCOLOR labelColour) {
  char text[32] = "";
  if (seconds >= 0.0f) {
    const int hundredths = static_cast<int>(seconds * 100.0f);
    std::snprintf(text, sizeof text, "%i:%02d>%02d", hundredths / 6000, hundredths / 100 % 60, hundredths % 100);
  }
  Panel(true, y, 140.0f, 46.8f, label, text, labelColour);
  return y + 46.8f;
}

float DrawCounterBox(const char* label, float y, int value, int maximum, bool bottom) {
  char text[32];
  std::snprintf(text, sizeof text, "%d/%d", value, maximum);
  SetHudAnchor(3);
  Panel(true, bottom ? y - 134.8f : y, 120.0f, 60.0f, label, text, 0xFFFFFFFFu);
  return bottom ? y - 134.8f : y + 134.8f;
}

float DrawStopwatchBox(float y, float seconds, D3DCOLOR colour, bool bottom) {
  char text[32];
  const int s = static_cast<int>(seconds);
  std::snprintf(text, sizeof text, "%i:%02d", s / 60, s % 60);
  Panel(true, bottom ? y - 134.8f : y, 120.0f, 60.0f, "", text, colour);
  return bottom ? y - 134.8f : y + 134.8f;
}

float DrawDistanceBox(float y, const char* label) {
  Panel(true, y, 120.0f, 46.0f, label, "-", 0xFFFFFFFFu);
  return y + 46.0f;
}

float DrawOpponentDamageRow(D3DCOLOR colour, int car, float y, float damage) {
  char text[32];
  std::snprintf(text, sizeof text, "%d: %d%%", car + 1, static_cast<int>(damage));
  Panel(true, y, 120.0f, 46.0f, "", text, colour);
  return y + 46.0f;
}

float DrawInfoPanel(const char* line1, const char*, const char*) {
  Panel(true, 200.0f, 200.0f, 80.0f, "", line1 ? line1 : "", 0xFFFFFFFFu);
  return 200.0f + 79.76f;
}

void DrawMirrorFrame() {}
void DrawCheckpointMarker() { CheckpointMarkerShown = 1; }

void DrawInstruments(int, int viewMode, bool splitScreen) {
  Camera* cam = SetHudAnchor(4);
  if (!cam || viewMode == 5) return;
  const RECT& r = cam->ScreenRect;
  const float size = splitScreen ? 120.0f : (viewMode == 3 ? 150.0f : 220.0f);
  const float x = viewMode == 0 || viewMode == 4 ? (r.left + r.right) / 2.0f - size / 2.0f : r.right - size - 10.0f;
  HudCalls.Quad(0x80202030u, x, r.bottom - size - 10.0f, size, size, 0, 0, 0, 0, false, nullptr, 0.0f);
}

float DrawMiniMap(float right, float y) {
  SetHudAnchor(2);
  HudCalls.Quad(0x80204020u, right - 160.0f, y + 4.0f, 150.0f, 150.0f, 0, 0, 0, 0, false, nullptr, 0.0f);
  return y + 160.0f;
}
