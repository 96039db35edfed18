// Tree models from "EERT" files: loaded by the scenario loader, packed with
// BuildTreeBuffers into shared buffers and one TreeType draw record per
// model (after which the models are freed), and drawn per placed tree as
// trunk and leaves.
#pragma once
#include "models/MoxModel.h"
#include "models/TreeFile.h"
#include "models/TreeModel.h"
#include "physics/Convex.h"
#include "platform/D3D9.h"

#include <cstdint>

constexpr int kMaxTreeTextures = 64;
constexpr std::uint32_t kMaxTreeVertices = 65536;  // per shared buffer (16-bit indices)

struct TreeTrunkDraw {
  std::int32_t BaseVertex = 0, VertexCount = 0, BaseIndex = 0, TriangleCount = 0;
};
struct TreeLeafDraw {
  std::int32_t BaseVertex = 0, VertexCount = 0, BaseIndex = 0, TrianglesPerOrder = 0, IndicesPerOrder = 0;
};

struct TreeType {
  TreeTrunkDraw Trunk[3];
  TreeLeafDraw Leaves[3];
  std::int32_t TrunkTexture = -1;  // index into TreeTextures
  std::int32_t LeafTexture = -1;
  Convex TrunkShape;               // box round the trunk base, metres
  float T1 = 0, T2 = 0, W = 0;
  Triple BoxCentre;
  float Extent = 0;                // ((size x)^2 + (size z)^2) x 0.025
  float BoxMin[3] = {0, 0, 0};
  float BoxMax[3] = {0, 0, 0};
  float Radius = 0;
};
extern TreeType TreeTypes[kMaxTreeModels];

struct TreeBufferSet {
  IDirect3DVertexBuffer9* TrunkVertices = nullptr;  // 32-byte vertices
  IDirect3DVertexBuffer9* LeafVertices = nullptr;   // 48-byte vertices (vertex + leaf record)
  IDirect3DIndexBuffer9* TrunkIndices = nullptr;
  IDirect3DIndexBuffer9* LeafIndices = nullptr;
  std::uint32_t TrunkVertexTotal = 0, LeafVertexTotal = 0, TrunkIndexTotal = 0, LeafIndexTotal = 0;
};
extern TreeBufferSet TreeBuffers;
extern IDirect3DTexture9* TreeTextures[kMaxTreeTextures];
extern std::int32_t TreeTextureCount;
// The tree type whose drawing states were set last; -1 forces the full set-up.
extern std::int32_t LastTreeType;

int LoadTreeModel(const char* path, const char* textureFolder, const TextureList* textures);
void BuildTreeBuffers();
void FreeTreeBuffers();
void ResetTreeBuffers();

// 0 when the tree is culled (nothing of it to draw), else 1.
int DrawTreeTrunk(const Matrix3& orientation, float x, float y, float z, float scale, int type, float shade);
void DrawTreeLeaves(const Matrix3& orientation, float x, float y, float z, float scale, int type, float shade);

// The detail level for e = distance / scale (2 beyond T2, 1 beyond T1).
int TreeLevel(const TreeType& t, float e);
// The leaf draws of one tree: level, view order and alpha each.
struct TreeLeafDrawCall {
  int Level, Order;
  float Alpha;
};
// Fills up to 8 draws; u, v the horizontal view direction in the tree's
// frame (not normalised), e the scaled distance, f the fade; returns the count.
int TreeLeafDrawCalls(const TreeType& t, float e, float f, float u, float v, bool mirror, TreeLeafDrawCall out[8]);
