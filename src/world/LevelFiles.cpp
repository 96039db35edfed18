/*
 * Turns the bytes of a level's content files into checked structures and writes such structures
 * back as bytes. Each binary parser reads through a ByteCursor, tests that a block fits before it
 * allocates or copies, and finally tests ranges against the arrays they point into, so later code
 * can index without checks of its own. The geometry has to be parsed before the cell file, whose
 * triangles are verified against it. A parser that returns false has logged the reason and may
 * leave its output half filled. The encoders emit the same blocks in the same order, with zeros
 * for fields the parsers skip.
 */
#include "world/LevelFiles.h"

#include "system/FileReader.h"
#include "system/Sort.h"
#include "system/TextTokenizer.h"
#include "world/WorldLog.h"

#include <algorithm>
#include <cmath>
#include <cstring>

// ---------------------------------------------------------------------------
// Byte cursor and writer

bool ByteCursor::Fits(std::uint64_t count, std::uint64_t itemSize) const {
  if (itemSize == 0) return true;
  // Dividing the remaining size avoids the overflow that count * itemSize could have with counts
  // taken from a file.
  return count <= Remaining() / itemSize;
}

bool ByteCursor::Bytes(void* out, std::size_t n) {
  if (n > Remaining()) {
    // A short read is all or nothing: the output is zeroed, the cursor goes to the end and the
    // failure is remembered. Callers may therefore read a run of fields and ask Failed() once
    // afterwards.
    failed_ = true;
    std::memset(out, 0, n);
    pos_ = size_;
    return false;
  }
  if (n > 0) std::memcpy(out, data_ + pos_, n);
  pos_ += n;
  return true;
}

bool ByteCursor::Skip(std::uint64_t n) {
  if (n > Remaining()) {
    failed_ = true;
    pos_ = size_;
    return false;
  }
  pos_ += static_cast<std::size_t>(n);
  return true;
}

std::uint32_t ByteCursor::U32() {
  std::uint8_t b[4];
  if (!Bytes(b, 4)) return 0;
  // The value is put together byte by byte, lowest first, so it does not depend on the machine's
  // byte order: 01 02 00 00 gives 513.
  return static_cast<std::uint32_t>(b[0]) | static_cast<std::uint32_t>(b[1]) << 8 |
         static_cast<std::uint32_t>(b[2]) << 16 | static_cast<std::uint32_t>(b[3]) << 24;
}

std::uint16_t ByteCursor::U16() {
  std::uint8_t b[2];
  if (!Bytes(b, 2)) return 0;
  return static_cast<std::uint16_t>(b[0] | b[1] << 8);
}

float ByteCursor::F32() {
  std::uint32_t bits = U32();
  float v;
  // The bits are copied, not converted. After a failed read they are 0, which is 0.0f.
  std::memcpy(&v, &bits, sizeof v);
  return v;
}

void ByteWriter::U32(std::uint32_t v) {
  for (int i = 0; i < 4; ++i) Bytes_.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}
void ByteWriter::U16(std::uint16_t v) {
  Bytes_.push_back(static_cast<std::uint8_t>(v));
  Bytes_.push_back(static_cast<std::uint8_t>(v >> 8));
}
void ByteWriter::F32(float v) {
  std::uint32_t bits;
  std::memcpy(&bits, &v, sizeof bits);
  U32(bits);
}
void ByteWriter::Bytes(const void* data, std::size_t n) {
  const auto* p = static_cast<const std::uint8_t*>(data);
  Bytes_.insert(Bytes_.end(), p, p + n);
}
// Writes a field of exactly n bytes: at most n - 1 characters, then zeros, so a terminator is
// present. A null text gives a field of zeros. n must be at least 1, because n - 1 would wrap
// round.
void ByteWriter::Text(const char* text, std::size_t n) {
  std::size_t len = text ? std::min(std::strlen(text), n - 1) : 0;
  Bytes(text, len);
  Zeros(n - len);
}

// Copes with a field that has no terminator. The copy ends at a zero byte, at the end of the field
// or at outSize - 1, so 32 characters copied into a 32-byte array lose the last one. The rest of
// the output is cleared; outSize must be at least 1.
void CopyBoundedName(char* out, std::size_t outSize, const std::uint8_t* field, std::size_t fieldSize) {
  std::size_t n = 0;
  while (n < fieldSize && n + 1 < outSize && field[n] != 0) ++n;
  std::memcpy(out, field, n);
  std::memset(out + n, 0, outSize - n);
}

// An empty file is a success with no bytes, while a file that cannot be opened or fully read gives
// false, also with no bytes. The reader is closed in both cases once it was opened.
bool ReadContentFile(const char* path, std::vector<std::uint8_t>& bytes) {
  bytes.clear();
  FileReaderRecord* reader = FileReaderOpen(path);
  if (reader == nullptr) return false;
  bytes.resize(reader->Size);
  bool ok = bytes.empty() || FileReaderReadExact(reader, bytes.data(), reader->Size, path);
  FileReaderClose(reader);
  if (!ok) bytes.clear();
  return ok;
}

namespace {

// Returns false so that a parser can log and leave in one statement.
bool Damaged(const char* name, const char* why) {
  WorldLog("LoadScenario: %s: %s", name, why);
  return false;
}

// The sums are 64 bits wide, so two large 32-bit values cannot wrap and pass. An empty range may
// start right at the end: first = size with count = 0 is accepted.
bool InRange(std::int64_t first, std::int64_t count, std::int64_t size) {
  return first >= 0 && count >= 0 && first + count <= size;
}

}  // namespace

// ---------------------------------------------------------------------------
// .sky

namespace {

bool IsSeparator(const TextTokenizer& t) { return t.FieldBuffer[0] == '#'; }

}  // namespace

// Counts the lines whose first field starts with '#' and picks one by seed: 3 sections and seed 7
// give section 1. With fewer than two there is nothing to choose. The same text and seed always
// give the same answer.
int ChooseSkyVariant(const char* text, std::size_t length, std::uint32_t seed) {
  TextTokenizer t;
  if (!LoadTextFromMemory(t, text, length)) return 0;
  std::uint32_t count = 0;
  while (NextTextLine(t))
    if (NextTextField(t) && IsSeparator(t)) ++count;
  return count < 2 ? 0 : static_cast<int>(seed % count);
}

void ApplySkyText(const char* text, std::size_t length, std::uint32_t seed, SkySettings& sky) {
  // The text is read twice, since the number of sections must be known before one can be chosen.
  // Settings that no active line names keep the value they had in sky.
  const int chosen = ChooseSkyVariant(text, length, seed);
  TextTokenizer t;
  if (!LoadTextFromMemory(t, text, length)) return;
  bool active = true;
  int section = 0;
  // Maps a key to a member of SkySettings, so a further colour needs only one more row in the
  // table.
  struct ColourKey {
    const char* Key;
    std::uint32_t SkySettings::*Field;
  };
  static const ColourKey kColours[] = {
      {"FogCol", &SkySettings::FogCol}, {"SunCol", &SkySettings::SunCol}, {"AmbCol", &SkySettings::AmbCol},
      {"WlkAmb", &SkySettings::WlkAmb}, {"WlkSun", &SkySettings::WlkSun}, {"CarShd", &SkySettings::CarShd},
  };
  while (NextTextLine(t)) {
    if (!NextTextField(t)) continue;
    if (IsSeparator(t)) {
      // The lines before the first "#" and the first section hold for every
      // variant; the chosen section follows them.
      active = section == chosen || section == 0;
      ++section;
      continue;
    }
    if (!active) continue;
    // Reading the value reuses FieldBuffer, so the key has to be copied out first.
    char key[TextTokenizer::kFieldSize];
    std::memcpy(key, t.FieldBuffer, sizeof key);
    if (CompareTextNoCase(key, "SkyTex") == 0 || CompareTextNoCase(key, "FogTab") == 0) {
      if (!NextTextField(t)) continue;
      (CompareTextNoCase(key, "SkyTex") == 0 ? sky.SkyTex : sky.FogTab) = t.FieldBuffer;
      continue;
    }
    for (const ColourKey& c : kColours) {
      if (CompareTextNoCase(key, c.Key) != 0) continue;
      if (NextTextField(t)) sky.*c.Field = static_cast<std::uint32_t>(ParseHexField(t));
      break;
    }
  }
}

std::string EncodeSkyText(const std::vector<SkyTextLine>& common,
                          const std::vector<std::vector<SkyTextLine>>& variants) {
  std::string text;
  auto put = [&text](const std::vector<SkyTextLine>& lines) {
    for (const SkyTextLine& l : lines) text += std::string(l.Key) + "," + l.Value + "\r\n";
  };
  put(common);
  for (std::size_t i = 0; i < variants.size(); ++i) {
    // Sections are numbered in the order written, which is how ApplySkyText counts them. It
    // applies section 0 for every choice, so a later variant has to restate each value in which it
    // differs from variant 0.
    text += "#," + std::to_string(i) + "\r\n";
    put(variants[i]);
  }
  return text;
}

// ---------------------------------------------------------------------------
// .lvl

bool ParseLevelHead(const std::uint8_t* data, std::size_t size, LevelHead& head, const char* name) {
  ByteCursor c(data, size);
  if (!c.Fits(1, kLevelHeadSize)) return Damaged(name, "short level head");
  head.StartPosition.x = c.F32();
  head.StartPosition.y = c.F32();
  head.StartPosition.z = c.F32();
  for (auto& row : head.StartOrientation.m)
    for (float& v : row) v = c.F32();
  head.SunDirection.x = c.F32();
  head.SunDirection.y = c.F32();
  head.SunDirection.z = c.F32();
  head.Reserved = c.U32();
  // The direction is brought to unit length here, so encoding a parsed head can write other
  // numbers than the file held.
  head.SunDirection.Normalize();
  return true;
}

std::vector<std::uint8_t> EncodeLevelHead(const LevelHead& head) {
  ByteWriter w;
  for (int i = 0; i < 3; ++i) w.F32(head.StartPosition[i]);
  for (const auto& row : head.StartOrientation.m)
    for (float v : row) w.F32(v);
  for (int i = 0; i < 3; ++i) w.F32(head.SunDirection[i]);
  w.U32(head.Reserved);
  // Bytes_ is a member, which a plain return would copy; the move hands over its buffer. The other
  // encoders do the same.
  return std::move(w.Bytes_);
}

// ---------------------------------------------------------------------------
// .geo

bool ParseGeometryFile(const std::uint8_t* data, std::size_t size, GeometryFile& geometry, const char* name) {
  ByteCursor c(data, size);
  if (!c.Fits(1, kGeometryHeaderSize)) return Damaged(name, "short geometry header");
  const std::uint32_t magic = c.U32();
  geometry.SubVersion = c.I32();
  geometry.Version = c.I32();
  const std::int32_t slots = c.I32();
  const std::int32_t indexCount = c.I32();
  c.Skip(12);
  if (magic != kGeometryMagic) return Damaged(name, "not a geometry file");
  if (geometry.Version != 1 && geometry.Version != 2) return Damaged(name, "unknown geometry version");
  if (slots != kGeometrySlotCount) return Damaged(name, "slot count is not 64");
  if (indexCount < 0) return Damaged(name, "negative index count");
  std::int32_t counts[kGeometrySlotCount];
  if (!c.Fits(kGeometrySlotCount, 4)) return Damaged(name, "short slot table");
  // The counts are added up in 64 bits and tested as a whole before a slot is allocated, so a
  // damaged count cannot cause a huge allocation.
  std::uint64_t total = 0;
  for (std::int32_t& n : counts) {
    n = c.I32();
    if (n < 0) return Damaged(name, "negative vertex count");
    total += static_cast<std::uint64_t>(n);
  }
  if (!c.Fits(total, sizeof(LevelVertex))) return Damaged(name, "vertex counts exceed the file");
  for (int s = 0; s < kGeometrySlotCount; ++s) {
    auto& slot = geometry.Slots[static_cast<std::size_t>(s)];
    slot.assign(static_cast<std::size_t>(counts[s]), LevelVertex{});
    // Vertices are copied as raw bytes, so the layout of LevelVertex is part of the file format.
    if (counts[s] > 0) c.Bytes(slot.data(), slot.size() * sizeof(LevelVertex));
  }
  // Version 1 carries a per-vertex block that version 2 dropped.
  if (geometry.Version == 1 && !c.Skip(total * 32)) return Damaged(name, "short per-vertex block");
  if (!c.Fits(static_cast<std::uint64_t>(indexCount), 2)) return Damaged(name, "short index block");
  geometry.Indices.resize(static_cast<std::size_t>(indexCount));
  for (std::uint16_t& i : geometry.Indices) i = c.U16();
  // A last check for a read that ran short; Damaged returns false, so the whole expression does
  // too.
  return !c.Failed() || Damaged(name, "short geometry");
}

std::vector<std::uint8_t> EncodeGeometryFile(const GeometryFile& geometry) {
  ByteWriter w;
  w.U32(kGeometryMagic);
  w.I32(geometry.SubVersion);
  w.I32(geometry.Version);
  w.I32(kGeometrySlotCount);
  w.I32(static_cast<std::int32_t>(geometry.Indices.size()));
  w.Zeros(12);
  std::size_t total = 0;
  for (const auto& slot : geometry.Slots) {
    w.I32(static_cast<std::int32_t>(slot.size()));
    total += slot.size();
  }
  for (const auto& slot : geometry.Slots) w.Bytes(slot.data(), slot.size() * sizeof(LevelVertex));
  // The parser skips the version 1 block without keeping it, so it is written as 32 zero bytes per
  // vertex. Without them the index block would start at the wrong place.
  if (geometry.Version == 1) w.Zeros(total * 32);
  for (std::uint16_t i : geometry.Indices) w.U16(i);
  return std::move(w.Bytes_);
}

// ---------------------------------------------------------------------------
// .qad

SurfaceType DefaultSurfaceType() {
  SurfaceType s;
  std::strcpy(s.Name, "Default");
  s.Dirt = 0;
  s.FrontGrip = 100;
  s.RearGrip = 100;
  s.GroundDrag = 0;
  s.ParticleStyle = 0;
  s.Flags = 1;
  return s;
}

namespace {

// Per geometry slot, the triangle ranges that use it, merged so that every
// triangle is checked once however the cells and chunks overlap.
using SlotRanges = std::array<std::vector<std::pair<std::int64_t, std::int64_t>>, kGeometrySlotCount>;

// The ranges must already lie within the index array, because the indices are fetched without a
// check. After sorting, checkedTo marks how far the triangles are done: for 0 to 10 and 5 to 12
// the second range only tests triangles 10 and 11.
bool IndicesFitSlots(SlotRanges& ranges, const GeometryFile& geometry) {
  for (int s = 0; s < kGeometrySlotCount; ++s) {
    auto& list = ranges[static_cast<std::size_t>(s)];
    if (list.empty()) continue;
    std::sort(list.begin(), list.end());
    const std::size_t vertexCount = geometry.Slots[static_cast<std::size_t>(s)].size();
    std::int64_t checkedTo = 0;
    for (auto [first, end] : list) {
      for (std::int64_t t = std::max(first, checkedTo); t < end; ++t)
        for (int k = 0; k < 3; ++k)
          if (geometry.Indices[static_cast<std::size_t>(t * 3 + k)] >= vertexCount) return false;
      checkedTo = std::max(checkedTo, end);
    }
  }
  return true;
}

// The block opens with one 4-byte offset for each fine cell, sixteen to a level cell. Each offset
// leads to a list of groups made of a count, a cell number and that many triangle numbers; a count
// of 0 ends the list. The cells must have been parsed before this runs.
bool FineIndexValid(const CellFile& cells) {
  const std::vector<std::uint8_t>& block = cells.FineIndex;
  const std::uint64_t fineCells = static_cast<std::uint64_t>(cells.Width) * 4 * static_cast<std::uint64_t>(cells.Height) * 4;
  if (block.size() / 4 < fineCells) return false;
  // A group start once found good need not be walked again: lists may share tails.
  std::vector<std::uint8_t> checked(block.size(), 0);
  auto u16At = [&block](std::size_t p) { return static_cast<std::uint16_t>(block[p] | block[p + 1] << 8); };
  for (std::uint64_t f = 0; f < fineCells; ++f) {
    std::uint32_t offset;
    std::memcpy(&offset, block.data() + f * 4, 4);
    std::size_t p = offset;
    for (;;) {
      // The subtraction comes after the comparison, so it cannot wrap below zero.
      if (p > block.size() || block.size() - p < 2) return false;
      // A group marked earlier was followed to the end of its list, or the function would have
      // returned, so its tail is known to be good. Since p only grows, the walk always ends.
      if (checked[p]) break;
      const std::uint16_t count = u16At(p);
      if (count == 0) break;
      if (block.size() - p < 4 + static_cast<std::size_t>(count) * 2) return false;
      const std::uint16_t cell = u16At(p + 2);
      if (cell >= cells.Cells.size()) return false;
      // Triangle numbers count from the start of the group's cell, so they are limited by that
      // cell's count and not by the level's total.
      const std::int32_t limit = cells.Cells[cell].TriangleCount;
      for (std::size_t i = 0; i < count; ++i)
        if (u16At(p + 4 + i * 2) >= limit) return false;
      checked[p] = 1;
      // A group takes 4 bytes plus 2 per triangle: with 3 triangles the next one starts 10 bytes
      // further on.
      p += 4 + static_cast<std::size_t>(count) * 2;
    }
  }
  return true;
}

}  // namespace

bool ParseCellFile(const std::uint8_t* data, std::size_t size, const GeometryFile& geometry, CellFile& out,
                   const char* name) {
  ByteCursor c(data, size);
  if (!c.Fits(1, kCellHeaderSize)) return Damaged(name, "short cell header");
  std::int32_t h[16];
  for (std::int32_t& v : h) v = c.I32();
  out.Reserved[0] = h[0];
  out.Reserved[1] = h[1];
  out.Width = h[2];
  out.Height = h[3];
  if (out.Width <= 0 || out.Height <= 0 || out.Width > kMaxGridSide || out.Height > kMaxGridSide)
    return Damaged(name, "bad grid size");
  // The product is formed in 64 bits, and both sides are known to be positive by now, so h[4] can
  // be used as the cell count from here on.
  if (static_cast<std::int64_t>(out.Width) * out.Height != h[4]) return Damaged(name, "cell count is not width x height");
  const std::int32_t quadCount = h[5];
  // One word holds two counts: 0x00050003 stands for 3 texture names and 5 object names. The light
  // word is split in a similar way, with the count in the low 24 bits and the format in the top 8.
  out.TextureNameCount = static_cast<std::int32_t>(static_cast<std::uint32_t>(h[6]) & 0xffff);
  const std::int32_t objectNames = static_cast<std::int32_t>(static_cast<std::uint32_t>(h[6]) >> 16);
  const std::int32_t objectCount = h[7];
  out.TriangleCount = h[8];
  const std::int32_t texChunkCount = h[9];
  const std::int32_t placementCount = h[10];
  const std::int32_t surfaceCount = h[11];
  const std::int32_t fineSize = h[12];
  const std::int32_t lightCount = static_cast<std::int32_t>(static_cast<std::uint32_t>(h[13]) & 0xffffff);
  out.LightFormat = static_cast<std::uint32_t>(h[13]) >> 24;
  out.ObjectFormat = static_cast<std::uint32_t>(h[14]);
  const std::int32_t soundCount = std::max(h[15], 0);
  if (out.TextureNameCount > kMaxLevelTextures) return Damaged(name, "more than 256 level textures");
  // A placement refers to its object by a signed 16-bit number, which sets the upper limit.
  if (objectCount < 0 || objectCount > objectNames || objectCount > 0x7fff) return Damaged(name, "bad object count");
  if (quadCount < 0 || texChunkCount < 0 || placementCount < 0 || fineSize < 0 || out.TriangleCount < 0)
    return Damaged(name, "negative count");
  if (surfaceCount < 0 || surfaceCount > kMaxSurfaceTypes) return Damaged(name, "more than 12 surface types");
  // Three indices per triangle must exist in the geometry. IndicesFitSlots relies on this when it
  // looks them up.
  if (static_cast<std::uint64_t>(out.TriangleCount) * 3 > geometry.Indices.size())
    return Damaged(name, "more triangles than the geometry holds");

  // 1. Name block.
  const std::uint64_t names = static_cast<std::uint64_t>(out.TextureNameCount) + static_cast<std::uint64_t>(objectNames);
  if (!c.Fits(names, 32)) return Damaged(name, "short name block");
  out.Names.resize(static_cast<std::size_t>(names));
  for (auto& n : out.Names) {
    // Here() does not move the cursor, so the Skip below has to step over the 32 bytes.
    CopyBoundedName(n.data(), n.size(), c.Here(), 32);
    c.Skip(32);
  }

  // 2. Object records.
  const std::size_t recordSize = out.ObjectFormat == 0 ? 2
                                 : (out.ObjectFormat >> 16) == 0 ? kObjectRecordSize
                                                                 : kObjectRecordSizeNamed;
  if (!c.Fits(static_cast<std::uint64_t>(objectCount), recordSize)) return Damaged(name, "short object records");
  out.Objects.assign(static_cast<std::size_t>(objectCount), LevelObject{});
  for (LevelObject& o : out.Objects) {
    const std::uint8_t* r = c.Here();
    // Fields are read through a cursor of their own, and the outer one then advances by the whole
    // record. Fields left unread cannot shift the records that follow.
    ByteCursor rc(r, recordSize);
    o.Type = rc.I16();
    if (recordSize > 2) {
      // The kind is stored one higher than it is used, so a stored 0 becomes -1. EncodeCellFile
      // adds the 1 again.
      o.Kind = static_cast<std::int16_t>(rc.U16() - 1);
      if (recordSize == kObjectRecordSizeNamed) {
        o.Word = rc.U16();
        // A sound name must fit its 16 characters with the terminator.
        for (auto [offset, field] : {std::pair{20, o.KickSound}, std::pair{68, o.BounceSound}}) {
          const std::uint8_t* text = r + offset;
          std::size_t len = 0;
          while (len < 48 && text[len] != 0) ++len;
          if (len < 16) {
            std::memcpy(field, text, len);
          } else {
            WorldLog("LoadScenario: %s: sound name of an object longer than 15 characters dropped", name);
          }
        }
      }
    } else {
      o.Kind = kObjectKindNone;
    }
    c.Skip(recordSize);
  }

  // 3. Cells.
  const std::size_t cellCount = static_cast<std::size_t>(h[4]);
  if (!c.Fits(cellCount, kCellRecordSize)) return Damaged(name, "short cell records");
  out.Cells.resize(cellCount);
  for (LevelCell& cell : out.Cells) {
    cell.Carried[0] = c.U16();
    cell.Carried[1] = c.U16();
    cell.FirstTriangle = c.I32();
    cell.TriangleCount = c.I32();
    cell.FirstQuadChunk = c.I32();
    cell.QuadChunkCount = c.I32();
    cell.SphereCentre.x = c.F32();
    cell.SphereCentre.y = c.F32();
    cell.SphereCentre.z = c.F32();
    cell.SphereRadius = c.F32();
    cell.FirstPlacement = c.U16();
    cell.PlacementCount = c.U16();
    cell.FirstLight = c.U16();
    cell.LightCount = c.U16();
    cell.GeometrySlot = c.U16();
    c.Skip(2);
  }

  // 4. Fine collision index.
  if (!c.Fits(static_cast<std::uint64_t>(fineSize), 1)) return Damaged(name, "short fine collision index");
  out.FineIndex.resize(static_cast<std::size_t>(fineSize));
  // The block is only copied here, because FineIndexValid also needs the cells and runs after
  // everything else is read.
  c.Bytes(out.FineIndex.data(), out.FineIndex.size());

  // 5. Quad chunks, 6. tex chunks.
  if (!c.Fits(static_cast<std::uint64_t>(quadCount), sizeof(QuadChunk))) return Damaged(name, "short quad chunks");
  out.QuadChunks.resize(static_cast<std::size_t>(quadCount));
  for (QuadChunk& q : out.QuadChunks) {
    q.FirstTriangle = c.I32();
    q.TriangleCount = c.I32();
    q.TexChunk = c.I16();
    q.GeometrySlot = c.I16();
  }
  if (!c.Fits(static_cast<std::uint64_t>(texChunkCount), sizeof(TexChunk))) return Damaged(name, "short tex chunks");
  out.TexChunks.resize(static_cast<std::size_t>(texChunkCount));
  c.Bytes(out.TexChunks.data(), out.TexChunks.size() * sizeof(TexChunk));
  // The kind sits above the low four bits, so 0xe05 becomes 0xf05. The change stays in the parsed
  // data and EncodeCellFile writes it out, so such a file has to go with geometry of at least
  // kGeometryMaterialSubVersion, or the next parse would shift it again.
  if (geometry.SubVersion < kGeometryMaterialSubVersion) {
    // Older geometry numbered the material kinds from 224 on 16 lower.
    for (TexChunk& t : out.TexChunks)
      if ((t.Material >> 4) >= 0xe0) t.Material = static_cast<std::uint16_t>(t.Material + (16 << 4));
  }

  // 7. Placements.
  if (!c.Fits(static_cast<std::uint64_t>(placementCount), kPlacementRecordSize))
    return Damaged(name, "short placement records");
  out.Placements.resize(static_cast<std::size_t>(placementCount));
  for (ObjectPlacement& p : out.Placements) {
    ByteCursor r(c.Here(), kPlacementRecordSize);
    // The fields used lie at byte 32 (object), 36 to 56 (position, angle and scale) and 94
    // (darkening); the skips bridge what lies between.
    r.Skip(32);
    p.Object = r.I16();
    r.Skip(2);
    p.Position.x = r.F32();
    p.Position.y = r.F32();
    p.Position.z = r.F32();
    p.Angle = r.F32();
    p.Scale = r.F32();
    r.Skip(94 - 56);
    p.Darkening = r.I16();
    // Both changes are kept in the result, so after encoding the scale is positive and the height
    // already lowered, and a new parse does not sink the object twice.
    if (p.Scale < 0) {
      // A negative scale sinks the object into the ground.
      p.Scale = -p.Scale;
      p.Position.y -= 70.0f;
    }
    p.Removed = 0;
    p.State = -1.0f;
    // Later code can use Object as an index into Objects without a test.
    if (p.Object < 0 || p.Object >= objectCount) return Damaged(name, "placement of an unknown object");
    c.Skip(kPlacementRecordSize);
  }

  // 8. Lights.
  const std::size_t lightSize = out.LightFormat >= 1 ? kLightRecordSize : kLightRecordSizeOld;
  if (!c.Fits(static_cast<std::uint64_t>(lightCount), lightSize)) return Damaged(name, "short light records");
  out.Lights.assign(static_cast<std::size_t>(lightCount), LevelLight{});
  for (LevelLight& l : out.Lights) {
    if (out.LightFormat >= 1) {
      l.Kind = c.I32();
      l.FlareParameter = c.U32();
      l.Phase = c.F32();
      l.OnFraction = c.F32();
      l.Colour = c.U32();
      l.Word = c.U16();
      c.Skip(2);
      for (auto& row : l.Transform)
        for (float& v : row) v = c.F32();
      // A colour without alpha is taken as opaque. The old format below has its alpha set in every
      // case.
      if ((l.Colour >> 24) == 0) l.Colour |= 0xff000000u;
    } else {
      l.Transform[3][0] = c.F32();
      l.Transform[3][1] = c.F32();
      l.Transform[3][2] = c.F32();
      l.Colour = c.U32() | 0xff000000u;
    }
    l.Word2 = -1;
    // The position is a copy of the transform's last row. EncodeCellFile writes Position back into
    // that row, so Position is the one to change when a light is moved.
    l.Position = Triple(l.Transform[3][0], l.Transform[3][1], l.Transform[3][2]);
  }

  // 9. Surfaces.
  out.Surfaces.clear();
  // A file without surfaces has no texture table either, and all textures then refer to surface 0.
  out.TextureSurface.fill(0);
  if (surfaceCount > 0) {
    // The 512 extra bytes are the table of 16-bit surface numbers that follows the records.
    if (!c.Fits(static_cast<std::uint64_t>(surfaceCount) * sizeof(SurfaceType) + 512, 1))
      return Damaged(name, "short surface records");
    out.Surfaces.resize(static_cast<std::size_t>(surfaceCount));
    c.Bytes(out.Surfaces.data(), out.Surfaces.size() * sizeof(SurfaceType));
    // The records are copied raw, so a name that fills its field gets its terminator here.
    for (SurfaceType& s : out.Surfaces) s.Name[sizeof s.Name - 1] = 0;
    for (std::int16_t& t : out.TextureSurface) {
      t = c.I16();
      if (t < 0 || t >= surfaceCount) return Damaged(name, "texture of an unknown surface");
    }
  }

  // 10. Sound sources.
  if (!c.Fits(static_cast<std::uint64_t>(soundCount), kSoundSourceRecordSize))
    return Damaged(name, "short sound-source records");
  out.SoundSources.assign(static_cast<std::size_t>(soundCount), LevelSoundSource{});
  for (LevelSoundSource& s : out.SoundSources) {
    ByteCursor r(c.Here(), kSoundSourceRecordSize);
    s.Position.x = r.F32();
    s.Position.y = r.F32();
    s.Position.z = r.F32();
    CopyBoundedName(s.Name, sizeof s.Name, r.Here(), 32);
    r.Skip(32);
    s.Volume = r.U16();
    s.Pitch = r.U16();
    s.Radius = r.U16();
    s.Flags = r.U16();
    s.ShortestInterval = r.U16();
    s.LongestInterval = r.U16();
    c.Skip(kSoundSourceRecordSize);
  }
  if (c.Failed()) return Damaged(name, "short cell file");

  // Cross checks: every range against the arrays it indexes.
  SlotRanges ranges;
  for (const LevelCell& cell : out.Cells) {
    if (!InRange(cell.FirstTriangle, cell.TriangleCount, out.TriangleCount))
      return Damaged(name, "cell triangles out of range");
    // Has to pass before the loop below, which uses these numbers as indices into QuadChunks. The
    // slot test likewise guards the access to ranges.
    if (!InRange(cell.FirstQuadChunk, cell.QuadChunkCount, quadCount)) return Damaged(name, "cell quad chunks out of range");
    if (!InRange(cell.FirstPlacement, cell.PlacementCount, placementCount))
      return Damaged(name, "cell placements out of range");
    if (!InRange(cell.FirstLight, cell.LightCount, lightCount)) return Damaged(name, "cell lights out of range");
    if (cell.GeometrySlot >= kGeometrySlotCount) return Damaged(name, "geometry slot above 63");
    auto& slotRanges = ranges[cell.GeometrySlot];
    if (cell.TriangleCount > 0) slotRanges.emplace_back(cell.FirstTriangle, cell.FirstTriangle + cell.TriangleCount);
    // A chunk's triangles are tested against the vertices of the cell that lists it, not against
    // the chunk's own GeometrySlot. A chunk shared by cells with different slots is therefore
    // tested for each of them.
    for (std::int32_t q = cell.FirstQuadChunk; q < cell.FirstQuadChunk + cell.QuadChunkCount; ++q) {
      const QuadChunk& chunk = out.QuadChunks[static_cast<std::size_t>(q)];
      if (chunk.TriangleCount > 0) slotRanges.emplace_back(chunk.FirstTriangle, chunk.FirstTriangle + chunk.TriangleCount);
    }
  }
  // Runs over all chunks, also those that no cell lists, and has to come before IndicesFitSlots,
  // which trusts the ranges it is given.
  for (const QuadChunk& q : out.QuadChunks) {
    if (!InRange(q.FirstTriangle, q.TriangleCount, out.TriangleCount))
      return Damaged(name, "quad-chunk triangles out of range");
    if (q.TexChunk < 0 || q.TexChunk >= texChunkCount) return Damaged(name, "quad chunk of an unknown material");
  }
  if (!IndicesFitSlots(ranges, geometry)) return Damaged(name, "triangle index beyond its slot's vertices");
  if (!FineIndexValid(out)) return Damaged(name, "fine collision index out of range");
  return true;
}

std::vector<std::uint8_t> EncodeCellFile(const CellFile& f) {
  ByteWriter w;
  // Names holds the texture names first and the object names after them, so the second count is
  // what remains.
  const auto objectNames = static_cast<std::uint32_t>(f.Names.size()) - static_cast<std::uint32_t>(f.TextureNameCount);
  w.I32(f.Reserved[0]);
  w.I32(f.Reserved[1]);
  w.I32(f.Width);
  w.I32(f.Height);
  w.I32(static_cast<std::int32_t>(f.Cells.size()));
  w.I32(static_cast<std::int32_t>(f.QuadChunks.size()));
  w.U32(static_cast<std::uint32_t>(f.TextureNameCount) | objectNames << 16);
  w.I32(static_cast<std::int32_t>(f.Objects.size()));
  w.I32(f.TriangleCount);
  w.I32(static_cast<std::int32_t>(f.TexChunks.size()));
  w.I32(static_cast<std::int32_t>(f.Placements.size()));
  w.I32(static_cast<std::int32_t>(f.Surfaces.size()));
  w.I32(static_cast<std::int32_t>(f.FineIndex.size()));
  // The count shares its word with the format, so it must stay below 1 << 24.
  w.U32(static_cast<std::uint32_t>(f.Lights.size()) | f.LightFormat << 24);
  w.U32(f.ObjectFormat);
  w.I32(static_cast<std::int32_t>(f.SoundSources.size()));
  for (const auto& n : f.Names) w.Text(n.data(), 32);
  for (const LevelObject& o : f.Objects) {
    if (f.ObjectFormat == 0) {
      w.I16(o.Type);
      continue;
    }
    // Remembers where the record begins, so the last Zeros can fill it up to its full size
    // whatever was written in between.
    std::size_t start = w.Bytes_.size();
    w.I16(o.Type);
    w.U16(static_cast<std::uint16_t>(o.Kind + 1));
    if ((f.ObjectFormat >> 16) == 0) {
      w.Zeros(kObjectRecordSize - 4);
      continue;
    }
    w.U16(o.Word);
    // Six bytes are written so far; the padding brings the first sound name to byte 20, and its 48
    // bytes put the second at 68, where the parser looks for them.
    w.Zeros(20 - 6);
    w.Text(o.KickSound, 48);
    w.Text(o.BounceSound, 48);
    w.Zeros(kObjectRecordSizeNamed - (w.Bytes_.size() - start));
  }
  for (const LevelCell& c : f.Cells) {
    w.U16(c.Carried[0]);
    w.U16(c.Carried[1]);
    w.I32(c.FirstTriangle);
    w.I32(c.TriangleCount);
    w.I32(c.FirstQuadChunk);
    w.I32(c.QuadChunkCount);
    for (int i = 0; i < 3; ++i) w.F32(c.SphereCentre[i]);
    w.F32(c.SphereRadius);
    w.U16(c.FirstPlacement);
    w.U16(c.PlacementCount);
    w.U16(c.FirstLight);
    w.U16(c.LightCount);
    w.U16(c.GeometrySlot);
    w.Zeros(2);
  }
  w.Bytes(f.FineIndex.data(), f.FineIndex.size());
  for (const QuadChunk& q : f.QuadChunks) {
    w.I32(q.FirstTriangle);
    w.I32(q.TriangleCount);
    w.I16(q.TexChunk);
    w.I16(q.GeometrySlot);
  }
  w.Bytes(f.TexChunks.data(), f.TexChunks.size() * sizeof(TexChunk));
  for (const ObjectPlacement& p : f.Placements) {
    w.Zeros(32);
    w.I16(p.Object);
    w.Zeros(2);
    for (int i = 0; i < 3; ++i) w.F32(p.Position[i]);
    w.F32(p.Angle);
    w.F32(p.Scale);
    w.Zeros(94 - 56);
    w.I16(p.Darkening);
    w.Zeros(kPlacementRecordSize - 96);
  }
  for (const LevelLight& l : f.Lights) {
    if (f.LightFormat >= 1) {
      w.I32(l.Kind);
      w.U32(l.FlareParameter);
      w.F32(l.Phase);
      w.F32(l.OnFraction);
      w.U32(l.Colour);
      w.U16(l.Word);
      w.Zeros(2);
      // Works on a copy, because the light itself is const and its last row has to be replaced by
      // Position.
      float t[4][4];
      std::memcpy(t, l.Transform, sizeof t);
      t[3][0] = l.Position.x;
      t[3][1] = l.Position.y;
      t[3][2] = l.Position.z;
      for (const auto& row : t)
        for (float v : row) w.F32(v);
    } else {
      for (int i = 0; i < 3; ++i) w.F32(l.Position[i]);
      w.U32(l.Colour);
    }
  }
  // The texture table is left out together with the surfaces, as the parser expects for a surface
  // count of 0.
  if (!f.Surfaces.empty()) {
    w.Bytes(f.Surfaces.data(), f.Surfaces.size() * sizeof(SurfaceType));
    for (std::int16_t t : f.TextureSurface) w.I16(t);
  }
  for (const LevelSoundSource& s : f.SoundSources) {
    for (int i = 0; i < 3; ++i) w.F32(s.Position[i]);
    w.Text(s.Name, 32);
    w.U16(s.Volume);
    w.U16(s.Pitch);
    w.U16(s.Radius);
    w.U16(s.Flags);
    w.U16(s.ShortestInterval);
    w.U16(s.LongestInterval);
    // Position, name and the six 16-bit values take 12 + 32 + 12 = 56 bytes.
    w.Zeros(kSoundSourceRecordSize - 56);
  }
  return std::move(w.Bytes_);
}

std::vector<std::uint8_t> BuildFineIndex(std::int32_t width, std::int32_t height,
                                         const std::vector<std::vector<FineGroup>>& fineCells) {
  const std::size_t count = static_cast<std::size_t>(width) * 4 * static_cast<std::size_t>(height) * 4;
  ByteWriter lists;
  std::vector<std::uint32_t> offsets(count, 0);
  const std::size_t tableBytes = count * 4;
  for (std::size_t f = 0; f < count; ++f) {
    // Offsets count from the start of the whole block, so the table's own size is added. A 1 x 1
    // grid has 16 fine cells and a table of 64 bytes: the first list starts at 64 and, if it is
    // empty, the second at 66.
    offsets[f] = static_cast<std::uint32_t>(tableBytes + lists.Bytes_.size());
    if (f < fineCells.size()) {
      for (const FineGroup& g : fineCells[f]) {
        // An empty group would be written with a count of 0, which readers take as the end of the
        // list, and the groups after it would be lost.
        if (g.Triangles.empty()) continue;
        lists.U16(static_cast<std::uint16_t>(g.Triangles.size()));
        lists.U16(g.Cell);
        for (std::uint16_t t : g.Triangles) lists.U16(t);
      }
    }
    // Written for every fine cell, also those beyond the end of fineCells, so each offset leads to
    // a proper list.
    lists.U16(0);
  }
  ByteWriter w;
  for (std::uint32_t o : offsets) w.U32(o);
  w.Bytes(lists.Bytes_.data(), lists.Bytes_.size());
  return std::move(w.Bytes_);
}

// ---------------------------------------------------------------------------
// .sni

bool ParseMovingObjectFile(const std::uint8_t* data, std::size_t size, MovingObjectFile& file, const char* name) {
  file.Objects.clear();
  file.Points.clear();
  ByteCursor c(data, size);
  if (!c.Fits(1, 16)) return Damaged(name, "short moving-object header");
  const std::int32_t objects = c.I32();
  const std::int32_t points = c.I32();
  c.Skip(8);
  if (objects < 0 || points < 0) return Damaged(name, "negative moving-object count");
  // Objects are tested on their own first, then together with the 20 bytes of each path point, all
  // in 64 bits and before anything is allocated.
  if (!c.Fits(static_cast<std::uint64_t>(objects), kMovingObjectRecordSize) ||
      static_cast<std::uint64_t>(objects) * kMovingObjectRecordSize + static_cast<std::uint64_t>(points) * 20 >
          c.Remaining())
    return Damaged(name, "short moving-object file");
  file.Objects.resize(static_cast<std::size_t>(objects));
  for (MovingObject& o : file.Objects) {
    ByteCursor r(c.Here(), kMovingObjectRecordSize);
    o.PathPointCount = r.U16();
    o.ModelIndex = r.U16();
    o.FirstPathPoint = r.U16();
    o.OrientationMode = r.U16();
    CopyBoundedName(o.Name, sizeof o.Name, r.Here(), 32);
    r.Skip(32);
    o.Volume = r.U16();
    o.Pitch = r.U16();
    o.Radius = r.U16();
    c.Skip(kMovingObjectRecordSize);
    // The path is a closed loop of at least one point inside the point block.
    if (o.PathPointCount == 0 || !InRange(o.FirstPathPoint, o.PathPointCount, points) ||
        o.ModelIndex >= kMaxModels) {
      // The records read so far are dropped, so a caller that ignores the result does not find
      // half a list.
      file.Objects.clear();
      return Damaged(name, "moving object with a bad path or model");
    }
  }
  file.Points.resize(static_cast<std::size_t>(points));
  c.Bytes(file.Points.data(), file.Points.size() * sizeof(MovingPathPoint));
  return true;
}

std::vector<std::uint8_t> EncodeMovingObjectFile(const MovingObjectFile& file) {
  ByteWriter w;
  w.I32(static_cast<std::int32_t>(file.Objects.size()));
  w.I32(static_cast<std::int32_t>(file.Points.size()));
  w.Zeros(8);
  for (const MovingObject& o : file.Objects) {
    w.U16(o.PathPointCount);
    w.U16(o.ModelIndex);
    w.U16(o.FirstPathPoint);
    w.U16(o.OrientationMode);
    w.Text(o.Name, 32);
    w.U16(o.Volume);
    w.U16(o.Pitch);
    w.U16(o.Radius);
    // Two zero bytes complete the record after its 46 bytes of fields.
    w.Zeros(2);
  }
  w.Bytes(file.Points.data(), file.Points.size() * sizeof(MovingPathPoint));
  return std::move(w.Bytes_);
}

// ---------------------------------------------------------------------------
// Shadow map

bool ParseShadowMap(const std::uint8_t* data, std::size_t size, ShadowMap& map, const char* name) {
  map = ShadowMap{};
  ByteCursor c(data, size);
  if (!c.Fits(1, kShadowMapHeaderSize)) return Damaged(name, "short shadow-map header");
  for (std::uint32_t& v : map.Header) v = c.U32();
  const std::uint64_t samples = static_cast<std::uint64_t>(map.Width()) * map.Height();
  // Missing samples do not count as damage. The header is kept, Samples stays empty and the result
  // is true, so users of the map have to look at Samples and not only at Width and Height.
  if (!c.Fits(samples, 4)) {
    WorldLog("LoadScenario: %s: short shadow-map samples, the map has none", name);
    return true;
  }
  map.Samples.resize(static_cast<std::size_t>(samples));
  c.Bytes(map.Samples.data(), map.Samples.size() * 4);
  return true;
}

std::vector<std::uint8_t> EncodeShadowMap(const ShadowMap& map) {
  ByteWriter w;
  for (std::uint32_t v : map.Header) w.U32(v);
  w.Bytes(map.Samples.data(), map.Samples.size() * 4);
  return std::move(w.Bytes_);
}

// ---------------------------------------------------------------------------
// Grass

std::int32_t GrassVertexBudget(std::int32_t stored, int grassDetail) {
  std::int64_t budget = stored > 0 ? stored : kGrassBudgetMax;
  // Rounds up to a multiple of 1024, so 1500 becomes 2048. The doubling for high detail comes
  // after the cap and may therefore exceed kGrassBudgetMax.
  budget = (budget + 1023) / 1024 * 1024;
  budget = std::min<std::int64_t>(budget, kGrassBudgetMax);
  if (grassDetail > 4) budget *= 2;
  return static_cast<std::int32_t>(budget);
}

bool ParseGrassFile(const std::uint8_t* data, std::size_t size, GrassFile& grass, const char* name) {
  ByteCursor c(data, size);
  if (!c.Fits(1, kGrassHeaderSize)) return Damaged(name, "short grass header");
  grass.Version = c.U32();
  const std::int32_t textures = c.I32();
  const std::int32_t kinds = c.I32();
  grass.GridWidth = c.I32();
  grass.GridHeight = c.I32();
  const std::int32_t cells = c.I32();
  const std::int32_t patches = c.I32();
  grass.VertexBudget = c.I32();
  if (grass.Version != kGrassVersion) return Damaged(name, "unknown grass version");
  if (textures < 1 || textures > kMaxGrassTextures || kinds < 1 || kinds > kMaxGrassKinds)
    return Damaged(name, "grass texture or kind count outside 1..16");
  if (cells <= 0 || patches <= 0) return Damaged(name, "grass without cells or patches");
  if (grass.GridWidth <= 0 || grass.GridHeight <= 0 || grass.GridWidth > kMaxGridSide * 4 ||
      grass.GridHeight > kMaxGridSide * 4 || static_cast<std::int64_t>(grass.GridWidth) * grass.GridHeight != cells)
    return Damaged(name, "grass cell count is not width x height");
  // The counts are known to be positive here, so the casts keep their values. This one sum covers
  // all four blocks, and the reads below need no test of their own.
  const std::uint64_t need = static_cast<std::uint64_t>(textures) * 32 + static_cast<std::uint64_t>(kinds) * 32 +
                             static_cast<std::uint64_t>(cells) * 8 + static_cast<std::uint64_t>(patches) * 16;
  if (need > c.Remaining()) return Damaged(name, "short grass file");
  grass.TextureNames.resize(static_cast<std::size_t>(textures));
  for (auto& n : grass.TextureNames) {
    CopyBoundedName(n.data(), n.size(), c.Here(), 32);
    c.Skip(32);
  }
  grass.Kinds.resize(static_cast<std::size_t>(kinds));
  c.Bytes(grass.Kinds.data(), grass.Kinds.size() * sizeof(GrassKind));
  grass.Cells.resize(static_cast<std::size_t>(cells));
  for (GrassCell& cell : grass.Cells) {
    cell.FirstPatch = c.I32();
    cell.PatchCount = c.I32();
    // The range is tested against the announced patch count, since the patches themselves are read
    // only afterwards.
    if (!InRange(cell.FirstPatch, cell.PatchCount, patches)) return Damaged(name, "grass cell patches out of range");
  }
  grass.Patches.resize(static_cast<std::size_t>(patches));
  c.Bytes(grass.Patches.data(), grass.Patches.size() * sizeof(GrassPatch));
  for (const GrassPatch& p : grass.Patches)
    if (p.Kind >= kinds) return Damaged(name, "grass patch of an unknown kind");
  return true;
}

std::vector<std::uint8_t> EncodeGrassFile(const GrassFile& g) {
  ByteWriter w;
  w.U32(g.Version);
  w.I32(static_cast<std::int32_t>(g.TextureNames.size()));
  w.I32(static_cast<std::int32_t>(g.Kinds.size()));
  w.I32(g.GridWidth);
  w.I32(g.GridHeight);
  w.I32(static_cast<std::int32_t>(g.Cells.size()));
  w.I32(static_cast<std::int32_t>(g.Patches.size()));
  w.I32(g.VertexBudget);
  for (const auto& n : g.TextureNames) w.Text(n.data(), 32);
  w.Bytes(g.Kinds.data(), g.Kinds.size() * sizeof(GrassKind));
  for (const GrassCell& c : g.Cells) {
    w.I32(c.FirstPatch);
    w.I32(c.PatchCount);
  }
  // Patches are written with their flags as they stand, so any flattened bit still set would go
  // into the file.
  w.Bytes(g.Patches.data(), g.Patches.size() * sizeof(GrassPatch));
  return std::move(w.Bytes_);
}
