/*
 * Draws the flat overlay shapes: quads, rectangles, pie and arc gauges, and needles. A caller
 * first picks an anchor, which sets the shared scale and anchor point that later draws read until
 * the next choice; the fade state is shared in the same way. Most shapes build their vertices on
 * the CPU and pass them to Draw2DVertices, which appends them to the device's quad buffer, sets
 * the render states and draws. The arc gauges instead set their own states and draw straight from
 * memory, so they use no room in that buffer.
 */
#include "graphics/Draw2D.h"

#include "graphics/DeviceHooks.h"
#include "graphics/GraphicsDevice.h"
#include "system/Camera.h"
#include "system/Config.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

// The race's frame time lives with the race; where the race is not linked
// (tools, the drawing tests) the fade and the water bump see 0.
extern float RaceFrameTime __attribute__((weak));

// SetHudAnchor rewrites the flag and both scales on each call. When it turns scaling off, the
// anchor point keeps its old value, which AnchorX and AnchorY then ignore.
std::uint8_t HudScaling = 0;
float HudScaleX = 1.0f, HudScaleY = 1.0f;
float HudAnchorX = 0.0f, HudAnchorY = 0.0f;
float FadeLevel = 1.0f;
// The fade level as a byte in the top eight bits with the rest zero, so it can be merged into a
// colour's alpha directly. UpdateFadeIn derives it from FadeLevel.
std::uint32_t FadeAlpha = 0xFF000000u;

// The address is tested before the value is read, since a weak symbol that was not linked has a
// null address.
float GraphicsFrameSeconds() { return &RaceFrameTime ? RaceFrameTime : 0.0f; }

// Anchors 1 to 4 are the corners (top left, top right, bottom left, bottom right), 5 and 6 the top
// and bottom centre, 7 the middle. Another number, or no current camera, switches to plain pixel
// coordinates. The returned camera may be null.
Camera* SetHudAnchor(int anchor) {
  Camera* cam = CurrentCamera;
  if (anchor < 1 || anchor > 7 || !cam) {
    HudScaling = 0;
    HudScaleX = HudScaleY = 1.0f;
    return cam;
  }
  HudScaling = 1;
  // The factors are 1/800 and 1/600, so layouts are measured in 800 x 600 units: a 1600 x 1200
  // screen gives 2 for both.
  HudScaleX = cam->ScreenWidth * 0.00125f;
  HudScaleY = cam->ScreenHeight * 0.0016666667f;
  // Order matters: the wide factor applies to whichever horizontal scale was chosen. At 1920 x
  // 1080 the scales are 2.4 and 1.8; SquarePixels makes both 1.8, and Wide then lowers X to 1.35.
  if (ConfigSettings.SquarePixels) HudScaleX = HudScaleY;
  if (ConfigSettings.Wide) HudScaleX *= 0.75f;
  const RECT& r = cam->ScreenRect;
  LONG ax = r.left, ay = r.top;
  switch (anchor) {
    case 1: ax = r.left; ay = r.top; break;
    case 2: ax = r.right; ay = r.top; break;
    case 3: ax = r.left; ay = r.bottom; break;
    case 4: ax = r.right; ay = r.bottom; break;
    case 5: ax = (r.left + r.right) / 2; ay = r.top; break;
    case 6: ax = (r.left + r.right) / 2; ay = r.bottom; break;
    default: ax = (r.left + r.right) / 2; ay = (r.top + r.bottom) / 2; break;
  }
  HudAnchorX = static_cast<float>(ax);
  HudAnchorY = static_cast<float>(ay);
  return cam;
}

// SetHudAnchor sets the scales afresh first, so factors of repeated calls do not pile up.
Camera* SetHudAnchorScaled(int anchor, float factor) {
  Camera* cam = SetHudAnchor(anchor);
  HudScaleX *= factor;
  HudScaleY *= factor;
  return cam;
}

void UpdateFadeIn() {
  if (FadeLevel >= 1.0f) return;
  FadeLevel = std::min(1.0f, FadeLevel + GraphicsFrameSeconds());
  FadeAlpha = static_cast<std::uint32_t>(std::lround(std::clamp(FadeLevel, 0.0f, 1.0f) * 255.0f)) << 24;
}

D3DCOLOR FadedColour(D3DCOLOR colour) {
  // Needed for exactness as well as speed: the product below rounds down, and would turn alpha 255
  // at full fade into 254.
  if (FadeAlpha >= 0xFF000000u) return colour;
  const std::uint32_t a = colour >> 24, f = FadeAlpha >> 24;
  // Multiplying by 65793 and shifting by 24 stands for a division by 255. Alpha 255 at fade 128
  // gives 127, and even 255 x 255 x 65793 still fits in 32 bits.
  const std::uint32_t na = (a * f * 65793u) >> 24;
  return (na << 24) | (colour & 0x00FFFFFFu);
}

D3DCOLOR PremultipliedColour(D3DCOLOR colour) {
  const std::uint32_t a = colour >> 24;
  if (a >= 255) return colour;
  // Scaling by a + 1 lets a shift replace the division: 255 at alpha 128 becomes 255 x 129 >> 8 =
  // 128, and alpha 0 gives black.
  const std::uint32_t r = (((colour >> 16) & 0xFF) * (a + 1)) >> 8, g = (((colour >> 8) & 0xFF) * (a + 1)) >> 8,
                      b = ((colour & 0xFF) * (a + 1)) >> 8;
  return a << 24 | r << 16 | g << 8 | b;
}

// Scales the distance from the anchor, not the coordinate itself, so the anchor point stays put.
// With the anchor at 1600 and scale 2, x = 1580 lands on 1560.
float AnchorX(float x) { return HudScaling ? HudAnchorX + (x - HudAnchorX) * HudScaleX : x; }
float AnchorY(float y) { return HudScaling ? HudAnchorY + (y - HudAnchorY) * HudScaleY : y; }

// The start of the latest batch plus its length, which is the fill level Draw2DVertices checks
// against the buffer's capacity.
std::int32_t QuadVerticesThisFrame() {
  return GraphicsDevice.QuadCursor.StartOffset + GraphicsDevice.QuadCursor.Count;
}

namespace {

// Sets up fixed-function drawing without depth, fog, lighting or culling. With a texture, its
// colour and alpha are multiplied by the vertex colour; without one the vertex colour is used
// alone.
void CommonStates(IDirect3DDevice9* dev, const Draw2DOptions& o) {
  dev->SetRenderState(D3DRS_FOGENABLE, FALSE);
  dev->SetRenderState(D3DRS_SPECULARENABLE, FALSE);
  dev->SetRenderState(D3DRS_LIGHTING, FALSE);
  dev->SetRenderState(D3DRS_ZENABLE, D3DZB_FALSE);
  dev->SetRenderState(D3DRS_ZWRITEENABLE, FALSE);
  dev->SetRenderState(D3DRS_COLORVERTEX, TRUE);
  dev->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
  dev->SetVertexShader(nullptr);
  dev->SetPixelShader(nullptr);
  dev->SetFVF(kQuadVertexFVF);
  dev->SetTexture(0, o.Texture);
  if (o.Texture) {
    dev->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_MODULATE);
    dev->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
    dev->SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_DIFFUSE);
    dev->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_MODULATE);
    dev->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_TEXTURE);
    dev->SetTextureStageState(0, D3DTSS_ALPHAARG2, D3DTA_DIFFUSE);
    dev->SetSamplerState(0, D3DSAMP_ADDRESSU, D3DTADDRESS_WRAP);
    dev->SetSamplerState(0, D3DSAMP_ADDRESSV, D3DTADDRESS_WRAP);
    dev->SetSamplerState(0, D3DSAMP_ADDRESSW, D3DTADDRESS_WRAP);
    dev->SetSamplerState(0, D3DSAMP_MAGFILTER, D3DTEXF_LINEAR);
    dev->SetSamplerState(0, D3DSAMP_MINFILTER, D3DTEXF_LINEAR);
    dev->SetSamplerState(0, D3DSAMP_MIPFILTER, D3DTEXF_NONE);
  } else {
    dev->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    dev->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_DIFFUSE);
    dev->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
    dev->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_DIFFUSE);
  }
  dev->SetTextureStageState(0, D3DTSS_TEXCOORDINDEX, 0);
  // Ends the texture cascade after stage 0, so a second stage left on by earlier drawing cannot
  // change the result.
  dev->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_DISABLE);
  dev->SetTextureStageState(1, D3DTSS_ALPHAOP, D3DTOP_DISABLE);
  dev->SetRenderState(D3DRS_ALPHABLENDENABLE, o.Blend ? TRUE : FALSE);
  dev->SetRenderState(D3DRS_SRCBLEND, o.SrcBlend);
  dev->SetRenderState(D3DRS_DESTBLEND, o.DestBlend);
  dev->SetRenderState(D3DRS_ALPHATESTENABLE, o.AlphaTest ? TRUE : FALSE);
  if (o.AlphaTest) {
    dev->SetRenderState(D3DRS_ALPHAFUNC, D3DCMP_GREATEREQUAL);
    dev->SetRenderState(D3DRS_ALPHAREF, o.AlphaRef);
  }
}

// Undoes blending, alpha test and the culling change. Depth, fog and lighting remain off, so code
// that draws afterwards and needs them must set them itself.
void EndStates(IDirect3DDevice9* dev) {
  dev->SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);
  dev->SetRenderState(D3DRS_ALPHATESTENABLE, FALSE);
  dev->SetRenderState(D3DRS_CULLMODE, D3DCULL_CCW);
}

Vertex2D Draw2DV(float x, float y, D3DCOLOR c, float u, float v) { return Vertex2D{x, y, 0.0f, 1.0f, c, 0, u, v}; }

}  // namespace

// Returns false when nothing was submitted; the result of the draw call itself is not checked. The
// count of vertices and the number of primitives must match the given type.
bool Draw2DVertices(const Vertex2D* vertices, int count, D3DPRIMITIVETYPE type, int primitives,
                    const Draw2DOptions& options) {
  auto& g = GraphicsDevice;
  IDirect3DDevice9* dev = g.Device;
  if (!dev || count <= 0 || primitives <= 0 || !g.QuadVertices) return false;
  // The buffer holds one frame of 2D vertices; writing past its end would
  // overrun the locked memory, so such a draw is dropped.
  if (QuadVerticesThisFrame() + count > kQuadBufferVertices) return false;
  if (!LockQuadVertices()) return false;
  std::memcpy(g.QuadCursor.WritePtr, vertices, static_cast<std::size_t>(count) * sizeof(Vertex2D));
  // Count must grow by what was copied, or the next capacity check would see too much room. The
  // buffer is unlocked before drawing because Direct3D 9 cannot draw from a locked vertex buffer.
  g.QuadCursor.Count += count;
  g.QuadVertices->Unlock();
  CommonStates(dev, options);
  dev->SetStreamSource(0, g.QuadVertices, 0, kQuadVertexStride);
  dev->DrawPrimitive(type, static_cast<UINT>(g.QuadCursor.StartOffset), static_cast<UINT>(primitives));
  EndStates(dev);
  return true;
}

// Position and size are layout units when an anchor is active, otherwise pixels. Texture corners
// are given in texels and the colour is faded here, so callers pass the unfaded one.
void DrawQuad2D(D3DCOLOR colour, float x, float y, float width, float height, float tu0, float tv0, float tu1,
                float tv1, bool flipU, IDirect3DTexture9* texture, float angle) {
  x = AnchorX(x);
  y = AnchorY(y);
  if (HudScaling) {
    width *= HudScaleX;
    height *= HudScaleY;
  }
  if (flipU) std::swap(tu0, tu1);
  const D3DCOLOR c = FadedColour(colour);
  // The half-texel shift lines texel centres up with Direct3D 9 pixel centres. In a 256-wide
  // texture the texel edges 0 and 64 become 0.5/256 and 64.5/256.
  tu0 += 0.5f;
  tu1 += 0.5f;
  tv0 += 0.5f;
  tv1 += 0.5f;
  D3DSURFACE_DESC desc{};
  if (texture && SUCCEEDED(texture->GetLevelDesc(0, &desc)) && desc.Width && desc.Height) {
    tu0 /= static_cast<float>(desc.Width);
    tu1 /= static_cast<float>(desc.Width);
    tv0 /= static_cast<float>(desc.Height);
    tv1 /= static_cast<float>(desc.Height);
  }
  Vertex2D v[4];
  if (angle == 0.0f) {
    v[0] = Draw2DV(x, y, c, tu0, tv0);
    v[1] = Draw2DV(x + width, y, c, tu1, tv0);
    v[2] = Draw2DV(x + width, y + height, c, tu1, tv1);
    v[3] = Draw2DV(x, y + height, c, tu0, tv1);
  } else {
    // Turns the already scaled corners about the quad's centre. As y points down the screen, a
    // positive angle turns clockwise.
    const float cx = x + width / 2, cy = y + height / 2, ca = std::cos(angle), sa = std::sin(angle);
    const float d[4][2] = {{-width / 2, -height / 2}, {width / 2, -height / 2}, {width / 2, height / 2}, {-width / 2, height / 2}};
    const float uv[4][2] = {{tu0, tv0}, {tu1, tv0}, {tu1, tv1}, {tu0, tv1}};
    for (int i = 0; i < 4; ++i)
      v[i] = Draw2DV(cx + ca * d[i][0] - sa * d[i][1], cy + sa * d[i][0] + ca * d[i][1], c, uv[i][0], uv[i][1]);
  }
  Draw2DOptions o;
  o.Texture = texture;
  Draw2DVertices(v, 4, D3DPT_TRIANGLEFAN, 2, o);
}

void FillRect2D(D3DCOLOR colour, float x, float y, float width, float height) {
  DrawQuad2D(colour, x, y, width, height, 0, 0, 0, 0, false, nullptr, 0.0f);
}

// Ignores the anchor and the fade: the colour is used as passed. The rectangle reaches one pixel
// past each side so that no edge is left uncovered.
void FillViewport(D3DCOLOR colour) {
  const Camera* cam = CurrentCamera;
  if (!cam) return;
  // The conversion to float comes before the subtraction because the viewport origin is unsigned;
  // an origin of 0 then gives -1 and does not wrap round.
  const float x0 = static_cast<float>(cam->Viewport.X) - 1.0f, y0 = static_cast<float>(cam->Viewport.Y) - 1.0f;
  const float x1 = static_cast<float>(cam->Viewport.X + cam->Viewport.Width) + 1.0f;
  const float y1 = static_cast<float>(cam->Viewport.Y + cam->Viewport.Height) + 1.0f;
  const Vertex2D v[4] = {Draw2DV(x0, y0, colour, 0, 0), Draw2DV(x1, y0, colour, 0, 0), Draw2DV(x1, y1, colour, 0, 0), Draw2DV(x0, y1, colour, 0, 0)};
  Draw2DVertices(v, 4, D3DPT_TRIANGLEFAN, 2, Draw2DOptions{});
}

// Draws what remains of the circle after the given fraction, in 10-degree steps clockwise from the
// top. At 0.25, k0 is 10 and the sector runs from 100 to 360 degrees.
void DrawPieGauge(D3DCOLOR colour, float x, float y, float radius, float fraction) {
  const float cx = AnchorX(x), cy = AnchorY(y);
  if (!(fraction == fraction)) return;  // NaN: nothing to show
  // Beyond -2..2 nothing changes (a full gauge draws nothing, the segments
  // stop at twice round); the limit keeps the conversion defined.
  const int k0 = 1 + static_cast<int>(36.0f * std::clamp(fraction, -2.0f, 2.0f));
  if (k0 > 36) return;
  const int first = std::max(k0, -36);  // a negative fraction cannot draw more than the full circle twice
  std::vector<Vertex2D> v;
  for (int k = first; k <= 36; ++k) {
    const float a = static_cast<float>(k) * 0.17453292f - 1.5707964f;
    // The centre is repeated before each rim point. In the strip every other triangle then has no
    // area, and the ones between form the sector's slices.
    v.push_back(Draw2DV(cx, cy, colour, 0, 0));
    v.push_back(Draw2DV(cx + std::cos(a) * radius * HudScaleX, cy + std::sin(a) * radius * HudScaleY, colour, 1, 0));
  }
  const int prims = static_cast<int>(v.size()) - 2;
  // A single step (k0 = 36) leaves two vertices and no triangle, so nothing is sent.
  if (prims > 0) Draw2DVertices(v.data(), static_cast<int>(v.size()), D3DPT_TRIANGLESTRIP, prims, Draw2DOptions{});
}

namespace {

// Radii are in unscaled layout units; span and start are radians. Angle 0 points left and growing
// angles go clockwise over the top.
struct ArcShape {
  float inner, outer, span, start;
  float offX, offY;   // added to p before scaling (y subtracted)
  float u0, v0, vDiv;  // texel coordinates: ((p.x + u0) / 256, (v0 - p.y) / vDiv)
};

void DrawArc(float fraction, int x, int y, const ArcShape& s, IDirect3DTexture9* texture, D3DCOLOR colour,
             DWORD srcBlend, bool clampU) {
  IDirect3DDevice9* dev = GraphicsDevice.Device;
  // Written as a negated comparison so that NaN is rejected together with zero and negative
  // fractions.
  if (!dev || !(fraction > 0.0f)) return;
  fraction = std::min(fraction, 1.0f);
  const float ax = static_cast<float>(static_cast<int>(AnchorX(static_cast<float>(x))));
  const float ay = static_cast<float>(static_cast<int>(AnchorY(static_cast<float>(y))));
  // The number of inner/outer point pairs: a full gauge gets 8 (7 segments), half gets 5. The
  // lower limit of 2 keeps the division by n - 1 below from dividing by zero, and the upper limit
  // matches the 32 vertices of v.
  const int n = std::clamp(static_cast<int>(std::floor(fraction * 7.0f + 0.99f)) + 1, 2, 16);
  Vertex2D v[32];
  for (int i = 0; i < 2 * n; ++i) {
    const float r = (i & 1) ? s.outer : s.inner;
    const float a = static_cast<float>(i >> 1) / static_cast<float>(n - 1) * fraction * s.span + s.start;
    const float px = -std::cos(a) * r, py = std::sin(a) * r;
    // Texture coordinates come from the unscaled, unshifted point, so the picture stays still on
    // the dial and a growing fraction uncovers more of it.
    v[i] = Draw2DV(ax + (px + s.offX) * HudScaleX, ay - (py - s.offY) * HudScaleY, colour, (px + s.u0) / 256.0f,
             (s.v0 - py) / s.vDiv);
  }
  dev->SetRenderState(D3DRS_FOGENABLE, FALSE);
  dev->SetRenderState(D3DRS_LIGHTING, FALSE);
  dev->SetRenderState(D3DRS_ZENABLE, D3DZB_FALSE);
  dev->SetRenderState(D3DRS_ZWRITEENABLE, FALSE);
  dev->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
  dev->SetVertexShader(nullptr);
  dev->SetPixelShader(nullptr);
  dev->SetFVF(kQuadVertexFVF);
  dev->SetTexture(0, texture);
  // The vertex colour is argument 2 here, so SELECTARG2 makes a missing texture fall back to plain
  // colour.
  dev->SetTextureStageState(0, D3DTSS_COLOROP, texture ? D3DTOP_MODULATE : D3DTOP_SELECTARG2);
  dev->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
  dev->SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_DIFFUSE);
  dev->SetTextureStageState(0, D3DTSS_ALPHAOP, texture ? D3DTOP_MODULATE : D3DTOP_SELECTARG2);
  dev->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_TEXTURE);
  dev->SetTextureStageState(0, D3DTSS_ALPHAARG2, D3DTA_DIFFUSE);
  dev->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_DISABLE);
  dev->SetSamplerState(0, D3DSAMP_ADDRESSU, clampU ? D3DTADDRESS_CLAMP : D3DTADDRESS_WRAP);
  dev->SetSamplerState(0, D3DSAMP_MAGFILTER, D3DTEXF_LINEAR);
  dev->SetSamplerState(0, D3DSAMP_MINFILTER, D3DTEXF_LINEAR);
  dev->SetSamplerState(0, D3DSAMP_MIPFILTER, D3DTEXF_NONE);
  dev->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
  dev->SetRenderState(D3DRS_SRCBLEND, srcBlend);
  dev->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
  // This call takes the vertices from memory and leaves stream 0 unset afterwards; Draw2DVertices
  // binds its buffer again on every draw.
  dev->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, static_cast<UINT>(2 * n - 2), v, sizeof(Vertex2D));
  dev->SetRenderState(D3DRS_ZWRITEENABLE, TRUE);
  dev->SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);
  dev->SetSamplerState(0, D3DSAMP_ADDRESSU, D3DTADDRESS_WRAP);
  dev->SetRenderState(D3DRS_CULLMODE, D3DCULL_CCW);
}

// A null result, from a bad index or an empty slot, is allowed: both users then draw in plain
// vertex colour.
IDirect3DTexture9* Speedometer(int index) {
  return index >= 0 && index < kSpeedometerTextureCount ? SpeedometerTextures[index] : nullptr;
}

}  // namespace

// The fade goes into all four channels because the ONE source blend does not multiply by alpha;
// the colour has to be darkened beforehand. The arc starts about 26 degrees below the left and
// spans about 137.
void DrawArcGauge(float fraction, int x, int y, int speedometer) {
  const std::uint32_t f = FadeAlpha >> 24;
  const ArcShape s{55.0f, 70.0f, 2.39f, -0.459f, 0.0f, 0.0f, 67.5f, 68.5f, 128.0f};
  DrawArc(fraction, x, y, s, Speedometer(speedometer), f << 24 | f << 16 | f << 8 | f, D3DBLEND_ONE, true);
}

// Uses white with the fade in alpha alone, as the SRCALPHA source blend does the multiplying here.
void DrawArcGaugeWide(float fraction, int x, int y) {
  const ArcShape s{36.0f, 60.0f, 2.0612338f, 0.294961f, 71.0f, 76.0f, 56.5f, 234.5f, 256.0f};
  DrawArc(fraction, x, y, s, GraphicsDevice.FontBig, 0x00FFFFFFu | (FadeAlpha & 0xFF000000u), D3DBLEND_SRCALPHA, false);
}

void DrawGaugeNeedle(float x, float y, float angle, bool variant, int speedometer) {
  const float px = AnchorX(x), py = AnchorY(y);
  // Corners relative to the pivot: the needle reaches 58 units up and 19 down, and at angle 0
  // points up. The same numbers, shifted, give the texels: columns 20 to 36, or 56 to 72 for the
  // variant, and rows 50 to 127.
  const float pts[4][2] = {{-8, -58}, {8, -58}, {8, 19}, {-8, 19}};
  const float ca = std::cos(angle), sa = std::sin(angle), k = variant ? 0.6f : 1.0f;
  const std::uint32_t f = FadeAlpha >> 24;
  const D3DCOLOR c = f << 24 | f << 16 | f << 8 | f;
  Vertex2D q[4];
  for (int i = 0; i < 4; ++i) {
    // Rotation comes before scaling, so with unequal HUD scales the needle is stretched along the
    // screen axes just as the arc is.
    const float dx = ca * pts[i][0] - sa * pts[i][1], dy = sa * pts[i][0] + ca * pts[i][1];
    q[i] = Draw2DV(px + dx * HudScaleX * k, py + dy * HudScaleY * k, c, (pts[i][0] + 28.0f + (variant ? 36.0f : 0.0f)) / 256.0f,
             (pts[i][1] + 108.0f) / 128.0f);
  }
  const Vertex2D v[6] = {q[0], q[1], q[3], q[1], q[2], q[3]};
  Draw2DOptions o;
  o.Texture = Speedometer(speedometer);
  o.SrcBlend = D3DBLEND_ONE;
  Draw2DVertices(v, 6, D3DPT_TRIANGLELIST, 2, o);
}
