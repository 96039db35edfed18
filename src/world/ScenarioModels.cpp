// The scenario's model table over the game's model loaders.
#include "world/ScenarioModels.h"

#include "models/MoxModel.h"
#include "models/TreeDrawing.h"
#include "models/TreeModel.h"
#include "physics/CpoFile.h"

namespace {

// Resets the shared load options first, so that settings left by an earlier model load do not
// carry over to this one.
int LoadObjectMox(const char* path, const char* textureFolder) {
  ResetModelLoadOptions();
  return LoadMoxModel(path, textureFolder, false, nullptr, nullptr);
}
int LoadObjectTree(const char* path, const char* textureFolder) { return LoadTreeModel(path, textureFolder, nullptr); }

// Hands out the model's own buffers without adding references, so they are valid only while the
// model stays loaded. When it returns false, out is unchanged.
bool MoxBatchSource(int model, ScenarioBatchSource& out) {
  const MoxModel* m = ModelAt(model);
  // The batches hold 16-bit indices of one material's texture.
  if (m == nullptr || m->Indices32 || !m->VertexBuffer || !m->IndexBuffer) return false;
  // Only the first material counts; a model without materials is still accepted, with a null
  // texture.
  out.Texture = m->Materials.empty() ? nullptr : m->Materials[0].Textures[0];
  out.TriangleCount = m->FaceCount;
  out.VertexCount = m->VertexCount;
  out.Vertices = m->VertexBuffer;
  out.Indices = m->IndexBuffer;
  return true;
}

}  // namespace

ScenarioModelTable DefaultScenarioModels() {
  return {LoadObjectMox, LoadObjectTree, FreeModel, FreeTreeModel, BuildTreeBuffers, FreeTreeBuffers, MoxBatchSource,
          LoadCpoShapes};
}
ScenarioModelTable ScenarioModels = DefaultScenarioModels();
