// LoadScenario on the game's device: the sample scenario in full, tiny
// scenarios with one file missing or damaged, the object steps with a model
// table of the test's own, and the grass buffer through a device reset.
#include "TinyLevel.h"
#include "graphics/TextureTestDevice.h"

#include "graphics/PtxFile.h"
#include "graphics/TgaFile.h"
#include "physics/CollShapes.h"
#include "physics/CpoFile.h"
#include "race/state/RaceState.h"
#include "physics/Convex.h"
#include "support/FakeConsole.h"
#include "support/TempDir.h"
#include "world/SampleScenario.h"
#include "world/Scenario.h"
#include "world/ScenarioLocal.h"
#include "world/ScenarioModels.h"
#include "world/TriggerBoxes.h"
#include "world/Weather.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <functional>
#include <memory>

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

// The ASSERT returns from this helper alone, so a failed write marks the test as failed while the
// caller carries on. Missing parent folders are created first, which lets callers name nested
// paths freely.
void WriteFile(const fs::path& path, const Bytes& bytes) {
  fs::create_directories(path.parent_path());
  ASSERT_TRUE(WriteWholeFile(path.string(), bytes)) << path;
}

// Makes an 8 x 8 texture in one 32-bit colour; the 64 pixels assigned must equal width times
// height.
Bytes SmallPtx(std::uint32_t colour) {
  TgaImage image;
  image.Width = image.Height = 8;
  image.BitsPerPixel = 32;
  image.Pixels.assign(64, colour);
  return EncodePtx(image, PtxWriteOptions{});
}

// Every file of a tiny scenario "Tiny", written from the records.
struct TinyFiles {
  TinyLevel Level;
  // The colour text is hexadecimal: "102030" is expected back as 0x102030. The textures are named
  // .tga here, while Write stores them as .PTX files.
  std::string Sky = "SunCol,102030\nSkyTex,sky.tga\nFogTab,fog.tga\n";
  // One box, so a complete load shows a TriggerBoxList.Count of 1.
  std::vector<TriggerBox> Boxes = {MakeTriggerBox(7, Triple(0, 0, 0), Triple(50, 50, 50), 0)};

  // Writes the complete set without exception; a test that needs a gap deletes the file
  // afterwards. The scenario's own files go under Scenarios/Tiny/V1, while sky, fog table and
  // trigger boxes go to folders beside Scenarios.
  void Write(const std::string& root) const {
    const fs::path v = fs::path(root) / "Scenarios" / "Tiny" / "V1";
    WriteFile(v / "Tiny.sky", Bytes(Sky.begin(), Sky.end()));
    WriteFile(v / "Tiny.lvl", EncodeLevelHead(Level.Head));
    WriteFile(v / "Tiny.geo", EncodeGeometryFile(Level.Geometry));
    WriteFile(v / "Tiny.qad", EncodeCellFile(Level.Cells));
    WriteFile(v / "Tiny.sni", EncodeMovingObjectFile(Level.Moving));
    WriteFile(v / "Tiny.ro2", EncodeGrassFile(Level.Grass));
    WriteFile(v / "Extra" / "ShdwMap.smp", EncodeShadowMap(Level.Shadow));
    WriteFile(v / "Extra" / "sun1.PTX", SmallPtx(0xffffff00u));
    WriteFile(v / "Textures" / "Gras01.PTX", SmallPtx(0xff00ff00u));
    WriteFile(v / "Textures" / "GrasBueschel.PTX", SmallPtx(0xff00ff00u));
    WriteFile(fs::path(root) / "Clouds" / "sky.PTX", SmallPtx(0xff0000ffu));
    WriteFile(fs::path(root) / "Clouds" / "fog.PTX", SmallPtx(0x80808080u));
    WriteFile(fs::path(root) / "Clouds" / "Clouds00.PTX", SmallPtx(0xff0000ffu));
    WriteFile(fs::path(root) / "stdstuff" / "rangefogtable.PTX", SmallPtx(0x80808080u));
    WriteFile(fs::path(root) / "RaceDat" / "Tiny.trl", EncodeTriggerFile(Boxes));
  }
};

// Tells whether nothing of a scenario is left, neither in the Scenario record nor in the globals
// beside it: the grass buffer, the trigger box list and the collision shape slots. The name "nix"
// marks the empty record. A new resource that LoadScenario fills needs a term here, or a leftover
// goes unnoticed.
bool Unloaded() {
  const ScenarioRecord& s = Scenario;
  bool empty = std::string(s.Name) == "nix" && !s.Loaded && !s.SkyTexture && !s.FogTableTexture && !s.SunTexture &&
               !s.IndexBuffer && s.Grid.Cells.empty() && s.Objects.empty() && s.Placements.empty() &&
               s.Lights.empty() && s.MovingObjects.empty() && s.Shadow.Samples.empty() && !s.BatchVertices &&
               !s.UnitBox && s.Grass.Patches.empty() && GrassVertexBuffer == nullptr && TriggerBoxList.Count == 0;
  // A slot holds a device buffer and a copy of the vertices in memory, and both have to be gone.
  for (const GeometrySlot& slot : s.Slots) empty = empty && !slot.Buffer && slot.Vertices.empty();
  for (IDirect3DTexture9* t : s.LevelTextures) empty = empty && !t;
  for (CollBase* c : ModelShapeSlots) empty = empty && !c;
  return empty;
}

// Fixture for tests that load into the global Scenario record. It keeps the globals a test may
// replace, starts from an unloaded scenario and puts the globals back at the end.
class ScenarioLoadTest : public TextureDeviceTest {
 protected:
  void SetUp() override {
    savedModels_ = ScenarioModels;
    savedRaceType_ = RaceType;
    // The marker models chosen in mode 0 depend on the race type, so it gets a fixed value before
    // a test loads anything.
    RaceType = 1;
    ScenarioWeather = ScenarioWeatherRecord{};
    UnloadScenario();
  }
  void TearDown() override {
    // Unloading comes first because it frees models through ScenarioModels: the table that loaded
    // them must still be in place, and the device must still be there for the textures and
    // buffers.
    UnloadScenario();
    ScenarioModels = savedModels_;
    RaceType = savedRaceType_;
    TextureDeviceTest::TearDown();
  }
  // Fills the test's folder before the device starts, then sets the grass detail after Start so
  // that this value is the one in force when the scenario loads.
  void StartIn(const std::function<void(const std::string&)>& write) {
    write(dir_.Path());
    Start(false);
    ConfigSettings.GrassDetail = 2;
  }

  ScenarioModelTable savedModels_;
  std::int32_t savedRaceType_ = 0;
};

TEST_F(ScenarioLoadTest, SampleScenarioLoadsInFullAndUnloadsClean) {
  // An ASSERT inside the lambda leaves just the lambda; if the sample cannot be written, the load
  // below fails too and ends the test.
  StartIn([](const std::string& root) { ASSERT_TRUE(WriteSampleScenario(root)); });
  testsupport::FakeConsole console;
  const bool loaded = LoadScenario(kSampleScenarioName, 1, 0);
  // The console text is drained before the result is checked, so that a failed load prints its own
  // messages.
  const std::string log = console.DrainText();
  ASSERT_TRUE(loaded) << log;
  // Success alone is not enough: optional files may be missing without failing the load, so the
  // log must also hold no message naming the loader, the trigger file or a texture.
  EXPECT_EQ(log.find("LoadScenario"), std::string::npos) << log;
  EXPECT_EQ(log.find("LoadTriggerFile"), std::string::npos) << log;
  EXPECT_EQ(log.find("PTX"), std::string::npos) << log;
  const ScenarioRecord& s = Scenario;
  EXPECT_EQ(s.Loaded, 1);
  EXPECT_STREQ(s.Name, kSampleScenarioName);
  EXPECT_NE(s.SkyTexture, nullptr);
  EXPECT_NE(s.FogTableTexture, nullptr);
  EXPECT_NE(s.SunTexture, nullptr);
  EXPECT_EQ(s.Grid.Width, 12);  // the valley's 10 x 8 cells and a ring of one around them
  EXPECT_EQ(s.Grid.Height, 10);
  int slots = 0;
  for (const GeometrySlot& slot : s.Slots) {
    // A device buffer exists exactly when the slot has vertices; an empty slot must not have one.
    EXPECT_EQ(slot.Buffer != nullptr, slot.VertexCount > 0);
    EXPECT_EQ(slot.Vertices.size(), static_cast<std::size_t>(slot.VertexCount));
    slots += slot.VertexCount > 0;
  }
  EXPECT_EQ(slots, 30);
  EXPECT_NE(s.IndexBuffer, nullptr);
  EXPECT_EQ(s.LevelTextureCount, 6);
  for (int i = 0; i < s.LevelTextureCount; ++i) EXPECT_NE(s.LevelTextures[static_cast<std::size_t>(i)], nullptr);
  EXPECT_EQ(s.TextureFlags[5], kTextureKerb);  // "BSteig01"
  EXPECT_EQ(s.Surfaces.size(), 4u);
  EXPECT_STREQ(s.Surfaces[0].Name, "Asphalt");
  EXPECT_EQ(s.SoundSources.size(), 4u);
  ASSERT_EQ(s.MovingObjects.size(), 1u);
  EXPECT_EQ(s.MovingObjects[0].ModelIndex, s.Objects[9].ModelIndex);  // the balloon
  EXPECT_EQ(s.PathPoints.size(), 8u);
  EXPECT_GT(s.Lights.size(), 10u);
  EXPECT_GT(s.Placements.size(), 100u);
  EXPECT_EQ(s.Shadow.Samples.size(), 256u * 256u);
  EXPECT_GT(TriggerBoxList.Count, 6);
  EXPECT_GT(s.Grass.Patches.size(), 1000u);
  EXPECT_NE(GrassVertexBuffer, nullptr);
  // GrassPatchCount is compared with the vertex budget, not with the number of patches in the
  // file.
  EXPECT_EQ(GrassPatchCount, s.Grass.VertexBudget);
  // Three indices make a triangle, and there is one normal for each.
  EXPECT_EQ(s.TriangleNormals.size(), s.Indices.size() / 3);
  // Every triangle is covered by a chunk, so every normal is a unit vector,
  // and the ground and the road face up.
  int up = 0;
  for (const Triple& n : s.TriangleNormals) {
    // A triangle that no chunk covers would keep a normal that is not of unit length and stop the
    // test here.
    ASSERT_NEAR(n.Length(), 1.0f, 1e-3f);
    // For a unit normal, y above 0.5 means less than 60 degrees from straight up.
    up += n.y > 0.5f;
  }
  EXPECT_EQ(up, static_cast<int>(s.TriangleNormals.size()));
  bool water = false;
  for (const TexChunk& t : s.TexChunks) water = water || IsWaterMaterial(t.Material);
  EXPECT_TRUE(water);
  EXPECT_EQ(MainCamera.Position, s.StartPosition);
  EXPECT_NE(s.UnitBox, nullptr);
  // Objects: the models load, the listed ones get their shapes, the cones
  // are kickable, the signs are merged into the static batches.
  int models = 0, solid = 0, kickable = 0;
  for (const LevelObject& o : s.Objects) {
    models += o.ModelIndex >= 0;
    // The order of the conditions matters: the index is tested before it is used, and trees are
    // left out because their model index does not refer to ModelShapeSlots.
    if (o.ModelIndex >= 0 && o.Type != kObjectTypeTree && ModelShapeSlots[o.ModelIndex]) ++solid;
    kickable += o.Kind == kObjectKindKickable;
  }
  EXPECT_EQ(models, 9);  // all but the merged sign
  EXPECT_EQ(solid, 6);
  EXPECT_EQ(kickable, 1);
  EXPECT_GE(s.StartSignalModel, 0);
  EXPECT_GE(s.CheckpointModel, 0);
  EXPECT_GE(s.StartModel, 0);
  EXPECT_GE(s.FinishModel, 0);
  EXPECT_GE(s.WaypointModel, 0);
  EXPECT_NE(s.BatchVertices, nullptr);
  EXPECT_NE(s.BatchIndices, nullptr);
  int merged = 0;
  // A placement that was not merged has a FirstTriangle of -1, so this counts the placements that
  // ended up in a batch.
  for (const StaticBatchRange& r : s.BatchRanges) merged += r.FirstTriangle >= 0 && r.Texture != nullptr;
  EXPECT_EQ(merged, 4);
  // The circuit is two to three kilometres long.
  const std::vector<Triple> line = SampleCircuitLine();
  float length = 0;
  // The modulo joins the last point to the first, so the closing stretch counts too. Ten units are
  // a metre: 20000 to 30000 units are 2 to 3 km.
  for (std::size_t i = 0; i < line.size(); ++i) length += (line[(i + 1) % line.size()] - line[i]).Length();
  EXPECT_GT(length, 20000.0f);
  EXPECT_LT(length, 30000.0f);
  // No step in the road's height anywhere, the bridge's ends included: the
  // grade between neighbouring cross-sections (4 m apart) stays below 15 %
  // and changes by less than 4 % from one to the next.
  float worstGrade = 0, worstChange = 0;
  const std::size_t n = line.size();
  for (std::size_t i = 0; i < n; ++i) {
    // Adding n before subtracting keeps the unsigned index from wrapping below zero: for i = 0 it
    // gives n - 1, the last point.
    const Triple& a = line[(i + n - 1) % n];
    const Triple& b = line[i];
    const Triple& c = line[(i + 1) % n];
    // Grade is rise over horizontal distance, so the unit cancels out: 3 units up over 40 along is
    // 0.075, or 7.5 %.
    const float g0 = (b.y - a.y) / std::hypot(b.x - a.x, b.z - a.z);
    const float g1 = (c.y - b.y) / std::hypot(c.x - b.x, c.z - b.z);
    // Taking g1 alone is enough, since g0 is the g1 of the point before and the loop goes round
    // the whole circuit.
    worstGrade = std::max(worstGrade, std::fabs(g1));
    worstChange = std::max(worstChange, std::fabs(g1 - g0));
  }
  EXPECT_LT(worstGrade, 0.15f);
  EXPECT_LT(worstChange, 0.04f);

  UnloadScenario();
  EXPECT_TRUE(Unloaded());
  UnloadScenario();  // twice is harmless
  EXPECT_TRUE(Unloaded());
}

// One row of the table below. Change edits the records before they are written, Remove deletes a
// file afterwards, and Check runs after a load that should succeed; it may be null where Loads is
// false.
struct FileCase {
  const char* Name;
  std::function<void(TinyFiles&)> Change;  // before writing
  const char* Remove;                      // a file removed after writing, or null
  bool Loads;
  std::function<bool()> Check;             // what the load shows
};

// Level head, geometry and cells are required: without them, or with a wrong version or a slot out
// of range, the load fails and must leave nothing behind. The other files are optional, and losing
// one costs its own part or brings in a fallback while the rest still loads.
TEST_F(ScenarioLoadTest, RequiredAndOptionalFiles) {
  auto none = [](TinyFiles&) {};
  const FileCase cases[] = {
      {"everything", none, nullptr, true,
       [] {
         return Scenario.SunCol == 0x102030 && Scenario.MovingObjects.size() == 1 && !Scenario.Shadow.Samples.empty() &&
                Scenario.SunTexture && Scenario.Grass.Patches.size() == 3 && TriggerBoxList.Count == 1 &&
                Scenario.LevelTextureCount == 1 && Scenario.Lights.size() == 1;
       }},
      {"no level head", none, "Scenarios/Tiny/V1/Tiny.lvl", false, nullptr},
      {"no geometry", none, "Scenarios/Tiny/V1/Tiny.geo", false, nullptr},
      {"no cells", none, "Scenarios/Tiny/V1/Tiny.qad", false, nullptr},
      {"geometry of version 3", [](TinyFiles& f) { f.Level.Geometry.Version = 3; }, nullptr, false, nullptr},
      {"cells out of range", [](TinyFiles& f) { f.Level.Cells.Cells[0].GeometrySlot = 70; }, nullptr, false, nullptr},
      {"no sky: defaults and fallbacks", none, "Scenarios/Tiny/V1/Tiny.sky", true,
       [] { return Scenario.SunCol == 0xffffff && Scenario.FogCol == 0x5b624b && Scenario.SkyTexture && Scenario.FogTableTexture; }},
      {"sky texture missing: fallback", none, "Clouds/sky.PTX", true, [] { return Scenario.SkyTexture != nullptr; }},
      {"no moving objects", none, "Scenarios/Tiny/V1/Tiny.sni", true, [] { return Scenario.MovingObjects.empty(); }},
      {"damaged moving objects", [](TinyFiles& f) { f.Level.Moving.Objects[0].PathPointCount = 9; }, nullptr, true,
       [] { return Scenario.MovingObjects.empty() && Scenario.PathPoints.empty(); }},
      {"no shadow map", none, "Scenarios/Tiny/V1/Extra/ShdwMap.smp", true, [] { return Scenario.Shadow.Width() == 0; }},
      {"no sun", none, "Scenarios/Tiny/V1/Extra/sun1.PTX", true, [] { return Scenario.SunTexture == nullptr; }},
      {"no grass", none, "Scenarios/Tiny/V1/Tiny.ro2", true,
       [] { return Scenario.Grass.Patches.empty() && GrassVertexBuffer == nullptr; }},
      {"grass of a newer version", [](TinyFiles& f) { f.Level.Grass.Version = 0x10001; }, nullptr, true,
       [] { return Scenario.Grass.Patches.empty() && GrassVertexBuffer == nullptr; }},
      {"grass texture missing", none, "Scenarios/Tiny/V1/Textures/GrasBueschel.PTX", true,
       [] { return Scenario.Grass.Patches.empty() && !Scenario.Grass.Textures[0] && GrassVertexBuffer == nullptr; }},
      {"no trigger boxes", none, "RaceDat/Tiny.trl", true, [] { return TriggerBoxList.Count == 0; }},
      {"level texture missing", none, "Scenarios/Tiny/V1/Textures/Gras01.PTX", true,
       [] { return Scenario.LevelTextureCount == 0 && Scenario.TexChunks[0].Textures[0] == 0; }},
      {"no surfaces: the default one", none, nullptr, true,
       [] {
         // The tiny level names no surfaces, so the loader supplies one called "Default", and
         // index 0 in the texture table refers to it.
         bool all = Scenario.Surfaces.size() == 1 && std::string(Scenario.Surfaces[0].Name) == "Default";
         for (std::int16_t t : Scenario.TextureSurface) all = all && t == 0;
         return all;
       }},
  };
  // One device serves all the cases; what changes between them is the working directory, from
  // which LoadScenario finds its files.
  Start(false);
  ConfigSettings.GrassDetail = 2;
  for (const FileCase& c : cases) {
    SCOPED_TRACE(c.Name);
    // Declared before cwd on purpose: locals are destroyed in reverse order, so the change of
    // directory ends before the folder is deleted.
    testsupport::TempDir run;
    TinyFiles files;
    c.Change(files);
    files.Write(run.Path());
    // Has to follow Write, which would otherwise put the file back.
    if (c.Remove) fs::remove(fs::path(run.Path()) / c.Remove);
    testsupport::ScopedCwd cwd(run.Path());
    // EXPECT rather than ASSERT, so one wrong case does not hide those after it.
    EXPECT_EQ(LoadScenario("Tiny", 1, 0), c.Loads);
    if (c.Loads) {
      EXPECT_TRUE(c.Check());
    } else {
      EXPECT_TRUE(Unloaded());
    }
    // Runs after failed loads as well, which shows that unloading an empty record changes nothing.
    UnloadScenario();
    EXPECT_TRUE(Unloaded());
  }
}

TEST_F(ScenarioLoadTest, SkyVariantFollowsTheFixedSeed) {
  StartIn([](const std::string& root) {
    TinyFiles files;
    // Two variants that differ in SunCol, so the colour after a load tells which one was taken.
    files.Sky = EncodeSkyText({}, {{{"SunCol", "aaaaaa"}}, {{"SunCol", "bbbbbb"}}});
    files.Write(root);
    // A second version folder of the same scenario.
    fs::copy(fs::path(root) / "Scenarios" / "Tiny" / "V1", fs::path(root) / "Scenarios" / "Tiny" / "V2",
             fs::copy_options::recursive);
  });
  // With the variant fixed, the seed decides: 0 gives the first variant and 1 the second.
  ScenarioWeather.VariantFixed = 1;
  for (std::uint32_t seed : {0u, 1u}) {
    ScenarioWeather.Seed = seed;
    // Selects the folder V2. Its files are copies of those in V1, so Scenario.Version is what
    // shows the choice.
    ScenarioWeather.Version = 2;
    // The second round loads over the first without an unload in between, so a load must also
    // replace a scenario that is still there.
    ASSERT_TRUE(LoadScenario("Tiny", 1, 0));
    EXPECT_EQ(Scenario.Version, 2);
    EXPECT_EQ(Scenario.SunCol, seed ? 0xbbbbbbu : 0xaaaaaau);
  }
  // Names with path parts are refused. The second one would lead back to the existing Tiny folder,
  // so it is the name itself that has to be turned down.
  EXPECT_FALSE(LoadScenario("..", 1, 0));
  EXPECT_FALSE(LoadScenario("Tiny\\..\\Tiny", 1, 0));
}

// Upper and lower case count as equal. "Baum" and "Gras_Korn" must match as whole names, since
// "Baumstamm" and "Gras_Korn2" get no flag, whereas "BSteig" is a prefix that "bsteig_rot" also
// meets and the shorter "BStei" does not.
TEST(LevelTextureFlags, ByName) {
  struct Case {
    const char* Name;
    std::uint8_t Flags;
  };
  const Case cases[] = {
      {"Baum", kTextureVegetation},    {"baum", kTextureVegetation}, {"Baumstamm", 0},
      {"WALD4", kTextureVegetation},   {"Gras_Korn", kTextureGrass}, {"Gras_Korn2", 0},
      {"BSteig", kTextureKerb},        {"bsteig_rot", kTextureKerb}, {"BStei", 0},
      {"Leitplanke", kTextureGuardRail}, {"Asphalt01", 0},
  };
  for (const Case& c : cases) EXPECT_EQ(LevelTextureFlags(c.Name), c.Flags) << c.Name;
}

// A model table of the test's own: models are numbered as they load, and
// each "static" model is a small managed mesh of the given vertex count.
struct FakeModels {
  // A model's number is its position in this list. Numbers are not reused after Free, so a path
  // can be looked up until Reset clears the list.
  static inline std::vector<std::string> Loaded;
  static inline std::vector<std::string> Freed;
  static inline int VertexCount = 4;
  static inline std::vector<IDirect3DVertexBuffer9*> VertexBuffers;
  static inline std::vector<IDirect3DIndexBuffer9*> IndexBuffers;

  // A path containing "Missing" stands for a model that cannot be loaded: it returns -1 and is not
  // recorded, so no Free is expected for it.
  static int Load(const char* path, const char*) {
    const std::string p = path;
    if (p.find("Missing") != std::string::npos) return -1;
    Loaded.push_back(p);
    return static_cast<int>(Loaded.size()) - 1;
  }
  // The number must come from Load since the last Reset; -1 would index far outside the list.
  static void Free(int model) { Freed.push_back(Loaded[static_cast<std::size_t>(model)]); }
  static void Buffers() {}
  // Offers a mesh for merging if the path contains "Sign", and returns false for other models,
  // which then stay on their own. The buffers stay owned by FakeModels and are released in Reset,
  // so the caller just borrows them.
  static bool Source(int model, ScenarioBatchSource& out) {
    if (Loaded[static_cast<std::size_t>(model)].find("Sign") == std::string::npos) return false;
    IDirect3DDevice9* dev = GraphicsDevice.Device;
    IDirect3DVertexBuffer9* vb = nullptr;
    IDirect3DIndexBuffer9* ib = nullptr;
    // A source vertex is 40 bytes, ten floats: floats 0 to 2 are the position and 3 to 5 the
    // normal. The managed pool allows the buffer to be locked and read back.
    dev->CreateVertexBuffer(static_cast<UINT>(VertexCount) * 40, 0, 0, D3DPOOL_MANAGED, &vb, nullptr);
    dev->CreateIndexBuffer(6, 0, D3DFMT_INDEX16, D3DPOOL_MANAGED, &ib, nullptr);
    void* p = nullptr;
    vb->Lock(0, 0, &p, 0);
    // A new buffer's contents are undefined, so it is cleared before the two values the test looks
    // for are set.
    std::memset(p, 0, static_cast<std::size_t>(VertexCount) * 40);
    static_cast<float*>(p)[0] = 2.0f;  // x of the first vertex
    static_cast<float*>(p)[5] = 1.0f;  // its normal's z
    vb->Unlock();
    ib->Lock(0, 0, &p, 0);
    // The third index names the last vertex, so a large VertexCount drives the merged indices to
    // their highest value: 29999 for 30000 vertices.
    const std::uint16_t tri[3] = {0, 1, static_cast<std::uint16_t>(VertexCount - 1)};
    std::memcpy(p, tri, sizeof tri);
    ib->Unlock();
    VertexBuffers.push_back(vb);
    IndexBuffers.push_back(ib);
    out.Texture = nullptr;
    out.TriangleCount = 1;
    out.VertexCount = VertexCount;
    out.Vertices = vb;
    out.Indices = ib;
    return true;
  }
  // Releases the buffers handed out by Source and restores the defaults. It must run after
  // UnloadScenario, because Free still looks paths up in Loaded, and before the device goes away.
  static void Reset() {
    Loaded.clear();
    Freed.clear();
    for (auto* b : VertexBuffers) b->Release();
    for (auto* b : IndexBuffers) b->Release();
    VertexBuffers.clear();
    IndexBuffers.clear();
    VertexCount = 4;
    ShapeLoads = 0;
  }
  static inline int ShapeLoads = 0;
  // Counts the request, then reads the real file, so tests can tell how many shape files were
  // asked for.
  static CollBase* Shapes(const char* path) {
    ++ShapeLoads;
    return LoadCpoShapes(path);
  }
  // The entries are matched by position. Both load entries share one function, so objects, trees
  // and markers are numbered together in Loaded.
  static ScenarioModelTable Table() { return {Load, Load, Free, Free, Buffers, Buffers, Source, Shapes}; }
};

// Adds the model table of the test's own to the fixture, so objects, shapes and batches can be
// checked without model files.
class ScenarioObjectsTest : public ScenarioLoadTest {
 protected:
  void SetUp() override {
    // The base must go first: it saves the real table and unloads with it before the table is
    // replaced.
    ScenarioLoadTest::SetUp();
    FakeModels::Reset();
    ScenarioModels = FakeModels::Table();
  }
  void TearDown() override {
    // Unloads while Loaded still holds the paths. The base unloads once more, which then finds
    // nothing to free.
    UnloadScenario();
    FakeModels::Reset();
    ScenarioLoadTest::TearDown();
  }
  // Objects with the given names and types, each placed once; the
  // collision list text and a box shape per listed name.
  void WriteObjects(const std::string& root, const std::vector<std::pair<const char*, std::int16_t>>& objects,
                    const std::string& list, int placementsPerObject = 1) {
    TinyFiles files;
    CellFile& c = files.Level.Cells;
    // Keeps the first name and drops the rest, so the name of object k lands at index k + 1.
    c.Names.resize(1);
    c.Objects.clear();
    c.Placements.clear();
    for (const auto& [name, type] : objects) {
      c.Names.push_back(TinyLevel::Name(name));
      LevelObject o;
      o.Type = type;
      c.Objects.push_back(o);
      for (int k = 0; k < placementsPerObject; ++k) {
        ObjectPlacement p;
        p.Object = static_cast<std::int16_t>(c.Objects.size() - 1);
        // Copies of an object stand 10 apart along x: the third one, k = 2, is at x = 20.
        p.Position = Triple(10.0f * k, 5, 0);
        p.Scale = 2;
        c.Placements.push_back(p);
      }
    }
    // All placements are assigned to cell 3, so its count must equal the length of the list.
    c.Cells[3].PlacementCount = static_cast<std::uint16_t>(c.Placements.size());
    files.Write(root);
    const fs::path colli = fs::path(root) / "Scenarios" / "Tiny" / "V1" / "Colli";
    WriteFile(colli / "ColliList.txt", Bytes(list.begin(), list.end()));
    // Shape files are written for unlisted objects too, so an object without shapes shows the
    // effect of the list and not of a missing file.
    for (const auto& [name, type] : objects)
      ASSERT_TRUE(WriteCpoFile((colli / (std::string(name) + ".cpo")).string().c_str(),
                               {MakeCpoBox(Triple(10, 10, 10), Triple())}));
  }
};

TEST_F(ScenarioObjectsTest, CollisionListKickablesAndStartSignal) {
  // The list mixes line ends, has an empty line, repeats Haus in capitals and names a model that
  // fails to load. Two requests for shapes remain, for Haus and zusPylone: the repeat, the missing
  // model and the tree make none through the table.
  StartIn([this](const std::string& root) {
    WriteObjects(root,
                 {{"Haus", 1}, {"zusPylone", 1}, {"Startz", 1}, {"Missing", 1}, {"B_Birke", kObjectTypeTree}, {"zu", 1}},
                 "Haus\r\n\r\nHAUS\nMissing\rzusPylone\nB_Birke\n");
  });
  testsupport::FakeConsole console;
  ASSERT_TRUE(LoadScenario("Tiny", 1, 0));
  const ScenarioRecord& s = Scenario;
  ASSERT_EQ(s.Objects.size(), 6u);
  // A tree's file leaves out the first two characters of its name.
  EXPECT_NE(std::find(FakeModels::Loaded.begin(), FakeModels::Loaded.end(), "Scenarios\\Tiny\\V1\\Objects\\Birke.tree"),
            FakeModels::Loaded.end());
  const LevelObject &house = s.Objects[0], &cone = s.Objects[1], &start = s.Objects[2], &missing = s.Objects[3];
  EXPECT_EQ(house.Kind, kObjectKindSolid);
  ASSERT_GE(house.ModelIndex, 0);
  EXPECT_NE(ModelShapeSlots[house.ModelIndex], nullptr);
  // Listed, then kickable by its name.
  EXPECT_EQ(cone.Kind, kObjectKindKickable);
  EXPECT_NE(ModelShapeSlots[cone.ModelIndex], nullptr);
  // The object and the start signal share one model. Startz is not in the list, so it stays
  // without a collision kind although its shape file exists.
  EXPECT_EQ(start.ModelIndex, s.StartSignalModel);
  EXPECT_EQ(start.Kind, kObjectKindNone);
  // A listed name whose model did not load is passed over.
  EXPECT_EQ(missing.ModelIndex, -1);
  EXPECT_EQ(missing.Kind, kObjectKindNone);
  EXPECT_EQ(s.Objects[5].Kind, kObjectKindNone);  // "zu" is too short for the prefix
  // A listed tree keeps its trunk shape; it takes no slot of the model table.
  EXPECT_EQ(s.Objects[4].Kind, kObjectKindNone);
  EXPECT_EQ(FakeModels::ShapeLoads, 2);
  EXPECT_TRUE(s.NameBlock.empty());
  // Marker mode 0 in a race: checkpoint, start, finish and the waypoint.
  EXPECT_GE(s.CheckpointModel, 0);
  EXPECT_GE(s.StartModel, 0);
  EXPECT_GE(s.FinishModel, 0);
  EXPECT_GE(s.WaypointModel, 0);
  // Counted before unloading, when the list holds all that was loaded; the missing model is not in
  // it.
  const std::size_t loaded = FakeModels::Loaded.size();
  UnloadScenario();
  // Every object model, tree and marker model is freed again.
  EXPECT_EQ(FakeModels::Freed.size(), loaded);
  EXPECT_TRUE(Unloaded());
}

TEST_F(ScenarioObjectsTest, NameListedTwiceLoadsItsShapesOnce) {
  StartIn([this](const std::string& root) { WriteObjects(root, {{"Haus", 1}}, "Haus\nhaus\n"); });
  ASSERT_TRUE(LoadScenario("Tiny", 1, 0));
  EXPECT_NE(ModelShapeSlots[0], nullptr);
  EXPECT_EQ(FakeModels::ShapeLoads, 1);
}

// No objects are placed, so the models loaded are the markers. A null in the table means that
// marker must stay unloaded, while the waypoint is expected in all modes.
TEST_F(ScenarioObjectsTest, MarkerModelsByMode) {
  StartIn([this](const std::string& root) { WriteObjects(root, {}, ""); });
  struct Case {
    int Mode;
    int Race;
    const char* Checkpoint;
    const char* Start;
    const char* Finish;
  };
  const Case cases[] = {
      {0, 5, "checkpoint_box", nullptr, nullptr},
      {0, 1, "checkpoint1", "checkpoint_start", "checkpoint_finish"},
      {1, 1, "boxobject", "checkpoint_start", "boxobject"},
      {2, 1, "bomkoff", "checkpoint_start", "bomkoff"},
      {3, 1, nullptr, nullptr, nullptr},
      {4, 1, "waypoint", "checkpoint_start", "waypoint"},
      {5, 1, "waypoint", "checkpoint_start", "waypoint"},
      {6, 1, nullptr, nullptr, nullptr},
  };
  auto name = [](int model) -> std::string {
    if (model < 0) return "";
    const std::string& p = FakeModels::Loaded[static_cast<std::size_t>(model)];
    // For "stdstuff\waypoint.mox", 21 characters, this takes 21 - 9 - 4 = 8 characters from
    // position 9: "waypoint".
    return p.substr(9, p.size() - 9 - 4);  // between "stdstuff\" and ".mox"
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Mode);
    // Set before the load, which reads it: mode 0 gives a checkpoint box alone for race type 5,
    // but checkpoint, start and finish for type 1.
    RaceType = c.Race;
    ASSERT_TRUE(LoadScenario("Tiny", 1, c.Mode));
    EXPECT_EQ(name(Scenario.CheckpointModel), c.Checkpoint ? c.Checkpoint : "");
    EXPECT_EQ(name(Scenario.StartModel), c.Start ? c.Start : "");
    EXPECT_EQ(name(Scenario.FinishModel), c.Finish ? c.Finish : "");
    EXPECT_EQ(name(Scenario.WaypointModel), "waypoint");
    UnloadScenario();
  }
}

TEST_F(ScenarioObjectsTest, StaticBatchesSplitBeforeTheIndicesWrap) {
  StartIn([this](const std::string& root) { WriteObjects(root, {{"Sign", kObjectTypeStaticBatch}, {"Haus", 1}}, "", 3); });
  // Must be set before the load, since Source reads it while the batches are being built.
  FakeModels::VertexCount = 30000;
  ASSERT_TRUE(LoadScenario("Tiny", 1, 0));
  const ScenarioRecord& s = Scenario;
  // One range for each placement, merged or not: three signs, then three of Haus.
  ASSERT_EQ(s.BatchRanges.size(), 6u);
  // Three signs of 30000 vertices: the third would pass 65536 and starts a batch.
  const std::int32_t first[3] = {0, 30000, 60000};
  const std::int32_t base[3] = {0, 0, 60000};
  for (int k = 0; k < 3; ++k) {
    // FirstVertex counts through the whole buffer, while BaseVertex is where the batch begins and
    // what its indices are relative to. With one triangle to a sign, FirstTriangle is simply k.
    EXPECT_EQ(s.BatchRanges[static_cast<std::size_t>(k)].FirstVertex, first[k]);
    EXPECT_EQ(s.BatchRanges[static_cast<std::size_t>(k)].BaseVertex, base[k]);
    EXPECT_EQ(s.BatchRanges[static_cast<std::size_t>(k)].FirstTriangle, k);
  }
  // Source refused Haus, so its placements are marked as not merged.
  for (int k = 3; k < 6; ++k) EXPECT_EQ(s.BatchRanges[static_cast<std::size_t>(k)].FirstTriangle, -1);
  ASSERT_NE(s.BatchIndices, nullptr);
  void* p = nullptr;
  ASSERT_EQ(s.BatchIndices->Lock(0, 0, &p, D3DLOCK_READONLY), D3D_OK);
  const auto* idx = static_cast<const std::uint16_t*>(p);
  // The sum is 59999, which still fits in 16 bits; counted from the same base, the third sign
  // would reach 89999 and wrap.
  EXPECT_EQ(idx[3 * 1 + 2], 30000 + 29999);  // second sign, relative to batch 0
  EXPECT_EQ(idx[3 * 2 + 0], 0);              // third sign, relative to its own batch
  EXPECT_EQ(idx[3 * 2 + 2], 29999);
  s.BatchIndices->Unlock();
  ASSERT_EQ(s.BatchVertices->Lock(0, 0, &p, D3DLOCK_READONLY), D3D_OK);
  const auto* v = static_cast<const float*>(p);
  // Counted in floats, 12 to a merged vertex, to reach the first vertex of the third sign.
  const std::size_t third = 60000 * 12;  // 48-byte vertices
  // The model's x of 2 times the scale of 2; the position is stored apart from it in the floats
  // that follow.
  EXPECT_EQ(v[third + 0], 4.0f);   // model x times the scale
  EXPECT_EQ(v[third + 3], 20.0f);  // the placement's position
  EXPECT_EQ(v[third + 4], 5.0f);
  // The source normal is (0, 0, 1): z becomes 0.67, and normalising brings it back to 1 because x
  // and y are zero.
  EXPECT_NEAR(v[third + 8], 1.0f, 1e-6f);  // normal z - 0.33, normalised
  s.BatchVertices->Unlock();
  // The merged models are freed and no longer drawn on their own.
  EXPECT_EQ(s.Objects[0].ModelIndex, -1);
  EXPECT_GE(s.Objects[1].ModelIndex, 0);
}

TEST_F(ScenarioLoadTest, GrassBufferSurvivesADeviceReset) {
  StartIn([](const std::string& root) { TinyFiles().Write(root); });
  ASSERT_TRUE(LoadScenario("Tiny", 1, 0));
  ASSERT_NE(GrassVertexBuffer, nullptr);
  EXPECT_EQ(Scenario.Grass.VertexBudget, 2048);
  plat::gfx::ForceCooperativeLevel(D3DERR_DEVICENOTRESET);
  // The first call finds the device not yet reset and reports it as not ready; the second finds it
  // usable again.
  EXPECT_FALSE(HandleDeviceLost());
  EXPECT_TRUE(HandleDeviceLost());
  ASSERT_NE(GrassVertexBuffer, nullptr);
  D3DVERTEXBUFFER_DESC desc;
  GrassVertexBuffer->GetDesc(&desc);
  // The new buffer must have its full size, 144 bytes for each of the 2048 in the budget, or
  // 294912 bytes.
  EXPECT_EQ(desc.Size, 2048u * 144u);
  // Direct3D 9 requires resources in the default pool to be released before a reset, so this
  // buffer has to be created anew afterwards.
  EXPECT_EQ(desc.Pool, D3DPOOL_DEFAULT);
}

}  // namespace

// The sample's start gantry spans the circuit just past the line: what the
// cars collide with are its posts beside the road and its beam high above it,
// so nothing solid stands on the road where they drive through (a car is less
// than 2 m high; the road is 5.5 m to each side of the gantry's middle).
TEST(SampleStartGantry, LeavesTheRoadUnderItClear) {
  testsupport::TempDir dir;
  ASSERT_TRUE(WriteSampleScenario(dir.Path()));
  const std::string path =
      (std::filesystem::path(dir.Path()) / "Scenarios" / kSampleScenarioName / "V1" / "Colli" / "Startz.cpo").string();
  std::unique_ptr<CollBase> shapes(LoadCpoShapes(path.c_str()));
  ASSERT_NE(shapes, nullptr);
  int boxes = 0;
  for (const CollBase* c = shapes.get(); c != nullptr; c = c->Next) {
    // Checked before the cast below, which is valid for a convex shape alone; the ASSERT ends the
    // test on another type.
    ASSERT_EQ(c->Type, kShapeConvex);
    const auto& box = static_cast<const Convex&>(*c);
    ASSERT_TRUE(box.IsBox);
    ++boxes;
    const Triple lo = c->LocalOffset - box.HalfExtents, hi = c->LocalOffset + box.HalfExtents;
    // Two ranges overlap when each begins before the other ends. A post from x = 6 to 7 fails the
    // first test and counts as beside the road.
    const bool overRoad = lo.x < 5.5f && hi.x > -5.5f;
    // Being over the road is allowed from a height of 2 upwards, which is how the beam passes.
    EXPECT_FALSE(overRoad && lo.y < 2.0f) << "shape " << boxes << " from (" << lo.x << ", " << lo.y << ") to (" << hi.x
                                          << ", " << hi.y << ") stands on the road";
  }
  // Without this, a file with too few shapes would pass, since the loop would find nothing on the
  // road.
  EXPECT_GE(boxes, 2) << "the posts";
}
