// Number plates and make badges: each car's plate text and make texts are
// drawn from glyph strips into textures that replace the placeholder
// textures of its model. LoadPlateFont and LoadBezFont run on the loading
// thread after the cars are loaded.
#pragma once
#include "platform/D3D9.h"

#include <cstddef>
#include <cstdint>
#include <vector>

constexpr int kPlateStripWidth = 1024, kPlateStripHeight = 32;  // "stdstuff\platefont1.tga", 8 bits
constexpr int kBadgeStripWidth = 512, kBadgeStripHeight = 16;   // "stdstuff\bezfont.tga", 32 bits
constexpr int kPlateWidth = 256, kPlateHeight = 64;             // "stdstuff\plate%02d.tga", 32 bits
constexpr int kPlateGlyphCount = 59;  // '!' .. '['
constexpr int kBadgeGlyphCount = 37;  // '0'-'9', 'A'-'['
constexpr int kPlateStyleCount = 12;

// An uncompressed TGA of a known size and depth, top row first: 8-bit pixels
// as 0..255, 32-bit pixels as 0xAARRGGBB.
struct RawImage {
  int Width = 0;
  int Height = 0;
  std::vector<std::uint32_t> Pixels;
};
// Checks the 18-byte header (uncompressed, the expected width, height and
// depth) and that every pixel is there; false with a log line naming what.
bool ParseRawTga(const std::uint8_t* data, std::size_t size, int width, int height, int bits, RawImage& out,
                 const char* what);
bool LoadRawTga(const char* path, int width, int height, int bits, RawImage& out);

// Start column and width of each glyph, scanned left to right.
struct GlyphFont {
  int Count = 0;
  int Start[64] = {};
  int Width[64] = {};
};
// A glyph starts at the next column with ink and runs up to and including
// the next column without; glyphs the strip has no ink left for are empty.
// alphaInk: a 32-bit strip's ink is a non-zero alpha, else any non-zero value.
void ScanGlyphs(const RawImage& strip, int count, bool alphaInk, GlyphFont& font);

struct PlateStyleInfo {
  int AreaWidth;
  int Left;
  int Top;
  bool UsShaped;
};
extern const PlateStyleInfo PlateStyles[kPlateStyleCount];

// The glyph index of a plate character: '!'..'[' themselves, 133 as '[',
// anything else as '?'; -1 for a blank.
int PlateGlyphIndex(unsigned char c);
// The plate image (256 x 64, top row first) of the text on the background:
// false for a style outside 0..11, an empty text, a text over 31
// characters, nothing laid out, or blanks that overrun the plate.
bool ComposePlateImage(const char* text, const RawImage& strip, const GlyphFont& font, int style,
                       const RawImage& background, std::vector<std::uint32_t>& out, int* textWidth = nullptr);
// The badge image (width x 16) of the text: false for an empty text, a
// height other than 16, a text over 12 characters or nothing laid out.
bool ComposeBadgeImage(const char* text, int width, int height, const RawImage& strip, const GlyphFont& font,
                       std::vector<std::uint32_t>& out);

IDirect3DTexture9* RenderPlateTexture(const char* text, const RawImage& strip, const GlyphFont& font, int style);
IDirect3DTexture9* RenderBezText(const char* text, int width, int height, const RawImage& strip, const GlyphFont& font);

// Every car with a loaded model gets its plate texture in its "noplate.tga"
// materials, and the plate geometry of the other plate shape is hidden.
void LoadPlateFont();
// Every car with a loaded model gets its make texts in its "bez2.tga" (first
// text, 64 wide) and "bez1.tga" (second text, 128 wide) materials.
void LoadBezFont();
