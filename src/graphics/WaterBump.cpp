/*
 * Keeps a source texture and a render texture with one surface per mip level, and redraws each
 * level that has a surface whenever UpdateWaterBump runs. CreateWaterBump must succeed first,
 * since the update does nothing without a device, source and target. Each update advances four
 * shared offsets, draws one quad per level through the fixed-function pipeline, then puts the
 * earlier render target back. ReleaseWaterBump drops what creation acquired and may be called
 * repeatedly.
 */
#include "graphics/WaterBump.h"

#include "graphics/Draw2D.h"
#include "graphics/GraphicsDevice.h"
#include "graphics/Textures.h"
#include "system/Camera.h"
#include "system/Utilities.h"

#include <cstring>

namespace {

// An upper bound only: the target is created with four levels, so the loops stop at its level
// count and the remaining slots stay null.
constexpr int kSlotCount = 6;
// Texture repeats per second: u and v of the first copy, then of the second. At 0.1 a copy takes
// ten seconds to move by one repeat; unequal rates make the copies slide over each other.
constexpr float kRates[4] = {0.1f, 0.117f, 0.053f, 0.0573f};

IDirect3DTexture9* gSource = nullptr;
IDirect3DTexture9* gTarget = nullptr;
IDirect3DSurface9* gSlots[kSlotCount] = {};
float gOffsets[4] = {0, 0, 0, 0};

// Field order must follow kBumpFVF: 16 bytes of position, 8 of colours and 16 of two coordinate
// pairs make 40.
struct BumpVertex {
  float x, y, z, rhw;
  D3DCOLOR diffuse, specular;
  float u0, v0, u1, v1;
};
static_assert(sizeof(BumpVertex) == 40, "water-bump vertex layout");
constexpr DWORD kBumpFVF = D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_SPECULAR | D3DFVF_TEX2;

template <typename T>
void WaterBumpSafeRelease(T*& p) {
  if (p) p->Release();
  p = nullptr;
}

}  // namespace

// Also true when the source loaded but the target could not be created, so WaterBumpTexture may
// still return null.
bool WaterBumpExists() { return gSource != nullptr || gTarget != nullptr; }
IDirect3DTexture9* WaterBumpTexture() { return gTarget; }
void GetWaterBumpOffsets(float out[4]) { std::memcpy(out, gOffsets, sizeof gOffsets); }

void CreateWaterBump() {
  ReleaseWaterBump();  // a second creation must not leak the first
  IDirect3DDevice9* dev = GraphicsDevice.Device;
  if (!dev) return;
  const std::string path = ChangeExtension("PTX", "stdstuff\\wasserbump.tga");
  gSource = LoadPtxTexture(path.c_str(), nullptr);
  if (!gSource) return;
  // Render targets must live in the default pool, so this texture has to be released before a
  // device reset.
  if (FAILED(dev->CreateTexture(128, 128, 4, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &gTarget, nullptr)))
    gTarget = nullptr;
  if (gTarget) {
    const DWORD levels = gTarget->GetLevelCount();
    // GetSurfaceLevel adds a reference to each surface, which ReleaseWaterBump gives back. A
    // failed level stays null and is skipped when drawing.
    for (DWORD l = 0; l < levels && l < static_cast<DWORD>(kSlotCount); ++l)
      if (FAILED(gTarget->GetSurfaceLevel(l, &gSlots[l]))) gSlots[l] = nullptr;
  }
  for (float& o : gOffsets) o = 0.0f;
}

void ReleaseWaterBump() {
  for (auto& s : gSlots) WaterBumpSafeRelease(s);
  WaterBumpSafeRelease(gTarget);
  WaterBumpSafeRelease(gSource);
}

void UpdateWaterBump() {
  IDirect3DDevice9* dev = GraphicsDevice.Device;
  if (!dev || !gSource || !gTarget) return;
  const float dt = GraphicsFrameSeconds();
  for (int i = 0; i < 4; ++i) {
    gOffsets[i] += dt * kRates[i];
    if (gOffsets[i] < 0.0f) gOffsets[i] += 1.0f;
  }
  const float a = gOffsets[0], b = gOffsets[1], c = gOffsets[2], d = gOffsets[3];

  // Both getters add a reference, released at the end. With no depth surface bound the pointer
  // stays null, and restoring null is then correct.
  IDirect3DSurface9* savedTarget = nullptr;
  IDirect3DSurface9* savedDepth = nullptr;
  if (FAILED(dev->GetRenderTarget(0, &savedTarget))) savedTarget = nullptr;
  if (FAILED(dev->GetDepthStencilSurface(&savedDepth))) savedDepth = nullptr;

  dev->SetStreamSource(0, nullptr, 0, 0);
  dev->SetVertexShader(nullptr);
  dev->SetPixelShader(nullptr);
  dev->SetFVF(kBumpFVF);
  dev->SetTexture(0, gSource);
  dev->SetTexture(1, gSource);
  dev->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
  dev->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
  dev->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
  dev->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_TEXTURE);
  // Mixes the second copy over the first by the texture factor's alpha: 0x80 is 128/255, about
  // half of each.
  dev->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_BLENDFACTORALPHA);
  dev->SetTextureStageState(1, D3DTSS_COLORARG1, D3DTA_TEXTURE);
  dev->SetTextureStageState(1, D3DTSS_COLORARG2, D3DTA_CURRENT);
  dev->SetTextureStageState(1, D3DTSS_ALPHAOP, D3DTOP_BLENDFACTORALPHA);
  dev->SetTextureStageState(1, D3DTSS_ALPHAARG1, D3DTA_TEXTURE);
  dev->SetTextureStageState(1, D3DTSS_ALPHAARG2, D3DTA_CURRENT);
  dev->SetTextureStageState(2, D3DTSS_COLOROP, D3DTOP_DISABLE);
  dev->SetTextureStageState(2, D3DTSS_ALPHAOP, D3DTOP_DISABLE);
  dev->SetRenderState(D3DRS_TEXTUREFACTOR, 0x80808080u);
  dev->SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);
  dev->SetRenderState(D3DRS_ALPHATESTENABLE, FALSE);
  dev->SetRenderState(D3DRS_FOGENABLE, FALSE);
  dev->SetRenderState(D3DRS_ZENABLE, D3DZB_FALSE);
  dev->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
  // Wrapping is required because the quad's coordinates run past 1.
  for (DWORD s = 0; s < 2; ++s) {
    dev->SetSamplerState(s, D3DSAMP_ADDRESSU, D3DTADDRESS_WRAP);
    dev->SetSamplerState(s, D3DSAMP_ADDRESSV, D3DTADDRESS_WRAP);
    dev->SetSamplerState(s, D3DSAMP_ADDRESSW, D3DTADDRESS_WRAP);
    dev->SetSamplerState(s, D3DSAMP_MAGFILTER, D3DTEXF_LINEAR);
    dev->SetSamplerState(s, D3DSAMP_MINFILTER, D3DTEXF_LINEAR);
    dev->SetSamplerState(s, D3DSAMP_MIPFILTER, D3DTEXF_POINT);
    dev->SetTextureStageState(s, D3DTSS_TEXCOORDINDEX, s);
    dev->SetTextureStageState(s, D3DTSS_TEXTURETRANSFORMFLAGS, D3DTTFF_DISABLE);
  }

  float size = 128.0f;
  // Halving sits in the loop header so that a skipped level still shrinks the size: 128, 64, 32,
  // 16.
  for (int l = 0; l < kSlotCount && l < static_cast<int>(gTarget->GetLevelCount()); ++l, size *= 0.5f) {
    if (!gSlots[l]) continue;
    // Every level shows one full repeat: with a = 0.25, u runs from 0.25 to 1.25.
    const BumpVertex v[4] = {
        {0, 0, 0, 1, 0, 0, a, b, c, d},
        {size, 0, 0, 1, 0, 0, a + 1, b, c + 1, d},
        {size, size, 0, 1, 0, 0, a + 1, b + 1, c + 1, d + 1},
        {0, size, 0, 1, 0, 0, a, b + 1, c, d + 1},
    };
    dev->SetRenderTarget(0, gSlots[l]);
    dev->SetDepthStencilSurface(nullptr);
    const D3DVIEWPORT9 vp{0, 0, static_cast<DWORD>(size), static_cast<DWORD>(size), 0.0f, 1.0f};
    dev->SetViewport(&vp);
    dev->DrawPrimitiveUP(D3DPT_TRIANGLEFAN, 2, v, sizeof(BumpVertex));
  }

  if (savedTarget) dev->SetRenderTarget(0, savedTarget);
  dev->SetDepthStencilSurface(savedDepth);
  WaterBumpSafeRelease(savedTarget);
  WaterBumpSafeRelease(savedDepth);
  // Must follow SetRenderTarget, which resets the viewport to the whole target.
  if (CurrentCamera) dev->SetViewport(&CurrentCamera->Viewport);
  // These go to fixed values, not to those found on entry; samplers, bound textures and the null
  // shaders stay as set above.
  dev->SetRenderState(D3DRS_FOGENABLE, TRUE);
  dev->SetRenderState(D3DRS_ZENABLE, D3DZB_TRUE);
  dev->SetRenderState(D3DRS_CULLMODE, D3DCULL_CCW);
  dev->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_DISABLE);
}
