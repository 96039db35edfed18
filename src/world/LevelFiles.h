// The scenario's level files, read from their bytes and written back:
// the sky text (.sky), the level head (.lvl), the geometry (.geo, "MOEG"),
// the cells with their arrays (.qad), the moving objects (.sni), the shadow
// map (.smp) and the grass (.ro1 / .ro2). Every count, range, index and offset
// is checked against the data really there before it is used; a reader
// returns false with one log line naming the file and the fault.
//
// The writers make the same formats for the sample content and the tests.
#pragma once
#include "world/Scenario.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

constexpr std::uint32_t kGeometryMagic = 0x47454f4d;  // the bytes "MOEG"
constexpr std::int32_t kGeometryMaterialSubVersion = 0x10001;
constexpr std::uint32_t kGrassVersion = 0x10000;
constexpr std::size_t kLevelHeadSize = 64;
constexpr std::size_t kGeometryHeaderSize = 32;
constexpr std::size_t kCellHeaderSize = 64;
constexpr std::size_t kCellRecordSize = 48;
constexpr std::size_t kObjectRecordSize = 100;
constexpr std::size_t kObjectRecordSizeNamed = 116;
constexpr std::size_t kPlacementRecordSize = 100;
constexpr std::size_t kLightRecordSize = 88;
constexpr std::size_t kLightRecordSizeOld = 16;
constexpr std::size_t kSoundSourceRecordSize = 68;
constexpr std::size_t kMovingObjectRecordSize = 48;
constexpr std::size_t kShadowMapHeaderSize = 68;
constexpr std::size_t kGrassHeaderSize = 32;
// Grids larger than this are taken for a damaged file (a level of 4096 cells
// a side spans 420 km).
constexpr std::int32_t kMaxGridSide = 4096;
constexpr std::int32_t kGrassBudgetMax = 32768;

// Little-endian reading over bytes in memory; a read past the end sets the
// failed flag and gives zeros, so that callers check once after a block.
class ByteCursor {
 public:
  ByteCursor(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
  std::size_t Remaining() const { return size_ - pos_; }
  std::size_t Position() const { return pos_; }
  bool Failed() const { return failed_; }
  // true when count items of itemSize bytes remain (without overflow).
  bool Fits(std::uint64_t count, std::uint64_t itemSize) const;
  bool Bytes(void* out, std::size_t n);
  bool Skip(std::uint64_t n);
  std::uint32_t U32();
  std::int32_t I32() { return static_cast<std::int32_t>(U32()); }
  std::uint16_t U16();
  std::int16_t I16() { return static_cast<std::int16_t>(U16()); }
  float F32();
  const std::uint8_t* Here() const { return data_ + pos_; }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t pos_ = 0;
  bool failed_ = false;
};

// Little-endian writing.
class ByteWriter {
 public:
  void U32(std::uint32_t v);
  void I32(std::int32_t v) { U32(static_cast<std::uint32_t>(v)); }
  void U16(std::uint16_t v);
  void I16(std::int16_t v) { U16(static_cast<std::uint16_t>(v)); }
  void F32(float v);
  void Bytes(const void* data, std::size_t n);
  void Zeros(std::size_t n) { Bytes_.insert(Bytes_.end(), n, 0); }
  // Text in a field of n bytes, zero-padded (cut to n - 1 characters).
  void Text(const char* text, std::size_t n);
  std::vector<std::uint8_t> Bytes_;
};

// Copies a name field of the given size into out (capacity outSize), always
// terminated, even when the field has no terminator of its own.
void CopyBoundedName(char* out, std::size_t outSize, const std::uint8_t* field, std::size_t fieldSize);

// ---------------------------------------------------------------------------
// .sky

struct SkySettings {
  std::uint32_t FogCol = 0x5b624b, SunCol = 0xffffff, AmbCol = 0x636d80;
  std::uint32_t WlkAmb = 0x666666, WlkSun = 0x4c4c4c, CarShd = 0xc0000000;
  std::string SkyTex;  // empty: not named
  std::string FogTab;
};
// Applies the lines of the sky text that the seed's variant selects: the
// lines before the first "#", the first section, and the chosen section.
void ApplySkyText(const char* text, std::size_t length, std::uint32_t seed, SkySettings& sky);
// The variant a seed chooses among the text's "#" sections.
int ChooseSkyVariant(const char* text, std::size_t length, std::uint32_t seed);
// A sky text: the common lines, then one "#" section per variant.
struct SkyTextLine {
  const char* Key;
  std::string Value;
};
std::string EncodeSkyText(const std::vector<SkyTextLine>& common,
                          const std::vector<std::vector<SkyTextLine>>& variants);

// ---------------------------------------------------------------------------
// .lvl

struct LevelHead {
  Triple StartPosition;
  Matrix3 StartOrientation;
  Triple SunDirection{0, 1, 0};
  std::uint32_t Reserved = 0;
};
bool ParseLevelHead(const std::uint8_t* data, std::size_t size, LevelHead& head, const char* name);
std::vector<std::uint8_t> EncodeLevelHead(const LevelHead& head);

// ---------------------------------------------------------------------------
// .geo

struct GeometryFile {
  std::int32_t SubVersion = kGeometryMaterialSubVersion;
  std::int32_t Version = 2;
  std::array<std::vector<LevelVertex>, kGeometrySlotCount> Slots;
  std::vector<std::uint16_t> Indices;
};
bool ParseGeometryFile(const std::uint8_t* data, std::size_t size, GeometryFile& geometry, const char* name);
// Version 1 carries a 32-byte block per vertex (written as zeros) that version 2 lacks.
std::vector<std::uint8_t> EncodeGeometryFile(const GeometryFile& geometry);

// ---------------------------------------------------------------------------
// .qad

struct CellFile {
  std::int32_t Reserved[2] = {0, 0};
  std::int32_t Width = 0;
  std::int32_t Height = 0;
  std::int32_t TextureNameCount = 0;
  std::vector<std::array<char, 32>> Names;  // texture names, then object names
  std::uint32_t ObjectFormat = 0x10000;     // 0, 100-byte or (high bits) 116-byte records
  std::vector<LevelObject> Objects;
  std::vector<LevelCell> Cells;
  std::vector<std::uint8_t> FineIndex;
  std::vector<QuadChunk> QuadChunks;
  std::vector<TexChunk> TexChunks;
  std::vector<ObjectPlacement> Placements;
  std::uint32_t LightFormat = 1;
  std::vector<LevelLight> Lights;
  std::vector<SurfaceType> Surfaces;  // empty: the "Default" surface is made
  std::array<std::int16_t, kMaxLevelTextures> TextureSurface{};
  std::vector<LevelSoundSource> SoundSources;
  std::int32_t TriangleCount = 0;  // size of the triangle-normal array
};
// Reads the cell file and checks it against the geometry it indexes (the
// triangle ranges, the slots, the fine index, the object references). A
// geometry of a sub-version below 0x10001 raises material kinds of 224 and
// more by 16.
bool ParseCellFile(const std::uint8_t* data, std::size_t size, const GeometryFile& geometry, CellFile& cells,
                   const char* name);
// Placements with a scale below 0 are stored as they are given (the reader
// makes them positive and lowers them).
std::vector<std::uint8_t> EncodeCellFile(const CellFile& cells);
// The single surface of a level that names none.
SurfaceType DefaultSurfaceType();
// Fine collision index for a grid from per-fine-cell lists of (cell, triangle
// numbers counted from the cell's first triangle).
struct FineGroup {
  std::uint16_t Cell = 0;
  std::vector<std::uint16_t> Triangles;
};
std::vector<std::uint8_t> BuildFineIndex(std::int32_t width, std::int32_t height,
                                         const std::vector<std::vector<FineGroup>>& fineCells);

// ---------------------------------------------------------------------------
// .sni

struct MovingObjectFile {
  std::vector<MovingObject> Objects;
  std::vector<MovingPathPoint> Points;
};
bool ParseMovingObjectFile(const std::uint8_t* data, std::size_t size, MovingObjectFile& file, const char* name);
std::vector<std::uint8_t> EncodeMovingObjectFile(const MovingObjectFile& file);

// ---------------------------------------------------------------------------
// Extra\ShdwMap.smp

// false for a missing or short header; a short sample block leaves the
// header with no samples (and returns true).
bool ParseShadowMap(const std::uint8_t* data, std::size_t size, ShadowMap& map, const char* name);
std::vector<std::uint8_t> EncodeShadowMap(const ShadowMap& map);

// ---------------------------------------------------------------------------
// .ro1 / .ro2

struct GrassFile {
  std::uint32_t Version = kGrassVersion;
  std::int32_t VertexBudget = 0;  // as stored
  std::vector<std::array<char, 32>> TextureNames;
  std::vector<GrassKind> Kinds;
  std::int32_t GridWidth = 0;
  std::int32_t GridHeight = 0;
  std::vector<GrassCell> Cells;
  std::vector<GrassPatch> Patches;
};
bool ParseGrassFile(const std::uint8_t* data, std::size_t size, GrassFile& grass, const char* name);
std::vector<std::uint8_t> EncodeGrassFile(const GrassFile& grass);
// Patches per frame from the stored budget and the grass detail setting:
// 32768 when not positive, rounded up to 1024, at most 32768, doubled above
// detail 4.
std::int32_t GrassVertexBudget(std::int32_t stored, int grassDetail);

// Reads a whole content file through the file layer; false when missing or short.
bool ReadContentFile(const char* path, std::vector<std::uint8_t>& bytes);
