// What the effect passes share among themselves.
#pragma once
#include "race/effects/EffectDrawing.h"
#include "race/effects/RaceEffects.h"

// The flare pass of DrawEffects: the visible flares of the lists in order
// (at most 128), their quads written as 6 vertices each.
int CollectFlareQuads(const Triple& cameraPosition, const Triple& cameraForward, FlareQuad* out, int capacity);
int WriteFlareVertices(const FlareQuad* quads, int count, const Triple& right, const Triple& up,
                       const Triple& forward, EffectVertex* out);
// After a viewport's pass: the flares meant for that viewport go free.
void ReleaseViewportFlares();
bool AnyFlareQueued();
