// Sample trees made by code for the content tools and the tests: a trunk of
// three levels (fewer sides further away) and leaf quads in three levels,
// the last one a single billboard quad. Leaf indices hold the four view
// orders, each sorted far to near for its quadrant of view directions.
#pragma once
#include "models/TreeFile.h"

#include <cstdint>
#include <string>

struct SampleTreeShape {
  std::string TrunkTexture = "trunk.tga";
  std::string LeafTexture = "leaves.tga";
  float TrunkHeight = 60.0f;
  float TrunkRadius = 4.0f;
  float CrownRadius = 30.0f;  // leaves spread round the top of the trunk
  float LeafSize = 14.0f;     // half the side of a leaf quad
  int LeafCount = 12;         // leaves of level 0; level 1 has half
  std::uint32_t LeafColor = 0xFFB0D090;
  std::uint32_t Seed = 1;
};

TreeFileData MakeSampleTree(const SampleTreeShape& shape);

// Writes three sample trees ("Trees\oak.tree", "Trees\birch.tree",
// "Trees\fir.tree") with their trunk and leaf textures (PTX) below the run folder.
bool WriteSampleTrees(const std::string& runFolder);
