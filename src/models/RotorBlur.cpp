/*
 * Replaces the texture of the rotor materials with one shared render target and redraws that
 * target each frame with the still rotor image turned a little further. CreateRotorBlur walks the
 * loaded models, keeps the first matching texture as the source and hands the target out.
 * UpdateRotorBlur then draws the source into each mip level. The target lives in the default pool,
 * so ReleaseRotorBlur has to take it back from the materials before a device reset.
 */
#include "models/RotorBlur.h"

#include "graphics/GraphicsDevice.h"
#include "models/MoxModel.h"
#include "race/state/RaceSession.h"
#include "system/Camera.h"

#include <cmath>
#include "models/TextNoCase.h"

RotorBlurRecord RotorBlurState;
IDirect3DTexture9* RotorBlur = nullptr;

namespace {

constexpr float kTwoPi = 6.2831855f;

template <typename F>
void ForEachMaterial(F&& f) {
  for (int i = 0; i < ModelCount && i < kMaxModels; ++i) {
    if (!Models[i]) continue;
    for (ModelMaterial& m : Models[i]->Materials) f(m);
  }
}

// Already transformed vertex, with X and Y in pixels; the field order and size must agree with
// kQuadVertexFVF.
struct BlurVertex {
  float X, Y, Z, Rhw;
  std::uint32_t Diffuse, Specular;
  float U, V;
};

}  // namespace

// Drops just the references held here and nulls them, so a second call does nothing.
void FreeRotorBlur() {
  RotorBlurRecord& r = RotorBlurState;
  if (r.Source) r.Source->Release();
  r.Source = nullptr;
  for (auto& s : r.Levels) {
    if (s) s->Release();
    s = nullptr;
  }
  if (RotorBlur) RotorBlur->Release();
  RotorBlur = nullptr;
}

// The swap must come before FreeRotorBlur, which drops the source that the materials get back.
void ReleaseRotorBlur() {
  if (RotorBlur) {
    IDirect3DTexture9* source = RotorBlurState.Source;
    ForEachMaterial([&](ModelMaterial& m) {
      if (m.Textures[0] != RotorBlur) return;
      m.Textures[0]->Release();
      m.Textures[0] = source;
      if (source) source->AddRef();
    });
  }
  FreeRotorBlur();
}

void CreateRotorBlur() {
  // A second creation (after a reset, or a reload) starts from the static textures.
  if (RotorBlur) ReleaseRotorBlur();
  RotorBlurRecord& r = RotorBlurState;
  r.Angle = 0.0f;
  IDirect3DDevice9* dev = GraphicsDevice.Device;
  if (!dev) return;
  if (FAILED(dev->CreateTexture(kRotorBlurSize, kRotorBlurSize, kRotorBlurLevels, D3DUSAGE_RENDERTARGET,
                                D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &RotorBlur, nullptr))) {
    RotorBlur = nullptr;
    return;
  }
  const DWORD levels = RotorBlur->GetLevelCount();
  for (DWORD i = 0; i < levels && i < kRotorBlurLevels; ++i) {
    if (FAILED(RotorBlur->GetSurfaceLevel(i, &r.Levels[i]))) r.Levels[i] = nullptr;
  }
  bool any = false;
  ForEachMaterial([&](ModelMaterial& m) {
    if (!m.Textures[0] || !m.Textured() || !SameTextNoCase(m.Tex1Name, "rotor.tga")) return;
    // The first match supplies the image for all rotor materials. The extra reference keeps it
    // alive when the material lets go of it below.
    if (!r.Source) {
      r.Source = m.Textures[0];
      r.Source->AddRef();
    }
    m.Textures[0]->Release();
    m.Textures[0] = RotorBlur;
    RotorBlur->AddRef();
    any = true;
  });
  if (!any) FreeRotorBlur();
}

void UpdateRotorBlur() {
  IDirect3DDevice9* dev = GraphicsDevice.Device;
  RotorBlurRecord& r = RotorBlurState;
  if (!RotorBlur || !dev) return;
  r.Angle = std::fmod(r.Angle + RaceFrameTime * 10.0f, kTwoPi);
  // fmod keeps the sign of its first argument, so a negative frame time could leave a negative
  // angle.
  if (r.Angle < 0.0f) r.Angle += kTwoPi;
  const float a = kTwoPi - r.Angle;
  // Half sizes, because the corners turn about the texture centre (0.5, 0.5). At angle 0, c is 0.5
  // and s is 0, so the first corner reads (0, 1).
  const float c = std::cos(a) * 0.5f, s = std::sin(a) * 0.5f;

  dev->SetVertexShader(nullptr);
  dev->SetPixelShader(nullptr);
  dev->SetFVF(kQuadVertexFVF);
  dev->SetTexture(0, r.Source);
  dev->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
  dev->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
  dev->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
  dev->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_TEXTURE);
  dev->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_DISABLE);
  dev->SetTextureStageState(1, D3DTSS_ALPHAOP, D3DTOP_DISABLE);
  dev->SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);
  dev->SetRenderState(D3DRS_FOGENABLE, FALSE);
  dev->SetRenderState(D3DRS_ZENABLE, FALSE);
  // Turned corners leave the 0 to 1 range: at 45 degrees s + c + 0.5 is about 1.21. Clamping stops
  // the image from repeating there.
  dev->SetSamplerState(0, D3DSAMP_ADDRESSU, D3DTADDRESS_CLAMP);
  dev->SetSamplerState(0, D3DSAMP_ADDRESSV, D3DTADDRESS_CLAMP);
  dev->SetSamplerState(0, D3DSAMP_ADDRESSW, D3DTADDRESS_CLAMP);
  dev->SetSamplerState(0, D3DSAMP_MAGFILTER, D3DTEXF_LINEAR);
  dev->SetSamplerState(0, D3DSAMP_MINFILTER, D3DTEXF_LINEAR);
  dev->SetSamplerState(0, D3DSAMP_MIPFILTER, D3DTEXF_POINT);

  IDirect3DSurface9* savedTarget = nullptr;
  IDirect3DSurface9* savedDepth = nullptr;
  // Both getters add a reference, which is released after the old surfaces are bound again.
  dev->GetRenderTarget(0, &savedTarget);
  dev->GetDepthStencilSurface(&savedDepth);
  for (int i = 0; i < kRotorBlurLevels; ++i) {
    if (!r.Levels[i]) continue;
    // The levels measure 128, 64, 32 and 16 pixels, and each is drawn from the source directly.
    const float size = static_cast<float>(kRotorBlurSize >> i);
    const BlurVertex fan[4] = {{0, 0, 0, 1, 0, 0, s - c + 0.5f, s + c + 0.5f},
                               {size, 0, 0, 1, 0, 0, s + c + 0.5f, c - s + 0.5f},
                               {size, size, 0, 1, 0, 0, c - s + 0.5f, 0.5f - s - c},
                               {0, size, 0, 1, 0, 0, 0.5f - s - c, s - c + 0.5f}};
    dev->SetRenderTarget(0, r.Levels[i]);
    dev->SetDepthStencilSurface(nullptr);
    const D3DVIEWPORT9 vp{0, 0, kRotorBlurSize >> i, kRotorBlurSize >> i, 0.0f, 1.0f};
    dev->SetViewport(&vp);
    dev->DrawPrimitiveUP(D3DPT_TRIANGLEFAN, 2, fan, sizeof(BlurVertex));
  }
  dev->SetRenderTarget(0, savedTarget);
  dev->SetDepthStencilSurface(savedDepth);
  if (savedTarget) savedTarget->Release();
  if (savedDepth) savedDepth->Release();
  // Binding a render target resets the viewport to the whole surface, so the camera's is set again
  // last.
  dev->SetViewport(&CurrentCamera->Viewport);
  dev->SetRenderState(D3DRS_FOGENABLE, TRUE);
  dev->SetRenderState(D3DRS_ZENABLE, TRUE);
}
