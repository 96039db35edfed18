// The front end's pictures: uncompressed TGA images loaded by the front end
// itself, converted into textures of a format the adapter offers, cut into
// tiles of at most 256 x 256 pixels (each in its own power-of-two texture)
// and kept in a reference-counted cache that belongs to the viewer. Fonts use
// the same loader and pixel copy for their glyphs.
//
// Every texture here lives in the managed pool: nothing is released or made
// again around a device reset.
#pragma once

#include "platform/D3D9.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace VGK {

class CD3DViewer;

// TextureLoadFlags. Bit 1 is set by every caller and means nothing here; a
// word with its top bit set is refused by LoadMultiTexture.
constexpr DWORD kTextureFlagDefault = 1;
constexpr DWORD kTextureFlagColourKey = 2;  // pixels whose RGB equals the key become transparent
constexpr DWORD kTextureFlagHasAlpha = 4;   // added by the loader when the image has alpha
constexpr DWORD kTextureFlagWantAlpha = 8;  // an alpha-capable format is wanted
constexpr std::uint32_t kMaxTileSide = 256;

// A loaded image: pixels top row first, rows packed, in one of two formats.
class CDX8ImageLoader {
 public:
  CDX8ImageLoader() = default;
  CDX8ImageLoader(const CDX8ImageLoader&) = delete;
  CDX8ImageLoader& operator=(const CDX8ImageLoader&) = delete;
  virtual ~CDX8ImageLoader() = default;

  // Fills width, height, pixels, format and has-alpha; false on failure.
  virtual bool Load(const std::string& fileName) = 0;

  // Bytes per pixel of the format (4 or 2).
  std::uint32_t BytesPerPixel() const { return Format == D3DFMT_X1R5G5B5 ? 2u : 4u; }
  // The 32-bit pixel at (column, row) of an A8R8G8B8 image.
  std::uint32_t Pixel32(std::uint32_t column, std::uint32_t row) const;
  // The 16-bit pixel of an X1R5G5B5 image.
  std::uint16_t Pixel16(std::uint32_t column, std::uint32_t row) const;
  // Frees the pixel buffer once the pixels are copied.
  void FreePixels();

  std::uint32_t Width = 0;
  std::uint32_t Height = 0;
  std::vector<std::uint8_t> Pixels;
  D3DFORMAT Format = D3DFMT_A8R8G8B8;
  std::uint8_t HasAlpha = 0;
};

// Reads TGA files: uncompressed true colour (2) or grey (3), no id field, no
// colour map, 8, 16, 24 or 32 bits, rows in either order. Sizes are checked
// against the file before anything is allocated.
class CDX8TGALoader : public CDX8ImageLoader {
 public:
  bool Load(const std::string& fileName) override;
  // The same on a whole file held in memory; name only labels log lines.
  bool LoadFromMemory(const std::uint8_t* data, std::size_t size, const std::string& name);
};

// The loader that stands beside the TGA loader and never loads anything.
class CDX8BitmapLoader : public CDX8ImageLoader {
 public:
  bool Load(const std::string&) override { return false; }
};

// One texture piece: a tile of a picture or a glyph of a font.
struct TextureInfo {
  TextureInfo() = default;
  TextureInfo(const TextureInfo&) = delete;
  TextureInfo& operator=(const TextureInfo&) = delete;
  ~TextureInfo() { ReleaseTexture(); }
  void ReleaseTexture();

  std::uint32_t TextureWidth = 0;
  std::uint32_t TextureHeight = 0;
  std::uint32_t UsedWidth = 0;
  std::uint32_t UsedHeight = 0;
  float UMin = 0.0f, VMin = 0.0f, UMax = 1.0f, VMax = 1.0f;
  D3DFORMAT Format = D3DFMT_UNKNOWN;
  IDirect3DTexture9* Texture = nullptr;  // owned
};

// A picture cut into tiles, owned by the viewer's texture cache.
class CDX8MultiTexture {
 public:
  CDX8MultiTexture() = default;
  CDX8MultiTexture(const CDX8MultiTexture&) = delete;
  CDX8MultiTexture& operator=(const CDX8MultiTexture&) = delete;
  ~CDX8MultiTexture() = default;

  // Releases every tile's texture and deletes the records, keeping the
  // (then empty) slots of the list.
  void ReleaseTiles();
  // Releases the tiles and empties the list.
  void ClearTiles();

  CD3DViewer* Owner = nullptr;  // null: cannot be reloaded
  std::uint32_t ImageWidth = 0;
  std::uint32_t ImageHeight = 0;
  std::uint32_t TileWidth = 0;
  std::uint32_t TileHeight = 0;
  std::uint32_t TilesAcross = 1;
  std::uint32_t TilesDown = 1;
  DWORD Flags = 0;
  DWORD ColourKey = 0;  // 0x00RRGGBB
  std::int32_t RefCount = 1;
  std::string FileName;
  // Row by row, left to right; a null entry is a released slot.
  std::vector<std::unique_ptr<TextureInfo>> Tiles;
};

// The pixel conversion of CopyImageToSurface on memory: copies the image
// rectangle [firstColumn..lastColumn] x [firstRow..lastRow] into a surface of
// the destination format (row r lands on surface row r mod tileHeight,
// column c on c - firstColumn), clearing the whole surface first when the
// rectangle is smaller than it. False (nothing converted) for a pair of
// formats the table has no rule for.
bool ConvertImageToSurface(const CDX8ImageLoader& image, std::uint8_t* bits, int pitch, D3DFORMAT format,
                           std::uint32_t surfaceWidth, std::uint32_t surfaceHeight, std::uint32_t tileHeight,
                           DWORD colourKey, DWORD flags, std::uint32_t firstColumn, std::uint32_t lastColumn,
                           std::uint32_t firstRow, std::uint32_t lastRow);
// Bytes per pixel of a destination format (0 for those without a rule).
std::uint32_t SurfaceBytesPerPixel(D3DFORMAT format);

// Copies the rectangle into level 0 of the texture; negative on failure
// (lock failed, rectangle outside the image, or a pair without a rule).
HRESULT CopyImageToSurface(std::uint32_t firstRow, const CDX8ImageLoader& image, IDirect3DTexture9* texture,
                           std::uint32_t tileHeight, DWORD colourKey, DWORD flags, std::uint32_t firstColumn,
                           std::uint32_t lastColumn, std::uint32_t lastRow);
// Builds the tile list of a multi-texture from a loaded image; on a failure
// every tile made so far is released and the multi-texture has no tiles.
HRESULT CopyImageToSplitSurfaces(CDX8MultiTexture& texture, const CDX8ImageLoader& image, DWORD flags,
                                 DWORD colourKey, CD3DViewer& viewer);
// Loads the multi-texture's file and splits it; false when the flags word
// has its top bit set, the file does not load or the split fails.
bool LoadMultiTexture(DWORD flags, CDX8MultiTexture& texture, CD3DViewer& viewer, DWORD colourKey);

// The cache key: file name, flags and colour key as "%s%x%x".
std::string TextureCacheKey(const std::string& fileName, DWORD flags, DWORD colourKey);
// One reference to the cached picture, loaded on a miss; null when it cannot be loaded.
CDX8MultiTexture* GetTexture(CD3DViewer& viewer, const std::string& fileName, DWORD flags, DWORD colourKey);
// Gives back one reference; the last one deletes the picture.
void ReleaseTexture(CD3DViewer& viewer, CDX8MultiTexture* texture);
// Whole-cache operations of the viewer's initialisation and clean-up.
bool RestoreTextures(CD3DViewer& viewer);
void ReleaseTextures(CD3DViewer& viewer);
void DeleteTextures(CD3DViewer& viewer);

// The smallest power of two at or above n (doubling from 1 at most 32 times,
// else n itself).
std::uint32_t TextureSideFor(std::uint32_t n);

}  // namespace VGK
