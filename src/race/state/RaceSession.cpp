/*
 * Defines the session record and its load-time values; PlayerCar is a second name for
 * PlayerCarIndex, not a separate copy.
 */
#include "race/state/RaceSession.h"

#include "race/state/RaceState.h"

RaceSessionRecord RaceSession;
std::int32_t& PlayerCar = PlayerCarIndex;
std::int32_t CurrentRaceType = 0;
std::int32_t CurrentWeatherKind = 0;
std::uint8_t ReplayModelMap[256] = {};
