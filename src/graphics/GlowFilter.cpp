/*
 * Draws a glow as a chain of full-target quads with pixel programs, where each later pass samples
 * what the one before it wrote. ApplyGlowFilter checks its inputs, saves device state, runs the
 * passes through DrawGlowPass and goes on to the restoring steps even when a pass fails.
 * DrawGlowPass takes its vertices from FillFullScreenQuad and leaves its target, viewport,
 * textures and program set, so a direct caller must do its own saving.
 */
#include "graphics/GlowFilter.h"

#include "graphics/GraphicsDevice.h"
#include "graphics/shaders/Shaders.h"

std::uint8_t GraphicsDeviceFlag = 0;

void SetGraphicsDeviceFlag(std::uint8_t value) { GraphicsDeviceFlag = value; }

HRESULT EvictManagedDeviceResources() {
  IDirect3DDevice9* dev = GraphicsDevice.Device;
  return dev ? dev->EvictManagedResources() : D3DERR_INVALIDCALL;
}

IDirect3DVertexShader9* CreateVertexShaderOrNull(const char* source) {
  IDirect3DDevice9* dev = GraphicsDevice.Device;
  IDirect3DVertexShader9* shader = nullptr;
  if (!dev || !source || FAILED(dev->CreateVertexShader(source, &shader))) return nullptr;
  return shader;
}

// Direct3D 9 puts pixel centres on whole coordinates. With a width of 256, x runs from -0.501 to
// 255.499, so pixel 0 samples at u = 0.501 / 256, practically the centre of texel 0. The corners
// go top left, top right, bottom left, bottom right, as a strip needs them.
void FillFullScreenQuad(float out[24], float width, float height) {
  const float x0 = -0.501f, y0 = -0.501f, x1 = width - 0.501f, y1 = height - 0.501f;
  const float v[24] = {x0, y0, 0.0f, 1.0f, 0.0f, 0.0f, x1, y0, 0.0f, 1.0f, 1.0f, 0.0f,
                       x0, y1, 0.0f, 1.0f, 0.0f, 1.0f, x1, y1, 0.0f, 1.0f, 1.0f, 1.0f};
  for (int i = 0; i < 24; ++i) out[i] = v[i];
}

namespace {

// Width and height may be used only after a true result. A zero size is refused because the caller
// divides by both.
bool SizeOf(IDirect3DTexture9* texture, UINT& width, UINT& height) {
  D3DSURFACE_DESC desc{};
  if (!texture || FAILED(texture->GetLevelDesc(0, &desc))) return false;
  width = desc.Width;
  height = desc.Height;
  return width > 0 && height > 0;
}

}  // namespace

bool DrawGlowPass(IDirect3DPixelShader9* program, IDirect3DTexture9* first, IDirect3DTexture9* second,
                  IDirect3DSurface9* target, const float po[4]) {
  IDirect3DDevice9* dev = GraphicsDevice.Device;
  D3DSURFACE_DESC desc{};
  if (!dev || !program || !first || !target || FAILED(target->GetDesc(&desc))) return false;
  // The target is switched before the textures are bound: the previous pass's output must stop
  // being the render target before it is sampled here.
  if (FAILED(dev->SetRenderTarget(0, target))) return false;
  const D3DVIEWPORT9 viewport{0, 0, desc.Width, desc.Height, 0.0f, 1.0f};
  dev->SetViewport(&viewport);
  dev->SetTexture(0, first);
  dev->SetTexture(1, second);
  dev->SetPixelShaderConstantF(0, po, 1);
  // XYZRHW vertices are already in screen space, so no vertex program takes part.
  dev->SetVertexShader(nullptr);
  dev->SetPixelShader(program);
  dev->SetFVF(D3DFVF_XYZRHW | D3DFVF_TEX1);
  float quad[24];
  FillFullScreenQuad(quad, static_cast<float>(desc.Width), static_cast<float>(desc.Height));
  return SUCCEEDED(dev->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, 6 * sizeof(float)));
}

bool ApplyGlowFilter(IDirect3DTexture9* source, IDirect3DTexture9* half, IDirect3DTexture9* quarter,
                     IDirect3DTexture9* blurred, IDirect3DSurface9* target) {
  IDirect3DDevice9* dev = GraphicsDevice.Device;
  if (!dev || !target || !GlowBrightPixelShader || !GlowAveragePixelShader || !GlowBlurPixelShader ||
      !GlowCombinePixelShader)
    return false;
  UINT sw = 0, sh = 0, hw = 0, hh = 0, qw = 0, qh = 0, bw = 0, bh = 0;
  if (!SizeOf(source, sw, sh) || !SizeOf(half, hw, hh) || !SizeOf(quarter, qw, qh) || !SizeOf(blurred, bw, bh))
    return false;
  // The blur pass keeps the size, so its input and output must match.
  if (bw != qw || bh != qh) return false;

  IDirect3DSurface9* halfSurface = nullptr;
  IDirect3DSurface9* quarterSurface = nullptr;
  IDirect3DSurface9* blurredSurface = nullptr;
  IDirect3DSurface9* savedTarget = nullptr;
  IDirect3DBaseTexture9* savedTextures[2] = {};
  D3DVIEWPORT9 savedViewport{};
  // These getters add a reference to what they return; the loop at the end gives it back.
  dev->GetRenderTarget(0, &savedTarget);
  dev->GetViewport(&savedViewport);
  for (DWORD s = 0; s < 2; ++s) dev->GetTexture(s, &savedTextures[s]);
  for (DWORD s = 0; s < 2; ++s) {
    dev->SetSamplerState(s, D3DSAMP_MINFILTER, D3DTEXF_LINEAR);
    dev->SetSamplerState(s, D3DSAMP_MAGFILTER, D3DTEXF_LINEAR);
    dev->SetSamplerState(s, D3DSAMP_ADDRESSU, D3DTADDRESS_CLAMP);
    dev->SetSamplerState(s, D3DSAMP_ADDRESSV, D3DTADDRESS_CLAMP);
  }
  dev->SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);
  dev->SetRenderState(D3DRS_ZENABLE, D3DZB_FALSE);
  dev->SetRenderState(D3DRS_ZWRITEENABLE, FALSE);
  dev->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);

  // Once ok turns false the remaining passes are skipped, but control still reaches the restore
  // and release steps below.
  bool ok = SUCCEEDED(half->GetSurfaceLevel(0, &halfSurface)) &&
            SUCCEEDED(quarter->GetSurfaceLevel(0, &quarterSurface)) &&
            SUCCEEDED(blurred->GetSurfaceLevel(0, &blurredSurface));
  // Packs a size for pixel register 0: 256 x 128 gives 1/256, 1/128, 256, 128. The passes get the
  // size of a texture they read, not of their target.
  auto texel = [](UINT w, UINT h, float out[4]) {
    out[0] = 1.0f / static_cast<float>(w);
    out[1] = 1.0f / static_cast<float>(h);
    out[2] = static_cast<float>(w);
    out[3] = static_cast<float>(h);
  };
  float po[4];
  texel(sw, sh, po);
  ok = ok && DrawGlowPass(GlowBrightPixelShader, source, nullptr, halfSurface, po);
  texel(hw, hh, po);
  ok = ok && DrawGlowPass(GlowAveragePixelShader, half, nullptr, quarterSurface, po);
  texel(qw, qh, po);
  ok = ok && DrawGlowPass(GlowBlurPixelShader, quarter, nullptr, blurredSurface, po);
  // This pass reads two textures; the register describes the blurred one, not the source.
  texel(bw, bh, po);
  ok = ok && DrawGlowPass(GlowCombinePixelShader, source, blurred, target, po);

  for (DWORD s = 0; s < 2; ++s) dev->SetSamplerState(s, D3DSAMP_MIPFILTER, D3DTEXF_POINT);
  // Setting a render target resets the viewport to the whole target, so the saved viewport must
  // follow it.
  dev->SetRenderTarget(0, savedTarget);
  dev->SetViewport(&savedViewport);
  dev->SetPixelShader(nullptr);
  for (DWORD s = 0; s < 2; ++s) dev->SetTexture(s, savedTextures[s]);
  for (IUnknown* held : {static_cast<IUnknown*>(halfSurface), static_cast<IUnknown*>(quarterSurface),
                         static_cast<IUnknown*>(blurredSurface), static_cast<IUnknown*>(savedTarget),
                         static_cast<IUnknown*>(savedTextures[0]), static_cast<IUnknown*>(savedTextures[1])})
    if (held) held->Release();
  return ok;
}
