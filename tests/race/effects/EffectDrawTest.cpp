// The effect passes drawn into an off-screen target at a known camera: the
// camera sits at the origin looking along +z with a 90-degree view, so a
// point (x, y, z) lands on pixel (32 + 32 x / z, 32 - 32 y / z) of the 64 x 64
// target. Each test saves its picture under pictures/.
#include "graphics/GfxTestWindow.h"
#include "graphics/GraphicsDevice.h"
#include "graphics/DeviceHooks.h"
#include "graphics/TgaFile.h"
#include "race/effects/RaceEffects.h"
#include "race/RaceSession.h"
#include "race/state/RaceState.h"
#include "support/Spawn.h"
#include "support/Pictures.h"
#include "system/Camera.h"
#include "system/Config.h"
#include "system/D3DMatrix.h"
#include "system/GameRandom.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <vector>

namespace {

constexpr int kSize = 64;
constexpr D3DCOLOR kBackground = 0xFF0000C8u;  // blue 200

struct Rgb {
  int r, g, b;
};

class EffectDraw : public ::testing::Test {
 protected:
  void SetUp() override {
    d3d = Direct3DCreate9(D3D_SDK_VERSION);
    ASSERT_NE(d3d, nullptr);
    dev = MakeTestDevice(d3d, kSize, kSize);
    ASSERT_NE(dev, nullptr) << plat::gfx::LastError();
    GraphicsDevice.Device = dev;
    ASSERT_EQ(CreateShaders(), S_OK);
    CreateDynamicBuffers();
    ASSERT_NE(GraphicsDevice.DynamicVerticesA, nullptr);
    ASSERT_EQ(dev->CreateTexture(kSize, kSize, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &target,
                                 nullptr),
              D3D_OK);
    ASSERT_EQ(target->GetSurfaceLevel(0, &surface), D3D_OK);
    dev->SetRenderTarget(0, surface);
    dev->SetDepthStencilSurface(nullptr);
    dev->SetRenderState(D3DRS_ZENABLE, FALSE);
    dev->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    dev->SetRenderState(D3DRS_FOGENABLE, FALSE);
    dev->Clear(0, nullptr, D3DCLEAR_TARGET, kBackground, 1.0f, 0);

    // White textures for every effect: what shows is the effect's own colour.
    auto& g = GraphicsDevice;
    for (IDirect3DTexture9** t : {&g.Particles[1], &g.LensFlare, &g.SkidMarks, &g.Sparks, &g.WaterDrops, &g.Stones})
      *t = White();

    cam.Position = Triple(0, 0, 0);
    cam.Orientation = Matrix3::Identity();
    cam.NearDistance = 1.0f;
    cam.BaseViewWidth = 2.0f;
    cam.Viewport = D3DVIEWPORT9{0, 0, kSize, kSize, 0.0f, 1.0f};
    cam.ViewportWidth = cam.ScreenWidth = kSize;
    cam.ViewportHeight = cam.ScreenHeight = kSize;
    D3DMATRIX view, proj;
    BuildProjectionMatrix(proj, cam, true);
    MakeViewMatrix(view, cam);
    dev->SetTransform(D3DTS_VIEW, &view);
    dev->SetTransform(D3DTS_PROJECTION, &proj);
    UpdateCameraFrustum(cam);
    savedCamera = CurrentCamera;
    CurrentCamera = &cam;

    ViewportCount = 1;
    RaceTime = 0.0f;
    ReplayMode = 0;
    EffectQuadCount = 0;
    ResetRaceEffects();
    for (auto& drawn : CarDrawnInViewport) drawn = 1;
  }

  void TearDown() override {
    if (!saved_) SavePicture();
    CurrentCamera = savedCamera;
    RaceEffectSources = RaceEffectSourcesRecord{};
    for (auto& drawn : CarDrawnInViewport) drawn = 0;
    auto& g = GraphicsDevice;
    for (IDirect3DTexture9** t : {&g.Particles[1], &g.LensFlare, &g.SkidMarks, &g.Sparks, &g.WaterDrops, &g.Stones})
      *t = nullptr;
    ResetRaceEffects();
    if (!dev) {
      if (d3d) d3d->Release();
      return;
    }
    for (DWORD s = 0; s < 16; ++s) dev->SetTexture(s, nullptr);
    dev->SetStreamSource(0, nullptr, 0, 0);
    dev->SetVertexDeclaration(nullptr);
    dev->SetVertexShader(nullptr);
    dev->SetPixelShader(nullptr);
    IDirect3DSurface9* back = nullptr;
    if (SUCCEEDED(dev->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &back))) {
      dev->SetRenderTarget(0, back);
      back->Release();
    }
    if (surface) surface->Release();
    if (target) target->Release();
    for (IDirect3DTexture9* t : textures) t->Release();
    ReleaseDynamicBuffers();
    ReleaseShaders();
    GraphicsDevice.Device = nullptr;
    EXPECT_EQ(dev->Release(), 0u);
    d3d->Release();
  }

  IDirect3DTexture9* White() {
    IDirect3DTexture9* tex = nullptr;
    EXPECT_EQ(dev->CreateTexture(1, 1, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &tex, nullptr), D3D_OK);
    D3DLOCKED_RECT lr;
    EXPECT_EQ(tex->LockRect(0, &lr, nullptr, 0), D3D_OK);
    const std::uint32_t white = 0xFFFFFFFFu;
    std::memcpy(lr.pBits, &white, 4);
    tex->UnlockRect(0);
    textures.push_back(tex);
    return tex;
  }

  std::uint32_t Raw(int x, int y) {
    std::uint32_t p = 0;
    EXPECT_TRUE(plat::gfx::ReadRenderTarget(dev, x, y, 1, 1, &p));
    return p;
  }
  Rgb Pixel(int x, int y) {
    const std::uint32_t p = Raw(x, y);
    return Rgb{static_cast<int>((p >> 16) & 0xFF), static_cast<int>((p >> 8) & 0xFF), static_cast<int>(p & 0xFF)};
  }
  static ::testing::AssertionResult Near(const Rgb& got, const Rgb& want, int tol = 3) {
    if (std::abs(got.r - want.r) <= tol && std::abs(got.g - want.g) <= tol && std::abs(got.b - want.b) <= tol)
      return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "got (" << got.r << ", " << got.g << ", " << got.b << ") want ("
                                         << want.r << ", " << want.g << ", " << want.b << ")";
  }

  // Saves the target as it is now, four times enlarged so that a person can
  // judge it, named after the test (and the suffix). Tests call it at the
  // moment the picture shows what they check; otherwise it is taken at the end.
  void SavePicture(const char* suffix = "") {
    saved_ = true;
    if (!dev || !surface) return;
    std::vector<std::uint32_t> px(kSize * kSize);
    if (!plat::gfx::ReadRenderTarget(dev, 0, 0, kSize, kSize, px.data())) return;
    SaveEnlarged(px, kSize, kSize, suffix);
  }
  static void SaveEnlarged(const std::vector<std::uint32_t>& px, int width, int height, const char* suffix) {
    constexpr int kZoom = 4;
    std::vector<std::uint32_t> big(static_cast<std::size_t>(width * kZoom * height * kZoom));
    for (int y = 0; y < height * kZoom; ++y)
      for (int x = 0; x < width * kZoom; ++x)
        big[static_cast<std::size_t>(y * width * kZoom + x)] = px[static_cast<std::size_t>((y / kZoom) * width + x / kZoom)];
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    const std::string name = std::string(info->test_suite_name()) + "_" + info->name() + suffix;
    testsupport::SavePicture(name, width * kZoom, height * kZoom, big);
  }

  GfxTestWindow window;
  IDirect3D9* d3d = nullptr;
  IDirect3DDevice9* dev = nullptr;
  IDirect3DTexture9* target = nullptr;
  IDirect3DSurface9* surface = nullptr;
  std::vector<IDirect3DTexture9*> textures;
  Camera cam;
  Camera* savedCamera = nullptr;
  bool saved_ = false;

  // The six faces of the environment cube side by side (in the cube's face
  // order), saved as the test's picture; the target is put back.
  void SaveCubeFaces() {
    IDirect3DCubeTexture9* cube = GraphicsDevice.EnvironmentCube;
    D3DSURFACE_DESC desc{};
    ASSERT_EQ(cube->GetLevelDesc(0, &desc), D3D_OK);
    const int side = static_cast<int>(std::min<UINT>(desc.Width, 64));
    std::vector<std::uint32_t> strip(static_cast<std::size_t>(side * 6 * side));
    std::vector<std::uint32_t> face(static_cast<std::size_t>(side * side));
    for (int f = 0; f < 6; ++f) {
      IDirect3DSurface9* s = nullptr;
      ASSERT_EQ(cube->GetCubeMapSurface(static_cast<D3DCUBEMAP_FACES>(f), 0, &s), D3D_OK);
      dev->SetRenderTarget(0, s);
      EXPECT_TRUE(plat::gfx::ReadRenderTarget(dev, 0, 0, side, side, face.data()));
      s->Release();
      for (int y = 0; y < side; ++y)
        for (int x = 0; x < side; ++x)
          strip[static_cast<std::size_t>(y * side * 6 + f * side + x)] = face[static_cast<std::size_t>(y * side + x)];
    }
    dev->SetRenderTarget(0, surface);
    saved_ = true;
    SaveEnlarged(strip, side * 6, side, "");
  }
};

// A smoke particle 30 units ahead: its colour is added in full, the blue
// behind it is kept by the inverse of alpha 168 (0.66 of 255).
TEST_F(EffectDraw, ParticleAddsItsColourOverTheSceneByItsAlpha) {
  SpawnParticle(0, -2, 30, 0, 0, 0, 3, 0, 10, 0xC86400, kParticleSmoke);
  DrawEffects();
  EXPECT_EQ(EffectQuadCount, 1);
  // Centred 0.666 x 3 above its position: at (0, 0, 30), the middle pixel.
  EXPECT_TRUE(Near(Pixel(32, 32), Rgb{200, 100, 200 * 87 / 255}));
  EXPECT_TRUE(Near(Pixel(4, 4), Rgb{0, 0, 200}, 0));
}

// Closer than 20 units a particle is not drawn; at 25 it has half its alpha.
TEST_F(EffectDraw, NearParticlesFadeOut) {
  SpawnParticle(-10, -2, 15, 0, 0, 0, 2, 0, 10, 0x00FF00, kParticleSmoke);  // 18 units away: not drawn
  // 25 units away, centred (0.666 x 2 above) on the middle pixel.
  SpawnParticle(0, -1.332f, std::sqrt(625.0f - 1.332f * 1.332f), 0, 0, 0, 2, 0, 10, 0xFF0000, kParticleSmoke);
  DrawEffects();
  EXPECT_EQ(EffectQuadCount, 1);
  EXPECT_NEAR(Particles.Entries[1].Distance, 25.0f, 1e-3f);
  const int alpha = 84;  // 168 x 0.5
  EXPECT_TRUE(Near(Pixel(32, 32), Rgb{255, 0, 200 * (255 - alpha) / 255}));
  EXPECT_TRUE(Near(Pixel(11, 32), Rgb{0, 0, 200}, 0));
}

// Sorted back to front: the nearer particle is drawn last, so its colour is
// on top where the two overlap, whatever their order in the table.
TEST_F(EffectDraw, NearerParticlesAreDrawnOverFartherOnes) {
  SpawnParticle(0, -2, 30, 0, 0, 0, 3, 0, 10, 0x00FF00, kParticleSmoke);   // near, first in the table
  SpawnParticle(0, -4, 60, 0, 0, 0, 6, 0, 10, 0xFF0000, kParticleSmoke);   // far
  DrawEffects();
  // Far red first: (255, 0, 200 x 87/255); then near green over it.
  const int keep = 87;
  EXPECT_TRUE(Near(Pixel(32, 32), Rgb{255 * keep / 255, 255, 200 * keep / 255 * keep / 255}, 4));
}

// Live particles all behind the camera: nothing is drawn, and the pass
// closes the vertex cursor (what earlier passes wrote stays counted).
TEST_F(EffectDraw, APassWithNothingToDrawResetsTheVertexCursor) {
  SpawnParticle(0, -2, -30, 0, 0, 0, 3, 0, 10, 0xC86400, kParticleSmoke);
  ASSERT_GT(Particles.Live, 0);
  DynamicCursor& c = GraphicsDevice.DynamicVertexCursor;
  std::uint8_t stale[4] = {};
  c.StartOffset = 12;
  c.Count = 6;
  c.WritePtr = stale;
  DrawEffects();
  EXPECT_EQ(EffectQuadCount, 0);
  EXPECT_EQ(c.WritePtr, nullptr);
  EXPECT_EQ(c.Count, 0);
  EXPECT_EQ(c.StartOffset, 18);
  EXPECT_TRUE(Near(Pixel(32, 32), Rgb{0, 0, 200}, 0));
  c = DynamicCursor{};
}

// The frame draws at most 2048 particles over all its viewports.
TEST_F(EffectDraw, FrameBudgetIsSharedByTheViewports) {
  // A grid 40 units ahead, one unit apart: the first row is drawn.
  for (int i = 0; i < kParticleCapacity; ++i)
    SpawnParticle(static_cast<float>(i % 64) - 32, static_cast<float>(i / 64) - 16, 40, 0, 0, 0, 1.0f, 0, 10,
                  0xFFFFFF, kParticleSmoke);
  EffectQuadCount = 2000;
  DrawEffects();
  EXPECT_EQ(EffectQuadCount, kParticleCapacity);  // the first 48 visible ones
  SavePicture();
  DrawEffects();                                  // a second viewport: nothing left
  EXPECT_EQ(EffectQuadCount, kParticleCapacity);
}

// A flare adds its colour by its alpha; seen from behind, or belonging to a
// car that this viewport did not draw, it is not drawn.
TEST_F(EffectDraw, FlaresAddLightTowardTheCameraOnly) {
  QueueFlare(kFlareOwnerViewport, 3, 0, 0, 30, 0, 0, -1, 2, 0x8000FF00u);
  QueueFlare(kFlareOwnerNone, 3, -15, 0, 30, 0, 0, 1, 2, 0xFFFF0000u);  // faces away
  QueueFlare(2, 2, 15, 0, 30, 0, 0, -1, 2, 0xFFFF0000u);                 // car 2's lamp
  CarDrawnInViewport[2] = 0;
  DrawEffects();
  EXPECT_TRUE(Near(Pixel(32, 32), Rgb{0, 128, 200}));
  EXPECT_TRUE(Near(Pixel(16, 32), Rgb{0, 0, 200}, 0));
  EXPECT_TRUE(Near(Pixel(48, 32), Rgb{0, 0, 200}, 0));
  // The viewport's own flare went back to the free list; the others stay queued.
  EXPECT_EQ(FlarePool.Head[3], 1);
  EXPECT_EQ(FlarePool.Head[2], 2);
  CarDrawnInViewport[2] = 1;
  DrawEffects();
  // Seen 26.6 degrees off its axis: alpha 255 x cos = 228.
  EXPECT_TRUE(Near(Pixel(48, 32), Rgb{228, 0, 200}));
}

// Stones blend by their alpha; sparks add theirs and keep what is behind.
TEST_F(EffectDraw, SpriteParticlesDrawAsPointSprites) {
  ResetParticles();
  ASSERT_EQ(SpriteParticles.Free, kSpriteParticleCapacity);
  SetGameRandomState(5);
  ParticleEmitter stone;
  stone.Kind = 2;
  stone.Life = 5000;
  stone.Position = Triple(-5, 0, 20);
  stone.Size = 4.0f;  // 32 x 4 / 20 = 6.4 pixels
  stone.Colour = 0x80FF0000u;
  EmitParticle(stone);
  ParticleEmitter spark = stone;
  spark.Kind = 0;
  spark.Position = Triple(5, 0, 20);
  spark.Colour = 0xFF00FF00u;
  EmitParticle(spark);
  ASSERT_EQ(SpriteParticles.Live, 2);
  DrawParticles();
  EXPECT_TRUE(Near(Pixel(24, 32), Rgb{128, 0, 200 * 127 / 255}));
  EXPECT_TRUE(Near(Pixel(40, 32), Rgb{0, 255, 200}));
  EXPECT_TRUE(Near(Pixel(32, 10), Rgb{0, 0, 200}, 0));
  EXPECT_FALSE(SpriteParticles.Changed);  // a second viewport reuses the fill
}

// Skid marks blend by their alpha over the road; in a replay only the ones
// closed before the playback time show.
TEST_F(EffectDraw, SkidMarksBlendAndFollowThePlaybackTime) {
  auto segment = [](float x, std::uint32_t colour) {
    WheelSkidRecord w;
    w.State = kWheelSkidOpen;
    const float c[4][2] = {{x - 2, 2}, {x + 2, 2}, {x + 2, -2}, {x - 2, -2}};
    for (int i = 0; i < 4; ++i) {
      w.Segment.Corners[i].Position = Triple(c[i][0], c[i][1], 20);
      w.Segment.Corners[i].Colour = colour;
    }
    return w;
  };
  RaceTime = 10.0f;
  WheelSkidRecord a = segment(-6, 0x80FF0000u);
  a.StartTime = 8.0f;  // stored at 9 s
  AddSkidSegment(a);
  WheelSkidRecord b = segment(6, 0x8000FF00u);
  b.StartTime = 10.0f;
  AddSkidSegment(b);  // stored at 10 s
  // An open wheel segment of a car is drawn too, in a race.
  static WheelSkidRecord open = segment(0, 0xFFFFFFFFu);
  RaceEffectSources.WheelSkidRecords = [](const WheelSkidRecord** out, int) {
    out[0] = &open;
    return 1;
  };
  DrawSkidMarks(false);
  EXPECT_TRUE(Near(Pixel(22, 32), Rgb{128, 0, 100}));
  EXPECT_TRUE(Near(Pixel(42, 32), Rgb{0, 128, 100}));
  EXPECT_TRUE(Near(Pixel(32, 32), Rgb{255, 255, 255}));
  EXPECT_EQ(SkidMarks.LastVertexCount, 18);
  SavePicture("-race");

  dev->Clear(0, nullptr, D3DCLEAR_TARGET, kBackground, 1.0f, 0);
  ReplayMode = 1;
  ReplayTime = 9.5f;
  DrawSkidMarks(false);
  EXPECT_TRUE(Near(Pixel(22, 32), Rgb{128, 0, 100}));
  EXPECT_TRUE(Near(Pixel(42, 32), Rgb{0, 0, 200}, 0));
  EXPECT_TRUE(Near(Pixel(32, 32), Rgb{0, 0, 200}, 0));  // no open segments in a replay
  EXPECT_EQ(SkidMarks.LastVertexCount, 6);
  SavePicture("-replay");
  ReplayMode = 0;
}

// The fences run from the viewed car's point - 8, additive orange, faint at
// the start, 64 from the car's own point on.
TEST_F(EffectDraw, GuideFencesGlowAlongTheTrackAhead) {
  RaceEffectSources.GuidePointCount = [] { return 100; };
  RaceEffectSources.ViewedCarTrackPoint = [] { return 3; };  // start wraps to point 95
  // Track points 10 units apart along +z from z = 0 at point 95; the fence
  // bottom is 11 up the (here: -y) up axis so the ribbon stands at y -11..-7.
  RaceEffectSources.GuidePoint = [](std::int32_t index, GuideFencePoint& out) {
    const int k = (index - 95 + 100) % 100;
    out.Position = Triple(0, 0, 2.0f + static_cast<float>(k));
    out.Lateral = Triple(1, 0, 0);
    out.Up = Triple(0, -1, 0);
    out.Offset[0] = -30;
    out.Offset[1] = 30;
    return true;
  };
  DrawGuideFences();
  // Point k of the left fence sits at (-3, -11 .. -7, 2 + k): at k = 20
  // (alpha 64) the pixel is x = 32 - 96 / 22, y = 32 + 32 x 9 / 22.
  const Rgb lit = Pixel(28, 45);
  EXPECT_TRUE(Near(lit, Rgb{64, 40, 216}, 4));  // (255, 160, 64) x 64/255 added
  EXPECT_TRUE(Near(Pixel(32, 32), Rgb{0, 0, 200}, 0));  // between the fences
  SavePicture();
  GuideFenceOption = 1;
  dev->Clear(0, nullptr, D3DCLEAR_TARGET, kBackground, 1.0f, 0);
  DrawGuideFences();
  GuideFenceOption = 2;
  EXPECT_TRUE(Near(Pixel(28, 45), Rgb{0, 0, 200}, 0));
}

// The environment map renders its faces through the scenario draw and puts
// the target, camera and transforms back.
TEST_F(EffectDraw, EnvironmentMapRendersTheScheduledFaces) {
  RestoreEnvironmentCube(false);
  ASSERT_NE(GraphicsDevice.EnvironmentCube, nullptr);
  static std::vector<Triple> forwards;
  forwards.clear();
  // Each face is filled with a colour of its own, so that the picture shows
  // which faces were rendered.
  RaceEffectSources.DrawScenario = [](int form) {
    EXPECT_EQ(form, 0);
    static const D3DCOLOR kFaceColours[6] = {0xFFFF0000u, 0xFF00FF00u, 0xFF0000FFu,
                                             0xFFFFFF00u, 0xFF00FFFFu, 0xFFFF00FFu};
    GraphicsDevice.Device->Clear(0, nullptr, D3DCLEAR_TARGET, kFaceColours[forwards.size() % 6], 1.0f, 0);
    forwards.push_back(CurrentCamera->Orientation.Forward());
    EXPECT_EQ(CurrentCamera->Position, Triple(1, 2, 3));
  };
  RaceEffectSources.ViewedCarPosition = [](Triple& p) {
    p = Triple(1, 2, 3);
    return true;
  };
  const int savedMode = ConfigSettings.EnvMode;
  ConfigSettings.EnvMode = 1;
  EnvironmentMap();  // the first frame after a load: all six
  EXPECT_EQ(forwards.size(), 6u);
  SaveCubeFaces();
  EXPECT_EQ(EnvironmentMapInfo.RenderedThisFrame, 1);
  EnvironmentMap();
  EnvironmentMap();
  ASSERT_EQ(forwards.size(), 10u);
  EXPECT_EQ(forwards[6], Triple(1, 0, 0));
  EXPECT_EQ(forwards[8], Triple(0, -1, 0));
  EXPECT_EQ(EnvironmentMapInfo.NextFace, 4);
  EXPECT_EQ(CurrentCamera, &cam);
  IDirect3DSurface9* now = nullptr;
  dev->GetRenderTarget(0, &now);
  EXPECT_EQ(now, surface);
  if (now) now->Release();
  ConfigSettings.EnvMode = 0;
  EnvironmentMap();
  EXPECT_EQ(forwards.size(), 10u);
  EXPECT_EQ(EnvironmentMapInfo.RenderedThisFrame, 0);
  ConfigSettings.EnvMode = savedMode;
  ReleaseEnvironmentCube();
}

}  // namespace
