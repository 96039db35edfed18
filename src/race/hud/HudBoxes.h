// The information boxes that the heads-up display stacks in its columns,
// the opponent damage rows, the info panel, the rear-view mirror frame and
// the on-screen marker of the next checkpoint. Each box takes the y of its
// top (or bottom for the bottom-anchored ones) in reference pixels and
// returns the y at which the next box of its column starts. The camera's
// car and screen rectangle come from the current camera.
#pragma once
#include "platform/D3D9.h"

#include <cstdint>
#include <cstddef>

// The nearest opponent of the distance box (-1: none); read by the mirror
// and the opponent damage rows. `CloseOpponent` is declared in Hud.h and
// defined with these.
extern std::int32_t NearestOpponent;
// Set when the checkpoint marker was drawn; the frame clears it per view.
extern std::uint8_t CheckpointMarkerShown;
// The info panel's fade, 0..1.
extern float InfoPanelFade;

// icon: -1 none, 0 opponent ahead, 1 opponent behind. Returns y + 46.
float DrawValueBox(bool leftColumn, const char* label, float y, int value, const char* suffix, int icon,
                   D3DCOLOR colour);
// maximum <= 0: the value alone. Returns y + 46.8.
float DrawCountBox(bool leftColumn, const char* label, float y, int value, int maximum, D3DCOLOR colour);
// seconds -1: the box and label without a time. Returns y + 46.8.
float DrawTimeBox(float y, const char* label, float seconds, D3DCOLOR labelColour);
// bottom: the box hangs above y. Returns y - 134.8 (bottom) or y + 134.8.
float DrawCounterBox(const char* label, float y, int value, int maximum, bool bottom);
float DrawStopwatchBox(float y, float seconds, D3DCOLOR colour, bool bottom);
// Finds the nearest opponent, sets `CloseOpponent` and `NearestOpponent`
// and draws the distance in metres. Returns the box's y, or y after a car switch.
float DrawDistanceBox(float y, const char* label);
float DrawOpponentDamageRow(D3DCOLOR colour, int car, float y, float damage);
// Any line may be empty or null. Returns the panel's centre y + 79.76.
float DrawInfoPanel(const char* line1, const char* line2, const char* line3);
void DrawMirrorFrame();
void DrawCheckpointMarker();

// "%i:%02d>%02d" of a time in seconds (minutes, seconds, hundredths; the
// big font shows '>' as the decimal mark).
void FormatBoxTime(char* out, std::size_t size, float seconds);
// The stopwatch's text: the box time with its hundredths cut off.
void FormatStopwatchTime(char* out, std::size_t size, float seconds);

// The nearest opponent of `car` along the track (distance in track units,
// positive = the opponent is behind); -1 when there is none.
struct NearestOpponentResult {
  std::int32_t Car = -1;
  float Distance = 1000000.0f;
};
NearestOpponentResult FindNearestOpponent(int car);
// `CloseOpponent` of a distance in metres (positive = behind) with the race type.
std::uint8_t CloseOpponentFor(float metres, bool found, int raceType);

// The screen position of a world point through the current camera; false
// when it lies at most 1 unit in front of the camera.
bool ProjectHudPoint(float x, float y, float z, float* sx, float* sy);
