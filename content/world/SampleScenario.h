// The sample scenario "Falkenried": a small valley with a closed circuit of
// about 2.7 km (a long start straight, a hairpin, a bridge over a pond), a
// village with a street grid inside the loop, wooded hills, meadows with
// grass, placed houses, barriers, signs, lamps and cones with collision
// shapes, sounds, a balloon on a path and trigger boxes. Made by code with
// the project's own writers, so that tests, the benchmark and a first run
// have a real place to load.
#pragma once
#include "system/Math3D.h"

#include <string>
#include <vector>

constexpr char kSampleScenarioName[] = "Falkenried";

// Writes "Scenarios\Falkenried\V1\...", "RaceDat\Falkenried.trl", the sky
// textures in "Clouds" and the fallback textures below runFolder (a native
// path). false when a file cannot be written.
bool WriteSampleScenario(const std::string& runFolder);

// The circuit's centre line, closed, sampled about every 4 m (units).
std::vector<Triple> SampleCircuitLine();
// Ground height of the sample terrain at a point (units).
float SampleTerrainHeight(float x, float z);
// Height of the sample level's surface at a point (units): its highest
// triangle there (the road, a verge, a street or the ground), the water left out.
float SampleLevelHeight(float x, float z);
// Units from a road's centre line to where the sample's cones stand: on the
// grass beyond the kerb, off the cars' lines.
constexpr float kSampleConeOffset = 75.0f;
// Units from the circuit's centre line to where the guard rails beside its
// start straight stand: on the ground at the foot of the verge, off the
// cars' lines.
constexpr float kSampleRailOffset = 95.0f;
// Index of a level object of the sample by its name, -1 when there is none.
int SampleObjectIndex(const char* name);
