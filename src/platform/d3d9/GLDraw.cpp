// The draws: state application, programs, vertex streams and the draw calls.
#include "platform/d3d9/GLDeviceState.h"

#include <algorithm>
#include <cstdio>

namespace d3d9gl {

// Turns Direct3D 9 draws into OpenGL ones: small tables translate enums, and each draw entry point
// checks its arguments against the bound declaration and buffers before any GL draw is issued. An
// accepted draw first flushes the gathered user-pointer triangles, then DrawSetup::Prepare brings
// targets, raster state, program, uniforms, textures and vertex attributes up to date, and only
// then is the GL draw made. Much of the set-up is compared with caches in Device::Impl, so a GL
// change made past those caches leaves them wrong. Consecutive user-pointer triangle draws skip
// Prepare and join an open list that relies on the set-up of its first draw.
bool DeclTypeFormat(BYTE t, AttribFormat* f) {
  switch (t) {
    case D3DDECLTYPE_FLOAT1: *f = {1, GL_FLOAT, GL_FALSE, 4}; return true;
    case D3DDECLTYPE_FLOAT2: *f = {2, GL_FLOAT, GL_FALSE, 8}; return true;
    case D3DDECLTYPE_FLOAT3: *f = {3, GL_FLOAT, GL_FALSE, 12}; return true;
    case D3DDECLTYPE_FLOAT4: *f = {4, GL_FLOAT, GL_FALSE, 16}; return true;
    // A D3DCOLOR lies in memory as blue, green, red, alpha. Passing GL_BGRA as the size makes GL
    // swap the channels back, and GL accepts that size only with normalized data.
    case D3DDECLTYPE_D3DCOLOR: *f = {GL_BGRA, GL_UNSIGNED_BYTE, GL_TRUE, 4}; return true;
    // Not normalized, so the shader reads whole numbers: a byte of 200 arrives as 200.0, while
    // UBYTE4N below gives 200 / 255, about 0.784. The SHORT types differ in the same way.
    case D3DDECLTYPE_UBYTE4: *f = {4, GL_UNSIGNED_BYTE, GL_FALSE, 4}; return true;
    case D3DDECLTYPE_UBYTE4N: *f = {4, GL_UNSIGNED_BYTE, GL_TRUE, 4}; return true;
    case D3DDECLTYPE_SHORT2: *f = {2, GL_SHORT, GL_FALSE, 4}; return true;
    case D3DDECLTYPE_SHORT4: *f = {4, GL_SHORT, GL_FALSE, 8}; return true;
    case D3DDECLTYPE_SHORT2N: *f = {2, GL_SHORT, GL_TRUE, 4}; return true;
    case D3DDECLTYPE_SHORT4N: *f = {4, GL_SHORT, GL_TRUE, 8}; return true;
    default: return false;
  }
}

namespace {

// Values without a case, including 0, become GL_ONE, so the result can be handed to GL whatever
// the state holds.
GLenum BlendFactor(DWORD b) {
  switch (b) {
    case D3DBLEND_ZERO: return GL_ZERO;
    case D3DBLEND_ONE: return GL_ONE;
    case D3DBLEND_SRCCOLOR: return GL_SRC_COLOR;
    case D3DBLEND_INVSRCCOLOR: return GL_ONE_MINUS_SRC_COLOR;
    case D3DBLEND_SRCALPHA: return GL_SRC_ALPHA;
    case D3DBLEND_INVSRCALPHA: return GL_ONE_MINUS_SRC_ALPHA;
    case D3DBLEND_DESTALPHA: return GL_DST_ALPHA;
    case D3DBLEND_INVDESTALPHA: return GL_ONE_MINUS_DST_ALPHA;
    case D3DBLEND_DESTCOLOR: return GL_DST_COLOR;
    case D3DBLEND_INVDESTCOLOR: return GL_ONE_MINUS_DST_COLOR;
    case D3DBLEND_SRCALPHASAT: return GL_SRC_ALPHA_SATURATE;
    // The constant colour is the one ApplyRaster sets with glBlendColor from D3DRS_BLENDFACTOR.
    case D3DBLEND_BLENDFACTOR: return GL_CONSTANT_COLOR;
    case D3DBLEND_INVBLENDFACTOR: return GL_ONE_MINUS_CONSTANT_COLOR;
    default: return GL_ONE;
  }
}

GLenum BlendOp(DWORD o) {
  switch (o) {
    case D3DBLENDOP_SUBTRACT: return GL_FUNC_SUBTRACT;
    case D3DBLENDOP_REVSUBTRACT: return GL_FUNC_REVERSE_SUBTRACT;
    case D3DBLENDOP_MIN: return GL_MIN;
    case D3DBLENDOP_MAX: return GL_MAX;
    default: return GL_FUNC_ADD;
  }
}

// The default takes in D3DCMP_ALWAYS as well as unknown values. The alpha test in Prepare does not
// use this table and treats unknown values the other way, letting nothing pass.
GLenum CompareFunc(DWORD f) {
  switch (f) {
    case D3DCMP_NEVER: return GL_NEVER;
    case D3DCMP_LESS: return GL_LESS;
    case D3DCMP_EQUAL: return GL_EQUAL;
    case D3DCMP_LESSEQUAL: return GL_LEQUAL;
    case D3DCMP_GREATER: return GL_GREATER;
    case D3DCMP_NOTEQUAL: return GL_NOTEQUAL;
    case D3DCMP_GREATEREQUAL: return GL_GEQUAL;
    default: return GL_ALWAYS;
  }
}

// The names cross over here: Direct3D's INCRSAT stops at the maximum as plain GL_INCR does, while
// Direct3D's INCR wraps and needs GL_INCR_WRAP. In an 8-bit stencil, 255 stays 255 with the first
// and becomes 0 with the second.
GLenum StencilOp(DWORD o) {
  switch (o) {
    case D3DSTENCILOP_ZERO: return GL_ZERO;
    case D3DSTENCILOP_REPLACE: return GL_REPLACE;
    case D3DSTENCILOP_INCRSAT: return GL_INCR;
    case D3DSTENCILOP_DECRSAT: return GL_DECR;
    case D3DSTENCILOP_INVERT: return GL_INVERT;
    case D3DSTENCILOP_INCR: return GL_INCR_WRAP;
    case D3DSTENCILOP_DECR: return GL_DECR_WRAP;
    default: return GL_KEEP;
  }
}

GLenum AddressMode(DWORD a) {
  switch (a) {
    case D3DTADDRESS_MIRROR: return GL_MIRRORED_REPEAT;
    case D3DTADDRESS_CLAMP: return GL_CLAMP_TO_EDGE;
    case D3DTADDRESS_BORDER: return GL_CLAMP_TO_BORDER;
    case D3DTADDRESS_MIRRORONCE: return GL_MIRROR_CLAMP_TO_EDGE;
    default: return GL_REPEAT;
  }
}

// Gives the GL mode and the number of vertices, or of indices for an indexed draw: 4 triangles
// take 12 as a list but 6 as a strip or fan. A strip or fan of 0 primitives still yields 2, which
// is why the callers return early on a count of 0. On false the outputs are left unset.
bool PrimitiveInfo(D3DPRIMITIVETYPE type, UINT prims, GLenum* mode, UINT* vertices) {
  switch (type) {
    case D3DPT_POINTLIST: *mode = GL_POINTS; *vertices = prims; return true;
    case D3DPT_LINELIST: *mode = GL_LINES; *vertices = prims * 2; return true;
    case D3DPT_LINESTRIP: *mode = GL_LINE_STRIP; *vertices = prims + 1; return true;
    case D3DPT_TRIANGLELIST: *mode = GL_TRIANGLES; *vertices = prims * 3; return true;
    case D3DPT_TRIANGLESTRIP: *mode = GL_TRIANGLE_STRIP; *vertices = prims + 2; return true;
    case D3DPT_TRIANGLEFAN: *mode = GL_TRIANGLE_FAN; *vertices = prims + 2; return true;
    default: return false;
  }
}

}  // namespace

// ---------------------------------------------------------------------------
// Drawing

namespace {

// Returns the program for a pair of shaders, linking it the first time the pair is seen. The
// vertex shader's name fills the upper 32 bits of the key and the pixel shader's the lower, so vs
// 3 with ps 7 and vs 7 with ps 3 stay apart. A newly linked program is left in use, while one
// found in the map is not made current here; Prepare does that.
GLuint LinkProgram(Device::Impl* d, GLuint vs, GLuint ps) {
  std::uint64_t key = (static_cast<std::uint64_t>(vs) << 32) | ps;
  auto it = d->programs.find(key);
  if (it != d->programs.end()) return it->second;
  GLuint prog = glCreateProgram();
  glAttachShader(prog, vs);
  glAttachShader(prog, ps);
  glLinkProgram(prog);
  GLint ok = 0;
  glGetProgramiv(prog, GL_LINK_STATUS, &ok);
  if (!ok) {
    GLint len = 0;
    glGetProgramiv(prog, GL_INFO_LOG_LENGTH, &len);
    std::string text(static_cast<size_t>(len > 0 ? len : 1), '\0');
    glGetProgramInfoLog(prog, len, nullptr, text.data());
    ReportError("programs do not link: " + text);
    glDeleteProgram(prog);
    // The failure is remembered as 0, so later draws with this pair are refused at the lookup
    // instead of linking and reporting again each time.
    d->programs[key] = 0;
    return 0;
  }
  // The binding points 0, 1 and 2 are fixed for every program, so the uniform buffers need no
  // rebinding when the program changes. A block the linker dropped as unused has no index and is
  // passed over.
  GLuint idx = glGetUniformBlockIndex(prog, "VSConst");
  if (idx != GL_INVALID_INDEX) glUniformBlockBinding(prog, idx, 0);
  idx = glGetUniformBlockIndex(prog, "PSConst");
  if (idx != GL_INVALID_INDEX) glUniformBlockBinding(prog, idx, 1);
  idx = glGetUniformBlockIndex(prog, "LayerBlock");
  if (idx != GL_INVALID_INDEX) glUniformBlockBinding(prog, idx, 2);
  // glUniform1i writes to the program in use, so the program must be made current before its
  // samplers are set. currentProgram is updated below to match.
  glUseProgram(prog);
  for (int s = 0; s < kMaxSamplers; ++s) {
    char name[16];  // room for any int: the compiler checks the format against it
    std::snprintf(name, sizeof name, "s%d", s);
    GLint loc = glGetUniformLocation(prog, name);
    // Sampler s<n> reads texture unit n for good, the same number that Prepare uses for the
    // texture stage. Names the program does not use give -1.
    if (loc >= 0) glUniform1i(loc, s);
  }
  d->currentProgram = prog;
  d->programs[key] = prog;
  return prog;
}

// 0 for no texture, 2 for a cube map, 1 for other textures. The number goes into the
// fixed-function pixel key, so binding another kind of texture selects another shader.
int TextureKind(IDirect3DBaseTexture9* t) {
  if (!t) return 0;
  return t->GetType() == D3DRTYPE_CUBETEXTURE ? 2 : 1;
}

// The variant of one of the game's programs, built on first use.
GLuint ShaderVariant(Shader* sh, GLenum type, unsigned variant) {
  // A slot has three states: 0 is not built yet, kNoShader is built and failed, and anything else
  // is the GL name. Callers see 0 for a failure, and the marker keeps a broken variant from being
  // compiled again on every draw.
  GLuint& slot = sh->variants[variant];
  if (!slot) {
    bool vertex = type == GL_VERTEX_SHADER;
    std::string log;
    slot = CompileShader(type, vertex ? VertexProgramSource(sh->body, variant) : PixelProgramSource(sh->body, variant),
                         &log);
    if (!slot) {
      ReportError(std::string(vertex ? "vertex" : "pixel") + " program variant " + std::to_string(variant) +
                  " does not compile: " + log);
      slot = kNoShader;
    }
  }
  return slot == kNoShader ? 0 : slot;
}

// The counterpart of ShaderVariant for draws without a vertex shader, with the same three slot
// states. The variant indexes ffVs directly, so it must stay below kVertexVariants. Its bits from
// kVsFogShift upwards are the fog mode, handed to the program body as a plain number.
GLuint FixedVertexShader(Device::Impl* d, bool pretransformed, unsigned variant) {
  GLuint& slot = d->ffVs[pretransformed ? 1 : 0][variant];
  if (!slot) {
    std::string log;
    slot = CompileShader(GL_VERTEX_SHADER,
                         VertexProgramSource(FixedVertexBody(pretransformed, variant >> kVsFogShift), variant), &log);
    if (!slot) {
      ReportError("fixed-function vertex program: " + log);
      slot = kNoShader;
    }
  }
  return slot == kNoShader ? 0 : slot;
}

// Finds or builds the pixel shader that stands for the current texture stage states. What the
// shader's text depends on has to be in the key: a state left out would let two different set-ups
// share one shader.
GLuint FixedPixelShader(Device::Impl* d, unsigned variant) {
  FixedPixelKey key;
  // Each of the four stages has a group of nine bytes, so the groups fill bytes 0 to 35 and the
  // variant follows in byte 36.
  key.bytes[36] = static_cast<std::uint8_t>(variant);
  for (int st = 0; st < 4; ++st) {
    const DWORD* t = d->tss[st];
    std::uint8_t* b = &key.bytes[st * 9];
    b[0] = static_cast<std::uint8_t>(t[D3DTSS_COLOROP]);
    // A disabled stage ends the chain. Its other states, and all later stages, stay out of the
    // key, so leftovers there do not cause extra shaders to be built.
    if (t[D3DTSS_COLOROP] == D3DTOP_DISABLE) break;
    b[1] = static_cast<std::uint8_t>(t[D3DTSS_COLORARG1]);
    b[2] = static_cast<std::uint8_t>(t[D3DTSS_COLORARG2]);
    b[3] = static_cast<std::uint8_t>(t[D3DTSS_ALPHAOP]);
    b[4] = static_cast<std::uint8_t>(t[D3DTSS_ALPHAARG1]);
    b[5] = static_cast<std::uint8_t>(t[D3DTSS_ALPHAARG2]);
    // Only the low three bits, the coordinate set 0 to 7, are kept; the flags Direct3D stores in
    // the upper half of this state are dropped.
    b[6] = static_cast<std::uint8_t>(t[D3DTSS_TEXCOORDINDEX] & 7);
    b[7] = static_cast<std::uint8_t>(TextureKind(d->textures[st]));
  }
  auto it = d->ffPs.find(key);
  if (it != d->ffPs.end()) return it->second;
  std::string log;
  GLuint sh = CompileShader(GL_FRAGMENT_SHADER, PixelProgramSource(FixedPixelBody(key), variant), &log);
  if (!sh) ReportError("fixed-function pixel program: " + log);
  // A failed compile is stored too, as 0, so it is reported once per key and later lookups return
  // 0 straight away.
  d->ffPs[key] = sh;
  return sh;
}

// Copies all states of one stage into its sampler object and clears the dirty flag. Prepare calls
// it only for a stage with a texture, so changes made on an empty stage wait until something is
// bound there.
void ApplySampler(Device::Impl* d, Device* dev, int s) {
  GLuint smp = d->samplers[s];
  const DWORD* st = d->samp[s];
  glSamplerParameteri(smp, GL_TEXTURE_WRAP_S, static_cast<GLint>(AddressMode(st[D3DSAMP_ADDRESSU])));
  glSamplerParameteri(smp, GL_TEXTURE_WRAP_T, static_cast<GLint>(AddressMode(st[D3DSAMP_ADDRESSV])));
  glSamplerParameteri(smp, GL_TEXTURE_WRAP_R, static_cast<GLint>(AddressMode(st[D3DSAMP_ADDRESSW])));
  // The filter values rise from none and point to linear and anisotropic, so this comparison
  // counts anisotropic as linear. The anisotropy itself is set further down, where the device has
  // it.
  bool magLinear = st[D3DSAMP_MAGFILTER] >= D3DTEXF_LINEAR;
  bool minLinear = st[D3DSAMP_MINFILTER] >= D3DTEXF_LINEAR;
  GLenum minf;
  // GL has one setting for what Direct3D splits into a minification and a mip filter. For example,
  // a linear min filter with a point mip filter gives GL_LINEAR_MIPMAP_NEAREST.
  switch (st[D3DSAMP_MIPFILTER]) {
    case D3DTEXF_NONE: minf = minLinear ? GL_LINEAR : GL_NEAREST; break;
    case D3DTEXF_POINT: minf = minLinear ? GL_LINEAR_MIPMAP_NEAREST : GL_NEAREST_MIPMAP_NEAREST; break;
    default: minf = minLinear ? GL_LINEAR_MIPMAP_LINEAR : GL_NEAREST_MIPMAP_LINEAR; break;
  }
  glSamplerParameteri(smp, GL_TEXTURE_MAG_FILTER, magLinear ? GL_LINEAR : GL_NEAREST);
  glSamplerParameteri(smp, GL_TEXTURE_MIN_FILTER, static_cast<GLint>(minf));
  if (dev->anisotropic) {
    float a = 1.0f;
    if (st[D3DSAMP_MINFILTER] == D3DTEXF_ANISOTROPIC || st[D3DSAMP_MAGFILTER] == D3DTEXF_ANISOTROPIC)
      a = std::clamp(static_cast<float>(st[D3DSAMP_MAXANISOTROPY]), 1.0f, dev->maxAnisotropy);
    glSamplerParameterf(smp, GL_TEXTURE_MAX_ANISOTROPY_EXT, a);
  }
  float border[4];
  ColorToFloats(st[D3DSAMP_BORDERCOLOR], border);
  glSamplerParameterfv(smp, GL_TEXTURE_BORDER_COLOR, border);
  // The bias is a float kept as its bit pattern in a DWORD, hence AsFloat; the line below converts
  // a true integer. Direct3D's maximum mip level is the most detailed level allowed, so 2 becomes
  // a GL minimum LOD of 2.0 and levels 0 and 1 are not sampled.
  glSamplerParameterf(smp, GL_TEXTURE_LOD_BIAS, AsFloat(st[D3DSAMP_MIPMAPLODBIAS]));
  glSamplerParameterf(smp, GL_TEXTURE_MIN_LOD, static_cast<float>(st[D3DSAMP_MAXMIPLEVEL]));
  if (dev->srgbDecode)
    glSamplerParameteri(smp, GL_TEXTURE_SRGB_DECODE_EXT, st[D3DSAMP_SRGBTEXTURE] ? GL_DECODE_EXT : GL_SKIP_DECODE_EXT);
  d->sampDirty[s] = false;
}

// Sends the render states that differ from those GL was last given. The raster struct mirrors GL,
// so a GL call elsewhere that alters one of these states must also clear raster.valid.
void ApplyRaster(Device::Impl* d) {
  auto& r = d->raster;
  const DWORD* rs = d->rs;
  // Without a valid cache every comparison counts as a change, and the whole state is sent.
  bool all = !r.valid;
  auto changed = [&](DWORD& cached, DWORD value) {
    if (!all && cached == value) return false;
    cached = value;
    return true;
  };
  if (changed(r.blend, rs[D3DRS_ALPHABLENDENABLE])) (r.blend ? glEnable : glDisable)(GL_BLEND);
  // The results are taken into variables first so that every cached value is updated. Calling
  // changed inside the || below would stop at the first true and leave the later ones stale.
  bool fSrc = changed(r.src, rs[D3DRS_SRCBLEND]);
  bool fDst = changed(r.dst, rs[D3DRS_DESTBLEND]);
  bool fSep = changed(r.sepAlpha, rs[D3DRS_SEPARATEALPHABLENDENABLE]);
  bool fSrcA = changed(r.srcA, rs[D3DRS_SRCBLENDALPHA]);
  bool fDstA = changed(r.dstA, rs[D3DRS_DESTBLENDALPHA]);
  if (fSrc || fDst || fSep || fSrcA || fDstA) {
    if (r.sepAlpha)
      glBlendFuncSeparate(BlendFactor(r.src), BlendFactor(r.dst), BlendFactor(r.srcA), BlendFactor(r.dstA));
    else
      glBlendFunc(BlendFactor(r.src), BlendFactor(r.dst));
  }
  if (changed(r.blendFactor, rs[D3DRS_BLENDFACTOR])) {
    float c[4];
    ColorToFloats(r.blendFactor, c);
    glBlendColor(c[0], c[1], c[2], c[3]);
  }
  bool fOp = changed(r.op, rs[D3DRS_BLENDOP]);
  bool fOpA = changed(r.opA, rs[D3DRS_BLENDOPALPHA]);
  // fSep is tested again because switching separate alpha blending on or off changes which
  // equation call is right even when neither operation changed.
  if (fOp || fOpA || fSep) {
    if (r.sepAlpha)
      glBlendEquationSeparate(BlendOp(r.op), BlendOp(r.opA));
    else
      glBlendEquation(BlendOp(r.op));
  }
  // Without a depth surface the test is held off whatever the state says. The cache stores this
  // effective value, so binding or removing the surface counts as a change.
  DWORD zen = d->ds ? rs[D3DRS_ZENABLE] : 0;
  if (changed(r.zen, zen)) (zen ? glEnable : glDisable)(GL_DEPTH_TEST);
  if (changed(r.zwrite, rs[D3DRS_ZWRITEENABLE])) glDepthMask(r.zwrite ? GL_TRUE : GL_FALSE);
  if (changed(r.zfunc, rs[D3DRS_ZFUNC])) glDepthFunc(CompareFunc(r.zfunc));
  if (changed(r.cull, rs[D3DRS_CULLMODE])) {
    // Every target holds its top row first, so screen windings keep their
    // sign: Direct3D's clockwise is GL's counter-clockwise.
    if (r.cull == D3DCULL_NONE) {
      glDisable(GL_CULL_FACE);
    } else {
      glEnable(GL_CULL_FACE);
      glCullFace(GL_BACK);
      glFrontFace(r.cull == D3DCULL_CCW ? GL_CCW : GL_CW);
    }
  }
  if (changed(r.fill, rs[D3DRS_FILLMODE]))
    glPolygonMode(GL_FRONT_AND_BACK, r.fill == D3DFILL_WIREFRAME ? GL_LINE : r.fill == D3DFILL_POINT ? GL_POINT : GL_FILL);
  if (changed(r.colorWrite, rs[D3DRS_COLORWRITEENABLE]))
    glColorMask((r.colorWrite & 1) != 0, (r.colorWrite & 2) != 0, (r.colorWrite & 4) != 0, (r.colorWrite & 8) != 0);
  if (changed(r.srgb, rs[D3DRS_SRGBWRITEENABLE])) (r.srgb ? glEnable : glDisable)(GL_FRAMEBUFFER_SRGB);
  if (changed(r.scissorOn, rs[D3DRS_SCISSORTESTENABLE])) (r.scissorOn ? glEnable : glDisable)(GL_SCISSOR_TEST);
  // The rectangle is compared only while the test is on. Changes made while it is off are caught
  // when it is switched on, since r.sc still holds what GL last received.
  if (r.scissorOn && (all || std::memcmp(&r.sc, &d->scissor, sizeof(RECT)) != 0)) {
    r.sc = d->scissor;
    // Left, top, right and bottom become a corner and a size: 10, 20, 110, 70 gives 100 by 50. An
    // inverted rectangle is held to size 0, as GL rejects negative sizes.
    glScissor(r.sc.left, r.sc.top, std::max(0, r.sc.right - r.sc.left), std::max(0, r.sc.bottom - r.sc.top));
  }
  bool b1 = changed(r.depthBias, rs[D3DRS_DEPTHBIAS]);
  bool b2 = changed(r.slopeBias, rs[D3DRS_SLOPESCALEDEPTHBIAS]);
  if (b1 || b2) {
    // Direct3D's bias is a fraction of the depth range; GL's units are steps
    // of the depth buffer (24 bits here).
    float bias = AsFloat(r.depthBias), slope = AsFloat(r.slopeBias);
    if (bias != 0.0f || slope != 0.0f) {
      glEnable(GL_POLYGON_OFFSET_FILL);
      // With 24 bits there are 16777215 steps, so a bias of 0.0001 becomes about 1678 units. The
      // slope factor is passed on unscaled.
      glPolygonOffset(slope, bias * 16777215.0f);
    } else {
      glDisable(GL_POLYGON_OFFSET_FILL);
    }
  }
  if (changed(r.stencilOn, rs[D3DRS_STENCILENABLE])) (r.stencilOn ? glEnable : glDisable)(GL_STENCIL_TEST);
  bool sf = changed(r.sFunc, rs[D3DRS_STENCILFUNC]);
  bool sr = changed(r.sRef, rs[D3DRS_STENCILREF]);
  bool sm = changed(r.sMask, rs[D3DRS_STENCILMASK]);
  // GL takes function, reference and mask in a single call, so a change to one sends all three.
  // The write mask is a separate call below.
  if (sf || sr || sm) glStencilFunc(CompareFunc(r.sFunc), static_cast<GLint>(r.sRef), r.sMask);
  if (changed(r.sWrite, rs[D3DRS_STENCILWRITEMASK])) glStencilMask(r.sWrite);
  bool o1 = changed(r.sFail, rs[D3DRS_STENCILFAIL]);
  bool o2 = changed(r.sZFail, rs[D3DRS_STENCILZFAIL]);
  bool o3 = changed(r.sPass, rs[D3DRS_STENCILPASS]);
  if (o1 || o2 || o3) glStencilOp(StencilOp(r.sFail), StencilOp(r.sZFail), StencilOp(r.sPass));
  ApplyViewport(d);
  // Set only now, because all steps above had to see the old value to send the full state.
  r.valid = true;
}

}  // namespace

// Sets up everything for a draw; false refuses it (logged).
struct DrawSetup {
  // firstVertex and vertexCount: the vertices the draw reads from its buffers.
  static bool Prepare(Device* dev, Device::Impl* d, bool points, GLuint upBuffer, UINT upStride, UINT firstVertex,
                      UINT vertexCount) {
    // The GL calls below act on the context current on the calling thread, so nothing may be
    // touched before this test.
    if (!dev->OnMainThread()) {
      ReportError("draw off the device thread");
      return false;
    }
    if (!d->decl) {
      ReportError("draw without a vertex declaration");
      return false;
    }
    // GL objects released on other threads are queued, and a draw is a point where this thread can
    // delete them.
    RunDeletes(d);
    if (!BindTargets(d)) return false;
    ApplyRaster(d);

    // Program: the variant of the fixed steps this draw needs.
    const DWORD* rs = d->rs;
    const bool pretransformed = d->decl->pretransformed;
    // Direct3D's clip space has depth from 0 to w, GL's default from -w to w. Where the device has
    // no clip control to change GL's range, the vertex program has to convert it.
    unsigned vsVariant = (points ? kVsPoints : 0u) | (dev->clipControl ? 0u : kVsRemapZ);
    unsigned psVariant = 0;
    if (rs[D3DRS_ALPHATESTENABLE]) {
      DWORD f = rs[D3DRS_ALPHAFUNC];
      // Off and always pass alike; an unknown function passes nothing.
      if (f >= D3DCMP_LESS && f <= D3DCMP_GREATEREQUAL) psVariant |= f;
      else if (f != 0 && f != D3DCMP_ALWAYS) psVariant |= 1u;
    }
    if (rs[D3DRS_FOGENABLE]) {
      psVariant |= kPsFog;
      // The table mode wins over the vertex mode when both are set. Only the fixed-function vertex
      // program for untransformed vertices gets the mode as variant bits; the pixel side learns
      // only that fog is on.
      DWORD mode = rs[D3DRS_FOGTABLEMODE] != D3DFOG_NONE ? rs[D3DRS_FOGTABLEMODE] : rs[D3DRS_FOGVERTEXMODE];
      if (!d->vs && !pretransformed && mode >= D3DFOG_EXP && mode <= D3DFOG_LINEAR) vsVariant |= mode << kVsFogShift;
    }
    if (!d->ps && rs[D3DRS_SPECULARENABLE]) psVariant |= kPsSpecular;
    if (points && rs[D3DRS_POINTSPRITEENABLE]) psVariant |= kPsSprite;
    GLuint vs = d->vs ? ShaderVariant(d->vs, GL_VERTEX_SHADER, vsVariant)
                      : FixedVertexShader(d, pretransformed, vsVariant);
    GLuint ps = 0;
    if (d->ps) {
      ps = ShaderVariant(d->ps, GL_FRAGMENT_SHADER, psVariant);
    } else {
      // Building the key and looking it up is skipped while neither the stages, the kinds of
      // texture nor the variant changed. Code that changes what FixedPixelShader reads must set
      // ffPsDirty, or draws go on with the old shader.
      if (d->ffPsDirty || d->ffPsLastVariant != psVariant) {
        d->ffPsLast = FixedPixelShader(d, psVariant);
        d->ffPsLastVariant = psVariant;
        d->ffPsDirty = false;
      }
      ps = d->ffPsLast;
    }
    if (!vs || !ps) return false;
    // The map is consulted only when the pair changed. lastVs and lastPs are updated only after
    // success, so a pair that failed to link is refused again on the next draw and not mistaken
    // for the current one.
    if (vs != d->lastVs || ps != d->lastPs || !d->currentProgram) {
      GLuint prog = LinkProgram(d, vs, ps);
      if (!prog) return false;
      if (prog != d->currentProgram) {
        glUseProgram(prog);
        d->currentProgram = prog;
      }
      d->lastVs = vs;
      d->lastPs = ps;
    }

    // Layer values.
    LayerBlock lb{};
    if (!d->vs && !d->decl->pretransformed) {
      if (d->transformDirty) {
        // Direct3D multiplies row vectors from the left, so the order is world, view, projection.
        // The products are kept until transformDirty is set again.
        Multiply(d->world, d->view, &d->worldView);
        Multiply(d->worldView, d->proj, &d->wvp);
        d->transformDirty = false;
      }
      std::memcpy(lb.wvp, d->wvp.m, sizeof lb.wvp);
      std::memcpy(lb.worldView, d->worldView.m, sizeof lb.worldView);
      lb.fogParams[0] = AsFloat(rs[D3DRS_FOGSTART]);
      lb.fogParams[1] = AsFloat(rs[D3DRS_FOGEND]);
      lb.fogParams[2] = AsFloat(rs[D3DRS_FOGDENSITY]);
    }
    const D3DVIEWPORT9& v = d->viewport;
    lb.viewport[0] = static_cast<float>(v.X);
    lb.viewport[1] = static_cast<float>(v.Y);
    lb.viewport[2] = static_cast<float>(v.Width);
    lb.viewport[3] = static_cast<float>(v.Height);
    lb.fix[0] = 1.0f / static_cast<float>(v.Width);
    lb.fix[1] = 1.0f / static_cast<float>(v.Height);
    ColorToFloats(rs[D3DRS_FOGCOLOR], lb.fogColor);
    ColorToFloats(rs[D3DRS_TEXTUREFACTOR], lb.tfactor);
    lb.alpha[1] = static_cast<float>(rs[D3DRS_ALPHAREF] & 0xff);
    lb.point[0] = AsFloat(rs[D3DRS_POINTSIZE]);
    lb.point[1] = AsFloat(rs[D3DRS_POINTSIZE_MIN]);
    lb.point[2] = std::max(1.0f, AsFloat(rs[D3DRS_POINTSIZE_MAX]));
    // The whole block is compared and sent as one piece, so a single changed value, such as the
    // fog colour, uploads all of it.
    if (!d->layerValid || std::memcmp(&lb, &d->layer, sizeof lb) != 0) {
      d->layer = lb;
      d->layerValid = true;
      glBindBuffer(GL_UNIFORM_BUFFER, d->layerUbo);
      glBufferSubData(GL_UNIFORM_BUFFER, 0, sizeof lb, &lb);
    }
    // Only the changed registers vcLo up to but not including vcHi are sent, at 16 bytes or four
    // floats each: 4 to 8 writes 64 bytes at offset 64, read from float 16 on. Without a vertex
    // shader the range is kept and goes out with the first draw that has one. Pixel constants
    // below work alike.
    if (d->vs && d->vcHi > d->vcLo) {
      glBindBuffer(GL_UNIFORM_BUFFER, d->vcUbo);
      glBufferSubData(GL_UNIFORM_BUFFER, d->vcLo * 16, (d->vcHi - d->vcLo) * 16, d->vc + d->vcLo * 4);
      d->vcLo = d->vcHi = 0;
    }
    if (d->ps && d->pcHi > d->pcLo) {
      glBindBuffer(GL_UNIFORM_BUFFER, d->pcUbo);
      glBufferSubData(GL_UNIFORM_BUFFER, d->pcLo * 16, (d->pcHi - d->pcLo) * 16, d->pc + d->pcLo * 4);
      d->pcLo = d->pcHi = 0;
    }

    // Textures and samplers.
    for (int s = 0; s < kMaxSamplers; ++s) {
      // Most stages are empty and were left empty: nothing to look at.
      if (!d->textures[s] && !d->cache.boundTex[s]) continue;
      TextureStore* store = StoreOf(d->textures[s]);
      // Prepare is called even when the same texture is still bound, since its contents may have
      // been written since the last draw.
      GLuint name = store ? store->Prepare() : 0;
      GLenum target = store ? store->target() : GL_TEXTURE_2D;
      if (d->cache.boundTex[s] != name || d->cache.boundTarget[s] != target) {
        glActiveTexture(GL_TEXTURE0 + static_cast<GLenum>(s));
        // A texture unit holds one binding per target. When a stage goes from, say, a 2D texture
        // to a cube map, the old target is cleared so the former texture does not stay bound
        // beside the new one.
        if (d->cache.boundTex[s] && d->cache.boundTarget[s] != target) glBindTexture(d->cache.boundTarget[s], 0);
        glBindTexture(target, name);
        d->cache.boundTex[s] = name;
        d->cache.boundTarget[s] = target;
      }
      if (store && d->sampDirty[s]) ApplySampler(d, dev, s);
    }

    // Vertex attributes.
    VertexDeclaration* decl = d->decl;
    // Sums up all that the attribute pointers depend on: the declaration's id, then buffer name,
    // offset and stride for each stream. Stream 2, for example, uses entries 7 to 9. Unused
    // streams stay 0, so changes to them do not force a new set-up.
    std::uint64_t key[1 + kMaxStreams * 3] = {};
    key[0] = decl->id;
    GLuint names[kMaxStreams] = {};
    for (int st = 0; st < kMaxStreams; ++st) {
      if (!(decl->streamMask & (1u << st))) continue;
      // For a user-pointer draw the streaming buffer stands in for stream 0. Its offset stays 0
      // because the position of the data is given as the first or base vertex of the draw call, so
      // the pointers survive from draw to draw.
      if (upBuffer && st == 0) {
        names[0] = upBuffer;
        key[1] = upBuffer;
        key[2] = 0;
        key[3] = upStride;
        continue;
      }
      VertexBuffer* vb = d->streams[st].vb;
      if (!vb) {
        ReportError("draw without a buffer on stream " + std::to_string(st));
        return false;
      }
      const auto& stream = d->streams[st];
      std::uint64_t lo = stream.offset + static_cast<std::uint64_t>(firstVertex) * stream.stride;
      // The last vertex counts only as far as its elements reach, not with its full stride. With
      // offset 0, stride 32, extent 24 and 4 vertices from number 10, the range is bytes 320 to
      // 440.
      std::uint64_t hi = lo + (vertexCount ? static_cast<std::uint64_t>(vertexCount - 1) * stream.stride : 0) +
                         decl->streamExtent[st];
      names[st] = vb->store.Prepare(static_cast<UINT>(std::min<std::uint64_t>(lo, 0xffffffffu)),
                                    static_cast<UINT>(std::min<std::uint64_t>(hi, 0xffffffffu)));
      key[1 + st * 3] = names[st];
      key[2 + st * 3] = d->streams[st].offset;
      key[3 + st * 3] = d->streams[st].stride;
    }
    if (std::memcmp(key, d->cache.attribKey, sizeof key) != 0) {
      unsigned enabled = 0;
      for (const DeclElement& e : decl->elements) {
        AttribFormat f{};
        DeclTypeFormat(e.type, &f);
        UINT stride = upBuffer && e.stream == 0 ? upStride : d->streams[e.stream].stride;
        UINT offset = (upBuffer && e.stream == 0 ? 0 : d->streams[e.stream].offset) + e.offset;
        // glVertexAttribPointer records the buffer bound at this moment, so the binding has to
        // come first for each element.
        glBindBuffer(GL_ARRAY_BUFFER, names[e.stream]);
        glVertexAttribPointer(static_cast<GLuint>(e.location), f.size, f.type, f.normalized,
                              static_cast<GLsizei>(stride), reinterpret_cast<const void*>(static_cast<uintptr_t>(offset)));
        // A stream of stride 0 gives every vertex its first element; GL reads
        // stride 0 as packed, so the element is made per-instance instead.
        glVertexAttribDivisor(static_cast<GLuint>(e.location), stride == 0 ? 1 : 0);
        enabled |= 1u << e.location;
      }
      // Only the arrays whose state differs are switched, and the constant values are set just for
      // those switched off.
      unsigned diff = enabled ^ d->cache.enabledAttribs;
      for (int i = 0; i < kAttrCount; ++i) {
        if (!(diff & (1u << i))) continue;
        if (enabled & (1u << i)) {
          glEnableVertexAttribArray(static_cast<GLuint>(i));
        } else {
          glDisableVertexAttribArray(static_cast<GLuint>(i));
          // What Direct3D reads for a missing element: white diffuse, no specular.
          if (i == kAttrColor0) glVertexAttrib4f(static_cast<GLuint>(i), 1.0f, 1.0f, 1.0f, 1.0f);
          else if (i == kAttrColor1) glVertexAttrib4f(static_cast<GLuint>(i), 0.0f, 0.0f, 0.0f, 0.0f);
          else if (i != kAttrPSize) glVertexAttrib4f(static_cast<GLuint>(i), 0.0f, 0.0f, 0.0f, 1.0f);
        }
      }
      // Resetting the remembered size makes the step below send the point size again after its
      // array was switched on or off.
      if (diff & (1u << kAttrPSize)) d->cache.psizeDefault = -1.0f;
      d->cache.enabledAttribs = enabled;
      std::memcpy(d->cache.attribKey, key, sizeof key);
    }
    // Without a point size element the vertices take the size from the render state. This stands
    // outside the key test because D3DRS_POINTSIZE can change while the vertex layout does not.
    if (!(d->cache.enabledAttribs & (1u << kAttrPSize))) {
      float ps = AsFloat(rs[D3DRS_POINTSIZE]);
      if (ps != d->cache.psizeDefault) {
        glVertexAttrib4f(kAttrPSize, ps, 0.0f, 0.0f, 1.0f);
        d->cache.psizeDefault = ps;
      }
    }
    return true;
  }
};

namespace {

// The smallest and largest of `count` indices.
template <typename Index>
IndexBuffer::Span SpanOf(const Index* ix, UINT count) {
  // Starts with the bounds reversed so that the first index sets both. With a count of 0 they stay
  // that way, lo at the largest UINT and hi at 0.
  IndexBuffer::Span span{~0u, 0};
  for (UINT i = 0; i < count; ++i) {
    span.lo = std::min<UINT>(span.lo, ix[i]);
    span.hi = std::max<UINT>(span.hi, ix[i]);
  }
  return span;
}

}  // namespace

// Reads the indices directly from the store's memory without a bounds check, so the caller must
// have tested the range against the buffer's size, as DrawIndexedPrimitive does. The result is in
// index values, before any base vertex is added.
IndexBuffer::Span IndexBuffer::IndexSpan(UINT start, UINT count) {
  // Most draws come back to the same ranges of buffers written once, frame
  // after frame: the indices are read again only after a write.
  const std::uint32_t writes = store.writes();
  // Any write drops all spans, not just those it overlaps. The limit of 4096 keeps a buffer drawn
  // with ever new ranges from growing the map without end.
  if (writes != spansWrites_ || spans_.size() > 4096) {
    spans_.clear();
    spansWrites_ = writes;
  }
  const std::uint64_t key = (static_cast<std::uint64_t>(start) << 32) | count;
  auto it = spans_.find(key);
  if (it != spans_.end()) return it->second;
  const Span span = format == D3DFMT_INDEX32
                        ? SpanOf(reinterpret_cast<const std::uint32_t*>(store.data()) + start, count)
                        : SpanOf(reinterpret_cast<const std::uint16_t*>(store.data()) + start, count);
  spans_.emplace(key, span);
  return span;
}

namespace {

// The vertices [first, first + count) of every stream must lie in its buffer.
bool StreamsCover(Device::Impl* d, UINT first, UINT count) {
  for (int st = 0; st < kMaxStreams; ++st) {
    if (!(d->decl->streamMask & (1u << st))) continue;
    const auto& s = d->streams[st];
    if (!s.vb) {
      ReportError("draw without a buffer on stream " + std::to_string(st));
      return false;
    }
    UINT extent = d->decl->streamExtent[st];
    std::uint64_t end = static_cast<std::uint64_t>(s.offset) +
                        (count ? (static_cast<std::uint64_t>(first) + count - 1) * s.stride + extent : 0);
    if (end > s.vb->store.size()) {
      ReportError("draw reads past the end of the buffer on stream " + std::to_string(st));
      return false;
    }
  }
  return true;
}

}  // namespace

HRESULT Device::DrawPrimitive(D3DPRIMITIVETYPE type, UINT startVertex, UINT primitiveCount) {
  if (RefusedOffThread("DrawPrimitive")) return D3DERR_INVALIDCALL;
  GLenum mode;
  UINT count;
  if (!PrimitiveInfo(type, primitiveCount, &mode, &count)) {
    ReportError("unknown primitive type");
    ++refusedDraws;
    return D3DERR_INVALIDCALL;
  }
  // An empty draw succeeds before declaration and buffers are looked at, so it is accepted even
  // with nothing bound.
  if (primitiveCount == 0) return D3D_OK;
  if (!d->decl) {
    ReportError("draw without a vertex declaration");
    ++refusedDraws;
    return D3DERR_INVALIDCALL;
  }
  if (!StreamsCover(d, startVertex, count)) {
    ++refusedDraws;
    return D3DERR_INVALIDCALL;
  }
  // The gathered triangles were issued earlier and rely on the present GL set-up, so they must be
  // drawn before Prepare replaces it. Draws refused above leave the list untouched.
  FlushUpBatch(d);
  if (DrawsSkipped()) return D3D_OK;
  if (!DrawSetup::Prepare(this, d, mode == GL_POINTS, 0, 0, startVertex, count)) {
    ++refusedDraws;
    return D3DERR_INVALIDCALL;
  }
  glDrawArrays(mode, static_cast<GLint>(startVertex), static_cast<GLsizei>(count));
  return D3D_OK;
}

HRESULT Device::DrawIndexedPrimitive(D3DPRIMITIVETYPE type, int baseVertex, UINT minIndex, UINT numVertices,
                                     UINT startIndex, UINT primitiveCount) {
  if (RefusedOffThread("DrawIndexedPrimitive")) return D3DERR_INVALIDCALL;
  GLenum mode;
  UINT count;
  if (!PrimitiveInfo(type, primitiveCount, &mode, &count)) {
    ReportError("unknown primitive type");
    ++refusedDraws;
    return D3DERR_INVALIDCALL;
  }
  if (primitiveCount == 0) return D3D_OK;
  if (!d->decl || !d->ib) {
    ReportError(d->decl ? "indexed draw without an index buffer" : "draw without a vertex declaration");
    ++refusedDraws;
    return D3DERR_INVALIDCALL;
  }
  UINT isize = d->ib->format == D3DFMT_INDEX32 ? 4 : 2;
  // The sum is made in 64 bits before the comparison. The vertex range starts at baseVertex +
  // minIndex: base 100, minIndex 20 and 4 vertices test vertices 120 to 123 of every stream.
  if ((static_cast<std::uint64_t>(startIndex) + count) * isize > d->ib->store.size() || baseVertex < 0 ||
      !StreamsCover(d, static_cast<UINT>(baseVertex) + minIndex, numVertices)) {
    ReportError("indexed draw outside its buffers");
    ++refusedDraws;
    return D3DERR_INVALIDCALL;
  }
  // Indices beyond the declared range would read past the vertex buffers.
  const IndexBuffer::Span span = d->ib->IndexSpan(startIndex, count);
  if (span.hi >= minIndex + numVertices) {
    // The figures name the draw: a caller that kept another's buffers bound
    // shows indices far from the range it meant.
    ReportError("index outside the vertex range of an indexed draw (indices " + std::to_string(span.lo) + ".." +
                std::to_string(span.hi) + ", " + std::to_string(numVertices) + " vertices from " +
                std::to_string(minIndex) + ", first index " +
                std::to_string(startIndex) + ", " + std::to_string(count) + " indices)");
    ++refusedDraws;
    return D3DERR_INVALIDCALL;
  }
  FlushUpBatch(d);
  if (DrawsSkipped()) return D3D_OK;
  if (!DrawSetup::Prepare(this, d, mode == GL_POINTS, 0, 0, static_cast<UINT>(baseVertex) + minIndex, numVertices)) {
    ++refusedDraws;
    return D3DERR_INVALIDCALL;
  }
  // Takes a byte range, not index numbers: startIndex 30 with 6 indices of 2 bytes is bytes 60 to
  // 72.
  GLuint ibName = d->ib->store.Prepare(startIndex * isize, (startIndex + count) * isize);
  if (d->cache.elementBuffer != ibName) {
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, ibName);
    d->cache.elementBuffer = ibName;
  }
  // The index range lets the driver shade just the vertices the draw uses
  // without reading the indices again.
  glDrawRangeElementsBaseVertex(mode, span.lo, span.hi, static_cast<GLsizei>(count),
                                isize == 2 ? GL_UNSIGNED_SHORT : GL_UNSIGNED_INT,
                                reinterpret_cast<const void*>(static_cast<uintptr_t>(startIndex) * isize), baseVertex);
  return D3D_OK;
}

namespace {

// Appends user-pointer data to a streaming buffer; returns the offset.
UINT StreamUp(GLuint buffer, GLenum target, UINT* pos, const void* data, UINT bytes, UINT align) {
  // Rounds up to a multiple of align, which need not be a power of two: position 100 with a stride
  // of 24 becomes 120. Vertex data is aligned to its stride so that offset / stride is a whole
  // vertex number.
  UINT p = (*pos + align - 1) / align * align;
  glBindBuffer(target, buffer);
  // When the rest of the buffer is too short, glBufferData gives it fresh storage and writing
  // restarts at 0; draws already issued keep the old contents. The positions start at
  // kUpBufferSize, so the first use comes here too and allocates the buffer. One piece must not
  // exceed kUpBufferSize, which the callers see to.
  if (p + bytes > kUpBufferSize) {
    glBufferData(target, kUpBufferSize, nullptr, GL_STREAM_DRAW);
    p = 0;
  }
  glBufferSubData(target, p, bytes, data);
  *pos = p + bytes;
  return p;
}

// Draws the gathered triangles with the set-up made for them; the list
// stays open for more.
void DrawUpBatch(Device::Impl* d) {
  Device::Impl::UpBatch& batch = d->upBatch;
  if (batch.bytes.empty() || batch.stride == 0) return;
  const UINT bytes = static_cast<UINT>(batch.bytes.size());
  const UINT off = StreamUp(d->upVbo, GL_ARRAY_BUFFER, &d->upVboPos, batch.bytes.data(), bytes, batch.stride);
  glDrawArrays(GL_TRIANGLES, static_cast<GLint>(off / batch.stride), static_cast<GLsizei>(bytes / batch.stride));
  // Only the contents go; open and stride stay, so further triangles can join without a new
  // Prepare.
  batch.bytes.clear();
}

}  // namespace

// Must run before anything the open list depends on is changed. Closing the list also makes the
// next user-pointer triangle draw go through Prepare again.
void FlushUpBatch(Device::Impl* d) {
  if (!d->upBatch.open) return;
  DrawUpBatch(d);
  d->upBatch.open = false;
}

namespace {

// A bound texture written since the open batch's set-up uploaded it: the
// triangles gathered so far must be drawn with the old texels, the next ones
// with the new (a draw sees the texture as it was when it was issued).
bool BoundTextureRewritten(const Device::Impl* d) {
  for (IDirect3DBaseTexture9* texture : d->textures) {
    if (!texture) continue;
    const TextureStore* store = StoreOf(texture);
    if (store && store->HasUnsentWrites()) return true;
  }
  return false;
}

}  // namespace

HRESULT Device::DrawPrimitiveUP(D3DPRIMITIVETYPE type, UINT primitiveCount, const void* data, UINT stride) {
  if (RefusedOffThread("DrawPrimitiveUP")) return D3DERR_INVALIDCALL;
  GLenum mode;
  UINT count;
  if (!PrimitiveInfo(type, primitiveCount, &mode, &count) || !data || stride == 0) {
    ReportError("bad user-pointer draw");
    ++refusedDraws;
    return D3DERR_INVALIDCALL;
  }
  if (primitiveCount == 0) return D3D_OK;
  // The caller's pointer stands in for stream 0 alone, so the declaration must use stream 0 and no
  // other.
  if (!d->decl || d->decl->streamMask != 1u) {
    ReportError(d->decl ? "user-pointer draw needs a one-stream declaration" : "draw without a vertex declaration");
    ++refusedDraws;
    return D3DERR_INVALIDCALL;
  }
  // 64-bit: a large stride must not wrap the size below the buffer's limit.
  const std::uint64_t bytes64 = std::uint64_t{count} * stride;
  if (bytes64 > kUpBufferSize) {
    ReportError("user-pointer draw too large");
    ++refusedDraws;
    return D3DERR_INVALIDCALL;
  }
  // Triangles gathered earlier were accepted before drawing was suspended, so they are still
  // handed to GL; only the new draw is dropped.
  if (DrawsSkipped()) {
    FlushUpBatch(d);
    return D3D_OK;
  }
  const bool triangles = mode == GL_TRIANGLES || mode == GL_TRIANGLE_STRIP || mode == GL_TRIANGLE_FAN;
  Device::Impl::UpBatch& batch = d->upBatch;
  // Closing the list makes the test below fail, so Prepare runs again and takes up the new texels
  // after the old triangles were drawn.
  if (batch.open && BoundTextureRewritten(d)) FlushUpBatch(d);
  // The stride must match because the attribute pointers were set for it. Lists, strips and fans
  // may share one batch, since all are stored as plain triangles.
  if (!(triangles && batch.open && batch.stride == stride)) {
    FlushUpBatch(d);
    if (!DrawSetup::Prepare(this, d, mode == GL_POINTS, d->upVbo, stride, 0, 0)) {
      ++refusedDraws;
      return D3DERR_INVALIDCALL;
    }
    // Points and lines are drawn at once and leave the list closed, so the next triangle draw
    // makes its own set-up.
    if (!triangles) {
      const UINT bytes = static_cast<UINT>(bytes64);
      UINT off = StreamUp(d->upVbo, GL_ARRAY_BUFFER, &d->upVboPos, data, bytes, stride);
      glDrawArrays(mode, static_cast<GLint>(off / stride), static_cast<GLsizei>(count));
      return D3D_OK;
    }
    // Opened only after Prepare succeeded; a refused set-up leaves the list closed.
    batch.open = true;
    batch.stride = stride;
    batch.bytes.clear();
  }
  // As a list: a strip's odd triangles take their first two corners the
  // other way round, a fan's all start at its first vertex, so every
  // triangle keeps its corners' order and so its facing.
  const UINT listBytes = primitiveCount * 3 * stride;
  // Makes room by drawing what is gathered without closing the list, as the set-up still holds.
  // The list therefore never outgrows what StreamUp can take in one piece.
  if (batch.bytes.size() + listBytes > kUpBufferSize) DrawUpBatch(d);
  if (static_cast<std::uint64_t>(listBytes) > kUpBufferSize) {
    // Too long for the list (a strip's list is three times its vertices):
    // drawn as it is, with the set-up already made.
    const UINT bytes = static_cast<UINT>(bytes64);
    UINT off = StreamUp(d->upVbo, GL_ARRAY_BUFFER, &d->upVboPos, data, bytes, stride);
    glDrawArrays(mode, static_cast<GLint>(off / stride), static_cast<GLsizei>(count));
    return D3D_OK;
  }
  const auto* v = static_cast<const std::uint8_t*>(data);
  // Copies one whole vertex, so the caller may reuse its memory as soon as the draw returns.
  auto put = [&](UINT i) { batch.bytes.insert(batch.bytes.end(), v + std::size_t{i} * stride, v + std::size_t{i + 1} * stride); };
  for (UINT t = 0; t < primitiveCount; ++t) {
    if (mode == GL_TRIANGLES) {
      put(3 * t), put(3 * t + 1), put(3 * t + 2);
    } else if (mode == GL_TRIANGLE_STRIP) {
      // Strip vertices 0, 1, 2, 3 give the triangles 0 1 2 and 2 1 3; as a fan, below, they give 0
      // 1 2 and 0 2 3.
      if (t % 2 == 0) put(t), put(t + 1), put(t + 2);
      else put(t + 1), put(t), put(t + 2);
    } else {
      put(0), put(t + 1), put(t + 2);
    }
  }
  return D3D_OK;
}

HRESULT Device::DrawIndexedPrimitiveUP(D3DPRIMITIVETYPE type, UINT minIndex, UINT numVertices, UINT primitiveCount,
                                       const void* indices, D3DFORMAT indexFormat, const void* data, UINT stride) {
  if (RefusedOffThread("DrawIndexedPrimitiveUP")) return D3DERR_INVALIDCALL;
  GLenum mode;
  UINT count;
  if (!PrimitiveInfo(type, primitiveCount, &mode, &count) || !data || !indices || stride == 0 ||
      (indexFormat != D3DFMT_INDEX16 && indexFormat != D3DFMT_INDEX32)) {
    ReportError("bad user-pointer indexed draw");
    ++refusedDraws;
    return D3DERR_INVALIDCALL;
  }
  if (primitiveCount == 0) return D3D_OK;
  if (!d->decl || d->decl->streamMask != 1u) {
    ReportError(d->decl ? "user-pointer draw needs a one-stream declaration" : "draw without a vertex declaration");
    ++refusedDraws;
    return D3DERR_INVALIDCALL;
  }
  UINT isize = indexFormat == D3DFMT_INDEX32 ? 4 : 2;
  UINT vertexEnd = minIndex + numVertices;
  const IndexBuffer::Span span = isize == 2 ? SpanOf(static_cast<const std::uint16_t*>(indices), count)
                                            : SpanOf(static_cast<const std::uint32_t*>(indices), count);
  {
    if (span.hi >= vertexEnd) {
      ReportError("index outside the vertex range of a user-pointer draw");
      ++refusedDraws;
      return D3DERR_INVALIDCALL;
    }
  }
  // Indices count from the start of the caller's data, so the vertices below minIndex are sent
  // too: minIndex 4 with 8 vertices of 20 bytes uploads 240 bytes. The test below also refuses a
  // vertexEnd that wrapped in 32 bits.
  const std::uint64_t vbytes64 = (std::uint64_t{minIndex} + numVertices) * stride;
  const std::uint64_t ibytes64 = std::uint64_t{count} * isize;
  if (vbytes64 > kUpBufferSize || ibytes64 > kUpBufferSize || vertexEnd < minIndex) {
    ReportError("user-pointer draw too large");
    ++refusedDraws;
    return D3DERR_INVALIDCALL;
  }
  const UINT vbytes = static_cast<UINT>(vbytes64), ibytes = static_cast<UINT>(ibytes64);
  // Indexed user-pointer draws do not join the list; it is drawn first to keep the order of the
  // draws.
  FlushUpBatch(d);
  if (DrawsSkipped()) return D3D_OK;
  if (!DrawSetup::Prepare(this, d, mode == GL_POINTS, d->upVbo, stride, 0, 0)) {
    ++refusedDraws;
    return D3DERR_INVALIDCALL;
  }
  UINT voff = StreamUp(d->upVbo, GL_ARRAY_BUFFER, &d->upVboPos, data, vbytes, stride);
  // StreamUp binds this buffer itself, so the cache has to record it here. Otherwise a later
  // DrawIndexedPrimitive could believe its own index buffer was still bound.
  if (d->cache.elementBuffer != d->upIbo) {
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, d->upIbo);
    d->cache.elementBuffer = d->upIbo;
  }
  // An alignment of 4 suits both index sizes, so 16-bit and 32-bit draws can follow each other in
  // the same buffer.
  UINT ioff = StreamUp(d->upIbo, GL_ELEMENT_ARRAY_BUFFER, &d->upIboPos, indices, ibytes, 4);
  // The indices go to GL unchanged, and the place of the vertices is given as the base vertex:
  // data at byte 480 with stride 20 has base 24, so index 4 reads vertex 28 of the buffer.
  glDrawRangeElementsBaseVertex(mode, span.lo, span.hi, static_cast<GLsizei>(count),
                                isize == 2 ? GL_UNSIGNED_SHORT : GL_UNSIGNED_INT,
                                reinterpret_cast<const void*>(static_cast<uintptr_t>(ioff)),
                                static_cast<GLint>(voff / stride));
  return D3D_OK;
}

}  // namespace d3d9gl
