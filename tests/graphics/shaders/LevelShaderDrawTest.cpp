// The level programs against their reference: every shader kind over a set of
// vertices with varied normals, views, layer weights and baked light.
#include "ShaderTestDevice.h"

#include <cmath>

namespace {

using ShaderRef::Color;

struct LevelVertex {  // declaration 0
  float x, y, z;
  D3DCOLOR normal;  // 2c - 1 per channel, x in red
  float u0, v0, u1, v1;
  std::uint8_t weights[4];  // UBYTE4N: x, y, z, w in memory order
  D3DCOLOR light;
};

class LevelShaderDraw : public ShaderDevice {
 protected:
  void SetUp() override {
    ShaderDevice::SetUp();
    ASSERT_EQ(createResult, S_OK);
    VSIdentity(20);
    VS(25, 0, 0, 0, 0);  // WorldOffset
    VS(24, 0.3f, 0.8f, -2.0f, 1);  // CameraPos
    VS(31, 2.7182817f, 0, 0, 0);   // RangeFog without fog
    light = Triple(-1.0f, 0.75f, -0.25f).Normalized();
    PS(16, light.x, light.y, light.z, 0);
    PS(12, 0.25f, 0.5f, 1.0f, 0);  // TexUVMod1
  }

  // Random vertices on distinct pixels with their reference inputs.
  void MakeVertices(std::uint32_t seed, std::vector<LevelVertex>* verts, std::vector<ShaderRef::LevelInputs>* ins,
                    const Color& t1, const Color& t2, const Color& t3, const Color& env) {
    TestRandom rnd;
    rnd.state = seed;
    for (int i = 0; i < 24; ++i) {
      int px = 3 + (i % 6) * 5, py = 3 + (i / 6) * 7;
      LevelVertex v{};
      v.x = ClipX(px);
      v.y = ClipY(py);
      v.z = 0.5f;
      int nr = rnd.Byte(0, 255), ng = rnd.Byte(0, 255), nb = rnd.Byte(0, 255);
      v.normal = D3DCOLOR_ARGB(255, nr, ng, nb);
      v.u0 = rnd.Range(0, 1);
      v.v0 = rnd.Range(0, 1);
      v.u1 = rnd.Range(0, 1);
      v.v1 = rnd.Range(0, 1);
      // Weight bytes around the soft threshold's ramp (111..144).
      for (auto& w : v.weights) w = static_cast<std::uint8_t>(rnd.Byte(100, 160));
      int lr = rnd.Byte(0, 60), lg = rnd.Byte(0, 60), lb = rnd.Byte(0, 60), la = rnd.Byte(0, 255);
      v.light = D3DCOLOR_ARGB(la, lr, lg, lb);
      verts->push_back(v);
      ShaderRef::LevelInputs in;
      in.normal = Triple(2 * nr / 255.0f - 1, 2 * ng / 255.0f - 1, 2 * nb / 255.0f - 1);
      in.view = Triple(0.3f - v.x, 0.8f - v.y, -2.0f - v.z);
      in.light = light;
      in.color0 = ShaderRef::FromBytes(v.weights[0], v.weights[1], v.weights[2], v.weights[3]);
      in.color1 = ShaderRef::FromBytes(lr, lg, lb, la);
      in.t1 = t1;
      in.t2 = t2;
      in.t3 = t3;
      in.env = env;
      ins->push_back(in);
    }
  }

  Triple light;
};

TEST_F(LevelShaderDraw, EveryKindMatchesTheReference) {
  const D3DCOLOR c1 = 0xc0604830, c2 = 0x80305868, c3 = 0xe0503828, env = 0xff405060;
  SolidTexture(0, c1);
  SolidTexture(2, c2);
  SolidTexture(4, c3);
  SolidCube(9, {env, env, env, env, env, env});
  auto col = [](D3DCOLOR c) {
    return ShaderRef::FromBytes((c >> 16) & 0xff, (c >> 8) & 0xff, c & 0xff, c >> 24);
  };
  for (int kind = 0; kind < 20; ++kind) {
    SCOPED_TRACE("kind " + std::to_string(kind));
    std::vector<LevelVertex> verts;
    std::vector<ShaderRef::LevelInputs> ins;
    MakeVertices(1000u + static_cast<std::uint32_t>(kind), &verts, &ins, col(c1), col(c2), col(c3), col(env));
    Clear();
    DrawPoints(LevelVertexShader, LevelPixelShaders[kind], 0, verts);
    int unsaturated = 0;
    for (size_t i = 0; i < verts.size(); ++i) {
      int px = 3 + static_cast<int>(i % 6) * 5, py = 3 + static_cast<int>(i / 6) * 7;
      Color want = ShaderRef::LevelPixel(kind, ins[i]);
      EXPECT_TRUE(Near(Pixel(px, py), want, 3.5f / 255)) << "vertex " << i;
      if (want.r > 0.02f && want.r < 0.98f) ++unsaturated;
    }
    EXPECT_GT(unsaturated, 6);  // the inputs exercise the formulas, not only the clamp
  }
}

// With the fourth weight byte at 255 the sun is gone: a kind-1 pixel is the
// texture times the baked light.
TEST_F(LevelShaderDraw, FullSunShadeLeavesOnlyTheBakedLight) {
  SolidTexture(0, 0xff806040);
  LevelVertex v{ClipX(10), ClipY(10), 0.5f, D3DCOLOR_ARGB(255, 128, 255, 128), 0, 0, 0, 0, {0, 0, 0, 255},
                D3DCOLOR_ARGB(255, 200, 100, 50)};
  DrawPoints(LevelVertexShader, LevelPixelShaders[1], 0, std::vector<LevelVertex>{v});
  Color want = ShaderRef::FromBytes(0x80, 0x60, 0x40, 255) * ShaderRef::FromBytes(200, 100, 50, 255);
  EXPECT_TRUE(Near(Pixel(10, 10), want, 2.5f / 255));
}

// Kind 5 with layer 2's alpha 0 shows layer 1 only, whatever the weight.
TEST_F(LevelShaderDraw, LayerTwoWithoutAlphaLeavesLayerOne) {
  SolidTexture(0, 0xff204060);
  SolidTexture(2, 0x00ffffff);
  std::vector<LevelVertex> verts;
  for (int w = 0; w < 4; ++w)
    verts.push_back({ClipX(4 + 6 * w), ClipY(8), 0.5f, D3DCOLOR_ARGB(255, 128, 255, 128), 0, 0, 0, 0,
                     {static_cast<std::uint8_t>(w * 85), 0, 0, 255}, D3DCOLOR_ARGB(255, 255, 255, 255)});
  DrawPoints(LevelVertexShader, LevelPixelShaders[5], 0, verts);
  for (int w = 0; w < 4; ++w) EXPECT_TRUE(Near(Pixel(4 + 6 * w, 8), ShaderRef::FromBytes(0x20, 0x40, 0x60, 255), 1.5f / 255));
}

TEST_F(LevelShaderDraw, WaterMatchesTheReference) {
  const D3DCOLOR bump = 0xa0906ad0, env = 0xff6080a0;
  SolidTexture(0, bump);
  SolidCube(9, {env, env, env, env, env, env});
  PS(14, 0.1f, 0.2f, 0.3f, 0.4f);  // WaterAnim
  Color b = ShaderRef::FromBytes(0x90, 0x6a, 0xd0, 0xa0);
  TestRandom rnd;
  std::vector<LevelVertex> verts;
  std::vector<ShaderRef::WaterInputs> ins;
  for (int i = 0; i < 12; ++i) {
    int px = 3 + (i % 6) * 5, py = 5 + (i / 6) * 12;
    LevelVertex v{ClipX(px), ClipY(py), 0.5f, 0xff808080, rnd.Range(0, 4), rnd.Range(0, 4), 0, 0,
                  {static_cast<std::uint8_t>(rnd.Byte(105, 160)), 0, 0, 0}, 0};
    verts.push_back(v);
    ShaderRef::WaterInputs in;
    in.bump[0] = in.bump[1] = in.bump[2] = b;
    in.view = Triple(0.3f - v.x, 0.8f - v.y, -2.0f - v.z);
    in.light = light;
    in.weight = v.weights[0] / 255.0f;
    in.env = ShaderRef::FromBytes(0x60, 0x80, 0xa0, 0xff);
    ins.push_back(in);
  }
  DrawPoints(LevelVertexShader, LevelPixelShaders[20], 0, verts);
  for (size_t i = 0; i < verts.size(); ++i) {
    int px = 3 + static_cast<int>(i % 6) * 5, py = 5 + static_cast<int>(i / 6) * 12;
    EXPECT_TRUE(Near(Pixel(px, py), ShaderRef::WaterPixel(ins[i]), 3.5f / 255)) << "vertex " << i;
  }
}

// Kind 12 looks the environment up along the reflected view direction.
TEST_F(LevelShaderDraw, ReflectionPicksTheCubeFaceAlongR) {
  SolidTexture(0, 0xff000000);  // black layer 1 of full alpha: the result is 0.3 E
  SolidTexture(2, 0x00000000);
  const D3DCOLOR faces[6] = {0xffff0000, 0xff00ff00, 0xff0000ff, 0xffffff00, 0xff00ffff, 0xffff00ff};
  SolidCube(9, faces);
  // Normal straight up; view vectors whose reflections point along +x, -z and +y.
  struct Case {
    float cx, cy, cz;
    int face;
  } cases[] = {{-5.0f, 1.0f, 0.0f, 0}, {0.0f, 1.0f, 5.0f, 5}, {0.0f, 5.0f, 0.0f, 2}};
  int i = 0;
  for (const Case& c : cases) {
    int px = 6 + 8 * i++;
    VS(24, c.cx + ClipX(px), c.cy + ClipY(10), c.cz + 0.5f, 1);
    Clear();
    DrawPoints(LevelVertexShader, LevelPixelShaders[12], 0,
               std::vector<LevelVertex>{{ClipX(px), ClipY(10), 0.5f, D3DCOLOR_ARGB(255, 128, 255, 128), 0, 0, 0, 0,
                                          {0, 0, 0, 255}, 0}});
    D3DCOLOR f = faces[c.face];
    Color e = ShaderRef::FromBytes((f >> 16) & 0xff, (f >> 8) & 0xff, f & 0xff, 255);
    EXPECT_TRUE(Near(Pixel(px, 10), e * 0.3f + Color{0, 0, 0, 0.7f}, 2.5f / 255)) << "face " << c.face;
  }
}

}  // namespace
