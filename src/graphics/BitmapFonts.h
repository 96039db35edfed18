// The three bitmap fonts of the overlays: the engine font (proportional,
// glyph boxes measured from its image), the big digit font and the small
// fixed-width font.
#pragma once
#include "platform/D3D9.h"

#include <cstdint>

struct BitmapGlyph {
  std::int16_t X, Y, Width, Height;  // texels of the 256 x 256 engine font texture
};
constexpr int kBitmapGlyphCount = 223;  // characters 33 to 255
extern BitmapGlyph BitmapFontGlyphs[kBitmapGlyphCount];

// Measures the glyph boxes from "stdstuff\EngineFont1_.tga".
void MeasureBitmapFont();
// The measurement itself on a 256 x 256 image (0xAARRGGBB, top row first);
// null pixels give the fallback boxes of an image without pixel data.
void MeasureBitmapGlyphs(const std::uint32_t* pixels, BitmapGlyph out[kBitmapGlyphCount]);

void DrawEngineText(D3DCOLOR colour, const char* text, int x, int y);
void DrawEngineTextShadowed(D3DCOLOR colour, int x, int y, const char* text);
void DrawEngineTextFaded(const char* text, int x, int y);
// The same shadow and white text at the fade alpha in the big font and as
// ticker text.
void DrawBigTextFaded(const char* text, int x, int y);
void DrawTickerTextFaded(const char* text, int x, int y, float speed, float* scroll, int* skipped);
void DrawTickerText(D3DCOLOR colour, const char* text, int x, int y, float speed, float* scroll, int* skipped);
void DrawBigText(D3DCOLOR colour, const char* text, int x, int y);
void DrawBigTextShadowed(D3DCOLOR colour, int x, int y, const char* text);
void DrawSmallText(D3DCOLOR colour, const char* text, int x, int y);
int BitmapTextWidth(const char* text);
