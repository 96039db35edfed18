// Sky, fog, particles, vector font, car shadow and pre-warming programs
// against their reference.
#include "ShaderTestDevice.h"

#include <cmath>
#include <tuple>

// The test programs build their files together: the file-local names of
// this file stay apart from those of the others in a named namespace.
namespace scene_shader_draw_test {

namespace {

using ShaderRef::Color;

Color ColorOf(D3DCOLOR c) { return ShaderRef::FromBytes((c >> 16) & 0xff, (c >> 8) & 0xff, c & 0xff, c >> 24); }

struct ModelVertex {  // declaration 2
  float x, y, z, nx, ny, nz, u0, v0, u1, v1;
};

class SceneShaderDraw : public ShaderDevice {
 protected:
  void SetUp() override {
    ShaderDevice::SetUp();
    ASSERT_EQ(createResult, S_OK);
  }
  // The fixed pixel stages pass the vertex colour through.
  void DiffuseOut() {
    dev->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    dev->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_DIFFUSE);
    dev->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
    dev->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_DIFFUSE);
    dev->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_DISABLE);
  }
  void BlackFog() {
    dev->SetRenderState(D3DRS_FOGENABLE, TRUE);
    dev->SetRenderState(D3DRS_FOGCOLOR, 0xff000000);
  }
};

// The device blends the fog colour in by 1 - f: with black fog and a white
// program the pixel shows f itself.
TEST_F(SceneShaderDraw, RangeFogFactorMatchesTheReference) {
  VSIdentity(20);
  VS(27, 1, 1, 1, 1);
  BlackFog();
  struct Case {
    int px, py;
    float z, density;
  } cases[] = {{16, 16, 0.0f, 1.5f},  // at the camera: no fog
               {16, 16, 0.6f, 1.5f}, {4, 6, 0.3f, 1.5f},  {28, 26, 0.9f, 1.5f},
               {10, 20, 0.5f, 0.8f}, {22, 8, 0.95f, 0.0f}};  // density 0: nothing fogged
  for (const Case& c : cases) {
    VS(31, 2.7182817f, 0, 0, c.density);
    ModelVertex v{ClipX(c.px), ClipY(c.py), c.z, 0, 1, 0, 0, 0, 0, 0};
    DrawPoints(FlatColorVertexShader, FlatColorPixelShader, 2, std::vector<ModelVertex>{v});
    float f = ShaderRef::RangeFogFactor(v.x, v.y, v.z, c.density);
    EXPECT_TRUE(Near(Pixel(c.px, c.py), Color{f, f, f, 1}, 1.5f / 255)) << c.px << "," << c.py;
  }
  EXPECT_FLOAT_EQ(ShaderRef::RangeFogFactor(0, 0, 0, 3.0f), 1.0f);
  EXPECT_FLOAT_EQ(ShaderRef::RangeFogFactor(5, 6, 7, 0.0f), 1.0f);
  EXPECT_NEAR(ShaderRef::RangeFogFactor(1, 0, 0, 1), std::exp2(-1.4427f), 1e-4);
  dev->SetRenderState(D3DRS_FOGENABLE, FALSE);
}

struct ParticleVertex {  // declaration 5
  float x, y, z, size;
  D3DCOLOR color;
};

TEST_F(SceneShaderDraw, ParticlePointSizeShrinksWithDistance) {
  VSIdentity(20);
  VS(23, 0, 0, 0, 2);    // w = 2 for every point
  VS(25, 4, 1, 0, 0);    // size = 4 PSIZE / w + 1
  VS(27, 1, 0.5f, 1, 1);
  VS(31, 2.7182817f, 0, 0, 0);
  SolidTexture(3, 0xffffffff);
  std::vector<ParticleVertex> pts = {{2 * ClipX(9), 2 * ClipY(9), 1.0f, 2.0f, 0xff80ff40},
                                     {2 * ClipX(23), 2 * ClipY(22), 1.0f, 1.0f, 0xff80ff40}};
  DrawPoints(ParticleVertexShader, ParticlePixelShader, 5, pts);
  EXPECT_FLOAT_EQ(ShaderRef::ParticlePointSize(4, 1, 2, 2), 5.0f);
  EXPECT_FLOAT_EQ(ShaderRef::ParticlePointSize(4, 1, 1, 2), 3.0f);
  auto px = ReadBack(dev, 0, 0, kSize, kSize);
  auto lit = [&](int x, int y) { return (px[y * kSize + x] & 0xffffff) != 0; };
  // A 5 x 5 square about (9, 9) and a 3 x 3 square about (23, 22), nothing else.
  int count = 0;
  for (int y = 0; y < kSize; ++y)
    for (int x = 0; x < kSize; ++x) {
      bool inA = std::abs(x - 9) <= 2 && std::abs(y - 9) <= 2;
      bool inB = std::abs(x - 23) <= 1 && std::abs(y - 22) <= 1;
      EXPECT_EQ(lit(x, y), inA || inB) << x << "," << y;
      count += lit(x, y);
    }
  EXPECT_EQ(count, 25 + 9);
  // Colour = COLOR0 x c27.
  EXPECT_TRUE(Near(Pixel(9, 9), Color{0x80 / 255.0f, 0.5f, 0x40 / 255.0f, 1}, 1.5f / 255));
}

TEST_F(SceneShaderDraw, ParticleFogIsOneOverBaseToTheQ) {
  VSIdentity(20);
  VS(25, 0, 1, 0, 0);  // size 1
  VS(27, 1, 1, 1, 1);
  VS(31, 2.0f, 0, 0, 0.9f);
  SolidTexture(3, 0xffffffff);
  BlackFog();
  std::vector<ParticleVertex> pts = {{ClipX(6), ClipY(6), 0.8f, 1, 0xffffffff},
                                     {ClipX(20), ClipY(12), 0.2f, 1, 0xffffffff}};
  DrawPoints(ParticleVertexShader, ParticlePixelShader, 5, pts);
  for (auto [x, y, i] : {std::tuple{6, 6, 0}, std::tuple{20, 12, 1}}) {
    float f = ShaderRef::BaseFogFactor(pts[i].x, pts[i].y, pts[i].z, 2.0f, 0.9f);
    EXPECT_TRUE(Near(Pixel(x, y), Color{f, f, f, 1}, 1.5f / 255));
  }
  dev->SetRenderState(D3DRS_FOGENABLE, FALSE);
}

struct SkyVertex {  // declaration 1
  float x, y, z, u, v;
};

TEST_F(SceneShaderDraw, SkyShowsTheTextureAndTheSunSpot) {
  VSIdentity(25);  // SkyBallMtx
  SolidTexture(0, 0xff204060);
  PS(16, 0, 0, 1, 0);  // sun straight ahead
  const int pixels[][2] = {{16, 16}, {17, 16}, {18, 16}, {16, 17}, {15, 15}, {20, 20}, {4, 4}};
  std::vector<SkyVertex> verts;
  for (auto& p : pixels) verts.push_back({ClipX(p[0]), ClipY(p[1]), 0.5f, 0.5f, 0.5f});
  DrawPoints(SkyVertexShader, SkyPixelShader, 1, verts);
  for (size_t i = 0; i < verts.size(); ++i) {
    Color want = ShaderRef::SkyPixel(ColorOf(0xff204060), Triple(verts[i].x, verts[i].y, verts[i].z), Triple(0, 0, 1));
    EXPECT_TRUE(Near(Pixel(pixels[i][0], pixels[i][1]), want, 2.5f / 255)) << i;
  }
  // One pixel away from the sun's centre the spot has fallen to about half.
  EXPECT_NEAR(Pixel(17, 16).r - Pixel(4, 4).r, 0.5f, 0.03f);
}

struct FontVertex {  // declaration 14
  float x, y;
};

// A glyph square of 8 x 6 pixels at the pen (10, 12): c25 pen, c26 scale,
// c27 colour, c28 half the viewport, c29 the map to clip space.
TEST_F(SceneShaderDraw, VectorFontPlacesGlyphsInViewportPixels) {
  VS(25, 10, 12, 0, 0);
  VS(26, 8, 6, 1, 1);
  VS(27, 0.2f, 0.6f, 1.0f, 1.0f);
  VS(28, kSize / 2.0f, kSize / 2.0f, 0, 0);
  VS(29, 2.0f / kSize, -2.0f / kSize, 1, 1);
  DiffuseOut();
  std::vector<FontVertex> tri = {{0, 0}, {1, 0}, {1, 1}, {0, 0}, {1, 1}, {0, 1}};
  dev->SetVertexDeclaration(VertexDeclarations[14]);
  dev->SetVertexShader(VectorFontVertexShader);
  dev->SetPixelShader(nullptr);
  ASSERT_EQ(dev->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 2, tri.data(), sizeof(FontVertex)), D3D_OK)
      << plat::gfx::LastError();
  auto px = ReadBack(dev, 0, 0, kSize, kSize);
  for (int y = 0; y < kSize; ++y)
    for (int x = 0; x < kSize; ++x) {
      bool inside = x >= 10 && x < 18 && y >= 12 && y < 18;
      EXPECT_EQ(px[y * kSize + x], inside ? 0xff3399ffu : 0u) << x << "," << y;
    }
}

TEST_F(SceneShaderDraw, CarShadowProjectionDarkensBehindTheStoredDepth) {
  VSIdentity(20);
  VS(31, 2.0f, 0, 0, 0);
  VS(37, 0, 0, 0, 0);  // car position
  VS(38, 0.5f, 0, 0, 0.5f);
  VS(39, 0, 0.5f, 0, 0.5f);
  VS(40, 0, 0, 1, 0);  // depth = POSITION.z
  VS(41, 0, 0, 0, 1);
  const D3DCOLOR depth = 0x80336699;  // stored depth 0.502 in alpha
  SolidTexture(0, depth);
  Color c1{0.5f, 0.3f, 0.2f, 0}, c3{0.1f, 0.2f, 0.3f, 0.6f};
  PS(1, c1);
  PS(3, c3);
  const float zs[] = {0.1f, 0.45f, 0.55f, 0.9f};
  std::vector<ModelVertex> verts;
  for (int i = 0; i < 4; ++i) verts.push_back({ClipX(4 + 6 * i), ClipY(9), zs[i], 0, 1, 0, 0, 0, 0, 0});
  DrawPoints(ShadowProjectionVertexShader, ShadowProjectionPixelShader, 2, verts);
  for (int i = 0; i < 4; ++i) {
    Color want = ShaderRef::ShadowProjectionPixel(zs[i], ColorOf(depth), c1, c3);
    EXPECT_TRUE(Near(Pixel(4 + 6 * i, 9), want, 1.5f / 255)) << "z " << zs[i];
  }
  // Behind the stored depth the shade follows the texture, in front c3.a.
  EXPECT_NEAR(ShaderRef::ShadowProjectionPixel(0.9f, ColorOf(depth), c1, c3).a, 0.5f * 0.8f + 0.3f * 0.6f + 0.2f * 0.4f,
              0.01f);
  EXPECT_NEAR(ShaderRef::ShadowProjectionPixel(0.1f, ColorOf(depth), c1, c3).a, 0.4f, 1e-5);
}

TEST_F(SceneShaderDraw, CarShadowDepthPassWritesClipZ) {
  VSIdentity(25);  // registers 25-28: the light-space map
  DiffuseOut();
  std::vector<ModelVertex> verts = {{ClipX(5), ClipY(5), 0.25f, 0, 0, 0, 0, 0, 0, 0},
                                    {ClipX(12), ClipY(5), 0.75f, 0, 0, 0, 0, 0, 0, 0}};
  DrawPoints(ShadowDepthVertexShader, nullptr, 2, verts);
  EXPECT_TRUE(Near(Pixel(5, 5), Color{0.25f, 0.25f, 0.25f, 0.25f}, 1.5f / 255));
  EXPECT_TRUE(Near(Pixel(12, 5), Color{0.75f, 0.75f, 0.75f, 0.75f}, 1.5f / 255));
}

TEST_F(SceneShaderDraw, PrewarmProgramsDrawTheirColourAtTheirPosition) {
  VSIdentity(0);
  VS(4, 0, 0, 0, 0.7f);
  DiffuseOut();
  int i = 0;
  for (auto* vs : PrewarmVertexShaders) {
    int x = 6 + 8 * i++;
    DrawPoints(vs, nullptr, 1, std::vector<SkyVertex>{{ClipX(x), ClipY(20), 0.5f, 0, 0}});
    EXPECT_TRUE(Near(Pixel(x, 20), Color{0.7f, 0.7f, 0.7f, 0.7f}, 1.5f / 255));
  }
}

}  // namespace

}  // namespace scene_shader_draw_test
