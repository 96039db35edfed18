// Loading MOX models: the record layouts by version, nodes and light points,
// the bake of the top-level nodes, buffers and bounds, and the model table.
#include "ModelTestDevice.h"

#include "models/MoxLayout.h"
#include "physics/CollShapes.h"
#include "system/D3DMatrix.h"

#include <cmath>
#include <cstring>

namespace {

class MoxLoadTest : public ModelDeviceTest {
 protected:
  int Load(const MoxFileData& d, const char* name = "m\\model.mox", bool keep = false) {
    Put(name, EncodeMox(d));
    return LoadMoxModel(name, "m", keep, nullptr, nullptr);
  }
  std::vector<float> Vertices(const MoxModel& m) {
    std::vector<float> out(static_cast<std::size_t>(m.VertexCount) * 10);
    void* p = nullptr;
    EXPECT_EQ(m.VertexBuffer->Lock(0, 0, &p, D3DLOCK_READONLY), D3D_OK);
    std::memcpy(out.data(), p, out.size() * 4);
    m.VertexBuffer->Unlock();
    return out;
  }
};

TEST(MoxLayoutTest, VersionWordChoosesTheRecordLayout) {
  const struct {
    std::uint32_t version;
    bool first, indices32;
    int partSize;
    bool lights;
  } rows[] = {
      {0x00010000u, true, false, 12, false},  {0x0001FFFFu, true, false, 12, false},
      {0x01000000u, false, false, 12, false}, {0x01000001u, false, true, 12, false},
      {0x01FF0000u, false, false, 12, false}, {0x02000000u, false, false, 24, false},
      {0x02010000u, false, false, 24, false}, {0x02020000u, false, false, 24, true},
      {0x02020001u, false, true, 24, true},   {0x03000000u, false, false, 24, true},
      {0x00020000u, false, false, 12, false}, {0x00000001u, false, true, 12, false},
  };
  for (const auto& r : rows) {
    const MoxLayout l = MoxLayoutOf(r.version);
    EXPECT_EQ(l.FirstLayout, r.first) << std::hex << r.version;
    EXPECT_EQ(l.Indices32, r.indices32) << std::hex << r.version;
    EXPECT_EQ(l.PartRecordSize, r.partSize) << std::hex << r.version;
    EXPECT_EQ(l.HasLightPoints, r.lights) << std::hex << r.version;
    EXPECT_EQ(l.HasNodes, !r.first) << std::hex << r.version;
  }
}

// Every layout loads what its records hold: the first layout ignores the node
// and light counts of its header and gets "Root"; 2.01 has no light points.
TEST_F(MoxLoadTest, EachLayoutLoadsItsRecords) {
  const struct {
    std::uint32_t version;
    const char* nodeName;
    int lights;
    int indices32;
  } rows[] = {
      {0x00010005u, "Root", 0, 0},
      {0x01000000u, "body", 0, 0},
      {0x02000000u, "body", 0, 0},
      {0x02010000u, "body", 0, 0},
      {0x02020000u, "body", 1, 0},
      {0x02020001u, "body", 1, 1},
  };
  for (const auto& r : rows) {
    MoxFileData d = QuadModel(2, r.version);
    MoxFileLight light;
    light.Node = 0;
    light.SetPosition(Triple(1, 2, 3));
    d.Lights.push_back(light);
    const int index = Load(d);
    ASSERT_GE(index, 0) << std::hex << r.version;
    const MoxModel& m = *Models[index];
    EXPECT_EQ(m.VertexCount, 8);
    EXPECT_EQ(m.FaceCount, 4);
    EXPECT_EQ(m.PartCount, 2);
    ASSERT_EQ(m.NodeCount, 1);
    EXPECT_STREQ(m.Nodes[0].Name, r.nodeName);
    EXPECT_EQ(m.Nodes[0].PartCount, 2);
    EXPECT_EQ(m.LightPointCount, r.lights);
    EXPECT_EQ(m.Indices32, r.indices32);
    EXPECT_EQ(m.Parts[1].FirstFace, 2);
    EXPECT_EQ(m.Parts[1].FirstVertex, 4);
    EXPECT_EQ(m.Parts[1].LastVertex, 7);
    EXPECT_EQ(m.Parts[1].MaterialIndex, 1);
    EXPECT_EQ(m.Materials[1].Id, 11);
    D3DINDEXBUFFER_DESC desc{};
    m.IndexBuffer->GetDesc(&desc);
    EXPECT_EQ(desc.Format, r.indices32 ? D3DFMT_INDEX32 : D3DFMT_INDEX16);
    EXPECT_EQ(desc.Size, r.indices32 ? 48u : 24u);
    FreeModel(index);
  }
}

TEST_F(MoxLoadTest, RootNodeOfAFileWithoutNodes) {
  MoxFileData d = QuadModel(3);
  d.Nodes.clear();
  const int index = Load(d);
  ASSERT_GE(index, 0);
  const ModelNode& root = Models[index]->Nodes[0];
  EXPECT_STREQ(root.Name, "Root");
  EXPECT_EQ(root.Parent, -1);
  EXPECT_EQ(root.FirstChild, -1);
  EXPECT_EQ(root.NextSibling, -1);
  EXPECT_EQ(root.FirstPart, 0);
  EXPECT_EQ(root.PartCount, 3);
  EXPECT_FLOAT_EQ(root.RotationLimits[1], 6.2831855f);
  EXPECT_FLOAT_EQ(root.RotationLimits[5], 6.2831855f);
  EXPECT_EQ(root.RotationLimits[0], 0.0f);
  EXPECT_EQ(root.Kind(), 0);
}

// Light points join their node's list in file order; a node index outside
// the nodes leaves the light point in no list.
TEST_F(MoxLoadTest, LightPointsLinkInFileOrderPerNode) {
  MoxFileData d = QuadModel(2);
  d.Nodes[0].PartCount = 1;
  d.Nodes[0].FirstChild = 1;
  MoxFileNode child;
  child.Name = "lamp";
  child.Parent = 0;
  child.FirstPart = 1;
  child.PartCount = 1;
  d.Nodes.push_back(child);
  const std::int16_t owners[] = {1, 0, 1, 5, -1, -7, 1};
  for (std::int16_t o : owners) {
    MoxFileLight l;
    l.Node = o;
    l.Colour = 0x00112233u;
    d.Lights.push_back(l);
  }
  const int index = Load(d);
  ASSERT_GE(index, 0);
  const MoxModel& m = *Models[index];
  ASSERT_EQ(m.LightPointCount, 7);
  EXPECT_EQ(m.Nodes[0].FirstLightPoint, 1);
  EXPECT_EQ(m.LightPoints[1].Next, -1);
  EXPECT_EQ(m.Nodes[1].FirstLightPoint, 0);
  EXPECT_EQ(m.LightPoints[0].Next, 2);
  EXPECT_EQ(m.LightPoints[2].Next, 6);
  EXPECT_EQ(m.LightPoints[6].Next, -1);
  for (int i : {3, 4, 5}) EXPECT_EQ(m.LightPoints[static_cast<std::size_t>(i)].Next, -1) << i;
  EXPECT_EQ(m.LightPoints[0].Colour, 0xFF112233u);  // alpha 0 reads as 255
}

// The top-level node's matrix is baked into its vertices and passed on to its
// children, whose vertices stay in node space.
TEST_F(MoxLoadTest, TopLevelNodesAreBakedIntoTheVertices) {
  MoxFileData d = QuadModel(2);
  MoxFileNode& top = d.Nodes[0];
  top.PartCount = 1;
  top.FirstChild = 1;
  // Turn 90 degrees about y (x -> -z, z -> x) and move by (10, 0, 0).
  top.Local = D3DMATRIX{{{0, 0, -1, 0, 0, 1, 0, 0, 1, 0, 0, 0, 10, 0, 0, 1}}};
  MoxFileNode child;
  child.Name = "wheel";
  child.Parent = 0;
  child.FirstPart = 1;
  child.PartCount = 1;
  child.Local._42 = 5;  // up by 5 in the parent's frame
  d.Nodes.push_back(child);
  const int index = Load(d);
  ASSERT_GE(index, 0);
  const MoxModel& m = *Models[index];
  const std::vector<float> v = Vertices(m);
  // Vertex 0 of the baked quad: (-1, -1, 0) -> (10, -1, 1); normal (0, 0, -1) -> (-1, 0, 0).
  EXPECT_FLOAT_EQ(v[0], 10);
  EXPECT_FLOAT_EQ(v[1], -1);
  EXPECT_FLOAT_EQ(v[2], 1);
  EXPECT_FLOAT_EQ(v[3], -1);
  EXPECT_FLOAT_EQ(v[5], 0);
  // The child's vertices are untouched...
  EXPECT_FLOAT_EQ(v[40], -1);
  EXPECT_FLOAT_EQ(v[42], 1);
  // ...and its matrix now carries the parent's: translation (10, 5, 0).
  EXPECT_FLOAT_EQ(m.Nodes[1].LocalMatrix._41, 10);
  EXPECT_FLOAT_EQ(m.Nodes[1].LocalMatrix._42, 5);
  EXPECT_FLOAT_EQ(m.Nodes[1].LocalMatrix._13, -1);
  EXPECT_EQ(m.Nodes[0].LocalMatrix._41, 0.0f);
  EXPECT_EQ(m.Nodes[0].LocalMatrix._11, 1.0f);
  // World matrices: the child's world equals its local.
  EXPECT_FLOAT_EQ(m.Nodes[1].WorldTranslation.x, 10);
  EXPECT_FLOAT_EQ(m.Nodes[1].WorldTranslation.y, 5);
  // Model box through the world matrices: child vertex (-1, -1, 1) -> (11, 4, 1).
  EXPECT_FLOAT_EQ(m.BoxMax[0], 11);
  EXPECT_FLOAT_EQ(m.BoxMin[1], -1);
  EXPECT_FLOAT_EQ(m.BoxMax[1], 6);
  // Node boxes include the origin; the radius is truncated.
  EXPECT_EQ(m.Nodes[1].BoxMin[2], 0.0f);
  EXPECT_FLOAT_EQ(m.Nodes[1].BoxMax[2], 1);
  EXPECT_EQ(m.Nodes[1].Radius, 1.0f);  // sqrt(3) truncated
  // The model radius is taken over the stored vertices (the child's in node space).
  EXPECT_NEAR(m.Radius, std::sqrt(10.0f * 10 + 1 + 1), 1e-4);
  EXPECT_EQ(m.Nodes[0].PartClassBits, kNodeHasSolidParts);
}

TEST_F(MoxLoadTest, KeptVertexCopyHoldsPositionAndNormal) {
  const int index = Load(QuadModel(1), "m\\model.mox", true);
  ASSERT_GE(index, 0);
  const MoxModel& m = *Models[index];
  ASSERT_EQ(m.RestVertices.size(), 24u);
  EXPECT_EQ(m.RestVertices[6], 1.0f * -1);  // vertex 1 x
  EXPECT_EQ(m.RestVertices[7], 1.0f);       // vertex 1 y
  EXPECT_EQ(m.RestVertices[11], -1.0f);     // vertex 1 normal z
  const int second = Load(QuadModel(1), "m\\other.mox", false);
  EXPECT_TRUE(Models[second]->RestVertices.empty());
}

TEST_F(MoxLoadTest, ModelTableReusesTheFirstEmptySlotAndShrinks) {
  Put("m\\a.mox", EncodeMox(QuadModel(1)));
  const int a = LoadMoxModel("m\\a.mox", "m", false, nullptr, nullptr);
  const int b = LoadMoxModel("m\\a.mox", "m", false, nullptr, nullptr);
  const int c = LoadMoxModel("m\\a.mox", "m", false, nullptr, nullptr);
  EXPECT_EQ(a, 0);
  EXPECT_EQ(b, 1);
  EXPECT_EQ(c, 2);
  EXPECT_EQ(ModelCount, 3);
  FreeModel(b);
  EXPECT_EQ(ModelCount, 3);
  EXPECT_EQ(LoadMoxModel("m\\a.mox", "m", false, nullptr, nullptr), 1);
  FreeModel(c);
  FreeModel(1);
  EXPECT_EQ(ModelCount, 1);
  FreeModel(-1);
  FreeModel(7);
  FreeModel(kMaxModels + 3);
  EXPECT_EQ(ModelCount, 1);
}

// The collision-shape chain of a model index goes with the model.
TEST_F(MoxLoadTest, ShapeSlotIsClearedAtLoadAndFreedWithTheModel) {
  Put("m\\a.mox", EncodeMox(QuadModel(1)));
  ModelShapeSlots[0] = new CollBase(0);  // left behind by someone: replaced, not leaked
  const int index = LoadMoxModel("m\\a.mox", "m", false, nullptr, nullptr);
  ASSERT_EQ(index, 0);
  EXPECT_EQ(ModelShapeSlots[0], nullptr);
  ModelShapeSlots[0] = new CollBase(0);
  ModelShapeSlots[0]->Next = new CollBase(0);
  FreeModel(index);
  EXPECT_EQ(ModelShapeSlots[0], nullptr);
}

TEST_F(MoxLoadTest, FullTableRefusesAModel) {
  Put("m\\a.mox", EncodeMox(QuadModel(1)));
  for (int i = 0; i < kMaxModels; ++i) ASSERT_EQ(LoadMoxModel("m\\a.mox", "m", false, nullptr, nullptr), i);
  EXPECT_EQ(LoadMoxModel("m\\a.mox", "m", false, nullptr, nullptr), -1);
  EXPECT_EQ(ModelCount, kMaxModels);
}

TEST_F(MoxLoadTest, PoseFilesAreReadWhenTheyMatch) {
  ModelLoadOptions.poseFiles = true;
  MoxFileData d = QuadModel(1);
  Put("m\\arms_1.MOX", EncodeMox(d));
  for (MoxFileVertex& v : d.Vertices) v.Position[1] += 2;
  Put("m\\arms_2.MOX", EncodeMox(d));
  Put("m\\arms_3.MOX", EncodeMox(d));
  int index = LoadMoxModel("m\\arms", "m", false, nullptr, nullptr);
  ASSERT_GE(index, 0);
  EXPECT_EQ(Models[index]->PoseBlend, 1);
  void* p = nullptr;
  ASSERT_EQ(Models[index]->PoseVertices2->Lock(0, 0, &p, D3DLOCK_READONLY), D3D_OK);
  EXPECT_EQ(static_cast<float*>(p)[1], 1.0f);   // vertex 0 y: -1 + 2
  EXPECT_EQ(static_cast<float*>(p)[7], 3.0f);   // vertex 1 y at a 24-byte stride
  EXPECT_EQ(static_cast<float*>(p)[5], -1.0f);  // vertex 0 normal z
  Models[index]->PoseVertices2->Unlock();
  FreeModel(index);
  // A pose file with another vertex count is ignored, and so is the blend.
  Put("m\\arms_3.MOX", EncodeMox(QuadModel(2)));
  index = LoadMoxModel("m\\arms", "m", false, nullptr, nullptr);
  ASSERT_GE(index, 0);
  EXPECT_EQ(Models[index]->PoseBlend, 0);
  EXPECT_NE(Models[index]->PoseVertices2, nullptr);
  EXPECT_EQ(Models[index]->PoseVertices3, nullptr);
}

}  // namespace
