/*
 * Builds models from MOX files in a fixed table and hands out their slot index as the handle. A
 * loader object reads the header, claims a slot, checks the counts, and reads vertices and indices
 * straight into locked Direct3D buffers. It then links, bakes, scales and measures the mesh in
 * that locked memory, and unlocks it at the end. The order matters: node links are checked before
 * they are walked, and material text is read before the steps that depend on material values. A
 * failed read goes through the same freeing routine as a finished model, so that routine copes
 * with half-built ones. Dirt and scratch layers can be attached to a loaded model afterwards.
 */
#include "models/MoxModel.h"

#include "graphics/GraphicsDevice.h"
#include "graphics/Textures.h"
#include "models/ModelsLocal.h"
#include "models/MoxLayout.h"
#include "physics/CollShapes.h"
#include "system/D3DMatrix.h"
#include "system/FileReader.h"
#include "system/Log.h"
#include "system/Utilities.h"
#include "vehicles/CarDrawing.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <new>

// Owns the models. Freeing one leaves a null hole, so that the indices of the others stay valid;
// code that walks the table must expect nulls.
MoxModel* Models[kMaxModels] = {};
// One past the highest slot in use, not the number of live models: with slots 0 and 2 filled it is
// 3.
std::int32_t ModelCount = 0;
// Runs parallel to Models, with the same index. The shape in a slot is owned here and deleted when
// its model is freed or a new load into that slot completes.
CollBase* ModelShapeSlots[kMaxModels] = {};
ModelLoadOptionsRecord ModelLoadOptions;

void ResetModelLoadOptions() { ModelLoadOptions = ModelLoadOptionsRecord{}; }

// Gives null for an empty slot as well as for an index outside the table, so callers can pass the
// -1 of a failed load and need just one test.
MoxModel* ModelAt(int index) {
  if (index < 0 || index >= kMaxModels) return nullptr;
  return Models[index];
}

// Derives the file's record sizes and optional sections from the version number. For example,
// 0x02010001 is odd, so indices have 32 bits; it is at least 0x02000000, so part records have 24
// bytes; it is below 0x02020000, so there are no light points. Versions below 0x00010000 also take
// the second path, with nodes and 12-byte part records.
MoxLayout MoxLayoutOf(std::uint32_t version) {
  MoxLayout l;
  if (version >= 0x00010000u && version <= 0x0001FFFFu) {
    l.FirstLayout = true;
    l.Indices32 = false;
    l.PartRecordSize = 12;
    l.HasNodes = false;
    l.HasLightPoints = false;
    return l;
  }
  l.FirstLayout = false;
  l.Indices32 = (version & 1u) != 0;
  l.PartRecordSize = version >= 0x02000000u ? 24 : 12;
  l.HasNodes = true;
  l.HasLightPoints = version >= 0x02020000u;
  return l;
}

namespace {

using models_local::LogLine;

// Takes the pointer by reference and clears it, so releasing the same member a second time does
// nothing.
template <typename T>
void ReleaseRef(T*& p) {
  if (p) p->Release();
  p = nullptr;
}

// Puts the bytes together in little-endian order, which works for any alignment and host byte
// order: 01 00 02 00 gives 0x00020001.
std::uint32_t U32At(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
         static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}
std::int16_t I16At(const std::uint8_t* p) { return static_cast<std::int16_t>(p[0] | p[1] << 8); }
std::uint16_t U16At(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | p[1] << 8); }
// The bits are copied with memcpy because reading an integer through a float pointer would break
// the aliasing rules.
float F32At(const std::uint8_t* p) {
  const std::uint32_t bits = U32At(p);
  float v;
  std::memcpy(&v, &bits, sizeof v);
  return v;
}

// The position (x, y, z) of p times m, translation included.
void TransformPosition(const D3DMATRIX& m, float* p) {
  // The inputs are copied first because p is overwritten while the later components still need the
  // old values.
  const float x = p[0], y = p[1], z = p[2];
  p[0] = x * m._11 + y * m._21 + z * m._31 + m._41;
  p[1] = x * m._12 + y * m._22 + z * m._32 + m._42;
  p[2] = x * m._13 + y * m._23 + z * m._33 + m._43;
}
// Leaves out the translation row, since moving a mesh must not change where its normals point.
void TransformDirection(const D3DMATRIX& m, float* p) {
  const float x = p[0], y = p[1], z = p[2];
  p[0] = x * m._11 + y * m._21 + z * m._31;
  p[1] = x * m._12 + y * m._22 + z * m._32;
  p[2] = x * m._13 + y * m._23 + z * m._33;
}

// Prefers the lowest hole and otherwise appends. With slots 0 and 2 in use it returns 1. It
// reserves nothing: the caller has to store the model and raise ModelCount. -1 means that the
// table is full.
int TakeModelSlot() {
  for (int i = 0; i < ModelCount && i < kMaxModels; ++i)
    if (!Models[i]) return i;
  return ModelCount < kMaxModels ? ModelCount : -1;
}

// Appends to the path as it stands without removing an extension, so "car" and 1 give "car_1.MOX".
std::string NumberedFileName(const char* path, int n) {
  char buf[24];  // "_-2147483648.MOX" and its end
  std::snprintf(buf, sizeof buf, "_%i.MOX", n);
  return std::string(path) + buf;
}

// Node links must stay inside the node array, and following first-child and
// next-sibling links from node 0 must reach no node twice; the parent chain of
// every node must end. A damaged tree would otherwise send the bake, the
// matrix walk or the damage parts around in circles.
bool NodeLinksValid(const MoxModel& model, const char* path) {
  const int n = static_cast<int>(model.Nodes.size());
  // -1 is the one negative value that means "no link"; -2 or lower is rejected as damage.
  auto inRange = [n](int v) { return v == -1 || (v >= 0 && v < n); };
  for (int i = 0; i < n; ++i) {
    const ModelNode& node = model.Nodes[static_cast<std::size_t>(i)];
    if (!inRange(node.Parent) || !inRange(node.FirstChild) || !inRange(node.NextSibling)) {
      LogLine("LoadMoxModel: %s: node %d links outside the %d nodes", path, i, n);
      return false;
    }
    // The sum is formed in int, so two 16-bit values cannot wrap. FirstPart 3 with PartCount 2
    // needs at least 5 parts. A node without parts may carry any FirstPart.
    if (node.PartCount > 0 && static_cast<int>(node.FirstPart) + node.PartCount > model.PartCount) {
      LogLine("LoadMoxModel: %s: node %d names parts %u..%u of %d", path, i, node.FirstPart,
              node.FirstPart + node.PartCount - 1u, model.PartCount);
      return false;
    }
  }
  // The walk keeps its own stack, so a deep tree cannot exhaust the call stack. It starts at node
  // 0 without a test, which relies on the caller providing at least one node.
  std::vector<std::uint8_t> seen(static_cast<std::size_t>(n), 0);
  std::vector<int> stack{0};
  while (!stack.empty()) {
    const int i = stack.back();
    stack.pop_back();
    // The links are pushed unchecked, so the -1 of a missing child or sibling is dropped here.
    if (i < 0) continue;
    if (seen[static_cast<std::size_t>(i)]) {
      LogLine("LoadMoxModel: %s: node %d is reached twice (cyclic node links)", path, i);
      return false;
    }
    seen[static_cast<std::size_t>(i)] = 1;
    stack.push_back(model.Nodes[static_cast<std::size_t>(i)].NextSibling);
    stack.push_back(model.Nodes[static_cast<std::size_t>(i)].FirstChild);
  }
  // Covers every node, including those the walk from node 0 did not reach, because parent links
  // are separate data and need not agree with the child links.
  for (int i = 0; i < n; ++i) {
    int steps = 0;
    for (int p = model.Nodes[static_cast<std::size_t>(i)].Parent; p >= 0;
         p = model.Nodes[static_cast<std::size_t>(p)].Parent) {
      // A chain without a repeat has at most n - 1 parent links among n nodes, so more than n
      // steps proves a cycle.
      if (++steps > n) {
        LogLine("LoadMoxModel: %s: the parents of node %d form a cycle", path, i);
        return false;
      }
    }
  }
  return true;
}

// A float truncated towards zero without leaving the float type, so that a
// huge or broken value cannot make an undefined conversion.
float TruncatedFloat(float v) { return std::isfinite(v) ? std::trunc(v) : v; }

// Carries one load from path to finished slot and is meant for a single Run. It stores the
// caller's pointers without copying the strings or structures, so these must stay valid until Run
// returns.
class MoxLoader {
 public:
  MoxLoader(const char* path, const char* textureFolder, bool keepCopy, const TextureList* list,
            const TyreSize* tyre)
      : path_(path), folder_(textureFolder), keepCopy_(keepCopy), list_(list), tyre_(tyre) {}

  // Returns the slot index of the finished model, or -1 if reading failed.
  int Run();

 private:
  bool ReadFile();
  bool ReadBody(FileReaderRecord* r, const std::uint8_t* header);
  void LinkLightPoints();
  void BakeTopLevel();
  void NodeBoxes();
  void ScaleTyre();
  void TransformTextureCoordinates();
  bool CreateBuffers();
  void FinishBuffers();
  void ReadPoseFiles();
  void FinishBounds();
  // Frees whatever has been built so far through the table, so the model must already be
  // registered under index_. The fixed false result lets a caller return it directly. model_ and
  // vertices_ must not be used afterwards.
  bool Fail() {
    FreeModel(index_);
    return false;
  }

  const char* path_;
  const char* folder_;
  bool keepCopy_;
  const TextureList* list_;
  // Null for models that are not to be fitted to a tyre; ScaleTyre then does nothing.
  const TyreSize* tyre_;
  // Stays -1 until a slot has been found.
  int index_ = -1;
  // A borrowed pointer: the Models table owns the object, and FreeModel deletes it.
  MoxModel* model_ = nullptr;
  // The locked vertex buffer (10 floats per vertex): the file's vertices are
  // read straight into it and every later step works there.
  float* vertices_ = nullptr;
  // The node index each light point names in the file, kept aside until LinkLightPoints turns it
  // into per-node lists.
  std::vector<std::int16_t> lightNodes_;
};

bool MoxLoader::ReadFile() {
  // With pose files enabled, the base mesh is the file numbered 1; ReadPoseFiles later looks for
  // numbers 2 and 3.
  const std::string fileName = ModelLoadOptions.poseFiles ? NumberedFileName(path_, 1) : std::string(path_);
  FileReaderRecord* r = FileReaderOpen(fileName.c_str());
  if (!r) {
    LogLine("LoadMoxModel: %s: cannot open", fileName.c_str());
    return false;
  }
  std::uint8_t header[kMoxHeaderSize];
  // The header is checked before a slot is taken, so a missing or foreign file leaves the model
  // table untouched.
  if (FileReaderRead(kMoxHeaderSize, header, r) != kMoxHeaderSize || U32At(header) != kMoxMagic) {
    FileReaderClose(r);
    LogLine("LoadMoxModel: %s: not a MOX file (short header or wrong magic)", fileName.c_str());
    return false;
  }
  index_ = TakeModelSlot();
  if (index_ < 0) {
    FileReaderClose(r);
    LogLine("LoadMoxModel: %s: the model table is full (%d models)", fileName.c_str(), kMaxModels);
    return false;
  }
  model_ = new (std::nothrow) MoxModel;
  if (!model_) {
    FileReaderClose(r);
    LogLine("LoadMoxModel: %s: out of memory", fileName.c_str());
    return false;
  }
  // The model is registered before its body is read, because Fail frees it by index and would find
  // nothing in an empty slot.
  Models[index_] = model_;
  // Filling a hole leaves the count alone; just an appended model raises it.
  if (index_ >= ModelCount) ModelCount = index_ + 1;
  const bool ok = ReadBody(r, header);
  FileReaderClose(r);
  return ok || Fail();
}

bool MoxLoader::ReadBody(FileReaderRecord* r, const std::uint8_t* header) {
  const std::uint32_t version = U32At(header + 4);
  const std::int32_t v = static_cast<std::int32_t>(U32At(header + 8));
  const std::int32_t f = static_cast<std::int32_t>(U32At(header + 12));
  const std::int32_t p = static_cast<std::int32_t>(U32At(header + 16));
  const std::int32_t m = static_cast<std::int32_t>(U32At(header + 20));
  const std::int32_t nFile = static_cast<std::int32_t>(U32At(header + 24));
  const std::int32_t lFile = static_cast<std::int32_t>(U32At(header + 28));
  const MoxLayout layout = MoxLayoutOf(version);
  // A node count of zero or below is no error: the model then gets a single root node made further
  // down.
  const bool fileNodes = !layout.FirstLayout && nFile >= 1;
  // Layouts without light points ignore this header field, so whatever it holds can neither fail
  // the checks nor add to the size.
  const std::int32_t l = layout.HasLightPoints ? lFile : 0;
  if (v < 0 || f < 0 || p < 0 || m < 0 || l < 0) {
    LogLine("LoadMoxModel: %s: negative count (V %d, F %d, P %d, M %d, L %d)", path_, v, f, p, m, l);
    return false;
  }
  if (l > 0x7FFF) {
    LogLine("LoadMoxModel: %s: %d light points are more than their 16-bit links can name", path_, l);
    return false;
  }
  // The generated root stores its part count in 16 bits, so 65535 is the limit. Files with their
  // own nodes spread the parts over them and are not bound by this.
  if (!fileNodes && p > 0xFFFF) {
    LogLine("LoadMoxModel: %s: %d mesh parts are more than the root node can hold", path_, p);
    return false;
  }
  // Every record the counts announce must be in the file before anything is allocated.
  const std::uint64_t faceSize = layout.Indices32 ? 12u : 6u;
  // Summed in 64 bits, since a product such as faces times 12 can pass 32 bits and would then look
  // small enough. 50 faces add 300 bytes with 16-bit indices and 600 with 32-bit ones.
  const std::uint64_t need = static_cast<std::uint64_t>(v) * kMoxVertexSize + static_cast<std::uint64_t>(f) * faceSize +
                             static_cast<std::uint64_t>(p) * static_cast<std::uint64_t>(layout.PartRecordSize) +
                             static_cast<std::uint64_t>(m) * kMoxMaterialRecordSize +
                             (fileNodes ? static_cast<std::uint64_t>(nFile) * kMoxNodeRecordSize : 0u) +
                             static_cast<std::uint64_t>(l) * kMoxLightRecordSize;
  if (need > r->Remaining) {
    LogLine("LoadMoxModel: %s: the counts need %llu bytes after the header, the file has %u", path_,
            static_cast<unsigned long long>(need), r->Remaining);
    return false;
  }
  MoxModel& mod = *model_;
  mod.VertexCount = v;
  mod.FaceCount = f;
  mod.PartCount = p;
  mod.MaterialCount = m;
  mod.NodeCount = fileNodes ? nFile : 1;
  mod.LightPointCount = l;
  mod.Indices32 = layout.Indices32 ? 1 : 0;
  mod.VertexDataSize = v * kMoxVertexSize;
  try {
    mod.Parts.resize(static_cast<std::size_t>(p));
    mod.Materials.resize(static_cast<std::size_t>(m));
    mod.Nodes.resize(static_cast<std::size_t>(mod.NodeCount));
    mod.LightPoints.resize(static_cast<std::size_t>(l));
    lightNodes_.resize(static_cast<std::size_t>(l));
  } catch (const std::bad_alloc&) {
    LogLine("LoadMoxModel: %s: out of memory", path_);
    return false;
  }

  // A request for zero bytes succeeds without touching the reader, so empty sections need no
  // special case. Anything less than the full amount counts as failure. The cast to 32 bits loses
  // nothing because the total was checked against the bytes remaining.
  auto read = [&](void* dst, std::uint64_t bytes) {
    if (bytes == 0) return true;
    if (FileReaderRead(static_cast<std::uint32_t>(bytes), dst, r) == bytes) return true;
    LogLine("LoadMoxModel: %s: short read", path_);
    return false;
  };
  // Has to come after the counts are stored and before the first read, as the vertices and indices
  // go directly into the locked buffers.
  if (!CreateBuffers()) return false;
  if (!read(vertices_, static_cast<std::uint64_t>(v) * kMoxVertexSize)) return false;
  if (!read(mod.LockedIndices, static_cast<std::uint64_t>(f) * faceSize)) return false;
  const std::size_t indexCount = static_cast<std::size_t>(f) * 3u;
  // Checked once here, so that drawing cannot reach past the vertex buffer. Dividing the position
  // by 3 gives the face for the message: index 7 belongs to face 2.
  for (std::size_t i = 0; i < indexCount; ++i) {
    const std::uint32_t index = layout.Indices32 ? static_cast<const std::uint32_t*>(mod.LockedIndices)[i]
                                                 : static_cast<const std::uint16_t*>(mod.LockedIndices)[i];
    if (index >= static_cast<std::uint32_t>(v)) {
      LogLine("LoadMoxModel: %s: face %zu names vertex %u of %d", path_, i / 3, index, v);
      return false;
    }
  }

  std::vector<std::uint8_t> rec(static_cast<std::size_t>(std::max(layout.PartRecordSize, kMoxNodeRecordSize)));
  for (int i = 0; i < p; ++i) {
    if (!read(rec.data(), static_cast<std::uint64_t>(layout.PartRecordSize))) return false;
    std::uint32_t w[6];
    // A part record is six fields in either layout: 24 bytes make them 4 bytes wide, 12 bytes make
    // them 2 wide.
    for (int k = 0; k < 6; ++k) w[k] = layout.PartRecordSize == 24 ? U32At(rec.data() + 4 * k) : U16At(rec.data() + 2 * k);
    ModelMeshPart& part = mod.Parts[static_cast<std::size_t>(i)];
    part.MaterialIndex = static_cast<std::int32_t>(w[0]);
    part.Kept = static_cast<std::int32_t>(w[1]);
    part.FirstFace = static_cast<std::int32_t>(w[2]);
    part.FaceCount = static_cast<std::int32_t>(w[3]);
    part.FirstVertex = static_cast<std::int32_t>(w[4]);
    part.LastVertex = static_cast<std::int32_t>(w[5]);
    // Widened to 64 bits so that a huge first face plus a count cannot wrap round to a small,
    // valid-looking sum.
    const bool facesOk = static_cast<std::uint64_t>(w[2]) + w[3] <= static_cast<std::uint64_t>(f);
    // LastVertex is inclusive, so it must be below the vertex count and a range of one vertex has
    // both ends equal.
    const bool verticesOk = w[4] <= w[5] && w[5] < static_cast<std::uint32_t>(v);
    // A part without faces is excused from the vertex check alone; its material index and face
    // range must still fit, since later steps look up the material of every part.
    if (w[0] >= static_cast<std::uint32_t>(m) || !facesOk || (!verticesOk && w[3] != 0)) {
      LogLine("LoadMoxModel: %s: part %d (material %u, faces %u+%u, vertices %u..%u) is outside the model", path_, i,
              w[0], w[2], w[3], w[4], w[5]);
      return false;
    }
    if (!verticesOk) {  // a part without faces may carry any vertex range; it names none
      // From 0 to -1 the inclusive vertex loops of the later steps run zero times.
      part.FirstVertex = 0;
      part.LastVertex = -1;
    }
  }

  for (int i = 0; i < m; ++i) {
    std::uint8_t id[4];
    if (!read(id, 4)) return false;
    // Just the id is taken from the binary record. The rest is skipped, but must be passed over to
    // reach the next record.
    FileReaderSkip(kMoxMaterialRecordSize - 4, r);
    ModelMaterial& mat = mod.Materials[static_cast<std::size_t>(i)];
    mat.Id = static_cast<std::int32_t>(U32At(id));
    if (folder_) std::snprintf(mat.TextureFolder, sizeof mat.TextureFolder, "%s", folder_);
  }

  if (fileNodes) {
    for (int i = 0; i < nFile; ++i) {
      if (!read(rec.data(), kMoxNodeRecordSize)) return false;
      const std::uint8_t* b = rec.data();
      ModelNode& node = mod.Nodes[static_cast<std::size_t>(i)];
      std::memcpy(node.Name, b, kNodeNameSize);
      // Forces an end on the name, at the cost of the last character if the file fills the whole
      // field.
      node.Name[kNodeNameSize - 1] = 0;
      // Sixteen floats stored row by row: k = 13 is read from byte 116 and lands in m[3][1].
      for (int k = 0; k < 16; ++k) node.LocalMatrix.m[k / 4][k % 4] = F32At(b + 64 + 4 * k);
      node.Parent = I16At(b + 128);
      node.FirstChild = I16At(b + 130);
      node.KeptLink = I16At(b + 132);
      node.NextSibling = I16At(b + 134);
      // Part numbers are read unsigned and may go up to 65535, while the links above are signed
      // because they need -1.
      node.FirstPart = U16At(b + 136);
      node.PartCount = U16At(b + 138);
      for (int k = 0; k < 3; ++k) node.KeptFloats[k] = F32At(b + 140 + 4 * k);
      // Provisional, as is the root's 1.0 below: NodeBoxes replaces the radius of every node with
      // one measured from the vertices.
      node.Radius = F32At(b + 152);
      for (int k = 0; k < 4; ++k) node.Values[k] = I16At(b + 156 + 2 * k);
      for (int k = 0; k < 6; ++k) node.RotationLimits[k] = F32At(b + 164 + 4 * k);
      node.Flags = U32At(b + 188);
    }
  } else {
    // Without nodes in the file, one root owns all parts, so later code can rely on a node 0. Its
    // parent, child and sibling links keep the defaults of ModelNode.
    ModelNode& root = mod.Nodes[0];
    std::snprintf(root.Name, sizeof root.Name, "Root");
    MakeIdentityMatrix(root.LocalMatrix);
    root.FirstPart = 0;
    // The cast cannot cut the value, because larger part counts were refused above when the file
    // has no nodes.
    root.PartCount = static_cast<std::uint16_t>(p);
    // Entries 1, 3 and 5 become 2 pi, a full turn in radians; entries 0, 2 and 4 keep their
    // defaults.
    for (int k = 0; k < 3; ++k) root.RotationLimits[2 * k + 1] = 6.2831855f;
    root.Radius = 1.0f;
  }
  // Must pass before the bake or any matrix walk, which follow these links and index the parts
  // without checking again.
  if (!NodeLinksValid(mod, path_)) return false;

  for (int i = 0; i < l; ++i) {
    if (!read(rec.data(), kMoxLightRecordSize)) return false;
    const std::uint8_t* b = rec.data();
    ModelLightPoint& lp = mod.LightPoints[static_cast<std::size_t>(i)];
    lp.Kind = static_cast<std::int32_t>(U32At(b));
    lp.Size = F32At(b + 4);
    lp.Phase = F32At(b + 8);
    lp.Duty = F32At(b + 12);
    lp.Colour = U32At(b + 16);
    // A colour with zero alpha is made opaque: 0x00FF8000 becomes 0xFFFF8000. Any other alpha is
    // kept.
    if ((lp.Colour >> 24) == 0) lp.Colour |= 0xFF000000u;
    lp.Flags = U16At(b + 20);
    lightNodes_[static_cast<std::size_t>(i)] = I16At(b + 22);
    std::memcpy(lp.Values, b + 24, sizeof lp.Values);
    lp.RestPosition = lp.Position();
  }
  return true;
}

// From the last light point to the first, each goes to the front of its
// node's list, so that every list runs in ascending order.
void MoxLoader::LinkLightPoints() {
  MoxModel& mod = *model_;
  const int n = static_cast<int>(mod.Nodes.size());
  // With lights 0, 1 and 2 on one node, 2 is linked first, then 1 in front of it, then 0, so the
  // list reads 0, 1, 2. This relies on FirstLightPoint starting out as the end mark of an empty
  // list.
  for (int i = static_cast<int>(mod.LightPoints.size()) - 1; i >= 0; --i) {
    ModelLightPoint& lp = mod.LightPoints[static_cast<std::size_t>(i)];
    const int node = lightNodes_[static_cast<std::size_t>(i)];
    if (node < 0 || node >= n) {
      // A light point with an invalid node stays in the model's array but belongs to no node's
      // list.
      lp.Next = -1;
      continue;
    }
    ModelNode& owner = mod.Nodes[static_cast<std::size_t>(node)];
    lp.Next = owner.FirstLightPoint;
    // Fits in 16 bits because ReadBody refuses more than 0x7FFF light points.
    owner.FirstLightPoint = static_cast<std::int16_t>(i);
  }
}

// The top-level nodes (node 0 and its sibling chain) are baked into the
// vertices; their children take over their matrices, so deeper nodes keep
// their vertices in node space.
void MoxLoader::BakeTopLevel() {
  MoxModel& mod = *model_;
  if (mod.Nodes.empty()) return;
  std::vector<std::uint8_t> seen(mod.Nodes.size(), 0);
  for (int i = 0; i >= 0 && !seen[static_cast<std::size_t>(i)]; i = mod.Nodes[static_cast<std::size_t>(i)].NextSibling) {
    seen[static_cast<std::size_t>(i)] = 1;
    ModelNode& node = mod.Nodes[static_cast<std::size_t>(i)];
    D3DMATRIX identity;
    MakeIdentityMatrix(identity);
    // Compares raw bytes, so a -0.0 in the matrix counts as a change; that costs a needless pass
    // but gives the same positions.
    const bool moves = std::memcmp(&node.LocalMatrix, &identity, sizeof identity) != 0;
    for (int k = 0; k < node.PartCount && moves; ++k) {
      const ModelMeshPart& part = mod.Parts[node.FirstPart + static_cast<std::size_t>(k)];
      for (int vtx = part.FirstVertex; vtx <= part.LastVertex; ++vtx) {
        float* vert = &vertices_[static_cast<std::size_t>(vtx) * 10u];
        TransformPosition(node.LocalMatrix, vert);
        TransformDirection(node.LocalMatrix, vert + 3);
      }
    }
    // Direct children absorb the matrix so that they stay in place once this node becomes
    // identity. If the node shifts x by 5 and a child by 1, the child ends up with 6.
    // Grandchildren need no change, as they hang on the child.
    for (int c = node.FirstChild; c >= 0; c = mod.Nodes[static_cast<std::size_t>(c)].NextSibling) {
      ModelNode& child = mod.Nodes[static_cast<std::size_t>(c)];
      Matrix4Multiply(node.LocalMatrix, child.LocalMatrix, child.LocalMatrix);  // child first
    }
    // Comes last, because both the vertices and the children above are still computed from the old
    // matrix.
    MakeIdentityMatrix(node.LocalMatrix);
  }
}

// Measures each node in the space its vertices have after the bake, so it must follow
// BakeTopLevel. Box and radius are both taken about the node's origin: the box starts there and
// therefore contains it, and a node without parts gets a zero box and radius.
void MoxLoader::NodeBoxes() {
  MoxModel& mod = *model_;
  for (ModelNode& node : mod.Nodes) {
    float lo[3] = {0.0f, 0.0f, 0.0f}, hi[3] = {0.0f, 0.0f, 0.0f};
    float best = 0.0f;
    for (int k = 0; k < node.PartCount; ++k) {
      const ModelMeshPart& part = mod.Parts[node.FirstPart + static_cast<std::size_t>(k)];
      for (int vtx = part.FirstVertex; vtx <= part.LastVertex; ++vtx) {
        const float* p = &vertices_[static_cast<std::size_t>(vtx) * 10u];
        for (int a = 0; a < 3; ++a) {
          lo[a] = std::min(lo[a], p[a]);
          hi[a] = std::max(hi[a], p[a]);
        }
        best = std::max(best, p[0] * p[0] + p[1] * p[1] + p[2] * p[2]);
      }
    }
    std::memcpy(node.BoxMin, lo, sizeof lo);
    std::memcpy(node.BoxMax, hi, sizeof hi);
    // Cut to a whole number: a farthest vertex at (3, 4, 1) is about 5.1 from the origin and gives
    // 5.
    node.Radius = TruncatedFloat(std::sqrt(best));
  }
}

// A rim model is stretched to its tyre: x to the tyre width, the tyre mesh
// between the rim and the tyre radius, everything else to the rim radius.
void MoxLoader::ScaleTyre() {
  if (!tyre_) return;
  MoxModel& mod = *model_;
  // Marks tyre vertices while measuring, since the second pass runs over vertices rather than
  // parts and could not tell them apart otherwise.
  std::vector<std::uint8_t> isTyre(static_cast<std::size_t>(mod.VertexCount), 0);
  float outer2 = 0.0f, xMin = 0.0f, xMax = 0.0f;
  // Squared inner radii, one for each side of x = 0, because the two edges of the tyre mesh may
  // differ. They start high so that the first vertex on a side replaces them.
  float inner2Pos = 100000.0f, inner2Neg = 100000.0f;
  for (const ModelMeshPart& part : mod.Parts) {
    const ModelMaterial& mat = mod.Materials[static_cast<std::size_t>(part.MaterialIndex)];
    // The tyre is recognised by its texture names, so the material text has to be read before this
    // runs.
    if (!mat.Textured() || !(EqualNoCase(mat.Tex1Name, "reifen_seite1.tga") || EqualNoCase(mat.Tex1Name, "profiel01.tga")))
      continue;
    for (int vtx = part.FirstVertex; vtx <= part.LastVertex; ++vtx) {
      const float* p = &vertices_[static_cast<std::size_t>(vtx) * 10u];
      isTyre[static_cast<std::size_t>(vtx)] = 1;
      // The wheel's axis is x, so the radius is the distance in the y-z plane.
      const float r2 = p[1] * p[1] + p[2] * p[2];
      outer2 = std::max(outer2, r2);
      xMin = std::min(xMin, p[0]);
      xMax = std::max(xMax, p[0]);
      if (p[0] >= 0.0f)
        inner2Pos = std::min(inner2Pos, r2);
      else
        inner2Neg = std::min(inner2Neg, r2);
    }
  }
  const float extent = xMax - xMin;
  const float outer = std::sqrt(outer2), innerPos = std::sqrt(inner2Pos), innerNeg = std::sqrt(inner2Neg);
  // Without tyre parts the extent is zero, and the model is left as it is instead of being divided
  // by zero.
  if (!(extent > 0.0f && outer > 0.0f && innerPos > 0.0f && innerNeg > 0.0f)) return;
  const float xScale = tyre_->Width / extent;
  for (int vtx = 0; vtx < mod.VertexCount; ++vtx) {
    float* p = &vertices_[static_cast<std::size_t>(vtx) * 10u];
    const float inner = p[0] >= 0.0f ? innerPos : innerNeg;
    p[0] *= xScale;
    float s;
    if (isTyre[static_cast<std::size_t>(vtx)]) {
      const float r = std::sqrt(p[1] * p[1] + p[2] * p[2]);
      // A tyre whose inner and outer radius are equal has no band to spread.
      const float t = outer - inner > 0.0f ? (r - inner) / (outer - inner) : 0.0f;
      // Maps the old band linearly onto the new one. With inner 20, outer 30, rim radius 40 and
      // tyre radius 60, a vertex at r = 25 has t = 0.5, should lie at 50, and is scaled by 2. A
      // vertex on the axis keeps its place.
      s = r > 0.0f ? (tyre_->RimRadius + t * (tyre_->TyreRadius - tyre_->RimRadius)) / r : 1.0f;
    } else {
      // One factor for the whole side, so the rim keeps its profile and its edge at the inner tyre
      // radius meets the tyre at RimRadius.
      s = tyre_->RimRadius / inner;
    }
    p[1] *= s;
    p[2] *= s;
  }
}

void MoxLoader::TransformTextureCoordinates() {
  MoxModel& mod = *model_;
  for (const ModelMeshPart& part : mod.Parts) {
    const ModelMaterial& mat = mod.Materials[static_cast<std::size_t>(part.MaterialIndex)];
    D3DMATRIX t;
    TextureTransformMatrix(t, mat.TexScale[0], mat.TexScale[1], mat.TexAngle, mat.TexOffset[0], mat.TexOffset[1]);
    // Skips the vertex loop for the common case of a transform that changes nothing.
    if (t._11 == 1.0f && t._12 == 0.0f && t._21 == 0.0f && t._22 == 1.0f && t._31 == 0.0f && t._32 == 0.0f) continue;
    for (int vtx = part.FirstVertex; vtx <= part.LastVertex; ++vtx) {
      // The texture coordinates are floats 6 and 7 of the ten, after position and normal.
      float* uv = &vertices_[static_cast<std::size_t>(vtx) * 10u + 6u];
      const float u = uv[0], v = uv[1];
      uv[0] = u * t._11 + v * t._21 + t._31;
      uv[1] = u * t._12 + v * t._22 + t._32;
    }
  }
}

// The buffers are made as soon as the counts are known and stay locked
// while the model is built in them.
bool MoxLoader::CreateBuffers() {
  MoxModel& mod = *model_;
  IDirect3DDevice9* dev = GraphicsDevice.Device;
  if (!dev) {
    LogLine("LoadMoxModel: %s: no graphics device", path_);
    return false;
  }
  // An empty model still gets buffers, so that drawing code never meets null ones.
  const UINT vbBytes = static_cast<UINT>(std::max(mod.VertexCount * kMoxVertexSize, kMoxVertexSize));
  const UINT indexSize = mod.Indices32 ? 4u : 2u;
  // Computed in 64 bits and raised to at least one triangle: a model without faces gets 6 bytes
  // with 16-bit indices and 12 with 32-bit ones.
  const UINT ibBytes = static_cast<UINT>(std::max<std::uint64_t>(static_cast<std::uint64_t>(mod.FaceCount) * 3u * indexSize, 3u * indexSize));
  // Direct3D 9 keeps a system memory copy of managed buffers, so they survive a device reset
  // without being loaded again.
  if (FAILED(dev->CreateVertexBuffer(vbBytes, 0, 0, D3DPOOL_MANAGED, &mod.VertexBuffer, nullptr)) || !mod.VertexBuffer ||
      FAILED(dev->CreateIndexBuffer(ibBytes, 0, mod.Indices32 ? D3DFMT_INDEX32 : D3DFMT_INDEX16, D3DPOOL_MANAGED,
                                    &mod.IndexBuffer, nullptr)) ||
      !mod.IndexBuffer) {
    LogLine("LoadMoxModel: %s: cannot create the vertex or index buffer", path_);
    return false;
  }
  if (FAILED(mod.VertexBuffer->Lock(0, 0, &mod.LockedVertices, 0)) || !mod.LockedVertices) {
    // FreeModel unlocks a buffer when this pointer is set, so it must be null if the lock failed.
    mod.LockedVertices = nullptr;
    LogLine("LoadMoxModel: %s: cannot lock the vertex buffer", path_);
    return false;
  }
  if (FAILED(mod.IndexBuffer->Lock(0, 0, &mod.LockedIndices, 0)) || !mod.LockedIndices) {
    mod.LockedIndices = nullptr;
    LogLine("LoadMoxModel: %s: cannot lock the index buffer", path_);
    return false;
  }
  vertices_ = static_cast<float*>(mod.LockedVertices);
  return true;
}

void MoxLoader::FinishBuffers() {
  MoxModel& mod = *model_;
  // Copies position and normal, the first 6 of 10 floats: vertex 2 goes from float 20 to float 12.
  // It has to run after the bake and the tyre scaling, so that the copy matches the final mesh.
  if (keepCopy_) {
    mod.RestVertices.resize(static_cast<std::size_t>(mod.VertexCount) * 6u);
    for (int vtx = 0; vtx < mod.VertexCount; ++vtx)
      std::memcpy(&mod.RestVertices[static_cast<std::size_t>(vtx) * 6u], &vertices_[static_cast<std::size_t>(vtx) * 10u],
                  6u * sizeof(float));
  }
  float best = 0.0f;
  for (int vtx = 0; vtx < mod.VertexCount; ++vtx) {
    const float* p = &vertices_[static_cast<std::size_t>(vtx) * 10u];
    best = std::max(best, p[0] * p[0] + p[1] * p[1] + p[2] * p[2]);
  }
  // Measured from the origin, not from the centre of the box.
  mod.Radius = std::sqrt(best);
}

// Pose files carry the same mesh in two more shapes; only position and
// normal are kept. A missing or different file is ignored.
void MoxLoader::ReadPoseFiles() {
  if (!ModelLoadOptions.poseFiles) return;
  MoxModel& mod = *model_;
  IDirect3DVertexBuffer9** slots[2] = {&mod.PoseVertices2, &mod.PoseVertices3};
  for (int n = 2; n <= 3; ++n) {
    const std::string name = NumberedFileName(path_, n);
    FileReaderRecord* r = FileReaderOpen(name.c_str());
    if (!r) continue;
    std::uint8_t h[kMoxHeaderSize];
    // The counts must equal those of the base mesh, since poses are matched to it by vertex
    // number. The vertices follow the header directly, so nothing has to be skipped to reach them.
    const bool match = FileReaderRead(kMoxHeaderSize, h, r) == kMoxHeaderSize && U32At(h) == kMoxMagic &&
                       static_cast<std::int32_t>(U32At(h + 8)) == mod.VertexCount &&
                       static_cast<std::int32_t>(U32At(h + 12)) == mod.FaceCount &&
                       static_cast<std::int32_t>(U32At(h + 16)) == mod.PartCount &&
                       static_cast<std::int32_t>(U32At(h + 20)) == mod.MaterialCount &&
                       FileReaderCountFits(r, static_cast<std::uint64_t>(mod.VertexCount), kMoxVertexSize, name.c_str());
    std::vector<float> verts;
    bool ok = match;
    if (ok) {
      verts.resize(static_cast<std::size_t>(mod.VertexCount) * 10u);
      const std::uint32_t bytes = static_cast<std::uint32_t>(verts.size() * 4u);
      ok = bytes == 0 || FileReaderRead(bytes, verts.data(), r) == bytes;
    }
    // Closed before the result is tested, so that every way out of this pass leaves no open file.
    FileReaderClose(r);
    if (!ok) continue;
    IDirect3DVertexBuffer9*& vb = *slots[n - 2];
    const UINT size = static_cast<UINT>(std::max(mod.VertexCount * kMoxPoseVertexSize, kMoxPoseVertexSize));
    void* data = nullptr;
    if (FAILED(GraphicsDevice.Device->CreateVertexBuffer(size, 0, 0, D3DPOOL_MANAGED, &vb, nullptr)) || !vb) {
      vb = nullptr;
      continue;
    }
    if (FAILED(vb->Lock(0, 0, &data, 0)) || !data) {
      ReleaseRef(vb);
      continue;
    }
    auto* out = static_cast<float*>(data);
    // Narrows each 10-float file vertex to 6 floats; texture coordinates and the rest come from
    // the base mesh.
    for (int vtx = 0; vtx < mod.VertexCount; ++vtx)
      std::memcpy(out + static_cast<std::size_t>(vtx) * 6u, &verts[static_cast<std::size_t>(vtx) * 10u], 6u * sizeof(float));
    vb->Unlock();
  }
  // Blending needs both shapes. If just one could be loaded, its buffer stays with the model until
  // FreeModel, but blending is off.
  mod.PoseBlend = mod.PoseVertices2 && mod.PoseVertices3 ? 1 : 0;
}

void MoxLoader::FinishBounds() {
  MoxModel& mod = *model_;
  D3DMATRIX identity;
  MakeIdentityMatrix(identity);
  // The identity as base puts the world matrices in model space, which the box below needs.
  UpdateNodeMatrices(&mod, identity, 0, nullptr);
  float lo[3] = {0.0f, 0.0f, 0.0f}, hi[3] = {0.0f, 0.0f, 0.0f};
  // Starts at a vertex rather than at zero, so that, unlike a node's box, the model's box need not
  // contain the origin.
  if (mod.VertexCount > 0)
    for (int a = 0; a < 3; ++a) lo[a] = hi[a] = vertices_[static_cast<std::size_t>(a)];
  for (ModelNode& node : mod.Nodes) {
    node.PartClassBits = 0;
    for (int k = 0; k < node.PartCount; ++k) {
      const ModelMeshPart& part = mod.Parts[node.FirstPart + static_cast<std::size_t>(k)];
      const std::uint8_t blend = mod.Materials[static_cast<std::size_t>(part.MaterialIndex)].MatClass[2];
      // The bits are collected over the parts, so a node with both kinds of part ends up with both
      // set.
      node.PartClassBits |= IsSolidBlendClass(blend) ? kNodeHasSolidParts : kNodeHasBlendedParts;
      for (int vtx = part.FirstVertex; vtx <= part.LastVertex; ++vtx) {
        // Works on a copy, because the buffer must keep these vertices in node space for drawing.
        float p[3];
        std::memcpy(p, &vertices_[static_cast<std::size_t>(vtx) * 10u], sizeof p);
        TransformPosition(node.WorldMatrix, p);
        for (int a = 0; a < 3; ++a) {
          lo[a] = std::min(lo[a], p[a]);
          hi[a] = std::max(hi[a], p[a]);
        }
      }
    }
  }
  std::memcpy(mod.BoxMin, lo, sizeof lo);
  std::memcpy(mod.BoxMax, hi, sizeof hi);
}

// After ReadFile succeeds, no later step here reports failure, so the index is returned even when
// materials or pose files were absent.
int MoxLoader::Run() {
  if (!ReadFile()) return -1;
  MoxModel& mod = *model_;
  LinkLightPoints();
  BakeTopLevel();
  NodeBoxes();

  // One mark per material, passed to the material reader and then on to the texture step.
  std::vector<std::uint8_t> firstNameFailed(mod.Materials.size(), 0);
  // Built from the given path rather than the numbered name, so all pose files share one material
  // text.
  const std::string mtl = ChangeExtension("MTL", path_);
  models_local::ReadMaterialText(mod.Materials, mtl.c_str(), firstNameFailed);
  // Counted after the material text is read, since the blend class that separates the two kinds
  // belongs to the material.
  for (const ModelMeshPart& part : mod.Parts) {
    if (IsSolidBlendClass(mod.Materials[static_cast<std::size_t>(part.MaterialIndex)].MatClass[2]))
      ++mod.SolidPartCount;
    else
      ++mod.BlendedPartCount;
  }
  models_local::ApplyVinylName(mod, path_);
  models_local::ResolveTextures(mod, index_, folder_, list_, firstNameFailed);
  ScaleTyre();
  TransformTextureCoordinates();
  // The tyre and texture steps change the vertices, so the copy and the radius must be taken after
  // them.
  FinishBuffers();
  ReadPoseFiles();
  FinishBounds();
  // The buffers stay locked up to here because FinishBounds still reads vertices through the
  // mapped pointer. Clearing the pointers afterwards tells FreeModel that there is nothing left to
  // unlock.
  mod.VertexBuffer->Unlock();
  mod.IndexBuffer->Unlock();
  mod.LockedVertices = nullptr;
  mod.LockedIndices = nullptr;
  vertices_ = nullptr;
  // A shape left in this slot would describe another mesh, so it is dropped; deleting null does
  // nothing.
  delete ModelShapeSlots[index_];
  ModelShapeSlots[index_] = nullptr;
  return index_;
}

}  // namespace

// Returns the index to use with ModelAt and FreeModel, or -1 for a null or empty path and for a
// failed read.
int LoadMoxModel(const char* path, const char* textureFolder, bool keepVertexCopy, const TextureList* textures,
                 const TyreSize* tyre) {
  if (!path || !*path) {
    LogLine("LoadMoxModel: no path");
    return -1;
  }
  MoxLoader loader(path, textureFolder, keepVertexCopy, textures, tyre);
  return loader.Run();
}

// Handles finished and half-built models alike. An empty slot or an index out of range is ignored,
// so freeing the same index twice does no harm as long as the slot has not been filled again.
void FreeModel(int index) {
  MoxModel* mod = ModelAt(index);
  if (!mod) return;
  for (ModelMaterial& mat : mod->Materials)
    for (IDirect3DTexture9*& t : mat.Textures) ReleaseRef(t);
  // A load that failed half-way leaves its buffers locked.
  if (mod->LockedVertices && mod->VertexBuffer) mod->VertexBuffer->Unlock();
  // Unlocking has to come before the releases below, which clear the buffer pointers.
  if (mod->LockedIndices && mod->IndexBuffer) mod->IndexBuffer->Unlock();
  ReleaseRef(mod->DirtTexture);
  ReleaseRef(mod->ScratchTexture);
  ReleaseRef(mod->VertexBuffer);
  ReleaseRef(mod->DirtWeights);
  ReleaseRef(mod->PoseVertices2);
  ReleaseRef(mod->PoseVertices3);
  ReleaseRef(mod->IndexBuffer);
  ReleaseRef(mod->Reserved);
  delete mod;
  // The slot must be null before the loop below trims the count. With slots 0 and 3 in use,
  // freeing 3 brings ModelCount from 4 to 1; freeing 0 instead leaves it at 4.
  Models[index] = nullptr;
  delete ModelShapeSlots[index];
  ModelShapeSlots[index] = nullptr;
  while (ModelCount > 0 && !Models[ModelCount - 1]) --ModelCount;
}

void AttachDirtLayers(int index, const char* folder) {
  MoxModel* mod = ModelAt(index);
  if (!mod) return;
  // A second call replaces the first layer instead of leaking it.
  ReleaseRef(mod->DirtTexture);
  ReleaseRef(mod->ScratchTexture);
  ReleaseRef(mod->DirtWeights);
  // Cleared first, so that each early return below leaves the model without a dirt layer.
  mod->HasDirtLayer = 0;
  mod->DirtAmount = 0.0f;
  if (folder) {
    mod->DirtTexture = LoadTexture("Dirt.tga", folder, 0, nullptr);
    mod->ScratchTexture = LoadTexture("Scratch.tga", folder, 0, nullptr);
  } else {
    // Without a folder the model shares the device's textures. It takes a reference of its own to
    // each, because FreeModel releases them just like loaded ones.
    mod->DirtTexture = GraphicsDevice.Dirt;
    mod->ScratchTexture = GraphicsDevice.Scratch;
    if (mod->DirtTexture) mod->DirtTexture->AddRef();
    if (mod->ScratchTexture) mod->ScratchTexture->AddRef();
  }
  // The scratch texture decides whether there is a layer at all. A missing dirt texture alone does
  // not stop it, so DirtTexture may be null while HasDirtLayer is 1.
  if (!mod->ScratchTexture) {
    ReleaseRef(mod->DirtTexture);
    return;
  }
  IDirect3DDevice9* dev = GraphicsDevice.Device;
  // Four bytes per vertex, and room for at least one vertex, so an empty model does not ask for a
  // buffer of size zero.
  const UINT bytes = static_cast<UINT>(std::max(mod->VertexCount, 1) * 4);
  void* data = nullptr;
  if (!dev || FAILED(dev->CreateVertexBuffer(bytes, 0, 0, D3DPOOL_MANAGED, &mod->DirtWeights, nullptr)) ||
      !mod->DirtWeights || FAILED(mod->DirtWeights->Lock(0, 0, &data, 0)) || !data) {
    // Any failure undoes the whole layer, so that no part of it remains without the others.
    ReleaseRef(mod->DirtWeights);
    ReleaseRef(mod->DirtTexture);
    ReleaseRef(mod->ScratchTexture);
    return;
  }
  // A new buffer has undefined contents, so every weight is set to zero before use.
  std::memset(data, 0, bytes);
  mod->DirtWeights->Unlock();
  // Set last, when the scratch texture and the cleared weight buffer are both in place.
  mod->HasDirtLayer = 1;
  mod->DirtState = 0;
}
