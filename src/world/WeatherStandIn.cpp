// STAND-IN until the weather exists: no sky dome and no rain are built.
#include "world/Weather.h"

float FogDensity = 0.0f;
ScenarioWeatherRecord ScenarioWeather;

void BuildSkyDome(float, int, int) {}
void CreateRainBuffer() {}
void FreeSkyDome() {}
void FreeRainBuffer() {}
