// The level, model and effect variants no drawing binds yet, against their
// reference: the texture-matrix level programs, the bump water, the model
// reflection variant, the cube-shaded and the small mixing level programs and
// the explosion blend.
#include "ShaderTestDevice.h"

#include <cmath>

// The test programs build their files together: the file-local names of
// this file stay apart from those of the others in a named namespace.
namespace variant_shader_draw_test {

namespace {

using ShaderRef::Color;

Color ColorOf(D3DCOLOR c) { return ShaderRef::FromBytes((c >> 16) & 0xff, (c >> 8) & 0xff, c & 0xff, c >> 24); }

struct LevelVertex {  // declaration 0
  float x, y, z;
  D3DCOLOR normal;  // 2c - 1 per channel, x in red
  float u0, v0, u1, v1;
  std::uint8_t weights[4];  // UBYTE4N: x, y, z, w in memory order
  D3DCOLOR light;
};
struct ModelVertex {  // declaration 2
  float x, y, z, nx, ny, nz, u0, v0, u1, v1;
};
struct SpriteVertex {  // declaration 4
  float x, y, z, u0, v0, u1, v1;
  D3DCOLOR c0;
};

Triple Unpacked(D3DCOLOR n) {
  return {2 * ((n >> 16) & 0xff) / 255.0f - 1, 2 * ((n >> 8) & 0xff) / 255.0f - 1, 2 * (n & 0xff) / 255.0f - 1};
}

// The face a cube look-up along d lands on: +x, -x, +y, -y, +z, -z; margin
// tells how clearly the major axis wins (so the tests avoid near-ties).
int CubeFace(const Triple& d, float* margin) {
  float a[3] = {std::fabs(d.x), std::fabs(d.y), std::fabs(d.z)};
  int axis = a[0] >= a[1] && a[0] >= a[2] ? 0 : (a[1] >= a[2] ? 1 : 2);
  float second = 0;
  for (int i = 0; i < 3; ++i)
    if (i != axis) second = std::max(second, a[i]);
  *margin = a[axis] - second;
  float v = axis == 0 ? d.x : (axis == 1 ? d.y : d.z);
  return axis * 2 + (v < 0 ? 1 : 0);
}

const D3DCOLOR kFaces[6] = {0xffc00000, 0xff00c000, 0xff0000c0, 0xffc0c000, 0xff00c0c0, 0xffc000c0};

class VariantShaderDraw : public ShaderDevice {
 protected:
  void SetUp() override {
    ShaderDevice::SetUp();
    ASSERT_EQ(createResult, S_OK);
    VSIdentity(0, 3);
    VSIdentity(3, 3);
    VSIdentity(20);
    VS(25, 0, 0, 0, 0);            // WorldOffset
    VS(31, 2.7182817f, 0, 0, 0);   // RangeFog without fog
    camera = Triple(0.3f, 0.8f, -2.0f);
    VS(24, camera.x, camera.y, camera.z, 1);
    light = Triple(-1.0f, 0.75f, -0.25f).Normalized();
    PS(16, light.x, light.y, light.z, 0);
    PS(12, 0.25f, 0.5f, 1.0f, 0);  // TexUVMod1
  }
  void TearDown() override {
    for (auto* p : probes) p->Release();
    ShaderDevice::TearDown();
  }

  // A pixel program showing one coordinate set as colour: v x scale + 0.5.
  IDirect3DPixelShader9* Probe(int set, float scale) {
    std::string src = "void PSMain() { oC0 = vec4(vT" + std::to_string(set) + ".xyz * " + std::to_string(scale) +
                      " + 0.5, 1.0); }\n";
    IDirect3DPixelShader9* ps = nullptr;
    EXPECT_EQ(dev->CreatePixelShader(src.c_str(), &ps), D3D_OK) << plat::gfx::LastError();
    if (ps) probes.push_back(ps);
    return ps;
  }
  // The vector a probe pixel shows.
  Triple Probed(int x, int y, float scale) {
    Color c = Pixel(x, y);
    return {(c.r - 0.5f) / scale, (c.g - 0.5f) / scale, (c.b - 0.5f) / scale};
  }

  Triple camera, light;
  std::vector<IDirect3DPixelShader9*> probes;
};

// What each texture-matrix variant puts into its coordinate sets, read back
// through probe programs.
TEST_F(VariantShaderDraw, TexMtxVariantsFillTheirCoordinateSets) {
  VS(40, 0.5f, 0.25f, 0.125f, 0.0625f);  // u' = 0.5u + 0.25v + 0.1875
  VS(41, -0.25f, 0.5f, 0.0f, 0.3f);      // v' = -0.25u + 0.5v + 0.3
  VS(42, 0.2f, 0.1f, -0.3f, 0.05f);
  VS(43, 0.1f, -0.2f, 0.4f, 0.15f);
  const float u0 = 0.6f, v0 = 0.2f, u1 = 0.3f, v1 = 0.9f;
  const D3DCOLOR normal = D3DCOLOR_ARGB(255, 160, 230, 100);
  const int px = 12, py = 9;
  LevelVertex vert{ClipX(px), ClipY(py), 0.5f, normal, u0, v0, u1, v1, {0, 0, 0, 0}, 0};
  const Triple world(vert.x, vert.y, vert.z);
  const Triple n = Unpacked(normal).Normalized();
  const Triple R = ShaderRef::Reflect(n, camera - world);
  auto tex = [](float u, float v, const Triple& a, float aw, const Triple& b, float bw) {
    return Triple(u * a.x + v * a.y + a.z + aw, u * b.x + v * b.y + b.z + bw, 0);
  };
  const Triple uvA = tex(u0, v0, {0.5f, 0.25f, 0.125f}, 0.0625f, {-0.25f, 0.5f, 0.0f}, 0.3f);
  const Triple uvB = tex(u1, v1, {0.2f, 0.1f, -0.3f}, 0.05f, {0.1f, -0.2f, 0.4f}, 0.15f);
  const Triple planar(0.2f * world.x + 0.1f * world.y - 0.3f * world.z + 0.05f,
                      0.1f * world.x - 0.2f * world.y + 0.4f * world.z + 0.15f, 0);
  Triple t, b;
  ShaderRef::LevelWaterFrame(n, &t, &b);
  const Triple view = camera - world;
  struct Case {
    int variant, set;
    float scale;
    Triple want;
    bool xyOnly;
  } cases[] = {
      {0, 2, 0.4f, uvA, true},       {0, 4, 0.4f, {u1, v1, 0}, true}, {0, 3, 0.12f, R, false},
      {1, 2, 0.4f, uvA, true},       {1, 4, 0.4f, uvB, true},        {1, 3, 0.12f, R, false},
      {2, 4, 0.4f, planar, true},    {2, 3, 0.12f, R, false},
      {3, 0, 0.4f, uvA, true},
      // The bump-water frame: rows (t, b, n) per world axis, the view in w.
      {3, 1, 0.4f, {t.x, b.x, n.x}, false}, {3, 2, 0.4f, {t.y, b.y, n.y}, false},
      {3, 3, 0.4f, {t.z, b.z, n.z}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("variant " + std::to_string(c.variant) + " set " + std::to_string(c.set));
    Clear();
    DrawPoints(LevelTexMtxVertexShaders[c.variant], Probe(c.set, c.scale), 0, std::vector<LevelVertex>{vert});
    Triple got = Probed(px, py, c.scale);
    const float tol = 1.5f / 255.0f / c.scale;
    EXPECT_NEAR(got.x, c.want.x, tol);
    EXPECT_NEAR(got.y, c.want.y, tol);
    if (!c.xyOnly) { EXPECT_NEAR(got.z, c.want.z, tol); }
  }
  // The view vector rides in the w of sets 1-3: shown through a probe of w.
  IDirect3DPixelShader9* w = nullptr;
  ASSERT_EQ(dev->CreatePixelShader("void PSMain() { oC0 = vec4(vec3(vT1.w, vT2.w, vT3.w) * 0.12 + 0.5, 1.0); }", &w),
            D3D_OK);
  probes.push_back(w);
  Clear();
  DrawPoints(LevelTexMtxVertexShaders[3], w, 0, std::vector<LevelVertex>{vert});
  Triple got = Probed(px, py, 0.12f);
  EXPECT_NEAR(got.x, view.x, 0.05f);
  EXPECT_NEAR(got.y, view.y, 0.05f);
  EXPECT_NEAR(got.z, view.z, 0.05f);
}

// The bump water reflects the view about the bump normal turned into the
// world and shows the environment face it meets, tinted by the vertex colour.
TEST_F(VariantShaderDraw, BumpWaterReflectsTheBumpNormal) {
  SolidCube(3, kFaces);
  VS(40, 1, 0, 0, 0);
  VS(41, 0, 1, 0, 0);
  struct Case {
    D3DCOLOR bump;       // x in red, y (bitangent) in green, up in blue
    Triple cameraOffset;  // from the point
    D3DCOLOR light;        // baked light: the tint
    std::uint8_t opacity;  // first weight byte
  } cases[] = {
      {0xff8080ff, {-5, 1, 0}, 0xffffffff, 255},  // flat: the mirror image of the camera, +x
      {0xff8080ff, {0, 1, 5}, 0xffffffff, 128},   // flat, camera along +z: -z, half opaque
      {0xffda80da, {0, 5, 0}, 0xff8080ff, 255},   // tilted toward +x, camera above: +x, tinted
      {0xff2680da, {0, 5, 0}, 0xffffffff, 200},   // tilted toward -x: -x
      {0xff80dada, {0, 5, 0}, 0xffffffff, 255},   // tilted along the bitangent: +z
      {0xff8080ff, {0, 5, 0}, 0xffffffff, 255},   // flat, camera above: straight up
  };
  int i = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(i);
    int px = 3 + 5 * i++, py = 12;
    Triple point(ClipX(px), ClipY(py), 0.5f);
    Triple cam = point + c.cameraOffset;
    VS(24, cam.x, cam.y, cam.z, 1);
    SolidTexture(0, c.bump);
    DrawPoints(LevelTexMtxVertexShaders[3], BumpWaterPixelShader, 0,
               std::vector<LevelVertex>{{point.x, point.y, point.z, D3DCOLOR_ARGB(255, 128, 255, 128), 0.3f, 0.4f, 0,
                                         0, {c.opacity, 0, 0, 0}, c.light}});
    const Triple up = Unpacked(D3DCOLOR_ARGB(255, 128, 255, 128)).Normalized();
    Triple R = ShaderRef::BumpWaterReflection(up, c.cameraOffset, ColorOf(c.bump));
    float margin = 0;
    int face = CubeFace(R, &margin);
    ASSERT_GT(margin, 0.2f * R.Length());
    Color want = ColorOf(kFaces[face]) * ColorOf(c.light);
    want.a = c.opacity / 255.0f;
    EXPECT_TRUE(Near(Pixel(px, py), want, 2.5f / 255)) << "face " << face;
  }
  SaveTarget();
}

// The model variant gives the twist program's reflection and rim colour for
// an untwisted model.
TEST_F(VariantShaderDraw, ModelReflectionVariantGivesRimAndReflection) {
  const Color c26{0.4f, 0.6f, 0.8f, 0.1f};
  VS(26, c26.r, c26.g, c26.b, c26.a);
  VS(40, 1, 0, 0, 0);
  VS(41, 0, 1, 0, 0);
  VS(24, 0, 0, -3, 1);
  struct Case {
    Triple n;
  } cases[] = {{{0, 0, -1}}, {{1, 0, 0}}, {{0.6f, 0, -0.8f}}, {{0, 0, 1}}};
  int i = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(i);
    int px = 4 + 7 * i++, py = 10;
    ModelVertex v{ClipX(px), ClipY(py), 0.5f, c.n.x, c.n.y, c.n.z, 0, 0, 0, 0};
    Triple U = Triple(0, 0, -3) - Triple(v.x, v.y, v.z);
    DrawPoints(ModelReflectionVertexShader, FlatColorPixelShader, 2, std::vector<ModelVertex>{v});
    EXPECT_TRUE(Near(Pixel(px, py), ShaderRef::RimColour(c.n, U, c26), 2.5f / 255));
    DrawPoints(ModelReflectionVertexShader, Probe(2, 0.12f), 2,
               std::vector<ModelVertex>{{v.x, ClipY(py + 8), v.z, c.n.x, c.n.y, c.n.z, 0, 0, 0, 0}});
    Triple U2 = Triple(0, 0, -3) - Triple(v.x, ClipY(py + 8), v.z);
    Triple R = ShaderRef::Reflect(c.n, U2), got = Probed(px, py + 8, 0.12f);
    EXPECT_NEAR(got.x, R.x, 0.05f);
    EXPECT_NEAR(got.y, R.y, 0.05f);
    EXPECT_NEAR(got.z, R.z, 0.05f);
  }
  SaveTarget();
}

// The cube-shaded level programs: light from the cube face the normal (or
// the bump-tilted normal) points at, scaled by the sun share, plus the baked
// light.
TEST_F(VariantShaderDraw, CubeShadedLevelMatchesTheReference) {
  SolidCube(1, kFaces);
  const D3DCOLOR c1 = 0xc0a08060, c2 = 0x80306090;
  SolidTexture(0, c1);
  SolidTexture(2, c2);
  struct Case {
    int variant;
    D3DCOLOR normal;
    D3DCOLOR bump;
    std::uint8_t weight, shade;
  } cases[] = {
      {0, D3DCOLOR_ARGB(255, 128, 255, 128), 0xff808080, 0, 0},    // up: +y face
      {0, D3DCOLOR_ARGB(255, 255, 128, 100), 0xff808080, 0, 120},  // +x face, part shade
      {0, D3DCOLOR_ARGB(255, 128, 90, 10), 0xff808080, 0, 255},    // -z face, sun gone
      {1, D3DCOLOR_ARGB(255, 10, 128, 128), 0xff808080, 130, 0},   // -x face, layers mixed
      {1, D3DCOLOR_ARGB(255, 128, 255, 128), 0xff808080, 255, 0},
      {2, D3DCOLOR_ARGB(255, 168, 255, 128), 0xff808080, 0, 0},    // flat bump: +y
      {2, D3DCOLOR_ARGB(255, 168, 255, 128), 0xffff8080, 0, 0},    // bump toward +x: +x
      {2, D3DCOLOR_ARGB(255, 128, 255, 168), 0xff8000ff, 0, 0},    // bump toward +z: +z
  };
  int i = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(i);
    int px = 3 + (i % 6) * 5, py = 6 + (i / 6) * 10;
    ++i;
    SolidTexture(3, c.bump);
    LevelVertex v{ClipX(px), ClipY(py), 0.5f, c.normal, 0, 0, 0, 0, {c.weight, 0, 0, c.shade},
                  D3DCOLOR_ARGB(255, 30, 20, 10)};
    DrawPoints(LevelVertexShader, LevelCubeShadePixelShaders[c.variant], 0, std::vector<LevelVertex>{v});
    Triple n = ShaderRef::CubeShadeNormal(c.variant, Unpacked(c.normal), ColorOf(c.bump));
    float margin = 0;
    int face = CubeFace(n, &margin);
    ASSERT_GT(margin, 0.15f);
    ShaderRef::LevelInputs in;
    in.color0 = ShaderRef::FromBytes(c.weight, 0, 0, c.shade);
    in.color1 = ShaderRef::FromBytes(30, 20, 10, 255);
    in.t1 = ColorOf(c1);
    in.t2 = ColorOf(c2);
    EXPECT_TRUE(Near(Pixel(px, py), ShaderRef::CubeShadePixel(c.variant, in, ColorOf(kFaces[face])), 2.5f / 255))
        << "face " << face;
  }
  SaveTarget();
}

// The seven small level programs, each over weights across the range.
TEST_F(VariantShaderDraw, MixingLevelProgramsMatchTheReference) {
  const D3DCOLOR tex[4] = {0xff204060, 0x80c08040, 0x40308010, 0xc0a0a0f0};
  for (DWORD s = 0; s < 4; ++s) SolidTexture(s, tex[s]);
  const Color t[4] = {ColorOf(tex[0]), ColorOf(tex[1]), ColorOf(tex[2]), ColorOf(tex[3])};
  const std::uint8_t weights[][4] = {{0, 0, 0, 255}, {255, 0, 0, 0}, {128, 200, 60, 40}, {255, 255, 255, 0},
                                     {40, 90, 200, 100}};
  const D3DCOLOR lights[] = {0xff808080, 0xffc04020, 0xff406080, 0xff808080, 0xffffffff};
  Clear();
  for (int variant = 0; variant < kLevelMixCount; ++variant) {
    SCOPED_TRACE("variant " + std::to_string(variant));
    std::vector<LevelVertex> verts;
    for (int k = 0; k < 5; ++k) {
      LevelVertex v{ClipX(2 + 6 * k), ClipY(2 + 4 * variant), 0.5f, 0xff80ff80, 0, 0, 0, 0, {}, lights[k]};
      std::memcpy(v.weights, weights[k], 4);
      verts.push_back(v);
    }
    DrawPoints(LevelVertexShader, LevelMixPixelShaders[variant], 0, verts);
    for (int k = 0; k < 5; ++k) {
      Color w = ShaderRef::FromBytes(weights[k][0], weights[k][1], weights[k][2], weights[k][3]);
      Color want = ShaderRef::LevelMixPixel(variant, t, w, ColorOf(lights[k]));
      EXPECT_TRUE(Near(Pixel(2 + 6 * k, 2 + 4 * variant), want, 3.0f / 255)) << "weights " << k;
    }
  }
  SaveTarget();
}

// The explosion blend: fire brightened by red, turned to smoke by green,
// debris by blue where its alpha is, opacity from alpha.
TEST_F(VariantShaderDraw, ExplosionBlendMatchesTheReference) {
  VSIdentity(16);
  const D3DCOLOR fire = 0xffe08020, smoke = 0xa0404040, debris = 0x80302010;
  SolidTexture(0, fire);
  SolidTexture(1, smoke);
  SolidTexture(2, debris);
  const D3DCOLOR colours[] = {0xff800000, 0xffff0000, 0xff808000, 0xff00ff00, 0xff8000ff, 0x80ff80ff, 0x00ffffff};
  int i = 0;
  for (D3DCOLOR c : colours) {
    SCOPED_TRACE(i);
    int px = 2 + 4 * i++;
    DrawPoints(SpriteVertexShader, ExplosionBlendPixelShader, 4,
               std::vector<SpriteVertex>{{ClipX(px), ClipY(8), 0.5f, 0, 0, 0, 0, c}});
    Color want = ShaderRef::ExplosionPixel(ColorOf(fire), ColorOf(smoke), ColorOf(debris), ColorOf(c));
    EXPECT_TRUE(Near(Pixel(px, 8), want, 2.5f / 255));
  }
  SaveTarget();
}

}  // namespace

}  // namespace variant_shader_draw_test
