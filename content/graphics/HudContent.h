// Sample content of the race display: the heads-up display's atlases
// ("Elemente", "Pfeile", "d_symbol") with every element at the texel
// rectangle the display samples, and the tachometer faces of
// "stdstuff\tachos" with drawn scales for every scale index.
#pragma once
#include "graphics/TgaFile.h"

#include <string>
#include <vector>

// One element of an atlas: its name and texel rectangle (u0, v0)-(u1, v1).
struct AtlasElement {
  const char* Name;
  const char* Atlas;  // "Elemente", "Pfeile", "d_symbol" or "Font1_big"
  int U0, V0, U1, V1;
};
// Every rectangle the display samples from the atlases.
const std::vector<AtlasElement>& HudAtlasElements();

TgaImage HudElementsImage();   // "Elemente": 512 x 512
TgaImage HudArrowsImage();     // "Pfeile": 256 x 240, eight 128 x 60 signs
TgaImage HudSymbolsImage();    // "d_symbol": 192 x 24, eight 24 x 24 lamps
// Draws the mini map's markers into the big font image (white on clear).
void PaintMiniMapMarkers(TgaImage& bigFont);

// Writes the tachometer faces and backgrounds into runFolder's
// "stdstuff/tachos" (as TGA and PTX). false when a file cannot be written.
bool WriteTachoContent(const std::string& runFolder);
