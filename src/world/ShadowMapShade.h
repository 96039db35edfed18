// Light queries of the scenario: whether a world point lies in the sun's
// shadow (from the scenario's shadow map) and which level point light is
// nearest to a point; plus the resource warm-up after a load.
#pragma once
#include "world/Scenario.h"

// True when the world point (units) lies in the sun's shadow; false when the
// scenario has no shadow map.
bool ShadowMapShade(float x, float y, float z);
// The same against a given map.
bool ShadowMapShadeIn(const ShadowMap& map, float x, float y, float z);
// The bilinear depth of the map at (u, v) in texels (the query's step 3).
float ShadowMapDepth(const ShadowMap& map, float u, float v);

// The nearest usable point light around the point: writes the scaled
// direction toward it into out ((0, 0, 0) when none) and returns whether one
// was found.
bool NearestPointLight(float x, float y, float z, float out[3]);

// Draws every scenario, model and tree resource once, so that the first
// race frame does not stall (run on the first frame after a load).
void PrewarmResources();
