#include "graphics/VectorFontContent.h"

#include "graphics/FontRaster.h"
#include "graphics/VectorFont.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <utility>

namespace {

struct Edge {
  float X0, Y0, X1, Y1;  // Y0 < Y1
  int Winding;           // +1 upward in the contour's order, -1 downward
  float XAt(float y) const {
    if (y <= Y0) return X0;
    if (y >= Y1) return X1;
    return X0 + (X1 - X0) * ((y - Y0) / (Y1 - Y0));
  }
};

// A trapezoid still growing downward between two edges.
struct Open {
  int Left, Right;
  float Top;
};

}  // namespace

void FillContours(const std::vector<std::vector<float>>& contours, std::vector<float>* xy,
                  std::vector<std::uint32_t>* indices) {
  std::vector<Edge> edges;
  std::vector<float> heights;
  for (const std::vector<float>& c : contours) {
    const std::size_t n = c.size() / 2;
    if (n < 3) continue;
    for (std::size_t i = 0; i < n; ++i) {
      const std::size_t j = (i + 1) % n;
      const float x0 = c[2 * i], y0 = c[2 * i + 1], x1 = c[2 * j], y1 = c[2 * j + 1];
      if (!std::isfinite(x0) || !std::isfinite(y0) || !std::isfinite(x1) || !std::isfinite(y1)) continue;
      heights.push_back(y0);
      if (y0 == y1) continue;  // a level edge bounds no span
      edges.push_back(y0 < y1 ? Edge{x0, y0, x1, y1, 1} : Edge{x1, y1, x0, y0, -1});
    }
  }
  std::sort(heights.begin(), heights.end());
  heights.erase(std::unique(heights.begin(), heights.end()), heights.end());

  std::map<std::pair<float, float>, std::uint32_t> corners;
  auto corner = [&](float x, float y) {
    const auto key = std::make_pair(x, y);
    const auto it = corners.find(key);
    if (it != corners.end()) return it->second;
    const auto index = static_cast<std::uint32_t>(xy->size() / 2);
    xy->push_back(x);
    xy->push_back(y);
    corners.emplace(key, index);
    return index;
  };
  auto close = [&](const Open& t, float bottom) {
    const Edge &l = edges[static_cast<std::size_t>(t.Left)], &r = edges[static_cast<std::size_t>(t.Right)];
    const std::uint32_t a = corner(l.XAt(t.Top), t.Top), b = corner(r.XAt(t.Top), t.Top);
    const std::uint32_t c = corner(r.XAt(bottom), bottom), d = corner(l.XAt(bottom), bottom);
    if (a != b && b != c && a != c) indices->insert(indices->end(), {a, b, c});
    if (a != c && c != d && a != d) indices->insert(indices->end(), {a, c, d});
  };

  // Between two neighbouring heights no edge starts, ends or (in a clean
  // outline) crosses another: the spans between the edges, in the order of
  // their middles, are trapezoids. A span bounded by the same two edges as
  // one in the slab above continues that trapezoid.
  std::vector<Open> open;
  std::vector<std::pair<float, int>> crossing;
  for (std::size_t h = 0; h + 1 < heights.size(); ++h) {
    const float top = heights[h], bottom = heights[h + 1], middle = 0.5f * (top + bottom);
    crossing.clear();
    for (std::size_t e = 0; e < edges.size(); ++e)
      if (edges[e].Y0 <= top && edges[e].Y1 >= bottom) crossing.emplace_back(edges[e].XAt(middle), static_cast<int>(e));
    std::sort(crossing.begin(), crossing.end());
    std::vector<Open> next;
    int winding = 0, left = -1;
    for (const auto& cross : crossing) {
      // A named copy, not a structured binding: the lambda below captures it,
      // which older clang releases refuse for a binding.
      const int e = cross.second;
      const int before = winding;
      winding += edges[static_cast<std::size_t>(e)].Winding;
      if (before == 0 && winding != 0) left = e;
      if (before != 0 && winding == 0 && left >= 0) {
        const auto same = std::find_if(open.begin(), open.end(), [&](const Open& t) { return t.Left == left && t.Right == e; });
        if (same != open.end()) {
          next.push_back(*same);
          open.erase(same);
        } else {
          next.push_back(Open{left, e, top});
        }
      }
    }
    for (const Open& t : open) close(t, top);
    open = std::move(next);
  }
  if (!heights.empty())
    for (const Open& t : open) close(t, heights.back());
}

bool OutlineVectorFont(const std::string& fontPath, std::vector<std::uint8_t>* bytes) {
  FontRaster font;
  std::string error;
  if (!font.Open(fontPath, 64, &error)) {
    std::fprintf(stderr, "makecontent: vector font: %s\n", error.c_str());
    return false;
  }
  // Curves within 0.004 ems stray less than a pixel at 200 pixels a size.
  constexpr double kTolerance = 0.004;
  std::vector<OutlineGlyph> outlines;
  double top = font.AscentEm(), bottom = -font.DescentEm();
  for (int ch = 32; ch <= 255; ++ch) {
    outlines.push_back(font.Outline(static_cast<unsigned char>(ch), kTolerance));
    for (const auto& c : outlines.back().Contours)
      for (const auto& p : c) {
        top = std::max(top, p.Y);
        bottom = std::min(bottom, p.Y);
      }
  }
  if (top - bottom <= 0.0) {
    std::fprintf(stderr, "makecontent: vector font: %s has no line height\n", fontPath.c_str());
    return false;
  }
  // A size spans every letter from the highest accent to the lowest
  // descender, and the pen stands at that bottom: a line of text set at size
  // s fills the s units above the pen and no more, so the lines of a page
  // laid out one size apart never touch.
  const double scale = 1.0 / (top - bottom);
  const OutlineGlyph& space = outlines[0];
  const float spaceAdvance = static_cast<float>((space.Found ? space.Advance : 0.3) * scale);

  std::vector<VectorGlyph> glyphs;
  std::vector<float> xy;
  std::vector<std::uint16_t> indices;
  for (int ch = 32; ch <= 255; ++ch) {
    const OutlineGlyph& o = outlines[static_cast<std::size_t>(ch - 32)];
    VectorGlyph g{};
    g.FirstVertex = static_cast<std::uint16_t>(xy.size() / 2);
    g.FirstTriangle = static_cast<std::uint16_t>(indices.size() / 3);
    if (!o.Found) {  // the control bytes and the code page's gaps
      g.Width = spaceAdvance;
      glyphs.push_back(g);
      continue;
    }
    double minX = 0.0, maxX = 0.0;
    bool any = false;
    for (const auto& c : o.Contours)
      for (const auto& p : c) {
        minX = any ? std::min(minX, p.X) : p.X;
        maxX = any ? std::max(maxX, p.X) : p.X;
        any = true;
      }
    const double advance = o.Advance * scale;
    if (!any) {
      g.Width = static_cast<float>(advance);
      glyphs.push_back(g);
      continue;
    }
    // The glyph's vertices start at its ink's left edge; the bearings hold
    // the room either side.
    std::vector<std::vector<float>> contours;
    for (const auto& c : o.Contours) {
      std::vector<float> flat;
      for (const auto& p : c) {
        flat.push_back(static_cast<float>((p.X - minX) * scale));
        flat.push_back(static_cast<float>((bottom - p.Y) * scale));
      }
      contours.push_back(std::move(flat));
    }
    std::vector<float> glyphXy;
    std::vector<std::uint32_t> glyphIndices;
    FillContours(contours, &glyphXy, &glyphIndices);
    const std::size_t base = xy.size() / 2;
    if (base + glyphXy.size() / 2 > 65535 || indices.size() / 3 + glyphIndices.size() / 3 > 65535) {
      std::fprintf(stderr, "makecontent: vector font: too many triangles for the format\n");
      return false;
    }
    xy.insert(xy.end(), glyphXy.begin(), glyphXy.end());
    for (const std::uint32_t i : glyphIndices) indices.push_back(static_cast<std::uint16_t>(base + i));
    g.VertexCount = static_cast<std::uint16_t>(glyphXy.size() / 2);
    g.TriangleCount = static_cast<std::uint16_t>(glyphIndices.size() / 3);
    g.LeftBearing = static_cast<float>(minX * scale);
    g.Width = static_cast<float>((maxX - minX) * scale);
    g.RightBearing = static_cast<float>(advance - maxX * scale);
    glyphs.push_back(g);
  }
  *bytes = EncodeVectorFont(glyphs, xy, indices);
  return true;
}
