/*
 * Owns the Direct3D 9 device from creation through the frames and device loss to release, with its
 * shared state in the GraphicsDevice record. CreateGraphicsDevice settles formats and settings,
 * then builds buffers, camera, textures and shaders. Within a frame, BeginFrame opens the scene,
 * the Lock functions hand out space in the dynamic buffers, and EndFrame rewinds the cursors and
 * presents. HandleDeviceLost polls the device and, when a reset is due, releases the default-pool
 * resources, resets and builds them again. The release helpers null their pointers and the create
 * helpers fill only null ones, so both serve start, reset and shutdown.
 */
#include "graphics/GraphicsDevice.h"

#include "graphics/DeviceHooks.h"
#include "platform/MessageBox.h"
#include "platform/Time.h"
#include "system/Camera.h"
#include "system/Config.h"
#include "system/Log.h"
#include "system/Utilities.h"

#include <algorithm>
#include <cmath>

GraphicsDeviceRecord GraphicsDevice;
IDirect3DVertexDeclaration9* VertexDeclarations[kVertexDeclarationCount] = {};
// When set, it receives the name of a reset step just before HandleDeviceLost runs that step,
// which makes the order observable.
void (*GraphicsProtocolObserver)(const char* step) = nullptr;

namespace {

// Nulling the pointer makes a second release harmless and tells the create functions that the slot
// is free to fill.
template <typename T>
void SafeRelease(T*& p) {
  if (p) p->Release();
  p = nullptr;
}

void Step(const char* name) {
  if (GraphicsProtocolObserver) GraphicsProtocolObserver(name);
}

// Short names for the tables below. A row reads stream, byte offset, type, method, usage, usage
// index.
constexpr BYTE F1 = D3DDECLTYPE_FLOAT1, F2 = D3DDECLTYPE_FLOAT2, F3 = D3DDECLTYPE_FLOAT3, COL = D3DDECLTYPE_D3DCOLOR,
               UB4 = D3DDECLTYPE_UBYTE4, UB4N = D3DDECLTYPE_UBYTE4N;
constexpr BYTE POS = D3DDECLUSAGE_POSITION, NRM = D3DDECLUSAGE_NORMAL, TEX = D3DDECLUSAGE_TEXCOORD,
               CLR = D3DDECLUSAGE_COLOR, PSZ = D3DDECLUSAGE_PSIZE, BI = D3DDECLUSAGE_BLENDINDICES,
               BW = D3DDECLUSAGE_BLENDWEIGHT;
constexpr D3DVERTEXELEMENT9 kEnd = D3DDECL_END();

// Offsets follow from the type sizes: the normal is packed into a four-byte colour at 12, so the
// first texture pair starts at 16 and the second at 24. The vertex program has to expand the
// packed normal itself.
const D3DVERTEXELEMENT9 kDecl0[] = {{0, 0, F3, 0, POS, 0},  {0, 12, COL, 0, NRM, 0}, {0, 16, F2, 0, TEX, 0},
                                    {0, 24, F2, 0, TEX, 1}, {0, 32, UB4N, 0, CLR, 0}, {0, 36, COL, 0, CLR, 1}, kEnd};
const D3DVERTEXELEMENT9 kDecl1[] = {{0, 0, F3, 0, POS, 0}, {0, 12, F2, 0, TEX, 0}, kEnd};
const D3DVERTEXELEMENT9 kDecl2[] = {{0, 0, F3, 0, POS, 0}, {0, 12, F3, 0, NRM, 0}, {0, 24, F2, 0, TEX, 0},
                                    {0, 32, F2, 0, TEX, 1}, kEnd};
const D3DVERTEXELEMENT9 kDecl3[] = {{0, 0, F3, 0, POS, 0}, {0, 12, F3, 0, NRM, 0}, {0, 24, F2, 0, TEX, 0},
                                    {0, 32, UB4, 0, BI, 0}, {0, 36, UB4N, 0, BW, 0}, kEnd};
const D3DVERTEXELEMENT9 kDecl4[] = {{0, 0, F3, 0, POS, 0}, {0, 12, F2, 0, TEX, 0}, {0, 20, F2, 0, TEX, 1},
                                    {0, 28, COL, 0, CLR, 0}, kEnd};
const D3DVERTEXELEMENT9 kDecl5[] = {{0, 0, F3, 0, POS, 0}, {0, 12, F1, 0, PSZ, 0}, {0, 16, COL, 0, CLR, 0}, kEnd};
const D3DVERTEXELEMENT9 kDecl6[] = {{0, 0, F3, 0, POS, 0}, {0, 12, F1, 0, PSZ, 0}, {0, 16, COL, 0, CLR, 0},
                                    {0, 20, COL, 0, CLR, 1}, kEnd};
// The normal ends at byte 24 but the texture pair starts at 32, so eight bytes of stream 0 are
// passed over. Stream 1 adds one float per vertex.
const D3DVERTEXELEMENT9 kDecl7[] = {{0, 0, F3, 0, POS, 0}, {0, 12, F3, 0, NRM, 0}, {0, 32, F2, 0, TEX, 0},
                                    {1, 0, F1, 0, TEX, 1}, kEnd};
// The second position and normal come from stream 2, not 1, so a draw with this layout must bind
// its second buffer there.
const D3DVERTEXELEMENT9 kDecl8[] = {{0, 0, F3, 0, POS, 0}, {0, 12, F3, 0, NRM, 0}, {0, 24, F2, 0, TEX, 0},
                                    {2, 0, F3, 0, POS, 1}, {2, 12, F3, 0, NRM, 1}, kEnd};
// Two positions lie side by side in the same stream, before the normal; the elements end at byte
// 48.
const D3DVERTEXELEMENT9 kDecl9[] = {{0, 0, F3, 0, POS, 0},  {0, 12, F3, 0, POS, 1}, {0, 24, F3, 0, NRM, 0},
                                    {0, 36, F2, 0, TEX, 0}, {0, 44, COL, 0, CLR, 0}, kEnd};
const D3DVERTEXELEMENT9 kDecl10[] = {{0, 0, F3, 0, POS, 0}, {0, 12, F3, 0, NRM, 0}, {0, 24, F2, 0, TEX, 0}, kEnd};
const D3DVERTEXELEMENT9 kDecl11[] = {{0, 0, F3, 0, POS, 0},  {0, 12, F3, 0, NRM, 0}, {0, 24, F2, 0, TEX, 0},
                                     {0, 32, F3, 0, POS, 1}, {0, 44, COL, 0, CLR, 0}, kEnd};
const D3DVERTEXELEMENT9 kDecl12[] = {{0, 0, F3, 0, POS, 0},  {0, 12, COL, 0, CLR, 0}, {0, 16, COL, 0, CLR, 1},
                                     {0, 20, F2, 0, TEX, 0}, {0, 28, F3, 0, TEX, 1}, kEnd};
const D3DVERTEXELEMENT9 kDecl13[] = {{0, 0, F3, 0, POS, 0}, {0, 12, COL, 0, CLR, 0}, {0, 16, F2, 0, TEX, 0}, kEnd};
const D3DVERTEXELEMENT9 kDecl14[] = {{0, 0, F2, 0, POS, 0}, kEnd};

// The position in this array is the public declaration index: CreateShaders builds
// VertexDeclarations[i] from entry i. Reordering the entries changes the layout behind an index,
// and a new one also needs the count raised.
const D3DVERTEXELEMENT9* const kDeclarations[kVertexDeclarationCount] = {
    kDecl0, kDecl1, kDecl2, kDecl3, kDecl4, kDecl5, kDecl6, kDecl7,
    kDecl8, kDecl9, kDecl10, kDecl11, kDecl12, kDecl13, kDecl14};

// Needs the D3D object and a settled BackBufferFormat. The first query asks whether the format
// exists as a depth surface, the second whether it can be paired with a colour target of the back
// buffer's format.
bool DepthFormatUsable(D3DFORMAT format) {
  IDirect3D9* d3d = GraphicsDevice.D3D;
  auto bb = static_cast<D3DFORMAT>(GraphicsDevice.BackBufferFormat);
  return SUCCEEDED(d3d->CheckDeviceFormat(0, D3DDEVTYPE_HAL, bb, D3DUSAGE_DEPTHSTENCIL, D3DRTYPE_SURFACE, format)) &&
         SUCCEEDED(d3d->CheckDepthStencilMatch(0, D3DDEVTYPE_HAL, bb, bb, format));
}

IDirect3DTexture9* Std(const char* name) { return LoadTexture(name, "stdstuff", 0, nullptr); }

// An offset of zero makes the next LockAppend discard the old contents, so this belongs at a frame
// boundary, when no more draws will read the current data.
void ZeroCursors() {
  GraphicsDevice.QuadCursor = {};
  GraphicsDevice.DynamicVertexCursor = {};
  GraphicsDevice.DynamicIndexCursor = {};
  EffectQuadCount = 0;
}

// Starts one append. The caller writes at WritePtr, unlocks the buffer and leaves the number of
// elements written in Count; the next call moves past them. For example, an append of 6 vertices
// at offset 0 with a stride of 32 puts the next one at offset 6, byte 192. After a false result
// WritePtr is null, Count is 0 and nothing is locked.
template <typename Buffer>
bool LockAppend(Buffer* buffer, DynamicCursor& c, UINT stride, UINT capacityBytes, const char* what) {
  c.StartOffset += c.Count;
  c.Count = 0;
  c.WritePtr = nullptr;
  if (!buffer) return false;
  // The callers check their own limits; an offset at or past the end would
  // still hand out a pointer outside the buffer, so it is refused here.
  if (c.StartOffset < 0 || static_cast<UINT>(c.StartOffset) >= capacityBytes / stride) {
    DebugWrite(kStyleDrawing, "Dynamic buffer full: ", what, "\n");
    return false;
  }
  // The first append after a rewind asks for fresh memory, so the driver need not wait for draws
  // still using the old. Later appends promise not to touch what was already written, which holds
  // because the offset only moves forward between rewinds.
  DWORD flags = c.StartOffset <= 0 ? D3DLOCK_DISCARD : D3DLOCK_NOOVERWRITE;
  void* p = nullptr;
  if (FAILED(buffer->Lock(0, 0, &p, flags))) return false;
  // The lock covers the whole buffer and returns its start, so the offset is added here.
  // StartOffset counts elements, not bytes.
  c.WritePtr = static_cast<std::uint8_t*>(p) + static_cast<size_t>(c.StartOffset) * stride;
  return true;
}

// Places the main camera at (0, 8000, -15000) looking along (0, -8000, 15000), which is towards
// the origin, and makes it current. The device must exist, as the viewport is set on it at once.
void SetUpMainCamera() {
  auto& cfg = ConfigSettings;
  IDirect3DDevice9* dev = GraphicsDevice.Device;
  Camera& cam = MainCamera;
  D3DVIEWPORT9 vp{0, 0, static_cast<DWORD>(cfg.Xres), static_cast<DWORD>(cfg.Yres), 0.0f, 1.0f};
  dev->SetViewport(&vp);
  cam.Viewport = vp;
  cam.ViewportX = 0.0f;
  cam.ViewportY = 0.0f;
  cam.ViewportWidth = static_cast<float>(cfg.Xres);
  cam.ViewportHeight = static_cast<float>(cfg.Yres);
  cam.ScreenWidth = static_cast<float>(cfg.Xres);
  cam.ScreenHeight = static_cast<float>(cfg.Yres);
  CurrentCamera = &cam;
  cam.Position = Triple(0.0f, 8000.0f, -15000.0f);
  LookAtMatrix3(cam.Orientation, 0.0f, -8000.0f, 15000.0f);
  cam.NearDistance = 1.0f;
  cam.BaseViewWidth = 2.0f;
  cam.Mirror = 0;
  // The camera's size, near distance, view width, position and orientation are filled in above
  // because the projection and view matrices are built from the camera.
  BuildProjectionMatrix(GraphicsDevice.ProjectionMatrix, cam, false);
  cam.Projection = GraphicsDevice.ProjectionMatrix;
  MakeViewMatrix(GraphicsDevice.ViewMatrix, cam);
  // The screen rectangle stays 4 pixels inside each edge: 800 x 600 gives 4, 4 to 796, 596.
  RECT bounds{4, 4, cfg.Xres - 4, cfg.Yres - 4};
  SetCameraScreenRect(cam, bounds);
  SceneWorldRotation = Matrix3::Identity();
  SceneWorldTranslation = Triple(0.0f, 0.0f, 0.0f);
  // The squares 1 + 0.5625 + 0.0625 add up to 1.625, so k scales the direction to length 1, about
  // (-0.784, 0.588, -0.196). Changing a component means changing this sum too.
  float k = 1.0f / std::sqrt(1.625f);
  SceneLightDirection = Triple(-1.0f * k, 0.75f * k, -0.25f * k);
}

void CreateStandardTextures() {
  auto& g = GraphicsDevice;
  // The flag is global to the texture loading, so it is raised for this first group only and must
  // be back at 0 before the effect textures load.
  PtxSingleLevel = 1;
  g.FontSmall = Std("Font1.tga");
  g.FontBig = Std("Font1_big.tga");
  g.EngineFont = Std("EngineFont1.tga");
  g.Arrows = Std("Pfeile.tga");
  g.TargetMarker = Std("Ziel.tga");
  g.Needles = Std("Needles1.tga");
  g.White = Std("White.tga");
  PtxSingleLevel = 0;
  LogMemoryStatus("Fonts");
  g.SkidMarks = Std("skid1.tga");
  g.Particles[0] = Std("particle1.tga");
  g.Particles[1] = Std("particle2.tga");
  g.LensFlare = Std("lensflare.tga");
  g.ExplosionDebris = Std("expldeb.tga");
  g.ExplosionFire = Std("explfire.tga");
  g.Sparks = Std("spark.tga");
  g.WaterDrops = Std("wdrop.tga");
  g.Stones = Std("stone.tga");
  LogMemoryStatus("Effects");
  g.FilmStrip = Std("Filmstreifen.tga");
  g.Logo = Std("KVB_logo.tga");
  g.CarShadow = Std("carshdw.tga");
  g.PaintReflections[0] = Std("LiquidSilver.tga");
  g.PaintReflections[1] = Std("DaytonaP.tga");
  g.PaintReflections[2] = Std("AvusGalaxy.tga");
  g.DSymbol = Std("d_symbol.tga");
  g.HudElements = Std("Elemente.tga");
  // These two come from the Traffic folder, so they bypass Std, which is tied to stdstuff.
  g.Dirt = LoadTexture("Dirt.tga", "Traffic", 0, nullptr);
  g.Scratch = LoadTexture("Scratch.tga", "Traffic", 0, nullptr);
  g.SolidWhite = CreateSolidTexture(0xFFFFFFFFu);
  g.FlatNormal = CreateSolidTexture(0x808080FFu);
  LogMemoryStatus("Standard textures");
  MeasureBitmapFont();
  VectorFont = LoadVectorFont("stdstuff\\BigFont.vef");
}

}  // namespace

// The result points into the constant tables and must not be freed; its rows run up to the
// D3DDECL_END entry. An index outside the range gives null.
const D3DVERTEXELEMENT9* VertexDeclarationElements(int index) {
  return index >= 0 && index < kVertexDeclarationCount ? kDeclarations[index] : nullptr;
}

bool CheckDepthFormat(D3DFORMAT depthFormat) { return DepthFormatUsable(depthFormat); }

// Needs GameWindow and the loaded settings, and writes the corrected settings back. The false
// returns come before any resource is built and release the interfaces obtained so far, so the
// caller has nothing to undo.
bool CreateGraphicsDevice() {
  auto& g = GraphicsDevice;
  auto& cfg = ConfigSettings;
  g.D3D = Direct3DCreate9(D3D_SDK_VERSION);
  if (!g.D3D) return false;
  g.PresentParams = {};
  g.D3D->GetAdapterIdentifier(0, 0, &g.AdapterId);
  // A negative setting means undecided: it becomes 1 for the two listed adapter vendors and 0 for
  // others. Zero or a positive value is kept as it is.
  if (cfg.AnisotropicFilter < 0)
    cfg.AnisotropicFilter = (g.AdapterId.VendorId == 0x1002 || g.AdapterId.VendorId == 0x10DE) ? 1 : 0;
  cfg.AntiAlias = std::clamp(cfg.AntiAlias, 0, 2);
  cfg.UseBackBuffers = std::clamp(cfg.UseBackBuffers, 1, 3);
  cfg.UseSwapMode = std::clamp(cfg.UseSwapMode, 0, 3);
  cfg.UseInterval = std::clamp(cfg.UseInterval, 0, 2);

  // A window takes the desktop's format, full screen the configured one. This has to be settled
  // before the depth formats are tested, because DepthFormatUsable reads it.
  if (cfg.Windowed) {
    D3DDISPLAYMODE mode{};
    if (FAILED(g.D3D->GetAdapterDisplayMode(0, &mode))) {
      SafeRelease(g.D3D);
      return false;
    }
    g.BackBufferFormat = mode.Format;
  } else {
    g.BackBufferFormat = static_cast<DWORD>(cfg.ColorMode);
  }

  // The one candidate with a stencil is tried first. Without it the fallbacks go D32, D24X8, D16,
  // HasStencil stays 0, and having none of them ends the start.
  if (DepthFormatUsable(D3DFMT_D24S8)) {
    g.DepthFormat = D3DFMT_D24S8;
    g.HasStencil = 1;
  } else {
    g.HasStencil = 0;
    if (CheckDepthFormat(D3DFMT_D32))
      g.DepthFormat = D3DFMT_D32;
    else if (CheckDepthFormat(D3DFMT_D24X8))
      g.DepthFormat = D3DFMT_D24X8;
    else if (CheckDepthFormat(D3DFMT_D16))
      g.DepthFormat = D3DFMT_D16;
    else {
      SafeRelease(g.D3D);
      return false;
    }
  }

  D3DPRESENT_PARAMETERS& pp = g.PresentParams;
  // The lower bound of 1 comes before the cast, since a negative size would turn into a huge
  // unsigned one.
  pp.BackBufferWidth = static_cast<UINT>(std::max(cfg.Xres, 1));
  pp.BackBufferHeight = static_cast<UINT>(std::max(cfg.Yres, 1));
  pp.BackBufferFormat = static_cast<D3DFORMAT>(g.BackBufferFormat);
  pp.BackBufferCount = static_cast<UINT>(cfg.UseBackBuffers);
  // Setting 0 means no multisampling, 1 two samples and 2 four.
  pp.MultiSampleType = cfg.AntiAlias == 0   ? D3DMULTISAMPLE_NONE
                       : cfg.AntiAlias == 1 ? D3DMULTISAMPLE_2_SAMPLES
                                            : D3DMULTISAMPLE_4_SAMPLES;
  pp.MultiSampleQuality = 0;
  // Mode 0 discards, 1 flips, and both 2 and 3 copy.
  pp.SwapEffect = cfg.UseSwapMode == 0   ? D3DSWAPEFFECT_DISCARD
                  : cfg.UseSwapMode == 1 ? D3DSWAPEFFECT_FLIP
                                         : D3DSWAPEFFECT_COPY;
  pp.hDeviceWindow = GameWindow;
  pp.Windowed = cfg.Windowed ? TRUE : FALSE;
  // The device makes the matching depth surface itself, and makes it again on Reset, so no code
  // here creates the main one.
  pp.EnableAutoDepthStencil = TRUE;
  pp.AutoDepthStencilFormat = static_cast<D3DFORMAT>(g.DepthFormat);
  pp.Flags = 0;
  pp.FullScreen_RefreshRateInHz = 0;
  pp.PresentationInterval = D3DPRESENT_INTERVAL_IMMEDIATE;

  // The parameters live in the shared record because HandleDeviceLost passes the same ones to
  // Reset.
  if (FAILED(g.D3D->CreateDevice(0, D3DDEVTYPE_HAL, GameWindow,
                                 D3DCREATE_HARDWARE_VERTEXPROCESSING | D3DCREATE_MULTITHREADED, &pp, &g.Device)) ||
      !g.Device) {
    g.Device = nullptr;
    SafeRelease(g.D3D);
    return false;
  }
  g.Device->GetDeviceCaps(&g.Caps);
  // The low 16 bits hold the version as major and minor bytes, and the mask drops the marker above
  // them. Shader model 2.0 is 0x200, so 0x300 passes and 0x104 is refused.
  if ((g.Caps.VertexShaderVersion & 0xffff) < 0x200 || (g.Caps.PixelShaderVersion & 0xffff) < 0x200) {
    SafeRelease(g.Device);
    SafeRelease(g.D3D);
    return false;
  }
  g.MipCubeMaps = (g.Caps.TextureCaps & D3DPTEXTURECAPS_MIPCUBEMAP) ? 1 : 0;
  g.MaxAnisotropy = g.Caps.MaxAnisotropy;

  CreateDynamicBuffers();
  g.Device->CreateOffscreenPlainSurface(pp.BackBufferWidth, pp.BackBufferHeight, D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM,
                                        &g.ScreenshotSurface, nullptr);
  SetUpMainCamera();

  CreateStandardTextures();
  CreateShaders();
  for (auto& cube : g.ReflectionCubes) {
    // With mip support the five levels are 64, 32, 16, 8 and 4 pixels wide; otherwise there is
    // just the top one. A cube that cannot be made is left null.
    if (FAILED(g.Device->CreateCubeTexture(64, g.MipCubeMaps ? 5 : 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &cube,
                                           nullptr)))
      cube = nullptr;
  }
  if (FAILED(g.Device->CreateCubeTexture(64, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &g.ExtraReflectionCube, nullptr)))
    g.ExtraReflectionCube = nullptr;
  // Only the surfaces are made here; the reset path passes true to fill the cube as well.
  RestoreEnvironmentCube(false);
  CreateOffscreenTarget();

  ZeroCursors();
  ResetTreeBuffers();
  return true;
}

// Works on a partly built state too, since null slots are skipped. Device calls are left out after
// a failed reset, while the references are still released. The resources go first, then the
// device, then the D3D object.
void ReleaseGraphics() {
  auto& g = GraphicsDevice;
  IDirect3DDevice9* dev = g.Device;
  if (dev && !g.ResetFailed) {
    dev->SetVertexShader(nullptr);
    dev->SetPixelShader(nullptr);
    dev->SetStreamSource(0, nullptr, 0, 0);
    dev->SetStreamSource(1, nullptr, 0, 0);
    dev->SetIndices(nullptr);
    for (DWORD s = 0; s < 4; ++s) dev->SetTexture(s, nullptr);
  }
  ReleaseEnvironmentCube();
  if (VectorFont) FreeVectorFont(VectorFont);
  VectorFont = nullptr;
  SafeRelease(g.SolidWhite);
  SafeRelease(g.FlatNormal);
  for (auto& t : g.PaintReflections) SafeRelease(t);
  SafeRelease(g.CarShadow);
  SafeRelease(g.DSymbol);
  SafeRelease(g.FilmStrip);
  SafeRelease(g.Logo);
  SafeRelease(g.White);
  SafeRelease(g.Needles);
  // CreateStandardTextures does not load these, but they hold device memory and must go before the
  // device does.
  for (auto& t : SpeedometerTextures) SafeRelease(t);
  SafeRelease(g.Arrows);
  SafeRelease(g.TargetMarker);
  for (auto& t : g.Particles) SafeRelease(t);
  SafeRelease(g.LensFlare);
  SafeRelease(g.ExplosionDebris);
  SafeRelease(g.ExplosionFire);
  SafeRelease(g.Sparks);
  SafeRelease(g.WaterDrops);
  SafeRelease(g.Stones);
  SafeRelease(g.SkidMarks);
  SafeRelease(g.FontSmall);
  SafeRelease(g.FontBig);
  SafeRelease(g.EngineFont);
  for (auto& c : g.ReflectionCubes) SafeRelease(c);
  SafeRelease(g.ExtraReflectionCube);
  SafeRelease(g.HudElements);
  SafeRelease(g.Dirt);
  SafeRelease(g.Scratch);
  ReleaseOffscreenTarget();
  ReleaseShaders();
  ReleaseDynamicBuffers();
  SafeRelease(g.ScreenshotSurface);
  if (dev && !g.ResetFailed) {
    // The device holds what is bound to it; let go of the rest too, so that
    // releasing it ends it (a target left set would keep it alive).
    for (DWORD s = 4; s < kMaxSamplers; ++s) dev->SetTexture(s, nullptr);
    dev->SetVertexDeclaration(nullptr);
    IDirect3DSurface9* back = nullptr;
    // Render target 0 cannot be set to null, so the back buffer takes its place. GetBackBuffer
    // adds a reference, which is released as soon as the device has been given the surface.
    if (SUCCEEDED(dev->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &back))) {
      dev->SetRenderTarget(0, back);
      back->Release();
    }
    dev->SetDepthStencilSurface(nullptr);
  }
  SafeRelease(g.Device);
  SafeRelease(g.D3D);
  if (g.ResetFailed) MessageBoxA(GameWindow, "ID3DDevice::Reset() failed !", "Sorry", MB_OK);
}

// True means the device was usable when polled and the frame can be drawn. A successful reset
// still returns false, so drawing resumes only once a later call finds the device in order. Call
// it outside the scene, because Reset invalidates what a running frame has bound.
bool HandleDeviceLost() {
  auto& g = GraphicsDevice;
  if (!g.Device) return false;
  HRESULT hr = g.Device->TestCooperativeLevel();
  if (hr == D3D_OK) return true;
  if (hr == D3DERR_DEVICELOST) {
    // The device cannot be reset yet. The short sleep keeps the waiting loop from spinning, and
    // the pump runs until it reports false so that the window keeps handling messages.
    Sleep(50);
    while (DeviceMessagePump && DeviceMessagePump()) {
    }
    return false;
  }
  // Any other error cannot be cured by a reset, so the game is asked to quit.
  if (hr != D3DERR_DEVICENOTRESET) {
    WindowInput.QuitRequested = 1;
    return false;
  }
  // These must be read before the releases, which clear what they test: ReleaseDynamicBuffers, for
  // one, also nulls GrassVertexBuffer. Only what existed before is built again afterwards.
  bool hadRotorBlur = RotorBlur != nullptr;
  bool hadWaterBump = WaterBumpExists();
  bool hadGrass = GrassVertexBuffer != nullptr && GrassPatchCount > 0;
  // Reset fails while a default-pool resource is still alive, so they go first. Managed textures
  // and the system-memory screenshot surface survive and are not touched.
  Step("ReleaseDynamicBuffers");
  ReleaseDynamicBuffers();
  Step("ReleaseOffscreenTarget");
  ReleaseOffscreenTarget();
  if (hadRotorBlur) {
    Step("ReleaseRotorBlur");
    ReleaseRotorBlur();
  }
  if (hadWaterBump) {
    Step("ReleaseWaterBump");
    ReleaseWaterBump();
  }
  Step("ReleaseCarViewerTargets");
  ReleaseCarViewerTargets();
  Step("ReleaseEnvironmentCube");
  ReleaseEnvironmentCube();
  Step("ReleaseVideoBoxTextures");
  ReleaseVideoBoxTextures(DeviceResetPlayer());
  Step("Reset");
  // ResetFailed makes ReleaseGraphics skip its device calls and show the message at the end.
  if (FAILED(g.Device->Reset(&g.PresentParams))) {
    WindowInput.QuitRequested = 1;
    g.ResetFailed = 1;
    return false;
  }
  // The reset ended any open scene, so BeginFrame must be free to open a new one.
  g.SceneBegun = 0;
  // The reset returned every sampler and render state to its default, so the
  // stored mask must say so too, or the next SetSrgbMask would skip the bits.
  g.SrgbMask = 0;
  Step("RestoreVideoBoxTextures");
  RestoreVideoBoxTextures(DeviceResetPlayer());
  Step("CreateDynamicBuffers");
  CreateDynamicBuffers();
  Step("RestoreEnvironmentCube");
  // The recreated cube has no defined contents, hence the fill.
  RestoreEnvironmentCube(true);
  Step("CreateOffscreenTarget");
  CreateOffscreenTarget();
  if (hadRotorBlur) {
    Step("CreateRotorBlur");
    CreateRotorBlur();
  }
  if (hadWaterBump) {
    Step("CreateWaterBump");
    CreateWaterBump();
  }
  if (hadGrass) {
    Step("CreateGrassVertexBuffer");
    // The patch count outlives the buffer and gives the size at 144 bytes a patch: 100 patches
    // need 14400 bytes.
    if (FAILED(g.Device->CreateVertexBuffer(static_cast<UINT>(GrassPatchCount) * 144,
                                            D3DUSAGE_DYNAMIC | D3DUSAGE_WRITEONLY, 0, D3DPOOL_DEFAULT,
                                            &GrassVertexBuffer, nullptr)))
      GrassVertexBuffer = nullptr;
  }
  Step("RestoreCarViewerTargets");
  RestoreCarViewerTargets();
  Step("EvictManagedResources");
  // Eviction drops only the video-memory copies of managed resources. Their system copies remain
  // and are uploaded again on use.
  g.Device->EvictManagedResources();
  Step("PrewarmResources");
  PrewarmResources();
  Step("ResetEffectBuffers");
  ResetEffectBuffers();
  return false;
}

// Repeated calls within a frame do nothing, as SceneBegun stays set until EndFrame or a device
// reset clears it.
void BeginFrame() {
  auto& g = GraphicsDevice;
  if (g.SceneBegun || !g.Device) return;
  DWORD t0 = timeGetTime();
  g.Device->BeginScene();
  g.SceneBegun = 1;
  // Unsigned subtraction stays right when the millisecond clock wraps: from 0xFFFFFFFE to 3 gives
  // 5.
  g.BeginSceneMs = timeGetTime() - t0;
}

// Rewinding the cursors comes first and happens even without a device, so the next frame's first
// lock discards. Streams, indices, programs and textures are then unbound, so nothing drawn later
// can lean on this frame's bindings.
void EndFrame() {
  auto& g = GraphicsDevice;
  ZeroCursors();
  IDirect3DDevice9* dev = g.Device;
  if (!dev) return;
  dev->SetStreamSource(0, nullptr, 0, 0);
  dev->SetStreamSource(1, nullptr, 0, 0);
  dev->SetIndices(nullptr);
  dev->SetVertexShader(nullptr);
  dev->SetPixelShader(nullptr);
  for (DWORD s = 0; s < 16; ++s) dev->SetTexture(s, nullptr);
  if (g.SceneBegun) {
    DWORD t0 = timeGetTime();
    dev->EndScene();
    g.SceneBegun = 0;
    g.EndSceneMs = timeGetTime() - t0;
  }
  DWORD t0 = timeGetTime();
  // Present runs even when no scene was begun. Its result is not examined here; device loss is
  // found by the poll in HandleDeviceLost.
  dev->Present(nullptr, nullptr, nullptr, nullptr);
  g.PresentMs = timeGetTime() - t0;
}

// On success the cursor's StartOffset is also the first vertex of the draw that follows.
bool LockQuadVertices() {
  return LockAppend(GraphicsDevice.QuadVertices, GraphicsDevice.QuadCursor, kQuadVertexStride, kQuadVertexBufferBytes,
                    "2D vertices");
}

bool LockDynamicVertices() {
  return LockAppend(GraphicsDevice.DynamicVerticesA, GraphicsDevice.DynamicVertexCursor, kDynamicVertexStride,
                    kDynamicVertexBufferABytes, "dynamic vertices");
}

// The stride of 2 matches the 16-bit index format the buffer is created with, so this cursor
// counts indices.
bool LockDynamicIndices() {
  return LockAppend(GraphicsDevice.DynamicIndices, GraphicsDevice.DynamicIndexCursor, 2, kDynamicIndexBufferBytes,
                    "dynamic indices");
}

// The discard and no-overwrite locks need dynamic usage, which the managed pool does not allow, so
// these buffers must be rebuilt around every reset. One that fails stays null; for those locked
// through LockAppend, that makes the lock return false.
void CreateDynamicBuffers() {
  auto& g = GraphicsDevice;
  IDirect3DDevice9* dev = g.Device;
  if (!dev) return;
  constexpr DWORD usage = D3DUSAGE_DYNAMIC | D3DUSAGE_WRITEONLY;
  if (!g.QuadVertices &&
      FAILED(dev->CreateVertexBuffer(kQuadVertexBufferBytes, usage, kQuadVertexFVF, D3DPOOL_DEFAULT, &g.QuadVertices,
                                     nullptr)))
    g.QuadVertices = nullptr;
  if (!g.DynamicVerticesA && FAILED(dev->CreateVertexBuffer(kDynamicVertexBufferABytes, usage, 0, D3DPOOL_DEFAULT,
                                                            &g.DynamicVerticesA, nullptr)))
    g.DynamicVerticesA = nullptr;
  if (!g.DynamicVerticesB && FAILED(dev->CreateVertexBuffer(kDynamicVertexBufferBBytes, usage, 0, D3DPOOL_DEFAULT,
                                                            &g.DynamicVerticesB, nullptr)))
    g.DynamicVerticesB = nullptr;
  if (!g.DynamicIndices && FAILED(dev->CreateIndexBuffer(kDynamicIndexBufferBytes, usage, D3DFMT_INDEX16,
                                                         D3DPOOL_DEFAULT, &g.DynamicIndices, nullptr)))
    g.DynamicIndices = nullptr;
  if (!g.PointVertices && FAILED(dev->CreateVertexBuffer(kPointVertexBufferBytes, usage | D3DUSAGE_POINTS, 0,
                                                         D3DPOOL_DEFAULT, &g.PointVertices, nullptr)))
    g.PointVertices = nullptr;
}

// The grass buffer is dropped here as well, though CreateDynamicBuffers does not make it;
// HandleDeviceLost rebuilds it from the patch count.
void ReleaseDynamicBuffers() {
  auto& g = GraphicsDevice;
  SafeRelease(g.QuadVertices);
  SafeRelease(g.DynamicVerticesA);
  SafeRelease(g.DynamicVerticesB);
  SafeRelease(g.DynamicIndices);
  SafeRelease(g.PointVertices);
  SafeRelease(GrassVertexBuffer);
}

// A declaration that fails stops the function at once. A program that fails leaves its slot null
// and stops it only when the entry is marked Required, so code using an optional program must test
// its slot. The tables end at an entry with a null Source, and entries without a slot are skipped.
HRESULT CreateShaders() {
  IDirect3DDevice9* dev = GraphicsDevice.Device;
  if (!dev) return E_FAIL;
  for (int i = 0; i < kVertexDeclarationCount; ++i) {
    if (FAILED(dev->CreateVertexDeclaration(kDeclarations[i], &VertexDeclarations[i]))) {
      VertexDeclarations[i] = nullptr;
      return E_FAIL;
    }
  }
  for (const VertexShaderEntry* e = VertexShaderTable; e->Source; ++e) {
    if (!e->Slot) continue;
    if (FAILED(dev->CreateVertexShader(e->Source, e->Slot))) {
      *e->Slot = nullptr;
      if (e->Required) return E_FAIL;
    }
  }
  for (const PixelShaderEntry* e = PixelShaderTable; e->Source; ++e) {
    if (!e->Slot) continue;
    if (FAILED(dev->CreatePixelShader(e->Source, e->Slot))) {
      *e->Slot = nullptr;
      if (e->Required) return E_FAIL;
    }
  }
  return S_OK;
}

// Walks the same tables as CreateShaders, so a new table entry is released without a change here.
// Slots never filled are null and are passed over.
void ReleaseShaders() {
  for (auto& d : VertexDeclarations) SafeRelease(d);
  for (const VertexShaderEntry* e = VertexShaderTable; e->Source; ++e)
    if (e->Slot) SafeRelease(*e->Slot);
  for (const PixelShaderEntry* e = PixelShaderTable; e->Source; ++e)
    if (e->Slot) SafeRelease(*e->Slot);
}

void RestoreEnvironmentCube(bool fill) {
  auto& g = GraphicsDevice;
  if (!g.Device) return;
  // The depth surface below uses the same edge, because it must be at least as large as the cube
  // face it serves.
  UINT edge = ConfigSettings.TexRes == 2 ? 256 : 128;
  if (!g.EnvironmentCube &&
      FAILED(g.Device->CreateCubeTexture(edge, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT,
                                         &g.EnvironmentCube, nullptr)))
    g.EnvironmentCube = nullptr;
  // The fill runs on request even when the cube already existed. It uses the scene light
  // direction, which SetUpMainCamera has to set first.
  if (fill && g.EnvironmentCube)
    FillCubeMap(3, g.EnvironmentCube, SceneLightDirection.x, SceneLightDirection.y, SceneLightDirection.z, false);
  if (!g.EnvironmentDepth &&
      FAILED(g.Device->CreateDepthStencilSurface(edge, edge, D3DFMT_D24S8, D3DMULTISAMPLE_NONE, 0, TRUE,
                                                 &g.EnvironmentDepth, nullptr)))
    g.EnvironmentDepth = nullptr;
}

void ReleaseEnvironmentCube() {
  SafeRelease(GraphicsDevice.EnvironmentDepth);
  SafeRelease(GraphicsDevice.EnvironmentCube);
}

void CreateOffscreenTarget() {
  auto& g = GraphicsDevice;
  if (!g.Device) return;
  if (!g.OffscreenTarget &&
      FAILED(g.Device->CreateTexture(256, 256, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT,
                                     &g.OffscreenTarget, nullptr)))
    g.OffscreenTarget = nullptr;
  // The surface is level 0 of the texture and holds its own reference, so ReleaseOffscreenTarget
  // gives back both.
  if (g.OffscreenTarget && !g.OffscreenSurface) g.OffscreenTarget->GetSurfaceLevel(0, &g.OffscreenSurface);
}

void ReleaseOffscreenTarget() {
  SafeRelease(GraphicsDevice.OffscreenSurface);
  SafeRelease(GraphicsDevice.OffscreenTarget);
}

// Bits 0 to 15 switch sRGB reading for the samplers of the same number, bit 16 sRGB writing. Only
// changed bits reach the device: going from 0x00001 to 0x10001 sets just the render state. This
// works only while the stored mask matches the device, so code setting these states directly would
// break it.
void SetSrgbMask(DWORD mask) {
  auto& g = GraphicsDevice;
  if (!g.Device) return;
  DWORD changed = mask ^ g.SrgbMask;
  for (DWORD s = 0; s < 16; ++s)
    if (changed & (1u << s)) g.Device->SetSamplerState(s, D3DSAMP_SRGBTEXTURE, (mask >> s) & 1u);
  if (changed & (1u << 16)) g.Device->SetRenderState(D3DRS_SRGBWRITEENABLE, (mask >> 16) & 1u);
  g.SrgbMask = mask;
}

// Assumes small memory until the query proves otherwise, so a failed query or two zero answers
// leave the flag at 1. A zero total is replaced by the free amount. The limit is 32 MiB inclusive:
// exactly 33554432 bytes still counts as small, 64 MiB does not.
void QueryVideoMemory() {
  auto& g = GraphicsDevice;
  g.SmallVideoMemory = 1;
  std::uint64_t total = 0, free = 0;
  if (!plat::QueryVideoMemoryBytes(&total, &free)) return;
  if (total == 0) total = free;
  if (total || free) g.SmallVideoMemory = total <= 33554432u ? 1 : 0;
}
