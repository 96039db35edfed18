// The device's state shared by its source files. Not for use outside
// src/platform/d3d9.
#pragma once
#include "platform/d3d9/GLDevice.h"

#include <cstring>
#include <unordered_set>

namespace d3d9gl {

constexpr UINT kUpBufferSize = 4u << 20;  // streaming buffers of the user-pointer draws

inline float AsFloat(DWORD v) {
  float f;
  std::memcpy(&f, &v, sizeof f);
  return f;
}
inline DWORD AsDword(float f) {
  DWORD v;
  std::memcpy(&v, &f, sizeof v);
  return v;
}

inline void ColorToFloats(D3DCOLOR c, float* out) {
  out[0] = static_cast<float>((c >> 16) & 0xff) / 255.0f;
  out[1] = static_cast<float>((c >> 8) & 0xff) / 255.0f;
  out[2] = static_cast<float>(c & 0xff) / 255.0f;
  out[3] = static_cast<float>((c >> 24) & 0xff) / 255.0f;
}

inline void Multiply(const D3DMATRIX& a, const D3DMATRIX& b, D3DMATRIX* out) {
  D3DMATRIX r;
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j)
      r.m[i][j] = a.m[i][0] * b.m[0][j] + a.m[i][1] * b.m[1][j] + a.m[i][2] * b.m[2][j] + a.m[i][3] * b.m[3][j];
  *out = r;
}

inline D3DMATRIX Identity() {
  D3DMATRIX m{};
  m._11 = m._22 = m._33 = m._44 = 1.0f;
  return m;
}

struct AttribFormat {
  GLint size;
  GLenum type;
  GLboolean normalized;
  UINT bytes;
};
// GL layout of a declaration element type; false for types the layer does not take.
bool DeclTypeFormat(BYTE type, AttribFormat* format);

struct Device::Impl {
  SDL_Window* window = nullptr;
  SDL_GLContext context = nullptr;
  D3DPRESENT_PARAMETERS params{};
  HRESULT state = D3D_OK;  // what TestCooperativeLevel reports
  bool forcedLost = false;
  bool inScene = false;

  // Back buffer and automatic depth surface.
  Surface* backBuffer = nullptr;
  Surface* autoDepth = nullptr;
  GLuint resolveTex = 0;  // single-sample copy for presenting with multisampling
  GLuint readFbo = 0, resolveFbo = 0;
  // A copy of the last presented picture: what the window shows, for
  // screenshots taken while the next frame is being drawn.
  GLuint frontTex = 0;
  bool frontValid = false;
  // The picture of a child window over the client area (a playing video).
  GLuint childTex = 0;
  int childWidth = 0, childHeight = 0;
  std::uint64_t childSerial = 0;

  // Frame buffer of the current targets.
  GLuint drawFbo = 0;
  Surface* rt = nullptr;  // referenced
  Surface* ds = nullptr;  // referenced
  bool fboDirty = true;
  bool fboComplete = false;
  bool fboBound = false;  // both frame buffer points hold drawFbo

  // State.
  DWORD rs[kRenderStateCount] = {};
  DWORD tss[kMaxTextureStages][kTextureStageStateCount] = {};
  DWORD samp[kMaxSamplers][kSamplerStateCount] = {};
  bool sampDirty[kMaxSamplers] = {};
  IDirect3DBaseTexture9* textures[kMaxSamplers] = {};  // referenced
  D3DMATRIX world = Identity(), view = Identity(), proj = Identity();
  D3DVIEWPORT9 viewport{};
  RECT scissor{0, 0, 0, 0};

  VertexDeclaration* decl = nullptr;  // referenced
  DWORD fvf = 0;
  std::unordered_map<DWORD, VertexDeclaration*> fvfDecls;
  struct Stream {
    VertexBuffer* vb = nullptr;  // referenced
    UINT offset = 0, stride = 0;
  } streams[kMaxStreams];
  IndexBuffer* ib = nullptr;  // referenced
  VertexShader* vs = nullptr;  // referenced
  PixelShader* ps = nullptr;   // referenced

  // Register files and their dirty ranges.
  float vc[kVertexConstantRegisters * 4] = {};
  float pc[kPixelConstantRegisters * 4] = {};
  int vcLo = 0, vcHi = kVertexConstantRegisters;
  int pcLo = 0, pcHi = kPixelConstantRegisters;

  // GL objects.
  GLuint vao = 0;
  GLuint vcUbo = 0, pcUbo = 0, layerUbo = 0;
  GLuint upVbo = 0, upIbo = 0;
  UINT upVboPos = kUpBufferSize, upIboPos = kUpBufferSize;
  GLuint samplers[kMaxSamplers] = {};
  LayerBlock layer{};
  bool layerValid = false;

  // Programs.
  GLuint ffVs[2][kVertexVariants] = {};  // [pretransformed][variant], 0 until first drawn with
  bool ffPsDirty = true;  // stage states or texture kinds changed since ffPsLast was chosen
  GLuint ffPsLast = 0;
  unsigned ffPsLastVariant = ~0u;  // the pixel variant ffPsLast was chosen for
  GLuint lastVs = 0, lastPs = 0;   // the shaders currentProgram was linked from
  bool transformDirty = true;  // world, view or projection changed since wvp was made
  D3DMATRIX wvp{}, worldView{};
  std::unordered_map<FixedPixelKey, GLuint, FixedPixelKeyHash> ffPs;
  std::unordered_map<std::uint64_t, GLuint> programs;  // (vs << 32 | ps) -> program
  GLuint currentProgram = 0;

  // GL state cache.
  struct Cache {
    bool valid = false;
    GLuint boundTex[kMaxSamplers] = {};
    GLenum boundTarget[kMaxSamplers] = {};
    GLuint elementBuffer = ~0u;
    std::uint64_t attribKey[1 + kMaxStreams * 3] = {};
    unsigned enabledAttribs = 0;
    float psizeDefault = -1.0f;
  } cache;
  struct Raster {
    bool valid = false;
    DWORD blend = 0, src = 0, dst = 0, op = 0, sepAlpha = 0, srcA = 0, dstA = 0, opA = 0;
    DWORD zen = 0, zwrite = 0, zfunc = 0, cull = 0, fill = 0, colorWrite = 0, srgb = 0, scissorOn = 0;
    DWORD depthBias = 0, slopeBias = 0, blendFactor = 0;
    DWORD stencilOn = 0, sFunc = 0, sRef = 0, sMask = 0, sWrite = 0, sFail = 0, sZFail = 0, sPass = 0;
    D3DVIEWPORT9 vp{};
    RECT sc{};
    UINT rtHeight = 0;
  } raster;

  // Consecutive user-pointer triangle draws with nothing changed between
  // them (the letters of a text, one quad each) are gathered as one list and
  // drawn at once when anything changes: the draw's set-up was made when the
  // first of them came, and every call that changes what it used draws the
  // list first (FlushUpBatch).
  struct UpBatch {
    bool open = false;
    UINT stride = 0;
    std::vector<std::uint8_t> bytes;  // vertices of whole triangles
  } upBatch;

  // Deferred deletions of GL objects released off the device thread.
  std::mutex deleteMutex;
  std::vector<std::pair<GLenum, GLuint>> deletes;
  std::atomic<bool> anyDeletes{false};

  // Managed resources.
  std::mutex managedMutex;
  std::unordered_set<TextureStore*> managedTextures;
  std::unordered_set<BufferStore*> managedBuffers;
};

// Holds a reference to what the device has bound.
template <typename T>
void Assign(T*& slot, T* value) {
  if (slot == value) return;
  if (value) value->AddRef();
  if (slot) slot->Release();
  slot = value;
}

// Shared steps of the device (GLDevice.cpp) and the draws (GLDraw.cpp).
void RunDeletes(Device::Impl* d);
bool BindTargets(Device::Impl* d);
void ApplyViewport(Device::Impl* d);
// Draws the gathered user-pointer triangles, if any, and closes the list.
void FlushUpBatch(Device::Impl* d);

}  // namespace d3d9gl
