/*
 * Sets up and issues blended, unlit triangle draws whose vertices lie in one shared dynamic
 * buffer. A caller locks room, fills it, gives the number written to FinishEffectVertices and
 * passes the start it returns to DrawEffectTriangles, between BeginEffectDraw and EndEffectDraw.
 * The place in the buffer is kept in GraphicsDevice.DynamicVertexCursor, so each batch depends on
 * what was appended before it.
 */
#include "race/effects/EffectDrawing.h"

#include "graphics/GraphicsDevice.h"
#include "system/D3DMatrix.h"

void BeginEffectDraw(IDirect3DDevice9* dev, IDirect3DTexture9* texture, DWORD srcBlend, DWORD destBlend) {
  D3DMATRIX world;
  MakeIdentityMatrix(world);
  dev->SetTransform(D3DTS_WORLD, &world);
  dev->SetVertexShader(nullptr);
  dev->SetPixelShader(nullptr);
  dev->SetVertexDeclaration(VertexDeclarations[kEffectVertexDeclaration]);
  dev->SetRenderState(D3DRS_LIGHTING, FALSE);
  dev->SetTexture(0, texture);
  if (texture) {
    dev->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_MODULATE);
    dev->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
    dev->SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_DIFFUSE);
    dev->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_MODULATE);
    dev->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_TEXTURE);
    dev->SetTextureStageState(0, D3DTSS_ALPHAARG2, D3DTA_DIFFUSE);
    // Clamping keeps the linear filter from mixing in texels of the opposite edge at a quad's
    // border.
    dev->SetSamplerState(0, D3DSAMP_ADDRESSU, D3DTADDRESS_CLAMP);
    dev->SetSamplerState(0, D3DSAMP_ADDRESSV, D3DTADDRESS_CLAMP);
    dev->SetSamplerState(0, D3DSAMP_MAGFILTER, D3DTEXF_LINEAR);
    dev->SetSamplerState(0, D3DSAMP_MINFILTER, D3DTEXF_LINEAR);
    dev->SetSamplerState(0, D3DSAMP_MIPFILTER, D3DTEXF_LINEAR);
  } else {
    dev->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    dev->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_DIFFUSE);
    dev->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
    dev->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_DIFFUSE);
  }
  dev->SetTextureStageState(0, D3DTSS_TEXCOORDINDEX, 0);
  // Disabling stage 1 ends the fixed-function cascade, so settings left in later stages have no
  // effect.
  dev->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_DISABLE);
  dev->SetTextureStageState(1, D3DTSS_ALPHAOP, D3DTOP_DISABLE);
  dev->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
  dev->SetRenderState(D3DRS_SRCBLEND, srcBlend);
  dev->SetRenderState(D3DRS_DESTBLEND, destBlend);
  dev->SetRenderState(D3DRS_ZWRITEENABLE, FALSE);
}

// Lighting, shaders, the vertex declaration, blend factors and stage settings stay as
// BeginEffectDraw set them.
void EndEffectDraw(IDirect3DDevice9* dev) {
  dev->SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);
  dev->SetRenderState(D3DRS_ZWRITEENABLE, TRUE);
  dev->SetTexture(0, nullptr);
}

EffectVertex* LockEffectVertices(int count) {
  auto& g = GraphicsDevice;
  constexpr int kCapacity = static_cast<int>(kDynamicVertexBufferABytes / kDynamicVertexStride);
  if (!g.DynamicVerticesA || count <= 0) return nullptr;
  const DynamicCursor& c = g.DynamicVertexCursor;
  // Counted in vertices: start 100, 20 already appended and 30 asked for need a capacity of 150.
  if (c.StartOffset + c.Count + count > kCapacity) return nullptr;
  if (!LockDynamicVertices()) return nullptr;
  return static_cast<EffectVertex*>(g.DynamicVertexCursor.WritePtr);
}

void ResetEffectVertexCursor() {
  DynamicCursor& c = GraphicsDevice.DynamicVertexCursor;
  // Start 100 with 20 written becomes start 120 with 0.
  c.StartOffset += c.Count;
  c.Count = 0;
  c.WritePtr = nullptr;
}

int FinishEffectVertices(int written) {
  auto& g = GraphicsDevice;
  // Call only after a successful lock. The start returned does not include vertices counted before
  // this call.
  g.DynamicVertexCursor.Count += written;
  g.DynamicVerticesA->Unlock();
  return g.DynamicVertexCursor.StartOffset;
}

void DrawEffectTriangles(IDirect3DDevice9* dev, int first, int count) {
  if (count < 3) return;
  dev->SetStreamSource(0, GraphicsDevice.DynamicVerticesA, 0, kDynamicVertexStride);
  // Whole triangles only: 8 vertices draw 2 triangles and leave the last 2 vertices out.
  dev->DrawPrimitive(D3DPT_TRIANGLELIST, static_cast<UINT>(first), static_cast<UINT>(count / 3));
}
