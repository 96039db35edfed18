// The sample scenario drawn by DrawScenario into an off-screen target from
// three places (the start line, above the village, at the pond) in clear
// weather and in rain. Each picture is saved as pictures/scenario-*.tga; the
// test finds the pixels where known sky, road, meadow and water lie and
// checks that they show their material's colour.
#include "graphics/TextureTestDevice.h"

#include "graphics/DeviceHooks.h"
#include "graphics/StdStuffContent.h"
#include "graphics/shaders/Shaders.h"
#include "models/DrawTestModels.h"
#include "models/StdModelContent.h"
#include "race/state/RaceState.h"
#include "support/Pictures.h"
#include "system/D3DMatrix.h"
#include "vehicles/Cars.h"
#include "world/ModelDrawList.h"
#include "world/SampleScenario.h"
#include "world/Scenario.h"
#include "world/ScenarioDraw.h"
#include "world/ShadowMapShade.h"
#include "world/Weather.h"
#include "support/ContentCache.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>

namespace {

constexpr int kWidth = 200, kHeight = 150;

struct Rgb {
  int r, g, b;
};
Rgb ToRgb(std::uint32_t p) {
  return {static_cast<int>((p >> 16) & 0xff), static_cast<int>((p >> 8) & 0xff), static_cast<int>(p & 0xff)};
}

// What a pixel of a material must look like.
enum class Look { Sky, Road, Meadow, Water, House };
::testing::AssertionResult Looks(Look look, Rgb c) {
  bool ok = false;
  const int spread = std::max({c.r, c.g, c.b}) - std::min({c.r, c.g, c.b});
  switch (look) {
    case Look::Sky:  // bright blue
      ok = c.b > c.r + 20 && c.b >= c.g && c.b > 120;
      break;
    case Look::Road:  // grey asphalt
      ok = spread < 40 && c.r < 200;
      break;
    case Look::Meadow:  // green
      ok = c.g > c.r && c.g > c.b;
      break;
    case Look::Water:  // the sky's blue mirrored, darker than the sky
      ok = c.b > c.r && c.b > 40;
      break;
    case Look::House:  // light plaster, not the meadow's green
      ok = c.r > 130 && c.g > 120 && c.r + 10 >= c.g;
      break;
  }
  if (ok) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "pixel (" << c.r << ", " << c.g << ", " << c.b << ")";
}

struct Probe {
  Look What;
  Triple Point;  // a world point (units) on that material
};

struct View {
  const char* Name;
  Triple Eye;
  Triple Target;
  std::vector<Probe> Probes;
  std::vector<std::pair<Look, std::pair<int, int>>> Pixels;  // fixed pixels (sky)
};

class ScenarioDrawTest : public TextureDeviceTest {
 protected:
  void SetUp() override {
    savedRaceType_ = RaceType;
    RaceType = 1;
    savedCamera_ = CurrentCamera;
    ScenarioWeather = ScenarioWeatherRecord{};
    ScenarioWeather.VariantFixed = 1;
    ScenarioWeather.Version = 1;
  }
  void TearDown() override {
    UnloadScenario();
    if (target_) target_->Release();
    if (surface_) surface_->Release();
    if (depth_) depth_->Release();
    target_ = nullptr;
    surface_ = depth_ = nullptr;
    CurrentCamera = savedCamera_;
    RaceType = savedRaceType_;
    ScenarioWeather = ScenarioWeatherRecord{};
    SetWeather();
    TextureDeviceTest::TearDown();
  }

  void Load(int weather, int width = kWidth, int height = kHeight) {
    width_ = width;
    height_ = height;
    ASSERT_TRUE(testsupport::WriteCached(WriteSampleScenario, dir_.Path()));
    ASSERT_TRUE(testsupport::WriteCached(WriteStdModelContent, dir_.Path()));
    Start(true, width_, height_);
    ConfigSettings.GrassDetail = 2;
    ConfigSettings.ViewDistLevel = 0;
    ScenarioWeather.Weather = weather;
    SetWeather();
    ASSERT_TRUE(LoadScenario(kSampleScenarioName, 1, 0));
    IDirect3DDevice9* dev = Dev();
    ASSERT_EQ(dev->CreateTexture(width_, height_, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT,
                                 &target_, nullptr),
              D3D_OK);
    ASSERT_EQ(target_->GetSurfaceLevel(0, &surface_), D3D_OK);
    ASSERT_EQ(dev->CreateDepthStencilSurface(width_, height_, D3DFMT_D24S8, D3DMULTISAMPLE_NONE, 0, TRUE, &depth_,
                                             nullptr),
              D3D_OK);
  }

  void Aim(const Triple& eye, const Triple& target) {
    cam_ = Camera{};
    cam_.Position = eye;
    const Triple d = target - eye;
    LookAtMatrix3(cam_.Orientation, d.x, d.y, d.z);
    cam_.NearDistance = 1.0f;
    cam_.BaseViewWidth = 2.0f;
    cam_.Viewport = D3DVIEWPORT9{0, 0, static_cast<DWORD>(width_), static_cast<DWORD>(height_), 0.0f, 1.0f};
    cam_.ViewportWidth = cam_.ScreenWidth = width_;
    cam_.ViewportHeight = cam_.ScreenHeight = height_;
    BuildProjectionMatrix(cam_.Projection, cam_, false);
    UpdateCameraFrustum(cam_);
    CurrentCamera = &cam_;
  }

  std::vector<std::uint32_t> Draw() {
    IDirect3DDevice9* dev = Dev();
    dev->SetRenderTarget(0, surface_);
    dev->SetDepthStencilSurface(depth_);
    BeginFrame();
    GraphicsDevice.TriangleCounter = 0;
    DrawScenario(true);
    std::vector<std::uint32_t> px = ReadBack(dev, 0, 0, width_, height_);
    EndFrame();
    return px;
  }

  // Pixel of a world point in the last drawn view, false when behind or outside.
  bool PixelOf(const Triple& p, int& x, int& y) const {
    const D3DMATRIX& m = SceneCamera.ViewProjection;
    const float cx = p.x * m._11 + p.y * m._21 + p.z * m._31 + m._41;
    const float cy = p.x * m._12 + p.y * m._22 + p.z * m._32 + m._42;
    const float cw = p.x * m._14 + p.y * m._24 + p.z * m._34 + m._44;
    if (cw <= 0.0f) return false;
    x = static_cast<int>((cx / cw + 1.0f) * 0.5f * width_);
    y = static_cast<int>((1.0f - cy / cw) * 0.5f * height_);
    return x >= 0 && y >= 0 && x < width_ && y < height_;
  }

  Triple Ground(float x, float z, float up = 0.0f) const { return Triple(x, SampleTerrainHeight(x, z) + up, z); }

  void CheckViews(const char* weatherName) {
    const std::vector<Triple> line = SampleCircuitLine();
    ASSERT_GT(line.size(), 40u);
    const Triple start = line[2];
    // The road runs on from the start; the probe is the first centre point 15 m on.
    std::size_t k = 3;
    while (k + 1 < line.size() && (line[k] - start).Length() < 150.0f) ++k;
    const Triple onRoad = line[k];
    Triple dir = onRoad - start;
    dir.y = 0;
    dir = dir.Normalized();
    const Triple ahead = start + dir * 1000.0f;
    const Triple side = dir.Cross(Triple(0, 1, 0)).Normalized();
    std::vector<View> views;
    // The start line: eye 1.5 m above the road, looking down the straight.
    views.push_back({"start",
                     start + Triple(0, 15, 0),
                     ahead + Triple(0, 15, 0),
                     {{Look::Road, onRoad + side * 25.0f},
                      {Look::Meadow, Ground(start.x + dir.x * 500 + side.x * 200, start.z + dir.z * 500 + side.z * 200)},
                      {Look::Meadow, Ground(start.x + dir.x * 500 - side.x * 200, start.z + dir.z * 500 - side.z * 200)}},
                     {{Look::Sky, {kWidth / 2, 4}}}});
    // Above the village, looking down onto its streets.
    views.push_back({"town",
                     Ground(-1000, -2600, 900),
                     Ground(-1000, -1100),
                     {{Look::Road, Ground(-500, -1100)}, {Look::House, NearestHouse(Triple(-1000, 0, -1600))}},
                     {}});
    // At the pond's south shore, looking across the water.
    views.push_back({"pond",
                     Ground(-300, 850, 150),
                     Triple(-300, WaterLevel(), 1500),
                     {{Look::Water, Triple(-300, 0, 1500)}, {Look::Water, Triple(-150, 0, 1600)}},
                     {}});
    for (View& v : views) {
      Aim(v.Eye, v.Target);
      const std::vector<std::uint32_t> px = Draw();
      const std::string name = std::string("scenario-") + v.Name + "-" + weatherName;
      testsupport::SavePicture(name, kWidth, kHeight, px);
      std::printf("%s: %d cells, %d chunks, %d level draws, %d level triangles, %d objects, %d batch draws, "
                  "%u model triangles\n",
                  name.c_str(), ScenarioDrawStatistics.VisibleCells, ScenarioDrawStatistics.Chunks,
                  ScenarioDrawStatistics.LevelDrawCalls, ScenarioDrawStatistics.LevelTriangles,
                  ScenarioDrawStatistics.Objects, ScenarioDrawStatistics.BatchDrawCalls,
                  GraphicsDevice.TriangleCounter);
      EXPECT_GT(ScenarioDrawStatistics.LevelDrawCalls, 0) << name;
      for (const Probe& p : v.Probes) {
        Triple point = p.Point;
        if (p.What == Look::Water) point.y = WaterLevel();
        int x = 0, y = 0;
        ASSERT_TRUE(PixelOf(point, x, y)) << name << " point " << point.x << ", " << point.y << ", " << point.z
                                          << " eye " << v.Eye.x << ", " << v.Eye.y << ", " << v.Eye.z;
        EXPECT_TRUE(Looks(p.What, ToRgb(px[static_cast<std::size_t>(y * kWidth + x)])))
            << name << " at " << x << ", " << y;
      }
      for (const auto& [look, xy] : v.Pixels)
        EXPECT_TRUE(Looks(look, ToRgb(px[static_cast<std::size_t>(xy.second * kWidth + xy.first)])))
            << name << " at " << xy.first << ", " << xy.second;
    }
  }

  // The middle of the house model placed nearest to p (the models drawn after
  // trees and merged batches must show).
  Triple NearestHouse(const Triple& p) const {
    const int house = SampleObjectIndex("Haus_A");
    Triple best(0, 0, 0);
    float bestDistance = 1e30f;
    for (const ObjectPlacement& q : Scenario.Placements) {
      if (q.Object != house) continue;
      const float d = (Triple(q.Position.x, 0, q.Position.z) - Triple(p.x, 0, p.z)).Length();
      if (d < bestDistance) {
        bestDistance = d;
        best = q.Position + Triple(0, 30, 0);
      }
    }
    return best;
  }

  // Height of the water triangles (the level's kind-20 material).
  float WaterLevel() const {
    const ScenarioRecord& s = Scenario;
    for (const LevelCell& cell : s.Grid.Cells) {
      for (int q = cell.FirstQuadChunk; q < cell.FirstQuadChunk + cell.QuadChunkCount; ++q) {
        const QuadChunk& c = s.QuadChunks[static_cast<std::size_t>(q)];
        if (!IsWaterMaterial(s.TexChunks[static_cast<std::size_t>(c.TexChunk)].Material)) continue;
        const std::uint16_t i = s.Indices[static_cast<std::size_t>(c.FirstTriangle) * 3];
        return s.Slots[cell.GeometrySlot].Vertices[i].Y;
      }
    }
    return 0.0f;
  }

  IDirect3DTexture9* target_ = nullptr;
  IDirect3DSurface9* surface_ = nullptr;
  IDirect3DSurface9* depth_ = nullptr;
  int width_ = kWidth, height_ = kHeight;
  Camera cam_;
  Camera* savedCamera_ = nullptr;
  std::int32_t savedRaceType_ = 0;
};

TEST_F(ScenarioDrawTest, SampleInClearWeather) {
  Load(0);
  CheckViews("clear");
}

TEST_F(ScenarioDrawTest, SampleInRain) {
  Load(3);
  ASSERT_NE(RainParticles.Vertices, nullptr);
  EXPECT_EQ(WeatherRangeCap, 1);
  CheckViews("rain");
}

}  // namespace

namespace {

// The sky dome drawn behind what is there already (as the scenario draw does
// after the opaque level geometry): where the depth still holds the cleared
// value it shows the dome as drawn first, with the colour-space state of the
// dome's own turn; where anything lies nearer, even by the depth buffer's
// last step, the pixel stays; afterwards the device holds the state it had.
TEST_F(ScenarioDrawTest, SkyDomeBehindFillsOnlyTheClearedDepth) {
  Load(0);
  const std::vector<Triple> line = SampleCircuitLine();
  ASSERT_GT(line.size(), 3u);
  const Triple eye = line[2] + Triple(0, 15, 0);
  Aim(eye, eye + Triple(1000, 250, 0));  // up at the sky over the horizon
  Draw();  // the scene camera of this view
  IDirect3DDevice9* dev = Dev();
  const DWORD kTurnMask = 0x1, kLaterMask = 0x10000;  // sRGB reads on the sky texture, then sRGB writes
  const D3DCOLOR kClear = D3DCOLOR_XRGB(0, 0, 0), kNear = D3DCOLOR_XRGB(255, 0, 0);
  const D3DRECT left{0, 0, kWidth / 2, kHeight};
  auto begin = [&] {
    dev->SetRenderTarget(0, surface_);
    dev->SetDepthStencilSurface(depth_);
    BeginFrame();
    dev->SetViewport(&cam_.Viewport);
    dev->SetRenderState(D3DRS_ZENABLE, TRUE);
    dev->SetRenderState(D3DRS_ZFUNC, D3DCMP_LESSEQUAL);
    dev->SetRenderState(D3DRS_CULLMODE, D3DCULL_CCW);
    dev->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, kClear, 1.0f, 0);
  };
  // The dome drawn first, with its turn's state.
  begin();
  SetSrgbMask(kTurnMask);
  DrawSkyDome();
  const std::vector<std::uint32_t> first = ReadBack(dev, 0, 0, kWidth, kHeight);
  SetSrgbMask(0);
  EndFrame();
  // The dome drawn behind: the left half holds something one depth step nearer than the cleared depth.
  begin();
  dev->Clear(1, &left, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, kNear, 1.0f - 1.0f / 16777215.0f, 0);
  SetSrgbMask(kTurnMask);
  const SkyDomeState turn = SkyDomeStateNow();
  SetSrgbMask(kLaterMask);
  dev->SetSamplerState(0, D3DSAMP_ADDRESSV, D3DTADDRESS_CLAMP);
  D3DVIEWPORT9 before{};
  dev->GetViewport(&before);
  DrawSkyDome(&turn);
  const std::vector<std::uint32_t> behind = ReadBack(dev, 0, 0, kWidth, kHeight);
  D3DVIEWPORT9 after{};
  dev->GetViewport(&after);
  DWORD addressV = 0;
  dev->GetSamplerState(0, D3DSAMP_ADDRESSV, &addressV);
  const DWORD maskAfter = GraphicsDevice.SrgbMask;
  SetSrgbMask(0);
  EndFrame();
  testsupport::SavePicture("scenario-sky-behind", kWidth, kHeight, behind);
  int sky = 0, kept = 0, differ = 0;
  for (int y = 0; y < kHeight; ++y)
    for (int x = 0; x < kWidth; ++x) {
      const std::size_t i = static_cast<std::size_t>(y * kWidth + x);
      if (x < kWidth / 2) {
        kept += (behind[i] & 0xFFFFFFu) == (kNear & 0xFFFFFFu);
      } else {
        differ += behind[i] != first[i];
        sky += (first[i] & 0xFFFFFFu) != (kClear & 0xFFFFFFu);
      }
    }
  EXPECT_GT(sky, kWidth * kHeight / 4) << "the view shows too little sky to tell";
  EXPECT_EQ(differ, 0) << "pixels of the right half differ from the dome drawn first";
  EXPECT_EQ(kept, kWidth / 2 * kHeight) << "the dome drew over nearer pixels";
  EXPECT_EQ(maskAfter, kLaterMask);
  EXPECT_EQ(addressV, static_cast<DWORD>(D3DTADDRESS_CLAMP));
  EXPECT_EQ(after.MinZ, before.MinZ);
  EXPECT_EQ(after.MaxZ, before.MaxZ);
}

}  // namespace

namespace {

// Unloading releases every device resource the load made; a second unload
// releases nothing more (the device's reference count stays put).
TEST_F(ScenarioDrawTest, PrewarmThenUnloadTwice) {
  Load(3);
  Aim(Triple(0, 500, -3000), Triple(0, 0, 0));
  PrewarmResources();
  ASSERT_NE(SkyDome.Vertices, nullptr);
  ASSERT_NE(SkyDome.CloudTexture, nullptr);
  IDirect3DDevice9* dev = Dev();
  dev->AddRef();
  const auto loaded = dev->Release();
  UnloadScenario();
  dev->AddRef();
  const auto once = dev->Release();
  EXPECT_LT(once, loaded);
  EXPECT_EQ(SkyDome.Vertices, nullptr);
  EXPECT_EQ(SkyDome.Indices, nullptr);
  EXPECT_EQ(SkyDome.CloudTexture, nullptr);
  EXPECT_EQ(RainParticles.Vertices, nullptr);
  EXPECT_EQ(GrassVertexBuffer, nullptr);
  EXPECT_STREQ(Scenario.Name, "nix");
  EXPECT_EQ(SceneMovingObjectCount, 0);
  UnloadScenario();
  dev->AddRef();
  EXPECT_EQ(dev->Release(), once);
  // Drawing without a scenario draws nothing and does not fail.
  const std::vector<std::uint32_t> px = Draw();
  EXPECT_EQ(ScenarioDrawStatistics.LevelDrawCalls, 0);
  EXPECT_EQ(ModelDrawList.Count, 0);
}

}  // namespace

namespace {

// Every material kind the level draw binds has its pixel program, and the
// rain its vertex program.
TEST_F(ScenarioDrawTest, EveryLevelProgramExists) {
  Start(false, 32, 32);
  for (int kind = 0; kind < kLevelShaderKindCount; ++kind) {
    const LevelKindState s = LevelMaterialKind(kind, LevelKindState{});
    ASSERT_GE(s.Shader, 0);
    ASSERT_LT(s.Shader, kLevelShaderKindCount);
    EXPECT_NE(LevelPixelShaders[s.Shader], nullptr) << "kind " << kind;
  }
  EXPECT_NE(LevelVertexShader, nullptr);
  EXPECT_NE(RainVertexShader, nullptr);
  EXPECT_NE(SkyVertexShader, nullptr);
  EXPECT_NE(GrassVertexShader, nullptr);
  EXPECT_NE(BillboardVertexShader, nullptr);
}

}  // namespace

namespace {

// Trees and models drawn in the second pass alternate, as when a replay's
// trackside camera sees cars between the trees: a see-through quad stands
// just beyond every third tree, so that runs of trees follow a model that
// bound its own buffers and programs. The first leaves after the model must
// bind theirs again; drawn from the model's buffers their indices lie
// outside its range and the layer refuses the draw.
TEST_F(ScenarioDrawTest, LeavesAfterASeeThroughModelUseTheTreeBuffers) {
  Load(0);
  const int birch = SampleObjectIndex("B_Birke"), fir = SampleObjectIndex("B_Tanne");
  std::vector<Triple> trees, others;
  for (const ObjectPlacement& p : Scenario.Placements)
    (p.Object == birch || p.Object == fir ? trees : others).push_back(p.Position);
  ASSERT_GT(trees.size(), 10u);
  // In the densest wood, away from other objects, so that the nearest
  // entries of the walk are runs of trees.
  const auto flat = [](const Triple& a, const Triple& b) { return Triple(a.x - b.x, 0, a.z - b.z).Length(); };
  std::size_t best = 0;
  int bestCount = -1;
  for (std::size_t i = 0; i < trees.size(); ++i) {
    if (std::any_of(others.begin(), others.end(), [&](const Triple& o) { return flat(o, trees[i]) < 800.0f; }))
      continue;
    const int n = static_cast<int>(
        std::count_if(trees.begin(), trees.end(), [&](const Triple& t) { return flat(t, trees[i]) < 600.0f; }));
    if (n > bestCount) {
      bestCount = n;
      best = i;
    }
  }
  ASSERT_GE(bestCount, 6);
  Triple centre(0, 0, 0);
  for (const Triple& t : trees)
    if (flat(t, trees[best]) < 600.0f) centre = centre + t * (1.0f / static_cast<float>(bestCount));
  Triple out = Triple(trees[best].x - centre.x, 0, trees[best].z - centre.z);
  out = out.Length() > 1.0f ? out.Normalized() : Triple(0, 0, -1);
  const Triple eye = Ground(trees[best].x + out.x * 150.0f, trees[best].z + out.z * 150.0f, 80.0f);
  Aim(eye, Triple(centre.x, eye.y - 40.0f, centre.z));

  int slot = 0;
  while (slot < kMaxModels && Models[slot]) ++slot;
  ASSERT_LT(slot, kMaxModels);
  PutQuadModel(slot, {{0, 0, 0, 15, TestMaterial(1, 1)}});
  const std::unique_ptr<int, void (*)(int*)> freed(&slot, [](int* m) { FreeModel(*m); });
  ASSERT_GT(Models[slot]->BlendedPartCount, 0);
  std::vector<Triple> seen;
  for (const Triple& t : trees) {
    const Triple d = t - eye;
    if (d.Dot(cam_.ViewAxis) > 0.0f && d.Length() < 6000.0f) seen.push_back(t);
  }
  std::sort(seen.begin(), seen.end(),
            [&](const Triple& a, const Triple& b) { return (a - eye).Length() < (b - eye).Length(); });
  int queued = 0;
  for (std::size_t k = 0; k < seen.size() && queued < 400; k += 3) {
    const Triple d = seen[k] - eye;
    const Triple beyond = seen[k] + d.Normalized() * 4.0f + Triple(0, 30, 0);
    if (QueueModelInstance(nullptr, slot, beyond.x, beyond.y, beyond.z, 1.0f, Matrix3::Identity(), 0.0f, 0.0f,
                           nullptr, 0, 0, 0) >= 0)
      ++queued;
  }
  ASSERT_GT(queued, 3);

  const int refusedBefore = plat::gfx::RefusedDraws(Dev());
  const std::vector<std::uint32_t> px = Draw();
  testsupport::SavePicture("scenario-trees-between-see-through-models", kWidth, kHeight, px);
  EXPECT_GT(ScenarioDrawStatistics.Objects, queued);
  EXPECT_EQ(plat::gfx::RefusedDraws(Dev()) - refusedBefore, 0) << plat::gfx::LastError();
}

}  // namespace

namespace {

// Columns of a picture in which the sky shows below the ground. Seen from a
// camera above ground without holes, a ray that passes under ground seen
// higher up in the same column meets the ground first: the sky can only
// show above all the ground of a column (the water of the pond, which
// mirrors the sky, must not be in view).
int ColumnsWithSkyBelowGround(const std::vector<std::uint32_t>& px, int width, int height) {
  int columns = 0;
  for (int x = 0; x < width; ++x) {
    bool sky = false;
    for (int y = height - 1; y >= 0; --y) {
      const Rgb c = ToRgb(px[static_cast<std::size_t>(y * width + x)]);
      if (c.b > c.g + 10) {
        sky = true;
      } else if (sky && c.g > c.b + 10) {
        ++columns;
        break;
      }
    }
  }
  return columns;
}

// The level's edge seen from high over the valley (near its edges, and from
// over its middle across the wooded hills) and from a trackside camera by the
// circuit's east bend, looking out over the border cells and the copies of
// them the draw repeats to the horizon. Saved as
// pictures/scenario-horizon-*.tga to look at: the ground runs on into the
// haze, without strips of ground with the sky between them.
TEST_F(ScenarioDrawTest, HorizonOverTheLevelsEdge) {
  Load(0, 400, 300);
  const int w = Scenario.Grid.Width, h = Scenario.Grid.Height;
  ASSERT_GE(w, 4);
  ASSERT_GE(h, 4);
  // The valley's edges: the border cells lie beyond them.
  const float east = static_cast<float>(w / 2 - 1) * kLevelCellSize, north = static_cast<float>(h / 2 - 1) * kLevelCellSize;
  const std::vector<Triple> line = SampleCircuitLine();
  ASSERT_FALSE(line.empty());
  const Triple bend = *std::max_element(line.begin(), line.end(), [](const Triple& a, const Triple& b) { return a.x < b.x; });
  struct Shot {
    const char* Name;
    Triple Eye, Target;
    float Zoom;
    bool PondOutOfView = true;
  };
  const Triple eastEye = Ground(east - 1536, 0, 1500), westEye = Ground(-east + 1024, north - 1024, 1500);
  const Triple southEye = Ground(0, -north + 1536, 1500), trackside = bend + Triple(0, 18, 0);
  const Triple middleEye = Ground(-500, -500, 2500);
  const Shot shots[] = {
      {"east", eastEye, Triple(east + 6 * 1024, eastEye.y - 1400, 0), 1.0f},
      {"north-west", westEye, Triple(-east - 4096, westEye.y - 1400, north + 4096), 1.0f},
      {"south", southEye, Triple(0, southEye.y - 1400, -north - 6 * 1024), 1.0f},
      {"trackside", trackside, trackside + Triple(5000, 0, 1000), 3.0f},
      {"valley", middleEye, Triple(-east - 4096, 0, north + 4096), 1.0f, false},
  };
  for (const Shot& s : shots) {
    Aim(s.Eye, s.Target);
    cam_.NearDistance = s.Zoom;
    BuildProjectionMatrix(cam_.Projection, cam_, false);
    UpdateCameraFrustum(cam_);
    const std::vector<std::uint32_t> px = Draw();
    const std::string name = std::string("scenario-horizon-") + s.Name;
    testsupport::SavePicture(name, width_, height_, px);
    std::printf("%s: eye (%.0f, %.0f, %.0f), %d cells, %d level triangles\n", name.c_str(), s.Eye.x, s.Eye.y, s.Eye.z,
                ScenarioDrawStatistics.VisibleCells, ScenarioDrawStatistics.LevelTriangles);
    EXPECT_GT(ScenarioDrawStatistics.LevelDrawCalls, 0) << name;
    if (!s.PondOutOfView) continue;
    const int holes = ColumnsWithSkyBelowGround(px, width_, height_);
    std::printf("%s: %d of %d columns with the sky below the ground\n", name.c_str(), holes, width_);
    EXPECT_EQ(holes, 0) << name;
  }
}

}  // namespace
