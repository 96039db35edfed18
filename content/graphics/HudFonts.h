// The race display's three bitmap fonts, rendered from the sample font with
// FreeType at content-build time into the layouts the game reads:
// - the engine font "EngineFont1" (256 x 256): letters 33..255 in order, in
//   bands of 15 rows from row 1 (one band every 16 rows), each letter one run
//   of columns with ink and an empty column either side, the game measuring
//   the runs;
// - the small font "Font1" (512 x 32): characters 32..95 in 8-texel cells,
//   14 rows from the top, alpha tested;
// - the digits of the big font "Font1_big": "0".."9" and ":;<=>" in 13 x 18
//   cells from row 70, and the cockpit's digits 0..9 in 23 x 32 cells from
//   row 36.
// Pixels are premultiplied white (0xAARRGGBB with the colour equal to alpha).
#pragma once
#include "graphics/TgaFile.h"

// The engine font's band: 15 rows; its letters' baseline lies this many rows
// below the band's top.
constexpr int kEngineFontBandRows = 15;
constexpr int kEngineFontBaseline = 12;

// Each false with a line on stderr when the font cannot be read.
bool RasterEngineFont(TgaImage* out);
bool RasterSmallFont(TgaImage* out);
// Draws the digits into the big font image (256 x 256), leaving the rest.
bool RasterBigFontDigits(TgaImage& big);
