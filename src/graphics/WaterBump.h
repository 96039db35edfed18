// The animated water-bump texture: two scrolling copies of the bump source
// mixed into a 128 x 128 render texture once per race or replay frame; the
// scenario's water shader samples it.
#pragma once
#include "platform/D3D9.h"

// Declared with the device hooks as well: WaterBumpExists, CreateWaterBump,
// ReleaseWaterBump.
bool WaterBumpExists();
void CreateWaterBump();
void ReleaseWaterBump();
void UpdateWaterBump();

// The render texture (null while absent).
IDirect3DTexture9* WaterBumpTexture();
// The four scroll offsets A, B, C, D.
void GetWaterBumpOffsets(float out[4]);
