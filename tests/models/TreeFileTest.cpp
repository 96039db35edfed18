// The tree file: what the writer writes reads back, and damaged counts and
// ranges are refused before anything is copied by them.
#include "models/TreeDrawing.h"
#include "models/TreeFile.h"
#include "models/TreeSamples.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>

namespace {

// Encoding and parsing the same sample proves only that the two agree, so the size and the first
// four bytes are also checked against fixed values. A mistake made alike in the writer and the
// reader would otherwise pass.
TEST(TreeFileTest, SampleTreeRoundTrips) {
  const TreeFileData tree = MakeSampleTree({});
  ASSERT_TRUE(CheckTreeData(tree, "sample"));
  const auto bytes = EncodeTreeFile(tree);
  // The sections have fixed record sizes: 32 bytes a vertex, 16 a leaf record and 2 an index. The
  // sum leaves no room for padding, so a change to any record layout must change this line too.
  ASSERT_EQ(bytes.size(), kTreeFileHeaderSize + 32 * tree.Vertices.size() + 16 * tree.LeafRecords.size() +
                              2 * tree.Indices.size());
  EXPECT_EQ(std::memcmp(bytes.data(), "EERT", 4), 0);
  TreeFileData back;
  ASSERT_TRUE(ParseTreeFile(bytes.data(), bytes.size(), &back, "sample"));
  EXPECT_EQ(back.TrunkTexture, "trunk.tga");
  EXPECT_EQ(back.LeafTexture, "leaves.tga");
  EXPECT_EQ(back.Vertices.size(), tree.Vertices.size());
  EXPECT_EQ(back.Indices, tree.Indices);
  for (int l = 0; l < 3; ++l) {
    EXPECT_EQ(back.Trunk[l].TriangleCount, tree.Trunk[l].TriangleCount);
    EXPECT_EQ(back.Leaves[l].TrianglesPerOrder, tree.Leaves[l].TrianglesPerOrder);
  }
  EXPECT_EQ(back.Leaves[2].VertexCount, 4);  // the far level is one billboard
}

// Each case gets a fresh sample and its edit runs twice: first on the data with an empty byte
// vector, then on the encoded bytes. A data edit takes effect in the first call, since changing
// the tree after encoding no longer reaches the bytes. A byte edit takes effect in the second and
// must therefore do nothing on an empty vector.
TEST(TreeFileTest, DamagedFilesAreRefused) {
  using Edit = std::function<void(TreeFileData&, std::vector<std::uint8_t>&)>;
  // Stores the value low byte first, so 0x7fffffff at offset 4 becomes ff ff ff 7f. The length
  // check makes it a no-op in the first, empty call.
  auto put32 = [](std::vector<std::uint8_t>& b, size_t at, std::uint32_t v) {
    if (b.size() < at + 4) return;
    for (int i = 0; i < 4; ++i) b[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
  };
  const struct {
    const char* name;
    Edit edit;  // on the data before encoding, or on the bytes after it
  } cases[] = {
      {"wrong magic", [](TreeFileData&, std::vector<std::uint8_t>& b) { if (!b.empty()) b[0] = 'X'; }},
      {"cut in the header", [](TreeFileData&, std::vector<std::uint8_t>& b) { if (!b.empty()) b.resize(100); }},
      {"cut in the indices", [](TreeFileData&, std::vector<std::uint8_t>& b) { if (!b.empty()) b.pop_back(); }},
      {"vertex count past the file",
       [&](TreeFileData&, std::vector<std::uint8_t>& b) { put32(b, 4, 0x7fffffff); }},
      {"negative index count", [&](TreeFileData&, std::vector<std::uint8_t>& b) { put32(b, 12, 0xffffffffu); }},
      {"more leaf records than vertices",
       [](TreeFileData& t, std::vector<std::uint8_t>&) {
         t.LeafRecords.resize(t.Vertices.size() + 4);
       }},
      {"trunk level past the vertices", [](TreeFileData& t, std::vector<std::uint8_t>&) { t.Trunk[2].VertexCount += 1; }},
      {"trunk level among the leaf corners", [](TreeFileData& t, std::vector<std::uint8_t>&) { t.Trunk[0].FirstVertex = 0; }},
      {"trunk level past the indices", [](TreeFileData& t, std::vector<std::uint8_t>&) { t.Trunk[2].TriangleCount += 1; }},
      {"negative triangle count", [](TreeFileData& t, std::vector<std::uint8_t>&) { t.Trunk[1].TriangleCount = -1; }},
      {"leaf level past the leaf corners", [](TreeFileData& t, std::vector<std::uint8_t>&) { t.Leaves[2].VertexCount += 4; }},
      {"leaf level past the indices",
       [](TreeFileData& t, std::vector<std::uint8_t>&) { t.Leaves[0].TrianglesPerOrder = 1 << 28; }},
      {"index outside its level", [](TreeFileData& t, std::vector<std::uint8_t>&) {
         // Index 0 lies inside the file's vertices but outside the range of trunk level 0, so a
         // check against the total vertex count alone would let it through.
         t.Indices[static_cast<size_t>(t.Trunk[0].FirstIndex)] = 0;  // a leaf corner
       }},
  };
  for (const auto& c : cases) {
    TreeFileData tree = MakeSampleTree({});
    std::vector<std::uint8_t> none;
    c.edit(tree, none);
    std::vector<std::uint8_t> bytes = EncodeTreeFile(tree);
    c.edit(tree, bytes);
    TreeFileData out;
    // The marker shows that a refused file leaves the caller's data as it was, even when the
    // damage is found late, as with a bad index.
    out.TrunkTexture = "untouched";
    EXPECT_FALSE(ParseTreeFile(bytes.data(), bytes.size(), &out, c.name)) << c.name;
    EXPECT_EQ(out.TrunkTexture, "untouched") << c.name;
  }
}

// Round thresholds keep the expected values easy to work out: the bands run from 90 to 110 and
// from 190 to 210.
void SetBands(TreeType& t) {
  t.T1 = 100;
  t.T2 = 200;
  t.W = 10;
}

TEST(TreeLeafDrawsTest, LevelBandsAroundTheThresholds) {
  // The direction (0.2, 1) needs a single order at each level here, so a count of 2 means two
  // levels being blended, not two orders of one level.
  TreeType t;
  SetBands(t);
  TreeLeafDrawCall calls[8];
  // At e = T1 both levels at 0.85 f.
  int n = TreeLeafDrawCalls(t, 100.0f, 0.8f, 0.2f, 1.0f, false, calls);
  ASSERT_EQ(n, 2);
  EXPECT_EQ(calls[0].Level, 0);
  EXPECT_NEAR(calls[0].Alpha, 0.85f * 0.8f, 1e-5f);
  EXPECT_EQ(calls[1].Level, 1);
  EXPECT_NEAR(calls[1].Alpha, 0.85f * 0.8f, 1e-5f);
  // At e = T1 - W only level 0, at full fade.
  n = TreeLeafDrawCalls(t, 90.0f, 0.8f, 0.2f, 1.0f, false, calls);
  ASSERT_EQ(n, 1);
  EXPECT_EQ(calls[0].Level, 0);
  EXPECT_NEAR(calls[0].Alpha, 0.8f, 1e-6f);
  // Half-way out of the band above T2: level 2 at (0.85 + 0.075) f, level 1 at 0.425 f.
  n = TreeLeafDrawCalls(t, 205.0f, 1.0f, 0.2f, 1.0f, false, calls);
  // At 205 half of the 10 wide band is left: level 1 has 0.85 * (1 - 5/10) = 0.425, and level 2
  // has 0.85 + 0.15 * 5/10 = 0.925.
  ASSERT_EQ(n, 2);
  EXPECT_EQ(calls[0].Level, 1);
  EXPECT_NEAR(calls[0].Alpha, 0.425f, 1e-5f);
  EXPECT_EQ(calls[1].Level, 2);
  EXPECT_NEAR(calls[1].Alpha, 0.925f, 1e-5f);
}

// The distances 50, 150 and 250 lie outside both blending bands, so one level is drawn and a count
// of 2 comes from neighbouring orders. A mirror moves level 0 on to level 1, while level 2 stays,
// being the last.
TEST(TreeLeafDrawsTest, ViewOrders) {
  TreeType t;
  SetBands(t);
  TreeLeafDrawCall calls[8];
  const struct {
    float e, u, v;
    bool mirror;
    int count, level, order;
  } cases[] = {
      {50, 1, 1, false, 1, 0, 0},     // along a diagonal: one order
      {50, 1, -1, false, 1, 0, 1},
      {50, -1, -1, false, 1, 0, 2},
      {50, -1, 1, false, 1, 0, 3},
      {50, 1, 0.01f, false, 2, 0, 0},  // along an axis: two neighbouring orders
      {150, 1, 0, false, 1, 1, 0},     // level 1 is turned by 45 degrees
      {150, 0, -1, false, 1, 1, 1},
      {150, 1, 1, false, 2, 1, 3},  // r = -1: the previous order first
      {50, 1, 0.01f, true, 1, 1, 0},   // mirror: one draw, one level further
      {250, -1, -1, true, 1, 2, 2},
  };
  for (const auto& c : cases) {
    const int n = TreeLeafDrawCalls(t, c.e, 1.0f, c.u, c.v, c.mirror, calls);
    // The count is asserted before the calls are read, because entries past it are not filled by
    // this call.
    ASSERT_EQ(n, c.count) << c.e << " " << c.u << " " << c.v;
    EXPECT_EQ(calls[0].Level, c.level) << c.e << " " << c.u << " " << c.v;
    EXPECT_EQ(calls[0].Order, c.order) << c.e << " " << c.u << " " << c.v;
    float sum = 0;
    for (int i = 0; i < n; ++i) sum += calls[i].Alpha;
    // Two blended orders must add up to at least about the full fade of 1, or the leaves would
    // turn thin between two view directions.
    if (!c.mirror) { EXPECT_GT(sum, 0.99f); }
  }
}

}  // namespace
