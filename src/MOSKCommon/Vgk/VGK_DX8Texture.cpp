/*
 * Turns uncompressed TGA files into Direct3D 9 textures and shares them through a cache held by
 * the viewer. GetTexture looks up a key made of file name, flags and colour key; on a miss the
 * file is decoded into packed top-down pixels and cut into tiles, and each tile gets its own
 * texture, filled under a lock by ConvertImageToSurface. ReleaseTextures and RestoreTextures drop
 * and rebuild the tiles while the cached objects stay where they are, so pointers handed out
 * remain valid until the last reference is given back or DeleteTextures runs.
 */
#include "MOSKCommon/Vgk/VGK_DX8Texture.h"

#include "MOSKCommon/Vgk/VGK_3DViewer.h"
#include "platform/Path.h"
#include "system/Log.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>

namespace VGK {

namespace {

constexpr std::size_t kTgaHeaderBytes = 18;

// Joins the bytes low one first, so neither the machine's byte order nor alignment matters: 0x80,
// 0x02 gives 0x0280 = 640.
std::uint16_t Le16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | (p[1] << 8)); }

void DX8TextureLogNoRoom(const char* what, const std::string& fileName) {
  DebugWrite(kStyleGeneral, "Exception: '", what, "' - kein platz f\xfcr image '", fileName, "'!");
}

// Reads a whole file; false when it cannot be opened or read.
bool ReadWholeFile(const std::string& fileName, std::vector<std::uint8_t>& out) {
  std::FILE* f = plat::OpenFile(fileName, "rb");
  if (!f) return false;
  // From here a failure only clears ok, so the single fclose below is reached in each case. An
  // empty file succeeds with no bytes and is turned down later by the header check.
  bool ok = std::fseek(f, 0, SEEK_END) == 0;
  const long size = ok ? std::ftell(f) : -1;
  ok = ok && size >= 0 && std::fseek(f, 0, SEEK_SET) == 0;
  if (ok) {
    try {
      out.resize(static_cast<std::size_t>(size));
    } catch (const std::bad_alloc& e) {
      DX8TextureLogNoRoom(e.what(), fileName);
      ok = false;
    }
  }
  if (ok && size > 0) ok = std::fread(out.data(), 1, out.size(), f) == out.size();
  std::fclose(f);
  return ok;
}

// Adds without leaving the byte range. Callers pass limit = 256 - by, so with 8 and 248 a value of
// 247 gives 255, and 248 or more is held at 255 instead of wrapping round to 0.
std::uint8_t Raise(std::uint32_t v, std::uint32_t by, std::uint32_t limit) {
  return static_cast<std::uint8_t>(v >= limit ? 255u : v + by);
}

}  // namespace

// ------------------------------------------------------------- images

std::uint32_t CDX8ImageLoader::Pixel32(std::uint32_t column, std::uint32_t row) const {
  // There is no bounds check: column and row must lie inside the image and its pixels must still
  // be loaded.
  const std::size_t at = (static_cast<std::size_t>(row) * Width + column) * 4;
  std::uint32_t v;
  std::memcpy(&v, Pixels.data() + at, 4);
  return v;
}

std::uint16_t CDX8ImageLoader::Pixel16(std::uint32_t column, std::uint32_t row) const {
  const std::size_t at = (static_cast<std::size_t>(row) * Width + column) * 2;
  std::uint16_t v;
  std::memcpy(&v, Pixels.data() + at, 2);
  return v;
}

// Swapping with an empty temporary gives the memory back, where clear() would keep the capacity.
// Width and Height stay set, so they do not prove that pixels are present.
void CDX8ImageLoader::FreePixels() { std::vector<std::uint8_t>().swap(Pixels); }

bool CDX8TGALoader::Load(const std::string& fileName) {
  HasAlpha = 0;
  std::vector<std::uint8_t> bytes;
  if (!ReadWholeFile(fileName, bytes)) {
    // A menu without its font or picture shows nothing of it: the log names the file.
    DebugWrite(kStyleGeneral, "TGA '", fileName, "': file not found or not readable\n");
    return false;
  }
  return LoadFromMemory(bytes.data(), bytes.size(), fileName);
}

bool CDX8TGALoader::LoadFromMemory(const std::uint8_t* data, std::size_t size, const std::string& name) {
  HasAlpha = 0;
  // The size is zeroed first and set only at the very end, so after a failed load the object reads
  // as an empty image and not as the previous one.
  Width = Height = 0;
  FreePixels();
  if (!data || size < kTgaHeaderBytes) {
    DebugWrite(kStyleGeneral, "TGA '", name, "': header truncated\n");
    return false;
  }
  const std::uint8_t idLength = data[0], mapType = data[1], imageType = data[2];
  const std::uint32_t width = Le16(data + 12), height = Le16(data + 14);
  const std::uint32_t depth = data[16];
  // Bit 5 of the descriptor byte marks files whose top row comes first; without it the bottom row
  // does.
  const bool topDown = (data[17] & 0x20) != 0;
  if (idLength != 0 || mapType != 0 || (imageType != 2 && imageType != 3) ||
      (depth != 8 && depth != 16 && depth != 24 && depth != 32)) {
    DebugWrite(kStyleGeneral, "TGA '", name, "': not an uncompressed image of 8, 16, 24 or 32 bits\n");
    return false;
  }
  if (width == 0 || height == 0) {
    DebugWrite(kStyleGeneral, "TGA '", name, "': empty image\n");
    return false;
  }
  // 64 bits are needed: two 16-bit sizes at 4 bytes a pixel reach about 17 thousand million, which
  // would wrap in 32 bits and defeat the length test below.
  const std::uint64_t srcBpp = depth / 8;
  const std::uint64_t rowBytes = static_cast<std::uint64_t>(width) * srcBpp;
  const std::uint64_t pixelBytes = rowBytes * height;
  // The subtraction cannot wrap, because size was checked against the header above. Bytes after
  // the pixels are ignored.
  if (pixelBytes > size - kTgaHeaderBytes) {
    DebugWrite(kStyleGeneral, "TGA '", name, "': file shorter than its pixels\n");
    return false;
  }
  // 16-bit pixels stay at 2 bytes; the other depths are stored as 4, so an 8-bit image takes four
  // times its size in the file.
  const std::uint32_t outBpp = depth == 16 ? 2u : 4u;
  try {
    Pixels.resize(static_cast<std::size_t>(width) * height * outBpp);
  } catch (const std::bad_alloc& e) {
    DX8TextureLogNoRoom(e.what(), name);
    return false;
  }
  const std::uint8_t* src = data + kTgaHeaderBytes;
  for (std::uint32_t i = 0; i < height; ++i) {
    // Output rows run top down: in a bottom-up file of height 4, output row 0 reads file row 3.
    const std::uint32_t srcRow = topDown ? i : height - 1 - i;
    const std::uint8_t* s = src + srcRow * rowBytes;
    std::uint8_t* d = Pixels.data() + static_cast<std::size_t>(i) * width * outBpp;
    switch (depth) {
      case 8:
        for (std::uint32_t x = 0; x < width; ++x) {
          // The grey byte becomes the alpha of a white pixel: 0x80 gives 0x80FFFFFF.
          const std::uint32_t v = (static_cast<std::uint32_t>(s[x]) << 24) | 0xFFFFFFu;
          std::memcpy(d + 4 * x, &v, 4);
        }
        break;
      case 16:
        std::memcpy(d, s, static_cast<std::size_t>(rowBytes));
        break;
      case 24:
        for (std::uint32_t x = 0; x < width; ++x) {
          // The file and an A8R8G8B8 pixel in memory both hold blue, green, red in that order, so
          // the bytes go straight across; the missing alpha becomes opaque.
          d[4 * x] = s[3 * x];
          d[4 * x + 1] = s[3 * x + 1];
          d[4 * x + 2] = s[3 * x + 2];
          d[4 * x + 3] = 255;
        }
        break;
      default:
        std::memcpy(d, s, static_cast<std::size_t>(rowBytes));
        break;
    }
  }
  Width = width;
  Height = height;
  Format = depth == 16 ? D3DFMT_X1R5G5B5 : D3DFMT_A8R8G8B8;
  HasAlpha = (depth == 8 || depth == 32) ? 1 : 0;
  return true;
}

// ------------------------------------------------------------- pieces

void TextureInfo::ReleaseTexture() {
  // Clearing the pointer allows an explicit call followed by the destructor's without releasing
  // the texture twice.
  if (Texture) Texture->Release();
  Texture = nullptr;
}

// The list keeps its length, so code that walks the tiles must expect null entries until they are
// rebuilt.
void CDX8MultiTexture::ReleaseTiles() {
  for (auto& tile : Tiles) tile.reset();
}

void CDX8MultiTexture::ClearTiles() {
  ReleaseTiles();
  Tiles.clear();
}

// ------------------------------------------------------------- conversion

std::uint32_t SurfaceBytesPerPixel(D3DFORMAT format) {
  switch (format) {
    case D3DFMT_A8R8G8B8:
      return 4;
    case D3DFMT_R5G6B5:
    case D3DFMT_A1R5G5B5:
    case D3DFMT_A4R4G4B4:
      return 2;
    case D3DFMT_A8:
      return 1;
    default:
      return 0;
  }
}

bool ConvertImageToSurface(const CDX8ImageLoader& image, std::uint8_t* bits, int pitch, D3DFORMAT format,
                           std::uint32_t surfaceWidth, std::uint32_t surfaceHeight, std::uint32_t tileHeight,
                           DWORD colourKey, DWORD flags, std::uint32_t firstColumn, std::uint32_t lastColumn,
                           std::uint32_t firstRow, std::uint32_t lastRow) {
  const bool source32 = image.Format == D3DFMT_A8R8G8B8;
  const bool source16 = image.Format == D3DFMT_X1R5G5B5;
  const std::uint32_t bpp = SurfaceBytesPerPixel(format);
  bool supported = false;
  // A size of 0 marks a destination without a rule. A 16-bit source has rules for two destinations
  // only.
  if (source32) supported = bpp != 0;
  if (source16) supported = format == D3DFMT_R5G6B5 || format == D3DFMT_A4R4G4B4;
  if (!supported || !bits || tileHeight == 0 || pitch <= 0) return false;
  // Pixel16 and Pixel32 do not check their arguments, so this test is what keeps the loops inside
  // the pixel buffer.
  if (firstColumn > lastColumn || firstRow > lastRow || lastColumn >= image.Width || lastRow >= image.Height)
    return false;
  const std::uint32_t copyWidth = lastColumn - firstColumn + 1;
  const std::uint32_t copyHeight = lastRow - firstRow + 1;
  if (static_cast<std::uint64_t>(surfaceWidth) * bpp > static_cast<std::uint64_t>(pitch)) return false;
  // A partly covered surface is zeroed first, so texels beyond the image are transparent black in
  // the alpha formats and not leftover memory. The pitch counts here because a surface row may be
  // longer than its texels.
  if (copyWidth != surfaceWidth || copyHeight != surfaceHeight)
    std::memset(bits, 0, static_cast<std::size_t>(pitch) * surfaceHeight);
  const std::uint32_t key = colourKey & 0xFFFFFFu;
  const bool keyed = (flags & kTextureFlagColourKey) != 0;
  for (std::uint32_t r = firstRow; r <= lastRow; ++r) {
    // Rows come in as image rows: with a tile height of 256, image row 300 lands on surface row
    // 44. firstRow should be a multiple of tileHeight, or the copy starts partway down the
    // surface.
    const std::uint32_t dr = r % tileHeight;
    if (dr >= surfaceHeight) continue;
    std::uint8_t* row = bits + static_cast<std::size_t>(dr) * static_cast<std::size_t>(pitch);
    for (std::uint32_t c = firstColumn; c <= lastColumn; ++c) {
      const std::uint32_t dc = c - firstColumn;
      if (dc >= surfaceWidth) break;
      // Marks every other pixel in a checkerboard. The A1R5G5B5 and A4R4G4B4 branches raise those
      // by half a step before dropping bits, an ordered dither that softens colour bands.
      const bool odd = ((r ^ c) & 1u) != 0;
      std::uint8_t* d = row + static_cast<std::size_t>(dc) * bpp;
      if (source16) {
        const std::uint16_t p = image.Pixel16(c, r);
        const std::uint32_t r5 = (p >> 10) & 31, g5 = (p >> 5) & 31, b5 = p & 31;
        std::uint16_t out;
        // Green grows from 5 to 6 bits with the new low bit set, so 31 becomes the full 63. The
        // A4R4G4B4 branch writes alpha 15, opaque, because the source carries no alpha.
        if (format == D3DFMT_R5G6B5)
          out = static_cast<std::uint16_t>((r5 << 11) | (((g5 << 1) | 1) << 5) | b5);
        else
          out = static_cast<std::uint16_t>((15u << 12) | ((r5 >> 1) << 8) | ((g5 >> 1) << 4) | (b5 >> 1));
        std::memcpy(d, &out, 2);
        continue;
      }
      std::uint32_t p = image.Pixel32(c, r);
      const std::uint32_t a = p >> 24, rr = (p >> 16) & 255, gg = (p >> 8) & 255, bb = p & 255;
      // The key is compared with the image's own RGB, before any dithering could shift it, and the
      // pixel's alpha plays no part.
      const bool isKey = (p & 0xFFFFFFu) == key;
      switch (format) {
        case D3DFMT_A8R8G8B8:
          if (keyed && isKey) p &= 0xFFFFFFu;
          std::memcpy(d, &p, 4);
          break;
        case D3DFMT_R5G6B5: {
          const auto out = static_cast<std::uint16_t>(((rr >> 3) << 11) | ((gg >> 2) << 5) | (bb >> 3));
          std::memcpy(d, &out, 2);
          break;
        }
        case D3DFMT_A1R5G5B5: {
          std::uint32_t r8 = rr, g8 = gg, b8 = bb;
          // Half of a 5-bit step is 4: a red of 100 gives 12 on even pixels and 13 on odd ones,
          // averaging the 12.5 that plain truncation would lose.
          if (odd) {
            r8 = Raise(r8, 4, 252);
            g8 = Raise(g8, 4, 252);
            b8 = Raise(b8, 4, 252);
          }
          // A key pixel loses its alpha bit whether or not the flag is set; ChooseTileFormat picks
          // this format only for colour-keyed loads.
          const auto out = static_cast<std::uint16_t>((isKey ? 0u : 0x8000u) | ((r8 >> 3) << 10) |
                                                      ((g8 >> 3) << 5) | (b8 >> 3));
          std::memcpy(d, &out, 2);
          break;
        }
        case D3DFMT_A4R4G4B4: {
          std::uint32_t a8 = a, r8 = rr, g8 = gg, b8 = bb;
          // Alpha is dithered like the colours. Half of a 4-bit step is 8, so 120 gives 7 on even
          // pixels and 8 on odd ones.
          if (odd) {
            a8 = Raise(a8, 8, 248);
            r8 = Raise(r8, 8, 248);
            g8 = Raise(g8, 8, 248);
            b8 = Raise(b8, 8, 248);
          }
          const auto out =
              static_cast<std::uint16_t>(((a8 >> 4) << 12) | ((r8 >> 4) << 8) | ((g8 >> 4) << 4) | (b8 >> 4));
          std::memcpy(d, &out, 2);
          break;
        }
        default:  // A8
          *d = static_cast<std::uint8_t>(keyed && isKey ? 0u : a);
          break;
      }
    }
  }
  return true;
}

HRESULT CopyImageToSurface(std::uint32_t firstRow, const CDX8ImageLoader& image, IDirect3DTexture9* texture,
                           std::uint32_t tileHeight, DWORD colourKey, DWORD flags, std::uint32_t firstColumn,
                           std::uint32_t lastColumn, std::uint32_t lastRow) {
  if (!texture) return E_FAIL;
  D3DLOCKED_RECT locked{};
  if (FAILED(texture->LockRect(0, &locked, nullptr, 0))) return E_FAIL;
  D3DSURFACE_DESC desc{};
  texture->GetLevelDesc(0, &desc);
  // The result is kept and not returned at once, so that UnlockRect runs after a failed conversion
  // too. Format and size come from the texture itself.
  const bool ok = ConvertImageToSurface(image, static_cast<std::uint8_t*>(locked.pBits), locked.Pitch, desc.Format,
                                        desc.Width, desc.Height, tileHeight, colourKey, flags, firstColumn,
                                        lastColumn, firstRow, lastRow);
  texture->UnlockRect(0);
  if (!ok) {
    DebugWrite(kStyleGeneral, "CopyImageToSurface: no conversion from format ", static_cast<int>(image.Format),
               " to format ", static_cast<int>(desc.Format), "\n");
    return E_FAIL;
  }
  return D3D_OK;
}

// ------------------------------------------------------------- splitting

std::uint32_t TextureSideFor(std::uint32_t n) {
  // Sizes 0 and 1 give 1, and 200 gives 256. The inner break stops before the shift would push the
  // top bit out and leave 0.
  std::uint32_t side = 1;
  for (int i = 0; i < 32; ++i) {
    if (side >= n) return side;
    if (side >= 0x80000000u) break;
    side <<= 1;
  }
  return side >= n ? side : n;
}

namespace {

D3DFORMAT ChooseTileFormat(const CDX8ImageLoader& image, DWORD flags, const CD3DViewer& viewer) {
  // Each later rule overrides the earlier ones, so the order matters: a wish for alpha beats the
  // colour key, which beats the low-memory choice.
  D3DFORMAT format = image.Format == D3DFMT_X1R5G5B5 ? D3DFMT_R5G6B5 : image.Format;
  if (viewer.LowVideoMemory() &&
      (format == D3DFMT_R8G8B8 || format == D3DFMT_A8R8G8B8 || format == D3DFMT_X8R8G8B8))
    format = D3DFMT_R5G6B5;
  if (!viewer.IsTextureFormatOffered(format)) format = D3DFMT_R5G6B5;
  if ((flags & kTextureFlagColourKey) && viewer.IsTextureFormatOffered(D3DFMT_A1R5G5B5)) format = D3DFMT_A1R5G5B5;
  if (flags & (kTextureFlagWantAlpha | kTextureFlagHasAlpha)) {
    if (!viewer.LowVideoMemory() && viewer.IsTextureFormatOffered(D3DFMT_A8R8G8B8))
      format = D3DFMT_A8R8G8B8;
    else if (viewer.IsTextureFormatOffered(D3DFMT_A4R4G4B4))
      format = D3DFMT_A4R4G4B4;
  }
  return format;
}

}  // namespace

HRESULT CopyImageToSplitSurfaces(CDX8MultiTexture& texture, const CDX8ImageLoader& image, DWORD flags,
                                 DWORD colourKey, CD3DViewer& viewer) {
  texture.ImageWidth = image.Width;
  texture.ImageHeight = image.Height;
  texture.TileWidth = std::min(image.Width, kMaxTileSide);
  texture.TileHeight = std::min(image.Height, kMaxTileSide);
  // Rounds up, so 640 x 480 gives 3 x 2 tiles. The test for 0 avoids dividing by a tile width of
  // 0.
  texture.TilesAcross = image.Width ? (image.Width - 1) / texture.TileWidth + 1 : 1;
  texture.TilesDown = image.Height ? (image.Height - 1) / texture.TileHeight + 1 : 1;
  // This must come before ChooseTileFormat, which reads the flag. The stored flags can therefore
  // differ from those in the cache key.
  if (image.HasAlpha) flags |= kTextureFlagHasAlpha;
  texture.Flags = flags;
  texture.ColourKey = colourKey & 0xFFFFFFu;
  // Leaves a 0 x 0 grid behind, so a loop over the grid touches no tile.
  auto fail = [&texture](const char* text) {
    DebugWrite(kStyleGeneral, text);
    texture.ClearTiles();
    texture.TilesAcross = 0;
    texture.TilesDown = 0;
  };
  if (!image.Width || !image.Height || !viewer.Device) {
    fail("CopyImageToSplitSurfaces A: failed to load (suupa)");
    return E_FAIL;
  }
  for (std::uint32_t ty = 0; ty < texture.TilesDown; ++ty) {
    for (std::uint32_t tx = 0; tx < texture.TilesAcross; ++tx) {
      const D3DFORMAT format = ChooseTileFormat(image, flags, viewer);
      std::unique_ptr<TextureInfo> info;
      try {
        info = std::make_unique<TextureInfo>();
      } catch (const std::bad_alloc& e) {
        DebugWrite(kStyleGeneral, "Exception: '", e.what(), "' - kein platz f\xfcr  TextureInfo!");
        texture.ClearTiles();
        texture.TilesAcross = texture.TilesDown = 0;
        return E_FAIL;
      }
      const std::uint32_t firstColumn = tx * texture.TileWidth;
      const std::uint32_t firstRow = ty * texture.TileHeight;
      // In a 640 x 480 image the last tile starts at column 512, row 256 and uses 128 x 224 pixels
      // of a 128 x 256 texture, so its VMax becomes 224 / 256 = 0.875.
      const std::uint32_t usedWidth = std::min(texture.TileWidth, image.Width - firstColumn);
      const std::uint32_t usedHeight = std::min(texture.TileHeight, image.Height - firstRow);
      const std::uint32_t texWidth = TextureSideFor(usedWidth), texHeight = TextureSideFor(usedHeight);
      IDirect3DTexture9* tex = nullptr;
      if (FAILED(viewer.Device->CreateTexture(texWidth, texHeight, 1, 0, format, D3DPOOL_MANAGED, &tex, nullptr)) ||
          !tex) {
        fail("CopyImageToSplitSurfaces A: failed to load (suupa)");
        return E_FAIL;
      }
      // The record owns the texture from here on, so the failure return below releases it through
      // the record's destructor.
      info->Texture = tex;
      D3DSURFACE_DESC desc{};
      tex->GetLevelDesc(0, &desc);
      info->TextureWidth = desc.Width;
      info->TextureHeight = desc.Height;
      info->UsedWidth = usedWidth;
      info->UsedHeight = usedHeight;
      info->UMax = desc.Width ? static_cast<float>(usedWidth) / static_cast<float>(desc.Width) : 1.0f;
      info->VMax = desc.Height ? static_cast<float>(usedHeight) / static_cast<float>(desc.Height) : 1.0f;
      info->Format = format;
      if (FAILED(CopyImageToSurface(firstRow, image, tex, texture.TileHeight, texture.ColourKey, flags, firstColumn,
                                    firstColumn + usedWidth - 1, firstRow + usedHeight - 1))) {
        fail("CopyImageToSplitSurfaces B: failed to load (suupa)");
        return E_FAIL;
      }
      // Tiles are appended, so the list must be empty on entry for the row-by-row order to hold.
      texture.Tiles.push_back(std::move(info));
    }
  }
  return D3D_OK;
}

bool LoadMultiTexture(DWORD flags, CDX8MultiTexture& texture, CD3DViewer& viewer, DWORD colourKey) {
  if (flags & 0x80000000u) return false;
  CDX8TGALoader tga;
  CDX8BitmapLoader bitmap;  // stands beside the TGA loader; never used
  (void)bitmap;
  if (!tga.Load(texture.FileName)) return false;
  const HRESULT hr = CopyImageToSplitSurfaces(texture, tga, flags, colourKey, viewer);
  tga.FreePixels();
  return SUCCEEDED(hr);
}

// ------------------------------------------------------------- cache

std::string TextureCacheKey(const std::string& fileName, DWORD flags, DWORD colourKey) {
  // Two 32-bit values need at most 16 hex digits and the terminator. For "menu.tga", flags 3 and
  // key 0xFF00FF the result is "menu.tga3ff00ff".
  char suffix[32];
  std::snprintf(suffix, sizeof suffix, "%x%x", static_cast<unsigned>(flags), static_cast<unsigned>(colourKey));
  return fileName + suffix;
}

CDX8MultiTexture* GetTexture(CD3DViewer& viewer, const std::string& fileName, DWORD flags, DWORD colourKey) {
  const std::string key = TextureCacheKey(fileName, flags, colourKey);
  auto it = viewer.TextureCache.find(key);
  if (it != viewer.TextureCache.end()) {
    // A new picture starts with RefCount 1, which already stands for its first caller, so only a
    // hit counts up. Each successful call needs one ReleaseTexture.
    ++it->second->RefCount;
    return it->second;
  }
  CDX8MultiTexture* texture = nullptr;
  try {
    texture = new CDX8MultiTexture();
  } catch (const std::bad_alloc& e) {
    DX8TextureLogNoRoom(e.what(), fileName);
    return nullptr;
  }
  texture->FileName = fileName;
  texture->Owner = &viewer;
  // A failed load or split leaves nothing cached, so a later call tries again.
  if (!LoadMultiTexture(flags, *texture, viewer, colourKey)) {
    delete texture;
    return nullptr;
  }
  // Until emplace succeeds the cache does not hold the picture, so a failure must delete it here.
  try {
    viewer.TextureCache.emplace(key, texture);
  } catch (const std::bad_alloc& e) {
    DX8TextureLogNoRoom(e.what(), fileName);
    delete texture;
    return nullptr;
  }
  return texture;
}

void ReleaseTexture(CD3DViewer& viewer, CDX8MultiTexture* texture) {
  if (!texture) return;
  // The search goes by pointer. A key rebuilt from the picture's Flags could miss, since loading
  // may have added kTextureFlagHasAlpha. A pointer that is not in the cache is ignored.
  for (auto it = viewer.TextureCache.begin(); it != viewer.TextureCache.end(); ++it) {
    if (it->second != texture) continue;
    if (texture->RefCount < 2) {
      delete texture;
      viewer.TextureCache.erase(it);
    } else {
      --texture->RefCount;
    }
    return;
  }
}

void ReleaseTextures(CD3DViewer& viewer) {
  // Entries, reference counts and file names survive, which is what RestoreTextures needs to load
  // the tiles again.
  for (auto& entry : viewer.TextureCache) entry.second->ReleaseTiles();
}

bool RestoreTextures(CD3DViewer& viewer) {
  for (auto& entry : viewer.TextureCache) {
    CDX8MultiTexture& texture = *entry.second;
    // The split appends to the list, so the old slots, even null ones, have to go first. The file
    // is then read again with the stored flags and key.
    texture.ClearTiles();
    if (texture.Owner) LoadMultiTexture(texture.Flags, texture, *texture.Owner, texture.ColourKey);
  }
  return true;
}

void DeleteTextures(CD3DViewer& viewer) {
  // Reference counts are not consulted, so pointers obtained from GetTexture must be out of use by
  // now.
  for (auto& entry : viewer.TextureCache) delete entry.second;
  viewer.TextureCache.clear();
}

}  // namespace VGK
