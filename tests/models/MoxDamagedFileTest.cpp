// Damaged MOX files fail cleanly: -1, one log line, nothing left in the
// model table, and the next good model still loads into the first slot.
#include "ModelTestDevice.h"

#include "support/FakeConsole.h"

#include <cstring>
#include <functional>

namespace {

class MoxDamagedFileTest : public ModelDeviceTest {
 protected:
  // Loads bytes as a model; expects a clean failure with exactly one log line
  // naming the file.
  void ExpectRefused(const std::vector<std::uint8_t>& bytes, const std::string& what) {
    SCOPED_TRACE(what);
    Put("m\\bad.mox", bytes);
    testsupport::FakeConsole console;
    ASSERT_TRUE(console.Bound());
    EXPECT_EQ(LoadMoxModel("m\\bad.mox", "m", true, nullptr, nullptr), -1);
    EXPECT_EQ(ModelCount, 0);
    const std::vector<std::string> lines = console.Drain();
    int mentions = 0;
    for (const std::string& l : lines)
      if (l.find("bad") != std::string::npos) ++mentions;
    EXPECT_EQ(mentions, 1) << console.DrainText();
  }
};

// A model with every kind of record: two nodes, a light point, two parts.
MoxFileData FullModel() {
  MoxFileData d = QuadModel(2);
  d.Nodes[0].PartCount = 1;
  d.Nodes[0].FirstChild = 1;
  MoxFileNode child;
  child.Name = "door";
  child.Parent = 0;
  child.FirstPart = 1;
  child.PartCount = 1;
  d.Nodes.push_back(child);
  MoxFileLight l;
  l.Node = 1;
  d.Lights.push_back(l);
  return d;
}

TEST_F(MoxDamagedFileTest, EveryTruncationFailsCleanly) {
  const std::vector<std::uint8_t> full = EncodeMox(FullModel());
  Put("m\\good.mox", full);
  ASSERT_EQ(LoadMoxModel("m\\good.mox", "m", true, nullptr, nullptr), 0);
  FreeModel(0);
  for (std::size_t cut = 0; cut < full.size(); ++cut) {
    Put("m\\bad.mox", std::vector<std::uint8_t>(full.begin(), full.begin() + static_cast<std::ptrdiff_t>(cut)));
    ASSERT_EQ(LoadMoxModel("m\\bad.mox", "m", true, nullptr, nullptr), -1) << cut;
    ASSERT_EQ(ModelCount, 0) << cut;
  }
  ExpectRefused(std::vector<std::uint8_t>(full.begin(), full.end() - 1), "one byte short");
}

TEST_F(MoxDamagedFileTest, BadCountsIndicesAndLinksAreRefused) {
  using Patch = std::function<void(MoxFileData&)>;
  // Header patches: offset and value written over the encoded file.
  const struct {
    const char* what;
    int offset;
    std::uint32_t value;
  } headers[] = {
      {"wrong magic", 0, 0x4D4F5820u},
      {"negative vertex count", 8, 0xFFFFFFFFu},
      {"huge vertex count", 8, 0x7FFFFFFFu},
      {"vertex count x 40 wraps in 32 bits", 8, 0x06666667u},
      {"huge face count", 12, 0x40000000u},
      {"negative part count", 16, 0x80000000u},
      {"more materials than bytes", 20, 1000u},
      {"more nodes than bytes", 24, 3u},
      {"negative light count", 28, 0xFFFFFFF0u},
      {"more light points than links", 28, 0x8000u},
  };
  for (const auto& h : headers) {
    std::vector<std::uint8_t> bytes = EncodeMox(FullModel());
    std::memcpy(bytes.data() + h.offset, &h.value, 4);
    ExpectRefused(bytes, h.what);
  }
  const struct {
    const char* what;
    Patch patch;
  } records[] = {
      {"face index beyond the vertices", [](MoxFileData& d) { d.Indices[4] = 8; }},
      {"part beyond the faces", [](MoxFileData& d) { d.Parts[1].FaceCount = 3; }},
      {"part material beyond the materials", [](MoxFileData& d) { d.Parts[0].Material = 2; }},
      {"part vertices beyond the vertices", [](MoxFileData& d) { d.Parts[1].LastVertex = 8; }},
      {"part vertices backwards", [](MoxFileData& d) { d.Parts[0].FirstVertex = 3, d.Parts[0].LastVertex = 1; }},
      {"node parts beyond the parts", [](MoxFileData& d) { d.Nodes[1].PartCount = 2; }},
      {"child link out of range", [](MoxFileData& d) { d.Nodes[1].FirstChild = 2; }},
      {"sibling link below -1", [](MoxFileData& d) { d.Nodes[0].NextSibling = -2; }},
      {"parent link out of range", [](MoxFileData& d) { d.Nodes[1].Parent = 9; }},
      {"node is its own child", [](MoxFileData& d) { d.Nodes[1].FirstChild = 1; }},
      {"child points back to the root", [](MoxFileData& d) { d.Nodes[1].NextSibling = 0; }},
      {"top-level sibling cycle", [](MoxFileData& d) { d.Nodes[0].NextSibling = 0; }},
      {"parent cycle", [](MoxFileData& d) { d.Nodes[0].Parent = 1; }},
  };
  for (const auto& r : records) {
    MoxFileData d = FullModel();
    r.patch(d);
    ExpectRefused(EncodeMox(d), r.what);
  }
  // The table is untouched: a good model still takes slot 0.
  Put("m\\good.mox", EncodeMox(FullModel()));
  EXPECT_EQ(LoadMoxModel("m\\good.mox", "m", true, nullptr, nullptr), 0);
}

TEST_F(MoxDamagedFileTest, OddButHarmlessRecordsLoad) {
  // A part without faces may carry any vertex range; a node without parts any
  // first part; a light point any node; a 16-bit model may have 65536 vertices.
  MoxFileData d = FullModel();
  d.Parts.push_back({0, 0, 4, 0, 900, 2});
  d.Nodes[1].FirstPart = 1;
  MoxFileNode empty;
  empty.Name = "empty";
  empty.FirstPart = 60000;
  empty.Parent = 0;
  d.Nodes[1].NextSibling = 2;
  d.Nodes.push_back(empty);
  d.Lights[0].Node = 300;
  Put("m\\odd.mox", EncodeMox(d));
  const int index = LoadMoxModel("m\\odd.mox", "m", false, nullptr, nullptr);
  ASSERT_GE(index, 0);
  EXPECT_EQ(Models[index]->Parts[2].LastVertex, -1);
  EXPECT_EQ(Models[index]->LightPoints[0].Next, -1);
}

TEST_F(MoxDamagedFileTest, MissingFileAndEmptyPath) {
  EXPECT_EQ(LoadMoxModel("m\\none.mox", "m", false, nullptr, nullptr), -1);
  EXPECT_EQ(LoadMoxModel("", "m", false, nullptr, nullptr), -1);
  EXPECT_EQ(LoadMoxModel(nullptr, "m", false, nullptr, nullptr), -1);
  EXPECT_EQ(ModelCount, 0);
}

}  // namespace
