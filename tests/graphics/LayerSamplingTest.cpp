// Sampling, streams and fog through the layer: cube faces, mip levels, sRGB
// reads and writes, several vertex streams and the fog blend.
#include "GfxTestWindow.h"

#include <cstring>

namespace {

// Gives each test its own 16 x 16 device, cleared to opaque black, with depth testing and culling
// off so that neither depth nor winding hides a triangle. A test sets its state, draws, and reads
// single pixels back. Interfaces it creates are handed to Own and stay alive until TearDown.
class LayerSampling : public ::testing::Test {
 protected:
  void SetUp() override {
    d3d = Direct3DCreate9(D3D_SDK_VERSION);
    ASSERT_NE(d3d, nullptr);
    dev = MakeTestDevice(d3d, 16, 16);
    ASSERT_NE(dev, nullptr) << plat::gfx::LastError();
    dev->Clear(0, nullptr, D3DCLEAR_TARGET, 0xff000000u, 1.0f, 0);
    dev->SetRenderState(D3DRS_ZENABLE, FALSE);
    dev->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
  }
  void TearDown() override {
    // GoogleTest calls TearDown even after a fatal failure in SetUp, and dev is still null if that
    // failure came before or at device creation.
    if (!dev) return;
    // Textures, streams, declaration and shaders are unbound before the test's own references are
    // dropped, and the device goes last. Its Release must return 0, so an object that still holds
    // the device fails the test.
    for (DWORD s = 0; s < 16; ++s) dev->SetTexture(s, nullptr);
    dev->SetStreamSource(0, nullptr, 0, 0);
    dev->SetStreamSource(1, nullptr, 0, 0);
    dev->SetVertexDeclaration(nullptr);
    dev->SetVertexShader(nullptr);
    dev->SetPixelShader(nullptr);
    for (IUnknown* o : owned) o->Release();
    EXPECT_EQ(dev->Release(), 0u);
    d3d->Release();
  }
  template <typename T>
  T* Own(T* o) {
    // Takes over the reference that the Create call returned, without adding one, so an object
    // must be passed once and not released by the test. TearDown calls Release on the entry
    // unchecked, which is why the tests assert that creation worked first.
    owned.push_back(o);
    return o;
  }
  // A full-screen pair of triangles with one texture pair (u, v from 0 to 1).
  void DrawScreenQuad() {
    // Direct3D 9 puts pixel centres at whole coordinates for pretransformed vertices. Starting at
    // -0.5 and ending at 15.5 therefore lines the quad up with the pixel edges, and pixel 8
    // samples at u = (8 + 0.5) / 16 = 0.53125.
    struct V {
      float x, y, z, rhw;
      D3DCOLOR c;
      float u, v;
    } q[4] = {{-0.5f, -0.5f, 0, 1, 0xffffffffu, 0, 0},
              {15.5f, -0.5f, 0, 1, 0xffffffffu, 1, 0},
              {15.5f, 15.5f, 0, 1, 0xffffffffu, 1, 1},
              {-0.5f, 15.5f, 0, 1, 0xffffffffu, 0, 1}};
    dev->SetFVF(D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_TEX1);
    ASSERT_EQ(dev->DrawPrimitiveUP(D3DPT_TRIANGLEFAN, 2, q, sizeof(V)), D3D_OK) << plat::gfx::LastError();
  }
  std::uint32_t Pixel(int x, int y) { return ReadBack(dev, x, y, 1, 1)[0]; }

  // As a member the window is destroyed after TearDown, so it outlives the device that presents to
  // it.
  GfxTestWindow window;
  IDirect3D9* d3d = nullptr;
  IDirect3DDevice9* dev = nullptr;
  std::vector<IUnknown*> owned;
};

// Takes one byte out of an A8R8G8B8 value: shift 16 is red, 8 green, 0 blue.
int Channel(std::uint32_t c, int shift) { return static_cast<int>((c >> shift) & 0xff); }

}  // namespace

// The environment map sits on sampler 9 as a cube; face i of the texture is
// the one a direction along that axis reads.
TEST_F(LayerSampling, CubeMapOnSamplerNineReadsTheFaceOfEachAxis) {
  IDirect3DCubeTexture9* cube = nullptr;
  // One texel per face means the result depends on the face alone, not on where in the face the
  // direction lands.
  ASSERT_EQ(dev->CreateCubeTexture(1, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &cube, nullptr), D3D_OK);
  Own(cube);
  // Six different colours in the order +X, -X, +Y, -Y, +Z, -Z, so two swapped faces cannot go
  // unnoticed. The rows of dirs below follow the same order.
  const std::uint32_t colours[6] = {0xffff0000u, 0xff00ff00u, 0xff0000ffu, 0xffffff00u, 0xff00ffffu, 0xffff00ffu};
  for (int f = 0; f < 6; ++f) {
    D3DLOCKED_RECT lr;
    ASSERT_EQ(cube->LockRect(static_cast<D3DCUBEMAP_FACES>(f), 0, &lr, nullptr, 0), D3D_OK);
    std::memcpy(lr.pBits, &colours[f], 4);
    cube->UnlockRect(static_cast<D3DCUBEMAP_FACES>(f), 0);
  }
  IDirect3DPixelShader9* ps = nullptr;
  // The sampler name s9 ties the shader to the texture set on stage 9, and pc[0] is the pixel
  // shader constant set at register 0 before each draw.
  ASSERT_EQ(dev->CreatePixelShader("uniform samplerCube s9;\n"
                                   "void PSMain() { oC0 = texture(s9, pc[0].xyz); }\n",
                                   &ps),
            D3D_OK)
      << plat::gfx::LastError();
  Own(ps);
  dev->SetPixelShader(ps);
  dev->SetTexture(9, cube);
  const float dirs[6][4] = {{1, 0, 0, 0}, {-1, 0, 0, 0}, {0, 1, 0, 0}, {0, -1, 0, 0}, {0, 0, 1, 0}, {0, 0, -1, 0}};
  for (int f = 0; f < 6; ++f) {
    // The direction is the same for the whole quad, so any covered pixel could be read.
    dev->SetPixelShaderConstantF(0, dirs[f], 1);
    DrawScreenQuad();
    EXPECT_EQ(Pixel(8, 8), colours[f]) << "face " << f;
  }
}

TEST_F(LayerSampling, MipFilterChoosesTheSmallerLevel) {
  IDirect3DTexture9* tex = nullptr;
  ASSERT_EQ(dev->CreateTexture(32, 32, 2, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &tex, nullptr), D3D_OK);
  Own(tex);
  ASSERT_EQ(tex->GetLevelCount(), 2u);
  for (UINT level = 0; level < 2; ++level) {
    D3DLOCKED_RECT lr;
    ASSERT_EQ(tex->LockRect(level, &lr, nullptr, 0), D3D_OK);
    // Level 0 is 32 texels wide and level 1 is 16. Each is filled with one colour, red or green,
    // so the pixel read back names the level it came from.
    UINT edge = 32 >> level;
    for (UINT y = 0; y < edge; ++y)
      for (UINT x = 0; x < edge; ++x)
        static_cast<std::uint32_t*>(lr.pBits)[y * lr.Pitch / 4 + x] = level == 0 ? 0xffff0000u : 0xff00ff00u;
    tex->UnlockRect(level);
  }
  dev->SetTexture(0, tex);
  // Stage 0 passes the texture colour on alone, leaving the quad's white diffuse out of the
  // result.
  dev->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
  dev->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
  // 32 texels onto 16 pixels: level 1 with mip filtering, level 0 without.
  dev->SetSamplerState(0, D3DSAMP_MIPFILTER, D3DTEXF_POINT);
  // Two texels per pixel give a level of log2(2) = 1, exactly on level 1, so point filtering
  // between levels has no tie to round.
  DrawScreenQuad();
  EXPECT_EQ(Pixel(8, 8), 0xff00ff00u);
  dev->SetSamplerState(0, D3DSAMP_MIPFILTER, D3DTEXF_NONE);
  DrawScreenQuad();
  EXPECT_EQ(Pixel(8, 8), 0xffff0000u);
}

TEST_F(LayerSampling, SrgbReadsDecodeAndWritesEncodePerState) {
  IDirect3DTexture9* tex = nullptr;
  ASSERT_EQ(dev->CreateTexture(1, 1, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &tex, nullptr), D3D_OK);
  Own(tex);
  D3DLOCKED_RECT lr;
  ASSERT_EQ(tex->LockRect(0, &lr, nullptr, 0), D3D_OK);
  *static_cast<std::uint32_t*>(lr.pBits) = 0xff808080u;
  tex->UnlockRect(0);
  dev->SetTexture(0, tex);
  dev->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
  dev->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
  // The texel is 128 of 255, or 0.502. Decoding from sRGB gives about 0.216, which is 55; encoding
  // the undecoded value gives about 0.737, which is 188. Doing both cancels out and returns 128.
  struct Row {
    DWORD read, write;
    int expect;
  } rows[] = {{0, 0, 128}, {1, 0, 55}, {1, 1, 128}, {0, 1, 188}};
  for (const Row& r : rows) {
    dev->SetSamplerState(0, D3DSAMP_SRGBTEXTURE, r.read);
    dev->SetRenderState(D3DRS_SRGBWRITEENABLE, r.write);
    DrawScreenQuad();
    // The texel is grey, so green stands for all three colour channels. The tolerance of 2 leaves
    // room for rounding in the conversions.
    EXPECT_NEAR(Channel(Pixel(4, 4), 8), r.expect, 2) << "read " << r.read << " write " << r.write;
  }
  dev->SetRenderState(D3DRS_SRGBWRITEENABLE, 0);
}

// Positions from stream 0 and colours from stream 1 (at an offset), drawn
// by the fixed-function stages with identity transforms.
TEST_F(LayerSampling, TwoStreamsFeedOneDeclaration) {
  // Both elements have offset 0 because offsets count within their own stream. The end marker is
  // required, since no element count is passed.
  const D3DVERTEXELEMENT9 elements[] = {{0, 0, D3DDECLTYPE_FLOAT3, 0, D3DDECLUSAGE_POSITION, 0},
                                        {1, 0, D3DDECLTYPE_D3DCOLOR, 0, D3DDECLUSAGE_COLOR, 0},
                                        D3DDECL_END()};
  IDirect3DVertexDeclaration9* decl = nullptr;
  ASSERT_EQ(dev->CreateVertexDeclaration(elements, &decl), D3D_OK);
  Own(decl);
  // With identity transforms these are clip-space corners, in strip order top left, top right,
  // bottom left, bottom right, and they cover the whole target.
  const float pos[] = {-1, 1, 0.5f, 1, 1, 0.5f, -1, -1, 0.5f, 1, -1, 0.5f};
  // The two leading zeros lie before the stream offset. If the offset were ignored, the top two
  // vertices would be black and would darken the pixel that is checked.
  const std::uint32_t col[] = {0, 0, 0xff20c040u, 0xff20c040u, 0xff20c040u, 0xff20c040u};
  IDirect3DVertexBuffer9 *vb0 = nullptr, *vb1 = nullptr;
  ASSERT_EQ(dev->CreateVertexBuffer(sizeof pos, 0, 0, D3DPOOL_MANAGED, &vb0, nullptr), D3D_OK);
  ASSERT_EQ(dev->CreateVertexBuffer(sizeof col, 0, 0, D3DPOOL_MANAGED, &vb1, nullptr), D3D_OK);
  Own(vb0);
  Own(vb1);
  void* p;
  vb0->Lock(0, 0, &p, 0);
  std::memcpy(p, pos, sizeof pos);
  vb0->Unlock();
  vb1->Lock(0, 0, &p, 0);
  std::memcpy(p, col, sizeof col);
  vb1->Unlock();
  // Lighting is on by default in Direct3D 9 and would compute a colour instead of passing the
  // vertex colour through.
  dev->SetRenderState(D3DRS_LIGHTING, FALSE);
  dev->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
  dev->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_DIFFUSE);
  dev->SetVertexDeclaration(decl);
  dev->SetStreamSource(0, vb0, 0, 12);
  // Offset 8 skips two 4-byte colours and leaves 24 - 8 = 16 bytes, enough for vertices 0 to 3.
  // The second draw starts at vertex 1 and needs vertex 4, whose colour would end at byte 28 of
  // 24.
  dev->SetStreamSource(1, vb1, 8, 4);
  ASSERT_EQ(dev->DrawPrimitive(D3DPT_TRIANGLESTRIP, 0, 2), D3D_OK) << plat::gfx::LastError();
  EXPECT_EQ(Pixel(3, 12), 0xff20c040u);
  // Stream 1 holds six colours; from offset 8 only four vertices fit.
  EXPECT_EQ(dev->DrawPrimitive(D3DPT_TRIANGLESTRIP, 1, 2), D3DERR_INVALIDCALL);
}

TEST_F(LayerSampling, FogBlendsTheFogColourInByOneMinusTheFactor) {
  IDirect3DVertexShader9* vs = nullptr;
  // The fog factor comes straight from vertex constant 31, so the test sets it exactly instead of
  // deriving it from depth. The shader replaces z with 0.5, so the zeros in the vertex data do not
  // matter.
  ASSERT_EQ(dev->CreateVertexShader("void VSMain() {\n"
                                    "  oPos = vec4(iPos.xy, 0.5, 1.0);\n"
                                    "  oD0 = vec4(1.0, 0.0, 0.0, 1.0);\n"
                                    "  oFog = vc[31].x;\n"
                                    "}\n",
                                    &vs),
            D3D_OK)
      << plat::gfx::LastError();
  Own(vs);
  IDirect3DPixelShader9* ps = nullptr;
  ASSERT_EQ(dev->CreatePixelShader("void PSMain() { oC0 = vD0; }\n", &ps), D3D_OK);
  Own(ps);
  // One oversized triangle covers the whole target, with no inner edge crossing the pixel that is
  // read.
  const float tri[] = {-1, -1, 0, 3, -1, 0, -1, 3, 0};
  dev->SetFVF(D3DFVF_XYZ);
  dev->SetVertexShader(vs);
  dev->SetPixelShader(ps);
  dev->SetRenderState(D3DRS_FOGCOLOR, 0xff0000ffu);
  const float fog[4] = {0.25f, 0, 0, 0};
  dev->SetVertexShaderConstantF(31, fog, 1);
  dev->SetRenderState(D3DRS_FOGENABLE, TRUE);
  ASSERT_EQ(dev->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, tri, 12), D3D_OK) << plat::gfx::LastError();
  std::uint32_t c = Pixel(8, 8);
  // A factor of 0.25 keeps a quarter of the red, 255 * 0.25 = 63.75, and takes three quarters of
  // the blue fog colour, 255 * 0.75 = 191.25.
  EXPECT_NEAR(Channel(c, 16), 64, 1);
  EXPECT_NEAR(Channel(c, 0), 191, 1);
  // The shader still writes its fog factor here, so pure red shows that the render state alone
  // switches the blend off.
  dev->SetRenderState(D3DRS_FOGENABLE, FALSE);
  ASSERT_EQ(dev->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, tri, 12), D3D_OK);
  EXPECT_EQ(Pixel(8, 8), 0xffff0000u);
}

// A stream of stride 0 hands its one element to every vertex (the model
// instances read their wear value this way).
TEST_F(LayerSampling, StreamOfStrideZeroRepeatsItsElement) {
  const D3DVERTEXELEMENT9 elements[] = {{0, 0, D3DDECLTYPE_FLOAT3, 0, D3DDECLUSAGE_POSITION, 0},
                                        {1, 0, D3DDECLTYPE_D3DCOLOR, 0, D3DDECLUSAGE_COLOR, 0},
                                        D3DDECL_END()};
  IDirect3DVertexDeclaration9* decl = nullptr;
  ASSERT_EQ(dev->CreateVertexDeclaration(elements, &decl), D3D_OK);
  Own(decl);
  const float pos[] = {-1, 1, 0.5f, 1, 1, 0.5f, -1, -1, 0.5f, 1, -1, 0.5f};
  const std::uint32_t col = 0xff4080c0u;
  IDirect3DVertexBuffer9 *vb0 = nullptr, *vb1 = nullptr;
  ASSERT_EQ(dev->CreateVertexBuffer(sizeof pos, 0, 0, D3DPOOL_MANAGED, &vb0, nullptr), D3D_OK);
  // The buffer holds a single colour, so there is no second element for a stride to step to.
  ASSERT_EQ(dev->CreateVertexBuffer(4, 0, 0, D3DPOOL_MANAGED, &vb1, nullptr), D3D_OK);
  Own(vb0);
  Own(vb1);
  void* p;
  vb0->Lock(0, 0, &p, 0);
  std::memcpy(p, pos, sizeof pos);
  vb0->Unlock();
  vb1->Lock(0, 0, &p, 0);
  std::memcpy(p, &col, 4);
  vb1->Unlock();
  dev->SetRenderState(D3DRS_LIGHTING, FALSE);
  dev->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
  dev->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_DIFFUSE);
  dev->SetVertexDeclaration(decl);
  dev->SetStreamSource(0, vb0, 0, 12);
  dev->SetStreamSource(1, vb1, 0, 0);
  ASSERT_EQ(dev->DrawPrimitive(D3DPT_TRIANGLESTRIP, 0, 2), D3D_OK) << plat::gfx::LastError();
  // The two pixels lie in different triangles of the strip, the first using vertices 0 to 2 and
  // the second 1 to 3, so together they depend on all four vertices.
  EXPECT_EQ(Pixel(2, 2), col);
  EXPECT_EQ(Pixel(13, 13), col);
}

// Fixed-function positions go through world, view and projection as row
// vectors (p * M), the translation in the fourth row.
TEST_F(LayerSampling, FixedFunctionTransformsUseRowVectors) {
  D3DMATRIX world{};
  world._11 = world._22 = world._33 = world._44 = 1.0f;
  // Clip space is 2 wide, so adding 1 moves by half of it: x from -1 to 0 becomes 0 to 1. Read as
  // a column-vector matrix, _41 would go into w instead.
  world._41 = 1.0f;  // move right by half the screen
  D3DMATRIX identity{};
  identity._11 = identity._22 = identity._33 = identity._44 = 1.0f;
  dev->SetTransform(D3DTS_WORLD, &world);
  dev->SetTransform(D3DTS_VIEW, &identity);
  dev->SetTransform(D3DTS_PROJECTION, &identity);
  dev->SetRenderState(D3DRS_LIGHTING, FALSE);
  dev->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
  dev->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_DIFFUSE);
  // Untransformed, the quad covers the left half. A lost translation would therefore colour pixel
  // 3 and leave pixel 12 black, failing both checks.
  struct V {
    float x, y, z;
    D3DCOLOR c;
  } quad[4] = {{-1, 1, 0.5f, 0xffffff00u}, {0, 1, 0.5f, 0xffffff00u}, {-1, -1, 0.5f, 0xffffff00u},
               {0, -1, 0.5f, 0xffffff00u}};
  dev->SetFVF(D3DFVF_XYZ | D3DFVF_DIFFUSE);
  ASSERT_EQ(dev->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, sizeof(V)), D3D_OK) << plat::gfx::LastError();
  EXPECT_EQ(Pixel(3, 8), 0xff000000u);   // the left half stays clear
  EXPECT_EQ(Pixel(12, 8), 0xffffff00u);  // the quad moved into the right half
}

TEST_F(LayerSampling, AlphaBlendingMixesBySourceAlpha) {
  dev->Clear(0, nullptr, D3DCLEAR_TARGET, 0xff0000ffu, 1.0f, 0);
  dev->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
  dev->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_DIFFUSE);
  // Alpha has its own stage operation. The vertex alpha 0x80 must get through it, because both
  // blend factors are taken from it.
  dev->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
  dev->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_DIFFUSE);
  dev->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
  dev->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
  dev->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
  struct V {
    float x, y, z, rhw;
    D3DCOLOR c;
  } q[4] = {{0, 0, 0, 1, 0x80ff0000u}, {16, 0, 0, 1, 0x80ff0000u}, {16, 16, 0, 1, 0x80ff0000u},
            {0, 16, 0, 1, 0x80ff0000u}};
  dev->SetFVF(D3DFVF_XYZRHW | D3DFVF_DIFFUSE);
  ASSERT_EQ(dev->DrawPrimitiveUP(D3DPT_TRIANGLEFAN, 2, q, sizeof(V)), D3D_OK);
  std::uint32_t c = Pixel(8, 8);
  // Source alpha is 128 / 255, so red is 255 * 128 / 255 = 128 and the blue background keeps 255 *
  // 127 / 255 = 127. Neither colour has any green.
  EXPECT_NEAR(Channel(c, 16), 128, 1);
  EXPECT_NEAR(Channel(c, 0), 127, 1);
  EXPECT_EQ(Channel(c, 8), 0);
  dev->SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);
}
