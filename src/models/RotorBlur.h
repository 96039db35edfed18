// Spinning rotors: every material whose first texture is "rotor.tga" draws a
// render-target texture into which the static rotor texture is drawn turned
// by the current rotor angle once per frame.
#pragma once
#include "platform/D3D9.h"

#include <cstdint>

constexpr int kRotorBlurLevels = 4;
constexpr UINT kRotorBlurSize = 128;

struct RotorBlurRecord {
  IDirect3DTexture9* Source = nullptr;  // the first "rotor.tga" texture found (one reference)
  IDirect3DSurface9* Levels[kRotorBlurLevels] = {};
  float Angle = 0.0f;  // radians
};
extern RotorBlurRecord RotorBlurState;
// The target texture (default pool); null while the blur is off.
extern IDirect3DTexture9* RotorBlur;

// Creates the target and gives it to every rotor material; without any
// rotor material nothing is kept. Called after the race's models are loaded
// and again after a device reset.
void CreateRotorBlur();
// Advances the angle by 10 radians per second of RaceFrameTime and redraws
// every level of the target.
void UpdateRotorBlur();
// Releases the source, the target and its levels; materials keep their
// references to the target until their models are freed (the race unload).
void FreeRotorBlur();
// Before a device reset: the rotor materials get their source texture back
// so that nothing holds the default-pool target, then FreeRotorBlur.
void ReleaseRotorBlur();
