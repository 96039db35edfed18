// The steps of the scenario load, shared by the files of the loader.
#pragma once
#include "world/Scenario.h"

#include <cstdint>
#include <string>

// "Scenarios\<name>\V<version>\" of the scenario being loaded.
std::string ScenarioFolder();
// A name from content that is used as one path component: not empty, no
// separators, no drive, not "." or "..".
bool IsSafeContentName(const char* name);

// Texture flag bits of a level texture name.
std::uint8_t LevelTextureFlags(const char* name);
void LoadLevelTextures();
void LoadLevelObjects();
void BuildStaticBatches();
void LoadMarkerModels(int markerMode);
void FreeScenarioObjects();

// Batches merge at most this many vertices, so that 16-bit indices reach them.
constexpr std::int32_t kBatchVertexLimit = 65536;
