// 2D drawing: the 800 x 600 scaling about the anchors, the fade and
// premultiply colour rules, pixel placement of quads and gauges, and the
// limits of the 2D buffer.
#include "TextureTestDevice.h"

#include "graphics/BitmapFonts.h"

#include <cmath>
#include <limits>
#include <string>

namespace {

class Draw2DTest : public TextureDeviceTest {};

// A camera of the given back-buffer size whose screen rectangle is the viewport inset by 4.
Camera MakeCamera(float w, float h) {
  Camera c;
  c.ScreenWidth = w;
  c.ScreenHeight = h;
  c.ScreenRect = RECT{4, 4, static_cast<LONG>(w) - 4, static_cast<LONG>(h) - 4};
  return c;
}

}  // namespace

TEST(Draw2DScaling, AnchorsScaleAboutTheCameraScreenRectangle) {
  Camera* saved = CurrentCamera;
  const ConfigSettingsRecord cfg = ConfigSettings;
  Camera cam = MakeCamera(1600, 1200);
  CurrentCamera = &cam;
  ConfigSettings.Wide = 0;
  ConfigSettings.SquarePixels = 0;
  EXPECT_EQ(SetHudAnchor(1), &cam);
  EXPECT_FLOAT_EQ(HudScaleX, 2.0f);
  EXPECT_FLOAT_EQ(HudScaleY, 2.0f);
  EXPECT_FLOAT_EQ(AnchorX(104), 204.0f);  // a quad at (104, 54) is drawn from (204, 104)
  EXPECT_FLOAT_EQ(AnchorY(54), 104.0f);
  const struct {
    int anchor;
    float x, y;
  } anchors[] = {{1, 4, 4}, {2, 1596, 4}, {3, 4, 1196}, {4, 1596, 1196}, {5, 800, 4}, {6, 800, 1196}, {7, 800, 600}};
  for (const auto& a : anchors) {
    SetHudAnchor(a.anchor);
    EXPECT_EQ(HudScaling, 1);
    EXPECT_FLOAT_EQ(HudAnchorX, a.x) << a.anchor;
    EXPECT_FLOAT_EQ(HudAnchorY, a.y) << a.anchor;
  }
  SetHudAnchor(0);  // plain pixels, the anchor stays
  EXPECT_EQ(HudScaling, 0);
  EXPECT_FLOAT_EQ(HudScaleX, 1.0f);
  EXPECT_FLOAT_EQ(AnchorX(104), 104.0f);
  EXPECT_FLOAT_EQ(HudAnchorX, 800.0f);

  cam = MakeCamera(1280, 720);
  ConfigSettings.Wide = 1;
  SetHudAnchor(1);
  EXPECT_NEAR(HudScaleX, 1.2f, 1e-5f);  // 1.6 x 0.75
  EXPECT_NEAR(HudScaleY, 1.2f, 1e-5f);
  ConfigSettings.Wide = 0;
  ConfigSettings.SquarePixels = 1;
  SetHudAnchor(1);
  EXPECT_NEAR(HudScaleX, 1.2f, 1e-5f);  // the y scale
  SetHudAnchor(8);
  EXPECT_EQ(HudScaling, 0);
  ConfigSettings.SquarePixels = 0;
  EXPECT_EQ(SetHudAnchorScaled(4, 0.5f), &cam);
  EXPECT_EQ(HudScaling, 1);
  EXPECT_NEAR(HudScaleX, 0.8f, 1e-5f);  // 1.6 x 0.5
  EXPECT_NEAR(HudScaleY, 0.6f, 1e-5f);  // 1.2 x 0.5
  EXPECT_FLOAT_EQ(HudAnchorX, 1276.0f);
  ConfigSettings = cfg;
  CurrentCamera = saved;
}

TEST(Draw2DScaling, FadeAndPremultiplyRules) {
  const struct {
    std::uint32_t fade, colour, faded;
  } fades[] = {{0xFF000000u, 0x80123456u, 0x80123456u},
               {0x80000000u, 0xFF123456u, 0x7F123456u},
               {0x80000000u, 0x80FFFFFFu, 0x40FFFFFFu},
               {0x00000000u, 0xFFFFFFFFu, 0x00FFFFFFu}};
  for (const auto& f : fades) {
    FadeAlpha = f.fade;
    EXPECT_EQ(FadedColour(f.colour), f.faded) << std::hex << f.fade << " " << f.colour;
  }
  FadeAlpha = 0xFF000000u;
  EXPECT_EQ(PremultipliedColour(0xFF808080u), 0xFF808080u);
  EXPECT_EQ(PremultipliedColour(0x7FFF8040u), 0x7F7F4020u);  // (c x 128) >> 8
  EXPECT_EQ(PremultipliedColour(0x00FFFFFFu), 0x00000000u);
}

TEST(Draw2DScaling, FadeInAdvancesByTheFrameTimeUpToOne) {
  extern float RaceFrameTime;
  FadeLevel = 0.25f;
  RaceFrameTime = 0.5f;
  UpdateFadeIn();
  EXPECT_FLOAT_EQ(FadeLevel, 0.75f);
  EXPECT_EQ(FadeAlpha, 191u << 24);  // round(0.75 x 255)
  UpdateFadeIn();
  EXPECT_FLOAT_EQ(FadeLevel, 1.0f);
  EXPECT_EQ(FadeAlpha, 0xFF000000u);
  RaceFrameTime = 0.0f;
}

TEST_F(Draw2DTest, QuadsCoverExactlyTheirPixels) {
  Start(false, 64, 48);
  BeginBlack();
  FillRect2D(0xFFFF0000u, 10, 5, 20, 10);
  FadeAlpha = 0x80000000u;
  FillRect2D(0xFFFFFFFFu, 40, 30, 4, 4);  // alpha 0x7F over black
  FadeAlpha = 0xFF000000u;
  DrawQuad2D(0xFF00FF00u, 40, 5, 20, 10, 0, 0, 0, 0, false, nullptr, 1.5707964f);  // turned upright about (50, 10)
  const auto px = Pixels();
  EndFrame();
  auto at = [&](int x, int y) { return px[static_cast<std::size_t>(y) * 64 + static_cast<std::size_t>(x)] & 0x00FFFFFFu; };
  for (int y = 0; y < 20; ++y)
    for (int x = 0; x < 35; ++x)
      EXPECT_EQ(at(x, y), (x >= 10 && x < 30 && y >= 5 && y < 15) ? 0xFF0000u : 0u) << x << "," << y;
  EXPECT_EQ(at(41, 31), 0x7F7F7Fu);
  EXPECT_EQ(at(44, 31), 0u);
  EXPECT_EQ(at(50, 1), 0x00FF00u);   // the long side now runs vertically
  EXPECT_EQ(at(50, 18), 0x00FF00u);
  EXPECT_EQ(at(42, 10), 0u);
  EXPECT_EQ(at(57, 10), 0u);
}

TEST_F(Draw2DTest, PieGaugeShowsTheRemainingFraction) {
  Start(false, 64, 48);
  BeginBlack();
  DrawPieGauge(0xFFFFFFFFu, 20, 24, 15, 0.5f);  // the half from the bottom round the left to the top
  DrawPieGauge(0xFFFFFFFFu, 50, 24, 8, 1.0f);   // used up: nothing
  const auto px = Pixels();
  EndFrame();
  auto at = [&](int x, int y) { return px[static_cast<std::size_t>(y) * 64 + static_cast<std::size_t>(x)] & 0xFFu; };
  EXPECT_EQ(at(10, 24), 0xFFu);  // left of the centre
  EXPECT_EQ(at(18, 12), 0xFFu);  // above, just left of the top
  EXPECT_EQ(at(22, 36), 0u);     // below, just right of the bottom
  EXPECT_EQ(at(30, 24), 0u);     // right of the centre
  EXPECT_EQ(at(50, 24), 0u);
}

TEST_F(Draw2DTest, PieGaugeWithoutANumberDrawsNothing) {
  Start(false, 64, 48);
  BeginBlack();
  DrawPieGauge(0xFFFFFFFFu, 20, 24, 15, std::numeric_limits<float>::quiet_NaN());
  DrawPieGauge(0xFFFFFFFFu, 50, 24, 8, -1e30f);  // far below: the full circle, once more at most
  const auto px = Pixels();
  EndFrame();
  auto at = [&](int x, int y) { return px[static_cast<std::size_t>(y) * 64 + static_cast<std::size_t>(x)] & 0xFFu; };
  EXPECT_EQ(at(10, 24), 0u);
  EXPECT_EQ(at(30, 24), 0u);
  EXPECT_EQ(at(50, 24), 0xFFu);
}

TEST_F(Draw2DTest, TextRespectsTheTwoDimensionalBufferLimits) {
  Start(true, 64, 48);
  BeginBlack();
  FillRect2D(0xFFFFFFFFu, 0, 0, 2, 2);
  const std::int32_t before = QuadVerticesThisFrame();
  EXPECT_EQ(before, 4);
  const std::string longText(3000, 'A');  // 4 + 18,000 vertices pass 16,384
  DrawEngineText(0xFFFFFFFFu, longText.c_str(), 0, 10);
  EXPECT_EQ(QuadVerticesThisFrame(), before);
  DrawEngineText(0xFFFFFFFFu, "AB", 0, 10);
  EXPECT_EQ(QuadVerticesThisFrame(), before + 12);
  // Past the buffer's end nothing is written.
  std::vector<Vertex2D> many(kQuadBufferVertices, Vertex2D{0, 0, 0, 1, 0xFFFFFFFFu, 0, 0, 0});
  EXPECT_FALSE(Draw2DVertices(many.data(), kQuadBufferVertices, D3DPT_TRIANGLELIST, kQuadBufferVertices / 3, {}));
  EXPECT_EQ(QuadVerticesThisFrame(), before + 12);
  EndFrame();
  EXPECT_EQ(QuadVerticesThisFrame(), 0);
}

TEST_F(Draw2DTest, ArcGaugesAndNeedleDrawWithoutTheirTexturesMissing) {
  Start(true, 64, 48);
  BeginBlack();
  SetHudAnchor(0);
  DrawArcGaugeWide(0.0f, 0, 0);  // nothing at 0
  const auto empty = Pixels();
  for (std::uint32_t p : empty) ASSERT_EQ(p & 0x00FFFFFFu, 0u);
  DrawArcGaugeWide(1.0f, -40, 60);  // the band from the big font texture
  DrawGaugeNeedle(50, 40, 0.3f, false);
  DrawArcGauge(0.7f, 30, 30);
  const auto px = Pixels();
  EndFrame();
  int lit = 0;
  for (std::uint32_t p : px) lit += (p & 0x00FFFFFFu) != 0;
  EXPECT_GT(lit, 20);
  DWORD blend = 1, zwrite = 0;
  Dev()->GetRenderState(D3DRS_ALPHABLENDENABLE, &blend);
  Dev()->GetRenderState(D3DRS_ZWRITEENABLE, &zwrite);
  EXPECT_EQ(blend, 0u);  // switched off after the draw
  EXPECT_EQ(zwrite, 1u);
}
