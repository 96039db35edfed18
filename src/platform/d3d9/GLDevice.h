// Internals of the Direct3D-9-shaped device on OpenGL. Not for use outside
// src/platform/d3d9.
#pragma once
#include <functional>
#include "platform/D3D9.h"

#include <SDL.h>
#include <epoxy/gl.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

namespace d3d9gl {

// Makes a hidden window with a throw-away GL context current, asks, and
// takes both down again: for questions asked before the device exists.
bool AskWithHiddenContext(const std::function<bool()>& ask);

class Device;

// Fixed attribute locations shared by every program: one per (usage, index)
// the game's declarations use.
enum AttribLocation : int {
  kAttrPosition = 0,
  kAttrPosition1 = 1,
  kAttrNormal = 2,
  kAttrNormal1 = 3,
  kAttrBlendWeight = 4,
  kAttrBlendIndices = 5,
  kAttrPSize = 6,
  kAttrColor0 = 7,
  kAttrColor1 = 8,
  kAttrTex0 = 9,  // TEXCOORD0..6 at 9..15
  kAttrCount = 16,
};
// -1 when the usage has no location.
int AttribLocationFor(BYTE usage, BYTE usageIndex);

// Reports a refused call: one log line (drawing style) and the last error text.
void ReportError(const std::string& text);

// The software GL driver's fence teardown (DriverFenceGuard.cpp): from the
// first call on, destroying a mutex another thread holds waits until that
// thread lets go of it. Process-wide; once is enough.
void GuardDriverFences();
bool DriverFencesGuarded();
long DriverFenceWaits();    // destroys that found their mutex held and waited
long DriverFenceGiveUps();  // destroys that waited two seconds in vain

// Format facts.
struct FormatInfo {
  bool known = false;
  bool compressed = false;
  bool depth = false;
  bool stencil = false;
  int bytesPerPixel = 0;   // 0 for compressed
  int blockBytes = 0;      // compressed block size (4 x 4 pixels)
  GLenum internalFormat = 0;
  GLenum srgbInternalFormat = 0;  // 0 when the format has no sRGB variant
  GLenum uploadFormat = 0;
  GLenum uploadType = 0;
  bool alphaIsOne = false;  // X8 and X1 formats
  bool alphaOnly = false;   // A8: colour reads as 0, alpha from the single channel
};
const FormatInfo& GetFormatInfo(D3DFORMAT format);
// Bytes per row and rows of a level of the format.
UINT LevelPitch(const FormatInfo& info, UINT width);
UINT LevelRows(const FormatInfo& info, UINT height);

// Reference counting shared by all objects.
template <typename Base>
class RefCounted : public Base {
 public:
  unsigned long AddRef() override { return ++refs_; }
  unsigned long Release() override {
    unsigned long n = --refs_;
    if (n == 0) delete this;
    return n;
  }

 protected:
  std::atomic<unsigned long> refs_{1};
};

// What a surface or texture level is to the frame-buffer code.
struct AttachPoint {
  GLenum kind = 0;  // GL_TEXTURE_2D, cube face target or GL_RENDERBUFFER
  GLuint name = 0;
  GLint level = 0;
  UINT width = 0, height = 0;
  D3DFORMAT format = D3DFMT_UNKNOWN;
  bool valid() const { return name != 0; }
};

class Resource {
 public:
  Resource(Device* device, D3DPOOL pool, bool countsAsDefault);
  virtual ~Resource();
  Device* device() const { return device_; }
  D3DPOOL pool() const { return pool_; }

 protected:
  Device* device_;
  D3DPOOL pool_;
  bool countsAsDefault_;
};

// Vertex and index buffers: a CPU copy plus a GL buffer uploaded on use.
class BufferStore : public Resource {
 public:
  BufferStore(Device* device, UINT size, DWORD usage, D3DPOOL pool, GLenum target);
  ~BufferStore() override;
  HRESULT Lock(UINT offset, UINT size, void** data, DWORD flags, const char* what);
  HRESULT Unlock();
  // Main thread: brings the bytes [useLo, useHi) of the GL buffer up to date
  // with the CPU copy (the whole buffer when it is first made).
  GLuint Prepare(UINT useLo = 0, UINT useHi = 0xffffffffu);
  void Evict();
  UINT size() const { return size_; }
  DWORD usage() const { return usage_; }
  DWORD lastLockFlags() const { return lastLockFlags_; }
  // Counts the unlocks that may have changed the bytes: what was learnt
  // from them holds while it stays the same.
  std::uint32_t writes() const { return writes_.load(std::memory_order_acquire); }
  const std::uint8_t* data() const { return data_.data(); }

 private:
  std::vector<std::uint8_t> data_;
  UINT size_;
  DWORD usage_;
  GLenum target_;
  GLuint name_ = 0;
  std::mutex mutex_;
  bool locked_ = false;
  UINT lockOffset_ = 0, lockSize_ = 0;
  DWORD lockFlags_ = 0;
  std::atomic<DWORD> lastLockFlags_{0};
  std::atomic<std::uint32_t> writes_{0};
  UINT dirtyLo_ = 0, dirtyHi_ = 0;
};

class VertexBuffer final : public RefCounted<IDirect3DVertexBuffer9> {
 public:
  VertexBuffer(Device* device, UINT size, DWORD usage, DWORD fvf, D3DPOOL pool);
  D3DRESOURCETYPE GetType() override { return D3DRTYPE_VERTEXBUFFER; }
  HRESULT Lock(UINT offset, UINT size, void** data, DWORD flags) override {
    return store.Lock(offset, size, data, flags, "vertex buffer");
  }
  HRESULT Unlock() override { return store.Unlock(); }
  HRESULT GetDesc(D3DVERTEXBUFFER_DESC* desc) override;
  BufferStore store;
  DWORD fvf;
};

class IndexBuffer final : public RefCounted<IDirect3DIndexBuffer9> {
 public:
  IndexBuffer(Device* device, UINT size, DWORD usage, D3DFORMAT format, D3DPOOL pool);
  D3DRESOURCETYPE GetType() override { return D3DRTYPE_INDEXBUFFER; }
  HRESULT Lock(UINT offset, UINT size, void** data, DWORD flags) override {
    return store.Lock(offset, size, data, flags, "index buffer");
  }
  HRESULT Unlock() override { return store.Unlock(); }
  HRESULT GetDesc(D3DINDEXBUFFER_DESC* desc) override;
  // The smallest and largest of the indices [start, start + count): read
  // once per range while the buffer is not written to again (main thread).
  struct Span {
    UINT lo, hi;
  };
  Span IndexSpan(UINT start, UINT count);
  BufferStore store;
  D3DFORMAT format;

 private:
  std::unordered_map<std::uint64_t, Span> spans_;
  std::uint32_t spansWrites_ = 0;
};

// Texture storage shared by 2D and cube textures.
class TextureStore : public Resource {
 public:
  TextureStore(Device* device, UINT width, UINT height, UINT levels, UINT faces, DWORD usage, D3DFORMAT format,
               D3DPOOL pool);
  ~TextureStore() override;
  bool Init();  // false when the format or size is refused
  HRESULT LockRect(UINT face, UINT level, D3DLOCKED_RECT* locked, const RECT* rect, DWORD flags);
  HRESULT UnlockRect(UINT face, UINT level);
  void MarkDirty(UINT face);
  // Main thread: GL texture ready for sampling; 0 when it cannot be made.
  GLuint Prepare();
  // Main thread: the GL texture of a render-target or depth texture, made now
  // when a loader thread created the texture, with the texels an update from
  // another thread left for it sent up; 0 off the main thread until made.
  GLuint MakeGpuTexture();
  // UpdateTexture's copy of the first levels of every face of source (same
  // shape and format), on any thread. A texture with a CPU copy takes the
  // texels into it; one whose texels live only in GL sends them up at once on
  // the main thread, else keeps them until the main thread next uses it.
  void CopyLevelsFrom(TextureStore& source, UINT levels);
  void Evict();
  AttachPoint Attach(UINT face, UINT level);
  bool HasCpuCopy() const { return !cpu_.empty(); }
  // A level was written (by a lock or an update on any thread) since the last upload.
  bool HasUnsentWrites() const { return anyDirty_.load(); }
  UINT LevelWidth(UINT level) const { return width_ >> level ? width_ >> level : 1; }
  UINT LevelHeight(UINT level) const { return height_ >> level ? height_ >> level : 1; }
  std::vector<std::uint8_t>* Level(UINT face, UINT level) { return &cpu_[face * levels_ + level]; }
  GLenum target() const { return faces_ == 6 ? GL_TEXTURE_CUBE_MAP : GL_TEXTURE_2D; }
  UINT width_, height_, levels_, faces_;
  DWORD usage_;
  D3DFORMAT format_;
  GLuint name_ = 0;

 private:
  bool CreateGL();
  void SendPending();
  std::vector<std::vector<std::uint8_t>> cpu_;  // per face and level
  // A GL-only texture's levels updated off the main thread and not yet sent
  // up, per face and level (empty: nothing waits).
  std::vector<std::vector<std::uint8_t>> pending_;
  std::vector<char> dirty_;
  std::vector<char> locked_;
  std::mutex mutex_;
  // Levels wait for the upload: dirty copies, or pending texels of a GL-only texture.
  std::atomic<bool> anyDirty_{false};
};

class Texture final : public RefCounted<IDirect3DTexture9> {
 public:
  Texture(Device* device, UINT width, UINT height, UINT levels, DWORD usage, D3DFORMAT format, D3DPOOL pool)
      : store(device, width, height, levels, 1, usage, format, pool) {}
  D3DRESOURCETYPE GetType() override { return D3DRTYPE_TEXTURE; }
  DWORD GetLevelCount() override { return store.levels_; }
  HRESULT GetLevelDesc(UINT level, D3DSURFACE_DESC* desc) override;
  HRESULT GetSurfaceLevel(UINT level, IDirect3DSurface9** surface) override;
  HRESULT LockRect(UINT level, D3DLOCKED_RECT* locked, const RECT* rect, DWORD flags) override {
    return store.LockRect(0, level, locked, rect, flags);
  }
  HRESULT UnlockRect(UINT level) override { return store.UnlockRect(0, level); }
  HRESULT AddDirtyRect(const RECT*) override {
    store.MarkDirty(0);
    return D3D_OK;
  }
  TextureStore store;
};

class CubeTexture final : public RefCounted<IDirect3DCubeTexture9> {
 public:
  CubeTexture(Device* device, UINT edge, UINT levels, DWORD usage, D3DFORMAT format, D3DPOOL pool)
      : store(device, edge, edge, levels, 6, usage, format, pool) {}
  D3DRESOURCETYPE GetType() override { return D3DRTYPE_CUBETEXTURE; }
  DWORD GetLevelCount() override { return store.levels_; }
  HRESULT GetLevelDesc(UINT level, D3DSURFACE_DESC* desc) override;
  HRESULT GetCubeMapSurface(D3DCUBEMAP_FACES face, UINT level, IDirect3DSurface9** surface) override;
  HRESULT LockRect(D3DCUBEMAP_FACES face, UINT level, D3DLOCKED_RECT* locked, const RECT* rect,
                   DWORD flags) override {
    return store.LockRect(face, level, locked, rect, flags);
  }
  HRESULT UnlockRect(D3DCUBEMAP_FACES face, UINT level) override { return store.UnlockRect(face, level); }
  HRESULT AddDirtyRect(D3DCUBEMAP_FACES face, const RECT*) override {
    store.MarkDirty(face);
    return D3D_OK;
  }
  TextureStore store;
};

TextureStore* StoreOf(IDirect3DBaseTexture9* texture);

// Surfaces: a level of a texture, a render target, a depth-stencil surface,
// a system-memory surface or the back buffer.
class Surface final : public RefCounted<IDirect3DSurface9> {
 public:
  enum class Kind { TextureLevel, RenderTarget, DepthStencil, SystemMemory, BackBuffer };
  // deviceOwned: the back buffer and the automatic depth surface, which the
  // device itself keeps (they hold no reference to it and do not count as
  // default-pool resources of the game).
  Surface(Device* device, Kind kind, UINT width, UINT height, D3DFORMAT format, D3DPOOL pool,
          D3DMULTISAMPLE_TYPE samples, bool deviceOwned = false);
  ~Surface() override;
  D3DRESOURCETYPE GetType() override { return D3DRTYPE_SURFACE; }
  HRESULT GetDesc(D3DSURFACE_DESC* desc) override;
  HRESULT LockRect(D3DLOCKED_RECT* locked, const RECT* rect, DWORD flags) override;
  HRESULT UnlockRect() override;
  // The frame-buffer attachment; on the device thread this first makes the
  // GL storage of a render target or depth surface a loader thread created.
  AttachPoint Attach();
  void MakeStorage();

  Device* device;
  Kind kind;
  UINT width, height;
  D3DFORMAT format;
  D3DPOOL pool;
  D3DMULTISAMPLE_TYPE samples;
  // TextureLevel: the container (referenced) and the face and level.
  IUnknown* container = nullptr;
  TextureStore* store = nullptr;
  UINT face = 0, level = 0;
  // RenderTarget, DepthStencil: own GL object. BackBuffer: the device's.
  GLuint renderbuffer = 0;
  GLuint texture = 0;
  std::vector<std::uint8_t> memory;  // SystemMemory
  Resource* tracker = nullptr;       // counts default-pool surfaces
  bool deviceOwned = false;
};

struct DeclElement {
  WORD stream, offset;
  BYTE type, usage, usageIndex;
  int location;
};

class VertexDeclaration final : public RefCounted<IDirect3DVertexDeclaration9> {
 public:
  explicit VertexDeclaration(Device* device);
  ~VertexDeclaration() override;
  Device* device;
  std::vector<DeclElement> elements;
  bool pretransformed = false;  // POSITIONT or XYZRHW
  bool hasPSize = false;
  unsigned streamMask = 0;
  UINT streamExtent[kMaxStreams] = {};  // bytes of a vertex each stream must hold
  std::uint64_t id = 0;
};

// The fixed steps around a program are compiled into it rather than branched
// on per vertex and pixel: each program is built per combination of them that
// is drawn with, on first use.
// Vertex variant bits: points drawn (writes the point size), depth remapped to
// -1..1 (contexts without clip control), and for the fixed-function vertex
// program the fog mode (0 none, 1 exp, 2 exp2, 3 linear) above them.
constexpr unsigned kVsPoints = 1u, kVsRemapZ = 2u, kVsFogShift = 2u;
constexpr unsigned kVertexVariants = 16;
// Pixel variant bits: alpha test (0 off, 1 never passes, 2 to 7 the
// comparisons D3DCMP_LESS to D3DCMP_GREATEREQUAL), fog, specular added,
// point-sprite coordinates.
constexpr unsigned kPsAlphaMask = 0x0fu, kPsFog = 0x10u, kPsSpecular = 0x20u, kPsSprite = 0x40u;
constexpr unsigned kPixelVariants = 128;
constexpr GLuint kNoShader = ~0u;  // a variant that does not compile (logged once)

class Shader {
 public:
  virtual ~Shader() = default;
  GLuint glName = 0;  // the variant compiled at creation, which checks the source
  std::uint32_t id = 0;
  std::string body;             // the game's source
  std::vector<GLuint> variants;  // by variant bits: 0 not built yet, kNoShader failed
};

class VertexShader final : public RefCounted<IDirect3DVertexShader9>, public Shader {
 public:
  explicit VertexShader(Device* device);
  ~VertexShader() override;
  Device* device;
};

class PixelShader final : public RefCounted<IDirect3DPixelShader9>, public Shader {
 public:
  explicit PixelShader(Device* device);
  ~PixelShader() override;
  Device* device;
};

// Settings that are not Direct3D state: the hooks of plat::gfx.
struct LayerHooks {
  std::mutex mutex;
  SDL_Window* fallbackWindow = nullptr;
  HRESULT forcedLevel = D3D_OK;
  bool forcePending = false;
  std::vector<D3DFORMAT> depthFormats;
  bool restrictDepth = false;
  DWORD vsVersion = 0, psVersion = 0, vendorId = 0;
  std::uint64_t vramTotal = 0, vramFree = 0;
  std::string lastError;
  bool keepWindowPictures = false;
  // Draws and clears are checked and then dropped (plat::gfx::SkipDraws).
  std::atomic<bool> skipDraws{false};
};
LayerHooks& Hooks();
inline bool DrawsSkipped() { return Hooks().skipDraws.load(std::memory_order_relaxed); }
// Textures (2D and cube) alive on all devices.
extern std::atomic<int> gLiveTextures;
extern std::atomic<std::uint64_t> gUploadedBufferBytes;  // vertex and index bytes sent to GL

// Program sources (GLPrograms.cpp).
std::string VertexProgramSource(const std::string& body, unsigned variant);
std::string PixelProgramSource(const std::string& body, unsigned variant);
GLuint CompileShader(GLenum type, const std::string& source, std::string* log);
std::string FixedVertexBody(bool pretransformed, unsigned fogMode);
struct FixedPixelKey {
  std::array<std::uint8_t, 37> bytes{};  // 4 stages of 9 bytes, then the pixel variant
  bool operator==(const FixedPixelKey& o) const { return bytes == o.bytes; }
};
struct FixedPixelKeyHash {
  size_t operator()(const FixedPixelKey& k) const {
    size_t h = 1469598103934665603ull;
    for (auto b : k.bytes) h = (h ^ b) * 1099511628211ull;
    return h;
  }
};
std::string FixedPixelBody(const FixedPixelKey& key);

// The per-draw values the layer adds to every program (std140 block).
struct LayerBlock {
  float wvp[16];
  float worldView[16];
  float viewport[4];   // x, y, width, height of the viewport in pixels
  float fix[4];        // 1/width, 1/height, 0, 0
  float fogColor[4];
  float fogParams[4];  // start, end, density, 0 (the mode is in the variant)
  float tfactor[4];
  float alpha[4];      // 0, alpha test reference 0..255, 0, 0 (the test itself is in the variant)
  float point[4];      // size, min, max, 0
};

class Device final : public RefCounted<IDirect3DDevice9> {
 public:
  Device();
  ~Device() override;
  HRESULT Init(D3DPRESENT_PARAMETERS* params, HWND focusWindow);

  // Thread and lifetime helpers for resources.
  bool OnMainThread() const { return std::this_thread::get_id() == mainThread_; }
  // The calls that draw, flush or add to the user-pointer batch, or change
  // the state a draw reads, belong to the device thread (the GL context is
  // current there alone): off it they are refused, with a log line naming the
  // call, before they touch anything.
  bool RefusedOffThread(const char* call) const {
    if (OnMainThread()) return false;
    ReportError(std::string(call) + " off the device thread");
    return true;
  }
  void DeferDelete(GLenum kind, GLuint name);  // kind: GL_BUFFER, GL_TEXTURE, GL_RENDERBUFFER, GL_SHADER
  void CountDefault(int delta) { liveDefault_ += delta; }
  int LiveDefault() const { return liveDefault_; }
  void ForgetTexture(GLuint name);
  void ForgetBuffer(GLuint name);
  // Managed resources, for EvictManagedResources (any thread may add or remove).
  void Track(TextureStore* store, bool add);
  void Track(BufferStore* store, bool add);
  int refusedDraws = 0;
  int childPicturesShown = 0;
  // The window as last presented (tests), rows top first, 0xAARRGGBB.
  int windowPictureWidth = 0, windowPictureHeight = 0;
  std::vector<std::uint32_t> windowPicture;
  bool clipControl = false;
  bool srgbDecode = false;
  bool anisotropic = false;
  float maxAnisotropy = 1.0f;
  bool ReadPixels(int x, int y, int w, int h, void* pixels);

  // IDirect3DDevice9
  HRESULT TestCooperativeLevel() override;
  HRESULT Reset(D3DPRESENT_PARAMETERS* params) override;
  HRESULT Present(const RECT* src, const RECT* dst, HWND overrideWindow, const void* dirtyRegion) override;
  HRESULT GetDeviceCaps(D3DCAPS9* caps) override;
  UINT GetAvailableTextureMem() override;
  HRESULT EvictManagedResources() override;
  HRESULT BeginScene() override;
  HRESULT EndScene() override;
  HRESULT Clear(DWORD count, const D3DRECT* rects, DWORD flags, D3DCOLOR color, float z, DWORD stencil) override;
  HRESULT SetViewport(const D3DVIEWPORT9* viewport) override;
  HRESULT GetViewport(D3DVIEWPORT9* viewport) override;
  HRESULT SetScissorRect(const RECT* rect) override;
  HRESULT CreateTexture(UINT width, UINT height, UINT levels, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                        IDirect3DTexture9** texture, void* sharedHandle) override;
  HRESULT CreateCubeTexture(UINT edge, UINT levels, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                            IDirect3DCubeTexture9** texture, void* sharedHandle) override;
  HRESULT CreateVertexBuffer(UINT length, DWORD usage, DWORD fvf, D3DPOOL pool, IDirect3DVertexBuffer9** buffer,
                             void* sharedHandle) override;
  HRESULT CreateIndexBuffer(UINT length, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                            IDirect3DIndexBuffer9** buffer, void* sharedHandle) override;
  HRESULT CreateRenderTarget(UINT width, UINT height, D3DFORMAT format, D3DMULTISAMPLE_TYPE multiSample,
                             DWORD quality, BOOL lockable, IDirect3DSurface9** surface, void* sharedHandle) override;
  HRESULT CreateDepthStencilSurface(UINT width, UINT height, D3DFORMAT format, D3DMULTISAMPLE_TYPE multiSample,
                                    DWORD quality, BOOL discard, IDirect3DSurface9** surface,
                                    void* sharedHandle) override;
  HRESULT CreateOffscreenPlainSurface(UINT width, UINT height, D3DFORMAT format, D3DPOOL pool,
                                      IDirect3DSurface9** surface, void* sharedHandle) override;
  HRESULT UpdateTexture(IDirect3DBaseTexture9* source, IDirect3DBaseTexture9* destination) override;
  HRESULT GetRenderTargetData(IDirect3DSurface9* renderTarget, IDirect3DSurface9* destination) override;
  HRESULT GetFrontBufferData(UINT swapChain, IDirect3DSurface9* destination) override;
  HRESULT GetBackBuffer(UINT swapChain, UINT index, D3DBACKBUFFER_TYPE type, IDirect3DSurface9** surface) override;
  HRESULT SetRenderTarget(DWORD index, IDirect3DSurface9* surface) override;
  HRESULT GetRenderTarget(DWORD index, IDirect3DSurface9** surface) override;
  HRESULT SetDepthStencilSurface(IDirect3DSurface9* surface) override;
  HRESULT GetDepthStencilSurface(IDirect3DSurface9** surface) override;
  HRESULT SetTransform(D3DTRANSFORMSTATETYPE state, const D3DMATRIX* matrix) override;
  HRESULT GetTransform(D3DTRANSFORMSTATETYPE state, D3DMATRIX* matrix) override;
  HRESULT SetRenderState(D3DRENDERSTATETYPE state, DWORD value) override;
  HRESULT GetRenderState(D3DRENDERSTATETYPE state, DWORD* value) override;
  HRESULT SetTexture(DWORD stage, IDirect3DBaseTexture9* texture) override;
  HRESULT GetTexture(DWORD stage, IDirect3DBaseTexture9** texture) override;
  HRESULT SetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE type, DWORD value) override;
  HRESULT GetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE type, DWORD* value) override;
  HRESULT SetSamplerState(DWORD sampler, D3DSAMPLERSTATETYPE type, DWORD value) override;
  HRESULT GetSamplerState(DWORD sampler, D3DSAMPLERSTATETYPE type, DWORD* value) override;
  HRESULT CreateVertexDeclaration(const D3DVERTEXELEMENT9* elements,
                                  IDirect3DVertexDeclaration9** declaration) override;
  HRESULT SetVertexDeclaration(IDirect3DVertexDeclaration9* declaration) override;
  HRESULT SetFVF(DWORD fvf) override;
  HRESULT GetFVF(DWORD* fvf) override;
  HRESULT SetStreamSource(UINT stream, IDirect3DVertexBuffer9* buffer, UINT offset, UINT stride) override;
  HRESULT SetIndices(IDirect3DIndexBuffer9* buffer) override;
  HRESULT DrawPrimitive(D3DPRIMITIVETYPE type, UINT startVertex, UINT primitiveCount) override;
  HRESULT DrawIndexedPrimitive(D3DPRIMITIVETYPE type, int baseVertex, UINT minIndex, UINT numVertices,
                               UINT startIndex, UINT primitiveCount) override;
  HRESULT DrawPrimitiveUP(D3DPRIMITIVETYPE type, UINT primitiveCount, const void* data, UINT stride) override;
  HRESULT DrawIndexedPrimitiveUP(D3DPRIMITIVETYPE type, UINT minIndex, UINT numVertices, UINT primitiveCount,
                                 const void* indices, D3DFORMAT indexFormat, const void* data,
                                 UINT stride) override;
  HRESULT CreateVertexShader(const char* glsl, IDirect3DVertexShader9** shader) override;
  HRESULT CreatePixelShader(const char* glsl, IDirect3DPixelShader9** shader) override;
  HRESULT SetVertexShader(IDirect3DVertexShader9* shader) override;
  HRESULT SetPixelShader(IDirect3DPixelShader9* shader) override;
  HRESULT SetVertexShaderConstantF(UINT start, const float* data, UINT count) override;
  HRESULT SetPixelShaderConstantF(UINT start, const float* data, UINT count) override;

  unsigned long Release() override {
    unsigned long n = --refs_;
    if (n == 0 && !destroying_) {
      destroying_ = true;
      delete this;
    }
    return n;
  }

  // The device's state (GLDeviceState.h), shared by GLDevice.cpp and GLDraw.cpp.
  struct Impl;

 private:
  Impl* d;
  bool destroying_ = false;
  std::thread::id mainThread_;
  std::atomic<int> liveDefault_{0};
};

// The caps every device of the layer reports (with the test overrides).
void FillCaps(D3DCAPS9* caps);

// Creates the device; used by the Direct3D object.
HRESULT CreateGLDevice(D3DPRESENT_PARAMETERS* params, HWND focusWindow, IDirect3DDevice9** device);

}  // namespace d3d9gl
