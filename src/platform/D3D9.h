// The Direct3D-9-shaped graphics layer on OpenGL 3.3 core. Our own
// declarations, written from what the game expects of the device.
//
// Differences from the original model that callers must know:
// - Shaders are created from GLSL text, not from byte code. A vertex program
//   defines `void VSMain()` and writes `oPos` (clip position in Direct3D's
//   convention, z from 0 to w), and optionally `oD0`, `oD1`, `oT0`..`oT7`,
//   `oFog` (fog factor, 1 = no fog) and `oPts` (point size). It reads the
//   inputs `iPos`, `iPos1`, `iNormal`, `iNormal1`, `iBlendWeight`,
//   `iBlendIndices`, `iPSize`, `iColor0`, `iColor1`, `iTex0`..`iTex6` (vec4,
//   filled from the vertex declaration) and the constants `vc[256]`.
//   A pixel program defines `void PSMain()`, reads `vD0`, `vD1`, `vT0`..`vT7`
//   and the constants `pc[32]`, declares its samplers as `uniform sampler2D sN`
//   or `uniform samplerCube sN` (N = the sampler stage) and writes `oC0`.
//   The layer adds the alpha test, fog and the coordinate adjustments.
// - Managed resources can be created, locked and released on any thread; all
//   other calls belong to the thread that created the device.
#pragma once
#include "platform/D3D9Types.h"

#include <cstdint>
#include <string>

struct SDL_Window;

constexpr UINT D3D_SDK_VERSION = 32;
constexpr UINT D3DADAPTER_DEFAULT = 0;

// Reference-counted base of every object of the layer.
class IUnknown {
 public:
  virtual unsigned long AddRef() = 0;
  virtual unsigned long Release() = 0;

 protected:
  virtual ~IUnknown() = default;
};

class IDirect3DDevice9;

class IDirect3DResource9 : public IUnknown {
 public:
  virtual D3DRESOURCETYPE GetType() = 0;
};

class IDirect3DSurface9 : public IDirect3DResource9 {
 public:
  virtual HRESULT GetDesc(D3DSURFACE_DESC* desc) = 0;
  // rect null locks the whole surface.
  virtual HRESULT LockRect(D3DLOCKED_RECT* locked, const RECT* rect, DWORD flags) = 0;
  virtual HRESULT UnlockRect() = 0;
};

class IDirect3DBaseTexture9 : public IDirect3DResource9 {
 public:
  virtual DWORD GetLevelCount() = 0;
};

class IDirect3DTexture9 : public IDirect3DBaseTexture9 {
 public:
  virtual HRESULT GetLevelDesc(UINT level, D3DSURFACE_DESC* desc) = 0;
  virtual HRESULT GetSurfaceLevel(UINT level, IDirect3DSurface9** surface) = 0;
  virtual HRESULT LockRect(UINT level, D3DLOCKED_RECT* locked, const RECT* rect, DWORD flags) = 0;
  virtual HRESULT UnlockRect(UINT level) = 0;
  virtual HRESULT AddDirtyRect(const RECT* rect) = 0;
};

class IDirect3DCubeTexture9 : public IDirect3DBaseTexture9 {
 public:
  virtual HRESULT GetLevelDesc(UINT level, D3DSURFACE_DESC* desc) = 0;
  virtual HRESULT GetCubeMapSurface(D3DCUBEMAP_FACES face, UINT level, IDirect3DSurface9** surface) = 0;
  virtual HRESULT LockRect(D3DCUBEMAP_FACES face, UINT level, D3DLOCKED_RECT* locked, const RECT* rect,
                           DWORD flags) = 0;
  virtual HRESULT UnlockRect(D3DCUBEMAP_FACES face, UINT level) = 0;
  virtual HRESULT AddDirtyRect(D3DCUBEMAP_FACES face, const RECT* rect) = 0;
};

class IDirect3DVertexBuffer9 : public IDirect3DResource9 {
 public:
  // sizeToLock 0 with offset 0 locks the whole buffer.
  virtual HRESULT Lock(UINT offsetToLock, UINT sizeToLock, void** data, DWORD flags) = 0;
  virtual HRESULT Unlock() = 0;
  virtual HRESULT GetDesc(D3DVERTEXBUFFER_DESC* desc) = 0;
};

class IDirect3DIndexBuffer9 : public IDirect3DResource9 {
 public:
  virtual HRESULT Lock(UINT offsetToLock, UINT sizeToLock, void** data, DWORD flags) = 0;
  virtual HRESULT Unlock() = 0;
  virtual HRESULT GetDesc(D3DINDEXBUFFER_DESC* desc) = 0;
};

class IDirect3DVertexDeclaration9 : public IUnknown {};
class IDirect3DVertexShader9 : public IUnknown {};
class IDirect3DPixelShader9 : public IUnknown {};

class IDirect3DDevice9 : public IUnknown {
 public:
  virtual HRESULT TestCooperativeLevel() = 0;
  virtual HRESULT Reset(D3DPRESENT_PARAMETERS* params) = 0;
  virtual HRESULT Present(const RECT* src, const RECT* dst, HWND overrideWindow, const void* dirtyRegion) = 0;
  virtual HRESULT GetDeviceCaps(D3DCAPS9* caps) = 0;
  virtual UINT GetAvailableTextureMem() = 0;
  virtual HRESULT EvictManagedResources() = 0;

  virtual HRESULT BeginScene() = 0;
  virtual HRESULT EndScene() = 0;
  virtual HRESULT Clear(DWORD count, const D3DRECT* rects, DWORD flags, D3DCOLOR color, float z, DWORD stencil) = 0;
  virtual HRESULT SetViewport(const D3DVIEWPORT9* viewport) = 0;
  virtual HRESULT GetViewport(D3DVIEWPORT9* viewport) = 0;
  virtual HRESULT SetScissorRect(const RECT* rect) = 0;

  // Resources
  virtual HRESULT CreateTexture(UINT width, UINT height, UINT levels, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                                IDirect3DTexture9** texture, void* sharedHandle) = 0;
  virtual HRESULT CreateCubeTexture(UINT edge, UINT levels, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                                    IDirect3DCubeTexture9** texture, void* sharedHandle) = 0;
  virtual HRESULT CreateVertexBuffer(UINT length, DWORD usage, DWORD fvf, D3DPOOL pool,
                                     IDirect3DVertexBuffer9** buffer, void* sharedHandle) = 0;
  virtual HRESULT CreateIndexBuffer(UINT length, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                                    IDirect3DIndexBuffer9** buffer, void* sharedHandle) = 0;
  virtual HRESULT CreateRenderTarget(UINT width, UINT height, D3DFORMAT format, D3DMULTISAMPLE_TYPE multiSample,
                                     DWORD quality, BOOL lockable, IDirect3DSurface9** surface,
                                     void* sharedHandle) = 0;
  virtual HRESULT CreateDepthStencilSurface(UINT width, UINT height, D3DFORMAT format,
                                            D3DMULTISAMPLE_TYPE multiSample, DWORD quality, BOOL discard,
                                            IDirect3DSurface9** surface, void* sharedHandle) = 0;
  virtual HRESULT CreateOffscreenPlainSurface(UINT width, UINT height, D3DFORMAT format, D3DPOOL pool,
                                              IDirect3DSurface9** surface, void* sharedHandle) = 0;
  // Copies a system-memory texture into a default-pool texture of the same shape.
  virtual HRESULT UpdateTexture(IDirect3DBaseTexture9* source, IDirect3DBaseTexture9* destination) = 0;
  // Reads a render target back into a system-memory surface of the same size and format.
  virtual HRESULT GetRenderTargetData(IDirect3DSurface9* renderTarget, IDirect3DSurface9* destination) = 0;
  // The last presented picture as A8R8G8B8 into a system-memory surface.
  virtual HRESULT GetFrontBufferData(UINT swapChain, IDirect3DSurface9* destination) = 0;
  virtual HRESULT GetBackBuffer(UINT swapChain, UINT index, D3DBACKBUFFER_TYPE type,
                                IDirect3DSurface9** surface) = 0;

  virtual HRESULT SetRenderTarget(DWORD index, IDirect3DSurface9* surface) = 0;
  virtual HRESULT GetRenderTarget(DWORD index, IDirect3DSurface9** surface) = 0;
  virtual HRESULT SetDepthStencilSurface(IDirect3DSurface9* surface) = 0;
  virtual HRESULT GetDepthStencilSurface(IDirect3DSurface9** surface) = 0;

  // State
  virtual HRESULT SetTransform(D3DTRANSFORMSTATETYPE state, const D3DMATRIX* matrix) = 0;
  virtual HRESULT GetTransform(D3DTRANSFORMSTATETYPE state, D3DMATRIX* matrix) = 0;
  virtual HRESULT SetRenderState(D3DRENDERSTATETYPE state, DWORD value) = 0;
  virtual HRESULT GetRenderState(D3DRENDERSTATETYPE state, DWORD* value) = 0;
  virtual HRESULT SetTexture(DWORD stage, IDirect3DBaseTexture9* texture) = 0;
  virtual HRESULT GetTexture(DWORD stage, IDirect3DBaseTexture9** texture) = 0;
  virtual HRESULT SetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE type, DWORD value) = 0;
  virtual HRESULT GetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE type, DWORD* value) = 0;
  virtual HRESULT SetSamplerState(DWORD sampler, D3DSAMPLERSTATETYPE type, DWORD value) = 0;
  virtual HRESULT GetSamplerState(DWORD sampler, D3DSAMPLERSTATETYPE type, DWORD* value) = 0;

  // Geometry
  virtual HRESULT CreateVertexDeclaration(const D3DVERTEXELEMENT9* elements,
                                          IDirect3DVertexDeclaration9** declaration) = 0;
  virtual HRESULT SetVertexDeclaration(IDirect3DVertexDeclaration9* declaration) = 0;
  virtual HRESULT SetFVF(DWORD fvf) = 0;
  virtual HRESULT GetFVF(DWORD* fvf) = 0;
  virtual HRESULT SetStreamSource(UINT stream, IDirect3DVertexBuffer9* buffer, UINT offset, UINT stride) = 0;
  virtual HRESULT SetIndices(IDirect3DIndexBuffer9* buffer) = 0;
  virtual HRESULT DrawPrimitive(D3DPRIMITIVETYPE type, UINT startVertex, UINT primitiveCount) = 0;
  virtual HRESULT DrawIndexedPrimitive(D3DPRIMITIVETYPE type, int baseVertex, UINT minIndex, UINT numVertices,
                                       UINT startIndex, UINT primitiveCount) = 0;
  virtual HRESULT DrawPrimitiveUP(D3DPRIMITIVETYPE type, UINT primitiveCount, const void* data, UINT stride) = 0;
  virtual HRESULT DrawIndexedPrimitiveUP(D3DPRIMITIVETYPE type, UINT minIndex, UINT numVertices,
                                         UINT primitiveCount, const void* indices, D3DFORMAT indexFormat,
                                         const void* data, UINT stride) = 0;

  // Programs
  virtual HRESULT CreateVertexShader(const char* glsl, IDirect3DVertexShader9** shader) = 0;
  virtual HRESULT CreatePixelShader(const char* glsl, IDirect3DPixelShader9** shader) = 0;
  virtual HRESULT SetVertexShader(IDirect3DVertexShader9* shader) = 0;
  virtual HRESULT SetPixelShader(IDirect3DPixelShader9* shader) = 0;
  virtual HRESULT SetVertexShaderConstantF(UINT start, const float* data, UINT count) = 0;
  virtual HRESULT SetPixelShaderConstantF(UINT start, const float* data, UINT count) = 0;
};

// The Direct3D object: adapters, modes, caps and the device factory.
class IDirect3D9 {
 public:
  virtual ~IDirect3D9() = default;
  virtual unsigned long Release() = 0;
  virtual UINT GetAdapterCount() = 0;
  // Vendor and device id of the GPU that OpenGL runs on where they can be
  // learnt, 0 and 0 otherwise.
  virtual HRESULT GetAdapterIdentifier(UINT adapter, DWORD flags, D3DADAPTER_IDENTIFIER9* identifier) = 0;
  virtual HRESULT GetAdapterDisplayMode(UINT adapter, D3DDISPLAYMODE* mode) = 0;
  // The full-screen modes of a format, largest first. Full screen scales the back buffer onto the
  // desktop, so every listed size can be used; the desktop's own mode is among them.
  virtual UINT GetAdapterModeCount(UINT, D3DFORMAT) { return 0; }
  virtual HRESULT EnumAdapterModes(UINT, D3DFORMAT, UINT, D3DDISPLAYMODE*) { return D3DERR_INVALIDCALL; }
  virtual HRESULT CheckDeviceFormat(UINT adapter, D3DDEVTYPE type, D3DFORMAT adapterFormat, DWORD usage,
                                    D3DRESOURCETYPE resourceType, D3DFORMAT checkFormat) = 0;
  virtual HRESULT CheckDepthStencilMatch(UINT adapter, D3DDEVTYPE type, D3DFORMAT adapterFormat,
                                         D3DFORMAT renderTargetFormat, D3DFORMAT depthFormat) = 0;
  virtual HRESULT GetDeviceCaps(UINT adapter, D3DDEVTYPE type, D3DCAPS9* caps) = 0;
  virtual HRESULT CreateDevice(UINT adapter, D3DDEVTYPE type, HWND focusWindow, DWORD behaviour,
                               D3DPRESENT_PARAMETERS* params, IDirect3DDevice9** device) = 0;
};

// Null when the platform has no usable graphics (no SDL video driver).
IDirect3D9* Direct3DCreate9(UINT sdkVersion);

namespace plat {
// Adapter identity as read from the system (the DRM device in sysfs): false
// when it cannot be learnt. Used by the Direct3D object and the content tools.
bool QueryAdapterIds(DWORD* vendorId, DWORD* deviceId, char* description, int descriptionSize);

// True when the GL driver draws on the CPU (Mesa's software rasterisers):
// every pixel and vertex costs processor time. Asks the current GL context,
// or a hidden window's when there is none.
bool SoftwareRenderer();

// The GL driver's renderer and version strings (glGetString), from the
// current context or a hidden window's when there is none; false when no
// context can be made.
bool QueryRendererStrings(std::string* renderer, std::string* version);

// Video memory of the GL driver in bytes (total and free) where the driver
// tells it; false when it does not. Needs no device.
bool QueryVideoMemoryBytes(std::uint64_t* total, std::uint64_t* free);

// Test and diagnostics hooks of the graphics layer.
namespace gfx {
// The window the device draws into when the present parameters give none
// (tests create a hidden SDL window themselves).
void SetFallbackWindow(SDL_Window* window);
// What TestCooperativeLevel reports next: D3D_OK clears the override.
void ForceCooperativeLevel(HRESULT result);
// Pretends the adapter has only these depth formats (count < 0: all of them).
void RestrictDepthFormats(const D3DFORMAT* formats, int count);
// Overrides the reported shader versions and vendor id (0: the real ones).
void OverrideCaps(DWORD vertexShaderVersion, DWORD pixelShaderVersion);
void OverrideVendorId(DWORD vendorId);
// Overrides the video memory that QueryVideoMemoryBytes reports (total 0: no override).
void OverrideVideoMemory(std::uint64_t total, std::uint64_t free);
// Number of default-pool resources alive on the device (Reset fails while any are).
int LiveDefaultPoolResources(IDirect3DDevice9* device);
// Lock flags the last Lock of a buffer used (to see the discard/no-overwrite protocol).
DWORD LastLockFlags(IDirect3DVertexBuffer9* buffer);
DWORD LastLockFlags(IDirect3DIndexBuffer9* buffer);
// Reads the current render target back, rows top first, B, G, R, A bytes.
bool ReadRenderTarget(IDirect3DDevice9* device, int x, int y, int width, int height, void* pixels);
// Presents that drew a child window's picture over the device's (plat::SetChildPicture).
int ChildPicturesShown(IDirect3DDevice9* device);
// Number of draws refused by the layer since the device was created.
int RefusedDraws(IDirect3DDevice9* device);
// Vertex and index bytes uploaded to GL so far (all devices).
std::uint64_t UploadedBufferBytes();
// Whether a mutex destroy waits for another thread that holds it (on from the
// first device on a software renderer), and how often one has waited.
bool DriverFencesGuarded();
long DriverFenceWaits();
// The text of the last refused call (also sent to the log).
std::string LastError();
}  // namespace gfx
}  // namespace plat
