// Pixels drawn through the Direct3D-shaped layer and read back.
#include "GfxTestWindow.h"
#include "support/Pictures.h"

#include <cmath>
#include <cstring>
#include <string>
#include <thread>

namespace {

struct QuadVertex {  // XYZRHW, diffuse, specular, one texture pair
  float x, y, z, rhw;
  D3DCOLOR diffuse, specular;
  float u, v;
};
constexpr DWORD kQuadFVF = D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_SPECULAR | D3DFVF_TEX1;

class LayerDrawing : public ::testing::Test {
 protected:
  void SetUp() override {
    d3d = Direct3DCreate9(D3D_SDK_VERSION);
    ASSERT_NE(d3d, nullptr);
    dev = MakeTestDevice(d3d, 32, 32);
    ASSERT_NE(dev, nullptr) << plat::gfx::LastError();
    dev->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xff000000u, 1.0f, 0);
    dev->SetRenderState(D3DRS_ZENABLE, FALSE);
    dev->SetRenderState(D3DRS_LIGHTING, FALSE);
    dev->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
  }
  void TearDown() override {
    if (dev) {
      for (DWORD s = 0; s < 4; ++s) dev->SetTexture(s, nullptr);
      dev->SetVertexDeclaration(nullptr);
      dev->SetVertexShader(nullptr);
      dev->SetPixelShader(nullptr);
      dev->SetStreamSource(0, nullptr, 0, 0);
      EXPECT_EQ(dev->Release(), 0u);
    }
    if (d3d) d3d->Release();
  }

  // A managed texture filled from 0xAARRGGBB words.
  IDirect3DTexture9* MakeTexture(UINT w, UINT h, const std::vector<std::uint32_t>& texels,
                                 D3DFORMAT format = D3DFMT_A8R8G8B8) {
    IDirect3DTexture9* tex = nullptr;
    EXPECT_EQ(dev->CreateTexture(w, h, 1, 0, format, D3DPOOL_MANAGED, &tex, nullptr), D3D_OK);
    if (!tex) return nullptr;
    D3DLOCKED_RECT lr;
    EXPECT_EQ(tex->LockRect(0, &lr, nullptr, 0), D3D_OK);
    for (UINT y = 0; y < h; ++y) std::memcpy(static_cast<char*>(lr.pBits) + y * lr.Pitch, &texels[y * w], w * 4);
    tex->UnlockRect(0);
    return tex;
  }

  void UseTextureStage0(IDirect3DBaseTexture9* tex, DWORD filter) {
    dev->SetTexture(0, tex);
    dev->SetSamplerState(0, D3DSAMP_MINFILTER, filter);
    dev->SetSamplerState(0, D3DSAMP_MAGFILTER, filter);
    dev->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_MODULATE);
    dev->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
    dev->SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_DIFFUSE);
    dev->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_MODULATE);
    dev->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_TEXTURE);
    dev->SetTextureStageState(0, D3DTSS_ALPHAARG2, D3DTA_DIFFUSE);
    dev->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_DISABLE);
  }

  void DrawQuad(float x0, float y0, float x1, float y1, D3DCOLOR c, float u0 = 0, float v0 = 0, float u1 = 1,
                float v1 = 1) {
    QuadVertex q[4] = {{x0, y0, 0, 1, c, 0, u0, v0},
                       {x1, y0, 0, 1, c, 0, u1, v0},
                       {x1, y1, 0, 1, c, 0, u1, v1},
                       {x0, y1, 0, 1, c, 0, u0, v1}};
    dev->SetFVF(kQuadFVF);
    EXPECT_EQ(dev->DrawPrimitiveUP(D3DPT_TRIANGLEFAN, 2, q, sizeof(QuadVertex)), D3D_OK) << plat::gfx::LastError();
  }

  GfxTestWindow window;
  IDirect3D9* d3d = nullptr;
  IDirect3DDevice9* dev = nullptr;
};

std::vector<std::uint32_t> Pattern(UINT w, UINT h) {
  std::vector<std::uint32_t> t(w * h);
  for (UINT i = 0; i < w * h; ++i) t[i] = 0xff000000u | ((i * 37u) & 0xff) << 16 | ((i * 91u + 7) & 0xff) << 8 | ((i * 13u + 200) & 0xff);
  return t;
}

}  // namespace

// The front end's 800 x 600 text and images depend on this: a texture drawn
// 1:1 with bilinear filtering comes back unchanged.
TEST_F(LayerDrawing, PretransformedQuadOneToOneReadsBackTheTextureExactly) {
  auto texels = Pattern(8, 8);
  IDirect3DTexture9* tex = MakeTexture(8, 8, texels);
  UseTextureStage0(tex, D3DTEXF_LINEAR);
  DrawQuad(4 - 0.5f, 6 - 0.5f, 12 - 0.5f, 14 - 0.5f, 0xffffffffu);
  auto px = ReadBack(dev, 4, 6, 8, 8);
  EXPECT_EQ(px, texels);
  // Nothing around the quad.
  auto row = ReadBack(dev, 0, 5, 16, 1);
  for (auto p : row) EXPECT_EQ(p, 0xff000000u);
  tex->Release();
}

TEST_F(LayerDrawing, FixedFunctionModulateMultipliesTextureAndDiffuse) {
  IDirect3DTexture9* tex = MakeTexture(1, 1, {0xffc86432u});  // 200, 100, 50
  UseTextureStage0(tex, D3DTEXF_POINT);
  DrawQuad(0, 0, 4, 4, 0x8080ff40u);  // 128, 255, 64
  auto px = ReadBack(dev, 1, 1, 1, 1);
  auto ch = [](std::uint32_t c, int s) { return static_cast<int>((c >> s) & 0xff); };
  EXPECT_NEAR(ch(px[0], 16), 200 * 128 / 255, 1);
  EXPECT_NEAR(ch(px[0], 8), 100, 1);
  EXPECT_NEAR(ch(px[0], 0), 50 * 64 / 255, 1);
  EXPECT_NEAR(ch(px[0], 24), 0x80, 1);
  tex->Release();
}

TEST_F(LayerDrawing, FixedFunctionStageOperationsTable) {
  IDirect3DTexture9* tex = MakeTexture(1, 1, {0x40c86432u});
  struct Case {
    DWORD op, arg1, arg2, tfactor;
    std::uint32_t expectRgb;
  } cases[] = {
      {D3DTOP_SELECTARG1, D3DTA_TEXTURE, D3DTA_DIFFUSE, 0, 0xc86432u},
      {D3DTOP_SELECTARG2, D3DTA_TEXTURE, D3DTA_DIFFUSE, 0, 0x102030u},
      {D3DTOP_SELECTARG1, D3DTA_TFACTOR, D3DTA_DIFFUSE, 0xff0a0b0cu, 0x0a0b0cu},
      {D3DTOP_ADD, D3DTA_TEXTURE, D3DTA_DIFFUSE, 0, 0xd88462u},
      {D3DTOP_SELECTARG1, D3DTA_TEXTURE | D3DTA_COMPLEMENT, D3DTA_DIFFUSE, 0, 0x379bcdu},
      {D3DTOP_SELECTARG1, D3DTA_TEXTURE | D3DTA_ALPHAREPLICATE, D3DTA_DIFFUSE, 0, 0x404040u},
      // Blend by the factor's alpha (0x80): halfway between texture and diffuse.
      {D3DTOP_BLENDFACTORALPHA, D3DTA_TEXTURE, D3DTA_DIFFUSE, 0x80000000u, 0x6c4231u},
  };
  for (const Case& c : cases) {
    dev->Clear(0, nullptr, D3DCLEAR_TARGET, 0xff000000u, 1.0f, 0);
    UseTextureStage0(tex, D3DTEXF_POINT);
    dev->SetTextureStageState(0, D3DTSS_COLOROP, c.op);
    dev->SetTextureStageState(0, D3DTSS_COLORARG1, c.arg1);
    dev->SetTextureStageState(0, D3DTSS_COLORARG2, c.arg2);
    dev->SetRenderState(D3DRS_TEXTUREFACTOR, c.tfactor);
    DrawQuad(0, 0, 4, 4, 0xff102030u);
    std::uint32_t got = ReadBack(dev, 1, 1, 1, 1)[0] & 0xffffffu;
    for (int s = 0; s < 24; s += 8)
      EXPECT_NEAR(static_cast<int>((got >> s) & 0xff), static_cast<int>((c.expectRgb >> s) & 0xff), 1)
          << "op " << c.op << " arg1 " << c.arg1 << " got " << std::hex << got;
  }
  tex->Release();
}

TEST_F(LayerDrawing, AlphaTestDiscardsByReference) {
  dev->SetTexture(0, nullptr);
  dev->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
  dev->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_DIFFUSE);
  dev->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
  dev->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_DIFFUSE);
  dev->SetRenderState(D3DRS_ALPHATESTENABLE, TRUE);
  dev->SetRenderState(D3DRS_ALPHAFUNC, D3DCMP_GREATEREQUAL);
  dev->SetRenderState(D3DRS_ALPHAREF, 128);
  DrawQuad(0, 0, 4, 4, 0x7fff0000u);  // alpha 127: discarded
  DrawQuad(4, 0, 8, 4, 0x8000ff00u);  // alpha 128: kept
  auto px = ReadBack(dev, 0, 1, 8, 1);
  EXPECT_EQ(px[1] & 0xffffffu, 0u);
  EXPECT_EQ(px[5] & 0xffffffu, 0x00ff00u);
}

// Every comparison of the alpha test, switched from draw to draw on the same
// stage states and on one of the game's pixel programs: each state picks its
// own program, and going back to an earlier state picks the earlier one.
TEST_F(LayerDrawing, AlphaTestFunctionsTableWithFixedStagesAndPrograms) {
  struct Case {
    DWORD func;
    bool keep127, keep128, keep129;  // against the reference 128
  };
  const Case cases[] = {
      {D3DCMP_NEVER, false, false, false},     {D3DCMP_LESS, true, false, false},
      {D3DCMP_EQUAL, false, true, false},      {D3DCMP_LESSEQUAL, true, true, false},
      {D3DCMP_GREATER, false, false, true},    {D3DCMP_NOTEQUAL, true, false, true},
      {D3DCMP_GREATEREQUAL, false, true, true}, {D3DCMP_ALWAYS, true, true, true},
  };
  IDirect3DPixelShader9* ps = nullptr;
  ASSERT_EQ(dev->CreatePixelShader("void PSMain() { oC0 = vD0; }\n", &ps), D3D_OK) << plat::gfx::LastError();
  dev->SetTexture(0, nullptr);
  dev->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
  dev->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_DIFFUSE);
  dev->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
  dev->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_DIFFUSE);
  dev->SetRenderState(D3DRS_ALPHAREF, 128);
  for (int pass = 0; pass < 2; ++pass) {  // the second pass goes back to programs made in the first
    for (bool program : {false, true}) {
      dev->SetPixelShader(program ? ps : nullptr);
      for (const Case& c : cases) {
        dev->Clear(0, nullptr, D3DCLEAR_TARGET, 0xff000000u, 1.0f, 0);
        dev->SetRenderState(D3DRS_ALPHATESTENABLE, TRUE);
        dev->SetRenderState(D3DRS_ALPHAFUNC, c.func);
        DrawQuad(0, 0, 4, 4, 0x7fff0000u);
        DrawQuad(4, 0, 8, 4, 0x8000ff00u);
        DrawQuad(8, 0, 12, 4, 0x810000ffu);
        // Off: everything is kept, whatever the function says.
        dev->SetRenderState(D3DRS_ALPHATESTENABLE, FALSE);
        DrawQuad(12, 0, 16, 4, 0x00ffffffu);
        auto px = ReadBack(dev, 0, 1, 16, 1);
        const std::string what = std::string(program ? "program" : "stages") + " function " + std::to_string(c.func);
        EXPECT_EQ(px[1] & 0xffffffu, c.keep127 ? 0xff0000u : 0u) << what;
        EXPECT_EQ(px[5] & 0xffffffu, c.keep128 ? 0x00ff00u : 0u) << what;
        EXPECT_EQ(px[9] & 0xffffffu, c.keep129 ? 0x0000ffu : 0u) << what;
        EXPECT_EQ(px[13] & 0xffffffu, 0xffffffu) << what;
      }
    }
  }
  dev->SetPixelShader(nullptr);
  ps->Release();
}

// Fixed-function fog by each mode from the view distance, and the specular
// colour added before fog, against the formulas worked on the CPU; with fog
// and specular off again the plain colour comes back.
TEST_F(LayerDrawing, FixedFunctionFogModesAndSpecular) {
  struct V {
    float x, y, z;
    D3DCOLOR diffuse, specular;
  };
  // A triangle over the whole target at view depth 0.5 (identity matrices).
  const V tri[3] = {{-1, -1, 0.5f, 0xffc00000u, 0xff002000u},
                    {3, -1, 0.5f, 0xffc00000u, 0xff002000u},
                    {-1, 3, 0.5f, 0xffc00000u, 0xff002000u}};
  dev->SetTexture(0, nullptr);
  dev->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
  dev->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_DIFFUSE);
  dev->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
  dev->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_DIFFUSE);
  dev->SetFVF(D3DFVF_XYZ | D3DFVF_DIFFUSE | D3DFVF_SPECULAR);
  dev->SetRenderState(D3DRS_FOGCOLOR, 0xff0000ffu);
  const float start = 0.25f, end = 1.25f, density = 0.8f;
  auto bits = [](float f) {
    DWORD d;
    std::memcpy(&d, &f, sizeof d);
    return d;
  };
  dev->SetRenderState(D3DRS_FOGSTART, bits(start));
  dev->SetRenderState(D3DRS_FOGEND, bits(end));
  dev->SetRenderState(D3DRS_FOGDENSITY, bits(density));
  struct Case {
    DWORD mode;
    bool specular;
    double factor;  // share of the pixel's own colour
  };
  const double z = 0.5;
  const Case cases[] = {
      {D3DFOG_LINEAR, false, (end - z) / (end - start)},
      {D3DFOG_EXP, false, std::exp(-density * z)},
      {D3DFOG_EXP2, false, std::exp(-(density * z) * (density * z))},
      {D3DFOG_LINEAR, true, (end - z) / (end - start)},
      {D3DFOG_NONE, true, 1.0},  // fog on without a mode: the factor stays 1
  };
  for (int pass = 0; pass < 2; ++pass) {
    for (const Case& c : cases) {
      dev->SetRenderState(D3DRS_FOGENABLE, TRUE);
      dev->SetRenderState(D3DRS_FOGTABLEMODE, c.mode);
      dev->SetRenderState(D3DRS_SPECULARENABLE, c.specular ? TRUE : FALSE);
      ASSERT_EQ(dev->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, tri, sizeof(V)), D3D_OK) << plat::gfx::LastError();
      const std::uint32_t got = ReadBack(dev, 8, 8, 1, 1)[0];
      const double red = 0xc0 * c.factor, green = (c.specular ? 0x20 : 0) * c.factor;
      const double blue = 255.0 * (1.0 - c.factor);
      const std::string what = "mode " + std::to_string(c.mode) + (c.specular ? " with specular" : "");
      EXPECT_NEAR(static_cast<double>((got >> 16) & 0xff), red, 1.0) << what;
      EXPECT_NEAR(static_cast<double>((got >> 8) & 0xff), green, 1.0) << what;
      EXPECT_NEAR(static_cast<double>(got & 0xff), blue, 1.0) << what;
    }
    dev->SetRenderState(D3DRS_FOGENABLE, FALSE);
    dev->SetRenderState(D3DRS_SPECULARENABLE, FALSE);
    ASSERT_EQ(dev->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, tri, sizeof(V)), D3D_OK);
    EXPECT_EQ(ReadBack(dev, 8, 8, 1, 1)[0] & 0xffffffu, 0xc00000u);
  }
}

// A user-pointer point list with per-vertex size: the sprite's texture is
// upright (its top-left texel at the sprite's top-left).
TEST_F(LayerDrawing, PointSpriteTakesSizeFromVertexAndTextureUpright) {
  IDirect3DTexture9* tex = MakeTexture(2, 2, {0xffff0000u, 0xff00ff00u, 0xff0000ffu, 0xffffffffu});
  UseTextureStage0(tex, D3DTEXF_POINT);
  dev->SetRenderState(D3DRS_POINTSPRITEENABLE, TRUE);
  struct PointVertex {
    float x, y, z, rhw, size;
    D3DCOLOR diffuse;
  } p = {16.0f, 16.0f, 0.0f, 1.0f, 8.0f, 0xffffffffu};
  dev->SetFVF(D3DFVF_XYZRHW | D3DFVF_PSIZE | D3DFVF_DIFFUSE);
  ASSERT_EQ(dev->DrawPrimitiveUP(D3DPT_POINTLIST, 1, &p, sizeof p), D3D_OK) << plat::gfx::LastError();
  auto px = ReadBack(dev, 0, 0, 32, 32);
  auto at = [&](int x, int y) { return px[y * 32 + x] & 0xffffffu; };
  // An 8-pixel sprite centred on pixel 16 covers pixels 12..19.
  EXPECT_EQ(at(13, 13), 0xff0000u);
  EXPECT_EQ(at(18, 13), 0x00ff00u);
  EXPECT_EQ(at(13, 18), 0x0000ffu);
  EXPECT_EQ(at(18, 18), 0xffffffu);
  EXPECT_EQ(at(10, 16), 0u);
  EXPECT_EQ(at(21, 16), 0u);
  int covered = 0;
  for (auto v : px) covered += (v & 0xffffffu) != 0;
  EXPECT_EQ(covered, 64);
  tex->Release();
}

// A declaration, a vertex buffer and our own programs with constants in the
// register layout: c0-c3 hold the transposed matrix, pc[0] a colour factor.
TEST_F(LayerDrawing, TexturedTriangleWithDeclarationAndPrograms) {
  const D3DVERTEXELEMENT9 elements[] = {{0, 0, D3DDECLTYPE_FLOAT3, 0, D3DDECLUSAGE_POSITION, 0},
                                        {0, 12, D3DDECLTYPE_FLOAT2, 0, D3DDECLUSAGE_TEXCOORD, 0},
                                        D3DDECL_END()};
  IDirect3DVertexDeclaration9* decl = nullptr;
  ASSERT_EQ(dev->CreateVertexDeclaration(elements, &decl), D3D_OK);
  IDirect3DVertexShader9* vs = nullptr;
  IDirect3DPixelShader9* ps = nullptr;
  ASSERT_EQ(dev->CreateVertexShader("void VSMain() {\n"
                                    "  vec4 p = vec4(iPos.xyz, 1.0);\n"
                                    "  oPos = vec4(dot(p, vc[0]), dot(p, vc[1]), dot(p, vc[2]), dot(p, vc[3]));\n"
                                    "  oT0 = iTex0;\n"
                                    "}\n",
                                    &vs),
            D3D_OK)
      << plat::gfx::LastError();
  ASSERT_EQ(dev->CreatePixelShader("uniform sampler2D s0;\n"
                                   "void PSMain() { oC0 = texture(s0, vT0.xy) * pc[0]; }\n",
                                   &ps),
            D3D_OK)
      << plat::gfx::LastError();
  // Left half of the texture green, right half red; the triangle covers the
  // upper-left half of the screen (clip y up), drawn clockwise on screen.
  IDirect3DTexture9* tex = MakeTexture(2, 1, {0xff00ff00u, 0xffff0000u});
  struct V {
    float x, y, z, u, v;
  } tri[3] = {{-1, 1, 0.5f, 0.25f, 0.5f}, {1, 1, 0.5f, 0.25f, 0.5f}, {-1, -1, 0.5f, 0.25f, 0.5f}};
  IDirect3DVertexBuffer9* vb = nullptr;
  ASSERT_EQ(dev->CreateVertexBuffer(sizeof tri, D3DUSAGE_WRITEONLY, 0, D3DPOOL_MANAGED, &vb, nullptr), D3D_OK);
  void* p = nullptr;
  ASSERT_EQ(vb->Lock(0, 0, &p, 0), D3D_OK);
  std::memcpy(p, tri, sizeof tri);
  vb->Unlock();
  // Scale x by 0.5 through the matrix so the triangle spans x from -0.5 to 0.5.
  const float m[16] = {0.5f, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  dev->SetVertexShaderConstantF(0, m, 4);
  const float factor[4] = {1, 1, 1, 1};
  dev->SetPixelShaderConstantF(0, factor, 1);
  dev->SetVertexDeclaration(decl);
  dev->SetVertexShader(vs);
  dev->SetPixelShader(ps);
  dev->SetTexture(0, tex);
  dev->SetStreamSource(0, vb, 0, sizeof(V));
  dev->SetRenderState(D3DRS_CULLMODE, D3DCULL_CCW);  // the default: clockwise triangles are kept
  ASSERT_EQ(dev->DrawPrimitive(D3DPT_TRIANGLELIST, 0, 1), D3D_OK) << plat::gfx::LastError();
  auto px = ReadBack(dev, 0, 0, 32, 32);
  auto at = [&](int x, int y) { return px[y * 32 + x] & 0xffffffu; };
  EXPECT_EQ(at(9, 1), 0x00ff00u);    // top left: inside
  EXPECT_EQ(at(22, 30), 0u);         // bottom right: outside
  EXPECT_EQ(at(4, 4), 0u);           // left of x = -0.5
  // The same triangle with counter-clockwise winding is culled.
  std::swap(tri[1], tri[2]);
  dev->Clear(0, nullptr, D3DCLEAR_TARGET, 0xff000000u, 1.0f, 0);
  ASSERT_EQ(vb->Lock(0, 0, &p, 0), D3D_OK);
  std::memcpy(p, tri, sizeof tri);
  vb->Unlock();
  ASSERT_EQ(dev->DrawPrimitive(D3DPT_TRIANGLELIST, 0, 1), D3D_OK);
  EXPECT_EQ(ReadBack(dev, 9, 1, 1, 1)[0] & 0xffffffu, 0u);
  // The colour factor in pc[0] reaches the pixel program.
  dev->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
  const float half[4] = {0.5f, 0.5f, 0.5f, 1};
  dev->SetPixelShaderConstantF(0, half, 1);
  ASSERT_EQ(dev->DrawPrimitive(D3DPT_TRIANGLELIST, 0, 1), D3D_OK);
  EXPECT_NEAR(static_cast<int>((ReadBack(dev, 9, 1, 1, 1)[0] >> 8) & 0xff), 128, 1);
  dev->SetStreamSource(0, nullptr, 0, 0);
  vb->Release();
  tex->Release();
  dev->SetVertexShader(nullptr);
  dev->SetPixelShader(nullptr);
  dev->SetVertexDeclaration(nullptr);
  vs->Release();
  ps->Release();
  decl->Release();
}

// What is drawn into a render-target texture keeps its top row first, both
// when read back and when the texture is drawn again.
TEST_F(LayerDrawing, RenderTargetTextureKeepsRowsTopFirst) {
  IDirect3DTexture9* rt = nullptr;
  ASSERT_EQ(dev->CreateTexture(8, 8, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &rt, nullptr), D3D_OK);
  IDirect3DSurface9* rtSurface = nullptr;
  ASSERT_EQ(rt->GetSurfaceLevel(0, &rtSurface), D3D_OK);
  IDirect3DSurface9* back = nullptr;
  ASSERT_EQ(dev->GetRenderTarget(0, &back), D3D_OK);
  ASSERT_EQ(dev->SetRenderTarget(0, rtSurface), D3D_OK);
  dev->SetDepthStencilSurface(nullptr);
  dev->Clear(0, nullptr, D3DCLEAR_TARGET, 0xff000000u, 1.0f, 0);
  dev->SetTexture(0, nullptr);
  dev->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
  dev->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_DIFFUSE);
  DrawQuad(0, 0, 2, 1, 0xffff0000u);  // top-left 2 x 1 pixels
  IDirect3DSurface9* sys = nullptr;
  ASSERT_EQ(dev->CreateOffscreenPlainSurface(8, 8, D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM, &sys, nullptr), D3D_OK);
  D3DVIEWPORT9 small{1, 1, 4, 4, 0.0f, 1.0f}, after{};
  dev->SetViewport(&small);
  ASSERT_EQ(dev->GetRenderTargetData(rtSurface, sys), D3D_OK);
  dev->GetViewport(&after);
  EXPECT_EQ(after.X, 1u);
  EXPECT_EQ(after.Width, 4u);
  IDirect3DSurface9* current = nullptr;
  dev->GetRenderTarget(0, &current);
  EXPECT_EQ(current, rtSurface);
  current->Release();
  D3DLOCKED_RECT lr;
  ASSERT_EQ(sys->LockRect(&lr, nullptr, D3DLOCK_READONLY), D3D_OK);
  auto* rows = static_cast<const std::uint32_t*>(lr.pBits);
  EXPECT_EQ(rows[0] & 0xffffffu, 0xff0000u);
  EXPECT_EQ(rows[1] & 0xffffffu, 0xff0000u);
  EXPECT_EQ(rows[2] & 0xffffffu, 0u);
  EXPECT_EQ(rows[lr.Pitch / 4] & 0xffffffu, 0u);
  sys->UnlockRect();
  // Draw the target 1:1 onto the back buffer at (8, 8).
  ASSERT_EQ(dev->SetRenderTarget(0, back), D3D_OK);
  UseTextureStage0(rt, D3DTEXF_POINT);
  DrawQuad(8 - 0.5f, 8 - 0.5f, 16 - 0.5f, 16 - 0.5f, 0xffffffffu);
  auto px = ReadBack(dev, 8, 8, 8, 2);
  EXPECT_EQ(px[0] & 0xffffffu, 0xff0000u);
  EXPECT_EQ(px[1] & 0xffffffu, 0xff0000u);
  EXPECT_EQ(px[2] & 0xffffffu, 0u);
  EXPECT_EQ(px[8] & 0xffffffu, 0u);
  dev->SetTexture(0, nullptr);
  sys->Release();
  back->Release();
  rtSurface->Release();
  rt->Release();
}

TEST_F(LayerDrawing, TextureFormatsDecodeAsDirect3DStoresThem) {
  struct Case {
    D3DFORMAT format;
    std::vector<std::uint8_t> bytes;  // one 4 x 4 level
    std::uint32_t expect;             // 0xAARRGGBB of every texel
  };
  std::vector<std::uint8_t> argb(64), xrgb(64), x1(32), dxt1(8, 0), dxt5(16, 0), a8(16, 0x80), r565(32);
  for (int i = 0; i < 16; ++i) {
    argb[i * 4 + 0] = 0x30;  // B, G, R, A in memory
    argb[i * 4 + 1] = 0x20;
    argb[i * 4 + 2] = 0x10;
    argb[i * 4 + 3] = 0xff;
    xrgb[i * 4 + 0] = 0x33;
    xrgb[i * 4 + 1] = 0x22;
    xrgb[i * 4 + 2] = 0x11;
    xrgb[i * 4 + 3] = 0x00;  // X8: alpha reads as one
    x1[i * 2 + 0] = 0x00;    // 0x7c00: red, X bit clear
    x1[i * 2 + 1] = 0x7c;
    r565[i * 2 + 0] = 0x1f;  // 0x001f: blue
    r565[i * 2 + 1] = 0x00;
  }
  dxt1[0] = 0x00;  // colour 0 = 0xf800 (red), colour 1 = 0, all indices 0
  dxt1[1] = 0xf8;
  dxt5[0] = 0xff;  // alpha 0 = 255
  dxt5[1] = 0xff;
  dxt5[8] = 0xe0;  // colour 0 = 0x07e0 (green)
  dxt5[9] = 0x07;
  Case cases[] = {{D3DFMT_A8R8G8B8, argb, 0xff102030u},
                  {D3DFMT_X8R8G8B8, xrgb, 0xff112233u},
                  {D3DFMT_X1R5G5B5, x1, 0xffff0000u},
                  {D3DFMT_DXT1, dxt1, 0xffff0000u},
                  {D3DFMT_DXT5, dxt5, 0xff00ff00u},
                  {D3DFMT_R5G6B5, r565, 0xff0000ffu},
                  {D3DFMT_A8, a8, 0x80000000u}};
  dev->SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);
  for (const Case& c : cases) {
    IDirect3DTexture9* tex = nullptr;
    ASSERT_EQ(dev->CreateTexture(4, 4, 1, 0, c.format, D3DPOOL_MANAGED, &tex, nullptr), D3D_OK) << c.format;
    D3DLOCKED_RECT lr;
    ASSERT_EQ(tex->LockRect(0, &lr, nullptr, 0), D3D_OK);
    UINT rows = (c.format == D3DFMT_DXT1 || c.format == D3DFMT_DXT5) ? 1 : 4;
    UINT pitch = static_cast<UINT>(c.bytes.size()) / rows;
    ASSERT_EQ(static_cast<UINT>(lr.Pitch), pitch) << c.format;
    std::memcpy(lr.pBits, c.bytes.data(), c.bytes.size());
    tex->UnlockRect(0);
    UseTextureStage0(tex, D3DTEXF_POINT);
    DrawQuad(0, 0, 4, 4, 0xffffffffu);
    auto px = ReadBack(dev, 0, 0, 4, 4);
    for (auto v : px) EXPECT_EQ(v, c.expect) << "format " << c.format << " got " << std::hex << v;
    dev->SetTexture(0, nullptr);
    tex->Release();
  }
}

// Loader threads create and fill managed textures while the main thread
// draws; the upload happens on the main thread when the texture is used.
TEST_F(LayerDrawing, ManagedTextureMadeOnAnotherThreadDrawsOnMain) {
  IDirect3DTexture9* tex = nullptr;
  HRESULT hr = E_FAIL;
  std::thread loader([&] {
    hr = dev->CreateTexture(4, 4, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &tex, nullptr);
    if (FAILED(hr)) return;
    D3DLOCKED_RECT lr;
    if (FAILED(tex->LockRect(0, &lr, nullptr, 0))) return;
    for (int y = 0; y < 4; ++y)
      for (int x = 0; x < 4; ++x) static_cast<std::uint32_t*>(lr.pBits)[y * lr.Pitch / 4 + x] = 0xff00a0c0u;
    tex->UnlockRect(0);
  });
  loader.join();
  ASSERT_EQ(hr, D3D_OK);
  UseTextureStage0(tex, D3DTEXF_POINT);
  DrawQuad(0, 0, 4, 4, 0xffffffffu);
  EXPECT_EQ(ReadBack(dev, 2, 2, 1, 1)[0], 0xff00a0c0u);
  // A later change from the loader reaches the next draw.
  std::thread again([&] {
    D3DLOCKED_RECT lr;
    if (SUCCEEDED(tex->LockRect(0, &lr, nullptr, 0))) {
      static_cast<std::uint32_t*>(lr.pBits)[0] = 0xff123456u;
      tex->UnlockRect(0);
    }
  });
  again.join();
  DrawQuad(0, 0, 4, 4, 0xffffffffu);
  EXPECT_EQ(ReadBack(dev, 0, 0, 1, 1)[0], 0xff123456u);
  // Released on the loader thread while bound nowhere: the GL object goes on the main thread.
  dev->SetTexture(0, nullptr);
  std::thread drop([&] { tex->Release(); });
  drop.join();
  DrawQuad(0, 0, 4, 4, 0xff00ff00u);
  EXPECT_EQ(ReadBack(dev, 0, 0, 1, 1)[0] & 0xffffffu, 0x00ff00u);
}

// A loader thread may create default-pool resources as well: a dynamic
// vertex buffer it fills, render-target textures (2D and cube), a render
// target and a depth surface. Their GL objects are made on the main thread
// when it first uses them.
TEST_F(LayerDrawing, DefaultPoolResourcesMadeOnAnotherThreadWorkOnMain) {
  IDirect3DVertexBuffer9* vb = nullptr;
  IDirect3DTexture9* rtTexture = nullptr;
  IDirect3DCubeTexture9* cube = nullptr;
  IDirect3DSurface9* target = nullptr;
  IDirect3DSurface9* depth = nullptr;
  HRESULT hr[5] = {E_FAIL, E_FAIL, E_FAIL, E_FAIL, E_FAIL};
  std::thread loader([&] {
    hr[0] = dev->CreateVertexBuffer(4 * sizeof(QuadVertex), D3DUSAGE_DYNAMIC | D3DUSAGE_WRITEONLY, kQuadFVF,
                                    D3DPOOL_DEFAULT, &vb, nullptr);
    void* p = nullptr;
    if (SUCCEEDED(hr[0]) && SUCCEEDED(vb->Lock(0, 0, &p, D3DLOCK_DISCARD))) {
      const D3DCOLOR c = 0xff00ff00u;
      const QuadVertex q[4] = {{0, 0, 0, 1, c, 0, 0, 0}, {4, 0, 0, 1, c, 0, 0, 0}, {4, 4, 0, 1, c, 0, 0, 0},
                               {0, 4, 0, 1, c, 0, 0, 0}};
      std::memcpy(p, q, sizeof q);
      vb->Unlock();
    }
    hr[1] = dev->CreateTexture(8, 8, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &rtTexture, nullptr);
    hr[2] = dev->CreateCubeTexture(8, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &cube, nullptr);
    hr[3] = dev->CreateRenderTarget(8, 8, D3DFMT_A8R8G8B8, D3DMULTISAMPLE_NONE, 0, FALSE, &target, nullptr);
    hr[4] = dev->CreateDepthStencilSurface(8, 8, D3DFMT_D24S8, D3DMULTISAMPLE_NONE, 0, FALSE, &depth, nullptr);
  });
  loader.join();
  for (int i = 0; i < 5; ++i) ASSERT_EQ(hr[i], D3D_OK) << "resource " << i << ": " << plat::gfx::LastError();

  // The buffer draws what the loader wrote.
  dev->SetTexture(0, nullptr);
  dev->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
  dev->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_DIFFUSE);
  dev->SetFVF(kQuadFVF);
  dev->SetStreamSource(0, vb, 0, sizeof(QuadVertex));
  ASSERT_EQ(dev->DrawPrimitive(D3DPT_TRIANGLEFAN, 0, 2), D3D_OK) << plat::gfx::LastError();
  EXPECT_EQ(ReadBack(dev, 2, 2, 1, 1)[0] & 0xffffffu, 0x00ff00u);
  dev->SetStreamSource(0, nullptr, 0, 0);

  // Each target takes a clear of its own colour (the render target with the
  // loader's depth surface) and shows it.
  IDirect3DSurface9* back = nullptr;
  IDirect3DSurface9* autoDepth = nullptr;
  ASSERT_EQ(dev->GetRenderTarget(0, &back), D3D_OK);
  ASSERT_EQ(dev->GetDepthStencilSurface(&autoDepth), D3D_OK);
  IDirect3DSurface9* level = nullptr;
  IDirect3DSurface9* face = nullptr;
  ASSERT_EQ(rtTexture->GetSurfaceLevel(0, &level), D3D_OK);
  ASSERT_EQ(cube->GetCubeMapSurface(D3DCUBEMAP_FACE_NEGATIVE_Y, 0, &face), D3D_OK);
  const struct {
    const char* what;
    IDirect3DSurface9* surface;
    IDirect3DSurface9* depth;
    D3DCOLOR colour;
  } targets[] = {{"texture", level, nullptr, 0xffff0000u},
                 {"cube face", face, nullptr, 0xff0000ffu},
                 {"render target", target, depth, 0xffffff00u}};
  for (const auto& t : targets) {
    SCOPED_TRACE(t.what);
    ASSERT_EQ(dev->SetRenderTarget(0, t.surface), D3D_OK) << plat::gfx::LastError();
    dev->SetDepthStencilSurface(t.depth);
    EXPECT_EQ(dev->Clear(0, nullptr, D3DCLEAR_TARGET | (t.depth ? D3DCLEAR_ZBUFFER : 0u), t.colour, 1.0f, 0), D3D_OK);
    EXPECT_EQ(ReadBack(dev, 3, 3, 1, 1)[0], t.colour);
  }
  ASSERT_EQ(dev->SetRenderTarget(0, back), D3D_OK);
  dev->SetDepthStencilSurface(autoDepth);
  // The texture is sampled as it was drawn.
  UseTextureStage0(rtTexture, D3DTEXF_POINT);
  DrawQuad(8 - 0.5f, 8 - 0.5f, 16 - 0.5f, 16 - 0.5f, 0xffffffffu);
  EXPECT_EQ(ReadBack(dev, 12, 12, 1, 1)[0], 0xffff0000u);
  // The corner of the window with the quad that samples the loader thread's render target.
  testsupport::SavePicture("graphics-loader-thread-target", 24, 24, ReadBack(dev, 0, 0, 24, 24));
  dev->SetTexture(0, nullptr);
  for (IUnknown* r : std::initializer_list<IUnknown*>{level, face, back, autoDepth, vb, rtTexture, cube, target, depth})
    r->Release();
}

// DISCARD starts the store over and NOOVERWRITE appends: both draws of a
// frame show.
TEST_F(LayerDrawing, DynamicBufferDiscardThenNoOverwriteKeepsEarlierDraws) {
  IDirect3DVertexBuffer9* vb = nullptr;
  ASSERT_EQ(dev->CreateVertexBuffer(8 * sizeof(QuadVertex), D3DUSAGE_DYNAMIC | D3DUSAGE_WRITEONLY, kQuadFVF,
                                    D3DPOOL_DEFAULT, &vb, nullptr),
            D3D_OK);
  dev->SetTexture(0, nullptr);
  dev->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
  dev->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_DIFFUSE);
  dev->SetFVF(kQuadFVF);
  dev->SetStreamSource(0, vb, 0, sizeof(QuadVertex));
  auto quad = [](QuadVertex* q, float x, D3DCOLOR c) {
    q[0] = {x, 0, 0, 1, c, 0, 0, 0};
    q[1] = {x + 4, 0, 0, 1, c, 0, 0, 0};
    q[2] = {x + 4, 4, 0, 1, c, 0, 0, 0};
    q[3] = {x, 4, 0, 1, c, 0, 0, 0};
  };
  void* p = nullptr;
  ASSERT_EQ(vb->Lock(0, 4 * sizeof(QuadVertex), &p, D3DLOCK_DISCARD), D3D_OK);
  quad(static_cast<QuadVertex*>(p), 0, 0xffff0000u);
  vb->Unlock();
  ASSERT_EQ(dev->DrawPrimitive(D3DPT_TRIANGLEFAN, 0, 2), D3D_OK);
  ASSERT_EQ(vb->Lock(4 * sizeof(QuadVertex), 4 * sizeof(QuadVertex), &p, D3DLOCK_NOOVERWRITE), D3D_OK);
  quad(static_cast<QuadVertex*>(p), 8, 0xff0000ffu);
  vb->Unlock();
  ASSERT_EQ(dev->DrawPrimitive(D3DPT_TRIANGLEFAN, 4, 2), D3D_OK);
  auto px = ReadBack(dev, 0, 1, 12, 1);
  EXPECT_EQ(px[1] & 0xffffffu, 0xff0000u);
  EXPECT_EQ(px[9] & 0xffffffu, 0x0000ffu);
  EXPECT_EQ(px[5] & 0xffffffu, 0u);
  dev->SetStreamSource(0, nullptr, 0, 0);
  vb->Release();
}

TEST_F(LayerDrawing, MultisampledBackBufferReadsBackResolved) {
  IDirect3DDevice9* ms = nullptr;
  dev->Release();
  dev = nullptr;
  ms = MakeTestDevice(d3d, 16, 16, D3DMULTISAMPLE_4_SAMPLES);
  ASSERT_NE(ms, nullptr) << plat::gfx::LastError();
  ms->Clear(0, nullptr, D3DCLEAR_TARGET, 0xff204060u, 1.0f, 0);
  auto px = ReadBack(ms, 0, 0, 16, 16);
  for (auto v : px) EXPECT_EQ(v, 0xff204060u);
  EXPECT_EQ(ms->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
  EXPECT_EQ(ms->Release(), 0u);
}

TEST_F(LayerDrawing, DepthTestKeepsTheNearerQuadOnEveryDepthFormat) {
  for (D3DFORMAT format : {D3DFMT_D24S8, D3DFMT_D32, D3DFMT_D24X8, D3DFMT_D16}) {
    IDirect3DSurface9* depth = nullptr;
    ASSERT_EQ(dev->CreateDepthStencilSurface(32, 32, format, D3DMULTISAMPLE_NONE, 0, TRUE, &depth, nullptr), D3D_OK);
    ASSERT_EQ(dev->SetDepthStencilSurface(depth), D3D_OK);
    dev->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xff000000u, 1.0f, 0);
    dev->SetRenderState(D3DRS_ZENABLE, TRUE);
    dev->SetRenderState(D3DRS_ZFUNC, D3DCMP_LESSEQUAL);
    dev->SetTexture(0, nullptr);
    dev->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    dev->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_DIFFUSE);
    auto quad = [&](float z, D3DCOLOR c) {
      QuadVertex q[4] = {{0, 0, z, 1, c, 0, 0, 0}, {8, 0, z, 1, c, 0, 0, 0}, {8, 8, z, 1, c, 0, 0, 0},
                         {0, 8, z, 1, c, 0, 0, 0}};
      dev->SetFVF(kQuadFVF);
      EXPECT_EQ(dev->DrawPrimitiveUP(D3DPT_TRIANGLEFAN, 2, q, sizeof(QuadVertex)), D3D_OK);
    };
    quad(0.5f, 0xffff0000u);
    quad(0.7f, 0xff00ff00u);  // behind: hidden
    EXPECT_EQ(ReadBack(dev, 4, 4, 1, 1)[0] & 0xffffffu, 0xff0000u) << format;
    quad(0.3f, 0xff0000ffu);  // in front
    EXPECT_EQ(ReadBack(dev, 4, 4, 1, 1)[0] & 0xffffffu, 0x0000ffu) << format;
    dev->SetRenderState(D3DRS_ZWRITEENABLE, FALSE);
    quad(0.1f, 0xffffffffu);
    quad(0.2f, 0xff00ff00u);  // passes: the white quad wrote no depth
    EXPECT_EQ(ReadBack(dev, 4, 4, 1, 1)[0] & 0xffffffu, 0x00ff00u) << format;
    dev->SetRenderState(D3DRS_ZWRITEENABLE, TRUE);
    dev->SetRenderState(D3DRS_ZENABLE, FALSE);
    dev->SetDepthStencilSurface(nullptr);
    depth->Release();
  }
}

TEST_F(LayerDrawing, EvictedManagedTextureUploadsAgainWhenDrawn) {
  IDirect3DTexture9* tex = MakeTexture(1, 1, {0xff336699u});
  UseTextureStage0(tex, D3DTEXF_POINT);
  DrawQuad(0, 0, 4, 4, 0xffffffffu);
  EXPECT_EQ(ReadBack(dev, 1, 1, 1, 1)[0], 0xff336699u);
  dev->Clear(0, nullptr, D3DCLEAR_TARGET, 0xff000000u, 1.0f, 0);
  ASSERT_EQ(dev->EvictManagedResources(), D3D_OK);
  DrawQuad(0, 0, 4, 4, 0xffffffffu);
  EXPECT_EQ(ReadBack(dev, 1, 1, 1, 1)[0], 0xff336699u);
  dev->SetTexture(0, nullptr);
  tex->Release();
}

// The game's append protocol locks the whole buffer every time; each draw
// must still send only the vertices it reads, and earlier draws stay intact.
TEST_F(LayerDrawing, WholeBufferAppendLocksUploadOnlyTheDrawnVertices) {
  constexpr UINT kQuads = 1000;
  IDirect3DVertexBuffer9* vb = nullptr;
  ASSERT_EQ(dev->CreateVertexBuffer(kQuads * 4 * sizeof(QuadVertex), D3DUSAGE_DYNAMIC | D3DUSAGE_WRITEONLY, kQuadFVF,
                                    D3DPOOL_DEFAULT, &vb, nullptr),
            D3D_OK);
  dev->SetTexture(0, nullptr);
  dev->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
  dev->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_DIFFUSE);
  dev->SetFVF(kQuadFVF);
  dev->SetStreamSource(0, vb, 0, sizeof(QuadVertex));
  const D3DCOLOR colours[3] = {0xffff0000u, 0xff00ff00u, 0xff0000ffu};
  for (int frame = 0; frame < 2; ++frame) {
    dev->Clear(0, nullptr, D3DCLEAR_TARGET, 0xff000000u, 1.0f, 0);
    for (UINT i = 0; i < 3; ++i) {
      void* p = nullptr;
      ASSERT_EQ(vb->Lock(0, 0, &p, i == 0 ? D3DLOCK_DISCARD : D3DLOCK_NOOVERWRITE), D3D_OK);
      auto* q = static_cast<QuadVertex*>(p) + i * 4;
      float x = static_cast<float>(i * 8 + frame);
      D3DCOLOR c = colours[(i + frame) % 3];
      q[0] = {x, 0, 0, 1, c, 0, 0, 0};
      q[1] = {x + 4, 0, 0, 1, c, 0, 0, 0};
      q[2] = {x + 4, 4, 0, 1, c, 0, 0, 0};
      q[3] = {x, 4, 0, 1, c, 0, 0, 0};
      vb->Unlock();
      std::uint64_t before = plat::gfx::UploadedBufferBytes();
      ASSERT_EQ(dev->DrawPrimitive(D3DPT_TRIANGLEFAN, i * 4, 2), D3D_OK);
      if (frame == 1) {
        EXPECT_LE(plat::gfx::UploadedBufferBytes() - before, 4 * sizeof(QuadVertex));
      }
    }
    auto px = ReadBack(dev, 0, 1, 24, 1);
    for (UINT i = 0; i < 3; ++i) {
      EXPECT_EQ(px[i * 8 + frame + 1] & 0xffffffu, colours[(i + frame) % 3] & 0xffffffu)
          << "frame " << frame << " quad " << i;
    }
  }
  dev->SetStreamSource(0, nullptr, 0, 0);
  vb->Release();
}

// Quads drawn from user memory one after another (the letters of a text)
// come out each with the states set for it, whether a state changed between
// them or not, and as triangle strips, fans and lists alike: both triangles
// of every quad are there with back faces culled.
TEST_F(LayerDrawing, UserPointerDrawsInARowKeepTheirOwnStates) {
  IDirect3DTexture9* red = MakeTexture(1, 1, {0xffff0000u});
  IDirect3DTexture9* green = MakeTexture(1, 1, {0xff00ff00u});
  UseTextureStage0(red, D3DTEXF_POINT);
  dev->SetRenderState(D3DRS_CULLMODE, D3DCULL_CCW);
  dev->SetFVF(kQuadFVF);
  // White vertices show the texture; blue ones show blue where the stage
  // selects the vertex colour, black where it multiplies the red texture.
  D3DCOLOR diffuse = 0xffffffffu;
  auto corner = [&](float x, float y, float u, float v) { return QuadVertex{x, y, 0, 1, diffuse, 0, u, v}; };
  // Every quad covers (x, y)-(x + 8, y + 8), clockwise on the screen.
  auto strip = [&](float x, float y) {
    QuadVertex q[4] = {corner(x, y, 0, 0), corner(x + 8, y, 1, 0), corner(x, y + 8, 0, 1), corner(x + 8, y + 8, 1, 1)};
    EXPECT_EQ(dev->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, q, sizeof(QuadVertex)), D3D_OK);
  };
  auto fan = [&](float x, float y) {
    QuadVertex q[4] = {corner(x, y, 0, 0), corner(x + 8, y, 1, 0), corner(x + 8, y + 8, 1, 1), corner(x, y + 8, 0, 1)};
    EXPECT_EQ(dev->DrawPrimitiveUP(D3DPT_TRIANGLEFAN, 2, q, sizeof(QuadVertex)), D3D_OK);
  };
  auto list = [&](float x, float y) {
    QuadVertex q[6] = {corner(x, y, 0, 0),         corner(x + 8, y, 1, 0), corner(x, y + 8, 0, 1),
                       corner(x + 8, y, 1, 0), corner(x + 8, y + 8, 1, 1), corner(x, y + 8, 0, 1)};
    EXPECT_EQ(dev->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 2, q, sizeof(QuadVertex)), D3D_OK);
  };
  struct Quad {
    int x, y;
    std::uint32_t colour;
  };
  const Quad quads[] = {{0, 0, 0xffff0000u},  {8, 0, 0xffff0000u},  {16, 0, 0xff00ff00u},
                        {24, 0, 0xff00ff00u}, {0, 8, 0xff00ff00u},  {8, 8, 0xff0000ffu},
                        {16, 8, 0xff0000ffu}, {24, 8, 0xff000000u}};
  strip(0, 0);
  strip(8, 0);                 // the same states
  dev->SetTexture(0, green);
  strip(16, 0);
  fan(24, 0);
  list(0, 8);
  diffuse = 0xff0000ffu;
  dev->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG2);  // the vertices' blue
  strip(8, 8);
  dev->SetTexture(0, red);     // unused by the stage now: still blue
  list(16, 8);
  dev->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_MODULATE);
  fan(24, 8);                  // red times blue is black: red is only the texture's
  const std::vector<std::uint32_t> px = ReadBack(dev, 0, 0, 32, 16);
  ASSERT_EQ(px.size(), 32u * 16u);
  testsupport::SavePicture("graphics-user-pointer-draws", 32, 16, px);
  for (const Quad& q : quads) {
    // A pixel inside each of the quad's two triangles.
    for (const auto& [dx, dy] : {std::pair{2, 1}, std::pair{5, 6}})
      EXPECT_EQ(px[static_cast<std::size_t>(q.y + dy) * 32 + static_cast<std::size_t>(q.x + dx)], q.colour)
          << "quad at " << q.x << ", " << q.y << ", pixel " << dx << ", " << dy;
  }
  red->Release();
  green->Release();
}

// A texture rewritten between two user-pointer draws that would share one
// batch: the first draw shows the texels it was issued with, the second the
// new ones, whether the main thread or a loader thread wrote them.
TEST_F(LayerDrawing, UserPointerDrawsAroundATextureRewriteSeeEachTheirTexels) {
  for (const bool onLoaderThread : {false, true}) {
    SCOPED_TRACE(onLoaderThread ? "written by a loader thread" : "written by the main thread");
    dev->Clear(0, nullptr, D3DCLEAR_TARGET, 0xff000000u, 1.0f, 0);
    IDirect3DTexture9* tex = MakeTexture(1, 1, {0xffff0000u});
    ASSERT_NE(tex, nullptr);
    UseTextureStage0(tex, D3DTEXF_POINT);
    DrawQuad(0, 0, 8, 8, 0xffffffffu);
    const auto rewrite = [tex] {
      D3DLOCKED_RECT lr;
      if (tex->LockRect(0, &lr, nullptr, 0) != D3D_OK) return;
      *static_cast<std::uint32_t*>(lr.pBits) = 0xff00ff00u;
      tex->UnlockRect(0);
    };
    if (onLoaderThread) {
      std::thread loader(rewrite);
      loader.join();
    } else {
      rewrite();
    }
    DrawQuad(8, 0, 16, 8, 0xffffffffu);
    const std::vector<std::uint32_t> px = ReadBack(dev, 0, 0, 16, 8);
    ASSERT_EQ(px.size(), 16u * 8u);
    EXPECT_EQ(px[4 * 16 + 3], 0xffff0000u) << "the draw before the rewrite";
    EXPECT_EQ(px[4 * 16 + 11], 0xff00ff00u) << "the draw after the rewrite";
    dev->SetTexture(0, nullptr);
    tex->Release();
  }
}

// A loader thread fills a texture through UpdateTexture (the race's loader
// fills the environment cubes so, from a system-memory copy) while the main
// thread has gathered user-pointer triangles (the loading page's text):
// every triangle the main thread gathered, before the update and after it,
// still shows.
TEST_F(LayerDrawing, UserPointerDrawsAroundAnUpdateTextureOnALoaderThreadAllShow) {
  dev->SetTexture(0, nullptr);
  dev->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
  dev->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_DIFFUSE);
  dev->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_DISABLE);
  // A frame drawn before, as the front end has drawn many by then.
  DrawQuad(0, 0, 8, 8, 0xffffffffu);
  ASSERT_EQ(ReadBack(dev, 4, 4, 1, 1)[0], 0xffffffffu);
  const struct {
    const char* what;
    bool cube;  // a render-target cube, as the race's environment cube; else a managed texture
  } destinations[] = {{"managed texture", false}, {"render-target cube", true}};
  for (const auto& t : destinations) {
    SCOPED_TRACE(t.what);
    dev->Clear(0, nullptr, D3DCLEAR_TARGET, 0xff000000u, 1.0f, 0);
    DrawQuad(0, 0, 8, 8, 0xffff0000u);
    HRESULT hr = E_FAIL;
    std::thread loader([&] {
      IDirect3DBaseTexture9* source = nullptr;
      IDirect3DBaseTexture9* destination = nullptr;
      if (t.cube) {
        IDirect3DCubeTexture9* s = nullptr;
        IDirect3DCubeTexture9* c = nullptr;
        dev->CreateCubeTexture(4, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM, &s, nullptr);
        dev->CreateCubeTexture(4, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &c, nullptr);
        source = s;
        destination = c;
      } else {
        IDirect3DTexture9* s = nullptr;
        IDirect3DTexture9* m = nullptr;
        dev->CreateTexture(4, 4, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM, &s, nullptr);
        dev->CreateTexture(4, 4, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &m, nullptr);
        source = s;
        destination = m;
      }
      if (source && destination) hr = dev->UpdateTexture(source, destination);
      if (source) source->Release();
      if (destination) destination->Release();
    });
    loader.join();
    EXPECT_EQ(hr, D3D_OK) << plat::gfx::LastError();
    DrawQuad(8, 0, 16, 8, 0xff00ff00u);
    const std::vector<std::uint32_t> px = ReadBack(dev, 0, 0, 16, 8);
    ASSERT_EQ(px.size(), 16u * 8u);
    testsupport::SavePicture(std::string("graphics-update-texture-on-loader-") + (t.cube ? "cube" : "managed"), 16, 8,
                             px);
    EXPECT_EQ(px[4 * 16 + 3], 0xffff0000u) << "the quad gathered before the loader's update";
    EXPECT_EQ(px[4 * 16 + 11], 0xff00ff00u) << "the quad gathered after it";
  }
}

// A loader thread's UpdateTexture into a texture whose texels live only in GL
// (a render target: the race's environment cube is one) reaches GL on the
// device thread before the texture's next use there: a draw that samples it
// (one issued before the update still shows the old texels), a read-back, or
// a draw into it while it is the render target. Each row of the picture
// build/test/pictures/graphics-loader-update-into-render-targets.tga is one
// case: the use before the update on the left (black where there is none),
// after it on the right; the cube's six faces side by side.
TEST_F(LayerDrawing, UpdateTextureOnALoaderThreadIntoARenderTargetShowsAtItsNextUse) {
  enum class Use { Sampled, ReadBack, DrawnInto };
  const struct {
    const char* what;
    bool cube;
    bool madeByLoader;  // else made on the main thread and cleared to the old colour there
    Use use;
  } cases[] = {
      {"render-target cube, sampled", true, false, Use::Sampled},
      {"render-target cube, read back", true, false, Use::ReadBack},
      {"render-target cube made by the loader, sampled", true, true, Use::Sampled},
      {"render-target texture, sampled", false, false, Use::Sampled},
      {"render-target texture, drawn into as the target", false, false, Use::DrawnInto},
  };
  constexpr std::uint32_t kOld = 0xff404040u;
  const std::uint32_t faceColours[6] = {0xffff0000u, 0xff00ff00u, 0xff0000ffu, 0xffffff00u, 0xff00ffffu, 0xffff00ffu};
  const std::vector<std::uint32_t> texels = Pattern(4, 4);
  const float dirs[6][4] = {{1, 0, 0, 0}, {-1, 0, 0, 0}, {0, 1, 0, 0}, {0, -1, 0, 0}, {0, 0, 1, 0}, {0, 0, -1, 0}};
  IDirect3DPixelShader9* cubeReader = nullptr;
  ASSERT_EQ(dev->CreatePixelShader("uniform samplerCube s9;\n"
                                   "void PSMain() { oC0 = texture(s9, pc[0].xyz); }\n",
                                   &cubeReader),
            D3D_OK)
      << plat::gfx::LastError();
  IDirect3DSurface9* back = nullptr;
  ASSERT_EQ(dev->GetRenderTarget(0, &back), D3D_OK);
  constexpr int kW = 48, kRowH = 4;
  std::vector<std::uint32_t> picture(static_cast<std::size_t>(kW) * kRowH * std::size(cases), 0xff000000u);
  // Puts a 4 x 4 block into the picture: row of the case, column block.
  auto put = [&](std::size_t row, int block, const std::uint32_t* px, int pitch) {
    for (int y = 0; y < 4; ++y)
      for (int x = 0; x < 4; ++x)
        picture[(row * kRowH + static_cast<std::size_t>(y)) * kW + static_cast<std::size_t>(block * 4 + x)] =
            px[y * pitch + x];
  };
  // The texture drawn on the back buffer at (0, y) with the texture left
  // bound and the draw not forced out: the cube's six faces 4 x 4 pixels each
  // side by side, the 2D texture 1:1.
  auto drawSampled = [&](IDirect3DBaseTexture9* texture, bool cube, float y) {
    if (cube) {
      dev->SetPixelShader(cubeReader);
      dev->SetTexture(9, texture);
      for (int f = 0; f < 6; ++f) {
        dev->SetPixelShaderConstantF(0, dirs[f], 1);
        DrawQuad(4.0f * f, y, 4.0f * f + 4, y + 4, 0xffffffffu);
      }
    } else {
      UseTextureStage0(texture, D3DTEXF_POINT);
      DrawQuad(-0.5f, y - 0.5f, 3.5f, y + 3.5f, 0xffffffffu);
    }
  };
  auto surfaceOf = [](IDirect3DBaseTexture9* texture, bool cube, int face) {
    IDirect3DSurface9* s = nullptr;
    if (cube)
      static_cast<IDirect3DCubeTexture9*>(texture)->GetCubeMapSurface(static_cast<D3DCUBEMAP_FACES>(face), 0, &s);
    else
      static_cast<IDirect3DTexture9*>(texture)->GetSurfaceLevel(0, &s);
    return s;
  };
  auto makeTarget = [&](bool cube, IDirect3DBaseTexture9** texture) {
    if (cube) {
      IDirect3DCubeTexture9* c = nullptr;
      const HRESULT hr = dev->CreateCubeTexture(4, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &c, nullptr);
      *texture = c;
      return hr;
    }
    IDirect3DTexture9* t = nullptr;
    const HRESULT hr = dev->CreateTexture(4, 4, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &t, nullptr);
    *texture = t;
    return hr;
  };

  for (std::size_t row = 0; row < std::size(cases); ++row) {
    const auto& t = cases[row];
    SCOPED_TRACE(t.what);
    IDirect3DBaseTexture9* target = nullptr;
    if (!t.madeByLoader) {
      ASSERT_EQ(makeTarget(t.cube, &target), D3D_OK) << plat::gfx::LastError();
      for (int f = 0; f < (t.cube ? 6 : 1); ++f) {
        IDirect3DSurface9* s = surfaceOf(target, t.cube, f);
        ASSERT_NE(s, nullptr);
        ASSERT_EQ(dev->SetRenderTarget(0, s), D3D_OK) << plat::gfx::LastError();
        dev->Clear(0, nullptr, D3DCLEAR_TARGET, kOld, 1.0f, 0);
        s->Release();
      }
      dev->SetRenderTarget(0, back);
    }
    dev->Clear(0, nullptr, D3DCLEAR_TARGET, 0xff000000u, 1.0f, 0);
    // Drawn before the update, and still gathered when it comes.
    if (t.use == Use::Sampled && !t.madeByLoader) drawSampled(target, t.cube, 0);
    IDirect3DSurface9* drawnInto = nullptr;
    if (t.use == Use::DrawnInto) {
      drawnInto = surfaceOf(target, t.cube, 0);
      ASSERT_EQ(dev->SetRenderTarget(0, drawnInto), D3D_OK) << plat::gfx::LastError();
      const std::vector<std::uint32_t> before = ReadBack(dev, 0, 0, 4, 4);
      put(row, 0, before.data(), 4);
      EXPECT_EQ(before[5], kOld) << "the target before the update";
    }

    HRESULT hr = E_FAIL;
    std::thread loader([&] {
      if (t.madeByLoader && FAILED(makeTarget(t.cube, &target))) return;
      IDirect3DBaseTexture9* source = nullptr;
      if (t.cube) {
        IDirect3DCubeTexture9* s = nullptr;
        if (FAILED(dev->CreateCubeTexture(4, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM, &s, nullptr))) return;
        for (int f = 0; f < 6; ++f) {
          D3DLOCKED_RECT lr{};
          if (FAILED(s->LockRect(static_cast<D3DCUBEMAP_FACES>(f), 0, &lr, nullptr, 0))) continue;
          for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 4; ++x) static_cast<std::uint32_t*>(lr.pBits)[y * lr.Pitch / 4 + x] = faceColours[f];
          s->UnlockRect(static_cast<D3DCUBEMAP_FACES>(f), 0);
        }
        source = s;
      } else {
        IDirect3DTexture9* s = nullptr;
        if (FAILED(dev->CreateTexture(4, 4, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM, &s, nullptr))) return;
        D3DLOCKED_RECT lr{};
        if (SUCCEEDED(s->LockRect(0, &lr, nullptr, 0))) {
          for (int y = 0; y < 4; ++y) std::memcpy(static_cast<char*>(lr.pBits) + y * lr.Pitch, &texels[y * 4u], 16);
          s->UnlockRect(0);
        }
        source = s;
      }
      hr = dev->UpdateTexture(source, target);
      source->Release();
    });
    loader.join();
    ASSERT_NE(target, nullptr);
    EXPECT_EQ(hr, D3D_OK) << plat::gfx::LastError();

    switch (t.use) {
      case Use::Sampled: {
        drawSampled(target, t.cube, 4);
        const std::vector<std::uint32_t> px = ReadBack(dev, 0, 0, 24, 8);
        dev->SetPixelShader(nullptr);
        dev->SetTexture(0, nullptr);
        dev->SetTexture(9, nullptr);
        for (int b = 0; b < 6; ++b) {
          put(row, b, &px[static_cast<std::size_t>(b) * 4], 24);
          put(row, 6 + b, &px[4 * 24 + static_cast<std::size_t>(b) * 4], 24);
        }
        if (!t.madeByLoader) {
          EXPECT_EQ(px[1 * 24 + 1], kOld) << "drawn before the update";
        }
        if (t.cube) {
          for (int f = 0; f < 6; ++f) EXPECT_EQ(px[5 * 24 + 4 * f + 1], faceColours[f]) << "face " << f;
        } else {
          for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 4; ++x)
              EXPECT_EQ(px[static_cast<std::size_t>(y + 4) * 24 + x], texels[y * 4u + x]) << x << ", " << y;
        }
        break;
      }
      case Use::ReadBack: {
        IDirect3DSurface9* copy = nullptr;
        ASSERT_EQ(dev->CreateOffscreenPlainSurface(4, 4, D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM, &copy, nullptr), D3D_OK);
        for (int f = 0; f < 6; ++f) {
          IDirect3DSurface9* s = surfaceOf(target, true, f);
          EXPECT_EQ(dev->GetRenderTargetData(s, copy), D3D_OK) << plat::gfx::LastError();
          s->Release();
          D3DLOCKED_RECT lr{};
          ASSERT_EQ(copy->LockRect(&lr, nullptr, D3DLOCK_READONLY), D3D_OK);
          const auto* px = static_cast<const std::uint32_t*>(lr.pBits);
          put(row, 6 + f, px, lr.Pitch / 4);
          EXPECT_EQ(px[lr.Pitch / 4 + 1], faceColours[f]) << "face " << f;
          copy->UnlockRect();
        }
        copy->Release();
        break;
      }
      case Use::DrawnInto: {
        // A 2 x 2 quad at the top left of the target, on what the loader sent.
        dev->SetTexture(0, nullptr);
        dev->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
        dev->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_DIFFUSE);
        dev->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_DISABLE);
        DrawQuad(0, 0, 2, 2, 0xff0000ffu);
        const std::vector<std::uint32_t> after = ReadBack(dev, 0, 0, 4, 4);
        put(row, 6, after.data(), 4);
        for (int y = 0; y < 4; ++y)
          for (int x = 0; x < 4; ++x)
            EXPECT_EQ(after[static_cast<std::size_t>(y) * 4 + x], x < 2 && y < 2 ? 0xff0000ffu : texels[y * 4u + x])
                << x << ", " << y;
        dev->SetRenderTarget(0, back);
        drawnInto->Release();
        break;
      }
    }
    target->Release();
  }
  testsupport::SavePicture("graphics-loader-update-into-render-targets", kW, kRowH * static_cast<int>(std::size(cases)),
                           picture);
  back->Release();
  cubeReader->Release();
}
