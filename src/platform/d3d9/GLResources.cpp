// Formats, buffers, textures and surfaces of the device on OpenGL.
#include "platform/d3d9/GLDevice.h"

#include "system/Log.h"

#include <algorithm>
#include <cstring>

namespace d3d9gl {

// Grows only in BufferStore::Prepare, by the full size on a buffer's first upload and by the sent
// range after that. Texture uploads are not counted.
std::atomic<std::uint64_t> gUploadedBufferBytes{0};
// Follows the lifetime of TextureStore objects, not of GL names: a store whose Init failed or
// whose GL texture is not made yet still counts.
std::atomic<int> gLiveTextures{0};

// The function-local static is built on the first call, and the language makes that safe between
// threads, so the order of static initialisation does not matter to callers.
LayerHooks& Hooks() {
  static LayerHooks hooks;
  return hooks;
}

void ReportError(const std::string& text) {
  {
    // The inner scope frees the mutex before the log write below, so threads reporting at the same
    // time do not wait on each other's output. A later error replaces the earlier text.
    std::lock_guard<std::mutex> lock(Hooks().mutex);
    Hooks().lastError = text;
  }
  DebugWrite(kStyleDrawing, ("D3D9: " + text + "\n").c_str());
}

// Gives the attribute slot for a vertex element, or -1 when there is none. Transformed and plain
// positions share a slot. Texture coordinate 6 maps to kAttrTex0 + 6, while 7 already yields -1.
int AttribLocationFor(BYTE usage, BYTE index) {
  switch (usage) {
    case D3DDECLUSAGE_POSITION:
    case D3DDECLUSAGE_POSITIONT:
      return index == 0 ? kAttrPosition : index == 1 ? kAttrPosition1 : -1;
    case D3DDECLUSAGE_NORMAL: return index == 0 ? kAttrNormal : index == 1 ? kAttrNormal1 : -1;
    case D3DDECLUSAGE_BLENDWEIGHT: return index == 0 ? kAttrBlendWeight : -1;
    case D3DDECLUSAGE_BLENDINDICES: return index == 0 ? kAttrBlendIndices : -1;
    case D3DDECLUSAGE_PSIZE: return index == 0 ? kAttrPSize : -1;
    case D3DDECLUSAGE_COLOR: return index == 0 ? kAttrColor0 : index == 1 ? kAttrColor1 : -1;
    case D3DDECLUSAGE_TEXCOORD: return index < 7 ? kAttrTex0 + index : -1;
    default: return -1;
  }
}

// Returns references to static entries, so callers may keep them. A format not in the switch gets
// the value-initialised entry, which TextureStore::Init recognises by its known flag. Uncompressed
// entries carry a size per pixel and no block size; the DXT entries do the reverse.
const FormatInfo& GetFormatInfo(D3DFORMAT format) {
  static const FormatInfo unknown{};
  // On a little-endian machine A8R8G8B8 lies in memory as B, G, R, A, which GL_BGRA with unsigned
  // bytes reads directly, so the texels need no conversion before upload.
  static const FormatInfo argb{true, false, false, false, 4, 0, GL_RGBA8, GL_SRGB8_ALPHA8, GL_BGRA,
                               GL_UNSIGNED_BYTE, false};
  // Differs from argb only in the last flag, which makes CreateGL fix the sampled alpha at one
  // whatever the unused byte holds.
  static const FormatInfo xrgb{true, false, false, false, 4, 0, GL_RGBA8, GL_SRGB8_ALPHA8, GL_BGRA,
                               GL_UNSIGNED_BYTE, true};
  // The zero after the internal format means there is no sRGB variant; CreateGL then keeps the
  // plain format even when the device asks for sRGB decoding.
  static const FormatInfo x1{true, false, false, false, 2, 0, GL_RGB5_A1, 0, GL_BGRA,
                             GL_UNSIGNED_SHORT_1_5_5_5_REV, true};
  static const FormatInfo a1{true, false, false, false, 2, 0, GL_RGB5_A1, 0, GL_BGRA,
                             GL_UNSIGNED_SHORT_1_5_5_5_REV, false};
  static const FormatInfo r565{true, false, false, false, 2, 0, GL_RGB565, 0, GL_RGB, GL_UNSIGNED_SHORT_5_6_5, true};
  static const FormatInfo a4{true, false, false, false, 2, 0, GL_RGBA4, 0, GL_BGRA, GL_UNSIGNED_SHORT_4_4_4_4_REV,
                             false};
  // Stored as a single red channel. The swizzle set in CreateGL moves it to alpha when sampled.
  static const FormatInfo a8{true, false, false, false, 1, 0, GL_R8, 0, GL_RED, GL_UNSIGNED_BYTE, false, true};
  // Compressed entries have no upload format or type, because the compressed GL calls take the
  // internal format and a byte count instead.
  static const FormatInfo dxt1{true, true, false, false, 0, 8, GL_COMPRESSED_RGBA_S3TC_DXT1_EXT,
                               GL_COMPRESSED_SRGB_ALPHA_S3TC_DXT1_EXT, 0, 0, false};
  static const FormatInfo dxt3{true, true, false, false, 0, 16, GL_COMPRESSED_RGBA_S3TC_DXT3_EXT,
                               GL_COMPRESSED_SRGB_ALPHA_S3TC_DXT3_EXT, 0, 0, false};
  static const FormatInfo dxt5{true, true, false, false, 0, 16, GL_COMPRESSED_RGBA_S3TC_DXT5_EXT,
                               GL_COMPRESSED_SRGB_ALPHA_S3TC_DXT5_EXT, 0, 0, false};
  static const FormatInfo d24s8{true, false, true, true, 4, 0, GL_DEPTH24_STENCIL8, 0, GL_DEPTH_STENCIL,
                                GL_UNSIGNED_INT_24_8, false};
  static const FormatInfo d24x8{true, false, true, false, 4, 0, GL_DEPTH_COMPONENT24, 0, GL_DEPTH_COMPONENT,
                                GL_UNSIGNED_INT, false};
  static const FormatInfo d32{true, false, true, false, 4, 0, GL_DEPTH_COMPONENT32, 0, GL_DEPTH_COMPONENT,
                              GL_UNSIGNED_INT, false};
  static const FormatInfo d16{true, false, true, false, 2, 0, GL_DEPTH_COMPONENT16, 0, GL_DEPTH_COMPONENT,
                              GL_UNSIGNED_SHORT, false};
  switch (format) {
    case D3DFMT_A8R8G8B8: return argb;
    case D3DFMT_X8R8G8B8: return xrgb;
    case D3DFMT_X1R5G5B5: return x1;
    case D3DFMT_A1R5G5B5: return a1;
    case D3DFMT_R5G6B5: return r565;
    case D3DFMT_A4R4G4B4: return a4;
    case D3DFMT_A8: return a8;
    case D3DFMT_DXT1: return dxt1;
    case D3DFMT_DXT3: return dxt3;
    case D3DFMT_DXT5: return dxt5;
    case D3DFMT_D24S8: return d24s8;
    case D3DFMT_D24X8: return d24x8;
    case D3DFMT_D32: return d32;
    case D3DFMT_D16: return d16;
    default: return unknown;
  }
}

// Bytes in one row of pixels, or in one row of 4x4 blocks for compressed formats. DXT1 at width 10
// has (10 + 3) / 4 = 3 blocks of 8 bytes, so 24. Small mip levels still take a whole block: width
// 2 gives 8.
UINT LevelPitch(const FormatInfo& info, UINT width) {
  if (info.compressed) return std::max(1u, (width + 3) / 4) * static_cast<UINT>(info.blockBytes);
  return width * static_cast<UINT>(info.bytesPerPixel);
}

// The number of rows that LevelPitch applies to, so pitch times rows is the byte size of a level.
// A compressed level 10 pixels high has 3 rows of blocks.
UINT LevelRows(const FormatInfo& info, UINT height) {
  return info.compressed ? std::max(1u, (height + 3) / 4) : height;
}

// ---------------------------------------------------------------------------

Resource::Resource(Device* device, D3DPOOL pool, bool countsAsDefault)
    : device_(device), pool_(pool), countsAsDefault_(countsAsDefault) {
  // The reference keeps the device alive as long as the resource, so device_ can be used without a
  // check, in derived destructors too.
  device_->AddRef();
  if (countsAsDefault_) device_->CountDefault(1);
}

Resource::~Resource() {
  // The count has to drop before the reference does, since Release may be the last one and end the
  // device.
  if (countsAsDefault_) device_->CountDefault(-1);
  device_->Release();
}

// ---------------------------------------------------------------------------

BufferStore::BufferStore(Device* device, UINT size, DWORD usage, D3DPOOL pool, GLenum target)
    : Resource(device, pool, pool == D3DPOOL_DEFAULT), size_(size), usage_(usage), target_(target) {
  // The CPU copy holds the full contents for the life of the store, and GL gets its data from it.
  // The dirty range is half open, from dirtyLo_ up to but not including dirtyHi_, and starts as
  // the whole buffer.
  data_.assign(size, 0);
  dirtyLo_ = 0;
  dirtyHi_ = size;
  // The destructor repeats this condition to unregister, so the two must change together.
  if (pool == D3DPOOL_MANAGED) device_->Track(this, true);
}

BufferStore::~BufferStore() {
  if (pool_ == D3DPOOL_MANAGED) device_->Track(this, false);
  // No GL call is made here; the name goes to the device for later deletion. The base destructor
  // releases the device after this body, so device_ is still valid.
  if (name_) {
    device_->ForgetBuffer(name_);
    device_->DeferDelete(GL_BUFFER, name_);
  }
}

// Hands out a pointer into the CPU copy and makes no GL call. What the caller writes reaches GL
// through the range that Unlock marks and a later Prepare sends.
HRESULT BufferStore::Lock(UINT offset, UINT size, void** data, DWORD flags, const char* what) {
  if (!data) return D3DERR_INVALIDCALL;
  *data = nullptr;
  // Zero for both means the whole buffer. A zero size at another offset stays an empty range.
  if (offset == 0 && size == 0) size = size_;
  // Comparing with size_ - offset avoids a wrapped sum: in a buffer of 100, offset 90 plus size
  // 4294967280 would wrap to 74 and pass. The first test must come first, as it keeps the
  // subtraction from going below zero.
  if (offset > size_ || size > size_ - offset) {
    ReportError(std::string("lock of ") + what + " past its end (offset " + std::to_string(offset) + ", size " +
                std::to_string(size) + ", buffer " + std::to_string(size_) + ")");
    return D3DERR_INVALIDCALL;
  }
  // The mutex covers only this bookkeeping and is free again on return. From then until Unlock,
  // locked_ is what refuses a second lock.
  std::lock_guard<std::mutex> lock(mutex_);
  if (locked_) {
    ReportError(std::string(what) + " locked twice");
    return D3DERR_INVALIDCALL;
  }
  locked_ = true;
  lockOffset_ = offset;
  lockSize_ = size;
  lockFlags_ = flags;
  lastLockFlags_ = flags;
  *data = data_.data() + offset;
  return D3D_OK;
}

HRESULT BufferStore::Unlock() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (!locked_) return D3DERR_INVALIDCALL;
  locked_ = false;
  // A read-only lock leaves before the write counter and the dirty range change, so it causes no
  // upload.
  if (lockFlags_ & D3DLOCK_READONLY) return D3D_OK;
  writes_.fetch_add(1, std::memory_order_release);
  if (lockFlags_ & D3DLOCK_DISCARD) {
    // The whole store may be replaced; only what was written now goes up.
    // The GL buffer is written in place, not orphaned: the driver already
    // keeps the draws in flight apart (every appending draw writes into a
    // buffer that earlier draws of the frame read), while a fresh store per
    // discard cost an allocation of the whole buffer, most of the drawing
    // time of a streamed film under the address sanitizer.
    dirtyLo_ = lockOffset_;
    dirtyHi_ = lockOffset_ + lockSize_;
  } else if (dirtyHi_ <= dirtyLo_) {
    // An empty range is replaced, not merged. After an upload it is 0 to 0, and merging a lock of
    // 100 to 200 into that would mark 0 to 200.
    dirtyLo_ = lockOffset_;
    dirtyHi_ = lockOffset_ + lockSize_;
  } else {
    // One range has to cover both writes, gap included: 0 to 100 and 300 to 400 become 0 to 400.
    // The extra bytes come from the CPU copy, so sending them again changes nothing.
    dirtyLo_ = std::min(dirtyLo_, lockOffset_);
    dirtyHi_ = std::max(dirtyHi_, lockOffset_ + lockSize_);
  }
  return D3D_OK;
}

// Brings the bytes from useLo up to useHi up to date in GL and returns the buffer name. It makes
// GL calls, so the context must be current on the calling thread.
GLuint BufferStore::Prepare(UINT useLo, UINT useHi) {
  std::lock_guard<std::mutex> lock(mutex_);
  // With no GL buffer yet, whether new or evicted, the whole CPU copy goes up whatever range was
  // asked for, which leaves nothing dirty.
  if (!name_) {
    glGenBuffers(1, &name_);
    glBindBuffer(target_, name_);
    glBufferData(target_, size_, data_.data(), (usage_ & D3DUSAGE_DYNAMIC) ? GL_DYNAMIC_DRAW : GL_STATIC_DRAW);
    gUploadedBufferBytes += size_;
    dirtyLo_ = dirtyHi_ = 0;
    return name_;
  }
  // Only what this draw reads goes up: the append protocol locks whole
  // buffers, so the locked range says little about what was written.
  useHi = std::min(useHi, size_);
  // The overlap of dirty and used bytes. With 0 to 1000 dirty and a draw reading 0 to 300, those
  // 300 bytes go up and 300 to 1000 stays dirty. A draw reading 400 to 600 touches neither end, so
  // the range stays whole and those bytes may be sent again later.
  UINT lo = std::max(dirtyLo_, useLo), hi = std::min(dirtyHi_, useHi);
  if (hi > lo) {
    // For an index buffer this binding is also recorded in the vertex array object bound at the
    // time.
    glBindBuffer(target_, name_);
    glBufferSubData(target_, lo, hi - lo, data_.data() + lo);
    gUploadedBufferBytes += hi - lo;
    // Appending draws use the buffer front to back: trim the dirty range from
    // whichever end this draw covered.
    if (lo == dirtyLo_) dirtyLo_ = hi;
    else if (hi == dirtyHi_) dirtyHi_ = lo;
    if (dirtyHi_ <= dirtyLo_) dirtyLo_ = dirtyHi_ = 0;
  }
  return name_;
}

// Frees the GL buffer but keeps the CPU copy, from which the next Prepare rebuilds it. Unlike the
// destructor it deletes at once, so it needs the GL context.
void BufferStore::Evict() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (!name_) return;
  // Must come before the name is lost: GL may hand the same number to a new buffer, and a binding
  // remembered for the old one would then look current.
  device_->ForgetBuffer(name_);
  glDeleteBuffers(1, &name_);
  name_ = 0;
}

// Locking, dirty tracking and upload all sit in the store, shared with IndexBuffer; the two differ
// in the GL target they pass and in the value they keep for GetDesc.
VertexBuffer::VertexBuffer(Device* device, UINT size, DWORD usage, DWORD fvf_, D3DPOOL pool)
    : store(device, size, usage, pool, GL_ARRAY_BUFFER), fvf(fvf_) {}

HRESULT VertexBuffer::GetDesc(D3DVERTEXBUFFER_DESC* desc) {
  if (!desc) return D3DERR_INVALIDCALL;
  *desc = {D3DFMT_VERTEXDATA, D3DRTYPE_VERTEXBUFFER, store.usage(), store.pool(), store.size(), fvf};
  return D3D_OK;
}

IndexBuffer::IndexBuffer(Device* device, UINT size, DWORD usage, D3DFORMAT format_, D3DPOOL pool)
    : store(device, size, usage, pool, GL_ELEMENT_ARRAY_BUFFER), format(format_) {}

HRESULT IndexBuffer::GetDesc(D3DINDEXBUFFER_DESC* desc) {
  if (!desc) return D3DERR_INVALIDCALL;
  *desc = {format, D3DRTYPE_INDEXBUFFER, store.usage(), store.pool(), store.size()};
  return D3D_OK;
}

// ---------------------------------------------------------------------------

TextureStore::TextureStore(Device* device, UINT width, UINT height, UINT levels, UINT faces, DWORD usage,
                           D3DFORMAT format, D3DPOOL pool)
    : Resource(device, pool, pool == D3DPOOL_DEFAULT),
      width_(width),
      height_(height),
      levels_(levels),
      faces_(faces),
      usage_(usage),
      format_(format) {
  // The constructor only records the request. Init must follow and succeed before the store is
  // used, because it checks the values and allocates cpu_, and the other methods take an empty
  // cpu_ to mean a texture that lives only in GL.
  if (pool == D3DPOOL_MANAGED) device_->Track(this, true);
  ++gLiveTextures;
}

TextureStore::~TextureStore() {
  --gLiveTextures;
  if (pool_ == D3DPOOL_MANAGED) device_->Track(this, false);
  if (name_) {
    device_->ForgetTexture(name_);
    device_->DeferDelete(GL_TEXTURE, name_);
  }
}

// Checks the request, settles the number of levels and sets up storage. On false the reason has
// been passed to ReportError.
bool TextureStore::Init() {
  const FormatInfo& info = GetFormatInfo(format_);
  if (!info.known) {
    ReportError("texture of unknown format " + std::to_string(format_));
    return false;
  }
  if (width_ == 0 || height_ == 0 || width_ > 8192 || height_ > 8192) {
    ReportError("texture size refused: " + std::to_string(width_) + " x " + std::to_string(height_));
    return false;
  }
  UINT maxLevels = 1;
  // Halves the larger side down to 1 to count the full mip chain: 256 x 64 gives 9 levels. A
  // request for 0 levels, or for more than 9, then becomes 9.
  for (UINT s = std::max(width_, height_); s > 1; s >>= 1) ++maxLevels;
  if (levels_ == 0 || levels_ > maxLevels) levels_ = maxLevels;
  if (info.depth && !(usage_ & D3DUSAGE_DEPTHSTENCIL)) {
    ReportError("depth format for a colour texture");
    return false;
  }
  bool gpuOnly = (usage_ & (D3DUSAGE_RENDERTARGET | D3DUSAGE_DEPTHSTENCIL)) != 0;
  if (gpuOnly) {
    // Such a texture has no CPU copy to rebuild it from, which a managed one would need.
    // Alpha-only formats are out because their swizzle acts on sampling, not on rendering.
    if (pool_ != D3DPOOL_DEFAULT || info.compressed || info.alphaOnly) {
      ReportError("render-target texture must be in the default pool and uncompressed");
      return false;
    }
    // Made by a loader thread, the GL texture waits for the device thread's
    // first use (MakeGpuTexture).
    if (device_->OnMainThread()) return CreateGL();
    return true;
  }
  // One entry per image, ordered by face and then level: in a cube map with 9 levels, face 2 level
  // 3 is entry 2 * 9 + 3 = 21. dirty_, locked_ and pending_ use the same index.
  cpu_.resize(static_cast<size_t>(faces_) * levels_);
  for (UINT f = 0; f < faces_; ++f)
    for (UINT l = 0; l < levels_; ++l)
      cpu_[f * levels_ + l].assign(static_cast<size_t>(LevelPitch(info, LevelWidth(l))) * LevelRows(info, LevelHeight(l)),
                                   0);
  dirty_.assign(cpu_.size(), 1);
  locked_.assign(cpu_.size(), 0);
  anyDirty_ = true;
  return true;
}

// Makes the GL texture with all its faces and levels, filled from cpu_ unless it is a render
// target. It takes no lock itself; Prepare and MakeGpuTexture call it with mutex_ held.
bool TextureStore::CreateGL() {
  const FormatInfo& info = GetFormatInfo(format_);
  GLenum t = target();
  glGenTextures(1, &name_);
  glActiveTexture(GL_TEXTURE0 + kMaxSamplers);  // a unit the draws never use
  glBindTexture(t, name_);
  glTexParameteri(t, GL_TEXTURE_BASE_LEVEL, 0);
  // GL expects mips up to level 1000 by default, and a texture with a shorter chain counts as
  // incomplete when sampled with a mipmap filter.
  glTexParameteri(t, GL_TEXTURE_MAX_LEVEL, static_cast<GLint>(levels_ - 1));
  if (info.alphaIsOne) glTexParameteri(t, GL_TEXTURE_SWIZZLE_A, GL_ONE);
  if (info.alphaOnly) {
    const GLint swizzle[4] = {GL_ZERO, GL_ZERO, GL_ZERO, GL_RED};
    glTexParameteriv(t, GL_TEXTURE_SWIZZLE_RGBA, swizzle);
  }
  GLenum internal = info.internalFormat;
  // Prepare repeats this choice for its compressed updates, so a change here has to be made there
  // as well.
  if (info.srgbInternalFormat && device_->srgbDecode) internal = info.srgbInternalFormat;
  bool rt = (usage_ & D3DUSAGE_RENDERTARGET) != 0;
  for (UINT f = 0; f < faces_; ++f) {
    // The GL face targets are consecutive and run +X, -X, +Y, -Y, +Z, -Z, the same order as the
    // Direct3D faces, so the face number can simply be added.
    GLenum ft = faces_ == 6 ? GL_TEXTURE_CUBE_MAP_POSITIVE_X + f : GL_TEXTURE_2D;
    for (UINT l = 0; l < levels_; ++l) {
      UINT w = LevelWidth(l), h = LevelHeight(l);
      if (info.compressed) {
        const auto& data = cpu_[f * levels_ + l];
        glCompressedTexImage2D(ft, static_cast<GLint>(l), internal, static_cast<GLsizei>(w), static_cast<GLsizei>(h), 0,
                               static_cast<GLsizei>(data.size()), data.data());
      } else {
        // A null pointer reserves the level and leaves its contents undefined until something is
        // drawn or copied into it.
        const void* pixels = rt ? nullptr : cpu_[f * levels_ + l].data();
        glTexImage2D(ft, static_cast<GLint>(l), static_cast<GLint>(internal), static_cast<GLsizei>(w),
                     static_cast<GLsizei>(h), 0, info.uploadFormat, info.uploadType, pixels);
      }
    }
  }
  if (glGetError() != GL_NO_ERROR) {
    ReportError("GL refused a texture of format " + std::to_string(format_));
  }
  // Everything in cpu_ has just gone up, so the flags can fall. A level still locked went up as it
  // stood, and UnlockRect marks it again. For a render target anyDirty_ must stay, as it may
  // announce texels waiting in pending_ that SendPending has yet to send.
  if (!rt) {
    std::fill(dirty_.begin(), dirty_.end(), 0);
    anyDirty_ = false;
  }
  return true;
}

// Returns a pointer into the CPU copy of one level. The flags are ignored, so a read-only lock
// also leads to an upload after UnlockRect. The rectangle only moves the pointer; the level is
// still sent whole.
HRESULT TextureStore::LockRect(UINT face, UINT level, D3DLOCKED_RECT* locked, const RECT* rect, DWORD flags) {
  (void)flags;
  if (!locked) return D3DERR_INVALIDCALL;
  locked->pBits = nullptr;
  locked->Pitch = 0;
  if (face >= faces_ || level >= levels_) {
    ReportError("texture lock of a level or face it does not have");
    return D3DERR_INVALIDCALL;
  }
  if (cpu_.empty()) {
    ReportError("lock of a render-target texture");
    return D3DERR_INVALIDCALL;
  }
  const FormatInfo& info = GetFormatInfo(format_);
  UINT pitch = LevelPitch(info, LevelWidth(level));
  size_t offset = 0;
  if (rect) {
    UINT w = LevelWidth(level), h = LevelHeight(level);
    // Right and bottom are exclusive and may equal the level size. Empty and inverted rectangles
    // are refused too.
    if (rect->left < 0 || rect->top < 0 || rect->right > static_cast<LONG>(w) || rect->bottom > static_cast<LONG>(h) ||
        rect->left >= rect->right || rect->top >= rect->bottom) {
      ReportError("texture lock rectangle outside the level");
      return D3DERR_INVALIDCALL;
    }
    // Compressed data is addressed by block. In a DXT1 level 64 wide the pitch is 128, so left 8
    // and top 4 give 1 * 128 + 2 * 8 = 144. A corner inside a block rounds down to the start of
    // that block.
    if (info.compressed)
      offset = static_cast<size_t>(rect->top / 4) * pitch + static_cast<size_t>(rect->left / 4) * info.blockBytes;
    else
      offset = static_cast<size_t>(rect->top) * pitch + static_cast<size_t>(rect->left) * info.bytesPerPixel;
  }
  std::lock_guard<std::mutex> lock(mutex_);
  size_t i = face * levels_ + level;
  // The lock is kept per image, so different levels or faces may be locked at the same time.
  if (locked_[i]) {
    ReportError("texture level locked twice");
    return D3DERR_INVALIDCALL;
  }
  locked_[i] = 1;
  locked->pBits = cpu_[i].data() + offset;
  locked->Pitch = static_cast<int>(pitch);
  return D3D_OK;
}

HRESULT TextureStore::UnlockRect(UINT face, UINT level) {
  if (face >= faces_ || level >= levels_ || cpu_.empty()) return D3DERR_INVALIDCALL;
  std::lock_guard<std::mutex> lock(mutex_);
  size_t i = face * levels_ + level;
  if (!locked_[i]) return D3DERR_INVALIDCALL;
  locked_[i] = 0;
  // The flag for this image tells Prepare what to send; anyDirty_ lets it skip the mutex when
  // nothing has changed. Both have to be set, or the write never reaches GL.
  dirty_[i] = 1;
  anyDirty_ = true;
  return D3D_OK;
}

// Makes the next Prepare send every level of the face again from the CPU copy. It does nothing for
// a texture without one.
void TextureStore::MarkDirty(UINT face) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (cpu_.empty() || face >= faces_) return;
  for (UINT l = 0; l < levels_; ++l) dirty_[face * levels_ + l] = 1;
  anyDirty_ = true;
}

// Creates a GL-only texture on first use and sends the texels waiting for it. Off the main thread
// it returns the name as it stands, which is 0 if the texture has not been made yet.
GLuint TextureStore::MakeGpuTexture() {
  if (!cpu_.empty() || !device_->OnMainThread()) return name_;
  // Every use comes here: no lock while nothing waits.
  if (name_ && !anyDirty_.load(std::memory_order_acquire)) return name_;
  std::lock_guard<std::mutex> lock(mutex_);
  // Creation comes first because SendPending only updates levels that already have storage.
  if (!name_) CreateGL();
  SendPending();
  return name_;
}

// Main thread, with the lock held and the GL texture made.
void TextureStore::SendPending() {
  // Only textures without a CPU copy fill pending_, and Init refuses compressed formats for those,
  // so the plain upload call is enough.
  if (!pending_.empty()) {
    const FormatInfo& info = GetFormatInfo(format_);
    glActiveTexture(GL_TEXTURE0 + kMaxSamplers);
    glBindTexture(target(), name_);
    for (UINT f = 0; f < faces_; ++f)
      for (UINT l = 0; l < levels_; ++l) {
        const std::vector<std::uint8_t>& texels = pending_[f * levels_ + l];
        // CopyLevelsFrom makes room for all levels but may fill fewer; an empty entry means the
        // level in GL stays as it is.
        if (texels.empty()) continue;
        GLenum ft = faces_ == 6 ? GL_TEXTURE_CUBE_MAP_POSITIVE_X + f : GL_TEXTURE_2D;
        glTexSubImage2D(ft, static_cast<GLint>(l), 0, 0, static_cast<GLsizei>(LevelWidth(l)),
                        static_cast<GLsizei>(LevelHeight(l)), info.uploadFormat, info.uploadType, texels.data());
      }
    pending_.clear();
  }
  anyDirty_.store(false, std::memory_order_release);
}

// Copies whole levels of each face from the source's CPU data. Format, size and face count are not
// compared here, so the caller must pass a matching source.
void TextureStore::CopyLevelsFrom(TextureStore& source, UINT levels) {
  // The smallest count wins: asked for 10 levels, with 1 here and 9 in the source, it copies 1.
  levels = std::min({levels, levels_, source.levels_});
  const bool gpuOnly = cpu_.empty();
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // A GL-only texture's texels go up only on the main thread, which owns
    // the GL context: off it they wait for the texture's next use there, and
    // a later update before that replaces them.
    std::vector<std::vector<std::uint8_t>>& into = gpuOnly ? pending_ : cpu_;
    // Resizing to the same size keeps entries that are already waiting, so an earlier copy of a
    // level not covered this time is not lost.
    if (gpuOnly) pending_.resize(static_cast<size_t>(faces_) * levels_);
    for (UINT f = 0; f < faces_; ++f)
      for (UINT l = 0; l < levels; ++l) {
        into[f * levels_ + l] = *source.Level(f, l);
        if (!gpuOnly) dirty_[f * levels_ + l] = 1;
      }
    anyDirty_.store(true, std::memory_order_release);
  }
  // Stands outside the block above because MakeGpuTexture takes the same mutex, which a thread
  // must not lock twice.
  if (gpuOnly) MakeGpuTexture();  // on the main thread: sent up now
}

// Returns the GL name for drawing after sending the images that changed. The first call creates
// the texture with everything in it; later calls replace just the dirty levels.
GLuint TextureStore::Prepare() {
  if (cpu_.empty()) return MakeGpuTexture();
  if (name_ && !anyDirty_) return name_;  // nothing to send: no lock needed on the draw path
  std::lock_guard<std::mutex> lock(mutex_);
  if (!name_) {
    CreateGL();
    return name_;
  }
  // Asked again under the mutex, since another thread may have done the upload between the first
  // test and the lock.
  if (!anyDirty_) return name_;
  const FormatInfo& info = GetFormatInfo(format_);
  GLenum internal = info.internalFormat;
  // Has to give the format CreateGL used: a compressed update must name the format the texture was
  // stored with.
  if (info.srgbInternalFormat && device_->srgbDecode) internal = info.srgbInternalFormat;
  glActiveTexture(GL_TEXTURE0 + kMaxSamplers);
  glBindTexture(target(), name_);
  bool left = false;
  for (UINT f = 0; f < faces_; ++f) {
    GLenum ft = faces_ == 6 ? GL_TEXTURE_CUBE_MAP_POSITIVE_X + f : GL_TEXTURE_2D;
    for (UINT l = 0; l < levels_; ++l) {
      size_t i = f * levels_ + l;
      if (!dirty_[i]) continue;
      // The caller may still be writing this level, so it is put off. left keeps anyDirty_ set,
      // and a later Prepare comes back for it.
      if (locked_[i]) {
        left = true;
        continue;
      }
      UINT w = LevelWidth(l), h = LevelHeight(l);
      if (info.compressed)
        glCompressedTexSubImage2D(ft, static_cast<GLint>(l), 0, 0, static_cast<GLsizei>(w), static_cast<GLsizei>(h),
                                  internal, static_cast<GLsizei>(cpu_[i].size()), cpu_[i].data());
      else
        glTexSubImage2D(ft, static_cast<GLint>(l), 0, 0, static_cast<GLsizei>(w), static_cast<GLsizei>(h),
                        info.uploadFormat, info.uploadType, cpu_[i].data());
      dirty_[i] = 0;
    }
  }
  anyDirty_ = left;
  return name_;
}

// Drops the GL texture of a managed store, which can be rebuilt from cpu_ at the next Prepare.
// Others are left alone. The name is deleted at once, so the GL context must be current.
void TextureStore::Evict() {
  if (cpu_.empty() || pool_ != D3DPOOL_MANAGED) return;
  std::lock_guard<std::mutex> lock(mutex_);
  if (!name_) return;
  device_->ForgetTexture(name_);
  glDeleteTextures(1, &name_);
  name_ = 0;
  std::fill(dirty_.begin(), dirty_.end(), 1);
  anyDirty_ = true;
}

// Describes one image for attaching to a framebuffer. A store that is no render target, or a face
// or level out of range, gives a default AttachPoint. For cube maps the kind names the single
// face.
AttachPoint TextureStore::Attach(UINT face, UINT level) {
  AttachPoint a;
  if (!(usage_ & D3DUSAGE_RENDERTARGET) || face >= faces_ || level >= levels_) return a;
  a.kind = faces_ == 6 ? GL_TEXTURE_CUBE_MAP_POSITIVE_X + face : GL_TEXTURE_2D;
  a.name = MakeGpuTexture();
  a.level = static_cast<GLint>(level);
  a.width = LevelWidth(level);
  a.height = LevelHeight(level);
  a.format = format_;
  return a;
}

// GetType decides which cast is valid, so the pointer must come from this layer's own texture
// classes. Null and other texture types give null.
TextureStore* StoreOf(IDirect3DBaseTexture9* texture) {
  if (!texture) return nullptr;
  if (texture->GetType() == D3DRTYPE_TEXTURE) return &static_cast<Texture*>(texture)->store;
  if (texture->GetType() == D3DRTYPE_CUBETEXTURE) return &static_cast<CubeTexture*>(texture)->store;
  return nullptr;
}

// A level is described as a surface whatever texture it belongs to, so the resource type parameter
// has no name and is not used.
static void FillDesc(const TextureStore& s, UINT level, D3DRESOURCETYPE, D3DSURFACE_DESC* desc) {
  desc->Format = s.format_;
  desc->Type = D3DRTYPE_SURFACE;
  desc->Usage = s.usage_;
  desc->Pool = s.pool();
  desc->MultiSampleType = D3DMULTISAMPLE_NONE;
  desc->MultiSampleQuality = 0;
  desc->Width = s.LevelWidth(level);
  desc->Height = s.LevelHeight(level);
}

HRESULT Texture::GetLevelDesc(UINT level, D3DSURFACE_DESC* desc) {
  if (!desc || level >= store.levels_) return D3DERR_INVALIDCALL;
  FillDesc(store, level, D3DRTYPE_TEXTURE, desc);
  return D3D_OK;
}

HRESULT CubeTexture::GetLevelDesc(UINT level, D3DSURFACE_DESC* desc) {
  if (!desc || level >= store.levels_) return D3DERR_INVALIDCALL;
  FillDesc(store, level, D3DRTYPE_CUBETEXTURE, desc);
  return D3D_OK;
}

// Makes a new Surface on each call. It points into the store inside the container, so it holds a
// reference on the container to keep that pointer valid after the caller lets go of the texture.
static Surface* LevelSurface(IUnknown* container, TextureStore& store, UINT face, UINT level) {
  auto* s = new Surface(store.device(), Surface::Kind::TextureLevel, store.LevelWidth(level),
                        store.LevelHeight(level), store.format_, store.pool(), D3DMULTISAMPLE_NONE);
  s->container = container;
  container->AddRef();
  s->store = &store;
  s->face = face;
  s->level = level;
  return s;
}

HRESULT Texture::GetSurfaceLevel(UINT level, IDirect3DSurface9** surface) {
  if (!surface) return D3DERR_INVALIDCALL;
  *surface = nullptr;
  if (level >= store.levels_) return D3DERR_INVALIDCALL;
  *surface = LevelSurface(this, store, 0, level);
  return D3D_OK;
}

HRESULT CubeTexture::GetCubeMapSurface(D3DCUBEMAP_FACES face, UINT level, IDirect3DSurface9** surface) {
  if (!surface) return D3DERR_INVALIDCALL;
  *surface = nullptr;
  if (level >= store.levels_ || face > D3DCUBEMAP_FACE_NEGATIVE_Z) return D3DERR_INVALIDCALL;
  *surface = LevelSurface(this, store, face, level);
  return D3D_OK;
}

// ---------------------------------------------------------------------------

namespace {
// Counts standalone default-pool surfaces against the reset rule.
class SurfaceTracker final : public Resource {
 public:
  // Gives a Surface, which is no Resource itself, the device reference and the default-pool count
  // of one. Deleting the tracker undoes both.
  SurfaceTracker(Device* device) : Resource(device, D3DPOOL_DEFAULT, true) {}
};
}  // namespace

Surface::Surface(Device* device_, Kind kind_, UINT width_, UINT height_, D3DFORMAT format_, D3DPOOL pool_,
                 D3DMULTISAMPLE_TYPE samples_, bool deviceOwned_)
    : device(device_),
      kind(kind_),
      width(width_),
      height(height_),
      format(format_),
      pool(pool_),
      samples(samples_),
      deviceOwned(deviceOwned_) {
  // How a surface keeps the device alive depends on its kind. Those owned by the device hold no
  // reference, which would be a cycle; render targets and depth buffers hold one through the
  // tracker, system memory holds its own, and texture levels rely on their container.
  if (deviceOwned) return;
  if (kind == Kind::RenderTarget || kind == Kind::DepthStencil) tracker = new SurfaceTracker(device);
  if (kind == Kind::SystemMemory) device->AddRef();
}

Surface::~Surface() {
  // The GL names are handed over first, because the releases further down may drop the last
  // reference to the device.
  if (renderbuffer) device->DeferDelete(GL_RENDERBUFFER, renderbuffer);
  if (texture) {
    device->ForgetTexture(texture);
    device->DeferDelete(GL_TEXTURE, texture);
  }
  if (container) container->Release();
  delete tracker;
  if (!deviceOwned && kind == Kind::SystemMemory) device->Release();
}

HRESULT Surface::GetDesc(D3DSURFACE_DESC* desc) {
  if (!desc) return D3DERR_INVALIDCALL;
  desc->Format = format;
  desc->Type = D3DRTYPE_SURFACE;
  // A texture level reports the usage of its texture. Without a store the result is 0, as for
  // system memory.
  desc->Usage = kind == Kind::DepthStencil ? D3DUSAGE_DEPTHSTENCIL
                : (kind == Kind::RenderTarget || kind == Kind::BackBuffer) ? D3DUSAGE_RENDERTARGET
                : store ? store->usage_
                        : 0;
  desc->Pool = pool;
  desc->MultiSampleType = samples;
  desc->MultiSampleQuality = 0;
  desc->Width = width;
  desc->Height = height;
  return D3D_OK;
}

HRESULT Surface::LockRect(D3DLOCKED_RECT* locked, const RECT* rect, DWORD flags) {
  // The store does its own checks and keeps the lock state, shared by all surfaces made for the
  // same level.
  if (kind == Kind::TextureLevel) return store->LockRect(face, level, locked, rect, flags);
  if (!locked) return D3DERR_INVALIDCALL;
  locked->pBits = nullptr;
  locked->Pitch = 0;
  // Only system memory surfaces have bytes to hand out. No lock state is kept for them, so
  // UnlockRect just reports success.
  if (kind != Kind::SystemMemory) {
    ReportError("lock of a surface that lives only on the GPU");
    return D3DERR_INVALIDCALL;
  }
  const FormatInfo& info = GetFormatInfo(format);
  UINT pitch = LevelPitch(info, width);
  size_t offset = 0;
  if (rect) {
    if (rect->left < 0 || rect->top < 0 || rect->right > static_cast<LONG>(width) ||
        rect->bottom > static_cast<LONG>(height) || rect->left >= rect->right || rect->top >= rect->bottom) {
      ReportError("surface lock rectangle outside the surface");
      return D3DERR_INVALIDCALL;
    }
    // With 4 bytes per pixel and a width of 100 the pitch is 400, so left 10 and top 2 give 2 *
    // 400 + 10 * 4 = 840.
    offset = static_cast<size_t>(rect->top) * pitch + static_cast<size_t>(rect->left) * info.bytesPerPixel;
  }
  locked->pBits = memory.data() + offset;
  locked->Pitch = static_cast<int>(pitch);
  return D3D_OK;
}

HRESULT Surface::UnlockRect() {
  if (kind == Kind::TextureLevel) return store->UnlockRect(face, level);
  return kind == Kind::SystemMemory ? D3D_OK : D3DERR_INVALIDCALL;
}

// Makes the renderbuffer on first need. Off the main thread it returns with nothing made, and the
// next Attach tries again.
void Surface::MakeStorage() {
  if (renderbuffer || deviceOwned || (kind != Kind::RenderTarget && kind != Kind::DepthStencil)) return;
  if (!device->OnMainThread()) return;
  const FormatInfo& info = GetFormatInfo(format);
  // From D3DMULTISAMPLE_2_SAMPLES up, the enum value is the sample count itself, so 4 samples is
  // 4. The two values below it, none and nonmaskable, give single-sampled storage.
  const int sampleCount = samples >= D3DMULTISAMPLE_2_SAMPLES ? static_cast<int>(samples) : 0;
  GLenum internal = info.internalFormat;
  if (!info.depth && info.srgbInternalFormat && device->srgbDecode) internal = info.srgbInternalFormat;
  glGenRenderbuffers(1, &renderbuffer);
  glBindRenderbuffer(GL_RENDERBUFFER, renderbuffer);
  if (sampleCount)
    glRenderbufferStorageMultisample(GL_RENDERBUFFER, sampleCount, internal, static_cast<GLsizei>(width),
                                     static_cast<GLsizei>(height));
  else
    glRenderbufferStorage(GL_RENDERBUFFER, internal, static_cast<GLsizei>(width), static_cast<GLsizei>(height));
}

// If no storage could be made, the result still carries size and format but keeps the default kind
// and name, so callers have to look at the name before attaching.
AttachPoint Surface::Attach() {
  if (kind == Kind::TextureLevel) return store->Attach(face, level);
  MakeStorage();
  AttachPoint a;
  a.width = width;
  a.height = height;
  a.format = format;
  if (renderbuffer) {
    a.kind = GL_RENDERBUFFER;
    a.name = renderbuffer;
  } else if (texture) {
    a.kind = GL_TEXTURE_2D;
    a.name = texture;
  }
  return a;
}

// Declarations and shaders each hold a device reference from construction to destruction.
VertexDeclaration::VertexDeclaration(Device* device_) : device(device_) { device->AddRef(); }
VertexDeclaration::~VertexDeclaration() { device->Release(); }
VertexShader::VertexShader(Device* device_) : device(device_) { device->AddRef(); }
VertexShader::~VertexShader() {
  // Zero and kNoShader are not names of GL shaders and must not reach the delete queue. The device
  // is released last because the loop still needs it.
  for (GLuint name : variants)
    if (name && name != kNoShader) device->DeferDelete(GL_SHADER, name);
  device->Release();
}
PixelShader::PixelShader(Device* device_) : device(device_) { device->AddRef(); }
PixelShader::~PixelShader() {
  for (GLuint name : variants)
    if (name && name != kNoShader) device->DeferDelete(GL_SHADER, name);
  device->Release();
}

}  // namespace d3d9gl
