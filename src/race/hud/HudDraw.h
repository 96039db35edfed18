// The drawing and sound calls the heads-up display makes, through one
// table so that the display's tests can record them without a device.
#pragma once
#include "platform/D3D9.h"

struct CarRecord;

struct HudCallTable {
  void (*Quad)(D3DCOLOR colour, float x, float y, float width, float height, float tu0, float tv0, float tu1,
               float tv1, bool flipU, IDirect3DTexture9* texture, float angle);
  void (*Fill)(D3DCOLOR colour);
  void (*Text)(const char* text, D3DCOLOR colour, float x, float y, float size, float shadowFactor);
  float (*TextWidth)(const char* text, float size);
  void (*Pie)(D3DCOLOR colour, float x, float y, float radius, float fraction);
  // Starts a looping 2D sample (volume, radius); the voice or -1.
  int (*StartLoop)(int sample, float volume, float radius);
  void (*StopLoop)(int voice);
  void (*Beep)(CarRecord& car, int step);
};
extern HudCallTable HudCalls;
// The table of the real 2D layer and sound.
HudCallTable DefaultHudCalls();
