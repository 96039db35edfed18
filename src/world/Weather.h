// What the scenario loader calls of the weather: the fog density that the
// weather set-up chose, the sky dome and the rain buffer, and the weather
// settings the race set-up hands to the loader.
#pragma once
#include <cstdint>

extern float FogDensity;

// The weather the race set-up chose before the load ("LoadEngine"): the
// weather index (0 clear, 1 overcast, 2 heavy fog, 3 rain) and, when the
// front end fixed it, the scenario version and variant seed.
struct ScenarioWeatherRecord {
  std::int32_t Weather = 0;
  std::uint8_t VariantFixed = 0;
  std::int32_t Version = 1;
  std::uint32_t Seed = 0;
};
extern ScenarioWeatherRecord ScenarioWeather;

void BuildSkyDome(float radius, int segments, int rings);
void CreateRainBuffer();
void FreeSkyDome();
void FreeRainBuffer();

// Set by the weather set-up: no direct sun (overcast, fog, rain); the car
// shadows cast no projected silhouette then.
extern std::uint8_t Overcast;
