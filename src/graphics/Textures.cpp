/*
 * Turns PTX files, TGA sources and plain colours into Direct3D textures. ReadPtx does the decoding
 * between two adapters: a source that supplies bytes, from an open file or from memory, and a
 * TextureSink that creates the texture and exposes its levels for writing. The sink owns the
 * texture until Take hands it to the caller, so a failed read releases it without further code.
 * LoadTexture only builds a path for LoadPtxTexture, while PackPtxTexture first converts a TGA
 * when its PTX is out of date.
 */
#include "graphics/Textures.h"

#include "graphics/GraphicsDevice.h"
#include "graphics/PtxFile.h"
#include "graphics/TgaFile.h"
#include "platform/Path.h"
#include "system/FileReader.h"
#include "system/Log.h"
#include "system/Utilities.h"

#include <cstdio>
#include <filesystem>

std::int32_t TextureResolutionLimit = 8192;
// A reference, not a copy: writing either name changes the one value that is passed to ReadPtx at
// each load.
std::int32_t& TextureSizeLimit = TextureResolutionLimit;
std::uint8_t PtxSingleLevel = 0;

namespace {

// Lets ReadPtx pull from an open file reader. It does not own the record: LoadPtxTexture opens and
// closes it, and must keep it open while ReadPtx runs.
class ReaderSource : public PtxSource {
 public:
  explicit ReaderSource(FileReaderRecord* r) : r_(r) {}
  std::uint32_t Read(void* destination, std::uint32_t count) override { return FileReaderRead(count, destination, r_); }
  void Skip(std::uint32_t count) override { FileReaderSkip(count, r_); }
  std::uint32_t Remaining() const override { return r_->Remaining; }

 private:
  FileReaderRecord* r_;
};

// Fills a managed texture of the device; the texture is released unless the
// whole file was read.
class TextureSink : public PtxSink {
 public:
  ~TextureSink() override {
    if (texture_) texture_->Release();
  }
  // The level count is compared because the device may create a different number than asked for,
  // and ReadPtx would then address levels that do not exist. A texture refused here stays in
  // texture_ and is released by the destructor. The sink holds one texture, so Create may succeed
  // once per sink.
  bool Create(std::uint32_t width, std::uint32_t height, std::uint32_t levels, D3DFORMAT format) override {
    IDirect3DDevice9* dev = GraphicsDevice.Device;
    return dev && SUCCEEDED(dev->CreateTexture(width, height, levels, 0, format, D3DPOOL_MANAGED, &texture_, nullptr)) &&
           texture_ && texture_->GetLevelCount() == levels;
  }
  void* Lock(std::uint32_t level, int* pitch) override {
    D3DLOCKED_RECT lr{};
    if (!texture_ || FAILED(texture_->LockRect(level, &lr, nullptr, 0))) return nullptr;
    *pitch = lr.Pitch;
    return lr.pBits;
  }
  // Valid only after a Lock that returned a pointer, as texture_ is not tested here.
  void Unlock(std::uint32_t level) override { texture_->UnlockRect(level); }
  // Passes the reference to the caller and clears the member, so that the destructor does not
  // release a texture already in use.
  IDirect3DTexture9* Take() {
    IDirect3DTexture9* t = texture_;
    texture_ = nullptr;
    return t;
  }

 private:
  IDirect3DTexture9* texture_ = nullptr;
};

}  // namespace

// When path is null or the file does not open, averageColour is left untouched, so a caller that
// needs a value sets one beforehand.
IDirect3DTexture9* LoadPtxTexture(const char* path, DWORD* averageColour) {
  if (!path) return nullptr;
  FileReaderRecord* r = FileReaderOpen(path);
  if (!r) return nullptr;
  ReaderSource source(r);
  TextureSink sink;
  const bool ok = ReadPtx(source, TextureResolutionLimit, sink, averageColour, path);
  FileReaderClose(r);
  return ok ? sink.Take() : nullptr;
}

IDirect3DTexture9* LoadTexture(const char* name, const char* folder, int, DWORD* averageColour) {
  if (!name) return nullptr;
  char path[256];
  const int n = folder ? std::snprintf(path, sizeof path, "%s\\%s", folder, name) : std::snprintf(path, sizeof path, "%s", name);
  // snprintf returns the length it needed, without the terminator: 255 fits into the buffer, 256
  // means the path was cut and might name another file.
  if (n < 0 || n >= static_cast<int>(sizeof path)) {
    DebugWrite(kStyleDrawing, "Texture path too long: ", name, "\n");
    return nullptr;
  }
  if (!ChangeExtension("PTX", path, sizeof path)) return nullptr;
  return LoadPtxTexture(path, averageColour);
}

IDirect3DTexture9* CreateSolidTexture(D3DCOLOR colour) {
  IDirect3DDevice9* dev = GraphicsDevice.Device;
  IDirect3DTexture9* t = nullptr;
  if (!dev || FAILED(dev->CreateTexture(4, 4, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &t, nullptr)) || !t) return nullptr;
  D3DLOCKED_RECT lr{};
  if (FAILED(t->LockRect(0, &lr, nullptr, 0))) {
    t->Release();
    return nullptr;
  }
  for (int row = 0; row < 4; ++row) {
    // The row step is made on a byte pointer because Pitch counts bytes and may be larger than the
    // 16 bytes of four texels.
    auto* p = reinterpret_cast<std::uint32_t*>(static_cast<std::uint8_t*>(lr.pBits) + row * lr.Pitch);
    for (int col = 0; col < 4; ++col) p[col] = colour;
  }
  t->UnlockRect(0);
  return t;
}

IDirect3DCubeTexture9* CreateCubeTexture(bool renderTarget) {
  IDirect3DDevice9* dev = GraphicsDevice.Device;
  if (!dev) return nullptr;
  IDirect3DCubeTexture9* cube = nullptr;
  // Direct3D 9 allows render targets in the default pool only, so that cube must be released
  // before a device reset, while the managed one survives it. Five levels from an edge of 64 are
  // 64, 32, 16, 8 and 4.
  HRESULT hr = renderTarget
                   ? dev->CreateCubeTexture(128, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &cube, nullptr)
                   : dev->CreateCubeTexture(64, GraphicsDevice.MipCubeMaps ? 5 : 1, 0, D3DFMT_A8R8G8B8,
                                            D3DPOOL_MANAGED, &cube, nullptr);
  return SUCCEEDED(hr) ? cube : nullptr;
}

namespace {

// Tests for equal times rather than a newer target, because PackPtxTexture stamps the source's
// time on its output. A source replaced by an older file therefore counts as changed too, and a
// time that cannot be read counts as different.
bool SameWriteTime(const std::string& a, const std::string& b) {
  std::error_code e1, e2;
  const auto ta = std::filesystem::last_write_time(plat::ResolvePath(a), e1);
  const auto tb = std::filesystem::last_write_time(plat::ResolvePath(b), e2);
  return !e1 && !e2 && ta == tb;
}

IDirect3DTexture9* TextureFromBytes(const std::vector<std::uint8_t>& bytes, const char* what) {
  PtxMemorySource source(bytes.data(), bytes.size());
  TextureSink sink;
  return ReadPtx(source, TextureResolutionLimit, sink, nullptr, what) ? sink.Take() : nullptr;
}

}  // namespace

IDirect3DTexture9* PackPtxTexture(const char* folder, const char* name, bool compressed, DWORD* averageColour) {
  if (!folder || !name) return nullptr;
  const std::string source = std::string(folder) + "\\" + name;
  const std::string target = ChangeExtension("PTX", source);
  // With no source there is nothing to convert, so whatever PTX exists is loaded as it stands.
  if (!plat::IsRegularFile(source) || (plat::IsRegularFile(target) && SameWriteTime(source, target)))
    return LoadPtxTexture(target.c_str(), averageColour);
  TgaImage image;
  if (!LoadTgaFile(source.c_str(), &image)) return nullptr;
  PtxWriteOptions options;
  options.Compressed = compressed;
  options.SingleLevel = PtxSingleLevel != 0;
  std::uint32_t avg = 0;
  const std::vector<std::uint8_t> bytes = EncodePtx(image, options, &avg);
  if (bytes.empty()) {
    DebugWrite(kStyleDrawing, source, ": needs power-of-two sides\n");
    return nullptr;
  }
  if (averageColour) *averageColour = avg;
  const std::string native = plat::ResolvePath(target);
  std::error_code ec;
  if (std::filesystem::exists(native, ec))  // a read-only target is made writable first
    std::filesystem::permissions(native, std::filesystem::perms::owner_write, std::filesystem::perm_options::add, ec);
  if (WriteWholeFile(target, bytes)) {
    // Writing gave the target the current time, so the source's time is put on it after the file
    // is closed; this is what SameWriteTime finds on the next call. If a time cannot be read or
    // set, the next call converts again.
    const auto t = std::filesystem::last_write_time(plat::ResolvePath(source), ec);
    if (!ec) std::filesystem::last_write_time(native, t, ec);
  }
  // The texture is built from the bytes in memory, so the caller gets it even when the target
  // could not be written.
  return TextureFromBytes(bytes, target.c_str());
}
