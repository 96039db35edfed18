/*
 * Paints the dashboard and race display textures in code and writes the dial faces to disk. Shapes
 * and texts are drawn on a Canvas, where Cover does the clipping and blending, and Canvas::Image
 * turns the pixels into a TgaImage. WriteTachoContent saves its images through Write as a TGA and
 * PTX pair, while the Hud...Image functions hand theirs to the caller and PaintMiniMapMarkers
 * draws into an existing image. HudAtlasElements lists rectangles in the same texel coordinates
 * the painters use, so the table and the drawing calls must change together.
 */
#include "graphics/HudContent.h"

#include "graphics/FontRaster.h"
#include "graphics/PtxFile.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>

namespace {

constexpr float kPi = 3.14159265f;

// A straight-alpha canvas; Cover blends a colour at a coverage over what is there.
struct Canvas {
  // Px holds W x H pixels, row by row from the top, as 0xAARRGGBB.
  int W, H;
  std::vector<std::uint32_t> Px;
  Canvas(int w, int h, std::uint32_t fill = 0) : W(w), H(h), Px(static_cast<std::size_t>(w) * h, fill) {}
  // Half-transparent white (0x80FFFFFF) over opaque black gives 0xFF808080. Over an empty pixel
  // the colour stays white and only the alpha is halved.
  void Cover(int x, int y, std::uint32_t argb, float coverage) {
    // The shapes loop over boxes that may reach past the canvas and pass coverages below zero;
    // both end here.
    if (x < 0 || y < 0 || x >= W || y >= H || coverage <= 0.0f) return;
    coverage = std::min(coverage, 1.0f);
    std::uint32_t& d = Px[static_cast<std::size_t>(y) * W + x];
    const float sa = static_cast<float>(argb >> 24) / 255.0f * coverage, da = static_cast<float>(d >> 24) / 255.0f;
    const float oa = sa + da * (1.0f - sa);
    std::uint32_t out = static_cast<std::uint32_t>(oa * 255.0f + 0.5f) << 24;
    for (int s = 0; s < 24; s += 8) {
      const float sc = static_cast<float>((argb >> s) & 0xFF), dc = static_cast<float>((d >> s) & 0xFF);
      // Dividing by the resulting alpha takes the weighting out again, as straight alpha needs.
      // Where both alphas are zero there is nothing to divide by.
      const float c = oa > 0.0f ? (sc * sa + dc * da * (1.0f - sa)) / oa : 0.0f;
      out |= static_cast<std::uint32_t>(std::clamp(c, 0.0f, 255.0f) + 0.5f) << s;
    }
    d = out;
  }
  // Fills the rectangle [x0, x1) x [y0, y1).
  void Fill(int x0, int y0, int x1, int y1, std::uint32_t argb) {
    for (int y = y0; y < y1; ++y)
      for (int x = x0; x < x1; ++x) Cover(x, y, argb, 1.0f);
  }
  // A rounded plate with a light rim, the rectangle's inside dark to light.
  void Plate(int x0, int y0, int x1, int y1, std::uint32_t top, std::uint32_t bottom, std::uint32_t rim, float radius) {
    for (int y = y0; y < y1; ++y)
      for (int x = x0; x < x1; ++x) {
        const float px = static_cast<float>(x) + 0.5f, py = static_cast<float>(y) + 0.5f;
        // The nearest point of the rectangle shrunk by the radius. Both sides must be at least
        // twice the radius, or clamp would get its limits in the wrong order.
        const float cx = std::clamp(px, x0 + radius, x1 - radius), cy = std::clamp(py, y0 + radius, y1 - radius);
        // Deep inside, the two points coincide and d equals the radius, so a radius below 2 would
        // make the whole plate rim.
        const float d = radius - std::hypot(px - cx, py - cy);  // inside distance to the rounded edge
        if (d <= -0.5f) continue;
        // Runs from 0 in the top row to 1 in the bottom row; a plate one row high takes the top
        // colour.
        const float t = y1 - y0 > 1 ? static_cast<float>(y - y0) / static_cast<float>(y1 - y0 - 1) : 0.0f;
        Cover(x, y, d < 2.0f ? rim : Mix(top, bottom, t), std::clamp(d + 0.5f, 0.0f, 1.0f));
      }
  }
  // Coverage falls from 1 to 0 across one pixel at the edge: for r = 6, a pixel centre 6.25 away
  // gets 0.25. Cover limits the larger values inside.
  void Disc(float cx, float cy, float r, std::uint32_t argb) {
    for (int y = static_cast<int>(cy - r - 1); y <= static_cast<int>(cy + r + 1); ++y)
      for (int x = static_cast<int>(cx - r - 1); x <= static_cast<int>(cx + r + 1); ++x)
        Cover(x, y, argb, r + 0.5f - std::hypot(static_cast<float>(x) + 0.5f - cx, static_cast<float>(y) + 0.5f - cy));
  }
  void Ring(float cx, float cy, float r0, float r1, std::uint32_t argb) {
    for (int y = static_cast<int>(cy - r1 - 1); y <= static_cast<int>(cy + r1 + 1); ++y)
      for (int x = static_cast<int>(cx - r1 - 1); x <= static_cast<int>(cx + r1 + 1); ++x) {
        const float d = std::hypot(static_cast<float>(x) + 0.5f - cx, static_cast<float>(y) + 0.5f - cy);
        // The smaller of the distances to the outer and inner edge decides, which softens both
        // edges.
        Cover(x, y, argb, std::min(r1 + 0.5f - d, d - r0 + 0.5f));
      }
  }
  // A thick line from a to b.
  void Line(float ax, float ay, float bx, float by, float width, std::uint32_t argb) {
    const int x0 = static_cast<int>(std::min(ax, bx) - width - 1), x1 = static_cast<int>(std::max(ax, bx) + width + 1);
    const int y0 = static_cast<int>(std::min(ay, by) - width - 1), y1 = static_cast<int>(std::max(ay, by) + width + 1);
    // The lower limit keeps a line whose ends coincide from dividing by zero; it becomes a dot.
    const float dx = bx - ax, dy = by - ay, len2 = std::max(dx * dx + dy * dy, 1e-6f);
    for (int y = y0; y <= y1; ++y)
      for (int x = x0; x <= x1; ++x) {
        const float px = static_cast<float>(x) + 0.5f, py = static_cast<float>(y) + 0.5f;
        // The position of the nearest point along the line. Clamping it to the ends makes the caps
        // round.
        const float t = std::clamp(((px - ax) * dx + (py - ay) * dy) / len2, 0.0f, 1.0f);
        const float d = std::hypot(px - ax - t * dx, py - ay - t * dy);
        Cover(x, y, argb, width / 2.0f + 0.5f - d);
      }
  }
  // A filled triangle.
  void Triangle(float ax, float ay, float bx, float by, float cx, float cy, std::uint32_t argb) {
    // Twice the signed area of a triangle; its sign tells on which side of the edge the point
    // lies.
    auto edge = [](float x0, float y0, float x1, float y1, float px, float py) {
      return (x1 - x0) * (py - y0) - (y1 - y0) * (px - x0);
    };
    const float area = edge(ax, ay, bx, by, cx, cy);
    if (area == 0.0f) return;
    for (int y = static_cast<int>(std::min({ay, by, cy})); y <= static_cast<int>(std::max({ay, by, cy})); ++y)
      for (int x = static_cast<int>(std::min({ax, bx, cx})); x <= static_cast<int>(std::max({ax, bx, cx})); ++x) {
        const float px = static_cast<float>(x) + 0.5f, py = static_cast<float>(y) + 0.5f;
        // Dividing by the whole area cancels the sign of the winding, so the corners may come in
        // either order. A pixel is filled when its centre is inside or on an edge, without
        // smoothing.
        const float w0 = edge(bx, by, cx, cy, px, py) / area, w1 = edge(cx, cy, ax, ay, px, py) / area,
                    w2 = edge(ax, ay, bx, by, px, py) / area;
        if (w0 >= 0 && w1 >= 0 && w2 >= 0) Cover(x, y, argb, 1.0f);
      }
  }
  // Blends alpha like the colour channels, with t from 0 to 1: 0xFF202020 and 0xFF404040 at 0.5
  // give 0xFF303030.
  static std::uint32_t Mix(std::uint32_t a, std::uint32_t b, float t) {
    std::uint32_t out = 0;
    for (int s = 0; s < 32; s += 8) {
      const float x = static_cast<float>((a >> s) & 0xFF), y = static_cast<float>((b >> s) & 0xFF);
      out |= static_cast<std::uint32_t>(x + (y - x) * t + 0.5f) << s;
    }
    return out;
  }
  // Works on a copy, so the canvas stays in straight alpha and can be drawn on further.
  TgaImage Image(bool premultiply = false) const {
    TgaImage img;
    img.Width = static_cast<std::uint32_t>(W);
    img.Height = static_cast<std::uint32_t>(H);
    img.BitsPerPixel = 32;
    img.Pixels = Px;
    if (premultiply)
      for (std::uint32_t& p : img.Pixels) {
        const std::uint32_t a = p >> 24;
        // Rounds to the nearest: 200 at alpha 128 gives (25600 + 127) / 255 = 100. All three calls
        // read p before the new value is stored.
        auto ch = [&](int s) { return ((((p >> s) & 0xFF) * a + 127) / 255) << s; };
        p = a << 24 | ch(16) | ch(8) | ch(0);
      }
    return img;
  }
};

// Texts in the sample font; a missing font leaves the texts out.
class Letters {
 public:
  // The reason for a failure is not asked for; ok_ alone decides whether the other methods draw or
  // measure.
  explicit Letters(int size) { ok_ = raster_.Open(kSampleFontPath, size, nullptr); }
  int Width(const char* text) const {
    int w = 0;
    if (!ok_) return 0;
    // The cast keeps characters above 127 from becoming negative. The width is the plain sum of
    // the advances, without kerning.
    for (const char* p = text; *p; ++p) w += raster_.Glyph(static_cast<unsigned char>(*p)).Advance;
    return w;
  }
  // Centred on (cx, cy).
  void Centred(Canvas& c, const char* text, float cx, float cy, std::uint32_t argb) const {
    if (!ok_) return;
    int pen = static_cast<int>(cx) - Width(text) / 2;
    // Centres the span from ascent to descent: with 14 and 4 the baseline lies 5 below cy, so the
    // span runs from 9 above to 9 below.
    const int base = static_cast<int>(cy) + (raster_.Ascent() - raster_.Descent()) / 2;
    for (const char* p = text; *p; ++p) {
      // A character the font lacks has no size and no advance, so it leaves no gap.
      const RasterGlyph g = raster_.Glyph(static_cast<unsigned char>(*p));
      for (int y = 0; y < g.Height; ++y)
        for (int x = 0; x < g.Width; ++x)
          c.Cover(pen + g.Left + x, base - g.Top + y, argb,
                  static_cast<float>(g.Coverage[static_cast<std::size_t>(y) * g.Width + x]) / 255.0f);
      pen += g.Advance;
    }
  }

 private:
  FontRaster raster_;
  bool ok_ = false;
};

// The arrows of the value boxes: an opponent ahead points up, behind down.
void BoxArrow(Canvas& c, int x0, int y0, int x1, int y1, bool up, std::uint32_t argb) {
  const float mx = (x0 + x1) / 2.0f, w = static_cast<float>(x1 - x0) * 0.4f, h = static_cast<float>(y1 - y0);
  // The head takes the box's height from 10% to 55%, and the shaft goes on to 90%. For the upward
  // arrow in rows 172 to 215 the tip is at 176.3 and the head's base at 195.65.
  const float tip = up ? y0 + 0.1f * h : y1 - 0.1f * h, base = up ? y0 + 0.55f * h : y1 - 0.55f * h;
  c.Triangle(mx, tip, mx - w, base, mx + w, base, argb);
  c.Fill(static_cast<int>(mx - w * 0.4f), static_cast<int>(up ? base : y0 + 0.1f * h), static_cast<int>(mx + w * 0.4f),
         static_cast<int>(up ? y1 - 0.1f * h : base), argb);
}

// A dial: ticks and numbers from the angle a0 for the fraction 0 over the span.
void Dial(Canvas& c, const Letters& font, float cx, float cy, float r, float a0, float span, int steps,
          const std::vector<std::string>& labels, std::uint32_t ink, std::uint32_t redFrom) {
  c.Disc(cx, cy, r + 6, 0xFF101418u);
  c.Ring(cx, cy, r + 3, r + 6, 0xFF8090A0u);
  // Two marks per step plus the closing one: even k are the long, labelled ticks and odd k the
  // short ones between. steps must be at least 1, as the fraction divides by it.
  for (int k = 0; k <= steps * 2; ++k) {
    const float f = static_cast<float>(k) / static_cast<float>(steps * 2);
    const float a = a0 + span * f;
    // Angle 0 points up and grows clockwise, because y runs downwards; -2.6 therefore starts at
    // the lower left.
    const float sx = std::sin(a), sy = -std::cos(a);
    const bool major = k % 2 == 0;
    // redFrom counts whole steps, so with 5 the marks turn red from k = 10, the label with index
    // 5.
    const std::uint32_t col = static_cast<std::uint32_t>(k) >= redFrom * 2 ? 0xFFE03020u : ink;
    c.Line(cx + sx * (major ? r - 9 : r - 5), cy + sy * (major ? r - 9 : r - 5), cx + sx * r, cy + sy * r,
           major ? 2.0f : 1.0f, col);
    // An index beyond the labels is skipped and an empty label draws nothing, so a caller can
    // leave numbers out.
    if (major && static_cast<std::size_t>(k / 2) < labels.size())
      font.Centred(c, labels[static_cast<std::size_t>(k / 2)].c_str(), cx + sx * (r - 19), cy + sy * (r - 19), col);
  }
  c.Disc(cx, cy, 4, 0xFF606870u);
}

// Returns count + 1 labels, both ends included: Numbers(3, 1, 1) gives 0, 1, 2 and 3.
std::vector<std::string> Numbers(int count, int step, int divide) {
  std::vector<std::string> out;
  for (int k = 0; k <= count; ++k) out.push_back(std::to_string(k * step / divide));
  return out;
}

bool Write(const std::string& folder, const std::string& name, const TgaImage& image) {
  namespace fs = std::filesystem;
  // Encoded before anything is written, so an image the encoder rejects leaves neither file
  // behind.
  const std::vector<std::uint8_t> ptx = EncodePtx(image, PtxWriteOptions{});
  if (ptx.empty()) return false;
  const std::string base = (fs::path(folder) / name).string();
  return WriteWholeFile(base + ".tga", EncodeTga32(image.Width, image.Height, image.Pixels.data())) &&
         WriteWholeFile(base + ".PTX", ptx);
}

// Entry 0 in these three tables only makes the indices start at 1. It must not reach the face
// functions, since a scale of 0 gives no steps to divide by.
constexpr int kRevScale[] = {0, 3000, 4000, 6000, 7000, 8000, 9000};
constexpr int kKmhScale[] = {0, 140, 180, 260, 300, 320};
constexpr int kMphScale[] = {0, 100, 160, 180, 200};

// The rev-counter face (128 x 128): the needle pivot at (67, 71).
TgaImage RevFace(int index, const Letters& font) {
  Canvas c(128, 128);
  const int thousands = kRevScale[index] / 1000;
  // The red part starts one thousand before the end: a scale of 8000 has eight steps and is red
  // from 7.
  Dial(c, font, 67, 71, 54, -2.6f, 5.171062f, thousands, Numbers(thousands, 1, 1), 0xFFF0F0F0u,
       static_cast<std::uint32_t>(std::max(1, thousands - 1)));
  font.Centred(c, "x1000", 67, 100, 0xFFA0A8B0u);
  return c.Image();
}

// The speed face (256 x 128): the dial in texels 111..256, its pivot at (171, 71).
TgaImage SpeedFace(int scale, const char* unit, const Letters& font) {
  Canvas c(256, 128);
  // Steps of 40 where they divide the scale, otherwise of 20: 320 gives 8 steps of 40, and 180
  // gives 9 steps of 20.
  const int steps = scale % 40 == 0 ? scale / 40 : scale / 20;
  const int step = scale / steps;
  std::vector<std::string> labels;
  // With more than eight steps only every second tick gets a number, so that they do not crowd:
  // 180 shows 0, 40, 80, 120 and 160.
  for (int k = 0; k <= steps; ++k) labels.push_back(k % 2 == 0 || steps <= 8 ? std::to_string(k * step) : "");
  // A red limit of steps + 1 lies beyond the last mark, so this dial has no red part.
  Dial(c, font, 171, 71, 56, -2.55f, 5.152778f, steps, labels, 0xFFF0F0F0u, static_cast<std::uint32_t>(steps + 1));
  font.Centred(c, unit, 171, 100, 0xFFA0A8B0u);
  return c.Image();
}

// The small face (256 x 128): the boost arc's band (texels the arc gauge
// samples about (67.5, 68.5), radii 55 to 70), the two needles (u 20..36 and
// 56..72, v 50..127), the shift lamp (5..17) and the rev dial in u 97..256
// with its pivot at (170, 72). Premultiplied: the arc and needles add.
TgaImage SmallFace(int index, const Letters& font) {
  Canvas c(256, 128);
  for (int y = 0; y < 128; ++y)
    for (int x = 0; x < 97; ++x) {
      // Measured from the arc's centre, with y turned to point up.
      const float px = static_cast<float>(x) + 0.5f - 67.5f, py = 68.5f - (static_cast<float>(y) + 0.5f);
      const float r = std::hypot(px, py);
      // Leaves out texels off the ring and the block around the needles, which lie inside the same
      // area of the texture.
      if (r < 54.0f || r > 71.0f || (x >= 18 && x < 74 && y >= 48)) continue;
      const float a = std::atan2(py, -px);  // 0 at the band's start side
      // The colour runs from blue at -0.459 to yellow at 1.931 radians; beyond these angles the
      // end colours continue.
      const float t = std::clamp((a + 0.459f) / 2.39f, 0.0f, 1.0f);
      c.Cover(x, y, Canvas::Mix(0xFF20A0FFu, 0xFFFFE040u, t), std::min({r - 54.0f, 71.0f - r, 1.0f}));
    }
  for (int y = 50; y < 128; ++y)
    for (int x : {20, 56}) {
      for (int k = 0; k < 16; ++k) {
        // 0 at the middle of the 16-texel cell and close to 1 at its sides.
        const float mid = 7.5f, across = std::fabs(static_cast<float>(k) - mid) / 8.0f;
        const float along = static_cast<float>(y - 50) / 77.0f;  // 0 at the tip
        const float half = 0.25f + 0.5f * along;
        // The needle widens from the tip: in row 50 it covers the four middle columns, k = 6 to 9,
        // and in row 127 the twelve from 2 to 13. The outermost of them get half coverage.
        c.Cover(x + k, y, x == 20 ? 0xFFFF3020u : 0xFFFFFFFFu, (half - across) * 8.0f);
      }
    }
  c.Disc(11, 11, 6, 0xFFFF6010u);
  // Drawn on a canvas of its own and copied from column 97 on, so the dial cannot spill over the
  // arc and the needles.
  Canvas dial(256, 128);
  const int thousands = kRevScale[index] / 1000;
  Dial(dial, font, 170, 72, 48, -2.6f, 5.171062f, thousands, Numbers(thousands, 1, 1), 0xFFF0F0F0u,
       static_cast<std::uint32_t>(std::max(1, thousands - 1)));
  for (int y = 0; y < 128; ++y)
    for (int x = 97; x < 256; ++x) c.Px[static_cast<std::size_t>(y) * 256 + x] = dial.Px[static_cast<std::size_t>(y) * 256 + x];
  return c.Image(true);
}

// The compact face (128 x 64): a plate for the wide arc with the unit.
TgaImage CompactFace(const char* unit, const Letters& font) {
  // The rows above the plate stay transparent except where the unit's letters reach into them.
  Canvas c(128, 64);
  c.Plate(0, 8, 128, 64, 0xC0182028u, 0xE0101418u, 0xFF8090A0u, 10.0f);
  font.Centred(c, unit, 100, 20, 0xFFA0A8B0u);
  return c.Image();
}

TgaImage Background(int w, int h, int x0, int y0, int x1, int y1) {
  Canvas c(w, h);
  c.Plate(x0, y0, x1, y1, 0xD0202830u, 0xE0080A0Cu, 0xFF708090u, 16.0f);
  return c.Image();
}

}  // namespace

// The table is built on the first call and lives until the program ends, so callers may keep the
// reference. Entries may overlap, such as the map and its panel ends, which are cut from one
// plate.
const std::vector<AtlasElement>& HudAtlasElements() {
  static const std::vector<AtlasElement> kElements = {
      {"box", "Elemente", 0, 0, 248, 55},
      {"box right", "Elemente", 0, 0, 249, 54},
      {"counter box", "Elemente", 0, 55, 205, 221},
      {"gate pulse", "Elemente", 228, 62, 252, 86},
      {"behind left", "Elemente", 215, 128, 253, 171},
      {"behind right", "Elemente", 213, 129, 256, 171},
      {"ahead left", "Elemente", 215, 172, 253, 215},
      {"ahead right", "Elemente", 213, 173, 256, 213},
      {"map", "Elemente", 261, 0, 511, 244},
      {"panel top", "Elemente", 261, 0, 511, 73},
      {"panel bottom", "Elemente", 261, 171, 511, 244},
      {"mirror frame", "Elemente", 261, 18, 509, 244},
      {"badge", "Elemente", 5, 285, 91, 320},
      {"boost bar", "Elemente", 3, 344, 164, 362},
      {"split cluster", "Elemente", 208, 335, 309, 415},
      {"stopwatch", "Elemente", 4, 365, 146, 509},
      {"gate icon", "Elemente", 154, 420, 241, 509},
      {"checkpoint icon", "Elemente", 251, 420, 339, 506},
      {"checkpoint marker", "Elemente", 406, 275, 509, 378},
      {"clock face", "Elemente", 428, 401, 511, 510},
      {"sign 1", "Pfeile", 0, 0, 128, 60},
      {"sign 2", "Pfeile", 0, 60, 128, 120},
      {"sign 3", "Pfeile", 0, 120, 128, 180},
      {"wrong way", "Pfeile", 0, 180, 128, 240},
      {"sign 5", "Pfeile", 128, 0, 256, 60},
      {"sign 6", "Pfeile", 128, 60, 256, 120},
      {"turn back", "Pfeile", 128, 120, 256, 180},
      {"sign 8", "Pfeile", 128, 180, 256, 240},
      {"lamp 0", "d_symbol", 0, 0, 24, 24},
      {"lamp 5", "d_symbol", 120, 0, 144, 24},
      {"lamp 7", "d_symbol", 168, 0, 192, 24},
      {"map start", "Font1_big", 179, 163, 191, 169},
      {"map gate", "Font1_big", 151, 159, 161, 169},
      {"map gate arrow", "Font1_big", 169, 159, 176, 169},
      {"map traffic", "Font1_big", 127, 159, 136, 168},
      {"map car", "Font1_big", 127, 136, 159, 168},
  };
  return kElements;
}

TgaImage HudElementsImage() {
  Canvas c(512, 512);
  const Letters font(14);
  // Box plates: translucent blue, a light rim.
  c.Plate(0, 0, 249, 55, 0xB0203850u, 0xD0101828u, 0xFFB0C8E0u, 8.0f);
  c.Plate(0, 55, 205, 221, 0xB0203850u, 0xD0101828u, 0xFFB0C8E0u, 14.0f);
  // Centred in the 24-texel square that the table lists as "gate pulse".
  c.Ring(240, 74, 7, 11, 0xFFFFFFFFu);
  c.Disc(240, 74, 3, 0xFFFFFFFFu);
  BoxArrow(c, 213, 128, 256, 171, false, 0xFFFFD040u);
  BoxArrow(c, 213, 172, 256, 215, true, 0xFF60FF60u);
  // The map and panel: a dark square with a rim; its top and bottom rows carry the panel's ends.
  c.Plate(261, 0, 511, 244, 0xA0101820u, 0xC0080C10u, 0xFFB0C8E0u, 18.0f);
  // The rounded plate leaves its corners open; this white shows there and keeps the rectangle
  // opaque.
  c.Fill(5, 285, 91, 320, 0xFFFFFFFFu);
  c.Plate(5, 285, 91, 320, 0xFFFFFFFFu, 0xFFC0C0C0u, 0xFF404040u, 6.0f);
  // Drawn column by column because the colour changes from left to right, while Plate only grades
  // from top to bottom.
  for (int x = 3; x < 164; ++x) c.Fill(x, 344, x + 1, 362, Canvas::Mix(0xFFFFA020u, 0xFFFF3010u, (x - 3) / 161.0f));
  c.Plate(208, 335, 309, 415, 0xC0203850u, 0xE0101828u, 0xFFB0C8E0u, 12.0f);
  // The stopwatch face and the notice clock.
  c.Disc(75, 440, 68, 0xFFE8E8E8u);
  c.Ring(75, 440, 62, 68, 0xFF303030u);
  // Twelve hour marks, 30 degrees apart from the top, between radii 52 and 60 and so just inside
  // the ring that begins at 62.
  for (int k = 0; k < 12; ++k)
    c.Line(75 + 52 * std::sin(k * kPi / 6), 440 - 52 * std::cos(k * kPi / 6), 75 + 60 * std::sin(k * kPi / 6),
           440 - 60 * std::cos(k * kPi / 6), 3.0f, 0xFF202020u);
  c.Disc(469, 470, 38, 0xFFE8E8E8u);
  c.Ring(469, 470, 34, 38, 0xFF303030u);
  c.Fill(462, 403, 476, 430, 0xFF606060u);
  // The counter icons: gate posts and a chequered flag.
  c.Fill(165, 430, 177, 505, 0xFFE02020u);
  c.Fill(218, 430, 230, 505, 0xFFE02020u);
  // Drawn after the posts, so that the white bar covers their tops.
  c.Fill(165, 430, 230, 444, 0xFFFFFFFFu);
  c.Fill(258, 425, 264, 505, 0xFFC0C0C0u);
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 6; ++x) c.Fill(264 + x * 12, 425 + y * 11, 276 + x * 12, 436 + y * 11, (x + y) & 1 ? 0xFF101010u : 0xFFFFFFFFu);
  // The checkpoint marker: a ring with an arrow down into it.
  c.Ring(457.5f, 326.5f, 38, 48, 0xFFFFE020u);
  c.Triangle(437, 300, 478, 300, 457.5f, 345, 0xFFFFE020u);
  return c.Image();
}

TgaImage HudArrowsImage() {
  Canvas c(256, 256);
  const std::uint32_t ink = 0xFFFFFFFFu;
  for (int s = 0; s < 8; ++s) {
    // Cells are numbered down the first column and then down the second: s = 6 is column 1, row 2,
    // at (128, 120), where the table has "turn back".
    const float u = static_cast<float>((s / 4) * 128), v = static_cast<float>((s % 4) * 60);
    // The inset of two texels keeps a clear border between neighbouring signs.
    c.Plate(static_cast<int>(u) + 2, static_cast<int>(v) + 2, static_cast<int>(u) + 126, static_cast<int>(v) + 58,
            0x40000000u, 0x60000000u, 0xC0FFFFFFu, 8.0f);
    const float cx = u + 64, cy = v + 30;
    if (s == 3) {  // wrong way: a cross
      c.Line(cx - 20, cy - 20, cx + 20, cy + 20, 8.0f, ink);
      c.Line(cx - 20, cy + 20, cx + 20, cy - 20, 8.0f, ink);
    } else if (s == 6) {  // turn back: up, over and down with the head
      c.Line(cx + 18, cy + 20, cx + 18, cy - 14, 7.0f, ink);
      c.Line(cx + 18, cy - 14, cx - 18, cy - 14, 7.0f, ink);
      c.Line(cx - 18, cy - 14, cx - 18, cy + 4, 7.0f, ink);
      c.Triangle(cx - 32, cy + 2, cx - 4, cy + 2, cx - 18, cy + 24, ink);
    } else {  // curves bending right, sharper with the code
      // The rise of the second stroke in texels: 10 for s = 0, 22 for both 1 and 4, 34 for 2 and
      // 5.
      const float bend = 10.0f + 12.0f * static_cast<float>(s % 4 + s / 4);
      c.Line(cx - 30, cy + 18, cx, cy + 18, 7.0f, ink);
      c.Line(cx, cy + 18, cx + 18, cy + 18 - bend, 7.0f, ink);
      c.Triangle(cx + 30, cy + 6 - bend, cx + 6, cy + 10 - bend, cx + 24, cy + 26 - bend, ink);
    }
  }
  return c.Image();
}

TgaImage HudSymbolsImage() {
  Canvas c(256, 32);
  const Letters font(12);
  static const char* kLetters[8] = {"A", "B", "!", "E", "O", "T", "L", "S"};
  for (int i = 0; i < 8; ++i) {
    // Symbol i is centred in its own 24-texel cell, the spacing the "lamp" entries of the table
    // use.
    const float cx = 24.0f * static_cast<float>(i) + 12.0f;
    c.Ring(cx, 12, 8.5f, 11, 0xFFFFFFFFu);
    font.Centred(c, kLetters[i], cx, 12, 0xFFFFFFFFu);
  }
  return c.Image();
}

void PaintMiniMapMarkers(TgaImage& big) {
  // An image too small to hold the marker positions is left unchanged.
  if (big.Width < 256 || big.Height < 256) return;
  Canvas c(static_cast<int>(big.Width), static_cast<int>(big.Height));
  // The pixels must number Width x Height, because Cover indexes them by the canvas size.
  c.Px = big.Pixels;
  // Being opaque, it replaces what lies beneath, and opaque white is the same in straight and
  // premultiplied alpha.
  const std::uint32_t ink = 0xFFFFFFFFu;  // premultiplied white: the markers take their colour from the draw
  // The car dot fills its 32-texel square; the traffic dot and the gate dot
  // share texels with it and read as filled squares too.
  c.Fill(127, 136, 159, 168, ink);
  c.Fill(151, 159, 161, 169, ink);
  c.Triangle(169, 169, 176, 169, 172.5f, 159, ink);  // the gate arrow points up
  c.Triangle(179, 169, 191, 169, 185, 163, ink);     // the start marker points along the track
  big.Pixels = c.Px;
}

bool WriteTachoContent(const std::string& runFolder) {
  namespace fs = std::filesystem;
  const std::string dir = (fs::path(runFolder) / "stdstuff" / "tachos").string();
  // With the error code the call does not throw. The directory test below decides, and it also
  // accepts a folder that existed before.
  std::error_code ec;
  fs::create_directories(dir, ec);
  if (!fs::is_directory(dir)) return false;
  // Shared by the faces below. If the font is missing they are still written, without their texts,
  // and that alone does not make the result false.
  const Letters font(11);
  bool ok = true;
  char name[32];
  for (int i = 1; i <= 6; ++i) {
    std::snprintf(name, sizeof name, "tachol%d", i);
    // Write stands before ok, so the remaining files are still written after one has failed.
    ok = Write(dir, name, RevFace(i, font)) && ok;
    std::snprintf(name, sizeof name, "tachorpm%d", i);
    ok = Write(dir, name, SmallFace(i, font)) && ok;
  }
  for (int i = 1; i <= 5; ++i) {
    // Two digits give tachokmh01 to tachokmh05; the compact face further down takes the name
    // tachokmh0.
    std::snprintf(name, sizeof name, "tachokmh%02d", i);
    ok = Write(dir, name, SpeedFace(kKmhScale[i], "km/h", font)) && ok;
  }
  for (int i = 1; i <= 4; ++i) {
    std::snprintf(name, sizeof name, "tachomph%02d", i);
    ok = Write(dir, name, SpeedFace(kMphScale[i], "mph", font)) && ok;
  }
  ok = Write(dir, "tachokmh0", CompactFace("km/h", font)) && ok;
  ok = Write(dir, "tachomph0", CompactFace("mph", font)) && ok;
  ok = Write(dir, "tacho_bg_rechts", Background(256, 256, 6, 57, 255, 255)) && ok;
  ok = Write(dir, "tacho_bg_mitte", Background(512, 256, 44, 32, 468, 250)) && ok;
  return ok;
}
