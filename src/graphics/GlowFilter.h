// The glow filter and the small device helpers that come with it. Nothing in
// the game calls them yet.
#pragma once
#include "platform/D3D9.h"

#include <cstdint>

// A byte the device module keeps for its callers; nothing reads it.
extern std::uint8_t GraphicsDeviceFlag;
void SetGraphicsDeviceFlag(std::uint8_t value);
// EvictManagedResources of the game's device (nothing without a device).
HRESULT EvictManagedDeviceResources();
// The program made from the text, or null when there is no device or it
// does not compile.
IDirect3DVertexShader9* CreateVertexShaderOrNull(const char* source);
// Four vertices of six floats (x, y, z, rhw, u, v) as a triangle strip over
// a width x height target, at -0.501 so that texel centres meet pixel centres.
void FillFullScreenQuad(float out[24], float width, float height);

// Glow in four passes: the overbright part of `source` averaged down to
// `half` (half its size), averaged again to `quarter` (a quarter), blurred
// 3 x 3 into `blurred` (the size of `quarter`), then `source` plus the blurred
// glow, filtered up bilinearly, into `target` (the size of `source`). Linear
// sampling and clamped addresses on stages 0 and 1 while it runs, point mip
// filtering afterwards; the render target, the viewport and the textures of
// stages 0 and 1 are given back as they were, no programs stay bound. False when a program, a texture
// or the device is missing or a size does not fit.
bool ApplyGlowFilter(IDirect3DTexture9* source, IDirect3DTexture9* half, IDirect3DTexture9* quarter,
                     IDirect3DTexture9* blurred, IDirect3DSurface9* target);
// One pass: the program over the whole of `target` with `first` on stage 0,
// `second` (may be null) on stage 1 and `po` in pixel register 0.
bool DrawGlowPass(IDirect3DPixelShader9* program, IDirect3DTexture9* first, IDirect3DTexture9* second,
                  IDirect3DSurface9* target, const float po[4]);
