// The weather of a race and what hangs above the world: the fog density and
// switches that SetWeather derives from the chosen weather, the textured sky
// dome centred on the camera and, in rain, a buffer of drops drawn as streaks
// in a box around the camera.
//
//   race loader:   SetWeather(); LoadScenario(...)   (builds dome and rain)
//   scenario draw: SkyDomeStateNow() first, the first pass's level geometry,
//                  DrawSkyDome(&state) behind it, DrawRain() last (not in reflections)
//   race frame:    AdvanceRainPhase(dt)
#pragma once
#include "platform/D3D9.h"

#include <cstdint>
#include <vector>

extern float FogDensity;
// Set: the scenario draw clears to WeatherFogColour instead of the sky's fog colour.
extern std::uint8_t WeatherFogOn;
extern std::uint32_t WeatherFogColour;
// No direct sun: cube maps, car shadows and model lighting take their overcast forms.
extern std::uint8_t Overcast;
// The scenario draw limits its cell range to 5.
extern std::uint8_t WeatherRangeCap;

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

struct WeatherSettings {
  float FogDensity = 0;
  std::uint8_t FogOn = 0;
  std::uint8_t Overcast = 0;
  std::uint8_t RangeCap = 0;
};
// The table: weather 0 clear (and any unknown value), 1 overcast, 2 and 3
// heavy fog (3 with rain); the view-distance level 0..2 picks the clear fog.
WeatherSettings WeatherFor(int weather, int viewLevel);
// Applies WeatherFor(ScenarioWeather.Weather, ConfigSettings.ViewDistLevel).
void SetWeather();

// ---------------------------------------------------------------- sky dome

struct SkyVertex {
  float X = 0, Y = 0, Z = 0;
  float U = 0, V = 0;
};
static_assert(sizeof(SkyVertex) == 20);

struct SkyDomeRecord {
  IDirect3DVertexBuffer9* Vertices = nullptr;
  IDirect3DIndexBuffer9* Indices = nullptr;
  std::int32_t VertexCount = 0;
  std::int32_t TriangleCount = 0;
  IDirect3DTexture9* CloudTexture = nullptr;
};
extern SkyDomeRecord SkyDome;

// The dome's vertices and triangles (three indices each); false when the
// arguments are refused (radius <= 0, segments < 4, rings < 3, or more than
// 65535 vertices).
bool BuildSkyDomeGeometry(float radius, int segments, int rings, std::vector<SkyVertex>& vertices,
                          std::vector<std::uint16_t>& indices);
void BuildSkyDome(float radius, int segments, int rings);
// The device state the dome reads that the level geometry changes: the
// colour-space mask and the first sampler's u addressing and anisotropy.
struct SkyDomeState {
  DWORD SrgbMask = 0;
  DWORD AddressU = D3DTADDRESS_WRAP;
  DWORD MaxAnisotropy = 1;
};
SkyDomeState SkyDomeStateNow();
// Draws the dome. With `behind`, the dome goes behind what is drawn already,
// with the state it would have had before it: at the far end of the depth
// range, so that it fills only the pixels that still hold the cleared depth
// and the pixels covered by the opaque level geometry are not shaded twice.
// The picture is the one of the dome drawn first, with the level over it.
void DrawSkyDome(const SkyDomeState* behind = nullptr);
void FreeSkyDome();

// ---------------------------------------------------------------- rain

constexpr int kRainDropCount = 7000;
struct RainVertex {
  float A = 0, Height = 0.9f, B = 0, C = 0, Length = 0, W = 0;
};
static_assert(sizeof(RainVertex) == 24);
struct RainRecord {
  IDirect3DVertexBuffer9* Vertices = nullptr;
};
extern RainRecord RainParticles;

// Fills the drops (two vertices each) from the game's random sequence.
void FillRainDrops(RainVertex* out, int drops);
// Resets RainPhase; makes and fills the buffer once per load.
void BuildRain();
void CreateRainBuffer();  // the same, under the loader's older name
void DrawRain();
void FreeRainBuffer();
// The streak vector: the camera car's horizontal velocity leaned into a
// mostly downward direction of length 10.
void RainStreak(float vx, float vz, float out[3]);
// Lowers RainPhase by 1.2 x dt and keeps it in [0, 10).
float AdvanceRainPhase(float phase, float dt);

// ---------------------------------------------------------------- warm-up

void DrawWarmupTriangle(bool draw);
void DrawWarmupPrimitive(UINT stride, IDirect3DVertexBuffer9* buffer, IDirect3DVertexShader9* shader);
