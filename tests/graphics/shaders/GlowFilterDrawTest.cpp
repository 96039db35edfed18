// The glow filter's programs and passes against a reference on the CPU:
// textures of known texels drawn full-target through each program, read back.
#include "ShaderTestDevice.h"

#include "graphics/GlowFilter.h"

#include <algorithm>
#include <cmath>
#include <functional>

namespace {

// A CPU picture that serves both as the source of an uploaded texture and as the input of the
// reference formulas, so the two sides start from the same texels. Rows run from the top, with no
// padding between them.
struct Image {
  int W = 0, H = 0;
  std::vector<float> Texels;  // r, g, b, a per texel, 0..1
  // Returns a pointer to four floats, valid until Texels is resized. Positions outside the picture
  // give the nearest edge texel, so At(-1, 0) is At(0, 0). The picture must hold at least one
  // texel, as the clamp needs an upper bound not below 0.
  const float* At(int x, int y) const {
    x = std::clamp(x, 0, W - 1);  // clamped addresses
    y = std::clamp(y, 0, H - 1);
    return &Texels[(static_cast<std::size_t>(y) * W + x) * 4];
  }
};

// The same seed gives the same picture on each run.
Image RandomImage(int w, int h, std::uint32_t seed) {
  Image img{w, h, std::vector<float>(static_cast<std::size_t>(w * h * 4))};
  for (float& t : img.Texels) {
    // The unsigned product wraps at 32 bits, which the generator relies on. The top byte is used
    // because the low bits of such a sequence repeat after short periods.
    seed = seed * 1664525u + 1013904223u;
    // Each value is a whole number of 255ths, so Upload stores it in eight bits without loss.
    t = static_cast<float>((seed >> 24) & 0xff) / 255.0f;
  }
  return img;
}

class GlowFilterDraw : public ShaderDevice {
 protected:
  // Owns one reference to a surface and releases it once. A temporary lives to the end of the full
  // expression, so SurfaceOf(t).Get() stays valid throughout the call it is passed to.
  struct Surface {
    explicit Surface(IDirect3DSurface9* s) : S(s) {}
    ~Surface() {
      if (S) S->Release();
    }
    // Emptying the source keeps its destructor from releasing the same reference again. Declaring
    // this move also rules out copies.
    Surface(Surface&& o) noexcept : S(o.S) { o.S = nullptr; }
    IDirect3DSurface9* Get() const { return S; }
    IDirect3DSurface9* S;
  };
  void SetUp() override {
    ShaderDevice::SetUp();
    ASSERT_EQ(createResult, S_OK);
    for (DWORD s = 0; s < 2; ++s) {
      dev->SetSamplerState(s, D3DSAMP_MINFILTER, D3DTEXF_LINEAR);
      dev->SetSamplerState(s, D3DSAMP_MAGFILTER, D3DTEXF_LINEAR);
      dev->SetSamplerState(s, D3DSAMP_ADDRESSU, D3DTADDRESS_CLAMP);
      dev->SetSamplerState(s, D3DSAMP_ADDRESSV, D3DTADDRESS_CLAMP);
    }
  }
  // EXPECT is used here because ASSERT returns without a value and so cannot stand in a function
  // that returns one.
  IDirect3DTexture9* Upload(const Image& img) {
    IDirect3DTexture9* tex = nullptr;
    EXPECT_EQ(dev->CreateTexture(img.W, img.H, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &tex, nullptr), D3D_OK);
    D3DLOCKED_RECT lr;
    EXPECT_EQ(tex->LockRect(0, &lr, nullptr, 0), D3D_OK);
    for (int y = 0; y < img.H; ++y)
      for (int x = 0; x < img.W; ++x) {
        const float* t = img.At(x, y);
        // Rounds instead of cutting off: a product a hair under 128 must still give 128.
        auto b = [](float v) { return static_cast<std::uint32_t>(std::lround(v * 255.0f)); };
        // Pitch is in bytes and may exceed the row's own length, so it is divided by 4 to step in
        // whole texels. The picture's r, g, b, a order is repacked with alpha in the top byte.
        static_cast<std::uint32_t*>(lr.pBits)[static_cast<std::size_t>(y) * (lr.Pitch / 4) + x] =
            (b(t[3]) << 24) | (b(t[0]) << 16) | (b(t[1]) << 8) | b(t[2]);
      }
    tex->UnlockRect(0);
    textures.push_back(tex);
    return tex;
  }
  // Direct3D 9 allows render targets only in the default pool, unlike the managed textures of
  // Upload.
  IDirect3DTexture9* Target(int w, int h) {
    IDirect3DTexture9* tex = nullptr;
    EXPECT_EQ(dev->CreateTexture(w, h, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &tex, nullptr),
              D3D_OK);
    textures.push_back(tex);
    return tex;
  }
  Surface SurfaceOf(IDirect3DTexture9* tex) {
    IDirect3DSurface9* s = nullptr;
    EXPECT_EQ(tex->GetSurfaceLevel(0, &s), D3D_OK);
    return Surface(s);
  }
  // Every texel of the render-target texture against the reference.
  void Expect(IDirect3DTexture9* tex, int w, int h, const std::function<void(int, int, float[4])>& want,
              const char* what) {
    Surface s = SurfaceOf(tex);
    // The texture is bound as target 0 for reading, then the fixture's own target is put back for
    // the next pass.
    dev->SetRenderTarget(0, s.Get());
    std::vector<std::uint32_t> px(static_cast<std::size_t>(w * h));
    ASSERT_TRUE(plat::gfx::ReadRenderTarget(dev, 0, 0, w, h, px.data()));
    dev->SetRenderTarget(0, targetSurface);
    int bad = 0;
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        float c[4];
        want(x, y, c);
        const std::uint32_t p = px[static_cast<std::size_t>(y) * w + x];
        const float got[4] = {((p >> 16) & 0xff) / 255.0f, ((p >> 8) & 0xff) / 255.0f, (p & 0xff) / 255.0f,
                              (p >> 24) / 255.0f};
        // Two eight-bit steps of difference pass and three fail. The reference is clamped first
        // because the target cannot hold more than 1: a sum of 1.5 is compared as 1. All misses
        // are counted, but only the first four are printed.
        for (int i = 0; i < 4; ++i)
          if (std::fabs(got[i] - std::clamp(c[i], 0.0f, 1.0f)) > 2.5f / 255.0f && bad++ < 4)
            ADD_FAILURE() << what << " at " << x << "," << y << " channel " << i << ": got " << got[i] << " want "
                          << c[i];
      }
    EXPECT_EQ(bad, 0) << what;
  }
};

TEST_F(GlowFilterDraw, EachProgramMatchesTheReference) {
  const Image src = RandomImage(8, 8, 7);
  const Image small = RandomImage(4, 4, 99);
  IDirect3DTexture9* srcTex = Upload(src);
  IDirect3DTexture9* smallTex = Upload(small);

  IDirect3DTexture9* blurred = Target(8, 8);
  // One texel's width and height, then the size in texels, of the 8 x 8 source.
  const float po8[4] = {1.0f / 8, 1.0f / 8, 8, 8};
  ASSERT_TRUE(DrawGlowPass(GlowBlurPixelShader, srcTex, nullptr, SurfaceOf(blurred).Get(), po8));
  // Edge texels count more than once through the clamping: at corner (0, 0) that texel has weight
  // 4, its two side neighbours 2 each and the diagonal one 1, nine in all.
  Expect(blurred, 8, 8, [&](int x, int y, float c[4]) {
    for (int i = 0; i < 4; ++i) {
      float sum = 0;
      for (int j = -1; j <= 1; ++j)
        for (int k = -1; k <= 1; ++k) sum += src.At(x + k, y + j)[i];
      c[i] = sum / 9.0f;
    }
  }, "3 x 3 blur");

  IDirect3DTexture9* halved = Target(4, 4);
  ASSERT_TRUE(DrawGlowPass(GlowAveragePixelShader, srcTex, nullptr, SurfaceOf(halved).Get(), po8));
  Expect(halved, 4, 4, [&](int x, int y, float c[4]) {
    for (int i = 0; i < 4; ++i)
      c[i] = 0.25f * (src.At(2 * x, 2 * y)[i] + src.At(2 * x + 1, 2 * y)[i] + src.At(2 * x, 2 * y + 1)[i] +
                      src.At(2 * x + 1, 2 * y + 1)[i]);
  }, "2 x 2 average");

  // Eight-bit texels never exceed 1: nothing is overbright.
  IDirect3DTexture9* bright = Target(4, 4);
  ASSERT_TRUE(DrawGlowPass(GlowBrightPixelShader, srcTex, nullptr, SurfaceOf(bright).Get(), po8));
  Expect(bright, 4, 4, [](int, int, float c[4]) { c[0] = c[1] = c[2] = c[3] = 0.0f; }, "bright average");

  // The first texture plus the second filtered up bilinearly (clamped at the edges).
  IDirect3DTexture9* combined = Target(8, 8);
  // These sizes belong to the small second texture, not to the 8 x 8 first one.
  const float po4[4] = {1.0f / 4, 1.0f / 4, 4, 4};
  ASSERT_TRUE(DrawGlowPass(GlowCombinePixelShader, srcTex, smallTex, SurfaceOf(combined).Get(), po4));
  Expect(combined, 8, 8, [&](int x, int y, float c[4]) {
    // Maps the target's pixel centre into the small texture, measured from texel centres: x = 0
    // gives -0.25 and x = 1 gives 0.25.
    const float px = (x + 0.5f) / 8.0f * 4.0f - 0.5f, py = (y + 0.5f) / 8.0f * 4.0f - 0.5f;
    // A plain cast would turn -0.25 into 0. Floor gives -1 with fraction 0.75, and both columns
    // read then clamp to column 0.
    const int bx = static_cast<int>(std::floor(px)), by = static_cast<int>(std::floor(py));
    const float fx = px - bx, fy = py - by;
    for (int i = 0; i < 4; ++i) {
      const float top = small.At(bx, by)[i] * (1 - fx) + small.At(bx + 1, by)[i] * fx;
      const float bottom = small.At(bx, by + 1)[i] * (1 - fx) + small.At(bx + 1, by + 1)[i] * fx;
      c[i] = src.At(x, y)[i] + top * (1 - fy) + bottom * fy;
    }
  }, "combine");
}

// The whole filter on eight-bit texels: nothing glows, so the target is the
// source; the device's target and textures are given back.
TEST_F(GlowFilterDraw, FilterRunsItsFourPassesAndRestoresTheDevice) {
  const Image src = RandomImage(16, 16, 3);
  IDirect3DTexture9* srcTex = Upload(src);
  IDirect3DTexture9* half = Target(8, 8);
  IDirect3DTexture9* quarter = Target(4, 4);
  IDirect3DTexture9* blurred = Target(4, 4);
  IDirect3DTexture9* out = Target(16, 16);
  // A texture that is none of the filter's own, so finding it on stage 0 afterwards shows that the
  // binding was put back.
  IDirect3DTexture9* marker = Upload(RandomImage(1, 1, 5));
  dev->SetTexture(0, marker);
  ASSERT_TRUE(ApplyGlowFilter(srcTex, half, quarter, blurred, SurfaceOf(out).Get()));
  // These state checks must come before Expect, which sets the target itself and would hide a
  // filter that left its own bound.
  IDirect3DSurface9* now = nullptr;
  ASSERT_EQ(dev->GetRenderTarget(0, &now), D3D_OK);
  EXPECT_EQ(now, targetSurface);
  now->Release();
  IDirect3DBaseTexture9* stage0 = nullptr;
  dev->GetTexture(0, &stage0);
  EXPECT_EQ(stage0, marker);
  // GetTexture added a reference, which has to be given back.
  if (stage0) stage0->Release();
  DWORD mip = 0;
  dev->GetSamplerState(0, D3DSAMP_MIPFILTER, &mip);
  EXPECT_EQ(mip, static_cast<DWORD>(D3DTEXF_POINT));
  Expect(half, 8, 8, [](int, int, float c[4]) { c[0] = c[1] = c[2] = c[3] = 0.0f; }, "bright pass");
  // With a black bright pass the blur adds nothing, so the source must come through unchanged,
  // alpha included.
  Expect(out, 16, 16, [&](int x, int y, float c[4]) {
    for (int i = 0; i < 4; ++i) c[i] = src.At(x, y)[i];
  }, "filtered");
  // Mismatched sizes are refused.
  EXPECT_FALSE(ApplyGlowFilter(srcTex, half, quarter, half, SurfaceOf(out).Get()));
}

}  // namespace
