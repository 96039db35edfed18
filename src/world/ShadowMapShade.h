// Whether a world point lies in the sun's shadow, from the scenario's shadow
// map (false when the scenario has none).
#pragma once

bool ShadowMapShade(float x, float y, float z);

#include "system/Math3D.h"

// The nearest usable level light near the world point: writes the scaled
// direction to it (zeros when none) and returns whether one was found.
bool NearestPointLight(float x, float y, float z, Triple& out);
