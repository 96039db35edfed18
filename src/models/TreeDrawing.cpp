/*
 * Loads tree models, merges them into shared vertex and index buffers, and draws trunks and leaves
 * from those with three levels of detail. LoadTreeModel fills one slot per file; BuildTreeBuffers
 * then packs all slots into TreeBuffers, fills the TreeTypes entry of the same index and frees the
 * loaded models, so drawing depends on TreeTypes, TreeBuffers and TreeTextures. Trunks and leaves
 * are drawn in separate passes that share LastTreeType. It must be -1 at the start of each pass,
 * as that value triggers the state setup.
 */
#include "models/TreeDrawing.h"

#include "graphics/DeviceHooks.h"
#include "graphics/GraphicsDevice.h"
#include "graphics/Textures.h"
#include "graphics/shaders/Shaders.h"
#include "models/ModelDrawing.h"
#include "models/TextNoCase.h"
#include "race/state/RaceState.h"
#include "system/Camera.h"
#include "system/D3DMatrix.h"
#include "system/FileReader.h"
#include "system/Log.h"
#include "system/Utilities.h"
#include "world/ModelDrawList.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

// Indexed by the slot number that LoadTreeModel returned; the entries outlive the loaded models.
TreeType TreeTypes[kMaxTreeModels];
TreeBufferSet TreeBuffers;
// Each entry below TreeTextureCount holds one reference of its own, and a texture used by several
// trees appears once.
IDirect3DTexture9* TreeTextures[kMaxTreeTextures] = {};
std::int32_t TreeTextureCount = 0;
// The type drawn last in the current pass, or -1 when the next draw must set up device states,
// buffers and shaders first.
std::int32_t LastTreeType = -1;

namespace {

template <typename T>
void SafeRelease(T*& p) {
  if (p) p->Release();
  p = nullptr;
}

// Cuts the text to fit and ends it with a zero; a null source gives an empty text. The capacity
// must be at least 1.
void CopyText(char* dst, std::size_t capacity, const char* src) {
  std::size_t n = 0;
  if (src)
    for (; n + 1 < capacity && src[n]; ++n) dst[n] = src[n];
  dst[n] = 0;
}

bool ReadWholeFile(const char* path, std::vector<std::uint8_t>& out) {
  FileReaderRecord* r = FileReaderOpen(path);
  if (!r) return false;
  out.resize(r->Size);
  // An empty file counts as read and gives an empty vector. The reader is closed whether or not
  // the read succeeds.
  const bool ok = r->Size == 0 || FileReaderReadExact(r, out.data(), r->Size, path);
  FileReaderClose(r);
  return ok;
}

// The texture of a tree material: from the list, shared from an earlier tree
// material or a model material of the same folder and name, else loaded.
void TakeTreeTexture(TreeModel& tree, int slot, const char* folder, const TextureList* list) {
  ModelMaterial& m = tree.Materials[slot];
  const char* name = m.Tex1Name;
  if (!name[0]) return;
  // A given list is the sole source: when no entry matches, the material stays without a texture
  // and nothing is loaded from the folder.
  if (list) {
    const std::size_t len = std::strlen(name);
    // List names carry no extension, so the last four characters are cut: "bark.tga" has length 8
    // and is compared as "bark".
    const std::size_t stem = len > 4 ? len - 4 : 0;
    for (int i = 0; i < list->Count; ++i) {
      const char* n = list->Names[i];
      if (n && std::strlen(n) == stem && SameTextNoCase(n, name, stem) && list->Textures[i]) {
        m.Textures[0] = list->Textures[i];
        m.Textures[0]->AddRef();
        return;
      }
    }
    return;
  }
  auto sameFolder = [&](const ModelMaterial& o) { return std::strcmp(o.TextureFolder, m.TextureFolder) == 0; };
  for (int t = 0; t < TreeModelCount; ++t) {
    const TreeModel* other = TreeModels[t];
    if (!other) continue;
    for (int s = 0; s < 2; ++s) {
      // The tree is already in the table at this point. Its own slots count just up to the current
      // one, so the leaf material can share the trunk's texture.
      if (other == &tree && s >= slot) break;
      const ModelMaterial& o = other->Materials[s];
      if (o.Textures[0] && sameFolder(o) && SameTextNoCase(o.Tex1Name, name)) {
        m.Textures[0] = o.Textures[0];
        m.Textures[0]->AddRef();
        return;
      }
    }
  }
  for (int i = 0; i < ModelCount && i < kMaxModels; ++i) {
    if (!Models[i]) continue;
    for (ModelMaterial& o : Models[i]->Materials) {
      if (!o.Textured() || !sameFolder(o) || !SameTextNoCase(o.Tex1Name, name)) continue;
      if (!o.Textures[0]) {
        o.MatClass[1] = 0;
        return;
      }
      m.Textures[0] = o.Textures[0];
      m.Textures[0]->AddRef();
      return;
    }
  }
  m.Textures[0] = LoadTexture(name, folder, 0, nullptr);
}

// Derives the bounding radius, the trunk box and the detail distances from the file data. The
// first LeafRecords.size() vertices belong to leaves, one record each; the rest are trunk
// vertices.
void MeasureTree(TreeModel& t, const TreeFileData& d) {
  const std::size_t q = d.LeafRecords.size();
  float radius = 0.0f;
  // Leaf vertices come in fours around a common centre, and the first of each four stands for the
  // group. A centre at (3, 4, 0) with a corner offset of 1 in the x-z plane gives a reach of 5 + 1
  // = 6.
  for (std::size_t i = 0; i < q; i += 4) {
    const TreeLeafRecord& r = d.LeafRecords[i];
    const TreeVertex& v = d.Vertices[i];
    const float centre = std::sqrt(r.CX * r.CX + r.CY * r.CY + r.CZ * r.CZ);
    radius = std::max(radius, centre + std::sqrt(v.X * v.X + v.Z * v.Z));
  }
  float lo[3] = {0, 0, 0}, hi[3] = {0, 0, 0};
  // The first trunk vertex starts the box. Without trunk vertices the box stays at zero, h is 0
  // and the slice search is skipped.
  bool first = true;
  for (std::size_t i = q; i < d.Vertices.size(); ++i) {
    const TreeVertex& v = d.Vertices[i];
    radius = std::max(radius, std::sqrt(v.X * v.X + v.Y * v.Y + v.Z * v.Z));
    const float p[3] = {v.X, v.Y, v.Z};
    for (int k = 0; k < 3; ++k) {
      lo[k] = first ? p[k] : std::min(lo[k], p[k]);
      hi[k] = first ? p[k] : std::max(hi[k], p[k]);
    }
    first = false;
  }
  // The trunk base: the lowest slice (in twentieths of the height, up to
  // half of it) in which the far trunk level has vertices gives the box its
  // x and z range; the box then reaches half-way up.
  const TreeTrunkLevel& far = d.Trunk[2];
  const float y0 = lo[1], h = hi[1] - lo[1];
  for (int step = 1; step <= 10 && h > 0.0f; ++step) {
    const float c = y0 + 0.05f * static_cast<float>(step) * h;
    float sl[3], sh[3];
    bool found = false;
    for (int i = far.FirstVertex; i < far.FirstVertex + far.VertexCount; ++i) {
      const TreeVertex& v = d.Vertices[static_cast<std::size_t>(i)];
      // Each slice starts at the base again, so the slices grow: for a height of 10 they reach
      // 0.5, then 1.0, and so on up to 5.
      if (v.Y < y0 || v.Y > c) continue;
      const float p[3] = {v.X, v.Y, v.Z};
      for (int k = 0; k < 3; ++k) {
        sl[k] = found ? std::min(sl[k], p[k]) : p[k];
        sh[k] = found ? std::max(sh[k], p[k]) : p[k];
      }
      found = true;
    }
    if (!found) continue;
    lo[0] = sl[0];
    hi[0] = sh[0];
    lo[2] = sl[2];
    hi[2] = sh[2];
    // The top is halved first and the bottom is then lowered by a tenth of the new height. A trunk
    // from 0 to 10 gets a box from -0.5 to 5.
    hi[1] = (lo[1] + hi[1]) * 0.5f;
    lo[1] = lo[1] - (hi[1] - lo[1]) * 0.1f;
    break;
  }
  for (int k = 0; k < 3; ++k) {
    t.TrunkBoxMin[k] = lo[k];
    t.TrunkBoxMax[k] = hi[k];
  }
  t.Radius = radius;
  // With a radius of 3 the levels change at 30 and 60 and blend over 3 units to each side, so the
  // two blend zones cannot overlap.
  t.LevelDistance1 = 10.0f * radius;
  t.LevelDistance2 = 20.0f * radius;
  t.BlendWidth = radius;
}

// Returns the table index of a texture, adding it with a reference when it is new. The result is
// -1 for null or a full table, and the draw functions skip a part whose index is -1.
int RegisterTreeTexture(IDirect3DTexture9* tex) {
  if (!tex) return -1;
  for (int i = 0; i < TreeTextureCount; ++i)
    if (TreeTextures[i] == tex) return i;
  if (TreeTextureCount >= kMaxTreeTextures) return -1;
  TreeTextures[TreeTextureCount] = tex;
  tex->AddRef();
  return TreeTextureCount++;
}

IDirect3DDevice9* TreeDrawingDev() { return GraphicsDevice.Device; }

void TreeDrawingSetVS(UINT reg, float x, float y, float z, float w) {
  const float v[4] = {x, y, z, w};
  TreeDrawingDev()->SetVertexShaderConstantF(reg, v, 1);
}

float TreeDrawingFrac(float x) { return x - std::floor(x); }

// Culled: outside a frustum plane or beyond the tree distance.
bool TreeCulled(const Triple& d, float radius) {
  const Camera& cam = *CurrentCamera;
  // Sphere test relative to the camera: the tree is out when its centre lies more than its radius
  // behind a plane. The distance test below ignores the radius.
  for (const Triple& n : cam.SidePlaneNormals)
    if (d.Dot(n) < -radius) return true;
  if (d.Dot(cam.ViewAxis) < -radius) return true;
  return d.Length() > cam.TreeFadeEnd;
}

void SetTreeBlendStates(bool leaves) {
  IDirect3DDevice9* dev = TreeDrawingDev();
  dev->SetSamplerState(1, D3DSAMP_ADDRESSU, D3DTADDRESS_WRAP);
  dev->SetSamplerState(1, D3DSAMP_ADDRESSV, D3DTADDRESS_WRAP);
  ModelStateCache.BlendClass = -1;
  SetModelBlendClass(leaves ? 1 : 0);
  dev->SetRenderState(D3DRS_ALPHATESTENABLE, FALSE);
  ModelStateCache.AddressFlags = 0x11;
  // The tree pixel shader is bound directly on the device, so the cache entry is set to -1 and
  // names no model shader as current.
  ModelStateCache.PixelShader = -1;
  ModelStateCache.Stage2Marker = -1;
  dev->SetPixelShader(TreePixelShader);
  float ambient[4];
  ColorToLinear(SceneAmbientColor, ambient);
  const float c0[4] = {2 * ambient[0], 2 * ambient[1], 2 * ambient[2], 0.0f};
  dev->SetPixelShaderConstantF(0, c0, 1);
  const float light[4] = {SceneLightDirection.x, SceneLightDirection.y, SceneLightDirection.z, 0.0f};
  dev->SetPixelShaderConstantF(16, light, 1);
  // Wraps u for texture coordinate set 0: between 0.9 and 0.1 the interpolation crosses 1.0
  // instead of running back through 0.5.
  dev->SetRenderState(D3DRS_WRAP0, 1);
}

}  // namespace

namespace {

template <typename Buffer>
bool FillBuffer(Buffer* buffer, const void* data, std::size_t bytes) {
  // An empty part has no buffer, which counts as success.
  if (!bytes) return true;
  void* p = nullptr;
  if (!buffer || FAILED(buffer->Lock(0, 0, &p, 0)) || !p) return false;
  std::memcpy(p, data, bytes);
  buffer->Unlock();
  return true;
}

// The three buffers of a loaded tree (managed, so a loader thread may make
// them), filled from the file data.
bool MakeTreeModelBuffers(TreeModel& t, const TreeFileData& d) {
  IDirect3DDevice9* dev = TreeDrawingDev();
  if (!dev) return false;
  const std::size_t vb = 32 * d.Vertices.size(), lb = 16 * d.LeafRecords.size(), ib = 2 * d.Indices.size();
  if (vb && FAILED(dev->CreateVertexBuffer(static_cast<UINT>(vb), 0, 0, D3DPOOL_MANAGED, &t.Vertices, nullptr)))
    return false;
  if (lb && FAILED(dev->CreateVertexBuffer(static_cast<UINT>(lb), 0, 0, D3DPOOL_MANAGED, &t.LeafRecords, nullptr)))
    return false;
  if (ib && FAILED(dev->CreateIndexBuffer(static_cast<UINT>(ib), 0, D3DFMT_INDEX16, D3DPOOL_MANAGED, &t.Indices,
                                          nullptr)))
    return false;
  return FillBuffer(t.Vertices, d.Vertices.data(), vb) && FillBuffer(t.LeafRecords, d.LeafRecords.data(), lb) &&
         FillBuffer(t.Indices, d.Indices.data(), ib);
}

// Copies one tree's levels into the locked shared buffers with every index
// rebased onto the level's place there. The level ranges were checked
// against the file when it was loaded.
bool CopyTreeModel(TreeModel& tm, const TreeType& tt, std::uint8_t* tv, std::uint8_t* lv, std::uint16_t* ti,
                   std::uint16_t* li) {
  void *pv = nullptr, *pl = nullptr, *pi = nullptr;
  // A null buffer means an empty part and passes. After a failed lock the later ones are not
  // tried, and their pointers stay null for the unlocking at the end.
  const bool ok = (!tm.Vertices || SUCCEEDED(tm.Vertices->Lock(0, 0, &pv, D3DLOCK_READONLY))) &&
                  (!tm.LeafRecords || SUCCEEDED(tm.LeafRecords->Lock(0, 0, &pl, D3DLOCK_READONLY))) &&
                  (!tm.Indices || SUCCEEDED(tm.Indices->Lock(0, 0, &pi, D3DLOCK_READONLY)));
  const auto* vertices = static_cast<const std::uint8_t*>(pv);
  const auto* records = static_cast<const std::uint8_t*>(pl);
  const auto* indices = static_cast<const std::uint16_t*>(pi);
  for (int l = 0; l < 3 && ok; ++l) {
    const TreeTrunkLevel& tl = tm.TrunkLevels[l];
    const TreeTrunkDraw& td = tt.Trunk[l];
    if (tl.VertexCount > 0)
      std::memcpy(tv + 32ull * td.BaseVertex, vertices + 32ull * tl.FirstVertex, 32ull * tl.VertexCount);
    // An index counts from the start of the tree's own vertices. With FirstVertex 100 and
    // BaseVertex 400, index 105 becomes 405.
    for (int k = 0; k < 3 * tl.TriangleCount; ++k)
      ti[td.BaseIndex + k] = static_cast<std::uint16_t>(indices[tl.FirstIndex + k] - tl.FirstVertex + td.BaseVertex);
    const TreeLeafLevel& ll = tm.LeafLevels[l];
    const TreeLeafDraw& ld = tt.Leaves[l];
    for (int v = 0; v < ll.VertexCount; ++v) {
      // A shared leaf vertex has 48 bytes: the 32-byte vertex followed by its 16-byte record. Both
      // are read at the same index, which works because leaf vertices come first in the file data.
      std::uint8_t* out = lv + 48ull * (ld.BaseVertex + v);
      std::memcpy(out, vertices + 32ull * (ll.FirstVertex + v), 32);
      std::memcpy(out + 32, records + 16ull * (ll.FirstVertex + v), 16);
    }
    // Twelve indices per triangle count: the level stores its triangles in four different orders,
    // three indices each.
    for (int k = 0; k < 12 * ll.TrianglesPerOrder; ++k)
      li[ld.BaseIndex + k] = static_cast<std::uint16_t>(indices[ll.FirstIndex + k] - ll.FirstVertex + ld.BaseVertex);
  }
  if (pv) tm.Vertices->Unlock();
  if (pl) tm.LeafRecords->Unlock();
  if (pi) tm.Indices->Unlock();
  return ok;
}

}  // namespace

// Reads and parses the file before taking a slot, so a missing or malformed file leaves the table
// untouched. Returns the slot, which later serves as the tree type for drawing, or -1.
int LoadTreeModel(const char* path, const char* textureFolder, const TextureList* textures) {
  std::vector<std::uint8_t> bytes;
  if (!path || !ReadWholeFile(path, bytes)) {
    DebugWrite(kStyleDrawing, "Tree model missing: ", path ? path : "", "\n");
    return -1;
  }
  TreeFileData data;
  if (!ParseTreeFile(bytes.data(), bytes.size(), &data, path)) return -1;
  int slot = -1;
  // A gap left by a freed model is used before the table grows.
  for (int i = 0; i < TreeModelCount; ++i)
    if (!TreeModels[i]) {
      slot = i;
      break;
    }
  if (slot < 0) {
    if (TreeModelCount >= kMaxTreeModels) {
      DebugWrite(kStyleDrawing, "Tree model table full: ", path, "\n");
      return -1;
    }
    slot = TreeModelCount;
  }
  auto* tree = new (std::nothrow) TreeModel();
  if (!tree) return -1;
  // The tree must be in the table before its textures are taken, since TakeTreeTexture searches
  // the table, and before any failure that calls FreeTreeModel with the slot.
  TreeModels[slot] = tree;
  if (slot == TreeModelCount) ++TreeModelCount;
  for (int l = 0; l < 3; ++l) {
    tree->TrunkLevels[l] = data.Trunk[l];
    tree->LeafLevels[l] = data.Leaves[l];
  }
  tree->VertexCount = static_cast<std::int32_t>(data.Vertices.size());
  tree->LeafRecordCount = static_cast<std::int32_t>(data.LeafRecords.size());
  tree->IndexCount = static_cast<std::int32_t>(data.Indices.size());
  const std::string* names[2] = {&data.TrunkTexture, &data.LeafTexture};
  for (int s = 0; s < 2; ++s) {
    ModelMaterial& m = tree->Materials[s];
    m.Id = s;
    CopyText(m.Tex1Name, sizeof m.Tex1Name, names[s]->c_str());
    CopyText(m.TextureFolder, sizeof m.TextureFolder, textureFolder);
    m.MatClass[1] = m.Tex1Name[0] ? 1 : 0;
  }
  for (int s = 0; s < 2; ++s) TakeTreeTexture(*tree, s, textureFolder, textures);
  if (!MakeTreeModelBuffers(*tree, data)) {
    DebugWrite(kStyleDrawing, "Tree model buffers could not be made: ", path, "\n");
    FreeTreeModel(slot);
    return -1;
  }
  MeasureTree(*tree, data);
  return slot;
}

// Releases the shared textures and buffers. The types keep their ranges, but texture index -1
// makes the draw functions skip them.
void FreeTreeBuffers() {
  for (int i = 0; i < TreeTextureCount; ++i) SafeRelease(TreeTextures[i]);
  TreeTextureCount = 0;
  SafeRelease(TreeBuffers.TrunkVertices);
  SafeRelease(TreeBuffers.LeafVertices);
  SafeRelease(TreeBuffers.TrunkIndices);
  SafeRelease(TreeBuffers.LeafIndices);
  TreeBuffers = TreeBufferSet{};
  for (TreeType& t : TreeTypes) {
    t.TrunkTexture = -1;
    t.LeafTexture = -1;
  }
  LastTreeType = -1;
}

// Clears the buffer record without releasing what it pointed to, unlike FreeTreeBuffers.
// TreeTextures and its count are left alone and keep their references.
void ResetTreeBuffers() {
  TreeBuffers = TreeBufferSet{};
  for (TreeType& t : TreeTypes) {
    t.TrunkTexture = -1;
    t.LeafTexture = -1;
  }
  LastTreeType = -1;
}

// Works in two passes: it first gives every level its place in the shared buffers, then creates
// the buffers and copies the models there. Buffers of an earlier build must be released
// beforehand, because new pointers overwrite the old ones. The loaded models are gone afterwards,
// so another build needs them loaded again.
void BuildTreeBuffers() {
  for (int i = 0; i < TreeTextureCount; ++i) SafeRelease(TreeTextures[i]);
  TreeTextureCount = 0;
  TreeBufferSet& b = TreeBuffers;
  b.TrunkVertexTotal = b.LeafVertexTotal = b.TrunkIndexTotal = b.LeafIndexTotal = 0;
  // Summed in 64 bits so that the totals cannot wrap before they are compared with the limits.
  std::uint64_t trunkV = 0, leafV = 0, trunkI = 0, leafI = 0;
  for (int i = 0; i < kMaxTreeModels; ++i) {
    TreeType& tt = TreeTypes[i];
    const TreeModel* tm = i < TreeModelCount ? TreeModels[i] : nullptr;
    for (int l = 0; l < 3; ++l) {
      tt.Trunk[l] = TreeTrunkDraw{};
      tt.Leaves[l] = TreeLeafDraw{};
      if (!tm) continue;
      const TreeTrunkLevel& tl = tm->TrunkLevels[l];
      // Each level starts where the previous one ended. Trunk levels of 300, 120 and 40 vertices
      // in the first tree start at 0, 300 and 420, and the next tree starts at 460.
      tt.Trunk[l] = {static_cast<std::int32_t>(trunkV), tl.VertexCount, static_cast<std::int32_t>(trunkI),
                     tl.TriangleCount};
      trunkV += static_cast<std::uint64_t>(tl.VertexCount);
      trunkI += 3ull * static_cast<std::uint64_t>(tl.TriangleCount);
      const TreeLeafLevel& ll = tm->LeafLevels[l];
      // With 50 triangles per order, one order takes 150 indices and the level takes 600.
      tt.Leaves[l] = {static_cast<std::int32_t>(leafV), ll.VertexCount, static_cast<std::int32_t>(leafI),
                      ll.TrianglesPerOrder, 3 * ll.TrianglesPerOrder};
      leafV += static_cast<std::uint64_t>(ll.VertexCount);
      leafI += 12ull * static_cast<std::uint64_t>(ll.TrianglesPerOrder);
    }
    tt.TrunkTexture = tt.LeafTexture = -1;
  }
  IDirect3DDevice9* dev = TreeDrawingDev();
  // Indices are 16-bit and count from the start of the shared buffer, so the vertex totals of all
  // trees together are limited. Over the limit every range is emptied and nothing is drawn.
  if (trunkV > kMaxTreeVertices || leafV > kMaxTreeVertices || trunkI > 0x40000000ull || leafI > 0x40000000ull) {
    DebugWrite(kStyleDrawing, "Tree buffers: too many vertices\n");
    for (TreeType& tt : TreeTypes)
      for (int l = 0; l < 3; ++l) tt.Trunk[l] = TreeTrunkDraw{}, tt.Leaves[l] = TreeLeafDraw{};
  } else if (dev) {
    bool ok = true;
    auto makeVB = [&](std::uint64_t count, UINT stride, IDirect3DVertexBuffer9** vb) {
      // A count of zero leaves the pointer null and is no failure.
      if (count && FAILED(dev->CreateVertexBuffer(static_cast<UINT>(count * stride), D3DUSAGE_WRITEONLY, 0,
                                                  D3DPOOL_MANAGED, vb, nullptr)))
        ok = false;
    };
    auto makeIB = [&](std::uint64_t count, IDirect3DIndexBuffer9** ib) {
      if (count && FAILED(dev->CreateIndexBuffer(static_cast<UINT>(count * 2), D3DUSAGE_WRITEONLY, D3DFMT_INDEX16,
                                                 D3DPOOL_MANAGED, ib, nullptr)))
        ok = false;
    };
    makeVB(trunkV, 32, &b.TrunkVertices);
    makeVB(leafV, 48, &b.LeafVertices);
    makeIB(trunkI, &b.TrunkIndices);
    makeIB(leafI, &b.LeafIndices);
    std::uint8_t *tv = nullptr, *lv = nullptr;
    std::uint16_t *ti = nullptr, *li = nullptr;
    void* p = nullptr;
    // Each pointer is set only after its own lock succeeded, so it later tells which buffers need
    // unlocking.
    if (ok && b.TrunkVertices) ok = SUCCEEDED(b.TrunkVertices->Lock(0, 0, &p, 0)) && (tv = static_cast<std::uint8_t*>(p));
    if (ok && b.LeafVertices) ok = SUCCEEDED(b.LeafVertices->Lock(0, 0, &p, 0)) && (lv = static_cast<std::uint8_t*>(p));
    if (ok && b.TrunkIndices) ok = SUCCEEDED(b.TrunkIndices->Lock(0, 0, &p, 0)) && (ti = static_cast<std::uint16_t*>(p));
    if (ok && b.LeafIndices) ok = SUCCEEDED(b.LeafIndices->Lock(0, 0, &p, 0)) && (li = static_cast<std::uint16_t*>(p));
    if (ok) {
      for (int i = 0; i < TreeModelCount && ok; ++i) {
        TreeModel* tm = TreeModels[i];
        if (tm) ok = CopyTreeModel(*tm, TreeTypes[i], tv, lv, ti, li);
      }
    }
    // Must precede the failure branch below, which releases the buffers and nulls their pointers.
    if (tv) b.TrunkVertices->Unlock();
    if (lv) b.LeafVertices->Unlock();
    if (ti) b.TrunkIndices->Unlock();
    if (li) b.LeafIndices->Unlock();
    if (!ok) {
      DebugWrite(kStyleDrawing, "Tree buffers could not be made\n");
      FreeTreeBuffers();
      for (TreeType& tt : TreeTypes)
        for (int l = 0; l < 3; ++l) tt.Trunk[l] = TreeTrunkDraw{}, tt.Leaves[l] = TreeLeafDraw{};
    } else {
      b.TrunkVertexTotal = static_cast<std::uint32_t>(trunkV);
      b.LeafVertexTotal = static_cast<std::uint32_t>(leafV);
      b.TrunkIndexTotal = static_cast<std::uint32_t>(trunkI);
      b.LeafIndexTotal = static_cast<std::uint32_t>(leafI);
    }
  }
  for (int i = 0; i < TreeModelCount; ++i) {
    const TreeModel* tm = TreeModels[i];
    if (!tm) continue;
    TreeType& tt = TreeTypes[i];
    // Registering adds a reference, which keeps the texture alive when the model is freed at the
    // end of this function.
    tt.TrunkTexture = RegisterTreeTexture(tm->Materials[0].Textures[0]);
    tt.LeafTexture = RegisterTreeTexture(tm->Materials[1].Textures[0]);
    tt.T1 = tm->LevelDistance1;
    tt.T2 = tm->LevelDistance2;
    tt.W = tm->BlendWidth;
    float size[3];
    for (int k = 0; k < 3; ++k) {
      tt.BoxMin[k] = tm->TrunkBoxMin[k];
      tt.BoxMax[k] = tm->TrunkBoxMax[k];
      size[k] = tm->TrunkBoxMax[k] - tm->TrunkBoxMin[k];
    }
    tt.BoxCentre = Triple((tt.BoxMin[0] + tt.BoxMax[0]) * 0.5f, (tt.BoxMin[1] + tt.BoxMax[1]) * 0.5f,
                          (tt.BoxMin[2] + tt.BoxMax[2]) * 0.5f);
    // Box sides of 2 in x and z give (4 + 4) x 0.025 = 0.2.
    tt.Extent = (size[0] * size[0] + size[2] * size[2]) * 0.025f;
    tt.Radius = tm->Radius;
    BuildConvexBox(Triple(size[0], size[1], size[2]) * 0.1f, tt.TrunkShape);
  }
  // Counting down from the initial count visits every slot even if TreeModelCount drops on the
  // way.
  for (int i = TreeModelCount - 1; i >= 0; --i) FreeTreeModel(i);
  LastTreeType = -1;
}

// Level 0 is the nearest. A distance exactly on a threshold still belongs to the nearer level.
int TreeLevel(const TreeType& t, float e) { return e > t.T2 ? 2 : (e > t.T1 ? 1 : 0); }

// Chooses which leaf levels and triangle orders to draw, and how opaque. e is the distance divided
// by the tree's scale, f the fade, and (u, v) the view direction along the tree's own x and z
// axes. Writes at most four calls, two levels with two orders each, and returns their number.
int TreeLeafDrawCalls(const TreeType& t, float e, float f, float u, float v, bool mirror, TreeLeafDrawCall out[8]) {
  const float len = std::sqrt(u * u + v * v);
  // A zero direction stays zero and ends up in order 0 without a blend.
  if (len > 0.0f) {
    u /= len;
    v /= len;
  }
  // Numbers the four sign pairs around the circle: (+, +) is 0, (-, +) is 1, (-, -) is 2 and (+,
  // -) is 3. Neighbouring sectors thus differ by one, modulo 4.
  auto orderOf = [](float a, float b) {  // a decides 0/1, b < 0 turns z into 3 - z
    int z = a >= 0 ? 0 : 1;
    if (b < 0) z = 3 - z;
    return z;
  };
  const int level = TreeLevel(t, e);
  int n = 0;
  auto emitOrders = [&](int lv, float alpha) {
    int z;
    // Position inside the sector, from -1 at the border with the previous order to 1 at the border
    // with the next.
    float r;
    constexpr float kRoot2 = 1.41421356f;
    if (lv == 1) {
      // Level 1 has its sectors turned by 45 degrees against the other levels, so sums and
      // differences of u and v take the place of the plain components.
      z = orderOf(v + u, u - v);
      const float rs[4] = {-kRoot2 * v, -kRoot2 * u, kRoot2 * v, kRoot2 * u};
      r = rs[z];
    } else {
      z = orderOf(v, u);
      const float rs[4] = {u - v, -u - v, v - u, u + v};
      r = rs[z];
    }
    if (mirror) {
      out[n++] = {lv, z, alpha};
    } else if (r < -0.85f) {
      out[n++] = {lv, (z + 3) % 4, alpha * (r + 0.85f) * -6.66667f};
      out[n++] = {lv, z, alpha * ((r + 0.85f) * 0.66667f + 1.0f)};
    } else if (r > 0.85f) {
      out[n++] = {lv, z, alpha * (1.0f - (r - 0.85f) * 0.66667f)};
      out[n++] = {lv, (z + 1) % 4, alpha * (r - 0.85f) * 6.66667f};
    } else {
      out[n++] = {lv, z, alpha};
    }
  };
  // Mirror and reflection views take one coarser level and a single order, without any blending.
  if (mirror) {
    emitOrders(std::min(level + 1, 2), f);
    return n;
  }
  const float thresholds[2] = {t.T1, t.T2};
  for (int k = 0; k < 2; ++k) {
    const float T = thresholds[k], W = t.W;
    // Before the threshold the farther level fades in to 0.85 while the nearer drops to 0.85. With
    // T = 30, W = 3 and e = 28.5, x is 0.5 and the alphas are 0.925 and 0.425. The strict
    // comparisons also keep a W of zero from reaching the division.
    if (e > T - W && e < T) {
      const float x = (e - (T - W)) / W;
      emitOrders(k, (1.0f - 0.15f * x) * f);
      emitOrders(k + 1, x * 0.85f * f);
      return n;
    }
    // After the threshold the roles swap: at e = 31.5 the nearer level has 0.425 and the farther
    // 0.925.
    if (e >= T && e < T + W) {
      const float x = (e - T) / W;
      emitOrders(k, (0.85f - 0.85f * x) * f);
      emitOrders(k + 1, (0.85f + 0.15f * x) * f);
      return n;
    }
  }
  emitOrders(level, f);
  return n;
}

// Returns 0 for a culled tree, a bad type or no device, otherwise 1, even when no trunk is drawn.
// DrawTreeLeaves has no frustum test of its own, so this result is the visibility answer for the
// whole tree.
int DrawTreeTrunk(const Matrix3& o, float x, float y, float z, float scale, int type, float shade) {
  if (type < 0 || type >= kMaxTreeModels || !TreeDrawingDev()) return 0;
  const TreeType& t = TreeTypes[type];
  const Triple d = Triple(x, y, z) - CurrentCamera->Position;
  if (TreeCulled(d, scale * t.Radius)) return 0;
  const float dist = d.Length();
  // Trunks stop at the start of the fade range, where the leaves begin to fade out.
  if (dist > CurrentCamera->TreeFadeStart || t.TrunkTexture < 0 || !TreeBuffers.TrunkVertices) return 1;
  IDirect3DDevice9* dev = TreeDrawingDev();
  if (LastTreeType == -1) {
    SetTreeBlendStates(false);
    dev->SetStreamSource(0, TreeBuffers.TrunkVertices, 0, 32);
    dev->SetIndices(TreeBuffers.TrunkIndices);
    dev->SetVertexShader(TreeTrunkVertexShader);
    dev->SetVertexDeclaration(VertexDeclarations[10]);
  }
  // Types can share a texture, so it is bound again only when its index differs.
  if (type != LastTreeType) {
    if (LastTreeType < 0 || TreeTypes[LastTreeType].TrunkTexture != t.TrunkTexture)
      dev->SetTexture(0, TreeTextures[t.TrunkTexture]);
    LastTreeType = type;
  }
  // Dividing by the scale makes a tree of double size at 60 units use the same level as a normal
  // one at 30.
  int level = TreeLevel(t, scale > 0 ? dist / scale : dist);
  if (CurrentCamera->Mirror || CurrentCamera->Reflection) level = std::min(level + 1, 2);
  const TreeTrunkDraw& td = t.Trunk[level];
  if (td.TriangleCount <= 0) return 1;
  D3DMATRIX world, wvp, tr;
  MakeWorldMatrix(world, o, x, y, z, scale);
  Matrix4Multiply(SceneCamera.ViewProjection, wvp, world);
  Matrix4Transpose(wvp, tr);
  dev->SetVertexShaderConstantF(20, &tr._11, 4);
  for (int r = 0; r < 3; ++r) TreeDrawingSetVS(3 + r, o.m[r][0], o.m[r][1], o.m[r][2], 0.0f);
  TreeDrawingSetVS(27, 0.85f, 0.85f, 0.85f, 1.0f);
  TreeDrawingSetVS(28, 0.15f, 0.15f, 0.15f, shade);
  // The base vertex argument is 0 because the indices were already rebased when copied. BaseVertex
  // is passed as the lowest vertex index used.
  dev->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, static_cast<UINT>(td.BaseVertex),
                            static_cast<UINT>(td.VertexCount), static_cast<UINT>(td.BaseIndex),
                            static_cast<UINT>(td.TriangleCount));
  GraphicsDevice.TriangleCounter += static_cast<std::uint32_t>(td.TriangleCount);
  return 1;
}

void DrawTreeLeaves(const Matrix3& o, float x, float y, float z, float scale, int type, float shade) {
  if (type < 0 || type >= kMaxTreeModels || !TreeDrawingDev()) return;
  const TreeType& t = TreeTypes[type];
  if (t.LeafTexture < 0 || !TreeBuffers.LeafVertices) return;
  IDirect3DDevice9* dev = TreeDrawingDev();
  const Camera& cam = *CurrentCamera;
  // Added to a tree position, this gives the offset from a point 100 units behind the camera along
  // the third column of its orientation.
  const Triple camZmCam = cam.Orientation.Column(2) * 100.0f - cam.Position;
  if (LastTreeType == -1) {
    SetTreeBlendStates(true);
    dev->SetStreamSource(0, TreeBuffers.LeafVertices, 0, 48);
    dev->SetIndices(TreeBuffers.LeafIndices);
    dev->SetVertexShader(TreeLeafVertexShader);
    dev->SetVertexDeclaration(VertexDeclarations[11]);
    // The view matrix and c25 are sent once per pass, so LastTreeType must go back to -1 when the
    // camera changes.
    dev->SetVertexShaderConstantF(16, &SceneCamera.ViewProjectionTransposed._11, 4);
    TreeDrawingSetVS(25, camZmCam.x, camZmCam.y, camZmCam.z, 1.0f);
  }
  if (type != LastTreeType) {
    if (LastTreeType < 0 || TreeTypes[LastTreeType].LeafTexture != t.LeafTexture)
      dev->SetTexture(0, TreeTextures[t.LeafTexture]);
    LastTreeType = type;
  }
  // One register per row: the scaled rotation in xyz and the position component in w.
  for (int r = 0; r < 3; ++r) TreeDrawingSetVS(static_cast<UINT>(r), o.m[r][0] * scale, o.m[r][1] * scale, o.m[r][2] * scale,
                                    r == 0 ? x : (r == 1 ? y : z));
  const float dist = (Triple(x, y, z) - cam.Position).Length();
  // Fades linearly over the range: with start 400 and end 500, a tree at 450 gets 0.5. An empty or
  // reversed range leaves it at 1.
  float f = 1.0f;
  if (dist > cam.TreeFadeStart && cam.TreeFadeEnd > cam.TreeFadeStart)
    f = 1.0f - (dist - cam.TreeFadeStart) / (cam.TreeFadeEnd - cam.TreeFadeStart);
  f = std::clamp(f, 0.0f, 1.0f);
  TreeDrawingSetVS(26, 0.0f, 1.0f, 0.5f, scale);
  const float clock = ReplayMode ? ReplayTime : RaceTime;
  // The fraction keeps the sine argument between -pi and pi however large the clock grows. The
  // result runs from -0.1125 to 0.0375, and trees 100 units apart in x are one radian apart in
  // phase.
  const float sway = std::sin(6.2831853f * (TreeDrawingFrac(((x + z) * 0.01f + clock) / 6.2831853f) - 0.5f)) * 0.075f - 0.0375f;
  TreeDrawingSetVS(28, 0.15f, 0.15f, sway, shade);
  const Triple dp = Triple(x, y, z) + camZmCam;
  // Projects the offset on the tree's x and z axes, so the chosen order follows the tree's own
  // rotation.
  const float u = dp.Dot(o.Column(0)), v = dp.Dot(o.Column(2));
  TreeLeafDrawCall calls[8];
  const int n = TreeLeafDrawCalls(t, scale > 0 ? dist / scale : dist, f, u, v, cam.Mirror || cam.Reflection, calls);
  for (int i = 0; i < n; ++i) {
    const TreeLeafDraw& ld = t.Leaves[calls[i].Level];
    if (ld.TrianglesPerOrder <= 0) continue;
    TreeDrawingSetVS(27, 0.85f, 0.85f, 0.85f, calls[i].Alpha);
    dev->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, static_cast<UINT>(ld.BaseVertex),
                              static_cast<UINT>(ld.VertexCount),
                              static_cast<UINT>(ld.BaseIndex + calls[i].Order * ld.IndicesPerOrder),
                              static_cast<UINT>(ld.TrianglesPerOrder));
    GraphicsDevice.TriangleCounter += static_cast<std::uint32_t>(ld.TrianglesPerOrder);
  }
}
