// LoadScenario with its steps in order, the level arrays it fills and
// UnloadScenario, which releases all of it again.
#include "graphics/DeviceHooks.h"
#include "graphics/GraphicsDevice.h"
#include "graphics/Textures.h"
#include "physics/CollShapes.h"
#include "physics/NarrowPhase.h"
#include "race/state/RaceState.h"
#include "system/Camera.h"
#include "system/Config.h"
#include "system/GameRandom.h"
#include "system/Sort.h"
#include "system/Utilities.h"
#include "world/LevelFiles.h"
#include "player/CarViewer.h"
#include "world/ModelDrawList.h"
#include "world/ScenarioLocal.h"
#include "world/ScenarioModels.h"
#include "world/Tracks.h"
#include "world/TriggerBoxes.h"
#include "world/Weather.h"
#include "world/WorldLog.h"
#include "world/ScenarioDraw.h"
#include "world/Grass.h"
#include "race/state/RaceEffects.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

// Fills the global Scenario record from a scenario's files and empties it again. LoadScenario
// first calls UnloadScenario, then runs steps that build on each other: name and version form the
// folder, the sky colours and the level head's sun direction feed the cube maps, and cells are
// parsed against the geometry. A missing or damaged level head, geometry, cell or track file ends
// the load through Fail, which releases whatever was made so far. Sky file, shadow map, moving
// objects and grass may be absent. Loaded becomes 1 only after the last step that can fail.
ScenarioRecord Scenario;

// The grass buffer (GrassVertexBuffer) lives in the default pool: the
// device's reset protocol releases it and makes it again with
// GrassPatchCount x 144 bytes, so that count holds the grass vertex budget
// (patches per frame).

namespace {

// Takes the pointer by reference and clears it, so releasing twice does nothing and UnloadScenario
// can run over a record that was only partly filled.
template <typename T>
void SafeRelease(T*& p) {
  if (p) p->Release();
  p = nullptr;
}

// Swapping with an empty temporary gives the memory back at once, where clear() would keep the
// capacity.
template <typename T>
void FreeVector(std::vector<T>& v) {
  std::vector<T>().swap(v);
}

// Reads Scenario.Name and Scenario.Version, so it is usable only once LoadScenario has stored
// both. With name "Abc", version 1 and extension "lvl" it gives Scenarios\Abc\V1\Abc.lvl.
std::string LevelPath(const char* extension) {
  return ScenarioFolder() + Scenario.Name + "." + extension;
}

// Returns false so that a step can leave with "return Fail(...)". The unload matters because
// earlier steps may already hold textures and buffers, for example the vertex buffers when the
// cells fail.
bool Fail(const char* what) {
  WorldLog("LoadScenario: %s: the scenario is not loaded", what);
  UnloadScenario();
  return false;
}

// Sky settings and their textures (steps 2 and 3).
void LoadSky(const char* name) {
  ScenarioRecord& s = Scenario;
  // Starts from the defaults of SkySettings; without a readable sky file these are what reaches
  // the record below.
  SkySettings sky;
  std::vector<std::uint8_t> text;
  const std::string path = ScenarioFolder() + name + ".sky";
  const bool read = ReadContentFile(path.c_str(), text) && !text.empty();
  if (read) ApplySkyText(reinterpret_cast<const char*>(text.data()), text.size(), s.VariantSeed, sky);
  // Copied whether or not the file was read. FillEnvironmentCubes and BuildStaticBatches use these
  // colours later, so the sky has to come before both.
  s.FogCol = sky.FogCol;
  s.SunCol = sky.SunCol;
  s.AmbCol = sky.AmbCol;
  s.WlkAmb = sky.WlkAmb;
  s.WlkSun = sky.WlkSun;
  s.CarShd = sky.CarShd;
  if (read) {
    auto load = [](const std::string& texture) -> IDirect3DTexture9* {
      if (texture.empty()) return nullptr;
      // The texture name comes out of the sky file and is joined to a folder, so a name with
      // separators or a drive is refused and counts as no texture.
      if (!IsSafeContentName(texture.c_str())) {
        WorldLog("LoadScenario: sky texture name \"%s\" refused", texture.c_str());
        return nullptr;
      }
      return LoadPtxTexture(ChangeExtension("PTX", "Clouds\\" + texture).c_str(), nullptr);
    };
    s.SkyTexture = load(sky.SkyTex);
    s.FogTableTexture = load(sky.FogTab);
  }
  // The fallback covers a missing sky file, an empty or refused name and a texture that failed to
  // load, since each of them leaves the pointer null.
  if (!s.FogTableTexture) s.FogTableTexture = LoadTexture("rangefogtable.tga", "stdstuff", 0, nullptr);
  if (!s.SkyTexture) s.SkyTexture = LoadTexture("Clouds00.tga", "Clouds", 0, nullptr);
}

// Optional step: without the file the map stays at its defaults. After a failed parse it is reset
// a second time, so that no half-filled map remains.
void LoadShadowMap() {
  std::vector<std::uint8_t> bytes;
  const std::string path = ScenarioFolder() + "Extra\\ShdwMap.smp";
  Scenario.Shadow = ShadowMap{};
  if (!ReadContentFile(path.c_str(), bytes)) return;
  if (!ParseShadowMap(bytes.data(), bytes.size(), Scenario.Shadow, path.c_str())) Scenario.Shadow = ShadowMap{};
}

// Parses into a local head and copies it only on success, so a damaged file changes neither the
// record nor the camera. Unlike the shadow map this file is required: false ends the load.
bool LoadLevelHead() {
  std::vector<std::uint8_t> bytes;
  const std::string path = LevelPath("lvl");
  LevelHead head;
  if (!ReadContentFile(path.c_str(), bytes)) {
    WorldLog("LoadScenario: %s: missing", path.c_str());
    return false;
  }
  if (!ParseLevelHead(bytes.data(), bytes.size(), head, path.c_str())) return false;
  Scenario.StartPosition = head.StartPosition;
  Scenario.StartOrientation = head.StartOrientation;
  Scenario.SunDirection = head.SunDirection;
  MainCamera.Position = head.StartPosition;
  MainCamera.Orientation = head.StartOrientation;
  return true;
}

// Step 9: the eight environment cubes, in the order of their table.
void FillEnvironmentCubes() {
  GraphicsDeviceRecord& g = GraphicsDevice;
  // The first number passed to FillCubeMap is the type, the second indexes this table: 0 to 5 are
  // the reflection cubes, 6 the extra one and 7 the environment cube.
  IDirect3DCubeTexture9* cubes[8] = {g.ReflectionCubes[0], g.ReflectionCubes[1], g.ReflectionCubes[2],
                                     g.ReflectionCubes[3], g.ReflectionCubes[4], g.ReflectionCubes[5],
                                     g.ExtraReflectionCube, g.EnvironmentCube};
  SceneSunColor = Scenario.SunCol;
  SceneAmbientColor = Scenario.AmbCol;
  const Triple& d = Scenario.SunDirection;
  // A cube the device does not have is skipped, so the calls below need no test of their own.
  auto fill = [&](int type, int cube, bool last) {
    if (cubes[cube]) FillCubeMap(type, cubes[cube], d.x, d.y, d.z, last);
  };
  fill(0, 1, false);
  fill(1, 2, false);
  fill(0, 3, false);
  fill(1, 4, false);
  // Cube 0 comes after cubes 1 to 4 and is the one call that passes last as true; keep that in
  // mind when reordering.
  fill(0, 0, true);
  fill(2, 5, false);
  fill(3, 6, false);
  // Has to follow the fill of the same cube: done earlier, whatever the file put into cube 6 would
  // be overwritten by the fill.
  if (cubes[6]) LoadEnvCubeTga((ScenarioFolder() + "Extra\\Env_Cube.TGA").c_str(), cubes[6], false);
  fill(3, 7, false);
}

// Parses into the caller's GeometryFile and copies its vertices and indices into device buffers.
// The parsed data stays with the caller, because LoadCells and the collision copies still need it.
// On failure the buffers already made stay in Scenario until Fail unloads them.
bool LoadGeometry(GeometryFile& geometry) {
  std::vector<std::uint8_t> bytes;
  const std::string path = LevelPath("geo");
  if (!ReadContentFile(path.c_str(), bytes)) {
    WorldLog("LoadScenario: %s: missing", path.c_str());
    return false;
  }
  if (!ParseGeometryFile(bytes.data(), bytes.size(), geometry, path.c_str())) return false;
  // The raw file is no longer needed once parsed; freeing it here keeps it from sitting in memory
  // beside the parsed copy and the buffers.
  FreeVector(bytes);
  IDirect3DDevice9* dev = GraphicsDevice.Device;
  if (!dev) {
    WorldLog("LoadScenario: no graphics device for the level geometry");
    return false;
  }
  ScenarioRecord& s = Scenario;
  s.GeometrySubVersion = geometry.SubVersion;
  for (int i = 0; i < kGeometrySlotCount; ++i) {
    GeometrySlot& slot = s.Slots[static_cast<std::size_t>(i)];
    std::vector<LevelVertex>& vertices = geometry.Slots[static_cast<std::size_t>(i)];
    // An unused slot keeps its null buffer, so no buffer of zero bytes is ever requested.
    if (vertices.empty()) continue;
    const std::uint64_t bytesNeeded = vertices.size() * sizeof(LevelVertex);
    void* p = nullptr;
    // The size is checked before it is narrowed to UINT. Managed buffers survive a device reset,
    // so these need none of the remaking the grass buffer needs.
    if (bytesNeeded > 0x7fffffff ||
        FAILED(dev->CreateVertexBuffer(static_cast<UINT>(bytesNeeded), 0, 0, D3DPOOL_MANAGED, &slot.Buffer, nullptr))) {
      slot.Buffer = nullptr;
      WorldLog("LoadScenario: %s: vertex buffer of slot %d not made", path.c_str(), i);
      return false;
    }
    if (FAILED(slot.Buffer->Lock(0, 0, &p, 0))) {
      WorldLog("LoadScenario: %s: vertex buffer of slot %d not locked", path.c_str(), i);
      return false;
    }
    std::memcpy(p, vertices.data(), bytesNeeded);
    slot.Buffer->Unlock();
    slot.VertexCount = static_cast<std::int32_t>(vertices.size());
  }
  if (!geometry.Indices.empty()) {
    void* p = nullptr;
    // Two bytes per 16-bit index: 30000 indices take 60000 bytes.
    const std::uint64_t bytesNeeded = geometry.Indices.size() * 2;
    if (bytesNeeded > 0x7fffffff ||
        FAILED(dev->CreateIndexBuffer(static_cast<UINT>(bytesNeeded), D3DUSAGE_WRITEONLY, D3DFMT_INDEX16,
                                      D3DPOOL_MANAGED, &s.IndexBuffer, nullptr))) {
      s.IndexBuffer = nullptr;
      WorldLog("LoadScenario: %s: index buffer not made", path.c_str());
      return false;
    }
    if (FAILED(s.IndexBuffer->Lock(0, 0, &p, 0))) return false;
    std::memcpy(p, geometry.Indices.data(), bytesNeeded);
    s.IndexBuffer->Unlock();
  }
  return true;
}

// Needs the geometry already parsed, as the cell parser takes it as input. Everything is parsed
// into a local CellFile and moved into the record only after success.
bool LoadCells(const GeometryFile& geometry) {
  std::vector<std::uint8_t> bytes;
  const std::string path = LevelPath("qad");
  CellFile cells;
  if (!ReadContentFile(path.c_str(), bytes)) {
    WorldLog("LoadScenario: %s: missing", path.c_str());
    return false;
  }
  if (!ParseCellFile(bytes.data(), bytes.size(), geometry, cells, path.c_str())) return false;
  ScenarioRecord& s = Scenario;
  s.Grid.Width = cells.Width;
  s.Grid.Height = cells.Height;
  s.Grid.Cells = std::move(cells.Cells);
  s.TextureNameCount = cells.TextureNameCount;
  s.NameBlock = std::move(cells.Names);
  s.Objects = std::move(cells.Objects);
  s.FineIndex = std::move(cells.FineIndex);
  s.QuadChunks = std::move(cells.QuadChunks);
  s.TexChunks = std::move(cells.TexChunks);
  s.Placements = std::move(cells.Placements);
  s.Lights = std::move(cells.Lights);
  s.Surfaces = std::move(cells.Surfaces);
  s.TextureSurface = cells.TextureSurface;
  // A level without surfaces gets one default entry and a table of zeros, so every texture's
  // surface number still finds an entry.
  if (s.Surfaces.empty()) {
    s.Surfaces.push_back(DefaultSurfaceType());
    s.TextureSurface.fill(0);
  }
  s.SoundSources = std::move(cells.SoundSources);
  // Sized here by the file's triangle count, because ComputeTriangleNormals writes into it by
  // triangle number without growing it.
  s.TriangleNormals.assign(static_cast<std::size_t>(cells.TriangleCount), Triple());
  return true;
}

// Optional step: when the file is missing or does not parse, both lists stay empty, so objects
// never appear without their path points.
void LoadMovingObjects() {
  std::vector<std::uint8_t> bytes;
  const std::string path = LevelPath("sni");
  if (!ReadContentFile(path.c_str(), bytes)) return;
  MovingObjectFile file;
  if (!ParseMovingObjectFile(bytes.data(), bytes.size(), file, path.c_str())) return;
  Scenario.MovingObjects = std::move(file.Objects);
  Scenario.PathPoints = std::move(file.Points);
}

// Step 14: one unit normal per triangle of every quad chunk.
void ComputeTriangleNormals() {
  ScenarioRecord& s = Scenario;
  for (const LevelCell& cell : s.Grid.Cells) {
    const GeometrySlot& slot = s.Slots[cell.GeometrySlot];
    // Triangles of a cell whose slot has no vertices keep the initial value LoadCells gave them.
    // The vertices read here are the system-memory copies, so this runs only after LoadScenario
    // has moved them into the slots.
    if (slot.Vertices.empty()) continue;
    for (std::int32_t q = cell.FirstQuadChunk; q < cell.FirstQuadChunk + cell.QuadChunkCount; ++q) {
      const QuadChunk& chunk = s.QuadChunks[static_cast<std::size_t>(q)];
      for (std::int32_t t = chunk.FirstTriangle; t < chunk.FirstTriangle + chunk.TriangleCount; ++t) {
        // Three consecutive indices form a triangle: triangle 10 uses indices 30, 31 and 32.
        const std::size_t k = static_cast<std::size_t>(t) * 3;
        const LevelVertex& a = slot.Vertices[s.Indices[k]];
        const LevelVertex& b = slot.Vertices[s.Indices[k + 1]];
        const LevelVertex& c = slot.Vertices[s.Indices[k + 2]];
        const Triple ab(b.X - a.X, b.Y - a.Y, b.Z - a.Z);
        const Triple ac(c.X - a.X, c.Y - a.Y, c.Z - a.Z);
        // The order of the operands fixes which side the normal points to; exchanging ab and ac
        // would reverse it.
        Triple n = ab.Cross(ac);
        n.Normalize();
        s.TriangleNormals[static_cast<std::size_t>(t)] = n;
      }
    }
  }
}

// Serves LoadGrass, both before loading and after a failure, as well as UnloadScenario. The
// textures are released before the record is replaced, since the assignment would otherwise lose
// the only pointers to them. The count goes to 0 together with the buffer it sizes.
void DropGrass() {
  GrassData& g = Scenario.Grass;
  for (IDirect3DTexture9*& t : g.Textures) SafeRelease(t);
  SafeRelease(GrassVertexBuffer);
  Scenario.Grass = GrassData{};
  GrassPatchCount = 0;
}

// Any failure here leaves the scenario without grass but does not stop the load.
void LoadGrass() {
  const int detail = std::clamp(ConfigSettings.GrassDetail, 0, 5);
  char extension[8];
  // There are three grass files, ro0 to ro2, for six detail levels. Detail 4 reads "ro2", while
  // the unreduced 4 still goes into the vertex budget below.
  std::snprintf(extension, sizeof extension, "ro%d", std::min(detail, 2));
  const std::string path = LevelPath(extension);
  DropGrass();
  std::vector<std::uint8_t> bytes;
  if (!ReadContentFile(path.c_str(), bytes)) return;
  GrassFile file;
  if (!ParseGrassFile(bytes.data(), bytes.size(), file, path.c_str())) return;
  GrassData& g = Scenario.Grass;
  g.TextureCount = static_cast<std::int32_t>(file.TextureNames.size());
  for (std::size_t i = 0; i < file.TextureNames.size(); ++i) {
    const char* name = file.TextureNames[i].data();
    std::memcpy(g.TextureNames[i], name, 32);
    // A refused name leaves the texture null, so it ends in the same branch as a texture that
    // could not be loaded.
    if (IsSafeContentName(name))
      g.Textures[i] = LoadPtxTexture(ChangeExtension("PTX", ScenarioFolder() + "Textures\\" + name + ".tga").c_str(),
                                     nullptr);
    if (!g.Textures[i]) {
      WorldLog("LoadScenario: %s: grass texture \"%s\" missing, no grass", path.c_str(), name);
      // One missing texture gives up all grass; this also releases the textures loaded in earlier
      // rounds.
      DropGrass();
      return;
    }
  }
  g.Kinds = std::move(file.Kinds);
  g.GridWidth = file.GridWidth;
  g.GridHeight = file.GridHeight;
  g.Cells = std::move(file.Cells);
  g.Patches = std::move(file.Patches);
  g.VertexBudget = GrassVertexBudget(file.VertexBudget, detail);
  IDirect3DDevice9* dev = GraphicsDevice.Device;
  // Each patch takes 144 bytes, so a budget of 1000 makes a buffer of 144000. Direct3D 9 does not
  // allow dynamic usage in the managed pool, hence the default pool.
  if (!dev || FAILED(dev->CreateVertexBuffer(static_cast<UINT>(g.VertexBudget) * 144,
                                             D3DUSAGE_DYNAMIC | D3DUSAGE_WRITEONLY, 0, D3DPOOL_DEFAULT,
                                             &GrassVertexBuffer, nullptr))) {
    GrassVertexBuffer = nullptr;
    WorldLog("LoadScenario: %s: grass vertex buffer not made, no grass", path.c_str());
    DropGrass();
    return;
  }
  // Set only once the buffer exists, because the device reset sizes the new buffer from this
  // count.
  GrassPatchCount = g.VertexBudget;
}

}  // namespace

std::string ScenarioFolder() {
  char folder[160];
  std::snprintf(folder, sizeof folder, "Scenarios\\%s\\V%d\\", Scenario.Name, static_cast<int>(Scenario.Version));
  return folder;
}

// Only a name that is exactly "." or ".." is refused for its dots: "a..b" passes, while "a/b" and
// "C:x" fail on their separator or colon.
bool IsSafeContentName(const char* name) {
  if (name == nullptr || *name == 0) return false;
  if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) return false;
  for (const char* p = name; *p; ++p)
    if (*p == '\\' || *p == '/' || *p == ':') return false;
  return true;
}

// The world origin lies in the middle of the grid, and cells are numbered row by row. In an 8 by 8
// grid a point just above zero on both axes gets column 4 and row 4, so index 36; with x just
// below zero, floor gives -1 and the column is 3. Points off the grid give -1.
int LevelCellIndexAt(float x, float z) {
  const LevelGrid& g = Scenario.Grid;
  // NaN would slip through the range test below, since every comparison with it is false, and then
  // be cast to int.
  if (g.Width <= 0 || g.Height <= 0 || !std::isfinite(x) || !std::isfinite(z)) return -1;
  // Kept as double until the range test has passed, so a far-off coordinate cannot overflow the
  // conversion to int.
  const double column = std::floor(x / kLevelCellSize) + g.Width / 2;
  const double row = std::floor(z / kLevelCellSize) + g.Height / 2;
  if (column < 0 || row < 0 || column >= g.Width || row >= g.Height) return -1;
  return static_cast<int>(row) * g.Width + static_cast<int>(column);
}

// Runs before WinMain, possibly before this file's globals are constructed:
// the record starts unloaded by its own initialisers and is not touched here;
// the convex slots live behind a function-local static.
void InitScenarioConvexSlots() {
  ConstructScenarioConvexSlots();
  InitTriggerBoxList();
}

bool LoadScenario(const char* name, int track, int markerMode) {
  UnloadScenario();
  // A race's scenario overwrites the cube maps: the car viewer builds its own again.
  ViewerEnvironmentCubesBuilt = false;
  // The length test leaves room for the terminator, which the later strcpy depends on. The old
  // scenario is already gone here, so a refused name leaves nothing loaded.
  if (!name || std::strlen(name) >= sizeof Scenario.Name || !IsSafeContentName(name)) {
    WorldLog("LoadScenario: scenario name refused");
    return false;
  }
  ScenarioRecord& s = Scenario;
  // 1. The weather variant, unless the front end fixed it.
  if (ScenarioWeather.VariantFixed) {
    // Version selects the V folder and the seed goes to the sky text. Without a fixed variant the
    // folder is V1 and only the seed is random.
    s.Version = ScenarioWeather.Version;
    s.VariantSeed = ScenarioWeather.Seed;
  } else {
    s.Version = 1;
    s.VariantSeed = static_cast<std::uint32_t>(GameRandom());
  }
  // The folder is formed from the name from here on (the current name is
  // stored in step 5, which nothing before it reads).
  std::strcpy(s.Name, name);
  // 2, 3. Sky.
  LoadSky(name);
  // 4. Sky dome.
  BuildSkyDome(5000.0f, 16, 13);
  FogDensity *= 0.1f;
  // 5. The current scenario; the test centre is a scenario of its own.
  RaceFlags.TestCentre =
      CompareTextNoCase(name, "testcenter") == 0 && (RaceType == 1 || RaceType == 17) ? 1 : 0;
  // 6, 7. Shadow map and sun.
  LoadShadowMap();
  s.SunTexture = LoadPtxTexture((ScenarioFolder() + "Extra\\sun1.PTX").c_str(), nullptr);
  // 8. Level head.
  if (!LoadLevelHead()) return Fail("level head");
  // 9. Environment cubes.
  FillEnvironmentCubes();
  // 10, 11. Geometry and cells.
  {
    // Lives just for this block. The cells are read before the vertices are moved out, because a
    // moved-from geometry would reach the parser empty.
    GeometryFile geometry;
    if (!LoadGeometry(geometry)) return Fail("geometry");
    if (!LoadCells(geometry)) return Fail("cells");
    // The system-memory copies, kept for the collision code and the normals.
    for (int i = 0; i < kGeometrySlotCount; ++i)
      s.Slots[static_cast<std::size_t>(i)].Vertices = std::move(geometry.Slots[static_cast<std::size_t>(i)]);
    s.Indices = std::move(geometry.Indices);
  }
  // 12. Level textures.
  LoadLevelTextures();
  // 13. Moving objects.
  LoadMovingObjects();
  // 14. Triangle normals.
  ComputeTriangleNormals();
  BuildTriangleExtents();
  // 15. Objects and their collision shapes.
  s.StartModel = s.StartSignalModel = s.CheckpointModel = s.FinishModel = s.WaypointModel = -1;
  // Follows the textures because it clears the name block they read, and follows the reset to -1
  // because it may set StartSignalModel.
  LoadLevelObjects();
  // 16. Quad chunks take their cell's slot.
  for (const LevelCell& cell : s.Grid.Cells)
    for (std::int32_t q = cell.FirstQuadChunk; q < cell.FirstQuadChunk + cell.QuadChunkCount; ++q)
      s.QuadChunks[static_cast<std::size_t>(q)].GeometrySlot = static_cast<std::int16_t>(cell.GeometrySlot);
  // 17. Merged static objects.
  BuildStaticBatches();
  // 18. Trigger boxes.
  LoadTriggerFile(name);
  // 19. Track objects.
  if (RaceType != 3 && RaceType != 6) LoadTrackObjects(name, track);
  // 20. Grass.
  if (ConfigSettings.GrassDetail > 0) LoadGrass();
  // 21. Markers, track points or waypoints, checkpoints.
  s.MarkerMode = markerMode;
  LoadMarkerModels(markerMode);
  if (!LoadTrackFiles(name, track, markerMode)) return Fail("track files");
  LoadScenarioCheckpoints();
  if (RaceSetup.CourseFlag) BuildGuideTable();
  // 22. Rain.
  if (ScenarioWeather.Weather == 3) BuildRain();
  // 23. An empty draw list, and loaded.
  ModelDrawList.Count = 0;
  // Set after the last return through Fail, so a load that broke off never counts as loaded.
  s.Loaded = 1;
  // What the race effects reach of the scenario.
  RaceEffectSources.DrawScenario = DrawScenarioForm;
  RaceEffectSources.ClearGrassFlattening = ClearGrassFlattening;
  return true;
}

// Also runs on a record that was never or only partly filled, so each step must cope with null
// pointers and empty lists. Whatever needs an explicit release goes before the record is reset at
// the end.
void UnloadScenario() {
  ScenarioRecord& s = Scenario;
  // 1. Trigger boxes, the current name and the loaded flag.
  FreeTriggerBoxes();
  std::strcpy(s.Name, "nix");
  s.Loaded = 0;
  s.NameBlock.clear();
  // 2. Rain, sun, sky (with the dome and its cloud texture) and fog table.
  FreeRainBuffer();
  SafeRelease(s.SunTexture);
  FreeSkyDome();
  SafeRelease(s.SkyTexture);
  SafeRelease(s.FogTableTexture);
  // 3. Level textures.
  for (IDirect3DTexture9*& t : s.LevelTextures) SafeRelease(t);
  s.LevelTextureCount = 0;
  // 4, 5, 6. Batch textures, models (with their collision chains), trees, markers, placements and objects.
  FreeScenarioObjects();
  // 7. Grass.
  DropGrass();
  // 8. Level arrays and buffers.
  SafeRelease(s.IndexBuffer);
  for (GeometrySlot& slot : s.Slots) SafeRelease(slot.Buffer);
  // 9. Track objects, points, zones, checkpoints; moving objects.
  FreeTracks();
  FreeGuideTable();
  // The scene's pointer and count are dropped before the reset destroys the record's own moving
  // objects.
  SceneMovingObjects = nullptr;
  SceneMovingObjectCount = 0;
  // Frees the vectors and restores the initial values. It does not release Direct3D objects, so a
  // raw pointer added to the record needs its own release above.
  s = ScenarioRecord{};
}

// Brings removed placements back without reloading the scenario.
void ResetPlacementLooseFlags() {
  for (ObjectPlacement& p : Scenario.Placements) p.Removed = 0;
}
