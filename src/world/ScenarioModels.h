// What the scenario loader needs of the model table: loading and freeing the
// object, tree and marker models, packing the tree buffers, and the geometry
// of a small static model for the merged batches. A table of functions so
// that tests can stand in a model table of their own.
#pragma once
#include "platform/D3D9.h"

class CollBase;

#include <cstdint>

// The parts of a loaded model that the static batches merge. The vertices
// are 40-byte model vertices (position, normal, texture coordinates); the
// indices are 16-bit, three per triangle.
struct ScenarioBatchSource {
  IDirect3DTexture9* Texture = nullptr;  // the first material's texture
  std::int32_t TriangleCount = 0;
  std::int32_t VertexCount = 0;
  IDirect3DVertexBuffer9* Vertices = nullptr;
  IDirect3DIndexBuffer9* Indices = nullptr;
};

struct ScenarioModelTable {
  // A model index, or -1 when the file is missing or damaged.
  int (*LoadMox)(const char* path, const char* textureFolder);
  int (*LoadTree)(const char* path, const char* textureFolder);
  void (*FreeMox)(int model);
  void (*FreeTree)(int model);
  void (*BuildTreeBuffers)();
  void (*FreeTreeBuffers)();
  // False when the model is not loaded or cannot be merged.
  bool (*BatchSource)(int model, ScenarioBatchSource& out);
  // The collision shapes of a ".cpo" file (a new chain owned by the caller).
  CollBase* (*LoadShapes)(const char* path);
};
extern ScenarioModelTable ScenarioModels;
// The table over the game's own model loaders.
ScenarioModelTable DefaultScenarioModels();
