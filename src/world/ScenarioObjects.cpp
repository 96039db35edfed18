// Scenario textures, objects, collision lists, merged static batches and the
// race marker models.
#include "graphics/GraphicsDevice.h"
#include "graphics/Textures.h"
#include "physics/CollShapes.h"
#include "physics/Convex.h"
#include "physics/CpoFile.h"
#include "race/state/RaceState.h"
#include "system/Sort.h"
#include "world/LevelFiles.h"
#include "world/ScenarioLocal.h"
#include "world/ScenarioModels.h"
#include "world/WorldLog.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

namespace {

// Copies the first n characters into a zeroed buffer, which supplies the terminator, and compares
// that. The prefix may have at most 15 characters; the longest one used here has 6.
bool StartsWithNoCase(const char* text, const char* prefix) {
  const std::size_t n = std::strlen(prefix);
  if (std::strlen(text) < n) return false;
  char head[16] = {};
  std::memcpy(head, text, n);
  return CompareTextNoCase(head, prefix) == 0;
}

// The name block holds the texture names first and the object names after them: with 12 texture
// names, object 3 is entry 15. Beyond the end, and once LoadLevelObjects has cleared the block,
// the result is an empty string.
const char* ObjectName(std::size_t object) {
  const std::size_t i = static_cast<std::size_t>(Scenario.TextureNameCount) + object;
  return i < Scenario.NameBlock.size() ? Scenario.NameBlock[i].data() : "";
}

template <typename T>
void ScenarioObjectsSafeRelease(T*& p) {
  if (p) p->Release();
  p = nullptr;
}

// The collision chain the collision list gave a model belongs to the
// scenario: it goes with the model.
void FreeModelShapes(int model) {
  // An index of -1 means no model, so it is ignored here. Clearing the slot matters because
  // LoadLevelObjects loads shapes only into an empty one.
  if (model < 0 || model >= kMaxModels) return;
  delete ModelShapeSlots[model];
  ModelShapeSlots[model] = nullptr;
}

}  // namespace

// The vegetation and grass names must match as a whole, apart from case, and return at once with a
// single flag. Kerbs and guard rails go by prefix: "BSteig_03" is a kerb, but "Wald10" is not
// vegetation.
std::uint8_t LevelTextureFlags(const char* name) {
  static const char* const kVegetation[] = {"Baum",      "hecke_end", "HECKE1",  "NKkornSp1", "NKkornSp2", "NKkornSp3",
                                            "Palmen2",   "Palmen3",   "Wald1",   "Wald2",     "Wald4"};
  for (const char* v : kVegetation)
    if (CompareTextNoCase(name, v) == 0) return kTextureVegetation;
  if (CompareTextNoCase(name, "Gras_Korn") == 0) return kTextureGrass;
  std::uint8_t flags = 0;
  if (StartsWithNoCase(name, "BSteig")) flags |= kTextureKerb;
  if (StartsWithNoCase(name, "Leitpl")) flags |= kTextureGuardRail;
  return flags;
}

// Packs the textures that load to the front of the arrays and renumbers the chunks to match. If
// the second of three names fails, the map is 0, 0, 1 and the count 2, so a chunk that named
// texture 2 now uses 1.
void LoadLevelTextures() {
  ScenarioRecord& s = Scenario;
  // Names beyond the array size are not loaded; chunks that use them fall back to texture 0 below.
  const int names = std::min(s.TextureNameCount, kMaxLevelTextures);
  for (int i = 0; i < names; ++i) {
    s.LevelTextures[static_cast<std::size_t>(i)] = nullptr;
    s.TextureColours[static_cast<std::size_t>(i)] = 0;
    s.TextureFlags[static_cast<std::size_t>(i)] = 0;
  }
  s.LevelTextureCount = 0;
  std::array<std::uint16_t, kMaxLevelTextures> map{};
  const std::string folder = ScenarioFolder() + "Textures\\";
  for (int i = 0; i < names; ++i) {
    const char* name = s.NameBlock[static_cast<std::size_t>(i)].data();
    IDirect3DTexture9* texture = nullptr;
    DWORD average = 0;
    if (IsSafeContentName(name)) {
      texture = LoadTexture((folder + name + ".tga").c_str(), nullptr, 0, &average);
    } else {
      WorldLog("LoadScenario: level texture name \"%s\" refused", name);
    }
    if (texture == nullptr) {
      // Its materials fall back to the first texture; that texture keeps its own flags.
      map[static_cast<std::size_t>(i)] = 0;
      continue;
    }
    const auto index = static_cast<std::size_t>(s.LevelTextureCount++);
    map[static_cast<std::size_t>(i)] = static_cast<std::uint16_t>(index);
    s.LevelTextures[index] = texture;
    s.TextureColours[index] = average;
    s.TextureFlags[index] = LevelTextureFlags(name);
  }
  // Replaces name numbers by packed indices in place, so it must run just once per load: a second
  // pass would map indices that are already mapped.
  for (TexChunk& t : s.TexChunks)
    for (std::uint16_t& w : t.Textures) w = w < names ? map[w] : 0;
}

// Loads one model per object, then attaches collision shapes by name, then sets the kinds, and
// drops the name block last because the earlier parts all look names up in it. An object whose
// model fails keeps index -1 and the load goes on.
void LoadLevelObjects() {
  ScenarioRecord& s = Scenario;
  const std::string folder = ScenarioFolder();
  const std::string textures = folder + "Objects\\Textures";
  for (std::size_t i = 0; i < s.Objects.size(); ++i) {
    LevelObject& o = s.Objects[i];
    const char* name = ObjectName(i);
    o.ModelIndex = -1;
    const bool tree = o.Type == kObjectTypeTree;
    // A tree's file name leaves out the two characters before its name.
    const char* fileName = tree ? (std::strlen(name) >= 2 ? name + 2 : "") : name;
    if (!IsSafeContentName(fileName)) {
      WorldLog("LoadScenario: object name \"%s\" refused", name);
      continue;
    }
    const std::string path = folder + "Objects\\" + fileName + (tree ? ".tree" : ".mox");
    const int model = tree ? ScenarioModels.LoadTree(path.c_str(), textures.c_str())
                           : ScenarioModels.LoadMox(path.c_str(), textures.c_str());
    // The index is stored in 16 bits and also used for ModelShapeSlots, so a value outside 0 to
    // kMaxModels - 1 becomes -1, meaning no model.
    o.ModelIndex = static_cast<std::int16_t>(model >= 0 && model < kMaxModels ? model : -1);
    if (!tree && o.ModelIndex >= 0 && CompareTextNoCase(name, "Startz") == 0) s.StartSignalModel = o.ModelIndex;
  }

  // A failed allocation leaves UnitBox null instead of throwing, and the load carries on.
  s.UnitBox = new (std::nothrow) Convex;
  if (s.UnitBox) BuildConvexBox(Triple(1, 1, 1), *s.UnitBox);

  std::vector<std::uint8_t> list;
  const std::string listPath = folder + "Colli\\ColliList.txt";
  if (ReadContentFile(listPath.c_str(), list)) {
    std::size_t start = 0;
    // Runs one step past the last byte so that a final line without a line break is still closed.
    // For "a", CR, LF, "b" it cuts "a" at 1, an empty line at 2, which is skipped, and "b" at 4.
    for (std::size_t p = 0; p <= list.size(); ++p) {
      if (p < list.size() && list[p] != '\r' && list[p] != '\n') continue;
      std::string line(list.begin() + static_cast<std::ptrdiff_t>(start), list.begin() + static_cast<std::ptrdiff_t>(p));
      start = p + 1;
      if (line.empty()) continue;
      if (!IsSafeContentName(line.c_str())) {
        WorldLog("LoadScenario: collision list entry \"%s\" refused", line.c_str());
        continue;
      }
      // One list entry applies to every non-tree object of that name that has a model, so the
      // search does not stop at the first match.
      for (std::size_t i = 0; i < s.Objects.size(); ++i) {
        LevelObject& o = s.Objects[i];
        // A tree's index is one of the tree table, whose trunks have shapes of their own.
        if (o.ModelIndex < 0 || o.Type == kObjectTypeTree || CompareTextNoCase(ObjectName(i), line.c_str()) != 0)
          continue;
        // The slot belongs to the model, so objects that share a model index also share one chain
        // of shapes.
        CollBase*& shapes = ModelShapeSlots[o.ModelIndex];
        // A name listed twice keeps the shapes of its first load.
        if (shapes == nullptr) shapes = ScenarioModels.LoadShapes((folder + "Colli\\" + line + ".cpo").c_str());
        // Only raises the kind; an object already above solid keeps what it has.
        if (o.Kind < kObjectKindSolid) o.Kind = kObjectKindSolid;
      }
    }
  }

  // Comes after the collision list, so that the prefix decides even for an object the list has
  // just made solid.
  for (std::size_t i = 0; i < s.Objects.size(); ++i)
    if (StartsWithNoCase(ObjectName(i), "zus")) s.Objects[i].Kind = kObjectKindKickable;

  // Called once, after the last tree has been loaded.
  ScenarioModels.BuildTreeBuffers();
  s.NameBlock.clear();
  s.NameBlock.shrink_to_fit();
}

namespace {

// One merged batch vertex (48 bytes).
struct BatchVertex {
  float X, Y, Z;     // model position x scale
  float PX, PY, PZ;  // placement position
  float NX, NY, NZ;
  float U, V;
  std::uint32_t Colour;
};
// The buffer size below is computed with a literal 48, so a changed layout has to be caught here.
static_assert(sizeof(BatchVertex) == 48);

// Laid over the locked vertex buffer of a loaded model, so the fields must follow that format.
// Extra keeps the stride at 40 bytes and is not copied.
struct ModelVertex {
  float X, Y, Z;
  float NX, NY, NZ;
  float U, V;
  float Extra[2];
};
static_assert(sizeof(ModelVertex) == 40);

}  // namespace

// Works in two passes: the first gives each mergeable placement its range of triangles and
// vertices, the second copies the models into two shared buffers. BatchRanges runs parallel to
// Placements, and entries that are not merged keep the default range. At the end the source models
// are freed, since the batches hold copies.
void BuildStaticBatches() {
  ScenarioRecord& s = Scenario;
  s.BatchRanges.assign(s.Placements.size(), StaticBatchRange{});
  std::vector<ScenarioBatchSource> sources(s.Placements.size());
  std::int64_t triangles = 0, vertices = 0;
  // Indices are 16-bit: a placement whose vertices would pass the limit
  // starts a new batch, whose indices count from its first vertex.
  std::int64_t batchBase = 0;
  for (std::size_t i = 0; i < s.Placements.size(); ++i) {
    const ObjectPlacement& p = s.Placements[i];
    const LevelObject& o = s.Objects[static_cast<std::size_t>(p.Object)];
    ScenarioBatchSource src;
    // Placements of other types, without a usable model or with more vertices than 16-bit indices
    // can reach are left out.
    if (o.Type != kObjectTypeStaticBatch || o.ModelIndex < 0 || !ScenarioModels.BatchSource(o.ModelIndex, src) ||
        src.VertexCount <= 0 || src.VertexCount > kBatchVertexLimit || src.TriangleCount < 0)
      continue;
    // With models of 40000, 30000 and 20000 vertices the second would reach 70000, so the base
    // moves to 40000. The third gives 70000 + 20000 - 40000 = 50000, which fits and stays in the
    // second batch.
    if (vertices + src.VertexCount - batchBase > kBatchVertexLimit) batchBase = vertices;
    StaticBatchRange& r = s.BatchRanges[i];
    r.Texture = src.Texture;
    // The model is freed at the end of this function, so the range needs a reference of its own.
    // FreeScenarioObjects gives it back.
    if (r.Texture) r.Texture->AddRef();
    r.FirstTriangle = static_cast<std::int32_t>(triangles);
    r.TriangleCount = src.TriangleCount;
    r.FirstVertex = static_cast<std::int32_t>(vertices);
    r.VertexCount = src.VertexCount;
    r.BaseVertex = static_cast<std::int32_t>(batchBase);
    sources[i] = src;
    triangles += src.TriangleCount;
    vertices += src.VertexCount;
  }
  IDirect3DDevice9* dev = GraphicsDevice.Device;
  bool filled = false;
  // A triangle takes 6 bytes, three 16-bit indices. The sums are 64-bit and checked before the
  // casts to UINT, and at least one triangle is requested so that the index buffer is never empty.
  if (vertices > 0 && dev && triangles * 6 <= 0x7fffffff && vertices * 48 <= 0x7fffffff &&
      SUCCEEDED(dev->CreateIndexBuffer(static_cast<UINT>(std::max<std::int64_t>(triangles, 1) * 6), D3DUSAGE_WRITEONLY,
                                       D3DFMT_INDEX16, D3DPOOL_MANAGED, &s.BatchIndices, nullptr)) &&
      SUCCEEDED(dev->CreateVertexBuffer(static_cast<UINT>(vertices * 48), D3DUSAGE_WRITEONLY, 0, D3DPOOL_MANAGED,
                                        &s.BatchVertices, nullptr))) {
    void* vp = nullptr;
    void* ip = nullptr;
    if (SUCCEEDED(s.BatchVertices->Lock(0, 0, &vp, 0)) && SUCCEEDED(s.BatchIndices->Lock(0, 0, &ip, 0))) {
      auto* out = static_cast<BatchVertex*>(vp);
      auto* outIndex = static_cast<std::uint16_t*>(ip);
      filled = true;
      for (std::size_t i = 0; i < s.Placements.size() && filled; ++i) {
        const StaticBatchRange& r = s.BatchRanges[i];
        // A negative first triangle marks a placement that the first pass left out; its source has
        // no buffers to lock.
        if (r.FirstTriangle < 0) continue;
        const ObjectPlacement& p = s.Placements[i];
        const ScenarioBatchSource& src = sources[i];
        void* mv = nullptr;
        void* mi = nullptr;
        if (FAILED(src.Vertices->Lock(0, 0, &mv, D3DLOCK_READONLY))) {
          filled = false;
          break;
        }
        if (FAILED(src.Indices->Lock(0, 0, &mi, D3DLOCK_READONLY))) {
          // The vertices are already locked at this point, and the break skips the unlocks at the
          // end of the round.
          src.Vertices->Unlock();
          filled = false;
          break;
        }
        // A darkened placement is marked by a full top byte in its colour; the others keep the top
        // byte of the ambient colour as it is.
        const std::uint32_t colour = p.Darkening != 0 ? (Scenario.AmbCol | 0xff000000u) : Scenario.AmbCol;
        const auto* in = static_cast<const ModelVertex*>(mv);
        for (std::int32_t v = 0; v < r.VertexCount; ++v) {
          BatchVertex& b = out[r.FirstVertex + v];
          const ModelVertex& m = in[v];
          // Merged objects are not turned: their angle is not applied.
          b.X = m.X * p.Scale;
          b.Y = m.Y * p.Scale;
          b.Z = m.Z * p.Scale;
          b.PX = p.Position.x;
          b.PY = p.Position.y;
          b.PZ = p.Position.z;
          // Tilts the normal towards negative z before it is made unit length again: (1, 0, 0)
          // becomes about (0.95, 0, -0.31), while (0, 0, 1) comes out unchanged.
          Triple n(m.NX, m.NY, m.NZ - 0.33f);
          n.Normalize();
          b.NX = n.x;
          b.NY = n.y;
          b.NZ = n.z;
          b.U = m.U;
          b.V = m.V;
          b.Colour = colour;
        }
        const auto* inIndex = static_cast<const std::uint16_t*>(mi);
        // Where this model starts within its batch. The base chosen in the first pass keeps offset
        // plus vertex count within 65536, so the sum below is at most 65535 and fits 16 bits.
        const std::int32_t offset = r.FirstVertex - r.BaseVertex;
        for (std::int32_t k = 0; k < r.TriangleCount * 3; ++k) {
          // An index past the model's own vertices would reach another model's.
          const std::uint16_t idx = inIndex[k] < r.VertexCount ? inIndex[k] : 0;
          outIndex[r.FirstTriangle * 3 + k] = static_cast<std::uint16_t>(idx + offset);
        }
        src.Indices->Unlock();
        src.Vertices->Unlock();
      }
    }
    // Reached after a broken-off copy too, so each buffer is unlocked only if its lock gave a
    // pointer.
    if (vp) s.BatchVertices->Unlock();
    if (ip) s.BatchIndices->Unlock();
  }
  // The batches exist completely or not at all: both buffers and the texture references are given
  // back, and the ranges return to their defaults. The scenario still loads.
  if (vertices > 0 && !filled) {
    WorldLog("LoadScenario: the static object batches could not be built");
    ScenarioObjectsSafeRelease(s.BatchVertices);
    ScenarioObjectsSafeRelease(s.BatchIndices);
    for (StaticBatchRange& r : s.BatchRanges) {
      ScenarioObjectsSafeRelease(r.Texture);
      r = StaticBatchRange{};
    }
  }
  // The merged objects are drawn from the batches only.
  for (LevelObject& o : s.Objects) {
    if (o.Type != kObjectTypeStaticBatch || o.ModelIndex < 0) continue;
    // A copy, because the loop below also resets o.ModelIndex. Clearing the index in the other
    // objects keeps a shared model from being freed twice.
    const int model = o.ModelIndex;
    FreeModelShapes(model);
    ScenarioModels.FreeMox(model);
    for (LevelObject& other : s.Objects)
      if (other.ModelIndex == model) other.ModelIndex = -1;
  }
}

// The mode picks the file paths first and the models are loaded at the end; a path left null means
// no model for that marker. The waypoint model is loaded in every mode.
void LoadMarkerModels(int markerMode) {
  ScenarioRecord& s = Scenario;
  const char* kTextures = "stdstuff\\Textures";
  auto load = [kTextures](const char* path) { return ScenarioModels.LoadMox(path, kTextures); };
  const char* checkpoint = nullptr;
  const char* start = nullptr;
  const char* finish = nullptr;
  switch (markerMode) {
    case 0:
      if (RaceType == 5) {
        checkpoint = "stdstuff\\checkpoint_box.mox";
      } else {
        checkpoint = "stdstuff\\checkpoint1.mox";
        start = "stdstuff\\checkpoint_start.mox";
        finish = "stdstuff\\checkpoint_finish.mox";
      }
      break;
    case 1:
      // Checkpoint and finish share a path here but are loaded by two separate calls, and
      // FreeScenarioObjects frees each result on its own.
      checkpoint = finish = "stdstuff\\boxobject.mox";
      start = "stdstuff\\checkpoint_start.mox";
      break;
    case 2:
      checkpoint = finish = "stdstuff\\bomkoff.mox";
      start = "stdstuff\\checkpoint_start.mox";
      break;
    case 4:
    case 5:
      checkpoint = finish = "stdstuff\\waypoint.mox";
      start = "stdstuff\\checkpoint_start.mox";
      break;
    default:
      break;
  }
  // Without a path the checkpoint model keeps the -1 that LoadScenario stored, whereas start and
  // finish are written either way.
  if (checkpoint) s.CheckpointModel = load(checkpoint);
  s.StartModel = start ? load(start) : -1;
  s.FinishModel = finish ? load(finish) : -1;
  s.WaypointModel = load("stdstuff\\waypoint.mox");
}

// Needs the object list and batch ranges still in place, so UnloadScenario calls it before
// resetting the record. Objects merged into batches already have index -1 and are passed over.
void FreeScenarioObjects() {
  ScenarioRecord& s = Scenario;
  for (std::size_t i = 0; i < s.Objects.size(); ++i) {
    LevelObject& o = s.Objects[i];
    if (o.ModelIndex < 0) continue;
    const int model = o.ModelIndex;
    if (o.Type == kObjectTypeTree) {
      ScenarioModels.FreeTree(model);
    } else {
      FreeModelShapes(model);
      ScenarioModels.FreeMox(model);
    }
    // Clears the index in all later objects that share the model, so it is freed once. The type is
    // compared as well because trees are numbered in a table of their own: tree 3 and model 3 are
    // different things.
    for (std::size_t j = i; j < s.Objects.size(); ++j)
      if (s.Objects[j].ModelIndex == model && s.Objects[j].Type == o.Type) s.Objects[j].ModelIndex = -1;
  }
  ScenarioModels.FreeTreeBuffers();
  for (std::int32_t* marker : {&s.CheckpointModel, &s.StartModel, &s.FinishModel, &s.WaypointModel}) {
    if (*marker >= 0) ScenarioModels.FreeMox(*marker);
    *marker = -1;
  }
  // Only reset, not freed: it repeats the index of an object's model, which the loop above has
  // already dealt with.
  s.StartSignalModel = -1;
  delete s.UnitBox;
  s.UnitBox = nullptr;
  // Gives back the references that BuildStaticBatches added for the ranges.
  for (StaticBatchRange& r : s.BatchRanges) ScenarioObjectsSafeRelease(r.Texture);
  ScenarioObjectsSafeRelease(s.BatchVertices);
  ScenarioObjectsSafeRelease(s.BatchIndices);
}
