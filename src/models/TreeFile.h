// The tree file ("EERT"): a trunk mesh and camera-facing leaf quads, each in
// three levels of detail. Parsed from bytes with every count and range
// checked against the data, and written back by the content tools.
#pragma once
#include "models/TreeModel.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

constexpr std::uint32_t kTreeFileMagic = 0x54524545;  // the bytes "EERT"
constexpr std::size_t kTreeFileHeaderSize = 252;

struct TreeVertex {  // 32 bytes
  float X, Y, Z;
  float NX, NY, NZ;
  float U, V;
};
struct TreeLeafRecord {  // 16 bytes; record i belongs to vertex i
  float CX, CY, CZ;
  std::uint32_t Color;
};

struct TreeFileData {
  std::string TrunkTexture;  // at most 31 characters
  std::string LeafTexture;
  TreeTrunkLevel Trunk[3];
  TreeLeafLevel Leaves[3];
  std::vector<TreeVertex> Vertices;        // the first Leaves.size() are leaf-quad corners
  std::vector<TreeLeafRecord> LeafRecords;
  std::vector<std::uint16_t> Indices;
};

// Checks the counts against each other and against the bytes: leaf records
// no more than vertices, every level's vertices and indices inside their
// blocks (leaf levels among the leaf corners, trunk levels after them) and
// every index inside its level's vertex range. false with a log line naming
// what and why.
bool ParseTreeFile(const std::uint8_t* data, std::size_t size, TreeFileData* out, const char* what);
// The same checks on data already in memory (the loader reads in pieces).
bool CheckTreeData(const TreeFileData& tree, const char* what);
std::vector<std::uint8_t> EncodeTreeFile(const TreeFileData& tree);
