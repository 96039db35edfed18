// A small device with the whole shader set created through CreateShaders,
// drawing into a 32 x 32 A8R8G8B8 target so that alpha can be read back.
// Programs are checked by drawing points: one vertex lands on exactly one
// pixel, so what is read back is the programs' result for that vertex alone.
#pragma once
#include "../GfxTestWindow.h"
#include "graphics/GraphicsDevice.h"
#include "graphics/shaders/ShaderReference.h"
#include "graphics/shaders/Shaders.h"
#include "support/Pictures.h"

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

class ShaderDevice : public ::testing::Test {
 protected:
  static constexpr int kSize = 32;

  void SetUp() override {
    d3d = Direct3DCreate9(D3D_SDK_VERSION);
    ASSERT_NE(d3d, nullptr);
    dev = MakeTestDevice(d3d, kSize, kSize);
    ASSERT_NE(dev, nullptr) << plat::gfx::LastError();
    GraphicsDevice.Device = dev;
    createResult = CreateShaders();
    ASSERT_EQ(dev->CreateTexture(kSize, kSize, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &target,
                                 nullptr),
              D3D_OK);
    ASSERT_EQ(target->GetSurfaceLevel(0, &targetSurface), D3D_OK);
    dev->SetRenderTarget(0, targetSurface);
    dev->SetRenderState(D3DRS_ZENABLE, FALSE);
    dev->SetRenderState(D3DRS_ZWRITEENABLE, FALSE);
    dev->SetRenderState(D3DRS_LIGHTING, FALSE);
    dev->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    Clear();
  }

  void TearDown() override {
    if (!dev) {
      if (d3d) d3d->Release();
      return;
    }
    for (DWORD s = 0; s < 16; ++s) dev->SetTexture(s, nullptr);
    dev->SetVertexDeclaration(nullptr);
    dev->SetVertexShader(nullptr);
    dev->SetPixelShader(nullptr);
    for (UINT s = 0; s < 3; ++s) dev->SetStreamSource(s, nullptr, 0, 0);
    IDirect3DSurface9* back = nullptr;
    if (SUCCEEDED(dev->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &back))) {
      dev->SetRenderTarget(0, back);
      back->Release();
    }
    if (targetSurface) targetSurface->Release();
    if (target) target->Release();
    for (auto* t : textures) t->Release();
    ReleaseShaders();
    GraphicsDevice.Device = nullptr;
    EXPECT_EQ(dev->Release(), 0u);
    d3d->Release();
  }

  void Clear(D3DCOLOR c = 0) { dev->Clear(0, nullptr, D3DCLEAR_TARGET, c, 1.0f, 0); }

  // A 1 x 1 managed texture of one 0xAARRGGBB texel on a stage.
  void SolidTexture(DWORD stage, D3DCOLOR texel) {
    IDirect3DTexture9* tex = nullptr;
    ASSERT_EQ(dev->CreateTexture(1, 1, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &tex, nullptr), D3D_OK);
    D3DLOCKED_RECT lr;
    ASSERT_EQ(tex->LockRect(0, &lr, nullptr, 0), D3D_OK);
    std::memcpy(lr.pBits, &texel, 4);
    tex->UnlockRect(0);
    textures.push_back(tex);
    dev->SetTexture(stage, tex);
  }
  // A 1 x 1 cube map; faces in the order +x, -x, +y, -y, +z, -z.
  void SolidCube(DWORD stage, const D3DCOLOR (&faces)[6]) {
    IDirect3DCubeTexture9* cube = nullptr;
    ASSERT_EQ(dev->CreateCubeTexture(1, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &cube, nullptr), D3D_OK);
    for (int f = 0; f < 6; ++f) {
      D3DLOCKED_RECT lr;
      ASSERT_EQ(cube->LockRect(static_cast<D3DCUBEMAP_FACES>(f), 0, &lr, nullptr, 0), D3D_OK);
      std::memcpy(lr.pBits, &faces[f], 4);
      cube->UnlockRect(static_cast<D3DCUBEMAP_FACES>(f), 0);
    }
    textures.push_back(cube);
    dev->SetTexture(stage, cube);
  }

  void VS(UINT reg, float x, float y, float z, float w) {
    const float v[4] = {x, y, z, w};
    dev->SetVertexShaderConstantF(reg, v, 1);
  }
  void PS(UINT reg, float x, float y, float z, float w) {
    const float v[4] = {x, y, z, w};
    dev->SetPixelShaderConstantF(reg, v, 1);
  }
  void PS(UINT reg, const ShaderRef::Color& c) { PS(reg, c.r, c.g, c.b, c.a); }
  // Four registers of the identity matrix from reg on.
  void VSIdentity(UINT reg, int rows = 4) {
    for (int i = 0; i < rows; ++i) VS(reg + i, i == 0, i == 1, i == 2, i == 3);
  }

  // Clip-space x and y of the centre of pixel (px, py) with w = 1.
  static float ClipX(int px) { return 2.0f * static_cast<float>(px) / kSize - 1.0f; }
  static float ClipY(int py) { return 1.0f - 2.0f * static_cast<float>(py) / kSize; }

  // Draws the vertices as points through the given programs and declaration.
  template <typename V>
  void DrawPoints(IDirect3DVertexShader9* vs, IDirect3DPixelShader9* ps, int decl, const std::vector<V>& verts) {
    ASSERT_NE(vs, nullptr);
    dev->SetVertexDeclaration(VertexDeclarations[decl]);
    dev->SetVertexShader(vs);
    dev->SetPixelShader(ps);
    ASSERT_EQ(dev->DrawPrimitiveUP(D3DPT_POINTLIST, static_cast<UINT>(verts.size()), verts.data(), sizeof(V)),
              D3D_OK)
        << plat::gfx::LastError();
  }

  ShaderRef::Color Pixel(int x, int y) {
    std::uint32_t p = 0;
    EXPECT_TRUE(plat::gfx::ReadRenderTarget(dev, x, y, 1, 1, &p));
    return ShaderRef::FromBytes((p >> 16) & 0xff, (p >> 8) & 0xff, p & 0xff, p >> 24);
  }

  // Saves the whole target under the running test's name.
  void SaveTarget(const std::string& suffix = "") {
    std::vector<std::uint32_t> pixels(kSize * kSize);
    if (!plat::gfx::ReadRenderTarget(dev, 0, 0, kSize, kSize, pixels.data())) return;
    // Eight times enlarged: the cases are single pixels of a small target.
    constexpr int kZoom = 8;
    std::vector<std::uint32_t> big(static_cast<std::size_t>(kSize * kZoom * kSize * kZoom));
    for (int y = 0; y < kSize * kZoom; ++y)
      for (int x = 0; x < kSize * kZoom; ++x)
        big[static_cast<std::size_t>(y * kSize * kZoom + x)] =
            pixels[static_cast<std::size_t>((y / kZoom) * kSize + x / kZoom)];
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    testsupport::SavePicture(std::string(info->test_suite_name()) + "_" + info->name() + suffix, kSize * kZoom,
                             kSize * kZoom, big);
  }

  static ShaderRef::Color Saturated(const ShaderRef::Color& c) {
    using ShaderRef::Sat;
    return {Sat(c.r), Sat(c.g), Sat(c.b), Sat(c.a)};
  }
  // Read-back against the reference, each channel within tol after clamping.
  static ::testing::AssertionResult Near(const ShaderRef::Color& got, const ShaderRef::Color& want, float tol,
                                         bool alpha = true) {
    ShaderRef::Color w = Saturated(want);
    float d[4] = {got.r - w.r, got.g - w.g, got.b - w.b, alpha ? got.a - w.a : 0.0f};
    for (float x : d)
      if (x > tol || x < -tol)
        return ::testing::AssertionFailure()
               << "got (" << got.r << ", " << got.g << ", " << got.b << ", " << got.a << ") want (" << w.r << ", "
               << w.g << ", " << w.b << ", " << w.a << ")";
    return ::testing::AssertionSuccess();
  }

  GfxTestWindow window;
  IDirect3D9* d3d = nullptr;
  IDirect3DDevice9* dev = nullptr;
  IDirect3DTexture9* target = nullptr;
  IDirect3DSurface9* targetSurface = nullptr;
  std::vector<IDirect3DBaseTexture9*> textures;
  HRESULT createResult = E_FAIL;
};

// Small deterministic generator for test inputs.
struct TestRandom {
  std::uint32_t state = 12345;
  float Next() {  // 0..1
    state = state * 1664525u + 1013904223u;
    return static_cast<float>((state >> 8) & 0xffff) / 65535.0f;
  }
  float Range(float lo, float hi) { return lo + (hi - lo) * Next(); }
  int Byte(int lo, int hi) { return lo + static_cast<int>(Next() * static_cast<float>(hi - lo) + 0.5f); }
};
