/*
 * Holds the table of loaded tree models, frees single entries and searches their materials for a
 * texture. Slots can be empty between used ones, so walks over the table must skip nulls.
 */
#include "models/TreeModel.h"

#include "system/Utilities.h"

TreeModel* TreeModels[kMaxTreeModels] = {};
std::int32_t TreeModelCount = 0;

namespace {

template <typename T>
void TreeModelReleaseRef(T*& p) {
  if (p) p->Release();
  p = nullptr;
}

}  // namespace

void FreeTreeModel(int index) {
  if (index < 0 || index >= kMaxTreeModels || !TreeModels[index]) return;
  TreeModel* tree = TreeModels[index];
  for (ModelMaterial& m : tree->Materials)
    for (IDirect3DTexture9*& t : m.Textures) TreeModelReleaseRef(t);
  TreeModelReleaseRef(tree->Vertices);
  TreeModelReleaseRef(tree->LeafRecords);
  TreeModelReleaseRef(tree->Indices);
  delete tree;
  // The slot must be empty before the count is lowered. With slots 0 and 2 in use, freeing 2 also
  // steps past 1 and leaves a count of 1.
  TreeModels[index] = nullptr;
  while (TreeModelCount > 0 && !TreeModels[TreeModelCount - 1]) --TreeModelCount;
}

IDirect3DTexture9* FindTreeModelTexture(const char* folder, const char* name) {
  if (!name || !*name) return nullptr;
  if (!folder) folder = "";
  for (int i = 0; i < TreeModelCount && i < kMaxTreeModels; ++i) {
    const TreeModel* tree = TreeModels[i];
    if (!tree) continue;
    for (const ModelMaterial& m : tree->Materials) {
      // No reference is added for the caller, and FreeTreeModel releases the one held here.
      if (m.Textures[0] && EqualNoCase(m.TextureFolder, folder) && EqualNoCase(m.Tex1Name, name))
        return m.Textures[0];
    }
  }
  return nullptr;
}
