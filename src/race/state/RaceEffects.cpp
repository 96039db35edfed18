/*
 * Holds the drawn-car flags and the source callbacks, which start null.
 */
#include "race/state/RaceEffects.h"

std::uint8_t CarDrawnInViewport[kEffectCarCount] = {};
RaceEffectSourcesRecord RaceEffectSources;
