/*
 * Loads and draws one-material models whose nodes fly apart, with a velocity and a spin taken from
 * each node's matrix. LoadPieceModel runs a PieceLoader, which checks the header, claims a slot in
 * PieceModels, reads the file, the MTL text and the textures, fills the buffers and derives the
 * motion. DrawPieceModel computes a matrix per node for time t with PieceNodeRows and draws all
 * nodes in one call, since the vertices carry their node's index. Loading, freeing and texture
 * sharing all work on the global table and its count, which have no lock here.
 */
#include "models/PieceModel.h"

#include "graphics/GraphicsDevice.h"
#include "graphics/Textures.h"
#include "graphics/shaders/Shaders.h"
#include "models/ModelDrawing.h"
#include "models/ModelsLocal.h"
#include "system/Camera.h"
#include "system/FileReader.h"
#include "system/Utilities.h"
#include "world/ModelDrawList.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>
#include <string>
#include <vector>

// The table owns its models. Slots below PieceModelCount may be null; the count is one past the
// highest slot in use. Models never move, so an index stays valid until it is freed.
PieceModel* PieceModels[kMaxPieceModels] = {};
std::int32_t PieceModelCount = 0;

namespace {

using models_local::LogLine;

constexpr int kPartRecordSize = 24;

template <typename T>
void PieceModelReleaseRef(T*& p) {
  if (p) p->Release();
  p = nullptr;
}

std::uint32_t PieceModelU32At(const std::uint8_t* p) {
  // Reading single bytes needs no alignment. The casts come before the shifts because a top byte
  // of 0x80 or more shifted as int would run into the sign bit.
  return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
         static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}
std::uint16_t PieceModelU16At(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | p[1] << 8); }
float PieceModelF32At(const std::uint8_t* p) {
  const std::uint32_t bits = PieceModelU32At(p);
  float v;
  std::memcpy(&v, &bits, sizeof v);
  return v;
}

// Finds a slot without reserving it; it stays empty until Run stores the model. With slots 0 and 2
// in use and a count of 3 the result is 1, and a full table gives -1.
int TakePieceSlot() {
  for (int i = 0; i < PieceModelCount && i < kMaxPieceModels; ++i)
    if (!PieceModels[i]) return i;
  return PieceModelCount < kMaxPieceModels ? PieceModelCount : -1;
}

// The part fields needed to tag vertices with their node. LastVertex is inclusive, and a
// FirstVertex above it means no vertices.
struct PiecePart {
  std::uint32_t FirstFace, FaceCount, FirstVertex, LastVertex;
};
// Local keeps row vectors, so row 3 holds the translation that becomes the velocity.
struct PieceNode {
  float Local[4][4];
  std::uint16_t FirstPart, PartCount;
};

// The spin of a node's local rotation m (rows of the local matrix): the
// rotation vector of m, times 5. A half turn (trace + 1 near 0) has none.
Triple SpinOf(const float m[4][4]) {
  // For a rotation this is 4w² of its quaternion, so s below is 4w and q is the quaternion's
  // vector part, whose length is the sine of the half angle. A quarter turn has trace 1: t1 = 2, w
  // = 0.707, angle = 1.571, and the result has length 5 x 1.571 = 7.85.
  const float t1 = m[0][0] + m[1][1] + m[2][2] + 1.0f;
  // Written as a negated comparison so that a NaN in the matrix also ends here with no spin.
  if (!(t1 > 0.000001f)) return Triple(0, 0, 0);
  const float s = 2.0f * std::sqrt(t1);
  const Triple q((m[2][1] - m[1][2]) / s, (m[0][2] - m[2][0]) / s, (m[1][0] - m[0][1]) / s);
  // A matrix that is not quite a rotation may give w past 1; acos and the
  // root would then be undefined.
  const float w = std::clamp(s / 4.0f, -1.0f, 1.0f);
  const float angle = 2.0f * std::acos(w);
  float r = std::sqrt(1.0f - w * w);
  // Near the identity the sine goes to 0 and dividing by it would give no usable axis. With 1 in
  // its place the result stays close to zero, as q and the angle are both tiny.
  if (std::fabs(r) < 0.0005f) r = 1.0f;
  return q * (5.0f * angle / r);
}

// Only slot 0 depends on the shader index; slots 1 and 2 are looked up even for an untextured
// material.
bool TexturedSlot(const ModelMaterial& m, int slot) { return slot != 0 || m.Textured(); }

// Fills the material's texture slots in one of two ways. With a list, only slot 0 is looked up and
// no file is read. Without one, a slot takes the texture of a piece model already loaded from the
// same folder, else loads the file. Stored textures hold one reference, which FreePieceModel
// releases. A material left without its first texture falls back to shader index 0.
void ResolvePieceTextures(PieceModel& piece, int index, const char* folder, const TextureList* list,
                          bool firstNameFailed) {
  ModelMaterial& m = piece.Material;
  if (firstNameFailed) m.MatClass[1] = 0;
  if (list) {
    IDirect3DTexture9* found = nullptr;
    if (m.Textured() && m.Tex1Name[0]) {
      std::string base(m.Tex1Name);
      // List names have no extension, so the last four characters go: "door.tga" is looked up as
      // "door".
      base.resize(base.size() > 4 ? base.size() - 4 : 0);
      for (int k = 0; k < list->Count && list->Names && list->Textures; ++k)
        if (EqualNoCase(list->Names[k], base.c_str())) {
          found = list->Textures[k];
          break;
        }
    }
    if (found) {
      // The list keeps its own reference, so the model needs a second one to release.
      found->AddRef();
      m.Textures[0] = found;
    } else {
      m.MatClass[1] = 0;
    }
    return;
  }
  for (int slot = 0; slot < 3; ++slot) {
    const char* name = m.TexName(slot);
    if (!TexturedSlot(m, slot)) continue;
    if (!name[0]) {
      if (slot == 0) m.MatClass[1] = 0;  // a textured material without a texture name
      continue;
    }
    bool shared = false;
    for (int j = 0; j < PieceModelCount && j < kMaxPieceModels && !shared; ++j) {
      PieceModel* other = PieceModels[j];
      // The model being loaded is already in the table and must not match itself.
      if (!other || j == index || !EqualNoCase(other->Material.TextureFolder, m.TextureFolder)) continue;
      // The name may sit in a different slot of the other model; a texture is shared across slots.
      for (int s = 0; s < 3 && !shared; ++s) {
        if (!TexturedSlot(other->Material, s) || !EqualNoCase(other->Material.TexName(s), name)) continue;
        shared = true;
        if (IDirect3DTexture9* t = other->Material.Textures[s]) {
          t->AddRef();
          m.Textures[slot] = t;
        } else {
          other->Material.MatClass[1] = 0;
        }
      }
    }
    if (shared) continue;
    // The leading '~' is dropped only for loading. The comparison above uses the full name, so
    // "~a.tga" and "a.tga" are not shared.
    m.Textures[slot] = LoadTexture(name[0] == '~' ? name + 1 : name, folder, 0, nullptr);
    // A missing second or third texture leaves the shader index alone; drawing binds a substitute
    // for it.
    if (!m.Textures[slot] && slot == 0) m.MatClass[1] = 0;
  }
}

// Holds the state of one load and is used for a single Run. The path, folder and list are borrowed
// and must outlive it. The vectors are working copies that go away with the loader, while piece_
// belongs to the table.
class PieceLoader {
 public:
  PieceLoader(const char* path, const char* folder, const TextureList* list)
      : path_(path), folder_(folder), list_(list) {}
  int Run();

 private:
  bool ReadFile(FileReaderRecord* r, const std::uint8_t* header);
  bool FillBuffers();
  // For failures after the model is in the table. FreePieceModel skips null pointers, so it can
  // release a half-built model.
  int Fail() {
    FreePieceModel(index_);
    return -1;
  }

  const char* path_;
  const char* folder_;
  const TextureList* list_;
  int index_ = -1;
  PieceModel* piece_ = nullptr;
  std::vector<std::uint8_t> vertices_;  // the file's 40-byte vertices
  std::vector<std::uint16_t> faces_;
  std::vector<PiecePart> parts_;
  std::vector<PieceNode> nodes_;
};

// Reads the blocks in file order: vertices, faces, parts, the material, nodes. Run has already
// checked the node count and the face format. Apart from the material id, results go into the
// loader's vectors, so no device resource exists yet when a check fails.
bool PieceLoader::ReadFile(FileReaderRecord* r, const std::uint8_t* h) {
  const std::int32_t v = static_cast<std::int32_t>(PieceModelU32At(h + 8));
  const std::int32_t f = static_cast<std::int32_t>(PieceModelU32At(h + 12));
  const std::int32_t p = static_cast<std::int32_t>(PieceModelU32At(h + 16));
  const std::int32_t n = static_cast<std::int32_t>(PieceModelU32At(h + 24));
  // The counts are tested while signed; once widened to 64 bits, a negative one would become an
  // enormous size.
  if (v < 0 || f < 0 || p < 0) {
    LogLine("LoadPieceModel: %s: negative count (V %d, F %d, P %d)", path_, v, f, p);
    return false;
  }
  // Every record read must be in the file before anything is allocated.
  const std::uint64_t need = static_cast<std::uint64_t>(v) * kMoxVertexSize + static_cast<std::uint64_t>(f) * 6u +
                             static_cast<std::uint64_t>(p) * kPartRecordSize + kMoxMaterialRecordSize +
                             static_cast<std::uint64_t>(n) * kMoxNodeRecordSize;
  // The sum is 64-bit because 2,000,000,000 vertices already need 80,000,000,000 bytes. For 100
  // vertices, 50 faces, 1 part and 1 node it is 4000 + 300 + 24 + 336 + 196 = 4856. Data beyond
  // that is allowed and not read.
  if (need > r->Remaining) {
    LogLine("LoadPieceModel: %s: the counts need %llu bytes after the header, the file has %u", path_,
            static_cast<unsigned long long>(need), r->Remaining);
    return false;
  }
  try {
    vertices_.resize(static_cast<std::size_t>(v) * kMoxVertexSize);
    faces_.resize(static_cast<std::size_t>(f) * 3u);
    parts_.resize(static_cast<std::size_t>(p));
    nodes_.resize(static_cast<std::size_t>(n));
  } catch (const std::bad_alloc&) {
    LogLine("LoadPieceModel: %s: out of memory", path_);
    return false;
  }
  auto read = [&](void* dst, std::uint64_t bytes) {
    // The cast loses nothing, as the size check above bounds the blocks by the file's remaining
    // bytes. An empty block succeeds without calling the reader.
    return bytes == 0 || FileReaderRead(static_cast<std::uint32_t>(bytes), dst, r) == bytes;
  };
  if (!read(vertices_.data(), vertices_.size()) || !read(faces_.data(), faces_.size() * 2u)) {
    LogLine("LoadPieceModel: %s: short read", path_);
    return false;
  }
  for (std::size_t i = 0; i < faces_.size(); ++i) {
    // Decodes the two file bytes in place into the host's order; the array was filled raw.
    const std::uint16_t le = PieceModelU16At(reinterpret_cast<const std::uint8_t*>(&faces_[i]));
    faces_[i] = le;
    if (le >= static_cast<std::uint32_t>(v)) {
      LogLine("LoadPieceModel: %s: face %zu names vertex %u of %d", path_, i / 3, le, v);
      return false;
    }
  }
  // Sized for the node record, the largest of those read through it.
  std::uint8_t rec[kMoxNodeRecordSize];
  for (int i = 0; i < p; ++i) {
    if (!read(rec, kPartRecordSize)) return false;
    PiecePart& part = parts_[static_cast<std::size_t>(i)];
    // Skips the material index and the kept word; with a single material neither is needed.
    part = {PieceModelU32At(rec + 8), PieceModelU32At(rec + 12), PieceModelU32At(rec + 16), PieceModelU32At(rec + 20)};
    // The node index is written over each part's vertex range, so the range
    // must lie inside the vertices.
    const bool facesOk = static_cast<std::uint64_t>(part.FirstFace) + part.FaceCount <= static_cast<std::uint64_t>(f);
    const bool verticesOk = part.FirstVertex <= part.LastVertex && part.LastVertex < static_cast<std::uint32_t>(v);
    if (!facesOk || (!verticesOk && part.FaceCount != 0)) {
      LogLine("LoadPieceModel: %s: part %d (faces %u+%u, vertices %u..%u) is outside the model", path_, i,
              part.FirstFace, part.FaceCount, part.FirstVertex, part.LastVertex);
      return false;
    }
    // A part without faces may carry any range. 1..0 makes the loop in FillBuffers run zero times
    // instead of writing outside the vertex buffer.
    if (!verticesOk) part.FirstVertex = 1, part.LastVertex = 0;  // names no vertex
  }
  if (!read(rec, 4)) return false;
  // The rest of the record is passed over to reach the nodes. The material's properties come from
  // the MTL text, which is matched by this id.
  FileReaderSkip(kMoxMaterialRecordSize - 4, r);
  piece_->Material.Id = static_cast<std::int32_t>(PieceModelU32At(rec));
  for (int i = 0; i < n; ++i) {
    if (!read(rec, kMoxNodeRecordSize)) return false;
    PieceNode& node = nodes_[static_cast<std::size_t>(i)];
    for (int k = 0; k < 16; ++k) node.Local[k / 4][k % 4] = PieceModelF32At(rec + 64 + 4 * k);
    // The matrix ends at 128 and four 16-bit links follow it, which puts the part range at 136.
    node.FirstPart = PieceModelU16At(rec + 136);
    node.PartCount = PieceModelU16At(rec + 138);
    // The sum is made in int, since two 16-bit values can exceed 65535. A node without parts may
    // name any first part.
    if (node.PartCount > 0 && static_cast<int>(node.FirstPart) + node.PartCount > p) {
      LogLine("LoadPieceModel: %s: node %d names parts %u..%u of %d", path_, i, node.FirstPart,
              node.FirstPart + node.PartCount - 1u, p);
      return false;
    }
  }
  return true;
}

// Needs the vectors as ReadFile checked them: the copies and the node tagging below test nothing
// again. On failure the buffers made so far stay in the model for Fail to release.
bool PieceLoader::FillBuffers() {
  PieceModel& pc = *piece_;
  IDirect3DDevice9* dev = GraphicsDevice.Device;
  if (!dev) {
    LogLine("LoadPieceModel: %s: no graphics device", path_);
    return false;
  }
  // An empty model still gets buffers, so that drawing never meets null ones.
  const UINT vbBytes = static_cast<UINT>(std::max(pc.VertexCount, 1)) * kPieceVertexSize;
  const UINT ibBytes = static_cast<UINT>(std::max(pc.FaceCount, 1)) * 6u;
  void* vp = nullptr;
  void* ip = nullptr;
  if (FAILED(dev->CreateVertexBuffer(vbBytes, D3DUSAGE_WRITEONLY, 0, D3DPOOL_MANAGED, &pc.VertexBuffer, nullptr)) ||
      !pc.VertexBuffer ||
      FAILED(dev->CreateIndexBuffer(ibBytes, D3DUSAGE_WRITEONLY, D3DFMT_INDEX16, D3DPOOL_MANAGED, &pc.IndexBuffer,
                                    nullptr)) ||
      !pc.IndexBuffer) {
    LogLine("LoadPieceModel: %s: cannot create the vertex or index buffer", path_);
    return false;
  }
  if (FAILED(pc.VertexBuffer->Lock(0, 0, &vp, 0)) || !vp) {
    LogLine("LoadPieceModel: %s: cannot lock the vertex buffer", path_);
    return false;
  }
  auto* out = static_cast<std::uint8_t*>(vp);
  // Clears the bytes the file does not supply. A vertex that no node's parts cover keeps node
  // index 0.
  std::memset(out, 0, vbBytes);
  // The first 32 of the file's 40 bytes are position, normal and the first u v; the second u v is
  // dropped.
  for (int i = 0; i < pc.VertexCount; ++i)
    std::memcpy(out + static_cast<std::size_t>(i) * kPieceVertexSize,
                vertices_.data() + static_cast<std::size_t>(i) * kMoxVertexSize, 32);
  // Writes the owning node's index at byte 32 of its vertices. At most 64 nodes are accepted, so
  // it fits one byte. Where ranges overlap, the later node wins.
  for (std::size_t n = 0; n < nodes_.size(); ++n)
    for (int k = 0; k < nodes_[n].PartCount; ++k) {
      const PiecePart& part = parts_[nodes_[n].FirstPart + static_cast<std::size_t>(k)];
      for (std::uint32_t vtx = part.FirstVertex; vtx <= part.LastVertex; ++vtx)
        out[static_cast<std::size_t>(vtx) * kPieceVertexSize + 32] = static_cast<std::uint8_t>(n);
    }
  pc.VertexBuffer->Unlock();
  if (FAILED(pc.IndexBuffer->Lock(0, 0, &ip, 0)) || !ip) {
    LogLine("LoadPieceModel: %s: cannot lock the index buffer", path_);
    return false;
  }
  std::memset(ip, 0, ibBytes);
  if (!faces_.empty()) std::memcpy(ip, faces_.data(), faces_.size() * 2u);
  pc.IndexBuffer->Unlock();
  return true;
}

// The header is checked before a slot is claimed, so a rejected file leaves the table as it was.
// Once the model is stored, failures go through Fail. The reader is closed on all paths, before
// the MTL text is read.
int PieceLoader::Run() {
  FileReaderRecord* r = FileReaderOpen(path_);
  if (!r) {
    LogLine("LoadPieceModel: %s: cannot open", path_);
    return -1;
  }
  std::uint8_t h[kMoxHeaderSize];
  // A short read stops the test before the magic is looked at; the fields below are then taken as
  // 0 instead of reading unfilled bytes.
  const bool headerOk = FileReaderRead(kMoxHeaderSize, h, r) == kMoxHeaderSize && PieceModelU32At(h) == kMoxMagic;
  const std::uint32_t version = headerOk ? PieceModelU32At(h + 4) : 0;
  const std::int32_t materials = headerOk ? static_cast<std::int32_t>(PieceModelU32At(h + 20)) : 0;
  const std::int32_t nodes = headerOk ? static_cast<std::int32_t>(PieceModelU32At(h + 24)) : 0;
  // The first reason that applies is reported. Version 0x02020000 shifts to 0x0202 and passes; an
  // odd version is refused because the index buffer is created with 16-bit indices.
  const char* why = !headerOk                         ? "not a MOX file (short header or wrong magic)"
                    : (version >> 16) < 0x0200u       ? "version before 2.00"
                    : (version & 1u) != 0             ? "32-bit faces"
                    : materials != 1                  ? "not exactly one material"
                    : nodes < 1 || nodes > kMaxPieceNodes ? "node count outside 1..64"
                                                          : nullptr;
  if (why) {
    FileReaderClose(r);
    if (headerOk)
      LogLine("LoadPieceModel: %s: not a piece model: %s (version %08x, %d materials, %d nodes)", path_, why, version,
              materials, nodes);
    else
      LogLine("LoadPieceModel: %s: %s", path_, why);
    return -1;
  }
  index_ = TakePieceSlot();
  if (index_ < 0) {
    FileReaderClose(r);
    LogLine("LoadPieceModel: %s: the piece model table is full (%d)", path_, kMaxPieceModels);
    return -1;
  }
  piece_ = new (std::nothrow) PieceModel;
  if (!piece_) {
    FileReaderClose(r);
    LogLine("LoadPieceModel: %s: out of memory", path_);
    return -1;
  }
  // From here the table owns the model. It must be stored before ReadFile, because Fail frees by
  // index.
  PieceModels[index_] = piece_;
  if (index_ >= PieceModelCount) PieceModelCount = index_ + 1;
  PieceModel& pc = *piece_;
  pc.VertexCount = static_cast<std::int32_t>(PieceModelU32At(h + 8));
  pc.FaceCount = static_cast<std::int32_t>(PieceModelU32At(h + 12));
  pc.NodeCount = nodes;
  const bool ok = ReadFile(r, h);
  FileReaderClose(r);
  if (!ok) return Fail();
  // Must be set before the copy into mats, which is later written back over the material, and
  // before the texture lookup, which compares folders.
  if (folder_) std::snprintf(pc.Material.TextureFolder, sizeof pc.Material.TextureFolder, "%s", folder_);

  // ReadMaterialText works on a list of materials, so the single one is passed as a list of one
  // and copied back.
  std::vector<ModelMaterial> mats(1);
  mats[0] = pc.Material;
  std::vector<std::uint8_t> firstNameFailed(1, 0);
  models_local::ReadMaterialText(mats, ChangeExtension("MTL", path_).c_str(), firstNameFailed);
  pc.Material = mats[0];
  ResolvePieceTextures(pc, index_, folder_, list_, firstNameFailed[0] != 0);
  if (!FillBuffers()) return Fail();

  for (int i = 0; i < pc.NodeCount; ++i) {
    const PieceNode& node = nodes_[static_cast<std::size_t>(i)];
    // The translation row is a direction of flight, not a resting place: a row of (0.1, 0, 0)
    // gives a velocity of 5 along x per unit of t.
    pc.Velocity[i] = Triple(node.Local[3][0], node.Local[3][1], node.Local[3][2]) * 50.0f;
    pc.Spin[i] = SpinOf(node.Local);
  }
  return index_;
}

IDirect3DDevice9* PieceModelDev() { return GraphicsDevice.Device; }

}  // namespace

// Checks against the table size, not the count; a slot that is empty or past the count gives null.
PieceModel* PieceModelAt(int index) {
  if (index < 0 || index >= kMaxPieceModels) return nullptr;
  return PieceModels[index];
}

int LoadPieceModel(const char* path, const char* textureFolder, const TextureList* textures) {
  if (!path || !*path) {
    LogLine("LoadPieceModel: no path");
    return -1;
  }
  PieceLoader loader(path, textureFolder, textures);
  return loader.Run();
}

void FreePieceModel(int index) {
  PieceModel* pc = PieceModelAt(index);
  if (!pc) return;
  // Drops only this model's references, so a texture shared with another piece model stays alive
  // there.
  for (IDirect3DTexture9*& t : pc->Material.Textures) PieceModelReleaseRef(t);
  PieceModelReleaseRef(pc->VertexBuffer);
  PieceModelReleaseRef(pc->IndexBuffer);
  delete pc;
  // Must come before the loop, which counts down over null slots. If slot 2 is freed while slot 1
  // is empty and slot 0 in use, the count goes from 3 to 1.
  PieceModels[index] = nullptr;
  while (PieceModelCount > 0 && !PieceModels[PieceModelCount - 1]) --PieceModelCount;
}

// Writes the rotation and scale in the first three columns and the translation in the fourth. The
// node is not range-checked. At t = 0 all nodes sit at position, unspun.
void PieceNodeRows(const PieceModel& piece, int node, const Matrix3& o, const Triple& position, float scale, float t,
                   float out[3][4]) {
  Quaternion q;
  // Spin times t is a rotation vector whose length is the angle in radians: a spin of length 5 at
  // t = 0.2 turns the node by 1 radian.
  QuaternionFromRotationVector(q, piece.Spin[node] * t);
  Matrix3 r;
  Matrix3FromQuaternion(r, q);
  // The spin turns the oriented piece: R O, which at t = 0 is the orientation
  // the model drawing gives a placed model.
  const Matrix3 m = r * o;
  Triple at = position + (o * piece.Velocity[node]) * (t * scale);
  // The fall is along the world's y and is not scaled, unlike the flight. Velocity (0, 5, 0) at
  // scale 0.5 and t = 2 rises by 5, and the fall then takes off 4 times the constant.
  at.y -= kPieceFallPerSecond2 * t * t;
  const float tr[3] = {at.x, at.y, at.z};
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 3; ++j) out[i][j] = scale * m.m[i][j];
    out[i][3] = tr[i];
  }
}

// Sets its own device state, draws all nodes at time t and puts the model drawing's vertex program
// back. An index without a model, or no device, draws nothing. A null light counts as zero.
void DrawPieceModel(int index, const float* light, const Matrix3& orientation, float x, float y, float z, float scale,
                    float t, float opacity) {
  const PieceModel* pc = PieceModelAt(index);
  IDirect3DDevice9* dev = PieceModelDev();
  if (!pc || !dev) return;
  const ModelMaterial& m = pc->Material;
  // What a shader index past the material programs should show is not
  // settled; like the model drawing, such a piece model is not drawn.
  if (m.MatClass[1] >= kMaterialShaderTypeCount) return;
  dev->SetIndices(pc->IndexBuffer);
  dev->SetStreamSource(0, pc->VertexBuffer, 0, kPieceVertexSize);
  dev->SetVertexShader(DebrisVertexShader);
  dev->SetVertexDeclaration(VertexDeclarations[3]);
  const float tunnel[4] = {light ? light[0] : 0.0f, light ? light[1] : 0.0f, light ? light[2] : 0.0f, 0.0f};
  dev->SetVertexShaderConstantF(30, tunnel, 1);
  const Triple& c = CurrentCamera->Position;
  const float cam[4] = {c.x, c.y, c.z, 1.0f};
  dev->SetVertexShaderConstantF(24, cam, 1);
  float rows[kMaxPieceNodes][3][4];
  const Triple position(x, y, z);
  // Bounds the writes into rows, which has room for kMaxPieceNodes nodes.
  const int nodes = std::clamp(pc->NodeCount, 0, kMaxPieceNodes);
  for (int n = 0; n < nodes; ++n) PieceNodeRows(*pc, n, orientation, position, scale, t, rows[n]);
  // Three registers per node: 64 nodes fill c64 to c255, the end of the 256 constants of shader
  // model 2.
  if (nodes > 0) dev->SetVertexShaderConstantF(64, &rows[0][0][0], static_cast<UINT>(3 * nodes));
  dev->SetVertexShaderConstantF(16, &SceneCamera.ViewProjectionTransposed._11, 4);

  for (DWORD s = 0; s < 3; ++s) {
    IDirect3DTexture9* tex = m.Textures[s];
    // An empty slot still needs a texture to sample: a flat normal map in stage 1, white in the
    // others.
    if (!tex) tex = s == 1 ? GraphicsDevice.FlatNormal : GraphicsDevice.SolidWhite;
    dev->SetTexture(s, tex);
  }
  ModelStateCache.Stage2Marker = -1;
  SetModelAddressFlags(m.TexFlags[0]);
  // The cache and the device must change together, or a later draw would skip a shader switch it
  // needs.
  if (ModelStateCache.PixelShader != m.MatClass[1]) {
    ModelStateCache.PixelShader = m.MatClass[1];
    dev->SetPixelShader(MaterialPixelShaders[m.MatClass[1]]);
  }
  float k[10][4];
  MaterialShaderConstants(m, false, k);
  // Must come after MaterialShaderConstants has filled k and before the upload. Opacity also takes
  // part in choosing the blend class below.
  k[0][3] *= opacity;
  dev->SetPixelShaderConstantF(0, &k[0][0], 10);
  SetModelBlendClass(EffectiveBlendClass(m, opacity));
  // Direct3D 9 rejects a draw of zero primitives. An empty model has placeholder buffers but skips
  // the call.
  if (pc->FaceCount > 0 && pc->VertexCount > 0) {
    // The parts are not drawn one by one: with a single material the whole index list goes out at
    // once.
    dev->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, static_cast<UINT>(pc->VertexCount), 0,
                              static_cast<UINT>(pc->FaceCount));
    GraphicsDevice.TriangleCounter += static_cast<std::uint32_t>(pc->FaceCount);
  }
  // The model drawing binds its program once per frame; a model drawn after
  // a piece model must not meet the debris program.
  dev->SetVertexShader(ModelVertexShader);
  dev->SetVertexDeclaration(VertexDeclarations[2]);
}
