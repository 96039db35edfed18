// Immediate 2D drawing on the graphics device: positions and sizes in units
// of an 800 x 600 screen, scaled about an anchor on the current camera's
// screen rectangle; faded draws multiply their colour's alpha by the global
// fade alpha. Every function writes its vertices into the 2D buffer with the
// append protocol and draws them at once. Main thread, inside the scene.
#pragma once
#include "platform/D3D9.h"

#include <cstdint>

struct Camera;

// 2D state.
extern std::uint8_t HudScaling;  // set by anchors 1 to 7
extern float HudScaleX, HudScaleY;
extern float HudAnchorX, HudAnchorY;
extern float FadeLevel;           // 1.0 at start
extern std::uint32_t FadeAlpha;   // round(level x 255) << 24

// The 2D vertex of the 2D buffer (32 bytes, XYZRHW, diffuse, specular, one pair).
struct Vertex2D {
  float x, y, z, rhw;
  D3DCOLOR diffuse, specular;
  float u, v;
};
static_assert(sizeof(Vertex2D) == 32, "2D vertex layout");

// The 2D buffer's capacity in vertices per frame; the draws refuse what would pass it.
constexpr std::int32_t kQuadBufferVertices = 49152;
// DrawEngineText draws nothing when this frame's 2D vertices would pass it.
constexpr std::int32_t kEngineTextVertexLimit = 16384;

// anchor 1 to 7: scale to the current camera and anchor on its screen
// rectangle (left/right/centre by top/bottom/centre); other values: plain
// pixels. Returns the current camera.
Camera* SetHudAnchor(int anchor);
// SetHudAnchor, then both scales multiplied by the factor.
Camera* SetHudAnchorScaled(int anchor, float factor);
// Advances the fade level by the race frame time up to 1.
void UpdateFadeIn();
// The race's frame time in seconds (0 where no race is linked in).
float GraphicsFrameSeconds();

// Colour rules: faded (alpha x fade alpha) and premultiplied (rgb x (a + 1) >> 8 when a < 255).
D3DCOLOR FadedColour(D3DCOLOR colour);
D3DCOLOR PremultipliedColour(D3DCOLOR colour);
// The anchored form of a point (unchanged while the scaling flag is clear).
float AnchorX(float x);
float AnchorY(float y);

void DrawQuad2D(D3DCOLOR colour, float x, float y, float width, float height, float tu0, float tv0, float tu1,
                float tv1, bool flipU, IDirect3DTexture9* texture, float angle);
void FillRect2D(D3DCOLOR colour, float x, float y, float width, float height);
void FillViewport(D3DCOLOR colour);
void DrawPieGauge(D3DCOLOR colour, float x, float y, float radius, float fraction);
// The arc band and the needle sample speedometer texture `speedometer`
// (0..6) of the race display; the wide arc samples the big bitmap font.
void DrawArcGauge(float fraction, int x, int y, int speedometer = 0);
void DrawArcGaugeWide(float fraction, int x, int y);
void DrawGaugeNeedle(float x, float y, float angle, bool variant, int speedometer = 0);

// Shared by the text functions: writes count vertices into the 2D buffer and
// draws them with the common 2D states, the texture on stage 0 (colour and
// alpha = texture x diffuse, or diffuse alone without texture) and the blend
// factors; alpha blending is switched off afterwards. Nothing when the
// buffer cannot take them.
struct Draw2DOptions {
  IDirect3DBaseTexture9* Texture = nullptr;
  DWORD SrcBlend = D3DBLEND_SRCALPHA;
  DWORD DestBlend = D3DBLEND_INVSRCALPHA;
  bool Blend = true;
  DWORD AlphaRef = 0;        // with AlphaTest: greater-or-equal test against it
  bool AlphaTest = false;
};
bool Draw2DVertices(const Vertex2D* vertices, int count, D3DPRIMITIVETYPE type, int primitives,
                    const Draw2DOptions& options);
// Vertices already written into the 2D buffer this frame.
std::int32_t QuadVerticesThisFrame();
