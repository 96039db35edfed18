// Bitmap fonts of the front end: a TGA image with one glyph per horizontal
// band (96 glyphs for the codes 32 to 127, or 224 for 32 to 255 when the
// image height is a multiple of 224), cut into one small texture per glyph
// whose advance is measured once at load time. The viewer owns the fonts in
// its font list; the font resource and the text drawing hold pointers.
#pragma once

#include "MOSKCommon/Vgk/VGK_DX8Texture.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>

namespace VGK {

class CD3DViewer;

class CDX8Letter {
 public:
  CDX8Letter() = default;
  CDX8Letter(const CDX8Letter&) = delete;
  CDX8Letter& operator=(const CDX8Letter&) = delete;
  virtual ~CDX8Letter() = default;

  std::unique_ptr<TextureInfo> Info;  // released with the letter
  std::int32_t Width = 1;             // advance: 1 + the last column with visible pixels
  std::int32_t XOffset = 0;
};

class CDX8Font {
 public:
  CDX8Font() = default;
  CDX8Font(const CDX8Font&) = delete;
  CDX8Font& operator=(const CDX8Font&) = delete;
  virtual ~CDX8Font() = default;

  CDX8Letter* FindGlyph(std::uint8_t code) const;
  // Releases every glyph's texture and deletes the glyphs.
  void ClearGlyphs() { Glyphs.clear(); }

  CD3DViewer* Owner = nullptr;  // null: cannot be reloaded
  std::map<std::uint8_t, std::unique_ptr<CDX8Letter>> Glyphs;
  std::string FileName;
  std::uint32_t CellWidth = 0;
  std::uint32_t CellHeight = 0;
  DWORD Flags = 0;
  DWORD ColourKey = 0;  // 0x00RRGGBB
  // Font resources that share the font (a resource and its copies).
  std::int32_t RefCount = 1;
};

// Glyph bands of an image height: 224 when it is a multiple of 224, else 96.
std::uint32_t FontGlyphCount(std::uint32_t imageHeight);
// The advance of the glyph in image rows [firstRow, firstRow + rows): 1 +
// the largest column holding a pixel with alpha above 0 (1 when none).
std::int32_t MeasureGlyphWidth(const CDX8ImageLoader& image, std::uint32_t firstRow, std::uint32_t rows);

// Loads the font image into a new font (font null: made, named, appended to
// the viewer's list) or into an existing font whose glyphs the caller has
// emptied (rebuilt from its own stored values). Null on failure; a new font
// is then deleted, an existing one keeps no glyphs.
CDX8Font* LoadFont(CD3DViewer& viewer, const std::string& fileName, DWORD flags, DWORD colourKey, CDX8Font* font);
// LoadFont on an image already loaded (its pixels are freed on success).
CDX8Font* BuildFont(CD3DViewer& viewer, CDX8ImageLoader& image, const std::string& fileName, DWORD flags,
                    DWORD colourKey, CDX8Font* font);
// LoadFont into the font again when it has an owner.
bool EnsureFontLoaded(CDX8Font& font);
void ReleaseFontGlyphs(CD3DViewer& viewer);
// Releases every glyph, then loads every font that has an owner; false when
// any of them failed.
bool ReloadFonts(CD3DViewer& viewer);
// Removes the font from the list and deletes it.
void UnloadFont(CDX8Font* font, CD3DViewer& viewer);
void DeleteFonts(CD3DViewer& viewer);

}  // namespace VGK
