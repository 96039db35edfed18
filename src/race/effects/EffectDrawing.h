// Shared pieces of the effects' drawing: the 40-byte dynamic vertex and the
// device states of a blended, unlit effect draw.
#pragma once
#include "platform/D3D9.h"
#include "system/Math3D.h"

#include <cstdint>

// Declaration 12: position, diffuse, second colour, one coordinate pair and a
// normal in the second set.
struct EffectVertex {
  float x, y, z;
  std::uint32_t Diffuse;
  std::uint32_t Second;
  float u, v;
  float nx, ny, nz;
};
static_assert(sizeof(EffectVertex) == 40);
constexpr int kEffectVertexDeclaration = 12;

inline EffectVertex MakeEffectVertex(const Triple& p, std::uint32_t diffuse, std::uint32_t second, float u, float v,
                                     const Triple& n) {
  return EffectVertex{p.x, p.y, p.z, diffuse, second, u, v, n.x, n.y, n.z};
}

// Fixed stages: texture x diffuse (diffuse only without a texture), blending
// with the factors, no depth writes, identity world transform.
void BeginEffectDraw(IDirect3DDevice9* dev, IDirect3DTexture9* texture, DWORD srcBlend, DWORD destBlend);
// Back to the states the rest of the frame expects.
void EndEffectDraw(IDirect3DDevice9* dev);
// Room for `count` vertices in the shared dynamic buffer (its append
// protocol): null when the buffer is missing, full or cannot be locked.
// Unlock with FinishEffectVertices, which gives the first vertex to draw.
EffectVertex* LockEffectVertices(int count);
int FinishEffectVertices(int written);
// Closes the cursor without a lock: what was written stays, the count is
// folded into the start and the write pointer cleared.
void ResetEffectVertexCursor();
// Binds the shared dynamic buffer and draws `count` vertices from `first`
// as a triangle list.
void DrawEffectTriangles(IDirect3DDevice9* dev, int first, int count);
