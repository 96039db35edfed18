// The mini map of a race view: a square map in the top-right column,
// centred on the camera's car and turned so that its direction of travel
// points up, with the track ribbon, the streets around the car, start and
// finish, the next gates, traffic and cars.
#pragma once
#include "platform/D3D9.h"

#include <cstdint>

// Draws the map with its right edge at `right` and its top at `y` (reference
// pixels). Returns the y at which the column continues: y + 213k + 2, or y
// unchanged when nothing was drawn.
float DrawMiniMap(float right, float y);

// World units per reference pixel of the map.
constexpr float kMiniMapWorldUnitsPerPixel = 36.0f;

// The map offset (reference pixels, Y up = ahead) of a world point seen from
// `cx`, `cz` with the unit heading (`hx`, `hz`).
struct MiniMapOffset {
  float X, Y;
};
MiniMapOffset MiniMapTransform(float cx, float cz, float hx, float hz, float px, float pz);

// The sampled track window: three parts (behind and ahead every 8th point,
// the middle every 2nd) from start index `Start`.
struct MiniMapTrackWindow {
  std::int32_t Behind = 0, Middle = 0, Ahead = 0, Start = 0;
};
MiniMapTrackWindow ComputeMiniMapTrackWindow(int pointCount, bool closed, int carPoint, int startPoint,
                                             int finishPoint);
// The track indices the ribbon samples of a window and their alpha levels, in order.
int MiniMapTrackSamples(const MiniMapTrackWindow& window, int pointCount, int* indices, int* levels,
                        int capacity);

// Marks the street segments within 3200 units of (x, z) with the draw flag
// and clears it again on the higher of two partners.
void SelectMiniMapStreets(float x, float z);

// The next gates a map marks, farthest first: their indices and colours.
// `lapsToGo` keeps three gates wrapping round past the last one (gate 0 is
// the start and is skipped). Returns how many (0..3).
struct MiniMapGate {
  std::int32_t Gate = 0;
  D3DCOLOR Colour = 0;
};
int MiniMapGates(int currentGate, int gateCount, bool lapsToGo, MiniMapGate out[3]);

// The pulsing colour of the next gate and the fox: RGB FF4040 with an alpha
// from 127 up to 255 and back within each second of lap time.
D3DCOLOR MiniMapPulseColour(float lapTime);

// The street ribbon colour by mode and the global fade alpha.
D3DCOLOR MiniMapStreetColour(bool trackMode, std::uint32_t fadeAlpha);
