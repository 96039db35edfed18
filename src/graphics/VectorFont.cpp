/*
 * Loads fonts made of triangles and draws text with them. ParseVectorFont checks the file's bytes
 * and leaves pointers into them, and LoadVectorFont copies vertices and indices from there into
 * device buffers. The three text functions differ in colour, offset and pass list and meet in
 * DrawVector, which walks the string and issues one indexed draw per visible glyph and pass.
 * Drawing and VectorTextWidth both use the global VectorFont and the same glyph lookup and
 * advance, so measured and drawn text agree. The checks made while parsing are what lets drawing
 * use glyph ranges untested.
 */
#include "graphics/VectorFont.h"

#include "graphics/Draw2D.h"
#include "graphics/GraphicsDevice.h"
#include "graphics/shaders/Shaders.h"
#include "system/Camera.h"
#include "system/FileReader.h"
#include "system/Log.h"
#include "system/Utilities.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

// LoadVectorFont returns its font without storing it here; the caller does that. While this is
// null, text draws nothing and has width 0.
VectorFontRecord* VectorFont = nullptr;

namespace {

std::uint32_t VectorFontLe32(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
         static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}
std::uint16_t VectorFontLe16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | p[1] << 8); }
// The bits are assembled as an integer and copied, which works at any address in the file and
// avoids reading bytes through a float pointer.
float LeFloat(const std::uint8_t* p) {
  const std::uint32_t u = VectorFontLe32(p);
  float f;
  std::memcpy(&f, &u, 4);
  return f;
}

// Returns false in every case, so that a check can log and fail in one return statement.
bool Bad(const char* what, const char* why) {
  DebugWrite(kStyleDrawing, what ? what : "vector font", ": ", why, "\n");
  return false;
}

}  // namespace

// On success out->Vertices and out->Triangles point into data, so data must outlive out. After
// false, out may be partly filled and is not to be used.
bool ParseVectorFont(const std::uint8_t* data, std::size_t size, VectorFontData* out, const char* what) {
  if (!out) return false;
  *out = VectorFontData{};
  if (!data || size < 16) return Bad(what, "header too short");
  if (std::memcmp(data, "FCEV", 4) != 0) return Bad(what, "not a vector font");
  const std::uint32_t n = VectorFontLe32(data + 4), vCount = VectorFontLe32(data + 8), tCount = VectorFontLe32(data + 12);
  if (n < kVectorFontMinGlyphs || n > kVectorFontMaxGlyphs) return Bad(what, "glyph count outside 96..224");
  // Indices are 16 bits wide, so vertices beyond 65536 could not be addressed. The triangle count
  // is bounded by the file size check below.
  if (vCount == 0 || tCount == 0 || vCount > 65536) return Bad(what, "vertex or triangle count refused");
  // Worked out in 64 bits so that huge counts cannot wrap to a small size. With 96 glyphs, 4
  // vertices and 2 triangles it is 16 + 1920 + 32 + 12 = 1980 bytes.
  const std::uint64_t need = 16ull + 20ull * n + 8ull * vCount + 6ull * tCount;
  if (need > size) return Bad(what, "file shorter than its counts");
  const std::uint8_t* g = data + 16;
  for (std::uint32_t i = 0; i < n; ++i, g += 20) {
    VectorGlyph& gl = out->Glyphs[i];
    gl.FirstVertex = VectorFontLe16(g);
    gl.FirstTriangle = VectorFontLe16(g + 2);
    gl.VertexCount = VectorFontLe16(g + 4);
    gl.TriangleCount = VectorFontLe16(g + 6);
    gl.LeftBearing = LeFloat(g + 8);
    gl.Width = LeFloat(g + 12);
    gl.RightBearing = LeFloat(g + 16);
    // One NaN or infinity would spread through the pen position to each later glyph of a line and
    // into the measured width.
    if (!std::isfinite(gl.LeftBearing) || !std::isfinite(gl.Width) || !std::isfinite(gl.RightBearing))
      return Bad(what, "glyph metrics not finite");
    // The sums are formed in 32 bits, as two 16-bit values may exceed 65535. A range that ends
    // exactly at the count is allowed.
    if (static_cast<std::uint32_t>(gl.FirstVertex) + gl.VertexCount > vCount ||
        static_cast<std::uint32_t>(gl.FirstTriangle) + gl.TriangleCount > tCount)
      return Bad(what, "glyph range outside the font's arrays");
  }
  out->GlyphCount = n;
  out->VertexCount = vCount;
  out->TriangleCount = tCount;
  // After the loop g stands just behind the last glyph record, which is where the vertices begin;
  // the triangles follow after 8 bytes per vertex.
  out->Vertices = g;
  out->Triangles = g + 8ull * vCount;
  // Each glyph's triangles index its own vertices only: the draw names that
  // range to the device.
  for (std::uint32_t i = 0; i < n; ++i) {
    const VectorGlyph& gl = out->Glyphs[i];
    for (std::uint32_t t = gl.FirstTriangle; t < static_cast<std::uint32_t>(gl.FirstTriangle) + gl.TriangleCount; ++t)
      for (int k = 0; k < 3; ++k) {
        const std::uint32_t idx = VectorFontLe16(out->Triangles + 6ull * t + 2ull * static_cast<unsigned>(k));
        // Indices count from the start of the font's vertex array, not from the glyph: with
        // FirstVertex 10 and VertexCount 4, the values 10 to 13 pass.
        if (idx < gl.FirstVertex || idx >= static_cast<std::uint32_t>(gl.FirstVertex) + gl.VertexCount)
          return Bad(what, "triangle index outside its glyph");
      }
  }
  return true;
}

// Writes the layout ParseVectorFont reads, but checks nothing itself; glyph ranges and counts are
// tested when the bytes are parsed.
std::vector<std::uint8_t> EncodeVectorFont(const std::vector<VectorGlyph>& glyphs, const std::vector<float>& xy,
                                           const std::vector<std::uint16_t>& indices) {
  std::vector<std::uint8_t> out;
  auto put32 = [&out](std::uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>((v >> (8 * i)) & 0xFF));
  };
  auto put16 = [&out](std::uint32_t v) {
    out.push_back(static_cast<std::uint8_t>(v & 0xFF));
    out.push_back(static_cast<std::uint8_t>((v >> 8) & 0xFF));
  };
  auto putF = [&put32](float f) {
    std::uint32_t u;
    std::memcpy(&u, &f, 4);
    put32(u);
  };
  out.insert(out.end(), {'F', 'C', 'E', 'V'});
  put32(static_cast<std::uint32_t>(glyphs.size()));
  put32(static_cast<std::uint32_t>(xy.size() / 2));
  put32(static_cast<std::uint32_t>(indices.size() / 3));
  for (const VectorGlyph& g : glyphs) {
    put16(g.FirstVertex);
    put16(g.FirstTriangle);
    put16(g.VertexCount);
    put16(g.TriangleCount);
    putF(g.LeftBearing);
    putF(g.Width);
    putF(g.RightBearing);
  }
  // A leftover single coordinate is skipped, which agrees with the halved count in the header; the
  // index loop does the same with an incomplete triangle.
  for (std::size_t i = 0; i + 1 < xy.size(); i += 2) {
    putF(xy[i]);
    putF(xy[i + 1]);
  }
  for (std::size_t i = 0; i + 2 < indices.size(); i += 3)
    for (int k = 0; k < 3; ++k) put16(indices[i + static_cast<std::size_t>(k)]);
  return out;
}

VectorFontRecord* LoadVectorFont(const char* path) {
  IDirect3DDevice9* dev = GraphicsDevice.Device;
  if (!path || !dev) return nullptr;
  FileReaderRecord* r = FileReaderOpen(path);
  if (!r) return nullptr;
  const std::uint32_t size = r->Remaining;
  std::vector<std::uint8_t> bytes;
  bool ok = size <= (16u << 20);  // far above any font; guards the allocation
  if (ok) {
    bytes.resize(size);
    ok = FileReaderReadExact(r, bytes.data(), size, path);
  } else {
    Bad(path, "file too large");
  }
  // Closed here on both paths, since the bytes needed from now on are in memory.
  FileReaderClose(r);
  VectorFontData data;
  if (!ok || !ParseVectorFont(bytes.data(), bytes.size(), &data, path)) return nullptr;
  auto* font = new VectorFontRecord;
  font->VertexCount = data.VertexCount;
  font->TriangleCount = data.TriangleCount;
  font->GlyphCount = data.GlyphCount;
  std::copy(data.Glyphs, data.Glyphs + kVectorFontMaxGlyphs, font->Glyphs);
  // 8 bytes per vertex are two floats, and 6 per triangle are three 16-bit indices. Managed
  // buffers survive a device reset, so the font need not be loaded again. A failed creation leaves
  // null, which FreeVectorFont accepts.
  if (FAILED(dev->CreateVertexBuffer(data.VertexCount * 8, 0, 0, D3DPOOL_MANAGED, &font->Vertices, nullptr)))
    font->Vertices = nullptr;
  if (FAILED(dev->CreateIndexBuffer(data.TriangleCount * 6, 0, D3DFMT_INDEX16, D3DPOOL_MANAGED, &font->Indices, nullptr)))
    font->Indices = nullptr;
  void* p = nullptr;
  bool filled = font->Vertices && font->Indices && SUCCEEDED(font->Vertices->Lock(0, 0, &p, 0));
  if (filled) {
    std::memcpy(p, data.Vertices, data.VertexCount * 8ull);
    font->Vertices->Unlock();
    // filled is reused for the second lock, so a failure at either buffer reaches the common
    // clean-up below.
    filled = SUCCEEDED(font->Indices->Lock(0, 0, &p, 0));
    if (filled) {
      std::memcpy(p, data.Triangles, data.TriangleCount * 6ull);
      font->Indices->Unlock();
    }
  }
  if (!filled) {
    FreeVectorFont(font);
    return nullptr;
  }
  return font;
}

// Accepts null and half-built fonts. It does not clear VectorFont, so a caller freeing the current
// font must reset that pointer itself.
void FreeVectorFont(VectorFontRecord* font) {
  if (!font) return;
  if (font->Vertices) font->Vertices->Release();
  if (font->Indices) font->Indices->Release();
  delete font;
}

namespace {

// Glyph 0 is character 32, so 'A' (65) is glyph 33. Control characters and codes beyond the font
// fall back to glyph 0, which exists because ParseVectorFont demands a minimum glyph count.
const VectorGlyph& GlyphOf(const VectorFontRecord* font, unsigned char c) {
  std::uint32_t i = c >= 32 ? c - 32u : 0u;
  if (i >= font->GlyphCount) i = 0;
  return font->Glyphs[i];
}

// An offset added to the pen position unscaled, so it keeps its size whatever the text size.
struct Pass {
  float dx, dy;
};

// Draws text once per entry of passes, glyph by glyph. If the font, its buffers, the device, the
// camera or the text is missing, it returns before any device state is changed.
void DrawVector(D3DCOLOR colour, const char* text, float x, float y, float size, float alphaFactor, const Pass* passes,
                int passCount) {
  const VectorFontRecord* font = VectorFont;
  IDirect3DDevice9* dev = GraphicsDevice.Device;
  const Camera* cam = CurrentCamera;
  if (!font || !dev || !cam || !text || !font->Vertices || !font->Indices) return;
  const float vw = static_cast<float>(cam->Viewport.Width), vh = static_cast<float>(cam->Viewport.Height);
  if (vw <= 0.0f || vh <= 0.0f) return;
  float c27[4];
  ColorToFloat4(colour, c27);
  c27[3] *= alphaFactor;
  // Half the viewport and the factors from pixels to clip space. At 640 x 480 they are 320, 240
  // and 0.003125, -0.004167: (0 - 320) * 0.003125 = -1 is the left edge, and the negative y factor
  // turns the downward screen axis up.
  const float c28[4] = {vw / 2.0f, vh / 2.0f, 0.0f, 0.0f};
  const float c29[4] = {2.0f / vw, -2.0f / vh, 1.0f, 1.0f};
  const float sx = HudScaleX * size, sy = HudScaleY * size;
  const float c26[4] = {sx, sy, 1.0f, 1.0f};
  dev->SetVertexShaderConstantF(26, c26, 1);
  dev->SetVertexShaderConstantF(27, c27, 1);
  dev->SetVertexShaderConstantF(28, c28, 1);
  dev->SetVertexShaderConstantF(29, c29, 1);
  dev->SetIndices(font->Indices);
  dev->SetStreamSource(0, font->Vertices, 0, 8);
  dev->SetVertexShader(VectorFontVertexShader);
  dev->SetVertexDeclaration(VertexDeclarations[14]);
  dev->SetRenderState(D3DRS_FOGENABLE, FALSE);
  dev->SetRenderState(D3DRS_SPECULARENABLE, FALSE);
  dev->SetRenderState(D3DRS_LIGHTING, FALSE);
  dev->SetRenderState(D3DRS_ZENABLE, D3DZB_FALSE);
  dev->SetRenderState(D3DRS_ZWRITEENABLE, FALSE);
  // The colour's and the fade's alpha decide, not the alpha factor: the
  // smoothed text's four passes draw an opaque colour at full fade opaquely.
  const bool opaque = (colour >> 24) == 0xFF && (FadeAlpha >> 24) == 0xFF;
  dev->SetRenderState(D3DRS_ALPHABLENDENABLE, opaque ? FALSE : TRUE);
  dev->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
  dev->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
  dev->SetRenderState(D3DRS_ALPHATESTENABLE, FALSE);
  dev->SetPixelShader(nullptr);
  dev->SetTexture(0, nullptr);
  // With no pixel shader and no texture, stage 0 passes on the diffuse colour and alpha alone, and
  // stage 1 ends the chain.
  dev->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
  dev->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_DIFFUSE);
  dev->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
  dev->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_DIFFUSE);
  dev->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_DISABLE);
  dev->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
  // The anchored position is made relative to the viewport's corner, because the constants above
  // measure from there.
  float pen = AnchorX(x) - static_cast<float>(cam->Viewport.X);
  const float penY = AnchorY(y) - static_cast<float>(cam->Viewport.Y);
  // Read as unsigned so that characters above 127 keep their code instead of turning negative in
  // the glyph lookup.
  for (const auto* s = reinterpret_cast<const unsigned char*>(text); *s; ++s) {
    const VectorGlyph& g = GlyphOf(font, *s);
    const float gx = pen + g.LeftBearing * sx;
    // A glyph without triangles, such as a blank, skips the draw but still moves the pen.
    if (g.TriangleCount) {
      for (int p = 0; p < passCount; ++p) {
        const float c25[4] = {gx + passes[p].dx, penY + passes[p].dy, 0.0f, 0.0f};
        dev->SetVertexShaderConstantF(25, c25, 1);
        // The vertex range is the glyph's own, which ParseVectorFont has verified against its
        // indices. The start is counted in indices, hence three per triangle.
        dev->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, g.FirstVertex, g.VertexCount, g.FirstTriangle * 3u,
                                  g.TriangleCount);
      }
    }
    // gx already contains the left bearing. With bearings 1 and 1, width 6, sx 2 and pen 10, gx is
    // 12 and the next pen 12 + 7 * 2 = 26, an advance of 16.
    pen = gx + (g.Width + g.RightBearing) * sx;
  }
  // Culling, blending and the vertex shader are put back; the depth, fog, lighting and texture
  // stage settings stay as set above.
  dev->SetRenderState(D3DRS_CULLMODE, D3DCULL_CCW);
  dev->SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);
  dev->SetVertexShader(nullptr);
}

}  // namespace

void DrawVectorText(D3DCOLOR colour, const char* text, float x, float y, float size) {
  static const Pass one{0.0f, 0.0f};
  DrawVector(colour, text, x, y, size, FadeLevel, &one, 1);
}

void DrawVectorTextShadowed(const char* text, D3DCOLOR colour, float x, float y, float size, float shadowFactor) {
  // Cut to whole units and at least 1, so small text keeps a visible shadow: a product of 2.7
  // gives 2, and 0.4 gives 1.
  const float offset = static_cast<float>(std::max(1, static_cast<int>(size * shadowFactor)));
  // The mask keeps the alpha and makes the colour black, 0x80FF2010 becoming 0x80000000. The
  // shadow is drawn first because, with depth testing off, the later text covers it.
  DrawVectorText(colour & 0xFF000000u, text, x + offset, y + offset, size);
  DrawVectorText(colour, text, x, y, size);
}

void DrawVectorTextSmooth(D3DCOLOR colour, const char* text, float x, float y, float size) {
  // The offsets add up to zero on both axes, so smoothed text stays centred where plain text would
  // be. Each pass carries a quarter of the alpha.
  static const Pass four[4] = {{-0.375f, 0.125f}, {-0.125f, -0.375f}, {0.125f, 0.375f}, {0.375f, -0.125f}};
  DrawVector(colour, text, x, y, size, 0.25f * FadeLevel, four, 4);
}

// Sums the same advances DrawVector uses, but without HudScaleX: with scale equal to the text
// size, the result times HudScaleX is the distance the pen travels. Null text gives 0.
float VectorTextWidth(const char* text, float scale) {
  const VectorFontRecord* font = VectorFont;
  if (!font || !text) return 0.0f;
  float w = 0.0f;
  for (const auto* s = reinterpret_cast<const unsigned char*>(text); *s; ++s) {
    const VectorGlyph& g = GlyphOf(font, *s);
    w += (g.LeftBearing + g.Width + g.RightBearing) * scale;
  }
  return w;
}
