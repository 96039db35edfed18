/*
 * Finds the glyphs of a 256 x 256 font picture by scanning for ink, and turns strings into
 * textured quads handed to Draw2DVertices. MeasureBitmapFont has to run before engine text, ticker
 * text or BitmapTextWidth give useful results, since they share the widths in BitmapFontGlyphs.
 * Big and small text use fixed cells and need no measuring. The shadowed and faded variants draw a
 * black copy two right and one down first, so that the coloured text covers it.
 */
#include "graphics/BitmapFonts.h"

#include "graphics/Draw2D.h"
#include "graphics/GraphicsDevice.h"
#include "system/FileReader.h"
#include "system/Log.h"

#include <cmath>
#include <cstring>
#include <vector>

// Entry i belongs to character 33 + i, so "A" (65) is entry 32. Drawing indexes with any byte up
// to 255, which needs at least 223 entries.
BitmapGlyph BitmapFontGlyphs[kBitmapGlyphCount] = {};

namespace {

constexpr int kSide = 256;

// Ink means a top byte of 16 or more: 0x0F counts as blank, 0x10 as ink.
bool ColumnHasInk(const std::uint32_t* px, int column, int band) {
  for (int r = band; r < band + 15 && r < kSide; ++r)
    if (px[static_cast<std::size_t>(r) * kSide + column] & 0xF0000000u) return true;
  return false;
}

}  // namespace

// Glyphs are taken in reading order, one per unbroken run of inked columns. The picture therefore
// needs a blank column between neighbours, and a glyph with a blank column inside it would take
// two entries and shift all later ones. Null pixels give placeholder entries of width 1.
void MeasureBitmapGlyphs(const std::uint32_t* px, BitmapGlyph out[kBitmapGlyphCount]) {
  for (int i = 0; i < kBitmapGlyphCount; ++i) out[i] = BitmapGlyph{};
  if (!px) {
    for (int i = 0; i < kBitmapGlyphCount; ++i) out[i] = BitmapGlyph{static_cast<std::int16_t>(i), 1, 1, 15};
    return;
  }
  int band = 1, column = 0;
  for (int g = 0; g < kBitmapGlyphCount; ++g) {
    // The next column with ink, band by band; the last band starts at row 241.
    for (;;) {
      while (column < kSide && !ColumnHasInk(px, column, band)) ++column;
      if (column < kSide) break;
      band += 16;
      column = 0;
      if (band > 241) return;  // the entries not found stay empty
    }
    const int c = column;
    int e = c;
    while (e < kSide && ColumnHasInk(px, e, band)) ++e;
    // The box includes one blank column on each side. Ink in columns 10 to 14 gives c = 10 and e =
    // 15, hence X = 9 and Width = 7.
    out[g] = BitmapGlyph{static_cast<std::int16_t>(c - 1), static_cast<std::int16_t>(band),
                         static_cast<std::int16_t>(e - c + 2), 15};
    column = e;
  }
}

// The table is cleared first, so a file that can't be opened or has a short header leaves all
// widths at 0. Only byte 17 of the header is looked at: the pixels must follow it directly,
// uncompressed, four bytes each.
void MeasureBitmapFont() {
  for (auto& g : BitmapFontGlyphs) g = BitmapGlyph{};
  FileReaderRecord* r = FileReaderOpen("stdstuff\\EngineFont1_.tga");
  if (!r) return;
  std::uint8_t header[18];
  if (FileReaderRead(18, header, r) != 18) {
    FileReaderClose(r);
    return;
  }
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(kSide) * kSide * 4, 0);
  const std::uint32_t got = FileReaderRead(static_cast<std::uint32_t>(bytes.size()), bytes.data(), r);
  FileReaderClose(r);
  if (got == 0) {
    MeasureBitmapGlyphs(nullptr, BitmapFontGlyphs);
    return;
  }
  if (got < bytes.size()) DebugWrite(kStyleDrawing, "EngineFont1_.tga: pixels end early\n");
  // Rows are stored bottom-up unless the descriptor says otherwise; missing
  // pixels count as empty.
  const bool topDown = (header[17] & 0x20) != 0;
  std::vector<std::uint32_t> px(static_cast<std::size_t>(kSide) * kSide);
  for (int row = 0; row < kSide; ++row) {
    const int dst = topDown ? row : kSide - 1 - row;
    std::memcpy(&px[static_cast<std::size_t>(dst) * kSide], &bytes[static_cast<std::size_t>(row) * kSide * 4], kSide * 4);
  }
  MeasureBitmapGlyphs(px.data(), BitmapFontGlyphs);
}

namespace {

Vertex2D V(float x, float y, D3DCOLOR c, float u, float v) { return Vertex2D{x, y, 0.0f, 1.0f, c, 0, u, v}; }

// Two triangles, six vertices: DrawEngineText's limit check and the division by 3 in the draw
// calls rely on this.
void PushQuad(std::vector<Vertex2D>& v, float x0, float y0, float x1, float y1, D3DCOLOR c, float u0, float v0,
              float u1, float v1) {
  v.push_back(V(x0, y0, c, u0, v0));
  v.push_back(V(x1, y0, c, u1, v0));
  v.push_back(V(x0, y1, c, u0, v1));
  v.push_back(V(x1, y0, c, u1, v0));
  v.push_back(V(x1, y1, c, u1, v1));
  v.push_back(V(x0, y1, c, u0, v1));
}

int GlyphAdvance(unsigned char c) {
  if (c == 32) return 6;
  if (c > 32) return BitmapFontGlyphs[c - 33].Width;
  return 0;
}

// Engine-font glyphs of s from the pen on.
void EngineGlyphs(std::vector<Vertex2D>& v, const unsigned char* s, float pen, float y, D3DCOLOR c) {
  for (; *s; ++s) {
    const unsigned char ch = *s;
    if (ch == 32) {
      pen += 6.0f * HudScaleX;
      continue;
    }
    // Control characters draw nothing and don't move the pen, matching GlyphAdvance.
    if (ch < 33) continue;
    const BitmapGlyph& g = BitmapFontGlyphs[ch - 33];
    const float gx = g.X, gy = g.Y, w = g.Width, h = g.Height;
    // The quad is one unit narrower than the advance. With X = 9 and Width = 7, u runs from 9.5 to
    // 15.5 texels, six texels over six units, and the pen then moves seven.
    PushQuad(v, pen, y, pen + (w - 1.0f) * HudScaleX, y + h * HudScaleY, c, (gx + 0.5f) / 256.0f, (gy + 0.5f) / 256.0f,
             (gx + w - 0.5f) / 256.0f, (gy + h + 0.5f) / 256.0f);
    pen += w * HudScaleX;
  }
}

void DrawTextVertices(const std::vector<Vertex2D>& v, IDirect3DTexture9* texture) {
  if (v.empty()) return;
  Draw2DOptions o;
  o.Texture = texture;
  // With a source factor of ONE the colour isn't multiplied by its alpha while blending, so
  // callers pass it through PremultipliedColour beforehand.
  o.SrcBlend = D3DBLEND_ONE;
  Draw2DVertices(v.data(), static_cast<int>(v.size()), D3DPT_TRIANGLELIST, static_cast<int>(v.size() / 3), o);
}

}  // namespace

void DrawEngineText(D3DCOLOR colour, const char* text, int x, int y) {
  if (!text) return;
  const std::size_t len = std::strlen(text);
  // Counts six vertices for every byte, even for spaces that emit none, and drops the whole string
  // rather than cutting it. The 64-bit sum can't wrap.
  if (static_cast<std::uint64_t>(QuadVerticesThisFrame()) + 6ull * len > static_cast<std::uint64_t>(kEngineTextVertexLimit))
    return;
  const D3DCOLOR c = PremultipliedColour(colour);
  std::vector<Vertex2D> v;
  v.reserve(len * 6);
  EngineGlyphs(v, reinterpret_cast<const unsigned char*>(text), AnchorX(static_cast<float>(x)),
               AnchorY(static_cast<float>(y - 2)), c);
  DrawTextVertices(v, GraphicsDevice.EngineFont);
}

void DrawEngineTextShadowed(D3DCOLOR colour, int x, int y, const char* text) {
  const D3DCOLOR c = FadedColour(colour);
  DrawEngineText(c & 0xFF000000u, text, x + 2, y + 1);
  DrawEngineText(c, text, x, y);
}

void DrawEngineTextFaded(const char* text, int x, int y) {
  DrawEngineText(FadeAlpha & 0xFF000000u, text, x + 2, y + 1);
  DrawEngineText((FadeAlpha & 0xFF000000u) | 0x00FFFFFFu, text, x, y);
}

void DrawBigTextFaded(const char* text, int x, int y) {
  DrawBigText(FadeAlpha & 0xFF000000u, text, x + 2, y + 1);
  DrawBigText((FadeAlpha & 0xFF000000u) | 0x00FFFFFFu, text, x, y);
}

void DrawTickerTextFaded(const char* text, int x, int y, float speed, float* scroll, int* skipped) {
  if (!scroll || !skipped) return;
  // Both passes scroll from the same position: the shadow's result is the one given back.
  float shadowScroll = *scroll;
  int shadowSkipped = *skipped;
  DrawTickerText(FadeAlpha & 0xFF000000u, text, x + 2, y + 1, speed, &shadowScroll, &shadowSkipped);
  // Only this pass writes to the caller's scroll and skipped. The shadow pass works on copies,
  // otherwise the frame's movement would be added twice.
  DrawTickerText((FadeAlpha & 0xFF000000u) | 0x00FFFFFFu, text, x, y, speed, scroll, skipped);
}

// Moves text left by speed units a second. Characters that have scrolled out completely are
// counted in skipped and their widths taken off scroll, so for steady motion the caller must start
// the next call that many characters further on.
void DrawTickerText(D3DCOLOR colour, const char* text, int x, int y, float speed, float* scroll, int* skipped) {
  if (!text || !scroll || !skipped) return;
  const float ax = static_cast<float>(static_cast<int>(AnchorX(static_cast<float>(x))));
  const float ay = static_cast<float>(static_cast<int>(AnchorY(static_cast<float>(y - 2))));
  const D3DCOLOR c = PremultipliedColour(colour);
  float s = *scroll + GraphicsFrameSeconds() * speed;
  const auto* p = reinterpret_cast<const unsigned char*>(text);
  // Control characters and unmeasured glyphs count as 6 wide, like a space.
  auto width = [](unsigned char ch) {
    if (ch > 32 && BitmapFontGlyphs[ch - 33].Width > 0) return static_cast<float>(BitmapFontGlyphs[ch - 33].Width);
    return 6.0f;
  };
  int count = 0;
  while (*p && width(*p) <= s) {
    s -= width(*p);
    ++count;
    ++p;
  }
  *scroll = s;
  *skipped = count;
  if (!*p) return;
  // The partly scrolled-out character isn't drawn; the pen starts where its successor belongs.
  // With widths 7 and 5 and s = 9, one character is skipped, s becomes 2, and the pen stands 3
  // scaled units right of ax.
  const float pen = ax + (width(*p) - s) * HudScaleX;
  std::vector<Vertex2D> v;
  EngineGlyphs(v, p + 1, pen, ay, c);
  DrawTextVertices(v, GraphicsDevice.EngineFont);
}

void DrawBigText(D3DCOLOR colour, const char* text, int x, int y) {
  if (!text) return;
  const D3DCOLOR c = PremultipliedColour(colour);
  float pen = AnchorX(static_cast<float>(x));
  const float top = AnchorY(static_cast<float>(y)) - 1.0f;
  std::vector<Vertex2D> v;
  for (const auto* s = reinterpret_cast<const unsigned char*>(text); *s; ++s) {
    // The font has 15 cells, "0" to ">", each 13 texels wide. Other characters, spaces included,
    // are dropped without moving the pen.
    if (*s < '0' || *s > '>') continue;
    const float n = static_cast<float>(*s - '0');
    // For "3", n = 3 and u runs from 39.5 to 52.5 texels; the fixed v values are 69.5 / 256 and
    // 87.5 / 256, 18 rows.
    PushQuad(v, pen, top, pen + 13.0f * HudScaleX, top + 18.0f * HudScaleY, c, (n * 13.0f + 0.5f) / 256.0f,
             0.271484375f, (n * 13.0f + 13.5f) / 256.0f, 0.341796875f);
    pen += ((*s == ':' || *s == '>') ? 7.0f : 13.0f) * HudScaleX;
  }
  DrawTextVertices(v, GraphicsDevice.FontBig);
}

void DrawBigTextShadowed(D3DCOLOR colour, int x, int y, const char* text) {
  const D3DCOLOR c = FadedColour(colour);
  DrawBigText(c & 0xFF000000u, text, x + 2, y + 1);
  DrawBigText(c, text, x, y);
}

// Unlike the other fonts, this one takes x and y as they are, without anchoring or HUD scaling.
void DrawSmallText(D3DCOLOR colour, const char* text, int x, int y) {
  if (!text) return;
  const D3DCOLOR c = FadedColour(colour);
  float pen = static_cast<float>(x);
  const float top = static_cast<float>(y);
  std::vector<Vertex2D> v;
  for (const auto* s = reinterpret_cast<const unsigned char*>(text); *s; ++s) {
    // Codes 32 to 95 fill 64 cells of 8 texels, the full 512. Lower-case letters lie outside and
    // are skipped without a gap; "A" starts at texel 264.
    if (*s < 32 || *s > 95) continue;
    const float cell = static_cast<float>((*s - 32) * 8);
    PushQuad(v, pen - 0.5f, top - 0.5f, pen + 7.5f, top + 13.5f, c, cell / 512.0f, 0.0f, (cell + 8.0f) / 512.0f, 0.4375f);
    pen += 8.0f;
  }
  if (v.empty()) return;
  Draw2DOptions o;
  o.Texture = GraphicsDevice.FontSmall;
  o.Blend = false;
  o.AlphaTest = true;
  // Half the fade alpha: glyph texels pass while the text is visible and
  // the whole string drops out as the fade nears 0.
  o.AlphaRef = (FadeAlpha >> 24) >> 1;
  Draw2DVertices(v.data(), static_cast<int>(v.size()), D3DPT_TRIANGLELIST, static_cast<int>(v.size() / 3), o);
}

// Engine font only, in units before HudScaleX; multiply by it to get the width on screen.
int BitmapTextWidth(const char* text) {
  if (!text) return 0;
  int w = 0;
  for (const auto* s = reinterpret_cast<const unsigned char*>(text); *s; ++s) w += GlyphAdvance(*s);
  return w;
}
