// The game's one graphics device and the state every drawing part shares:
// creation from the settings of Config.ini, the reset protocol of a lost
// device, the frame bracket, the per-frame dynamic buffers with their append
// cursors, the standard textures and targets and the shader set.
#pragma once
#include "platform/D3D9.h"

#include <cstdint>

// Append cursor of one dynamic buffer: the caller writes its elements at
// WritePtr (valid while locked), adds their number to Count, unlocks and
// draws from StartOffset.
struct DynamicCursor {
  void* WritePtr = nullptr;
  std::int32_t StartOffset = 0;  // elements written earlier this frame
  std::int32_t Count = 0;        // elements written since the last lock
};

constexpr int kReflectionCubeCount = 6;

struct GraphicsDeviceRecord {
  IDirect3D9* D3D = nullptr;
  IDirect3DDevice9* Device = nullptr;
  D3DADAPTER_IDENTIFIER9 AdapterId{};
  D3DCAPS9 Caps{};
  D3DPRESENT_PARAMETERS PresentParams{};
  DWORD BackBufferFormat = 0;
  DWORD DepthFormat = 0;
  std::uint8_t HasStencil = 0;   // true only with D24S8
  std::uint8_t MipCubeMaps = 0;  // the device can mip cube maps
  DWORD MaxAnisotropy = 1;
  IDirect3DSurface9* ScreenshotSurface = nullptr;  // system memory, A8R8G8B8, Xres x Yres
  std::uint8_t SceneBegun = 0;
  std::uint8_t ResetFailed = 0;
  DWORD BeginSceneMs = 0, EndSceneMs = 0, PresentMs = 0;  // durations of the last calls
  DWORD SrgbMask = 0;
  std::uint8_t SmallVideoMemory = 1;  // set by QueryVideoMemory
  std::uint32_t TriangleCounter = 0;  // faces of the indexed model draws, for statistics

  // Dynamic buffers (default pool, dynamic, write-only).
  IDirect3DVertexBuffer9* QuadVertices = nullptr;     // 2D: 49,152 vertices of 32 bytes
  IDirect3DVertexBuffer9* DynamicVerticesA = nullptr; // 40-byte vertices: racing line and effects
  IDirect3DVertexBuffer9* DynamicVerticesB = nullptr; // 40-byte vertices: skid marks
  IDirect3DIndexBuffer9* DynamicIndices = nullptr;    // 12,288 16-bit indices: car drawing
  IDirect3DVertexBuffer9* PointVertices = nullptr;    // particles, no fixed format
  DynamicCursor QuadCursor, DynamicVertexCursor, DynamicIndexCursor;

  // Standard textures (null when their file is missing).
  IDirect3DTexture9* FontSmall = nullptr;
  IDirect3DTexture9* FontBig = nullptr;
  IDirect3DTexture9* EngineFont = nullptr;
  IDirect3DTexture9* Arrows = nullptr;
  IDirect3DTexture9* TargetMarker = nullptr;
  IDirect3DTexture9* Needles = nullptr;
  IDirect3DTexture9* White = nullptr;
  IDirect3DTexture9* SkidMarks = nullptr;
  IDirect3DTexture9* Particles[2] = {};
  IDirect3DTexture9* LensFlare = nullptr;
  IDirect3DTexture9* ExplosionDebris = nullptr;
  IDirect3DTexture9* ExplosionFire = nullptr;
  IDirect3DTexture9* Sparks = nullptr;
  IDirect3DTexture9* WaterDrops = nullptr;
  IDirect3DTexture9* Stones = nullptr;
  IDirect3DTexture9* FilmStrip = nullptr;
  IDirect3DTexture9* Logo = nullptr;
  IDirect3DTexture9* CarShadow = nullptr;
  IDirect3DTexture9* PaintReflections[3] = {};
  IDirect3DTexture9* DSymbol = nullptr;
  IDirect3DTexture9* HudElements = nullptr;
  IDirect3DTexture9* Dirt = nullptr;
  IDirect3DTexture9* Scratch = nullptr;
  IDirect3DTexture9* SolidWhite = nullptr;
  IDirect3DTexture9* FlatNormal = nullptr;
  IDirect3DCubeTexture9* ReflectionCubes[kReflectionCubeCount] = {};
  IDirect3DCubeTexture9* ExtraReflectionCube = nullptr;
  // Targets (default pool).
  IDirect3DCubeTexture9* EnvironmentCube = nullptr;
  IDirect3DSurface9* EnvironmentDepth = nullptr;
  IDirect3DTexture9* OffscreenTarget = nullptr;   // 256 x 256
  IDirect3DSurface9* OffscreenSurface = nullptr;  // its level 0

  // The camera matrices made at creation.
  D3DMATRIX ViewMatrix{};
  D3DMATRIX ProjectionMatrix{};
};
extern GraphicsDeviceRecord GraphicsDevice;

// Creates everything above from ConfigSettings (clamping and writing back
// AntiAlias, UseBackBuffers, UseSwapMode, UseInterval and resolving
// AnisotropicFilter); false when no device can be made.
bool CreateGraphicsDevice();
// Unbinds and releases everything; shows the reset-failure message when a
// reset failed.
void ReleaseGraphics();
// True when the device can be drawn to now; false while it is lost, on the
// pass that resets it, and when it has failed (QuitRequested is then set).
bool HandleDeviceLost();
void BeginFrame();
void EndFrame();
// The append protocol of the 2D, dynamic vertex and dynamic index buffers.
bool LockQuadVertices();
bool LockDynamicVertices();
bool LockDynamicIndices();
void CreateDynamicBuffers();
void ReleaseDynamicBuffers();
HRESULT CreateShaders();
void ReleaseShaders();
bool CheckDepthFormat(D3DFORMAT depthFormat);
void RestoreEnvironmentCube(bool fill);
void ReleaseEnvironmentCube();
void CreateOffscreenTarget();
void ReleaseOffscreenTarget();
// Bits 0-15: sRGB reads of samplers 0-15; bit 16: sRGB writes.
void SetSrgbMask(DWORD mask);
// Sets SmallVideoMemory from the driver's video memory (32 MB or less is small).
void QueryVideoMemory();

// Strides of the dynamic buffers.
constexpr UINT kQuadVertexStride = 32;
constexpr UINT kDynamicVertexStride = 40;
constexpr UINT kQuadVertexBufferBytes = 1572864;
constexpr UINT kDynamicVertexBufferABytes = 614784;
constexpr UINT kDynamicVertexBufferBBytes = 990720;
constexpr UINT kDynamicIndexBufferBytes = 24576;
constexpr UINT kPointVertexBufferBytes = 163840;
// The 2D vertex: XYZRHW, diffuse, specular, one texture pair.
constexpr DWORD kQuadVertexFVF = D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_SPECULAR | D3DFVF_TEX1;

// The shader set: vertex declarations made here, programs supplied by the
// shader programs module. Each table ends with an entry without source.
constexpr int kVertexDeclarationCount = 15;
extern IDirect3DVertexDeclaration9* VertexDeclarations[kVertexDeclarationCount];
struct VertexShaderEntry {
  const char* Source;
  IDirect3DVertexShader9** Slot;
  bool Required;
};
struct PixelShaderEntry {
  const char* Source;
  IDirect3DPixelShader9** Slot;
  bool Required;
};
// The element list of declaration i (ended by D3DDECL_END).
const D3DVERTEXELEMENT9* VertexDeclarationElements(int index);

// Diagnostics: called with the name of each step of the reset protocol
// ("ReleaseDynamicBuffers", "Reset", "CreateRotorBlur", ...) when set.
extern void (*GraphicsProtocolObserver)(const char* step);
