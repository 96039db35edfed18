/*
 * Builds sample trees in memory from a few shape numbers and writes them, with small generated
 * textures, under the run folder. MakeSampleTree scatters leaves with a seeded generator, then
 * appends the leaf levels and after them the trunk levels to one shared vertex array and one
 * shared index array; each level keeps its start offsets and counts. Leaves must go first, because
 * leaf records are matched to vertices by position and trunk vertices add no record. The same
 * shape gives the same tree on every run.
 */
#include "models/TreeSamples.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr float kTreePi = 3.14159265f;

struct Leaf {
  float X, Y, Z, Half;
};

// Appends one leaf quad (four corners, four records with the same centre).
void AddLeafQuad(TreeFileData& t, const Leaf& leaf, std::uint32_t colour) {
  const float h = leaf.Half;
  const float corners[4][4] = {{-h, -h, 0, 1}, {-h, h, 0, 0}, {h, h, 1, 0}, {h, -h, 1, 1}};
  for (const auto& c : corners) {
    // The position holds only the corner's offset from the leaf centre; the centre itself goes
    // into the record pushed with it, so both arrays must grow together.
    t.Vertices.push_back({c[0], c[1], 0.0f, 0.0f, 0.0f, -1.0f, c[2], c[3]});
    t.LeafRecords.push_back({leaf.X, leaf.Y, leaf.Z, colour});
  }
}

// The four view orders of a leaf level: per order the quads sorted by their
// depth along that order's view direction, farthest first. Directions in
// model x/z: level 1's quadrants are turned by 45 degrees.
void AddLeafOrders(TreeFileData& t, int firstQuad, const std::vector<Leaf>& leaves, bool turned) {
  static const float kDiagonal[4][2] = {{1, 1}, {1, -1}, {-1, -1}, {-1, 1}};
  static const float kAxis[4][2] = {{1, 0}, {0, -1}, {-1, 0}, {0, 1}};
  for (int order = 0; order < 4; ++order) {
    const float* d = turned ? kAxis[order] : kDiagonal[order];
    std::vector<int> sorted(leaves.size());
    for (size_t i = 0; i < sorted.size(); ++i) sorted[i] = static_cast<int>(i);
    // The largest dot product comes first: for direction (1, 1) a leaf at x 10, z 5 scores 15 and
    // precedes one at -3, 2, which scores -1. Ties keep their leaf order, so the output is
    // repeatable.
    std::stable_sort(sorted.begin(), sorted.end(), [&](int a, int b) {
      return leaves[a].X * d[0] + leaves[a].Z * d[1] > leaves[b].X * d[0] + leaves[b].Z * d[1];
    });
    for (int q : sorted) {
      // Indices count from the start of the whole vertex array and are 16 bits wide, so a tree
      // must stay within 65536 vertices.
      const auto base = static_cast<std::uint16_t>(4 * (firstQuad + q));
      for (int k : {0, 1, 2, 0, 2, 3}) t.Indices.push_back(static_cast<std::uint16_t>(base + k));
    }
  }
}

void AddTrunkLevel(TreeFileData& t, TreeTrunkLevel& level, const SampleTreeShape& s, int sides) {
  level.FirstVertex = static_cast<std::int32_t>(t.Vertices.size());
  level.FirstIndex = static_cast<std::int32_t>(t.Indices.size());
  // The first and last columns share a position but have u 0 and 1, so the bark wraps once round
  // without a seam. Eight sides therefore need 18 vertices for 16 triangles.
  for (int i = 0; i <= sides; ++i) {
    const float a = 2.0f * kTreePi * static_cast<float>(i) / static_cast<float>(sides);
    const float c = std::cos(a), sn = std::sin(a);
    const float u = static_cast<float>(i) / static_cast<float>(sides);
    t.Vertices.push_back({c * s.TrunkRadius, 0.0f, sn * s.TrunkRadius, c, 0.0f, sn, u, 1.0f});
    t.Vertices.push_back({c * s.TrunkRadius * 0.6f, s.TrunkHeight, sn * s.TrunkRadius * 0.6f, c, 0.0f, sn, u, 0.0f});
  }
  for (int i = 0; i < sides; ++i) {
    const auto b = static_cast<std::uint16_t>(level.FirstVertex + 2 * i);
    for (int k : {0, 1, 3, 0, 3, 2}) t.Indices.push_back(static_cast<std::uint16_t>(b + k));
  }
  level.VertexCount = 2 * (sides + 1);
  level.TriangleCount = 2 * sides;
}

}  // namespace

TreeFileData MakeSampleTree(const SampleTreeShape& s) {
  TreeFileData t;
  t.TrunkTexture = s.TrunkTexture;
  t.LeafTexture = s.LeafTexture;
  // Seeds 0 and 1 give the same tree.
  std::uint32_t state = s.Seed ? s.Seed : 1;
  auto next = [&state]() {
    state = state * 1664525u + 1013904223u;
    return static_cast<float>((state >> 8) & 0xffff) / 65535.0f;
  };
  std::vector<Leaf> levels[3];
  const int counts[2] = {std::max(1, s.LeafCount), std::max(1, s.LeafCount / 2)};
  for (int l = 0; l < 2; ++l) {
    for (int i = 0; i < counts[l]; ++i) {
      // Each leaf takes three draws in the order angle, radius, height; changing that order
      // changes every tree.
      const float a = 2.0f * kTreePi * next();
      const float r = s.CrownRadius * (0.3f + 0.7f * next());
      // With a trunk of 60 the centres lie between 42 and 72 high. Level 1 has half the leaves at
      // 1.5 times the size, so 6 leaves cover about the area of 12.
      levels[l].push_back({std::cos(a) * r, s.TrunkHeight * (0.7f + 0.5f * next()), std::sin(a) * r,
                           s.LeafSize * (l == 0 ? 1.0f : 1.5f)});
    }
  }
  // The far level: one billboard as big as the crown.
  levels[2].push_back({0.0f, s.TrunkHeight * 0.8f, 0.0f, s.CrownRadius + s.LeafSize});
  int quad = 0;
  for (int l = 0; l < 3; ++l) {
    TreeLeafLevel& level = t.Leaves[l];
    level.FirstVertex = 4 * quad;
    level.VertexCount = 4 * static_cast<std::int32_t>(levels[l].size());
    level.FirstIndex = static_cast<std::int32_t>(t.Indices.size());
    // Counts one view order only: 12 leaves give 24 triangles, or 72 indices, per order and 288
    // for all four.
    level.TrianglesPerOrder = 2 * static_cast<std::int32_t>(levels[l].size());
    for (const Leaf& leaf : levels[l]) AddLeafQuad(t, leaf, s.LeafColor);
    AddLeafOrders(t, quad, levels[l], l == 1);
    quad += static_cast<int>(levels[l].size());
  }
  AddTrunkLevel(t, t.Trunk[0], s, 8);
  AddTrunkLevel(t, t.Trunk[1], s, 5);
  AddTrunkLevel(t, t.Trunk[2], s, 3);
  return t;
}

#include "graphics/PtxFile.h"
#include "graphics/TgaFile.h"
#include "models/MoxWriter.h"

#include <filesystem>

namespace {

std::string TreePath(const std::string& runFolder, const std::string& name) {
  return (std::filesystem::path(runFolder) / "Trees" / name).string();
}

// A 16 x 16 texture: bark stripes, or a leaf disc with clear corners.
bool WriteTreeTexture(const std::string& runFolder, const std::string& name, std::uint32_t colour, bool leaf) {
  TgaImage img;
  img.Width = img.Height = 16;
  img.BitsPerPixel = 32;
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 16; ++x) {
      std::uint32_t p = colour;
      if (leaf) {
        const float dx = x - 7.5f, dy = y - 7.5f;
        // The outermost pixels are at least 56.5 from the centre, squared, so the whole border is
        // clear, while the colour stays under the zero alpha.
        if (dx * dx + dy * dy > 56.0f) p &= 0x00FFFFFFu;
      } else if (x % 4 == 0) {
        // Halves each channel; the mask drops bits shifted in from the neighbouring channel, so
        // 6A4A30 becomes 352518.
        p = (p & 0xFF000000u) | ((p >> 1) & 0x007F7F7Fu);
      }
      img.Pixels.push_back(p);
    }
  const auto ptx = EncodePtx(img, {});
  return !ptx.empty() && WriteModelFile(TreePath(runFolder, name), ptx);
}

}  // namespace

bool WriteSampleTrees(const std::string& runFolder) {
  struct Kind {
    const char* file;
    SampleTreeShape shape;
    std::uint32_t bark, leaves;
  };
  Kind kinds[3];
  kinds[0] = {"oak.tree", {}, 0xFF6A4A30u, 0xFF3F8A2Au};
  kinds[0].shape.TrunkTexture = "oak_bark.tga";
  kinds[0].shape.LeafTexture = "oak_leaves.tga";
  kinds[1] = {"birch.tree", {}, 0xFFD8D4C8u, 0xFF8CC850u};
  kinds[1].shape.TrunkTexture = "birch_bark.tga";
  kinds[1].shape.LeafTexture = "birch_leaves.tga";
  kinds[1].shape.TrunkHeight = 90.0f;
  kinds[1].shape.TrunkRadius = 2.5f;
  kinds[1].shape.CrownRadius = 20.0f;
  kinds[1].shape.LeafSize = 10.0f;
  kinds[1].shape.Seed = 7;
  kinds[2] = {"fir.tree", {}, 0xFF4A3020u, 0xFF1E5A32u};
  kinds[2].shape.TrunkTexture = "fir_bark.tga";
  kinds[2].shape.LeafTexture = "fir_leaves.tga";
  kinds[2].shape.TrunkHeight = 120.0f;
  kinds[2].shape.CrownRadius = 18.0f;
  kinds[2].shape.LeafCount = 20;
  kinds[2].shape.Seed = 3;
  bool ok = true;
  for (const Kind& k : kinds) {
    // The write stands before "&& ok" so that one failure does not skip the remaining files.
    ok = WriteModelFile(TreePath(runFolder, k.file), EncodeTreeFile(MakeSampleTree(k.shape))) && ok;
    const std::string bark = k.shape.TrunkTexture.substr(0, k.shape.TrunkTexture.find('.')) + ".PTX";
    const std::string leaves = k.shape.LeafTexture.substr(0, k.shape.LeafTexture.find('.')) + ".PTX";
    ok = WriteTreeTexture(runFolder, bark, k.bark, false) && ok;
    ok = WriteTreeTexture(runFolder, leaves, k.leaves, true) && ok;
  }
  return ok;
}
