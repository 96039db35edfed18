// The vector font (".vef"): glyphs as indexed triangle ranges of one static
// vertex and index buffer, drawn by the font's vertex program at any size.
#pragma once
#include "platform/D3D9.h"

#include <cstddef>
#include <cstdint>
#include <vector>

struct VectorGlyph {
  std::uint16_t FirstVertex, FirstTriangle, VertexCount, TriangleCount;
  float LeftBearing, Width, RightBearing;  // glyph units
};

constexpr std::uint32_t kVectorFontMinGlyphs = 96;
constexpr std::uint32_t kVectorFontMaxGlyphs = 224;

struct VectorFontRecord {
  std::uint32_t VertexCount = 0, TriangleCount = 0, GlyphCount = 0;
  VectorGlyph Glyphs[kVectorFontMaxGlyphs] = {};
  IDirect3DVertexBuffer9* Vertices = nullptr;  // managed, 8 bytes per vertex
  IDirect3DIndexBuffer9* Indices = nullptr;    // managed, 16-bit
};

// The loaded font (null when "stdstuff\BigFont.vef" is missing).
extern VectorFontRecord* VectorFont;

VectorFontRecord* LoadVectorFont(const char* path);
void FreeVectorFont(VectorFontRecord* font);

// The file's contents checked without a device: header, glyph table, vertex
// and triangle arrays; every glyph range and every index must lie inside the
// arrays. false with a log line naming what otherwise.
struct VectorFontData {
  std::uint32_t GlyphCount = 0, VertexCount = 0, TriangleCount = 0;
  VectorGlyph Glyphs[kVectorFontMaxGlyphs] = {};
  const std::uint8_t* Vertices = nullptr;   // 8 x VertexCount bytes
  const std::uint8_t* Triangles = nullptr;  // 6 x TriangleCount bytes
};
bool ParseVectorFont(const std::uint8_t* data, std::size_t size, VectorFontData* out, const char* what);

// The file bytes of a font (content tools and tests): glyphs for the
// characters 32 on, vertices as x, y pairs, triangles as index triples.
std::vector<std::uint8_t> EncodeVectorFont(const std::vector<VectorGlyph>& glyphs, const std::vector<float>& xy,
                                           const std::vector<std::uint16_t>& indices);

void DrawVectorText(D3DCOLOR colour, const char* text, float x, float y, float size);
void DrawVectorTextShadowed(const char* text, D3DCOLOR colour, float x, float y, float size, float shadowFactor);
void DrawVectorTextSmooth(D3DCOLOR colour, const char* text, float x, float y, float size);
float VectorTextWidth(const char* text, float scale);
