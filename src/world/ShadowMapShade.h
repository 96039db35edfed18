// Whether a world point lies in the sun's shadow, from the scenario's shadow
// map (false when the scenario has none).
#pragma once

bool ShadowMapShade(float x, float y, float z);
