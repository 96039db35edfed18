// Cloud, flame, sprite, pulled-quad and twist programs against their reference.
#include "ShaderTestDevice.h"

#include <cmath>

namespace {

using ShaderRef::Color;

Color ColorOf(D3DCOLOR c) { return ShaderRef::FromBytes((c >> 16) & 0xff, (c >> 8) & 0xff, c & 0xff, c >> 24); }

struct EffectVertex {  // declaration 12: the 40-byte dynamic vertex
  float x, y, z;
  D3DCOLOR c0, c1;
  float u0, v0;
  float u1, v1, w1;
};
struct ModelVertex {  // declaration 2
  float x, y, z, nx, ny, nz, u0, v0, u1, v1;
};
struct SpriteVertex {  // declaration 4
  float x, y, z, u0, v0, u1, v1;
  D3DCOLOR c0;
};

class EffectShaderDraw : public ShaderDevice {
 protected:
  void SetUp() override {
    ShaderDevice::SetUp();
    ASSERT_EQ(createResult, S_OK);
    VSIdentity(0, 3);
    VSIdentity(3, 3);
    VSIdentity(6, 3);
    VSIdentity(12);
    VSIdentity(16);
    VSIdentity(20);
    VS(31, 2.7182817f, 0, 0, 0);
    light = Triple(-0.2f, 0.9f, -0.4f).Normalized();
    PS(16, light.x, light.y, light.z, 0);
  }
  Triple light;
};

// Clouds carry their own fog factor in set 2.x and blend toward the fog
// colour weighted by their opacity (COLOR1.red).
TEST_F(EffectShaderDraw, CloudsMatchTheReference) {
  const D3DCOLOR tex = 0xd0c0b0a0;
  SolidTexture(0, tex);
  Color ambient{0.1f, 0.12f, 0.15f, 0}, fog{0.5f, 0.6f, 0.7f, 1};
  PS(0, ambient);
  PS(2, fog);
  VS(31, 2.7182817f, 0, 0, 1.3f);
  TestRandom rnd;
  std::vector<EffectVertex> verts;
  for (int i = 0; i < 8; ++i) {
    int px = 3 + (i % 4) * 8, py = 6 + (i / 4) * 14;
    verts.push_back({ClipX(px), ClipY(py), rnd.Range(0, 1),
                     D3DCOLOR_ARGB(rnd.Byte(100, 255), rnd.Byte(50, 255), rnd.Byte(50, 255), rnd.Byte(50, 255)),
                     D3DCOLOR_ARGB(255, rnd.Byte(60, 255), rnd.Byte(0, 200), 0), 0, 0, rnd.Range(-1, 1),
                     rnd.Range(-1, 1), rnd.Range(-1, 1)});
  }
  DrawPoints(CloudVertexShader, CloudPixelShader, 12, verts);
  for (size_t i = 0; i < verts.size(); ++i) {
    const EffectVertex& v = verts[i];
    float f = ShaderRef::RangeFogFactor(v.x, v.y, v.z, 1.3f);
    Color want = ShaderRef::CloudPixel(ColorOf(tex), ColorOf(v.c0), ColorOf(v.c1), Triple(v.u1, v.v1, v.w1), f, ambient,
                                       fog, light);
    int px = 3 + static_cast<int>(i % 4) * 8, py = 6 + static_cast<int>(i / 4) * 14;
    EXPECT_TRUE(Near(Pixel(px, py), want, 3.5f / 255)) << i;
  }
}

TEST_F(EffectShaderDraw, FlamesFadeWhenSeenEdgeOn) {
  SolidTexture(0, 0xffffffff);
  VS(24, 0, 0, -4, 1);  // camera straight in front
  VS(27, 1.0f, 0.5f, 0.25f, 0.8f);
  // Normals facing the camera, at 60 degrees, edge-on and facing away.
  const Triple normals[] = {{0, 0, -1}, {0.8660254f, 0, -0.5f}, {1, 0, 0}, {0, 0, 1}};
  std::vector<ModelVertex> verts;
  for (int i = 0; i < 4; ++i)
    verts.push_back({ClipX(16), ClipY(16), 0.5f, normals[i].x, normals[i].y, normals[i].z, 0, 0, 0, 0});
  for (int i = 0; i < 4; ++i) {
    Clear();
    DrawPoints(FlameVertexShader, FlamePixelShader, 2, std::vector<ModelVertex>{verts[i]});
    Triple toCamera = Triple(0, 0, -4) - Triple(ClipX(16), ClipY(16), 0.5f);
    float k = toCamera.Normalized().Dot(normals[i]);
    EXPECT_TRUE(Near(Pixel(16, 16), Color{1.0f, 0.5f, 0.25f, 0.8f * k}, 1.5f / 255)) << i;
  }
}

// Colour from set 0, alpha from set 1: a 2 x 1 texture tells them apart.
TEST_F(EffectShaderDraw, SpritesTakeColourAndAlphaFromTwoCoordinateSets) {
  IDirect3DTexture9* tex = nullptr;
  ASSERT_EQ(dev->CreateTexture(2, 1, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &tex, nullptr), D3D_OK);
  D3DLOCKED_RECT lr;
  ASSERT_EQ(tex->LockRect(0, &lr, nullptr, 0), D3D_OK);
  const std::uint32_t texels[2] = {0x40ff8000, 0xc00080ff};
  std::memcpy(lr.pBits, texels, 8);
  tex->UnlockRect(0);
  textures.push_back(tex);
  dev->SetTexture(0, tex);
  std::vector<SpriteVertex> verts = {{ClipX(8), ClipY(8), 0.5f, 0.25f, 0.5f, 0.75f, 0.5f, 0xff808080},
                                     {ClipX(20), ClipY(8), 0.5f, 0.75f, 0.5f, 0.25f, 0.5f, 0x80ffffff}};
  DrawPoints(SpriteVertexShader, SpritePixelShader, 4, verts);
  EXPECT_TRUE(Near(Pixel(8, 8), ColorOf(0xc0ff8000) * ColorOf(0xff808080), 1.5f / 255));
  EXPECT_TRUE(Near(Pixel(20, 8), ColorOf(0x400080ff) * ColorOf(0x80ffffff), 1.5f / 255));
}

// Pulled-in quads move half a per cent toward the camera: a point just
// behind a depth of 0.499 passes the depth test once pulled.
TEST_F(EffectShaderDraw, PulledQuadsMoveTowardTheCamera) {
  dev->SetDepthStencilSurface(nullptr);
  IDirect3DSurface9* depth = nullptr;
  ASSERT_EQ(dev->CreateDepthStencilSurface(kSize, kSize, D3DFMT_D24S8, D3DMULTISAMPLE_NONE, 0, FALSE, &depth, nullptr),
            D3D_OK);
  dev->SetDepthStencilSurface(depth);
  dev->Clear(0, nullptr, D3DCLEAR_ZBUFFER | D3DCLEAR_TARGET, 0, 0.499f, 0);
  dev->SetRenderState(D3DRS_ZENABLE, TRUE);
  dev->SetRenderState(D3DRS_ZFUNC, D3DCMP_LESS);
  dev->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
  dev->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_DIFFUSE);
  dev->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
  dev->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_DIFFUSE);
  dev->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_DISABLE);
  std::vector<EffectVertex> verts = {{ClipX(8), ClipY(8), 0.5015f, 0xffffffff, 0, 0, 0, 0, 0, 0},
                                     {ClipX(20), ClipY(8), 0.5030f, 0xffffffff, 0, 0, 0, 0, 0, 0}};
  DrawPoints(PulledQuadVertexShader, nullptr, 12, verts);
  EXPECT_EQ(Pixel(8, 8).r, 1.0f);   // 0.5015 x 0.995 = 0.49899 < 0.499
  EXPECT_EQ(Pixel(20, 8).r, 0.0f);  // 0.5030 x 0.995 = 0.50049 > 0.499
  dev->SetRenderState(D3DRS_ZENABLE, FALSE);
  dev->SetDepthStencilSurface(nullptr);
  depth->Release();
}

// With the coefficients the model drawing sends, an angle of a quarter turn
// (c25.y x 1.5708 = 0.25) turns x onto y about the model's z axis.
TEST_F(EffectShaderDraw, TwistTurnsAboutTheModelZAxis) {
  VS(25, 0, 0.25f / 1.5708f, 0, 0);
  VS(26, 0, 0, 0, 0.5f);  // rim colour: only its fourth component
  VS(27, 6.2745099f, -40.993465f, 76.967323f, -53.542484f);
  VS(28, 1.0f, -19.555555f, 60.444443f, -56.888889f);
  VS(29, 0.5f, 0.15915494f, 3.1415927f, 1.0f);
  VS(24, 0, 0, -3, 1);
  std::vector<ModelVertex> verts = {{ClipX(24), 0, 0.5f, 0, 0, -1, 0, 0, 0, 0}};
  DrawPoints(TwistVertexShader, FlatColorPixelShader, 2, verts);
  // (0.5, 0) turned a quarter turn counter-clockwise is (0, 0.5): pixel (16, 8).
  EXPECT_TRUE(Near(Pixel(16, 8), Color{0.5f, 0.5f, 0.5f, 0.5f}, 2.5f / 255));
  EXPECT_EQ(Pixel(24, 16).a, 0.0f);
}

}  // namespace
