/*
 * Turns a picture of glyph bands stacked from top to bottom into one texture and one measured
 * width per character code. LoadFont reads the picture and hands it to BuildFont, which cuts the
 * bands and, for a new font, stores it in the viewer's FontList, the owner of the fonts made here.
 * Releasing glyphs keeps the font objects and their file names, flags and colour keys, so a reload
 * refills them in place and pointers to them stay valid.
 */
#include "MOSKCommon/Vgk/VGK_DX8Font.h"

#include "MOSKCommon/Vgk/VGK_3DViewer.h"
#include "system/Log.h"

#include <algorithm>
#include <new>

namespace VGK {

namespace {

constexpr std::uint8_t kFirstCode = 32;

void LogNoRoom(const char* what, const std::string& fileName) {
  DebugWrite(kStyleGeneral, "Exception: '", what, "' - kein platz f\xfcr font '", fileName, "'!");
}

// The glyph texture format: the display format; with the colour key
// A1R5G5B5 when offered; with alpha A8 when offered, else A4R4G4B4 (when
// offered) on small video memory or without A8R8G8B8, else A8R8G8B8.
D3DFORMAT ChooseGlyphFormat(DWORD flags, const CD3DViewer& viewer) {
  D3DFORMAT format = viewer.DisplayFormat();
  if ((flags & kTextureFlagColourKey) && viewer.IsTextureFormatOffered(D3DFMT_A1R5G5B5)) format = D3DFMT_A1R5G5B5;
  // Tested after the colour key, so alpha decides the format when both flags are set.
  if (flags & kTextureFlagHasAlpha) {
    if (viewer.IsTextureFormatOffered(D3DFMT_A8))
      format = D3DFMT_A8;
    else if ((viewer.LowVideoMemory() || !viewer.IsTextureFormatOffered(D3DFMT_A8R8G8B8)) &&
             viewer.IsTextureFormatOffered(D3DFMT_A4R4G4B4))
      format = D3DFMT_A4R4G4B4;
    else
      format = D3DFMT_A8R8G8B8;
  }
  return format;
}

}  // namespace

CDX8Letter* CDX8Font::FindGlyph(std::uint8_t code) const {
  auto it = Glyphs.find(code);
  return it == Glyphs.end() ? nullptr : it->second.get();
}

// The 224 test comes first, so a height that divides by both counts gets 224: 672 rows become 224
// bands of 3, while 1536 rows become 96 bands of 16.
std::uint32_t FontGlyphCount(std::uint32_t imageHeight) { return imageHeight % 224 == 0 ? 224u : 96u; }

// Finds the rightmost visible column over the band's rows and returns it plus one. An empty band
// gives 1, so the width is never zero.
std::int32_t MeasureGlyphWidth(const CDX8ImageLoader& image, std::uint32_t firstRow, std::uint32_t rows) {
  std::int32_t last = -1;
  // Added in 64 bits so the sum cannot wrap before it is limited to the image height.
  const std::uint32_t end = std::min<std::uint64_t>(static_cast<std::uint64_t>(firstRow) + rows, image.Height);
  for (std::uint32_t r = firstRow; r < end; ++r) {
    for (std::uint32_t c = image.Width; c-- > 0;) {
      // Columns up to the best one so far cannot widen the glyph, so the row ends here.
      if (static_cast<std::int32_t>(c) <= last) break;
      // 16-bit images carry no alpha: every pixel counts as visible.
      const bool visible = image.Format == D3DFMT_X1R5G5B5 || (image.Pixel32(c, r) >> 24) != 0;
      if (visible) {
        last = static_cast<std::int32_t>(c);
        break;
      }
    }
  }
  return last + 1 > 0 ? last + 1 : 1;
}

CDX8Font* LoadFont(CD3DViewer& viewer, const std::string& fileName, DWORD flags, DWORD colourKey, CDX8Font* font) {
  CDX8TGALoader image;
  if (!image.Load(fileName)) return nullptr;
  return BuildFont(viewer, image, fileName, flags, colourKey, font);
}

// With a null font a new one is made, and made owns it until it joins FontList, so each earlier
// return destroys it. With an existing font the stored flags and colour key are used instead of
// the arguments, and a failure leaves it without glyphs.
CDX8Font* BuildFont(CD3DViewer& viewer, CDX8ImageLoader& image, const std::string& fileName, DWORD flags,
                    DWORD colourKey, CDX8Font* font) {
  const bool isNew = font == nullptr;
  std::unique_ptr<CDX8Font> made;
  if (isNew) {
    try {
      made = std::make_unique<CDX8Font>();
    } catch (const std::bad_alloc& e) {
      LogNoRoom(e.what(), fileName);
      return nullptr;
    }
    made->FileName = fileName;
    made->Flags = flags;
    made->ColourKey = colourKey;
    font = made.get();
  }
  font->Owner = &viewer;
  font->ClearGlyphs();
  const std::uint32_t count = FontGlyphCount(image.Height);
  font->CellWidth = image.Width;
  font->CellHeight = image.Height / count;
  if (font->CellHeight == 0) {
    DebugWrite(kStyleFrontEnd, "LoadFont: '", fileName, "' is lower than one glyph band\n");
    return nullptr;
  }
  // A local copy: the alpha found in this image is not written to the font's stored flags.
  DWORD glyphFlags = font->Flags;
  if (image.HasAlpha) glyphFlags |= kTextureFlagHasAlpha;
  const D3DFORMAT format = ChooseGlyphFormat(glyphFlags, viewer);
  std::uint32_t lastW = 0, lastH = 0;
  for (std::uint32_t i = 0; i < count; ++i) {
    std::unique_ptr<TextureInfo> info;
    std::unique_ptr<CDX8Letter> letter;
    try {
      info = std::make_unique<TextureInfo>();
      letter = std::make_unique<CDX8Letter>();
    } catch (const std::bad_alloc& e) {
      LogNoRoom(e.what(), fileName);
      font->ClearGlyphs();
      return nullptr;
    }
    // With 16-row cells, 'A' (code 65) is band 33 and starts at row 528.
    const std::uint32_t firstRow = i * font->CellHeight;
    letter->Width = MeasureGlyphWidth(image, firstRow, font->CellHeight);
    IDirect3DTexture9* tex = nullptr;
    const UINT texW = TextureSideFor(font->CellWidth), texH = TextureSideFor(font->CellHeight);
    if (viewer.Device &&
        SUCCEEDED(viewer.Device->CreateTexture(texW, texH, 1, 0, format, D3DPOOL_MANAGED, &tex, nullptr)) && tex) {
      info->Texture = tex;
      D3DSURFACE_DESC desc{};
      tex->GetLevelDesc(0, &desc);
      info->TextureWidth = desc.Width;
      info->TextureHeight = desc.Height;
      info->UsedWidth = font->CellWidth;
      info->UsedHeight = font->CellHeight;
      // The texture can be larger than the cell, so drawing needs the used fraction: a 20-pixel
      // cell in a 32-pixel texture gives 0.625.
      info->UMax = static_cast<float>(font->CellWidth) / static_cast<float>(desc.Width ? desc.Width : 1);
      info->VMax = static_cast<float>(font->CellHeight) / static_cast<float>(desc.Height ? desc.Height : 1);
      info->Format = format;
      lastW = desc.Width;
      lastH = desc.Height;
      if (FAILED(CopyImageToSurface(firstRow, image, tex, font->CellHeight, font->ColourKey & 0xFFFFFFu, glyphFlags,
                                    0, font->CellWidth - 1, firstRow + font->CellHeight - 1))) {
        DebugWrite(kStyleFrontEnd, "ALLE HIN!");
        font->ClearGlyphs();
        return nullptr;
      }
    }
    letter->Info = std::move(info);
    font->Glyphs[static_cast<std::uint8_t>(kFirstCode + i)] = std::move(letter);
  }
  DebugWrite(kStyleFrontEnd, "LoadFont: tats\xe4" "chliche Texturfl\xe4" "che f\xfcr ", static_cast<int>(count),
             " Zeichen: ", static_cast<int>(lastW), "*", static_cast<int>(lastH), "*", static_cast<int>(count), " = ",
             static_cast<int>(lastW * lastH * count), " Pixel");
  CDX8Letter* space = font->FindGlyph(' ');
  CDX8Letter* i = font->FindGlyph('i');
  // A blank band with alpha measures only 1, so the space takes one and a half times the width of
  // 'i', in whole pixels: 5 gives 7.
  if (space && i) space->Width = i->Width * 3 / 2;
  if (isNew) {
    try {
      viewer.FontList.push_back(std::move(made));
    } catch (const std::bad_alloc& e) {
      LogNoRoom(e.what(), fileName);
      return nullptr;
    }
  }
  DebugWrite(kStyleFrontEnd, "ALLES IN ORDNUNG!");
  image.FreePixels();
  return font;
}

bool EnsureFontLoaded(CDX8Font& font) {
  if (!font.Owner) return false;
  return LoadFont(*font.Owner, font.FileName, font.Flags, font.ColourKey, &font) != nullptr;
}

void ReleaseFontGlyphs(CD3DViewer& viewer) {
  for (auto& font : viewer.FontList) font->ClearGlyphs();
}

bool ReloadFonts(CD3DViewer& viewer) {
  ReleaseFontGlyphs(viewer);
  bool ok = true;
  // Passing the existing font keeps BuildFont from appending to FontList, which would invalidate
  // this loop. A font that fails does not stop the others from loading.
  for (auto& font : viewer.FontList) {
    if (font->Owner && !LoadFont(*font->Owner, font->FileName, font->Flags, font->ColourKey, font.get())) ok = false;
  }
  return ok;
}

// The pointer is only compared, so a font that is not in the list is ignored; one that is found
// gets destroyed, and pointers to it dangle.
void UnloadFont(CDX8Font* font, CD3DViewer& viewer) {
  auto it = std::find_if(viewer.FontList.begin(), viewer.FontList.end(),
                         [font](const std::unique_ptr<CDX8Font>& f) { return f.get() == font; });
  if (it != viewer.FontList.end()) viewer.FontList.erase(it);
}

void DeleteFonts(CD3DViewer& viewer) { viewer.FontList.clear(); }

}  // namespace VGK
