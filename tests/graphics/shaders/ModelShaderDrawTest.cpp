// Model programs against their reference: the eight material types, the
// dirt-and-scratch layer and the debris program's node matrices.
#include "ShaderTestDevice.h"

// The test programs build their files together: the file-local names of
// this file stay apart from those of the others in a named namespace.
namespace model_shader_draw_test {

namespace {

using ShaderRef::Color;

struct ModelVertex {  // declaration 2
  float x, y, z;
  float nx, ny, nz;
  float u0, v0, u1, v1;
};
struct InstanceVertex {  // declaration 7, stream 0
  float x, y, z;
  float nx, ny, nz;
  float pad[2];
  float u0, v0;
};
struct DebrisVertex {  // declaration 3
  float x, y, z;
  float nx, ny, nz;
  float u0, v0;
  std::uint8_t node[4];
  std::uint8_t weight[4];
};

Color ColorOf(D3DCOLOR c) { return ShaderRef::FromBytes((c >> 16) & 0xff, (c >> 8) & 0xff, c & 0xff, c >> 24); }

class ModelShaderDraw : public ShaderDevice {
 protected:
  void SetUp() override {
    ShaderDevice::SetUp();
    ASSERT_EQ(createResult, S_OK);
    VSIdentity(0, 3);   // WorldMtx
    VSIdentity(3, 3);   // WorldMtxRaw
    VSIdentity(16);     // ViewProjMtx
    VSIdentity(20);     // WorldViewProjMtx
    VS(24, -0.4f, 1.2f, -1.5f, 1);  // CameraPos
    VS(30, 0.5f, 0.25f, 0.0f, 0);   // TunnelLight
    VS(31, 2.7182817f, 0, 0, 0);
    light = Triple(-1.0f, 0.75f, -0.25f).Normalized();
    PS(16, light.x, light.y, light.z, 0);
  }
  Triple light;
};

TEST_F(ModelShaderDraw, EveryMaterialTypeMatchesTheReference) {
  const D3DCOLOR tex = 0xa0806040, tex2 = 0x70407090, env = 0xff587090;
  SolidTexture(0, tex);
  SolidTexture(2, tex2);
  SolidCube(9, {env, env, env, env, env, env});
  ShaderRef::MaterialInputs base;
  base.c[0] = {0.4f, 0.3f, 0.2f, 0.8f};     // DiffColor
  base.c[1] = {0.05f, 0.05f, 0.06f, 0.5f};  // AmbColor
  base.c[2] = {0.3f, 0.25f, 0.2f, 0.5f};    // SpecColor
  base.c[3] = {0.1f, 0.15f, 0.2f, 0.5f};    // MetalColor
  base.c[4] = {0.5f, 0.6f, 0.7f, 0.5f};     // ReflColor
  base.c[5] = {0.3f, 0.2f, 0.1f, 0.5f};     // XDiffuse
  base.c[7] = {3.0f, 1.5f, 2.0f, 0};        // SpecSize
  base.c[8] = {0.3f, 0.7f, 2.0f, 0};        // FallOffLevel
  base.c[9] = {0.3f, 0.2f, 4.0f, 0.5f};     // FresnelLevel
  for (int r = 0; r < 10; ++r) PS(r, base.c[r]);
  base.light = light;
  base.T = ColorOf(tex);
  base.U = ColorOf(tex2);
  base.env = ColorOf(env);
  for (int type = 0; type < kMaterialShaderTypeCount; ++type) {
    SCOPED_TRACE("type " + std::to_string(type));
    TestRandom rnd;
    rnd.state = 77u + static_cast<std::uint32_t>(type);
    std::vector<ModelVertex> verts;
    std::vector<ShaderRef::MaterialInputs> ins;
    for (int i = 0; i < 24; ++i) {
      int px = 3 + (i % 6) * 5, py = 3 + (i / 6) * 7;
      Triple n(rnd.Range(-1, 1), rnd.Range(-0.3f, 1), rnd.Range(-1, 1));
      ModelVertex v{ClipX(px), ClipY(py), 0.5f, n.x, n.y, n.z, rnd.Range(0, 1), rnd.Range(0, 1), 0, 0};
      verts.push_back(v);
      ShaderRef::MaterialInputs in = base;
      in.normal = n;
      in.view = Triple(-0.4f - v.x, 1.2f - v.y, -1.5f - v.z);
      ins.push_back(in);
    }
    Clear();
    DrawPoints(ModelVertexShader, MaterialPixelShaders[type], 2, verts);
    for (size_t i = 0; i < verts.size(); ++i) {
      int px = 3 + static_cast<int>(i % 6) * 5, py = 3 + static_cast<int>(i / 6) * 7;
      EXPECT_TRUE(Near(Pixel(px, py), ShaderRef::MaterialPixel(type, ins[i]), 3.5f / 255)) << "vertex " << i;
    }
  }
}

TEST_F(ModelShaderDraw, UntexturedMaterialWithoutAlphaIsBlackAndClear) {
  const D3DCOLOR env = 0xffffffff;
  SolidCube(9, {env, env, env, env, env, env});
  PS(0, 0.8f, 0.8f, 0.8f, 0.0f);
  PS(1, 0.5f, 0.5f, 0.5f, 0.5f);
  PS(2, 1, 1, 1, 1);
  PS(4, 1, 1, 1, 1);
  PS(7, 2, 1, 2, 0);
  PS(8, 0.3f, 0.7f, 2, 0);
  PS(9, 0.5f, 0.5f, 1, 1);
  Clear(0xffffffff);
  DrawPoints(ModelVertexShader, MaterialPixelShaders[0], 2,
             std::vector<ModelVertex>{{ClipX(8), ClipY(8), 0.5f, 0, 1, 0, 0, 0, 0, 0}});
  EXPECT_TRUE(Near(Pixel(8, 8), Color{0, 0, 0, 0}, 0.5f / 255));
}

TEST_F(ModelShaderDraw, DirtAndScratchLayerMatchesTheReference) {
  const D3DCOLOR scratch = 0xc080a0e0, dirt = 0xb0604830;
  SolidTexture(0, scratch);
  SolidTexture(1, dirt);
  PS(0, 0.2f, 0.2f, 0.15f, 0.9f);  // DirtVals: z moves the dirt mask
  // Wear values across the scratch masks' ramps (k = wear x S.blue).
  const float wears[] = {0.0f, 0.3f, 0.36f, 0.4f, 0.45f, 0.6f, 1.0f, 0.5f};
  std::vector<InstanceVertex> verts;
  std::vector<float> wear;
  std::vector<ShaderRef::DirtInputs> ins;
  TestRandom rnd;
  for (int i = 0; i < 8; ++i) {
    int px = 3 + i * 3;
    Triple n(rnd.Range(-1, 1), rnd.Range(0, 1), rnd.Range(-1, 1));
    verts.push_back({ClipX(px), ClipY(12), 0.5f, n.x, n.y, n.z, {0, 0}, 0.3f, 0.6f});
    wear.push_back(wears[i]);
    ShaderRef::DirtInputs in;
    in.normal = n;
    in.view = Triple(-0.4f - verts.back().x, 1.2f - verts.back().y, -1.5f - verts.back().z);
    in.light = light;
    in.S = ColorOf(scratch);
    in.G = ColorOf(dirt);
    in.wear = wears[i];
    in.dirtZ = 0.15f;
    ins.push_back(in);
  }
  IDirect3DVertexBuffer9 *vb0 = nullptr, *vb1 = nullptr;
  ASSERT_EQ(dev->CreateVertexBuffer(sizeof(InstanceVertex) * 8, 0, 0, D3DPOOL_MANAGED, &vb0, nullptr), D3D_OK);
  ASSERT_EQ(dev->CreateVertexBuffer(sizeof(float) * 8, 0, 0, D3DPOOL_MANAGED, &vb1, nullptr), D3D_OK);
  void* p = nullptr;
  vb0->Lock(0, 0, &p, 0);
  std::memcpy(p, verts.data(), sizeof(InstanceVertex) * 8);
  vb0->Unlock();
  vb1->Lock(0, 0, &p, 0);
  std::memcpy(p, wear.data(), sizeof(float) * 8);
  vb1->Unlock();
  dev->SetStreamSource(0, vb0, 0, sizeof(InstanceVertex));
  dev->SetStreamSource(1, vb1, 0, sizeof(float));
  dev->SetVertexDeclaration(VertexDeclarations[7]);
  dev->SetVertexShader(ModelInstanceVertexShader);
  dev->SetPixelShader(DirtScratchPixelShader);
  ASSERT_EQ(dev->DrawPrimitive(D3DPT_POINTLIST, 0, 8), D3D_OK) << plat::gfx::LastError();
  for (int i = 0; i < 8; ++i) {
    EXPECT_TRUE(Near(Pixel(3 + i * 3, 12), ShaderRef::DirtScratchPixel(ins[i]), 3.5f / 255)) << "wear " << wears[i];
  }
  dev->SetStreamSource(0, nullptr, 0, 0);
  dev->SetStreamSource(1, nullptr, 0, 0);
  vb0->Release();
  vb1->Release();
}

// A debris vertex takes its matrix from registers 64 + 3 x node; a node past
// the last register set is clamped to node 63.
TEST_F(ModelShaderDraw, DebrisNodesSelectTheirMatrices) {
  for (UINT r = 64; r < 256; ++r) VS(r, 0, 0, 0, -5);  // anything unselected lands off screen
  // Node 5 (c79-c81): move to pixel (8, 8), turn the normal x onto y.
  VS(79, 0, 0, 0, ClipX(8));
  VS(80, 1, 0, 0, ClipY(8));
  VS(81, 0, 0, 1, 0.5f);
  // Node 63 (c253-c255): move to pixel (20, 8), keep the normal.
  VS(253, 1, 0, 0, ClipX(20));
  VS(254, 0, 1, 0, ClipY(8));
  VS(255, 0, 0, 1, 0.5f);
  VS(30, 0, 0.6f, 0, 0);  // TunnelLight reads the turned normal's y
  std::vector<DebrisVertex> verts = {{0, 0, 0, 1, 0, 0, 0, 0, {5, 0, 0, 0}, {255, 0, 0, 0}},
                                     {0, 0, 0, 0, 0.5f, 0, 0, 0, {200, 0, 0, 0}, {255, 0, 0, 0}}};
  DrawPoints(DebrisVertexShader, FlatColorPixelShader, 3, verts);
  EXPECT_TRUE(Near(Pixel(8, 8), Color{0.6f, 0.6f, 0.6f, 0.6f}, 1.5f / 255));
  EXPECT_TRUE(Near(Pixel(20, 8), Color{0.3f, 0.3f, 0.3f, 0.3f}, 1.5f / 255));
}

// The vertex-key program blends position and normal by Anim.x.
TEST_F(ModelShaderDraw, VertexKeysBlendTwoPoses) {
  struct KeyVertex {
    float x, y, z, nx, ny, nz, u, v;
  };
  struct PoseVertex {
    float x, y, z, nx, ny, nz;
  };
  KeyVertex v0{ClipX(4), ClipY(6), 0.5f, 0, 0.2f, 0, 0, 0};
  PoseVertex v1{ClipX(24), ClipY(6), 0.5f, 0, 1.0f, 0};
  IDirect3DVertexBuffer9 *vb0 = nullptr, *vb2 = nullptr;
  ASSERT_EQ(dev->CreateVertexBuffer(sizeof v0, 0, 0, D3DPOOL_MANAGED, &vb0, nullptr), D3D_OK);
  ASSERT_EQ(dev->CreateVertexBuffer(sizeof v1, 0, 0, D3DPOOL_MANAGED, &vb2, nullptr), D3D_OK);
  void* p = nullptr;
  vb0->Lock(0, 0, &p, 0);
  std::memcpy(p, &v0, sizeof v0);
  vb0->Unlock();
  vb2->Lock(0, 0, &p, 0);
  std::memcpy(p, &v1, sizeof v1);
  vb2->Unlock();
  VS(26, 0.25f, 0.25f, 0.25f, 0.25f);  // Anim
  VS(30, 0, 1, 0, 0);
  dev->SetStreamSource(0, vb0, 0, sizeof v0);
  dev->SetStreamSource(2, vb2, 0, sizeof v1);
  dev->SetVertexDeclaration(VertexDeclarations[8]);
  dev->SetVertexShader(VertexKeyVertexShader);
  dev->SetPixelShader(FlatColorPixelShader);
  ASSERT_EQ(dev->DrawPrimitive(D3DPT_POINTLIST, 0, 1), D3D_OK) << plat::gfx::LastError();
  // A quarter of the way from pixel 4 to pixel 24; normal y 0.2 + 0.25 x 0.8.
  EXPECT_TRUE(Near(Pixel(9, 6), Color{0.4f, 0.4f, 0.4f, 0.4f}, 1.5f / 255));
  dev->SetStreamSource(0, nullptr, 0, 0);
  dev->SetStreamSource(2, nullptr, 0, 0);
  vb0->Release();
  vb2->Release();
}

// Types 6 and 7 shift the colour lookup by the height along the tangent
// frame of set 3. The plain model program writes no tangent: no shift. The
// instance program's set 3 (wear, 0, 0, 1) acts as one: with N = +y,
// V = (1, 1, 0) / sqrt 2 and height 1, e = 10 R / (N.V) = (-10, 10, 0), so
// o = (e.x wear, -e.z wear) = (-10, 0) texels.
TEST_F(ModelShaderDraw, HeightShiftFollowsTheTangentAndIsOffWithoutOne) {
  IDirect3DTexture9* ramp = nullptr;
  ASSERT_EQ(dev->CreateTexture(256, 1, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &ramp, nullptr), D3D_OK);
  D3DLOCKED_RECT lr;
  ASSERT_EQ(ramp->LockRect(0, &lr, nullptr, 0), D3D_OK);
  for (std::uint32_t i = 0; i < 256; ++i) static_cast<std::uint32_t*>(lr.pBits)[i] = 0xff000000u | (i << 16);
  ramp->UnlockRect(0);
  textures.push_back(ramp);
  dev->SetTexture(0, ramp);
  SolidTexture(2, 0xffffffff);
  const D3DCOLOR env = 0xff000000;
  SolidCube(9, {env, env, env, env, env, env});
  // Colour = 2 U T' Q with U white and Q = 2 AmbColor = 0.5: T' itself.
  for (int r = 0; r < 10; ++r) PS(r, 0, 0, 0, 0);
  PS(0, 0, 0, 0, 1);
  PS(1, 0.25f, 0.25f, 0.25f, 0);
  const float u = 100.5f / 256;
  Triple pos(ClipX(8), ClipY(8), 0.5f);
  VS(24, pos.x + 1, pos.y + 1, pos.z, 1);
  // Without a tangent the texel stays 100.
  DrawPoints(ModelVertexShader, MaterialPixelShaders[6], 2,
             std::vector<ModelVertex>{{pos.x, pos.y, pos.z, 0, 1, 0, u, 0.5f, 0, 0}});
  EXPECT_NEAR(Pixel(8, 8).r * 255, 100, 0.6);
  // With the instance program's set 3 it moves 10 texels.
  InstanceVertex v{pos.x, pos.y, pos.z, 0, 1, 0, {0, 0}, u, 0.5f};
  const float wear = 1.0f;
  IDirect3DVertexBuffer9 *vb0 = nullptr, *vb1 = nullptr;
  ASSERT_EQ(dev->CreateVertexBuffer(sizeof v, 0, 0, D3DPOOL_MANAGED, &vb0, nullptr), D3D_OK);
  ASSERT_EQ(dev->CreateVertexBuffer(sizeof wear, 0, 0, D3DPOOL_MANAGED, &vb1, nullptr), D3D_OK);
  void* p = nullptr;
  vb0->Lock(0, 0, &p, 0);
  std::memcpy(p, &v, sizeof v);
  vb0->Unlock();
  vb1->Lock(0, 0, &p, 0);
  std::memcpy(p, &wear, sizeof wear);
  vb1->Unlock();
  dev->SetStreamSource(0, vb0, 0, sizeof v);
  dev->SetStreamSource(1, vb1, 0, sizeof wear);
  dev->SetVertexDeclaration(VertexDeclarations[7]);
  dev->SetVertexShader(ModelInstanceVertexShader);
  for (int type : {6, 7}) {
    Clear();
    dev->SetPixelShader(MaterialPixelShaders[type]);
    ASSERT_EQ(dev->DrawPrimitive(D3DPT_POINTLIST, 0, 1), D3D_OK) << plat::gfx::LastError();
    // Type 7 with U.a = 1 shows U Q only: the shift does not reach it.
    EXPECT_NEAR(Pixel(8, 8).r * 255, type == 6 ? 90 : 0.5 * 255, 0.6) << "type " << type;
  }
  dev->SetStreamSource(0, nullptr, 0, 0);
  dev->SetStreamSource(1, nullptr, 0, 0);
  vb0->Release();
  vb1->Release();
}

}  // namespace

}  // namespace model_shader_draw_test
