// The sample standard models: each loads with its textures, its faces are
// wound with their fronts along their normals, and the models the race looks
// at for their parts or lights have them.
#include "ModelTestDevice.h"

#include "models/PieceModel.h"
#include "models/StdModelContent.h"

#include <cmath>
#include <cstring>

namespace {

// Writes the sample standard models into the test's folder and loads them back through the model
// loaders, so bad content shows up as a failed load or as wrong geometry. One test walks the
// listed paths, reads each model's vertex and index buffers and compares face winding with the
// stored normals, then loads three models again for their part, light and width values. The other
// loads the debris through the piece loader and judges the flight values of its nodes. Both must
// write the content before the first load.
class StdModelContentTest : public ModelDeviceTest {};

TEST_F(StdModelContentTest, EveryStandardModelLoadsLitAndTextured) {
  ASSERT_TRUE(WriteStdModelContent(dir_.Path()));
  const std::vector<std::string> paths = StdModelPaths();
  const char* expected[] = {"stdstuff\\Startampel\\traeger_l.mox", "stdstuff\\Startampel\\traeger_r.mox",
                            "stdstuff\\Startampel\\traeger_m.mox", "stdstuff\\Startampel\\Ampel.mox",
                            "stdstuff\\idealobp.mox",             "stdstuff\\Leuchtpfeil.mox",
                            "stdstuff\\Pfeil2.mox",               "stdstuff\\schlussel.mox",
                            "stdstuff\\hahn.mox",                 "stdstuff\\vasko.mox",
                            "stdstuff\\diamant.mox",              "stdstuff\\flame.mox"};
  // The expected names only have to be among the listed paths; the loop after this one also checks
  // any further path in the list.
  for (const char* e : expected)
    EXPECT_NE(std::find(paths.begin(), paths.end(), e), paths.end()) << e;
  for (const std::string& path : paths) {
    SCOPED_TRACE(path);
    const int index = LoadMoxModel(path.c_str(), StdModelTextureFolder(path).c_str(), false, nullptr, nullptr);
    ASSERT_GE(index, 0);
    const MoxModel& m = *Models[index];
    EXPECT_GT(m.FaceCount, 0);
    for (const ModelMaterial& mat : m.Materials) {
      EXPECT_TRUE(mat.Textured()) << mat.Tex1Name;
      EXPECT_NE(mat.Textures[0], nullptr) << mat.Tex1Name;
    }
    void* vp = nullptr;
    void* ip = nullptr;
    ASSERT_EQ(m.VertexBuffer->Lock(0, 0, &vp, D3DLOCK_READONLY), D3D_OK);
    ASSERT_EQ(m.IndexBuffer->Lock(0, 0, &ip, D3DLOCK_READONLY), D3D_OK);
    const auto* v = static_cast<const float*>(vp);
    const auto* idx = static_cast<const std::uint16_t*>(ip);
    int wrong = 0;
    for (int f = 0; f < m.FaceCount; ++f) {
      // A vertex is 10 floats, position first and normal from float 3, so index 2 starts at float
      // 20 and its normal at float 23.
      const float* a = v + idx[3 * f] * 10;
      const float* b = v + idx[3 * f + 1] * 10;
      const float* c = v + idx[3 * f + 2] * 10;
      const Triple pa(a[0], a[1], a[2]), pb(b[0], b[1], b[2]), pc(c[0], c[1], c[2]);
      const Triple n = Cross(pb - pa, pc - pa);
      const Triple vn = Triple(a[3], a[4], a[5]) + Triple(b[3], b[4], b[5]) + Triple(c[3], c[4], c[5]);
      // Only the sign matters, so neither vector is normalized. Corners (0,0,0), (1,0,0), (0,1,0)
      // give n = (0,0,1); with normals of +z the dot product is 3, with -z it is -3. A face
      // without area gives 0 and counts as wrong too.
      if (n.Dot(vn) <= 0) ++wrong;
      for (const float* p : {a, b, c}) EXPECT_NEAR(Triple(p[3], p[4], p[5]).Length(), 1.0f, 1e-4);
    }
    EXPECT_EQ(wrong, 0);
    m.VertexBuffer->Unlock();
    m.IndexBuffer->Unlock();
    EXPECT_GT(m.Radius, 0.0f);
  }
  const int flame = LoadMoxModel("stdstuff\\flame.mox", "stdstuff\\Textures", false, nullptr, nullptr);
  EXPECT_EQ(Models[flame]->PartCount, 2);
  const int lights = LoadMoxModel("stdstuff\\Startampel\\Ampel.mox", "stdstuff\\Startampel\\Textures", false, nullptr,
                                  nullptr);
  EXPECT_EQ(Models[lights]->LightPointCount, 6);  // three pairs, one per countdown step
  EXPECT_EQ(Models[lights]->Nodes[0].FirstLightPoint, 0);
  // The beam spans 80 units, which the gantry scales to the road's width.
  const int beam = LoadMoxModel("stdstuff\\Startampel\\traeger_m.mox", "stdstuff\\Startampel\\Textures", false,
                                nullptr, nullptr);
  EXPECT_FLOAT_EQ(Models[beam]->BoxMax[0] - Models[beam]->BoxMin[0], 80.0f);
}

// The race's debris "stdstuff\truemmer.mox" loads as a piece model: shards
// that fly up and out all round, each spinning.
TEST_F(StdModelContentTest, TheDebrisIsAPieceModelOfShardsFlyingUpAndOutAllRound) {
  ASSERT_TRUE(WriteStdModelContent(dir_.Path()));
  const int index = LoadPieceModel("stdstuff\\truemmer.mox", "stdstuff\\Textures", nullptr);
  ASSERT_GE(index, 0);
  const PieceModel& piece = *PieceModelAt(index);
  EXPECT_GE(piece.NodeCount, 8);
  EXPECT_TRUE(piece.Material.Textured());
  Triple around;
  for (int i = 0; i < piece.NodeCount; ++i) {
    SCOPED_TRACE(i);
    const Triple v = piece.Velocity[i];
    // Velocity is 50 times the node's translation, so this asks for more than 0.2 units upwards in
    // the file.
    EXPECT_GT(v.y, 10.0f) << "up";
    // Height is dropped so that a shard flying straight up cannot pass as flying outwards.
    const Triple flat(v.x, 0.0f, v.z);
    EXPECT_GT(flat.Length(), 5.0f) << "out";
    around = around + flat.Normalized();
    EXPECT_GT(piece.Spin[i].Length(), 0.5f) << "spinning";
  }
  // Unit directions spread evenly cancel out, while identical ones add up to NodeCount. With 8
  // shards the sum must stay below 2.4.
  EXPECT_LT(around.Length(), 0.3f * static_cast<float>(piece.NodeCount)) << "all round, not to one side";
  FreePieceModel(index);
}

}  // namespace
