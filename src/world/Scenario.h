// The scenario record: the global state of the racing world that is loaded,
// its level geometry and grid of cells, materials, placed objects, lights,
// sound sources, moving objects, shadow map and grass. LoadScenario fills it
// from the scenario's version folder; UnloadScenario empties it again. The
// drawing, the physics, the race rules and the ambient code read it while a
// race runs.
//
// Threads: the loader thread fills the record while the main thread only
// polls the race session's flags; nothing here is locked.
#pragma once
#include "models/MoxModel.h"
#include "platform/D3D9.h"
#include "system/Math3D.h"

#include <array>
#include <cstdint>
#include <vector>

class CollBase;
class Convex;

constexpr int kGeometrySlotCount = 64;
constexpr int kMaxSurfaceTypes = 12;
constexpr int kMaxLevelTextures = 256;
constexpr int kMaxGrassTextures = 16;
constexpr int kMaxGrassKinds = 16;
constexpr float kLevelCellSize = 1024.0f;  // units
constexpr float kFineCellSize = 256.0f;    // units; 4 x 4 fine cells per cell
constexpr float kGrassCellSize = 256.0f;   // units

// ---------------------------------------------------------------------------
// Level geometry

// One level vertex as the level shaders read it (40 bytes).
struct LevelVertex {
  float X = 0, Y = 0, Z = 0;
  std::uint32_t Normal = 0;   // packed as a colour
  float U0 = 0, V0 = 0;
  float U1 = 0, V1 = 0;
  std::uint32_t Colour = 0;
  std::uint32_t Colour2 = 0;
};
static_assert(sizeof(LevelVertex) == 40);

struct GeometrySlot {
  std::int32_t VertexCount = 0;
  IDirect3DVertexBuffer9* Buffer = nullptr;  // managed; null for an empty slot
  std::vector<LevelVertex> Vertices;         // system-memory copy (collision, normals)
};

// The x and z extent of one level triangle in metres, each bound the
// smallest or largest of the corners' units times 0.1 as the collision code
// computes them, so that a far triangle is passed over without reading its
// vertices. A triangle whose corners cannot be read keeps infinite bounds.
struct TriangleExtent {
  float MinX = 0.0f, MaxX = 0.0f, MinZ = 0.0f, MaxZ = 0.0f;
};

struct LevelCell {
  std::uint16_t Carried[2] = {0, 0};
  std::int32_t FirstTriangle = 0;
  std::int32_t TriangleCount = 0;
  std::int32_t FirstQuadChunk = 0;
  std::int32_t QuadChunkCount = 0;
  Triple SphereCentre;
  float SphereRadius = 0;
  std::uint16_t FirstPlacement = 0;
  std::uint16_t PlacementCount = 0;
  std::uint16_t FirstTrackObject = 0;
  std::uint16_t TrackObjectCount = 0;
  std::uint16_t FirstLight = 0;
  std::uint16_t LightCount = 0;
  std::uint16_t GeometrySlot = 0;
};

// Cells of 1024 x 1024 units centred on the origin:
// column = floor(x / 1024) + Width / 2, row = floor(z / 1024) + Height / 2.
struct LevelGrid {
  std::int32_t Width = 0;
  std::int32_t Height = 0;
  std::vector<LevelCell> Cells;
};

// A run of triangles of one material inside a cell.
struct QuadChunk {
  std::int32_t FirstTriangle = 0;
  std::int32_t TriangleCount = 0;
  std::int16_t TexChunk = 0;
  std::int16_t GeometrySlot = 0;  // the owning cell's slot, set at load
};
static_assert(sizeof(QuadChunk) == 12);

// A material of the level (56 bytes, stored as in the file).
struct TexChunk {
  std::uint16_t Textures[4] = {0, 0, 0, 0};  // level texture indices (remapped at load)
  std::uint16_t Carried[3] = {0, 0, 0};
  std::uint16_t Material = 0;  // >> 4: the material kind
  float ColoursA[4] = {0, 0, 0, 0};
  float ColoursB[4] = {0, 0, 0, 0};
  std::uint32_t IdA = 0;
  std::uint32_t IdB = 0;
};
static_assert(sizeof(TexChunk) == 56);
// The material word with its low 4 bits cleared equal to this marks water
// (material kind 20, the kind the level draw blends as water).
constexpr std::uint16_t kWaterMaterialBits = 0x140;
inline bool IsWaterMaterial(std::uint16_t material) { return (material & 0xfff0u) == kWaterMaterialBits; }

// A ground surface as the wheels read it (156 bytes, stored whole).
struct SurfaceType {
  char Name[64] = {};
  std::int16_t Dirt = 0;
  std::int16_t FrontGrip = 0;
  std::int16_t RearGrip = 0;
  std::int16_t GroundDrag = 0;
  std::int16_t ParticleStyle = 0;
  std::int16_t Flags = 0;
  std::uint8_t Rest[80] = {};
};
static_assert(sizeof(SurfaceType) == 156);

struct LevelSoundSource {
  Triple Position;
  char Name[32] = {};
  std::uint16_t Volume = 0;
  std::uint16_t Pitch = 0;
  std::uint16_t Radius = 0;
  std::int16_t SampleSlot = -1;
  std::int16_t Voice = -1;
  std::uint16_t Flags = 0;  // bit 0 one-shot, bit 1 random pitch
  std::uint16_t ShortestInterval = 0;
  std::uint16_t LongestInterval = 0;
  float Timer = 0;
};
constexpr std::uint16_t kSoundOneShot = 1;
constexpr std::uint16_t kSoundRandomPitch = 2;

constexpr std::int32_t kLightPoint = 0;
constexpr std::int32_t kLightBlinkingFlare = 8;
struct LevelLight {
  std::int32_t Kind = kLightPoint;
  std::uint32_t FlareParameter = 0;
  float Phase = 0;
  float OnFraction = 0;
  std::uint32_t Colour = 0;
  std::uint16_t Word = 0;
  std::int16_t Word2 = -1;
  float Transform[4][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}};
  Triple Position;
};

// A moving object's path point as stored (20 bytes).
struct MovingPathPoint {
  float X = 0, Y = 0, Z = 0;
  float Speed = 0;     // km/h
  float SpinRate = 0;  // hundredths of a turn per second
};
static_assert(sizeof(MovingPathPoint) == 20);

struct MovingObject {
  std::uint16_t PathPointCount = 0;
  std::uint16_t ModelIndex = 0;
  std::uint16_t FirstPathPoint = 0;
  std::uint16_t OrientationMode = 0;
  char Name[32] = {};
  std::uint16_t Volume = 0;
  std::uint16_t Pitch = 0;
  std::uint16_t Radius = 0;
  float PathParameter = 0;
  float SpinAngle = 0;
  std::int32_t SampleSlot = -1;
  std::int32_t Voice = -1;
  Triple Position;
  Matrix3 Orientation;
};

// ---------------------------------------------------------------------------
// Objects

constexpr std::int16_t kObjectTypeStaticBatch = 3;
constexpr std::int16_t kObjectTypeTree = 16;
constexpr std::int16_t kObjectKindKickable = -2;
constexpr std::int16_t kObjectKindNone = -1;
constexpr std::int16_t kObjectKindSolid = 2;

struct LevelObject {
  std::int16_t ModelIndex = -1;
  std::int16_t Type = 0;
  std::int16_t Kind = kObjectKindNone;
  std::uint16_t Word = 0;
  char KickSound[16] = {};
  char BounceSound[16] = {};
  std::int16_t KickSample = -1;
  std::int16_t BounceSample = -1;
};

struct ObjectPlacement {
  std::int16_t Object = 0;
  std::int16_t Darkening = 0;
  std::uint16_t Removed = 0;
  std::uint16_t Word = 0;
  Triple Position;
  float Angle = 0;
  float Scale = 1;
  float State = -1.0f;
};

struct StaticBatchRange {
  IDirect3DTexture9* Texture = nullptr;  // one reference held
  std::int32_t FirstTriangle = -1;
  std::int32_t TriangleCount = 0;
  std::int32_t FirstVertex = 0;
  std::int32_t VertexCount = 0;
  // The batch's first vertex: indices count from it (a batch holds at most
  // 65536 vertices, so that 16-bit indices reach them all).
  std::int32_t BaseVertex = 0;
};

// Texture flag bits, computed from the texture names at load.
constexpr std::uint8_t kTextureVegetation = 1;
constexpr std::uint8_t kTextureKerb = 2;
constexpr std::uint8_t kTextureGuardRail = 4;
constexpr std::uint8_t kTextureGrass = 8;

// ---------------------------------------------------------------------------
// Shadow map and grass

struct ShadowMap {
  std::uint32_t Header[17] = {};  // width, height, then the words the shade query reads
  std::vector<std::uint32_t> Samples;
  std::uint32_t Width() const { return Header[0]; }
  std::uint32_t Height() const { return Header[1]; }
};

struct GrassKind {
  std::uint32_t First = 0;
  float ULeft = 0, VTop = 0, URight = 0, VBottom = 0;
  float Width = 0, Height = 0;
  std::uint32_t Last = 0;
};
static_assert(sizeof(GrassKind) == 32);

struct GrassCell {
  std::int32_t FirstPatch = 0;
  std::int32_t PatchCount = 0;
};

constexpr std::uint8_t kGrassFlattened = 0x80;
struct GrassPatch {
  float X = 0, Y = 0, Z = 0;
  std::uint8_t Kind = 0;
  std::uint8_t Flags = 0;     // bit 7 flattened; bits 0-3 size step
  std::uint16_t Colour = 0;   // 4 bits per channel, red in bits 8-11
};
static_assert(sizeof(GrassPatch) == 16);

struct GrassData {
  std::int32_t TextureCount = 0;
  char TextureNames[kMaxGrassTextures][32] = {};
  IDirect3DTexture9* Textures[kMaxGrassTextures] = {};
  std::vector<GrassKind> Kinds;
  std::int32_t GridWidth = 0;
  std::int32_t GridHeight = 0;
  std::vector<GrassCell> Cells;
  std::vector<GrassPatch> Patches;
  std::int32_t VertexBudget = 0;  // patches per frame; the buffer holds 144 bytes each
};

// ---------------------------------------------------------------------------
// The record

struct ScenarioRecord {
  // Sky and light settings.
  std::uint32_t FogCol = 0x5b624b;
  std::uint32_t SunCol = 0xffffff;
  std::uint32_t AmbCol = 0x636d80;
  std::uint32_t WlkAmb = 0x666666;
  std::uint32_t WlkSun = 0x4c4c4c;
  std::uint32_t CarShd = 0xc0000000;
  IDirect3DTexture9* SkyTexture = nullptr;
  IDirect3DTexture9* FogTableTexture = nullptr;
  std::uint32_t VariantSeed = 0;
  std::int32_t Version = 1;
  char Name[64] = "nix";
  std::uint8_t Loaded = 0;

  // Level head.
  Triple StartPosition;
  Matrix3 StartOrientation;
  Triple SunDirection{0, 1, 0};
  IDirect3DTexture9* SunTexture = nullptr;

  ShadowMap Shadow;

  // Geometry.
  std::array<GeometrySlot, kGeometrySlotCount> Slots;
  std::int32_t GeometrySubVersion = 0;
  std::vector<std::uint16_t> Indices;
  IDirect3DIndexBuffer9* IndexBuffer = nullptr;

  // Cells and their arrays.
  LevelGrid Grid;
  std::vector<QuadChunk> QuadChunks;
  std::vector<TexChunk> TexChunks;
  std::vector<Triple> TriangleNormals;
  // Per triangle, as TriangleNormals, or empty; built by
  // BuildTriangleExtents. Whoever changes the vertices, indices or cells
  // builds it again or empties it.
  std::vector<TriangleExtent> TriangleExtents;
  std::vector<std::uint8_t> FineIndex;
  std::vector<SurfaceType> Surfaces;
  std::array<std::int16_t, kMaxLevelTextures> TextureSurface{};
  std::vector<LevelSoundSource> SoundSources;
  std::vector<LevelLight> Lights;
  std::vector<MovingObject> MovingObjects;
  std::vector<MovingPathPoint> PathPoints;

  // Textures, objects and placements.
  std::int32_t LevelTextureCount = 0;
  std::array<IDirect3DTexture9*, kMaxLevelTextures> LevelTextures{};
  std::array<std::uint32_t, kMaxLevelTextures> TextureColours{};
  std::array<std::uint8_t, kMaxLevelTextures> TextureFlags{};
  std::int32_t TextureNameCount = 0;  // names in the name block before the object names
  std::vector<std::array<char, 32>> NameBlock;  // freed once the objects are loaded
  std::vector<LevelObject> Objects;
  std::vector<ObjectPlacement> Placements;
  std::vector<StaticBatchRange> BatchRanges;
  IDirect3DVertexBuffer9* BatchVertices = nullptr;
  IDirect3DIndexBuffer9* BatchIndices = nullptr;
  Convex* UnitBox = nullptr;

  // Marker and signal models (-1 when not loaded).
  std::int32_t StartModel = -1;
  std::int32_t StartSignalModel = -1;
  std::int32_t CheckpointModel = -1;
  std::int32_t FinishModel = -1;
  std::int32_t WaypointModel = -1;
  // The marker mode (0..5) the load was made with: how checkpoints are drawn.
  std::int32_t MarkerMode = 0;

  GrassData Grass;
};

extern ScenarioRecord Scenario;

// Start-up before WinMain: constructs the 64 convex-shape slots (a second call
// keeps them) and makes the trigger-box list empty; the record itself starts
// unloaded by its own initialisers.
void InitScenarioConvexSlots();

// The scenario's convex-shape slots, built from its collision files.
constexpr int kScenarioConvexSlotCount = 64;
// Slot 0..63; null before InitScenarioConvexSlots and for other indices.
Convex* ScenarioConvexSlot(int index);
// Constructs the slots once; used by InitScenarioConvexSlots.
void ConstructScenarioConvexSlots();

// Loads one variant of the scenario "Scenarios\<name>\V<version>\". The track
// number selects the track files, the marker mode (0..5) the race marker
// models. False when a required file is missing or damaged or an allocation
// fails; everything loaded so far is then released again.
bool LoadScenario(const char* name, int track, int markerMode);
// Releases everything LoadScenario made; the record is unloaded afterwards.
void UnloadScenario();
// Marks every placement as standing where the scenario put it (its loose
// flag 0), as after loading: a race restart brings knocked objects back.
void ResetPlacementLooseFlags();

// Cell of a world position (units), or -1 outside the grid.
int LevelCellIndexAt(float x, float z);
