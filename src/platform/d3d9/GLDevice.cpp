// The device: context, back buffer, state, draws and the lost/reset cycle.
#include "platform/d3d9/GLDeviceState.h"
#include "platform/Memory.h"

#include "platform/D3D9Hooks.h"
#include "platform/Window.h"
#include "platform/WindowPicture.h"
#include "system/Log.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <cstring>
#include <memory>
#include <unordered_set>
#include <utility>

namespace d3d9gl {

namespace {

// Counting from 1 leaves 0 free to mean no declaration. It is atomic because
// CreateVertexDeclaration does not check its thread.
std::atomic<std::uint64_t> gNextDeclId{1};

}  // namespace

// The constructing thread is remembered as the device thread. No GL object exists until Init.
Device::Device() : d(new Impl), mainThread_(std::this_thread::get_id()) {}

namespace {
void DestroyBackBuffer(Device::Impl* d);
}  // namespace

namespace {

// Puts render, stage and sampler states and the three matrices back to Direct3D's defaults. Bound
// textures, streams and programs are not touched here; Reset releases those before it calls this.
void SetDefaults(Device::Impl* d, bool hasDepth) {
  DWORD* rs = d->rs;
  // States not named below default to zero.
  std::fill(rs, rs + kRenderStateCount, 0u);
  // Depth testing starts on only when the device was asked for its own depth surface.
  rs[D3DRS_ZENABLE] = hasDepth ? D3DZB_TRUE : D3DZB_FALSE;
  rs[D3DRS_FILLMODE] = D3DFILL_SOLID;
  rs[D3DRS_SHADEMODE] = 2;
  rs[D3DRS_ZWRITEENABLE] = TRUE;
  rs[D3DRS_LASTPIXEL] = TRUE;
  rs[D3DRS_SRCBLEND] = D3DBLEND_ONE;
  rs[D3DRS_DESTBLEND] = D3DBLEND_ZERO;
  rs[D3DRS_CULLMODE] = D3DCULL_CCW;
  rs[D3DRS_ZFUNC] = D3DCMP_LESSEQUAL;
  rs[D3DRS_ALPHAFUNC] = D3DCMP_ALWAYS;
  // Float states travel as their bit pattern in a DWORD, so 1.0f is kept as 0x3f800000.
  rs[D3DRS_FOGEND] = AsDword(1.0f);
  rs[D3DRS_FOGDENSITY] = AsDword(1.0f);
  rs[D3DRS_STENCILFAIL] = rs[D3DRS_STENCILZFAIL] = rs[D3DRS_STENCILPASS] = D3DSTENCILOP_KEEP;
  rs[D3DRS_STENCILFUNC] = D3DCMP_ALWAYS;
  rs[D3DRS_STENCILMASK] = rs[D3DRS_STENCILWRITEMASK] = 0xffffffffu;
  rs[D3DRS_TEXTUREFACTOR] = 0xffffffffu;
  rs[D3DRS_CLIPPING] = TRUE;
  rs[D3DRS_LIGHTING] = TRUE;
  rs[D3DRS_COLORVERTEX] = TRUE;
  rs[D3DRS_DIFFUSEMATERIALSOURCE] = D3DMCS_COLOR1;
  rs[D3DRS_POINTSIZE] = AsDword(1.0f);
  rs[D3DRS_POINTSIZE_MIN] = AsDword(1.0f);
  rs[D3DRS_POINTSIZE_MAX] = AsDword(256.0f);
  rs[D3DRS_POINTSCALE_A] = AsDword(1.0f);
  rs[D3DRS_MULTISAMPLEANTIALIAS] = TRUE;
  rs[D3DRS_COLORWRITEENABLE] = 0xf;
  rs[D3DRS_BLENDOP] = D3DBLENDOP_ADD;
  rs[D3DRS_BLENDFACTOR] = 0xffffffffu;
  rs[D3DRS_SRCBLENDALPHA] = D3DBLEND_ONE;
  rs[D3DRS_DESTBLENDALPHA] = D3DBLEND_ZERO;
  rs[D3DRS_BLENDOPALPHA] = D3DBLENDOP_ADD;
  for (int s = 0; s < kMaxTextureStages; ++s) {
    DWORD* t = d->tss[s];
    std::fill(t, t + kTextureStageStateCount, 0u);
    // Stage 0 multiplies the texture's colour with the current colour, which at the first stage is
    // the diffuse one, and takes alpha from the texture alone. The later stages start disabled.
    t[D3DTSS_COLOROP] = s == 0 ? D3DTOP_MODULATE : D3DTOP_DISABLE;
    t[D3DTSS_ALPHAOP] = s == 0 ? D3DTOP_SELECTARG1 : D3DTOP_DISABLE;
    t[D3DTSS_COLORARG1] = D3DTA_TEXTURE;
    t[D3DTSS_COLORARG2] = D3DTA_CURRENT;
    t[D3DTSS_ALPHAARG1] = D3DTA_TEXTURE;
    t[D3DTSS_ALPHAARG2] = D3DTA_CURRENT;
    // Each stage starts with the coordinate set of its own number.
    t[D3DTSS_TEXCOORDINDEX] = static_cast<DWORD>(s);
  }
  for (int s = 0; s < kMaxSamplers; ++s) {
    DWORD* t = d->samp[s];
    std::fill(t, t + kSamplerStateCount, 0u);
    t[D3DSAMP_ADDRESSU] = t[D3DSAMP_ADDRESSV] = t[D3DSAMP_ADDRESSW] = D3DTADDRESS_WRAP;
    t[D3DSAMP_MAGFILTER] = t[D3DSAMP_MINFILTER] = D3DTEXF_POINT;
    t[D3DSAMP_MIPFILTER] = D3DTEXF_NONE;
    t[D3DSAMP_MAXANISOTROPY] = 1;
    // Marks the GL sampler object as out of date with the values just written.
    d->sampDirty[s] = true;
  }
  d->world = d->view = d->proj = Identity();
  d->transformDirty = true;
  d->ffPsDirty = true;
  // What GL was last told about viewport and similar state no longer counts, so the next use sends
  // it again.
  d->raster.valid = false;
  d->layerValid = false;
}


}  // namespace

// The order matters. The context is made current first, since freeing the back buffer calls GL;
// the cached declarations go while the device still exists; the context goes last, followed by the
// state block.
Device::~Device() {
  destroying_ = true;
  if (const long waits = DriverFenceWaits()) {
    const std::string text = "D3D9: " + std::to_string(waits) +
                             " fence teardowns of the software renderer waited for a rasterizer thread's unlock (" +
                             std::to_string(DriverFenceGiveUps()) + " gave up)\n";
    DebugWrite(kStyleDrawing, text.c_str());
  }
  if (d->context) SDL_GL_MakeCurrent(d->window, d->context);
  for (auto& entry : d->fvfDecls) {
    // The cached declarations gave back their reference at creation.
    ++refs_;
    entry.second->Release();
  }
  d->fvfDecls.clear();
  plat::SetWindowPictureSize(d->window, 0, 0);
  if (d->context) {
    DestroyBackBuffer(d);
    if (d->childTex) glDeleteTextures(1, &d->childTex);
    // Taken only after the releases above, because DeferDelete locks the same mutex and it is not
    // recursive.
    std::lock_guard<std::mutex> lock(d->deleteMutex);
    d->deletes.clear();  // the context takes its objects with it
    SDL_GL_MakeCurrent(d->window, nullptr);
    SDL_GL_DeleteContext(d->context);
  }
  delete d;
}

// GL names can be deleted only where the context is current, so a resource released on another
// thread leaves its name here for RunDeletes. Name 0 stands for no object and is ignored.
void Device::DeferDelete(GLenum kind, GLuint name) {
  if (!name) return;
  std::lock_guard<std::mutex> lock(d->deleteMutex);
  d->deletes.emplace_back(kind, name);
  // Lets RunDeletes return without the lock when nothing is queued.
  d->anyDeletes = true;
}

// GL may hand a deleted name out again. If the cache still listed it, binding the new texture of
// that name would be taken for done and skipped.
void Device::ForgetTexture(GLuint name) {
  for (int s = 0; s < kMaxSamplers; ++s)
    if (d->cache.boundTex[s] == name) d->cache.boundTex[s] = 0;
}

void Device::ForgetBuffer(GLuint name) {
  // The same holds for buffers. The value ~0u below matches no real buffer name, so the next index
  // buffer is bound for certain.
  d->cache.attribKey[0] = 0;  // forces the attributes to be specified again
  if (d->cache.elementBuffer == name) d->cache.elementBuffer = ~0u;
}

// The sets hold plain pointers that EvictManagedResources walks. A store must take itself out
// before it is destroyed, or eviction would call into freed memory.
void Device::Track(TextureStore* store, bool add) {
  std::lock_guard<std::mutex> lock(d->managedMutex);
  if (add)
    d->managedTextures.insert(store);
  else
    d->managedTextures.erase(store);
}

// Shares the mutex with the texture set, so one lock covers a whole eviction.
void Device::Track(BufferStore* store, bool add) {
  std::lock_guard<std::mutex> lock(d->managedMutex);
  if (add)
    d->managedBuffers.insert(store);
  else
    d->managedBuffers.erase(store);
}

// Must run on the device thread with the context current. Reset, Present and Clear call it, so a
// queued name waits until the next of these.
void RunDeletes(Device::Impl* d) {
  if (!d->anyDeletes) return;
  std::vector<std::pair<GLenum, GLuint>> list;
  {
    // The list is swapped out under the lock and worked off outside it, so other threads can go on
    // queueing while GL deletes.
    std::lock_guard<std::mutex> lock(d->deleteMutex);
    list.swap(d->deletes);
    d->anyDeletes = false;
  }
  for (auto [kind, name] : list) {
    switch (kind) {
      case GL_BUFFER: glDeleteBuffers(1, &name); break;
      case GL_TEXTURE: glDeleteTextures(1, &name); break;
      case GL_RENDERBUFFER: glDeleteRenderbuffers(1, &name); break;
      case GL_SHADER: {
        // Linked programs are keyed by two shader names, one in each half of 64 bits. Key
        // 0x0000000500000007 belongs to shaders 5 and 7, and deleting either one drops that
        // program too.
        for (auto it = d->programs.begin(); it != d->programs.end();) {
          if (static_cast<GLuint>(it->first >> 32) == name || static_cast<GLuint>(it->first & 0xffffffffu) == name) {
            // A program in use is unbound first, so that currentProgram does not go on naming a
            // deleted one.
            if (d->currentProgram == it->second) {
              d->currentProgram = 0;
              glUseProgram(0);
            }
            d->lastVs = d->lastPs = 0;  // a new shader may take the name
            glDeleteProgram(it->second);
            it = d->programs.erase(it);
          } else {
            ++it;
          }
        }
        glDeleteShader(name);
        break;
      }
      default: break;
    }
  }
}

namespace {

// Makes the back buffer, the front picture and the optional depth surface from d->params, then
// binds them as the current targets. With multisampling the colour lives in a renderbuffer and
// resolveTex receives the resolved picture; without it the texture itself becomes the back buffer.
bool CreateBackBuffer(Device::Impl* d, Device* dev) {
  const D3DPRESENT_PARAMETERS& p = d->params;
  GLsizei w = static_cast<GLsizei>(p.BackBufferWidth), h = static_cast<GLsizei>(p.BackBufferHeight);
  // The type's value is the number of samples, so D3DMULTISAMPLE_4_SAMPLES gives 4. Types below
  // two samples mean none, and a count above the driver's maximum is cut down to it.
  int samples = p.MultiSampleType >= D3DMULTISAMPLE_2_SAMPLES ? static_cast<int>(p.MultiSampleType) : 0;
  GLint maxSamples = 0;
  glGetIntegerv(GL_MAX_SAMPLES, &maxSamples);
  if (samples > maxSamples) samples = maxSamples;
  // With the decode extension, sRGB decoding can be switched off when sampling, so sRGB storage
  // serves both uses. The blits in this layer disable GL_FRAMEBUFFER_SRGB so that the bytes are
  // copied unchanged.
  GLenum colorFormat = dev->srgbDecode ? GL_SRGB8_ALPHA8 : GL_RGBA8;
  d->backBuffer = new Surface(dev, Surface::Kind::BackBuffer, p.BackBufferWidth, p.BackBufferHeight,
                              p.BackBufferFormat, D3DPOOL_DEFAULT, static_cast<D3DMULTISAMPLE_TYPE>(samples), true);
  glGenTextures(1, &d->resolveTex);
  // This unit lies one past those tracked in cache.boundTex, so binding here does not make that
  // cache wrong.
  glActiveTexture(GL_TEXTURE0 + kMaxSamplers);
  glBindTexture(GL_TEXTURE_2D, d->resolveTex);
  // There is only level 0, so the range GL may sample ends there.
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
  glTexImage2D(GL_TEXTURE_2D, 0, static_cast<GLint>(colorFormat), w, h, 0, GL_BGRA, GL_UNSIGNED_BYTE, nullptr);
  // Same size and format as the presented texture, since Present may exchange the two.
  glGenTextures(1, &d->frontTex);
  glBindTexture(GL_TEXTURE_2D, d->frontTex);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
  glTexImage2D(GL_TEXTURE_2D, 0, static_cast<GLint>(colorFormat), w, h, 0, GL_BGRA, GL_UNSIGNED_BYTE, nullptr);
  // Until a Present fills it, GetFrontBufferData answers with black.
  d->frontValid = false;
  if (samples) {
    glGenRenderbuffers(1, &d->backBuffer->renderbuffer);
    glBindRenderbuffer(GL_RENDERBUFFER, d->backBuffer->renderbuffer);
    glRenderbufferStorageMultisample(GL_RENDERBUFFER, samples, colorFormat, w, h);
  } else {
    // Without multisampling the back buffer is the texture that is presented.
    d->backBuffer->texture = d->resolveTex;
    // The surface owns the name now; leaving it here would make DestroyBackBuffer delete the
    // texture as well.
    d->resolveTex = 0;
  }
  // The depth surface takes the same sample count as the colour, because a framebuffer with
  // differing counts is incomplete.
  if (p.EnableAutoDepthStencil) {
    const FormatInfo& di = GetFormatInfo(p.AutoDepthStencilFormat);
    d->autoDepth = new Surface(dev, Surface::Kind::DepthStencil, p.BackBufferWidth, p.BackBufferHeight,
                               p.AutoDepthStencilFormat, D3DPOOL_DEFAULT, static_cast<D3DMULTISAMPLE_TYPE>(samples),
                               true);
    glGenRenderbuffers(1, &d->autoDepth->renderbuffer);
    glBindRenderbuffer(GL_RENDERBUFFER, d->autoDepth->renderbuffer);
    if (samples)
      glRenderbufferStorageMultisample(GL_RENDERBUFFER, samples, di.internalFormat, w, h);
    else
      glRenderbufferStorage(GL_RENDERBUFFER, di.internalFormat, w, h);
  }
  Assign(d->rt, d->backBuffer);
  Assign(d->ds, d->autoDepth);
  // Makes the next BindTargets attach the new surfaces.
  d->fboDirty = true;
  d->viewport = {0, 0, p.BackBufferWidth, p.BackBufferHeight, 0.0f, 1.0f};
  // GL keeps an error until it is asked for, so this one check covers all the calls above.
  return glGetError() == GL_NO_ERROR;
}

// Also runs in the first Reset, made by Init, when nothing exists yet; hence the checks. The
// bindings are let go first and then the device's own references. A surface the game still holds
// therefore lives on without being the target.
void DestroyBackBuffer(Device::Impl* d) {
  Assign<Surface>(d->rt, nullptr);
  Assign<Surface>(d->ds, nullptr);
  if (d->backBuffer) d->backBuffer->Release();
  if (d->autoDepth) d->autoDepth->Release();
  d->backBuffer = d->autoDepth = nullptr;
  if (d->resolveTex) glDeleteTextures(1, &d->resolveTex);
  d->resolveTex = 0;
  if (d->frontTex) glDeleteTextures(1, &d->frontTex);
  d->frontTex = 0;
  d->frontValid = false;
}

// Draws a child window's picture over the client area as the game sees it
// (the area the device's picture landed in, in a drawable of h rows; not the
// bars beside it), as the window system would draw a child window above the
// device's output.
bool DrawChildPicture(Device::Impl* d, int h, const plat::PictureRect& area) {
  // A window without a child picture gets nothing drawn, and the result tells Present not to count
  // one.
  const plat::ChildPictureSource* found = plat::ChildPictureFor(d->window);
  if (!found) return false;
  // A copy: the source may take itself away while it runs.
  const plat::ChildPictureSource source = *found;
  plat::ChildPicture pic;
  // A row needs four bytes per pixel: a picture 100 wide with a pitch below 400 is refused, since
  // the upload would read beyond its rows.
  if (!source(&pic) || !pic.pixels || pic.width <= 0 || pic.height <= 0 || pic.pitch < pic.width * 4) return false;
  glActiveTexture(GL_TEXTURE0 + kMaxSamplers);
  if (!d->childTex) {
    glGenTextures(1, &d->childTex);
    glBindTexture(GL_TEXTURE_2D, d->childTex);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    // A valid picture is at least 1 by 1, so zero sizes force the first upload to allocate the
    // storage.
    d->childWidth = d->childHeight = 0;
  }
  glBindTexture(GL_TEXTURE_2D, d->childTex);
  // The source changes the serial with the content. With the same size and serial, the texture
  // already holds the picture and the upload is saved.
  if (pic.width != d->childWidth || pic.height != d->childHeight || pic.serial != d->childSerial) {
    // GL wants the row length in pixels: a pitch of 1024 bytes is 256 pixels, whatever the visible
    // width. Set back to 0 afterwards, which means tightly packed rows for later uploads.
    glPixelStorei(GL_UNPACK_ROW_LENGTH, pic.pitch / 4);
    if (pic.width != d->childWidth || pic.height != d->childHeight)
      glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, pic.width, pic.height, 0, GL_BGRA, GL_UNSIGNED_BYTE, pic.pixels);
    else
      glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, pic.width, pic.height, GL_BGRA, GL_UNSIGNED_BYTE, pic.pixels);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    d->childWidth = pic.width;
    d->childHeight = pic.height;
    d->childSerial = pic.serial;
  }
  glBindFramebuffer(GL_READ_FRAMEBUFFER, d->readFbo);
  d->fboBound = false;
  glFramebufferTexture2D(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, d->childTex, 0);
  // Rows are stored top first, like the back buffer.
  glBlitFramebuffer(0, 0, pic.width, pic.height, area.x, h - area.y, area.x + area.width, h - area.y - area.height,
                    GL_COLOR_BUFFER_BIT, GL_LINEAR);
  // Deleting a texture detaches it only from framebuffers bound at that moment, so it is taken off
  // here instead of lingering on readFbo.
  glFramebufferTexture2D(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, 0, 0);
  return true;
}

// An invalid point detaches whatever was there, so a missing depth surface leaves no old one
// behind. For textures the kind is passed on as the GL target, and the level picks the mip level
// drawn into.
void Attach(GLenum point, const AttachPoint& a) {
  if (!a.valid()) {
    glFramebufferRenderbuffer(GL_DRAW_FRAMEBUFFER, point, GL_RENDERBUFFER, 0);
    return;
  }
  if (a.kind == GL_RENDERBUFFER)
    glFramebufferRenderbuffer(GL_DRAW_FRAMEBUFFER, point, GL_RENDERBUFFER, a.name);
  else
    glFramebufferTexture2D(GL_DRAW_FRAMEBUFFER, point, a.kind, a.name, a.level);
}

}  // namespace

// Puts the current colour and depth surfaces on drawFbo and says whether GL can draw into them.
// Two flags save work: fboDirty means the attachments changed, fboBound that drawFbo is still the
// bound framebuffer. Code that binds another framebuffer must clear fboBound, or later draws would
// go to the wrong place.
bool BindTargets(Device::Impl* d) {
  // A texture bound as the target takes what a loader thread's update left
  // for it before it is drawn into or read.
  if (d->rt && d->rt->store && d->rt->store->HasUnsentWrites()) d->rt->store->MakeGpuTexture();
  if (!d->fboDirty) {
    // Every draw comes here: the binding is made again only after something
    // else took the frame buffer points.
    if (!d->fboBound) {
      glBindFramebuffer(GL_FRAMEBUFFER, d->drawFbo);
      d->fboBound = true;
    }
    // The answer of the last full check. A pair that does not fit keeps failing here without being
    // reported again on every draw.
    return d->fboComplete;
  }
  glBindFramebuffer(GL_FRAMEBUFFER, d->drawFbo);
  d->fboBound = true;
  AttachPoint c = d->rt ? d->rt->Attach() : AttachPoint{};
  Attach(GL_COLOR_ATTACHMENT0, c);
  AttachPoint z = d->ds ? d->ds->Attach() : AttachPoint{};
  const FormatInfo& zi = GetFormatInfo(z.format);
  // Detach both depth points first so a change of depth kind leaves nothing behind.
  glFramebufferRenderbuffer(GL_DRAW_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER, 0);
  // A format with stencil goes to the combined point, a pure depth format to the depth point.
  if (z.valid()) Attach(zi.stencil ? GL_DEPTH_STENCIL_ATTACHMENT : GL_DEPTH_ATTACHMENT, z);
  GLenum status = glCheckFramebufferStatus(GL_DRAW_FRAMEBUFFER);
  d->fboComplete = status == GL_FRAMEBUFFER_COMPLETE;
  if (!d->fboComplete) {
    char buf[96];
    std::snprintf(buf, sizeof buf, "render target and depth surface do not fit together (GL status 0x%x)", status);
    ReportError(buf);
  }
  d->fboDirty = false;
  // The new target may have another size, so viewport and related state must be sent again.
  d->raster.valid = false;
  return d->fboComplete;
}

// Runs once on a fresh device. The order is window, context, driver abilities, objects that do not
// depend on the picture's size, the fixed vertex programs, and last Reset for everything that
// does. After a failure the destructor frees what was made so far.
HRESULT Device::Init(D3DPRESENT_PARAMETERS* params, HWND focusWindow) {
  // The device window wins over the focus window. The fallback window set by a test counts only
  // when the handle gives no SDL window.
  HWND hwnd = params->hDeviceWindow ? params->hDeviceWindow : focusWindow;
  SDL_Window* window = hwnd ? plat::GetSDLWindow(hwnd) : nullptr;
  if (!window) {
    std::lock_guard<std::mutex> lock(Hooks().mutex);
    window = Hooks().fallbackWindow;
  }
  if (!window) {
    ReportError("no window to draw into");
    return D3DERR_INVALIDCALL;
  }
  if (!(SDL_GetWindowFlags(window) & SDL_WINDOW_OPENGL)) {
    ReportError("the window was not made for OpenGL");
    return D3DERR_NOTAVAILABLE;
  }
  d->window = window;
  // These attributes count for contexts made after them, so they must come before
  // SDL_GL_CreateContext.
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
  SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
  // The window only receives finished pictures by blit; depth lives in the device's own surfaces.
  SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 0);
  d->context = SDL_GL_CreateContext(window);
  if (!d->context) {
    ReportError(std::string("no OpenGL 3.3 context: ") + SDL_GetError());
    return D3DERR_NOTAVAILABLE;
  }
  SDL_GL_MakeCurrent(window, d->context);
  if (epoxy_gl_version() < 33) {
    ReportError("OpenGL 3.3 is missing");
    return D3DERR_NOTAVAILABLE;
  }
  // Asked with the context current, so the answer is about this very context and no hidden window
  // is opened.
  if (plat::SoftwareRenderer()) {
    plat::KeepFreedMemory();
    GuardDriverFences();
  }
  // Direct3D's clip space has z from 0 to 1, GL's from -1 to 1. With clip control GL is switched
  // to Direct3D's range; without it the vertex programs carry the remapping variant kVsRemapZ.
  clipControl = epoxy_gl_version() >= 45 || epoxy_has_gl_extension("GL_ARB_clip_control");
  if (clipControl) glClipControl(GL_LOWER_LEFT, GL_ZERO_TO_ONE);
  srgbDecode = epoxy_has_gl_extension("GL_EXT_texture_sRGB_decode");
  anisotropic = epoxy_has_gl_extension("GL_EXT_texture_filter_anisotropic") ||
                epoxy_has_gl_extension("GL_ARB_texture_filter_anisotropic");
  if (anisotropic) glGetFloatv(GL_MAX_TEXTURE_MAX_ANISOTROPY_EXT, &maxAnisotropy);
  // Every interval other than immediate is treated as one picture per refresh.
  SDL_GL_SetSwapInterval(params->PresentationInterval == D3DPRESENT_INTERVAL_IMMEDIATE ? 0 : 1);

  glGenVertexArrays(1, &d->vao);
  // A core profile draws only with a vertex array bound. This one stays bound for the device's
  // life.
  glBindVertexArray(d->vao);
  glGenFramebuffers(1, &d->drawFbo);
  glGenFramebuffers(1, &d->readFbo);
  glGenFramebuffers(1, &d->resolveFbo);
  GLuint ubos[3];
  // The three uniform blocks keep fixed binding points: 0 for vertex constants, 1 for pixel
  // constants, 2 for the layer block. Only storage is reserved here; the contents follow later.
  glGenBuffers(3, ubos);
  d->vcUbo = ubos[0];
  d->pcUbo = ubos[1];
  d->layerUbo = ubos[2];
  glBindBuffer(GL_UNIFORM_BUFFER, d->vcUbo);
  glBufferData(GL_UNIFORM_BUFFER, sizeof d->vc, nullptr, GL_DYNAMIC_DRAW);
  glBindBuffer(GL_UNIFORM_BUFFER, d->pcUbo);
  glBufferData(GL_UNIFORM_BUFFER, sizeof d->pc, nullptr, GL_DYNAMIC_DRAW);
  glBindBuffer(GL_UNIFORM_BUFFER, d->layerUbo);
  glBufferData(GL_UNIFORM_BUFFER, sizeof(LayerBlock), nullptr, GL_DYNAMIC_DRAW);
  glBindBufferBase(GL_UNIFORM_BUFFER, 0, d->vcUbo);
  glBindBufferBase(GL_UNIFORM_BUFFER, 1, d->pcUbo);
  glBindBufferBase(GL_UNIFORM_BUFFER, 2, d->layerUbo);
  glGenBuffers(1, &d->upVbo);
  glBindBuffer(GL_ARRAY_BUFFER, d->upVbo);
  glBufferData(GL_ARRAY_BUFFER, kUpBufferSize, nullptr, GL_STREAM_DRAW);
  glGenBuffers(1, &d->upIbo);
  glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, d->upIbo);
  glBufferData(GL_ELEMENT_ARRAY_BUFFER, kUpBufferSize, nullptr, GL_STREAM_DRAW);
  // The index buffer binding belongs to the vertex array, and the cache must agree with it.
  d->cache.elementBuffer = d->upIbo;
  glGenSamplers(kMaxSamplers, d->samplers);
  // Sampler objects override the filter and wrap settings stored in textures. One stays on each
  // unit, so sampler states follow the unit as they do in Direct3D.
  for (int s = 0; s < kMaxSamplers; ++s) glBindSampler(static_cast<GLuint>(s), d->samplers[s]);
  // Lets the vertex program set the point size.
  glEnable(GL_PROGRAM_POINT_SIZE);
  glPointParameteri(GL_POINT_SPRITE_COORD_ORIGIN, GL_LOWER_LEFT);  // rows are stored top first
  // With GL's default of 4, a row of five one-byte pixels would be read as eight bytes. With 1,
  // rows of any width are taken as tightly packed.
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  glPixelStorei(GL_PACK_ALIGNMENT, 1);

  std::string log;
  const unsigned vsBase = clipControl ? 0u : kVsRemapZ;
  // Both forms of the fixed-function vertex program are compiled now, so a driver that rejects one
  // fails device creation rather than a draw.
  for (int i = 0; i < 2; ++i) {
    d->ffVs[i][vsBase] = CompileShader(GL_VERTEX_SHADER, VertexProgramSource(FixedVertexBody(i == 1, 0), vsBase), &log);
    if (!d->ffVs[i][vsBase]) {
      ReportError("fixed-function vertex program: " + log);
      return D3DERR_DRIVERINTERNALERROR;
    }
  }

  HRESULT hr = Reset(params);
  if (FAILED(hr)) return hr;
  return D3D_OK;
}

// On failure the new device is released, which runs its destructor and frees any context Init
// made. The out pointer is written only on success.
HRESULT CreateGLDevice(D3DPRESENT_PARAMETERS* params, HWND focusWindow, IDirect3DDevice9** device) {
  auto* dev = new Device();
  HRESULT hr = dev->Init(params, focusWindow);
  if (FAILED(hr)) {
    dev->Release();
    return hr;
  }
  *device = dev;
  return D3D_OK;
}

// The capabilities are fixed values, so the adapter can report them before a device exists. A
// device then puts in its real anisotropy.
void FillCaps(D3DCAPS9* caps) {
  std::memset(caps, 0, sizeof *caps);
  caps->DeviceType = D3DDEVTYPE_HAL;
  caps->PresentationIntervals = D3DPRESENT_INTERVAL_IMMEDIATE | D3DPRESENT_INTERVAL_ONE;
  caps->TextureCaps = D3DPTEXTURECAPS_MIPMAP | D3DPTEXTURECAPS_CUBEMAP | D3DPTEXTURECAPS_MIPCUBEMAP;
  // The same limit that Reset and the surface creation functions enforce.
  caps->MaxTextureWidth = caps->MaxTextureHeight = 8192;
  caps->MaxAnisotropy = 16;
  caps->MaxTextureBlendStages = 4;
  caps->MaxSimultaneousTextures = 8;
  caps->MaxPointSize = 256.0f;
  caps->MaxPrimitiveCount = 0xffffff;
  caps->MaxVertexIndex = 0xffffff;
  caps->MaxStreams = kMaxStreams;
  caps->MaxStreamStride = 255;
  caps->VertexShaderVersion = D3DVS_VERSION(2, 0);
  caps->MaxVertexShaderConst = kVertexConstantRegisters;
  caps->PixelShaderVersion = D3DPS_VERSION(2, 0);
  caps->NumSimultaneousRTs = 1;
  std::lock_guard<std::mutex> lock(Hooks().mutex);
  // Test overrides; a version of 0 leaves the value above in place.
  if (Hooks().vsVersion) caps->VertexShaderVersion = Hooks().vsVersion;
  if (Hooks().psVersion) caps->PixelShaderVersion = Hooks().psVersion;
}

// ---------------------------------------------------------------------------
// Cooperative level, reset, present

HRESULT Device::TestCooperativeLevel() {
  {
    std::lock_guard<std::mutex> lock(Hooks().mutex);
    // A forced level is taken over once. While forcedLost is set the focus check below is skipped,
    // so a simulated loss is not ended by the real window's state; a successful Reset clears it.
    if (Hooks().forcePending) {
      d->state = Hooks().forcedLevel;
      d->forcedLost = Hooks().forcedLevel != D3D_OK;
      Hooks().forcePending = false;
    }
  }
  // Without a display (headless runs) there is no focus to lose.
  if (!d->forcedLost && !d->params.Windowed && plat::HasDisplay()) {
    // A full-screen device goes from OK to lost when its window is minimised or loses focus, and
    // from lost to not-reset once it is back. It stays not-reset until Reset succeeds.
    Uint32 flags = SDL_GetWindowFlags(d->window);
    bool away = (flags & SDL_WINDOW_MINIMIZED) || !(flags & SDL_WINDOW_INPUT_FOCUS);
    if (away)
      d->state = D3DERR_DEVICELOST;
    else if (d->state == D3DERR_DEVICELOST)
      d->state = D3DERR_DEVICENOTRESET;
  }
  return d->state;
}

// Checks the whole request first and only then tears down, so a refused Reset leaves the old back
// buffer, bindings and states in use. It also serves Init, which relies on it for the first back
// buffer.
HRESULT Device::Reset(D3DPRESENT_PARAMETERS* params) {
  if (RefusedOffThread("Reset")) return D3DERR_INVALIDCALL;
  FlushUpBatch(d);
  if (!params) return D3DERR_INVALIDCALL;
  // A lost device cannot be reset yet. The game asks TestCooperativeLevel until that says
  // not-reset, then comes here.
  if (d->state == D3DERR_DEVICELOST) return D3DERR_DEVICELOST;
  SDL_GL_MakeCurrent(d->window, d->context);
  RunDeletes(d);
  // As in Direct3D 9, the game must first release its default-pool resources.
  int live = LiveDefault();
  if (live > 0) {
    ReportError("Reset refused: " + std::to_string(live) + " default-pool resources are still alive");
    return D3DERR_INVALIDCALL;
  }
  // Defaults are filled into a copy; the caller's record is not changed.
  D3DPRESENT_PARAMETERS p = *params;
  // Each missing dimension is taken from the window on its own: a request of 800 by 0 in a window
  // 600 high gives 800x600. The fixed sizes serve a window that reports none.
  if (p.BackBufferWidth == 0 || p.BackBufferHeight == 0) {
    int w = 0, h = 0;
    SDL_GetWindowSize(d->window, &w, &h);
    if (p.BackBufferWidth == 0) p.BackBufferWidth = static_cast<UINT>(w > 0 ? w : 640);
    if (p.BackBufferHeight == 0) p.BackBufferHeight = static_cast<UINT>(h > 0 ? h : 480);
  }
  if (p.BackBufferWidth > 8192 || p.BackBufferHeight > 8192) {
    ReportError("back buffer too large");
    return D3DERR_INVALIDCALL;
  }
  if (p.BackBufferFormat == D3DFMT_UNKNOWN) p.BackBufferFormat = D3DFMT_X8R8G8B8;
  const FormatInfo& bf = GetFormatInfo(p.BackBufferFormat);
  if (!bf.known || bf.depth || bf.compressed) {
    ReportError("back-buffer format not supported: " + std::to_string(p.BackBufferFormat));
    return D3DERR_INVALIDCALL;
  }
  if (p.EnableAutoDepthStencil) {
    const FormatInfo& df = GetFormatInfo(p.AutoDepthStencilFormat);
    if (!df.known || !df.depth) {
      ReportError("depth format not supported: " + std::to_string(p.AutoDepthStencilFormat));
      return D3DERR_INVALIDCALL;
    }
  }
  if (p.BackBufferCount == 0) p.BackBufferCount = 1;
  // Release everything bound, as a reset returns all state to its defaults.
  for (auto& t : d->textures) Assign<IDirect3DBaseTexture9>(t, nullptr);
  // The same for the vertex streams, whose offset and stride go back to zero with them.
  for (auto& s : d->streams) {
    Assign<VertexBuffer>(s.vb, nullptr);
    s.offset = s.stride = 0;
  }
  Assign<IndexBuffer>(d->ib, nullptr);
  Assign<VertexDeclaration>(d->decl, nullptr);
  Assign<VertexShader>(d->vs, nullptr);
  Assign<PixelShader>(d->ps, nullptr);
  d->fvf = 0;
  DestroyBackBuffer(d);
  d->params = p;
  if (!CreateBackBuffer(d, this)) {
    ReportError("the back buffer could not be made");
    return D3DERR_OUTOFVIDEOMEMORY;
  }
  // Comes after the bindings are gone and the new targets exist; it also marks derived state
  // dirty.
  SetDefaults(d, p.EnableAutoDepthStencil != 0);
  // The emptied cache claims nothing about GL's bindings, so the next draw makes them anew. ~0u
  // matches no index buffer, not even none.
  d->cache = Impl::Cache{};
  d->cache.elementBuffer = ~0u;
  d->scissor = {0, 0, static_cast<LONG>(p.BackBufferWidth), static_cast<LONG>(p.BackBufferHeight)};
  // Full screen keeps the desktop's mode: the picture keeps the game's mode
  // and is scaled into whatever the window system gives (Present), and the
  // window reports the picture's size to the game (layout and mouse). The
  // picture is fitted into the size SDL reports, so the window must have it
  // even where no window manager gives it that size.
  if (plat::HasDisplay()) {
    SDL_SetWindowFullscreen(d->window, p.Windowed ? 0 : SDL_WINDOW_FULLSCREEN_DESKTOP);
    plat::PlaceUnmanagedWindow(d->window);
  }
  plat::SetWindowPictureSize(d->window, static_cast<int>(p.BackBufferWidth), static_cast<int>(p.BackBufferHeight));
  SDL_GL_SetSwapInterval(p.PresentationInterval == D3DPRESENT_INTERVAL_IMMEDIATE ? 0 : 1);
  // Ends the not-reset state and a forced loss. A scene left open is dropped, so BeginScene works
  // again.
  d->state = D3D_OK;
  d->forcedLost = false;
  d->inScene = false;
  return D3D_OK;
}

namespace {
// The back buffer as a single-sample texture (resolving multisampling).
GLuint ResolvedBackBuffer(Device::Impl* d) {
  // Without multisampling the back buffer is already a texture and costs nothing here.
  if (d->backBuffer->texture) return d->backBuffer->texture;
  glBindFramebuffer(GL_READ_FRAMEBUFFER, d->readFbo);
  d->fboBound = false;
  glFramebufferRenderbuffer(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, d->backBuffer->renderbuffer);
  glBindFramebuffer(GL_DRAW_FRAMEBUFFER, d->resolveFbo);
  d->fboBound = false;
  glFramebufferTexture2D(GL_DRAW_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, d->resolveTex, 0);
  GLint w = static_cast<GLint>(d->backBuffer->width), h = static_cast<GLint>(d->backBuffer->height);
  // A blit obeys the scissor and may convert to sRGB. Both are switched off so that the whole
  // picture is copied with its bytes unchanged.
  glDisable(GL_SCISSOR_TEST);
  glDisable(GL_FRAMEBUFFER_SRGB);
  // GL resolves samples only between rectangles of equal size, so scaling to the window must wait
  // for a later blit.
  glBlitFramebuffer(0, 0, w, h, 0, 0, w, h, GL_COLOR_BUFFER_BIT, GL_NEAREST);
  // The scissor and sRGB switches were changed behind the cache, and other framebuffers are bound
  // now.
  d->raster.valid = false;
  d->fboDirty = true;
  return d->resolveTex;
}
}  // namespace

// Shows the back buffer in the window and keeps it as the front picture. The source and target
// rectangles, the window and the region are ignored. Gathered triangles are drawn first, so they
// belong to this frame.
HRESULT Device::Present(const RECT*, const RECT*, HWND, const void*) {
  if (RefusedOffThread("Present")) return D3DERR_INVALIDCALL;
  FlushUpBatch(d);
  HRESULT level = TestCooperativeLevel();
  // Present reports a device awaiting its reset as lost; the difference is told by
  // TestCooperativeLevel.
  if (level != D3D_OK) return level == D3DERR_DEVICENOTRESET ? D3DERR_DEVICELOST : level;
  RunDeletes(d);
  // Nothing was drawn: the window and the front picture keep the last one
  // shown, and the copy into them (the costliest GL work left) is saved.
  if (DrawsSkipped()) return D3D_OK;
  GLuint tex = ResolvedBackBuffer(d);
  // The front picture takes the presented texture by exchange where nothing
  // needs the back buffer's pixels afterwards: the resolve texture is scratch,
  // and after a discarding or flipping present the back buffer's contents are
  // not defined (a flip leaves the picture shown before, which is what the
  // exchange gives). Only a copying present keeps the back buffer and pays for
  // a full copy. On the software rasterizer the copy costs as much as a
  // full-screen draw.
  const bool multisampled = d->backBuffer->texture == 0;
  if (d->frontTex && (multisampled || d->params.SwapEffect != D3DSWAPEFFECT_COPY)) {
    // With back texture A and front texture B, afterwards A is the front picture and B is drawn
    // into next. fboDirty, set on the ways out below, makes BindTargets attach B.
    std::swap(multisampled ? d->resolveTex : d->backBuffer->texture, d->frontTex);
    tex = d->frontTex;
    d->frontValid = true;
  }
  glBindFramebuffer(GL_READ_FRAMEBUFFER, d->readFbo);
  d->fboBound = false;
  glFramebufferTexture2D(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, tex, 0);
  // True only for a copying present without multisampling, as the exchange above made the two
  // equal otherwise.
  if (d->frontTex && tex != d->frontTex) {
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, d->resolveFbo);
    d->fboBound = false;
    glFramebufferTexture2D(GL_DRAW_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, d->frontTex, 0);
    glDisable(GL_SCISSOR_TEST);
    glDisable(GL_FRAMEBUFFER_SRGB);
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    const GLint fw = static_cast<GLint>(d->backBuffer->width), fh = static_cast<GLint>(d->backBuffer->height);
    glBlitFramebuffer(0, 0, fw, fh, 0, 0, fw, fh, GL_COLOR_BUFFER_BIT, GL_NEAREST);
    d->frontValid = true;
  }
  // Framebuffer 0 is the window itself.
  glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
  d->fboBound = false;
  int w = 0, h = 0;
  // The size in pixels, which on a high-density display can exceed the window's size.
  SDL_GL_GetDrawableSize(d->window, &w, &h);
  // The front picture was already taken above, so GetFrontBufferData stays right even with the
  // window gone.
  if (w <= 0 || h <= 0) {
    d->raster.valid = false;
    d->fboDirty = true;
    return D3D_OK;  // nothing of the window to show the picture in
  }
  // Whatever the last draw left in the scissor and colour mask would also limit the clear below.
  glDisable(GL_SCISSOR_TEST);
  glDisable(GL_FRAMEBUFFER_SRGB);
  glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
  // GL counts window rows from the bottom, so row fit.y from the top is h - fit.y. The blit passes
  // the larger y first, which turns the picture over while copying.
  GLint bw = static_cast<GLint>(d->backBuffer->width), bh = static_cast<GLint>(d->backBuffer->height);
  // The picture keeps its aspect in a window of another shape: black bars
  // fill the rest (the mouse maps through the same fit, plat::WindowToPicture).
  const plat::PictureRect fit = plat::FitPicture(bw, bh, w, h);
  // The bars come from clearing the whole window before the picture goes over it. A 1024x768
  // picture in a 1920x1080 window becomes 1440x1080 and leaves 480 columns black.
  if (fit.width != w || fit.height != h) {
    glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
  }
  // The back buffer holds its top row first; the window wants it last.
  glBlitFramebuffer(0, 0, bw, bh, fit.x, h - fit.y, fit.x + fit.width, h - fit.y - fit.height, GL_COLOR_BUFFER_BIT,
                    (bw == fit.width && bh == fit.height) ? GL_NEAREST : GL_LINEAR);
  glFramebufferTexture2D(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, 0, 0);
  // Needs the window still bound as the draw framebuffer, and comes after the main picture so that
  // it lies on top.
  if (DrawChildPicture(d, h, fit)) ++childPicturesShown;
  bool keep = false;
  {
    std::lock_guard<std::mutex> lock(Hooks().mutex);
    keep = Hooks().keepWindowPictures;
  }
  // Read before the swap, because the window's back buffer is undefined after it. GL delivers the
  // bottom row first; the loop turns that round, so row 0 of windowPicture comes from row h - 1.
  if (keep) {
    std::vector<std::uint32_t> rows(static_cast<std::size_t>(w) * static_cast<std::size_t>(h));
    glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    d->fboBound = false;
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    glReadPixels(0, 0, w, h, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV, rows.data());
    windowPicture.resize(rows.size());
    for (int y = 0; y < h; ++y)
      std::copy_n(rows.data() + static_cast<std::size_t>(h - 1 - y) * w, w,
                  windowPicture.data() + static_cast<std::size_t>(y) * w);
    windowPictureWidth = w;
    windowPictureHeight = h;
  }
  SDL_GL_SwapWindow(d->window);
  // The blits changed framebuffers, scissor and masks directly, so the next draw must set them all
  // again.
  d->raster.valid = false;
  d->fboDirty = true;
  return D3D_OK;
}

// Unlike the adapter's answer, this one knows the context: anisotropy is the driver's real
// maximum, or 1 without the extension.
HRESULT Device::GetDeviceCaps(D3DCAPS9* caps) {
  if (!caps) return D3DERR_INVALIDCALL;
  FillCaps(caps);
  caps->MaxAnisotropy = anisotropic ? static_cast<DWORD>(maxAnisotropy) : 1;
  return D3D_OK;
}

UINT Device::GetAvailableTextureMem() {
  std::uint64_t total = 0, free = 0;
  // The result has 32 bits: 8 GiB free would wrap round to 0, so larger amounts are capped.
  // Without a figure, or with none free, 512 MiB is reported.
  if (plat::QueryVideoMemoryBytes(&total, &free) && free) return static_cast<UINT>(std::min<std::uint64_t>(free, 0xfff00000u));
  return 512u << 20;
}

HRESULT Device::EvictManagedResources() {
  if (RefusedOffThread("EvictManagedResources")) return D3DERR_INVALIDCALL;
  FlushUpBatch(d);
  // Evicted stores may lose their GL textures, so no remembered binding may survive.
  for (auto& t : d->cache.boundTex) t = 0;
  // Held for the whole walk, so no store can join or leave meanwhile. Evict must not call Track,
  // which takes the same mutex.
  std::lock_guard<std::mutex> lock(d->managedMutex);
  for (TextureStore* t : d->managedTextures) t->Evict();
  for (BufferStore* b : d->managedBuffers) b->Evict();
  d->cache.attribKey[0] = 0;
  d->cache.elementBuffer = ~0u;
  return D3D_OK;
}

HRESULT Device::BeginScene() {
  // Scenes do not nest: a second BeginScene needs an EndScene first.
  if (d->inScene) return D3DERR_INVALIDCALL;
  d->inScene = true;
  return D3D_OK;
}

HRESULT Device::EndScene() {
  if (RefusedOffThread("EndScene")) return D3DERR_INVALIDCALL;
  FlushUpBatch(d);
  if (!d->inScene) return D3DERR_INVALIDCALL;
  d->inScene = false;
  // Hands the scene's commands to the driver without waiting for them.
  glFlush();
  return D3D_OK;
}

// ---------------------------------------------------------------------------
// Targets, viewport, clear

void ApplyViewport(Device::Impl* d) {
  // Sends viewport and depth range only if they differ from what GL last got. The y value needs no
  // turning, since targets keep their top row first. The valid flag is not set here, as this
  // covers just part of the raster state.
  auto& r = d->raster;
  const D3DVIEWPORT9& v = d->viewport;
  if (!r.valid || std::memcmp(&r.vp, &v, sizeof v) != 0) {
    glViewport(static_cast<GLint>(v.X), static_cast<GLint>(v.Y), static_cast<GLsizei>(v.Width),
               static_cast<GLsizei>(v.Height));
    glDepthRange(v.MinZ, v.MaxZ);
    r.vp = v;
  }
}

// Clears colour, depth and stencil, each only if asked for and present, within the viewport and
// the given rectangles. It changes GL's masks and scissor directly and so ends by marking the
// raster cache invalid.
HRESULT Device::Clear(DWORD count, const D3DRECT* rects, DWORD flags, D3DCOLOR color, float z, DWORD stencil) {
  if (RefusedOffThread("Clear")) return D3DERR_INVALIDCALL;
  FlushUpBatch(d);
  if (count && !rects) return D3DERR_INVALIDCALL;
  if (DrawsSkipped()) return D3D_OK;
  RunDeletes(d);
  if (!BindTargets(d)) return D3DERR_INVALIDCALL;
  ApplyViewport(d);
  GLbitfield mask = 0;
  if (flags & D3DCLEAR_TARGET) {
    float c[4];
    ColorToFloats(color, c);
    glClearColor(c[0], c[1], c[2], c[3]);
    // glClear obeys the write masks, so a mask left by an earlier draw would keep channels from
    // being cleared. Depth and stencil open theirs below for the same reason.
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    mask |= GL_COLOR_BUFFER_BIT;
  }
  const FormatInfo& zi = GetFormatInfo(d->ds ? d->ds->format : D3DFMT_UNKNOWN);
  if ((flags & D3DCLEAR_ZBUFFER) && d->ds) {
    glClearDepth(std::clamp(z, 0.0f, 1.0f));
    glDepthMask(GL_TRUE);
    mask |= GL_DEPTH_BUFFER_BIT;
  }
  if ((flags & D3DCLEAR_STENCIL) && d->ds && zi.stencil) {
    glClearStencil(static_cast<GLint>(stencil & 0xff));
    glStencilMask(0xff);
    mask |= GL_STENCIL_BUFFER_BIT;
  }
  // For example a depth clear without a depth surface: nothing to do, and no error.
  if (!mask) return D3D_OK;
  // Direct3D clears the viewport only (and inside it the given rectangles).
  glDisable(GL_FRAMEBUFFER_SRGB);
  glEnable(GL_SCISSOR_TEST);
  const D3DVIEWPORT9& v = d->viewport;
  LONG vx0 = static_cast<LONG>(v.X), vy0 = static_cast<LONG>(v.Y);
  LONG vx1 = vx0 + static_cast<LONG>(v.Width), vy1 = vy0 + static_cast<LONG>(v.Height);
  // Cuts a rectangle to the viewport: with a viewport from x 100 to 300, one from 50 to 150 clears
  // 100 to 150. If nothing is left, nothing is cleared.
  auto clearRect = [&](LONG x0, LONG y0, LONG x1, LONG y1) {
    x0 = std::max(x0, vx0);
    y0 = std::max(y0, vy0);
    x1 = std::min(x1, vx1);
    y1 = std::min(y1, vy1);
    if (x1 <= x0 || y1 <= y0) return;
    glScissor(x0, y0, x1 - x0, y1 - y0);
    glClear(mask);
  };
  if (count == 0)
    clearRect(vx0, vy0, vx1, vy1);
  else
    for (DWORD i = 0; i < count; ++i) clearRect(rects[i].x1, rects[i].y1, rects[i].x2, rects[i].y2);
  d->raster.valid = false;
  return D3D_OK;
}

HRESULT Device::SetViewport(const D3DVIEWPORT9* viewport) {
  if (RefusedOffThread("SetViewport")) return D3DERR_INVALIDCALL;
  if (!viewport) return D3DERR_INVALIDCALL;
  UINT w = d->rt ? d->rt->width : 0, h = d->rt ? d->rt->height : 0;
  // An empty viewport, or one reaching past the current target, is refused and the old one stays.
  if (viewport->Width == 0 || viewport->Height == 0 || viewport->X + viewport->Width > w ||
      viewport->Y + viewport->Height > h) {
    ReportError("viewport outside the render target");
    return D3DERR_INVALIDCALL;
  }
  // Gathered triangles were meant for the old viewport, so they are drawn before it changes. An
  // identical viewport keeps the batch growing.
  if (std::memcmp(&d->viewport, viewport, sizeof *viewport) != 0) FlushUpBatch(d);
  d->viewport = *viewport;
  return D3D_OK;
}

HRESULT Device::GetViewport(D3DVIEWPORT9* viewport) {
  if (!viewport) return D3DERR_INVALIDCALL;
  *viewport = d->viewport;
  return D3D_OK;
}

HRESULT Device::SetScissorRect(const RECT* rect) {
  if (RefusedOffThread("SetScissorRect")) return D3DERR_INVALIDCALL;
  // Triangles gathered under the old rectangle are drawn with it.
  FlushUpBatch(d);
  if (!rect) return D3DERR_INVALIDCALL;
  d->scissor = *rect;
  return D3D_OK;
}

// Besides the target this resets viewport and scissor to the whole surface, as Direct3D 9 does. A
// caller who wants its own must set them afterwards, or put them back as GetRenderTargetData does.
HRESULT Device::SetRenderTarget(DWORD index, IDirect3DSurface9* surface) {
  if (RefusedOffThread("SetRenderTarget")) return D3DERR_INVALIDCALL;
  FlushUpBatch(d);
  if (index != 0) {
    ReportError("only one render target is supported");
    return D3DERR_INVALIDCALL;
  }
  if (!surface) return D3DERR_INVALIDCALL;
  auto* s = static_cast<Surface*>(surface);
  // The surface needs something GL can attach, and a colour format.
  if (!s->Attach().valid() || GetFormatInfo(s->format).depth) {
    ReportError("surface cannot be a render target");
    return D3DERR_INVALIDCALL;
  }
  Assign(d->rt, s);
  d->fboDirty = true;
  d->viewport = {0, 0, s->width, s->height, 0.0f, 1.0f};
  d->scissor = {0, 0, static_cast<LONG>(s->width), static_cast<LONG>(s->height)};
  return D3D_OK;
}

HRESULT Device::GetRenderTarget(DWORD index, IDirect3DSurface9** surface) {
  if (!surface || index != 0) return D3DERR_INVALIDCALL;
  *surface = d->rt;
  // The caller gets its own reference and must release it.
  if (d->rt) d->rt->AddRef();
  return d->rt ? D3D_OK : D3DERR_NOTFOUND;
}

// Null is allowed and means drawing without depth. Whether the surface fits the colour target is
// found out by BindTargets, because the game may change the two one after the other.
HRESULT Device::SetDepthStencilSurface(IDirect3DSurface9* surface) {
  if (RefusedOffThread("SetDepthStencilSurface")) return D3DERR_INVALIDCALL;
  FlushUpBatch(d);
  auto* s = static_cast<Surface*>(surface);
  if (s && !GetFormatInfo(s->format).depth) {
    ReportError("surface is no depth surface");
    return D3DERR_INVALIDCALL;
  }
  Assign(d->ds, s);
  d->fboDirty = true;
  return D3D_OK;
}

HRESULT Device::GetDepthStencilSurface(IDirect3DSurface9** surface) {
  if (!surface) return D3DERR_INVALIDCALL;
  *surface = d->ds;
  if (d->ds) d->ds->AddRef();
  return d->ds ? D3D_OK : D3DERR_NOTFOUND;
}

HRESULT Device::GetBackBuffer(UINT swapChain, UINT index, D3DBACKBUFFER_TYPE, IDirect3DSurface9** surface) {
  if (!surface || swapChain != 0 || index != 0) return D3DERR_INVALIDCALL;
  *surface = d->backBuffer;
  // The caller's reference; the device keeps its own.
  d->backBuffer->AddRef();
  return D3D_OK;
}

// Reads part of the current render target as four bytes per pixel in the order blue, green, red,
// alpha, without gaps between rows, so the buffer needs w * h * 4 bytes. Targets are stored top
// row first, so y counts from the top and the rows arrive in that order.
bool Device::ReadPixels(int x, int y, int w, int h, void* pixels) {
  if (RefusedOffThread("ReadPixels")) return false;
  FlushUpBatch(d);
  if (!OnMainThread() || !d->rt || w <= 0 || h <= 0 || x < 0 || y < 0 ||
      static_cast<UINT>(x + w) > d->rt->width || static_cast<UINT>(y + h) > d->rt->height)
    return false;
  // GL cannot read a multisampled buffer directly; the resolved copy is read instead.
  if (d->rt == d->backBuffer && !d->backBuffer->texture) {
    GLuint tex = ResolvedBackBuffer(d);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, d->readFbo);
    d->fboBound = false;
    glFramebufferTexture2D(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, tex, 0);
  } else {
    // Makes sure drawFbo really carries the current target before it is read.
    if (!BindTargets(d)) return false;
    glBindFramebuffer(GL_READ_FRAMEBUFFER, d->drawFbo);
    d->fboBound = false;
  }
  glReadPixels(x, y, w, h, GL_BGRA, GL_UNSIGNED_BYTE, pixels);
  glBindFramebuffer(GL_READ_FRAMEBUFFER, d->drawFbo);
  d->fboBound = false;
  return glGetError() == GL_NO_ERROR;
}

// Reads by making the source the render target for a moment, so it can use ReadPixels. The
// destination must be a system-memory surface of equal size with four bytes per pixel.
HRESULT Device::GetRenderTargetData(IDirect3DSurface9* renderTarget, IDirect3DSurface9* destination) {
  if (RefusedOffThread("GetRenderTargetData")) return D3DERR_INVALIDCALL;
  FlushUpBatch(d);
  auto* src = static_cast<Surface*>(renderTarget);
  auto* dst = static_cast<Surface*>(destination);
  if (!src || !dst || dst->kind != Surface::Kind::SystemMemory || src->width != dst->width ||
      src->height != dst->height || GetFormatInfo(dst->format).bytesPerPixel != 4) {
    ReportError("GetRenderTargetData needs a system-memory surface of the target's size");
    return D3DERR_INVALIDCALL;
  }
  // Reading back must not disturb the targets, viewport or scissor of the caller.
  Surface* saved = d->rt;
  // Without this reference, switching targets could drop the last one and destroy the surface that
  // is to be put back.
  saved->AddRef();
  D3DVIEWPORT9 vp = d->viewport;
  RECT scissor = d->scissor;
  bool ok = SUCCEEDED(SetRenderTarget(0, src));
  if (ok) ok = ReadPixels(0, 0, static_cast<int>(src->width), static_cast<int>(src->height), dst->memory.data());
  SetRenderTarget(0, saved);
  saved->Release();
  // Putting the target back reset both to its full size, so the caller's values are restored after
  // it.
  d->viewport = vp;
  d->scissor = scissor;
  return ok ? D3D_OK : D3DERR_INVALIDCALL;
}

HRESULT Device::GetFrontBufferData(UINT swapChain, IDirect3DSurface9* destination) {
  if (RefusedOffThread("GetFrontBufferData")) return D3DERR_INVALIDCALL;
  FlushUpBatch(d);
  auto* dst = static_cast<Surface*>(destination);
  if (swapChain != 0 || !dst || dst->kind != Surface::Kind::SystemMemory ||
      GetFormatInfo(dst->format).bytesPerPixel != 4)
    return D3DERR_INVALIDCALL;
  // The last presented picture, not the frame being drawn; black before the
  // first present.
  std::fill(dst->memory.begin(), dst->memory.end(), 0);
  if (!d->frontValid || !d->frontTex) return D3D_OK;
  glBindFramebuffer(GL_READ_FRAMEBUFFER, d->readFbo);
  d->fboBound = false;
  glFramebufferTexture2D(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, d->frontTex, 0);
  // Sizes may differ: the common part is copied and the rest stays black.
  UINT w = std::min(dst->width, d->backBuffer->width), h = std::min(dst->height, d->backBuffer->height);
  // Makes GL step by the destination's rows. For an 800 wide picture in a 1024 wide surface, rows
  // start 4096 bytes apart instead of 3200.
  glPixelStorei(GL_PACK_ROW_LENGTH, static_cast<GLint>(dst->width));
  glReadPixels(0, 0, static_cast<GLsizei>(w), static_cast<GLsizei>(h), GL_BGRA, GL_UNSIGNED_BYTE, dst->memory.data());
  glPixelStorei(GL_PACK_ROW_LENGTH, 0);
  glBindFramebuffer(GL_READ_FRAMEBUFFER, d->drawFbo);
  d->fboBound = false;
  d->fboDirty = true;
  return D3D_OK;
}

// ---------------------------------------------------------------------------
// Resource creation

HRESULT Device::CreateTexture(UINT width, UINT height, UINT levels, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                              IDirect3DTexture9** texture, void*) {
  if (!texture) return D3DERR_INVALIDCALL;
  *texture = nullptr;
  // Sizes, format and pool are judged by the store's Init. If it refuses, the half-made texture is
  // released and the caller sees null.
  auto* t = new Texture(this, width, height, levels, usage, format, pool);
  if (!t->store.Init()) {
    t->Release();
    return D3DERR_INVALIDCALL;
  }
  *texture = t;
  return D3D_OK;
}

HRESULT Device::CreateCubeTexture(UINT edge, UINT levels, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                                  IDirect3DCubeTexture9** texture, void*) {
  if (!texture) return D3DERR_INVALIDCALL;
  *texture = nullptr;
  auto* t = new CubeTexture(this, edge, levels, usage, format, pool);
  if (!t->store.Init()) {
    t->Release();
    return D3DERR_INVALIDCALL;
  }
  *texture = t;
  return D3D_OK;
}

HRESULT Device::CreateVertexBuffer(UINT length, DWORD usage, DWORD fvf, D3DPOOL pool, IDirect3DVertexBuffer9** buffer,
                                   void*) {
  if (!buffer) return D3DERR_INVALIDCALL;
  *buffer = nullptr;
  // The limit is 256 MiB; a length of zero is refused too.
  if (length == 0 || length > (256u << 20)) {
    ReportError("vertex buffer size refused: " + std::to_string(length));
    return D3DERR_INVALIDCALL;
  }
  // Any thread may create a buffer of any pool: the GL buffer is made from
  // the CPU copy on the device thread when a draw first uses it.
  *buffer = new VertexBuffer(this, length, usage, fvf, pool);
  return D3D_OK;
}

HRESULT Device::CreateIndexBuffer(UINT length, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                                  IDirect3DIndexBuffer9** buffer, void*) {
  if (!buffer) return D3DERR_INVALIDCALL;
  *buffer = nullptr;
  // Only 16-bit and 32-bit indices exist.
  if (format != D3DFMT_INDEX16 && format != D3DFMT_INDEX32) {
    ReportError("index buffer of unknown format " + std::to_string(format));
    return D3DERR_INVALIDCALL;
  }
  if (length == 0 || length > (256u << 20)) {
    ReportError("index buffer size refused: " + std::to_string(length));
    return D3DERR_INVALIDCALL;
  }
  *buffer = new IndexBuffer(this, length, usage, format, pool);
  return D3D_OK;
}

namespace {
// Shared by render targets and depth surfaces; the format's depth flag must match the kind asked
// for. The out pointer is null after every failure that follows.
HRESULT MakeGpuSurface(Device* dev, Surface::Kind kind, UINT width, UINT height, D3DFORMAT format,
                       D3DMULTISAMPLE_TYPE ms, IDirect3DSurface9** surface) {
  if (!surface) return D3DERR_INVALIDCALL;
  *surface = nullptr;
  const FormatInfo& info = GetFormatInfo(format);
  bool depth = kind == Surface::Kind::DepthStencil;
  if (!info.known || info.compressed || info.depth != depth) {
    ReportError("surface of unsupported format " + std::to_string(format));
    return D3DERR_INVALIDCALL;
  }
  if (width == 0 || height == 0 || width > 8192 || height > 8192) {
    ReportError("surface size refused");
    return D3DERR_INVALIDCALL;
  }
  auto* s = new Surface(dev, kind, width, height, format, D3DPOOL_DEFAULT, ms);
  // Made by a loader thread, the storage waits for the device thread's first use.
  if (dev->OnMainThread()) s->MakeStorage();
  *surface = s;
  return D3D_OK;
}
}  // namespace

HRESULT Device::CreateRenderTarget(UINT width, UINT height, D3DFORMAT format, D3DMULTISAMPLE_TYPE ms, DWORD, BOOL,
                                   IDirect3DSurface9** surface, void*) {
  return MakeGpuSurface(this, Surface::Kind::RenderTarget, width, height, format, ms, surface);
}

HRESULT Device::CreateDepthStencilSurface(UINT width, UINT height, D3DFORMAT format, D3DMULTISAMPLE_TYPE ms, DWORD,
                                          BOOL, IDirect3DSurface9** surface, void*) {
  bool refused = false;
  {
    // Applies the same restriction the adapter reports, so a format it called unavailable cannot
    // be created here either.
    std::lock_guard<std::mutex> lock(Hooks().mutex);
    refused = Hooks().restrictDepth &&
              std::find(Hooks().depthFormats.begin(), Hooks().depthFormats.end(), format) == Hooks().depthFormats.end();
  }
  if (refused) {
    // This path does not reach MakeGpuSurface, so the out pointer is cleared here.
    if (surface) *surface = nullptr;
    ReportError("depth format not available: " + std::to_string(format));
    return D3DERR_NOTAVAILABLE;
  }
  return MakeGpuSurface(this, Surface::Kind::DepthStencil, width, height, format, ms, surface);
}

HRESULT Device::CreateOffscreenPlainSurface(UINT width, UINT height, D3DFORMAT format, D3DPOOL pool,
                                            IDirect3DSurface9** surface, void*) {
  if (!surface) return D3DERR_INVALIDCALL;
  *surface = nullptr;
  const FormatInfo& info = GetFormatInfo(format);
  if (!info.known || info.depth || width == 0 || height == 0 || width > 8192 || height > 8192) {
    ReportError("plain surface refused (format " + std::to_string(format) + ")");
    return D3DERR_INVALIDCALL;
  }
  if (pool == D3DPOOL_DEFAULT) pool = D3DPOOL_SYSTEMMEM;  // the layer keeps plain surfaces in memory
  auto* s = new Surface(this, Surface::Kind::SystemMemory, width, height, format, pool, D3DMULTISAMPLE_NONE);
  // The pixels start as zero, sized from the format's row pitch and row count. Surfaces made here
  // are the kind GetRenderTargetData and GetFrontBufferData accept.
  s->memory.assign(static_cast<size_t>(LevelPitch(info, width)) * LevelRows(info, height), 0);
  *surface = s;
  return D3D_OK;
}

HRESULT Device::UpdateTexture(IDirect3DBaseTexture9* source, IDirect3DBaseTexture9* destination) {
  // The gathered user-pointer triangles are the device thread's: only there
  // are they drawn before the texels change under them. A loader thread
  // (the race's fills the environment cubes so) must leave the list alone:
  // it would draw it without the context, and emptying it under the device
  // thread's appends left that thread writing into the list's freed storage.
  if (OnMainThread()) FlushUpBatch(d);
  // Both textures need equal faces, format and top-level size, and the source must have its CPU
  // copy. Level counts may differ: with 10 and 4 levels the first 4 are copied.
  TextureStore* src = StoreOf(source);
  TextureStore* dst = StoreOf(destination);
  if (!src || !dst || src->faces_ != dst->faces_ || src->format_ != dst->format_ || src->width_ != dst->width_ ||
      src->height_ != dst->height_ || !src->HasCpuCopy()) {
    ReportError("UpdateTexture between textures of different shape");
    return D3DERR_INVALIDCALL;
  }
  // Into a render target on a loader thread the texels wait in the texture
  // for the device thread's next use of it (the race's environment cube).
  dst->CopyLevelsFrom(*src, std::min(src->levels_, dst->levels_));
  return D3D_OK;
}

// ---------------------------------------------------------------------------
// State setters

HRESULT Device::SetTransform(D3DTRANSFORMSTATETYPE state, const D3DMATRIX* m) {
  // The pattern of the setters here: the same value returns at once, a new one first draws the
  // gathered triangles, which still need the old value, and only then is stored.
  if (RefusedOffThread("SetTransform")) return D3DERR_INVALIDCALL;
  if (!m) return D3DERR_INVALIDCALL;
  D3DMATRIX* slot = state == D3DTS_WORLD ? &d->world : state == D3DTS_VIEW ? &d->view : state == D3DTS_PROJECTION ? &d->proj : nullptr;
  if (!slot) return D3D_OK;  // texture transforms are not used with the fixed stages
  if (std::memcmp(slot, m, sizeof *m) == 0) return D3D_OK;
  FlushUpBatch(d);
  *slot = *m;
  d->transformDirty = true;
  return D3D_OK;
}

HRESULT Device::GetTransform(D3DTRANSFORMSTATETYPE state, D3DMATRIX* m) {
  if (!m) return D3DERR_INVALIDCALL;
  // For transforms SetTransform does not store, the answer is the identity matrix.
  switch (state) {
    case D3DTS_WORLD: *m = d->world; break;
    case D3DTS_VIEW: *m = d->view; break;
    case D3DTS_PROJECTION: *m = d->proj; break;
    default: *m = Identity(); break;
  }
  return D3D_OK;
}

HRESULT Device::SetRenderState(D3DRENDERSTATETYPE state, DWORD value) {
  if (RefusedOffThread("SetRenderState")) return D3DERR_INVALIDCALL;
  if (static_cast<int>(state) >= kRenderStateCount) return D3DERR_INVALIDCALL;
  // Only the stored value changes here. The flush must come before the write, or the gathered
  // triangles would be drawn with the new state.
  if (d->rs[state] != value) FlushUpBatch(d);
  d->rs[state] = value;
  return D3D_OK;
}

HRESULT Device::GetRenderState(D3DRENDERSTATETYPE state, DWORD* value) {
  if (!value || static_cast<int>(state) >= kRenderStateCount) return D3DERR_INVALIDCALL;
  *value = d->rs[state];
  return D3D_OK;
}

HRESULT Device::SetTexture(DWORD stage, IDirect3DBaseTexture9* texture) {
  if (RefusedOffThread("SetTexture")) return D3DERR_INVALIDCALL;
  if (stage >= kMaxSamplers) return D3DERR_INVALIDCALL;
  IDirect3DBaseTexture9* old = d->textures[stage];
  if (old != texture) FlushUpBatch(d);
  // The fixed-function pixel program depends on which of the first four stages have a texture and
  // on its type, 2D or cube. Swapping one 2D texture for another keeps the program.
  if (stage < 4 && (old == nullptr) != (texture == nullptr)) d->ffPsDirty = true;
  if (stage < 4 && old && texture && old->GetType() != texture->GetType()) d->ffPsDirty = true;
  Assign(d->textures[stage], texture);
  return D3D_OK;
}

HRESULT Device::GetTexture(DWORD stage, IDirect3DBaseTexture9** texture) {
  if (!texture || stage >= kMaxSamplers) return D3DERR_INVALIDCALL;
  *texture = d->textures[stage];
  // The caller's own reference, to be released by the caller.
  if (*texture) (*texture)->AddRef();
  return D3D_OK;
}

HRESULT Device::SetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE type, DWORD value) {
  if (RefusedOffThread("SetTextureStageState")) return D3DERR_INVALIDCALL;
  if (stage >= kMaxTextureStages || static_cast<int>(type) >= kTextureStageStateCount) return D3DERR_INVALIDCALL;
  if (d->tss[stage][type] != value) {
    FlushUpBatch(d);
    d->tss[stage][type] = value;
    // Stage states are built into the fixed-function pixel program, so a change calls for choosing
    // it again.
    d->ffPsDirty = true;
  }
  return D3D_OK;
}

HRESULT Device::GetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE type, DWORD* value) {
  if (!value || stage >= kMaxTextureStages || static_cast<int>(type) >= kTextureStageStateCount)
    return D3DERR_INVALIDCALL;
  *value = d->tss[stage][type];
  return D3D_OK;
}

HRESULT Device::SetSamplerState(DWORD sampler, D3DSAMPLERSTATETYPE type, DWORD value) {
  if (RefusedOffThread("SetSamplerState")) return D3DERR_INVALIDCALL;
  if (sampler >= kMaxSamplers || static_cast<int>(type) >= kSamplerStateCount) return D3DERR_INVALIDCALL;
  if (d->samp[sampler][type] != value) {
    FlushUpBatch(d);
    d->samp[sampler][type] = value;
    // Only this sampler's GL object needs sending again.
    d->sampDirty[sampler] = true;
  }
  return D3D_OK;
}

HRESULT Device::GetSamplerState(DWORD sampler, D3DSAMPLERSTATETYPE type, DWORD* value) {
  if (!value || sampler >= kMaxSamplers || static_cast<int>(type) >= kSamplerStateCount) return D3DERR_INVALIDCALL;
  *value = d->samp[sampler][type];
  return D3D_OK;
}

// ---------------------------------------------------------------------------
// Declarations and streams

HRESULT Device::CreateVertexDeclaration(const D3DVERTEXELEMENT9* elements, IDirect3DVertexDeclaration9** declaration) {
  // Translates the element list and notes what draws need to know: streams used, bytes read from
  // each, and whether positions are already transformed. This may run on any thread, as it makes
  // no GL object.
  if (!elements || !declaration) return D3DERR_INVALIDCALL;
  *declaration = nullptr;
  auto* decl = new VertexDeclaration(this);
  decl->id = gNextDeclId++;
  // The list has no count; an element with stream 0xFF ends it.
  for (int i = 0; elements[i].Stream != 0xFF; ++i) {
    // Stops the walk when no end mark came within 64 elements.
    if (i >= 64) {
      ReportError("vertex declaration without an end");
      decl->Release();
      return D3DERR_INVALIDCALL;
    }
    const D3DVERTEXELEMENT9& e = elements[i];
    AttribFormat f{};
    int loc = AttribLocationFor(e.Usage, e.UsageIndex);
    if (e.Stream >= kMaxStreams || !DeclTypeFormat(e.Type, &f) || loc < 0) {
      ReportError("vertex declaration element refused (stream " + std::to_string(e.Stream) + ", type " +
                  std::to_string(e.Type) + ", usage " + std::to_string(e.Usage) + "/" + std::to_string(e.UsageIndex) +
                  ")");
      decl->Release();
      return D3DERR_INVALIDCALL;
    }
    decl->elements.push_back({e.Stream, e.Offset, e.Type, e.Usage, e.UsageIndex, loc});
    // The extent is the furthest byte read per vertex: an element at offset 12 with 8 bytes gives
    // 20.
    decl->streamExtent[e.Stream] = std::max(decl->streamExtent[e.Stream], static_cast<UINT>(e.Offset) + f.bytes);
    // Streams 0 and 2 together give mask 5.
    decl->streamMask |= 1u << e.Stream;
    if (e.Usage == D3DDECLUSAGE_POSITIONT) decl->pretransformed = true;
    if (e.Usage == D3DDECLUSAGE_PSIZE) decl->hasPSize = true;
  }
  *declaration = decl;
  return D3D_OK;
}

HRESULT Device::SetVertexDeclaration(IDirect3DVertexDeclaration9* declaration) {
  if (RefusedOffThread("SetVertexDeclaration")) return D3DERR_INVALIDCALL;
  // With a non-zero fvf the current declaration came from SetFVF, so the switch is treated as a
  // change even for the same pointer.
  if (d->decl != declaration || d->fvf != 0) FlushUpBatch(d);
  Assign(d->decl, static_cast<VertexDeclaration*>(declaration));
  // Cleared so that a later SetFVF with the old code does not take its early return while another
  // declaration is set.
  d->fvf = 0;
  return D3D_OK;
}

// Turns a vertex format code into a declaration, made on first use and cached for the device's
// life. Elements follow in Direct3D's fixed order. Position, diffuse colour and one two-float
// coordinate set lie at offsets 0, 12 and 16, 24 bytes in all.
HRESULT Device::SetFVF(DWORD fvf) {
  if (RefusedOffThread("SetFVF")) return D3DERR_INVALIDCALL;
  if (fvf == d->fvf && fvf != 0) return D3D_OK;  // the declaration made for it is still set
  FlushUpBatch(d);
  if (fvf == 0) {
    Assign<VertexDeclaration>(d->decl, nullptr);
    d->fvf = 0;
    return D3D_OK;
  }
  auto it = d->fvfDecls.find(fvf);
  if (it == d->fvfDecls.end()) {
    std::vector<D3DVERTEXELEMENT9> el;
    WORD off = 0;
    DWORD pos = fvf & D3DFVF_POSITION_MASK;
    if (pos == D3DFVF_XYZ) {
      el.push_back({0, off, D3DDECLTYPE_FLOAT3, 0, D3DDECLUSAGE_POSITION, 0});
      off += 12;
    } else if (pos == D3DFVF_XYZRHW) {
      el.push_back({0, off, D3DDECLTYPE_FLOAT4, 0, D3DDECLUSAGE_POSITIONT, 0});
      off += 16;
    } else {
      ReportError("vertex format without a supported position: " + std::to_string(fvf));
      return D3DERR_INVALIDCALL;
    }
    if (fvf & D3DFVF_NORMAL) {
      el.push_back({0, off, D3DDECLTYPE_FLOAT3, 0, D3DDECLUSAGE_NORMAL, 0});
      off += 12;
    }
    if (fvf & D3DFVF_PSIZE) {
      el.push_back({0, off, D3DDECLTYPE_FLOAT1, 0, D3DDECLUSAGE_PSIZE, 0});
      off += 4;
    }
    if (fvf & D3DFVF_DIFFUSE) {
      el.push_back({0, off, D3DDECLTYPE_D3DCOLOR, 0, D3DDECLUSAGE_COLOR, 0});
      off += 4;
    }
    if (fvf & D3DFVF_SPECULAR) {
      el.push_back({0, off, D3DDECLTYPE_D3DCOLOR, 0, D3DDECLUSAGE_COLOR, 1});
      off += 4;
    }
    DWORD texCount = (fvf & D3DFVF_TEXCOUNT_MASK) >> D3DFVF_TEXCOUNT_SHIFT;
    for (DWORD t = 0; t < texCount && t < 7; ++t) {
      // Two bits for each coordinate set, from bit 16 up, give its size in an odd order: 0 is two
      // floats, 1 three, 2 four and 3 one.
      DWORD sz = (fvf >> (t * 2 + 16)) & 3;
      BYTE type = sz == 0 ? D3DDECLTYPE_FLOAT2 : sz == 1 ? D3DDECLTYPE_FLOAT3 : sz == 2 ? D3DDECLTYPE_FLOAT4 : D3DDECLTYPE_FLOAT1;
      WORD bytes = sz == 0 ? 8 : sz == 1 ? 12 : sz == 2 ? 16 : 4;
      el.push_back({0, off, type, 0, D3DDECLUSAGE_TEXCOORD, static_cast<BYTE>(t)});
      off += bytes;
    }
    el.push_back(D3DDECL_END());
    IDirect3DVertexDeclaration9* decl = nullptr;
    HRESULT hr = CreateVertexDeclaration(el.data(), &decl);
    // Nothing was assigned yet, so the previous declaration stays set.
    if (FAILED(hr)) return hr;
    it = d->fvfDecls.emplace(fvf, static_cast<VertexDeclaration*>(decl)).first;
    // The cache holds the declaration; it must not keep the device alive.
    Release();
  }
  Assign(d->decl, it->second);
  d->fvf = fvf;
  return D3D_OK;
}

HRESULT Device::GetFVF(DWORD* fvf) {
  if (!fvf) return D3DERR_INVALIDCALL;
  *fvf = d->fvf;
  return D3D_OK;
}

HRESULT Device::SetStreamSource(UINT stream, IDirect3DVertexBuffer9* buffer, UINT offset, UINT stride) {
  if (stream >= kMaxStreams) return D3DERR_INVALIDCALL;
  auto* vb = static_cast<VertexBuffer*>(buffer);
  // A null buffer skips this check and empties the stream.
  if (vb && offset > vb->store.size()) {
    ReportError("stream offset past the end of its buffer");
    return D3DERR_INVALIDCALL;
  }
  Assign(d->streams[stream].vb, vb);
  d->streams[stream].offset = offset;
  d->streams[stream].stride = stride;
  return D3D_OK;
}

HRESULT Device::SetIndices(IDirect3DIndexBuffer9* buffer) {
  Assign(d->ib, static_cast<IndexBuffer*>(buffer));
  return D3D_OK;
}

// ---------------------------------------------------------------------------
// Programs

HRESULT Device::CreateVertexShader(const char* glsl, IDirect3DVertexShader9** shader) {
  // Compiles the base variant at once, so that source errors show at creation, and keeps the
  // source text for the other variants.
  if (!glsl || !shader) return D3DERR_INVALIDCALL;
  *shader = nullptr;
  // Compiling needs the context, which is current only on the device thread.
  if (!OnMainThread()) return D3DERR_INVALIDCALL;
  std::string log;
  // Without clip control the variant that remaps z is the base, since every draw needs it.
  const unsigned base = clipControl ? 0u : kVsRemapZ;
  GLuint sh = CompileShader(GL_VERTEX_SHADER, VertexProgramSource(glsl, base), &log);
  if (!sh) {
    ReportError("vertex program does not compile: " + log);
    return E_FAIL;
  }
  auto* s = new VertexShader(this);
  s->glName = sh;
  s->body = glsl;
  // Zero marks a variant not compiled yet. The base variant shares its name with glName.
  s->variants.assign(kVertexVariants, 0);
  s->variants[base] = sh;
  *shader = s;
  return D3D_OK;
}

HRESULT Device::CreatePixelShader(const char* glsl, IDirect3DPixelShader9** shader) {
  // Works like CreateVertexShader, but variant 0 is the base, as depth range does not concern
  // pixel programs.
  if (!glsl || !shader) return D3DERR_INVALIDCALL;
  *shader = nullptr;
  if (!OnMainThread()) return D3DERR_INVALIDCALL;
  std::string log;
  GLuint sh = CompileShader(GL_FRAGMENT_SHADER, PixelProgramSource(glsl, 0), &log);
  if (!sh) {
    ReportError("pixel program does not compile: " + log);
    return E_FAIL;
  }
  auto* s = new PixelShader(this);
  s->glName = sh;
  s->body = glsl;
  s->variants.assign(kPixelVariants, 0);
  s->variants[0] = sh;
  *shader = s;
  return D3D_OK;
}

HRESULT Device::SetVertexShader(IDirect3DVertexShader9* shader) {
  if (RefusedOffThread("SetVertexShader")) return D3DERR_INVALIDCALL;
  // Gathered triangles are drawn with the old program first.
  if (d->vs != shader) FlushUpBatch(d);
  Assign(d->vs, static_cast<VertexShader*>(shader));
  return D3D_OK;
}

HRESULT Device::SetPixelShader(IDirect3DPixelShader9* shader) {
  if (RefusedOffThread("SetPixelShader")) return D3DERR_INVALIDCALL;
  if (d->ps != shader) FlushUpBatch(d);
  Assign(d->ps, static_cast<PixelShader*>(shader));
  return D3D_OK;
}

// Each register has four floats, so register c4 starts at float 16. The values are only stored
// here, and the changed range is noted for a later upload.
HRESULT Device::SetVertexShaderConstantF(UINT start, const float* data, UINT count) {
  if (RefusedOffThread("SetVertexShaderConstantF")) return D3DERR_INVALIDCALL;
  // Written as a subtraction so that a huge count cannot wrap round: with 256 registers, start 250
  // and count 10 fails because 10 exceeds 6.
  if (!data || start >= kVertexConstantRegisters || count > kVertexConstantRegisters - start) {
    ReportError("vertex constants outside c0-c255");
    return D3DERR_INVALIDCALL;
  }
  // Values the registers hold already change nothing (and send nothing).
  if (std::memcmp(d->vc + start * 4, data, count * 4 * sizeof(float)) == 0) return D3D_OK;
  FlushUpBatch(d);
  std::memcpy(d->vc + start * 4, data, count * 4 * sizeof(float));
  // The changed registers are lo up to but not including hi, and hi <= lo means none. Setting c4
  // to c7 and then c20 gives 4 to 21, so the untouched ones between are sent too.
  if (d->vcHi <= d->vcLo) {
    d->vcLo = static_cast<int>(start);
    d->vcHi = static_cast<int>(start + count);
  } else {
    d->vcLo = std::min(d->vcLo, static_cast<int>(start));
    d->vcHi = std::max(d->vcHi, static_cast<int>(start + count));
  }
  return D3D_OK;
}

// Same steps as for the vertex constants, with a register range and a changed range of its own.
HRESULT Device::SetPixelShaderConstantF(UINT start, const float* data, UINT count) {
  if (RefusedOffThread("SetPixelShaderConstantF")) return D3DERR_INVALIDCALL;
  if (!data || start >= kPixelConstantRegisters || count > kPixelConstantRegisters - start) {
    ReportError("pixel constants outside c0-c31");
    return D3DERR_INVALIDCALL;
  }
  // Values the registers hold already change nothing (and send nothing).
  if (std::memcmp(d->pc + start * 4, data, count * 4 * sizeof(float)) == 0) return D3D_OK;
  FlushUpBatch(d);
  std::memcpy(d->pc + start * 4, data, count * 4 * sizeof(float));
  if (d->pcHi <= d->pcLo) {
    d->pcLo = static_cast<int>(start);
    d->pcHi = static_cast<int>(start + count);
  } else {
    d->pcLo = std::min(d->pcLo, static_cast<int>(start));
    d->pcHi = std::max(d->pcHi, static_cast<int>(start + count));
  }
  return D3D_OK;
}

}  // namespace d3d9gl

// ---------------------------------------------------------------------------
// Hooks

namespace d3d9gl {

// Runs a question with a throwaway context on an invisible window. False means either that answer
// or that no context could be made. The callers come here only with no context current, as none is
// current afterwards.
bool AskWithHiddenContext(const std::function<bool()>& ask) {
  if (!(SDL_WasInit(SDL_INIT_VIDEO) & SDL_INIT_VIDEO) && SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) return false;
  SDL_Window* w = SDL_CreateWindow("", 0, 0, 1, 1, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
  if (!w) return false;
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
  SDL_GLContext ctx = SDL_GL_CreateContext(w);
  bool answer = false;
  if (ctx) {
    answer = ask();
    // The context is released from the thread before it and its window are destroyed.
    SDL_GL_MakeCurrent(w, nullptr);
    SDL_GL_DeleteContext(ctx);
  }
  SDL_DestroyWindow(w);
  return answer;
}

}  // namespace d3d9gl

namespace plat {

namespace {
// Reads one decimal number; on failure the value is left alone.
bool ReadSysfsNumber(const char* path, std::uint64_t* value) {
  std::FILE* f = std::fopen(path, "r");
  if (!f) return false;
  unsigned long long v = 0;
  bool ok = std::fscanf(f, "%llu", &v) == 1;
  std::fclose(f);
  if (ok) *value = v;
  return ok;
}
}  // namespace

// Tries the sources in order: test override, sysfs, then GL extensions. The first to answer wins.
// Both pointers may be null, and false means no source knew.
bool QueryVideoMemoryBytes(std::uint64_t* total, std::uint64_t* free) {
  {
    auto& h = d3d9gl::Hooks();
    std::lock_guard<std::mutex> lock(h.mutex);
    // Either figure being set turns the override on, and then both are used, a zero included.
    if (h.vramTotal || h.vramFree) {
      if (total) *total = h.vramTotal;
      if (free) *free = h.vramFree;
      return true;
    }
  }
  std::uint64_t t = 0, u = 0;
  // Drivers that publish their memory in sysfs (amdgpu) need no context.
  for (int card = 0; card < 4; ++card) {
    char path[96];
    std::snprintf(path, sizeof path, "/sys/class/drm/card%d/device/mem_info_vram_total", card);
    // The first of cards 0 to 3 that publishes a non-zero total is taken.
    if (!ReadSysfsNumber(path, &t) || t == 0) continue;
    std::snprintf(path, sizeof path, "/sys/class/drm/card%d/device/mem_info_vram_used", card);
    // An unreadable usage counts as nothing used.
    if (!ReadSysfsNumber(path, &u)) u = 0;
    if (total) *total = t;
    // Both are unsigned, so a usage above the total would otherwise wrap to a huge amount.
    if (free) *free = t > u ? t - u : 0;
    return true;
  }
  // Otherwise ask a GL context for the vendors' memory-info extensions; before
  // the device exists a hidden window lends one for the question.
  if (!SDL_GL_GetCurrentContext())
    return d3d9gl::AskWithHiddenContext([&] { return QueryVideoMemoryBytes(total, free); });
  // A context is current from here on. Without one the call above asked this same function again
  // under a hidden context, so it goes one level deep.
  if (epoxy_has_gl_extension("GL_NVX_gpu_memory_info")) {
    GLint kbTotal = 0, kbFree = 0;
    glGetIntegerv(GL_GPU_MEMORY_INFO_TOTAL_AVAILABLE_MEMORY_NVX, &kbTotal);
    glGetIntegerv(GL_GPU_MEMORY_INFO_CURRENT_AVAILABLE_VIDMEM_NVX, &kbFree);
    // The extension counts in units of 1024 bytes.
    if (total) *total = static_cast<std::uint64_t>(kbTotal) * 1024;
    if (free) *free = static_cast<std::uint64_t>(kbFree) * 1024;
    return true;
  }
  if (epoxy_has_gl_extension("GL_ATI_meminfo")) {
    GLint info[4] = {};
    glGetIntegerv(GL_TEXTURE_FREE_MEMORY_ATI, info);
    // This extension tells only what is free, so the total is given as 0.
    if (total) *total = 0;
    if (free) *free = static_cast<std::uint64_t>(info[0]) * 1024;
    return true;
  }
  return false;
}

namespace gfx {

// Init uses it when the game's handles lead to no SDL window.
void SetFallbackWindow(SDL_Window* window) {
  std::lock_guard<std::mutex> lock(d3d9gl::Hooks().mutex);
  d3d9gl::Hooks().fallbackWindow = window;
}

// Takes effect at the next TestCooperativeLevel, which Present also calls. Anything but D3D_OK
// holds until a Reset succeeds or another level is forced.
void ForceCooperativeLevel(HRESULT result) {
  std::lock_guard<std::mutex> lock(d3d9gl::Hooks().mutex);
  d3d9gl::Hooks().forcedLevel = result;
  d3d9gl::Hooks().forcePending = true;
}

// A negative count lifts the restriction, 0 forbids every depth format, and a positive one allows
// just those listed.
void RestrictDepthFormats(const D3DFORMAT* formats, int count) {
  std::lock_guard<std::mutex> lock(d3d9gl::Hooks().mutex);
  auto& h = d3d9gl::Hooks();
  h.restrictDepth = count >= 0;
  h.depthFormats.clear();
  if (formats && count > 0) h.depthFormats.assign(formats, formats + count);
}

// 0 for a version brings back the built-in one.
void OverrideCaps(DWORD vertexShaderVersion, DWORD pixelShaderVersion) {
  std::lock_guard<std::mutex> lock(d3d9gl::Hooks().mutex);
  d3d9gl::Hooks().vsVersion = vertexShaderVersion;
  d3d9gl::Hooks().psVersion = pixelShaderVersion;
}

void OverrideVendorId(DWORD vendorId) {
  std::lock_guard<std::mutex> lock(d3d9gl::Hooks().mutex);
  d3d9gl::Hooks().vendorId = vendorId;
}

// Setting both to 0 returns to the real figures.
void OverrideVideoMemory(std::uint64_t total, std::uint64_t free) {
  std::lock_guard<std::mutex> lock(d3d9gl::Hooks().mutex);
  d3d9gl::Hooks().vramTotal = total;
  d3d9gl::Hooks().vramFree = free;
}

// As with the other helpers taking a device, the pointer must come from this layer, because the
// cast is not checked; null gives 0.
int LiveDefaultPoolResources(IDirect3DDevice9* device) {
  return device ? static_cast<d3d9gl::Device*>(device)->LiveDefault() : 0;
}

DWORD LastLockFlags(IDirect3DVertexBuffer9* buffer) {
  return buffer ? static_cast<d3d9gl::VertexBuffer*>(buffer)->store.lastLockFlags() : 0;
}

DWORD LastLockFlags(IDirect3DIndexBuffer9* buffer) {
  return buffer ? static_cast<d3d9gl::IndexBuffer*>(buffer)->store.lastLockFlags() : 0;
}

bool ReadRenderTarget(IDirect3DDevice9* device, int x, int y, int width, int height, void* pixels) {
  return device && static_cast<d3d9gl::Device*>(device)->ReadPixels(x, y, width, height, pixels);
}

// While on, every Present that reaches the window also reads it back, which is slow. Turning it
// off leaves the last picture kept.
void KeepWindowPictures(bool keep) {
  std::lock_guard<std::mutex> lock(d3d9gl::Hooks().mutex);
  d3d9gl::Hooks().keepWindowPictures = keep;
}

// False until a Present has kept a picture, and the outputs are then untouched. The caller gets a
// copy, top row first.
bool LastWindowPicture(IDirect3DDevice9* device, int* width, int* height, std::vector<std::uint32_t>* pixels) {
  if (!device || !width || !height || !pixels) return false;
  const auto* dev = static_cast<d3d9gl::Device*>(device);
  if (dev->windowPicture.empty()) return false;
  *width = dev->windowPictureWidth;
  *height = dev->windowPictureHeight;
  *pixels = dev->windowPicture;
  return true;
}

int ChildPicturesShown(IDirect3DDevice9* device) {
  return device ? static_cast<d3d9gl::Device*>(device)->childPicturesShown : 0;
}

int RefusedDraws(IDirect3DDevice9* device) {
  return device ? static_cast<d3d9gl::Device*>(device)->refusedDraws : 0;
}

std::uint64_t UploadedBufferBytes() { return d3d9gl::gUploadedBufferBytes; }

bool DriverFencesGuarded() { return d3d9gl::DriverFencesGuarded(); }
long DriverFenceWaits() { return d3d9gl::DriverFenceWaits(); }

// The flag stands alone and orders no other data, so relaxed access is enough.
void SkipDraws(bool skip) { d3d9gl::Hooks().skipDraws.store(skip, std::memory_order_relaxed); }

int LiveTextures() { return d3d9gl::gLiveTextures.load(); }

std::string LastError() {
  // The text is copied while the lock is held, as another thread may be reporting a new error.
  std::lock_guard<std::mutex> lock(d3d9gl::Hooks().mutex);
  return d3d9gl::Hooks().lastError;
}

}  // namespace gfx
}  // namespace plat
