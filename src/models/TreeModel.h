// Tree models of a scenario: a trunk mesh and camera-facing leaf quads, each
// in three levels of detail. They live only between the scenario's tree
// loading and the packing into shared buffers.
#pragma once
#include "models/MoxModel.h"

#include <cstdint>

constexpr int kMaxTreeModels = 64;

// One level of a trunk: first vertex, vertex count, first index, triangle count.
struct TreeTrunkLevel {
  std::int32_t FirstVertex = 0, VertexCount = 0, FirstIndex = 0, TriangleCount = 0;
};
// One level of the leaves: first leaf vertex, leaf vertex count, first index,
// triangles per view order, a kept word.
struct TreeLeafLevel {
  std::int32_t FirstVertex = 0, VertexCount = 0, FirstIndex = 0, TrianglesPerOrder = 0, Kept = 0;
};

struct TreeModel {
  IDirect3DVertexBuffer9* Vertices = nullptr;     // 32-byte vertices
  IDirect3DVertexBuffer9* LeafRecords = nullptr;  // 16-byte records
  IDirect3DIndexBuffer9* Indices = nullptr;       // 16-bit
  void* LockedVertices = nullptr;
  void* LockedIndices = nullptr;
  TreeTrunkLevel TrunkLevels[3];
  TreeLeafLevel LeafLevels[3];
  // Ids 0 (trunk) and 1 (leaves); only the first texture name, the folder and
  // the first texture are used.
  ModelMaterial Materials[2];
  std::int32_t VertexCount = 0, LeafRecordCount = 0, IndexCount = 0;
  float LevelDistance1 = 0.0f, LevelDistance2 = 0.0f, BlendWidth = 0.0f;
  float TrunkBoxMin[3] = {0.0f, 0.0f, 0.0f};
  float TrunkBoxMax[3] = {0.0f, 0.0f, 0.0f};
  float Radius = 0.0f;
};

// The tree model table: a new tree model takes the first empty slot, else it
// is appended; TreeModelCount is one past the highest slot in use.
extern TreeModel* TreeModels[kMaxTreeModels];
extern std::int32_t TreeModelCount;

// Releases the two material textures and the three buffers, frees the record,
// empties the slot and lowers TreeModelCount past trailing empty slots.
void FreeTreeModel(int index);

// The texture of a loaded tree model's material whose folder and first
// texture name match (without regard to case) and that has a texture; null
// when none. Used by the MOX loader to share textures with the trees.
IDirect3DTexture9* FindTreeModelTexture(const char* folder, const char* name);
