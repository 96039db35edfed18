// Piece models: the accepted files, the flight values of the nodes, the
// table, the shared textures, and drawing into the back buffer at known
// animation times, read back and saved as pictures.
#include "ModelTestDevice.h"

#include "graphics/shaders/ShaderReference.h"

#include "models/ModelDrawing.h"
#include "models/PieceModel.h"
#include "support/FakeConsole.h"
#include "support/Pictures.h"
#include "system/Camera.h"
#include "world/ModelDrawList.h"

#include <cmath>
#include <cstring>
#include <functional>

// The test programs build their files together: the file-local names of
// this file stay apart from those of the others in a named namespace.
namespace piece_model_test {

namespace {

constexpr int kW = 256, kH = 128;
constexpr float kCameraZ = -12.0f;
constexpr D3DCOLOR kBackground = 0xFF0000FFu;

// A node whose local matrix is a turn about z by angle with translation t.
MoxFileNode Node(const char* name, std::uint16_t part, float angle, const Triple& t) {
  MoxFileNode n;
  n.Name = name;
  n.FirstPart = part;
  n.PartCount = 1;
  const float c = std::cos(angle), s = std::sin(angle);
  n.Local = D3DMATRIX{{{c, s, 0, 0, -s, c, 0, 0, 0, 0, 1, 0, t.x, t.y, t.z, 1}}};
  return n;
}

// Two pieces, each a quad of half size 1 facing -z at z = 0: node 0 at
// x = -3 that only falls, node 1 at x = +3 that flies along +x at 10 units/s.
MoxFileData TwoPieces() {
  MoxFileData d = QuadModel(2);
  for (int v = 0; v < 8; ++v) {
    d.Vertices[static_cast<std::size_t>(v)].Position[0] += v < 4 ? -3.0f : 3.0f;
    d.Vertices[static_cast<std::size_t>(v)].Position[2] = 0.0f;
  }
  d.MaterialIds = {7};
  for (MoxFilePart& p : d.Parts) p.Material = 0;
  d.Nodes = {Node("a", 0, 0, Triple(0, 0, 0)), Node("b", 1, 0, Triple(0.2f, 0, 0))};
  d.Nodes[0].NextSibling = 1;
  return d;
}

std::string PieceMtl(const char* texture = "piece.tga") {
  MtlMaterial m;
  m.Id = 7;
  m.MatClass = std::array<int, 4>{0, 1, 0, 0};
  m.Tex1Name = texture;
  m.Diffuse = {0xFFFFFFFFu};
  m.Ambient = {0xFF808080u};
  return EncodeMtl({m});
}

class PieceModelTest : public ModelDeviceTest {
 protected:
  void SetUp() override {
    ResetModelLoadOptions();
    Start(true, kW, kH);
    camera_.Position = Triple(0, 0, kCameraZ);
    camera_.Orientation = Matrix3::Identity();
    camera_.ViewportWidth = kW;
    camera_.ViewportHeight = kH;
    camera_.Viewport = {0, 0, kW, kH, 0.0f, 1.0f};
    BuildProjectionMatrix(camera_.Projection, camera_, true);
    UpdateCameraFrustum(camera_);
    CurrentCamera = &camera_;
    SceneLightDirection = Triple(0.3f, 0.4f, -0.866f).Normalized();
  }
  void TearDown() override {
    for (int i = 0; i < kMaxPieceModels; ++i) FreePieceModel(i);
    EXPECT_EQ(PieceModelCount, 0);
    CurrentCamera = &MainCamera;
    ModelDeviceTest::TearDown();
  }
  int LoadPieces(const MoxFileData& d, const std::string& name = "p\\pieces") {
    Put(name + ".mox", EncodeMox(d));
    Put(name + ".MTL", PieceMtl());
    PutTexture("p\\piece.PTX", 0xFFE0C040u);
    return LoadPieceModel((name + ".mox").c_str(), "p", nullptr);
  }
  std::vector<std::uint32_t> Draw(int piece, const Matrix3& o, float t, const char* picture) {
    BeginFrame();
    Dev()->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, kBackground, 1.0f, 0);
    SetSceneCamera(camera_);
    BeginModelDrawing();
    SetSrgbMask(0);
    DrawPieceModel(piece, nullptr, o, 0, 0, 0, 1.0f, t, 1.0f);
    EndModelDrawing();
    auto px = Pixels();
    EndFrame();
    testsupport::SavePicture(picture, kW, kH, px);
    return px;
  }
  // Whether the pixel showing the world point (x, y) of the plane z = 0 is drawn.
  static bool DrawnAt(const std::vector<std::uint32_t>& px, float x, float y) {
    const int ix = static_cast<int>(std::floor((x / -kCameraZ + 1.0f) * kW * 0.5f));
    const int iy = static_cast<int>(std::floor((1.0f - y / -kCameraZ / (static_cast<float>(kH) / kW)) * kH * 0.5f));
    if (ix < 0 || ix >= kW || iy < 0 || iy >= kH) return false;
    return (px[static_cast<std::size_t>(iy) * kW + ix] & 0xFFFFFFu) != (kBackground & 0xFFFFFFu);
  }
  Camera camera_;
};

TEST_F(PieceModelTest, NodesFlyApartFallAndTurnWithTheOrientation) {
  const int piece = LoadPieces(TwoPieces());
  ASSERT_EQ(piece, 0);
  const PieceModel& pc = *PieceModels[piece];
  EXPECT_EQ(pc.NodeCount, 2);
  EXPECT_NE(pc.Material.Textures[0], nullptr);
  const float fall = kPieceFallPerSecond2 * 0.3f * 0.3f;
  struct Case {
    const char* picture;
    Matrix3 orientation;
    float t;
    std::vector<std::pair<float, float>> drawn, empty;
  };
  Matrix3 quarter = Matrix3::Identity();  // a quarter turn about z: x goes to y
  quarter.m[0][0] = 0, quarter.m[0][1] = -1, quarter.m[1][0] = 1, quarter.m[1][1] = 0;
  const Case cases[] = {
      {"PieceModel_Whole", Matrix3::Identity(), 0.0f, {{-3, 0}, {3, 0}, {-2.2f, 0.8f}, {3.8f, -0.8f}}, {{0, 0}, {-4.5f, 0}}},
      {"PieceModel_Flying", Matrix3::Identity(), 0.3f, {{-3, -fall}, {6, -fall}}, {{-3, 0.5f}, {3, 0}}},
      {"PieceModel_Turned", quarter, 0.0f, {{0, -3}, {0, 3}}, {{-3, 0}, {3, 0}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.picture);
    GraphicsDevice.TriangleCounter = 0;
    const auto px = Draw(piece, c.orientation, c.t, c.picture);
    EXPECT_EQ(GraphicsDevice.TriangleCounter, 4u);
    for (const auto& [x, y] : c.drawn) EXPECT_TRUE(DrawnAt(px, x, y)) << x << ", " << y;
    for (const auto& [x, y] : c.empty) EXPECT_FALSE(DrawnAt(px, x, y)) << x << ", " << y;
  }
}

// The rows of a node against the closed form: at t = 0 the scaled
// orientation at the position; a spinning node turned by t x spin; the
// flight along the oriented velocity with the fall.
TEST_F(PieceModelTest, NodeRowsAndFlightValues) {
  MoxFileData d = TwoPieces();
  d.Nodes.push_back(Node("half", 0, 3.14159265f, Triple(1, 2, 3)));
  d.Nodes.push_back(Node("quarter", 1, 1.5707964f, Triple(0, 0, 0)));
  d.Nodes[0].PartCount = 0;
  const int piece = LoadPieces(d);
  ASSERT_GE(piece, 0);
  const PieceModel& pc = *PieceModels[piece];
  const struct {
    int node;
    Triple velocity, spin;
  } values[] = {
      {0, Triple(0, 0, 0), Triple(0, 0, 0)},
      {1, Triple(10, 0, 0), Triple(0, 0, 0)},
      {2, Triple(50, 100, 150), Triple(0, 0, 0)},  // a half turn has no spin
      {3, Triple(0, 0, 0), Triple(0, 0, -5 * 1.5707964f)},  // column form of the rows: -90 degrees
  };
  for (const auto& v : values) {
    SCOPED_TRACE(v.node);
    EXPECT_NEAR((pc.Velocity[v.node] - v.velocity).Length(), 0, 1e-4f);
    EXPECT_NEAR((pc.Spin[v.node] - v.spin).Length(), 0, 1e-3f);
  }
  Matrix3 o = Matrix3::Identity();
  o.m[0][0] = 0, o.m[0][2] = 1, o.m[2][0] = -1, o.m[2][2] = 0;  // a quarter turn about y
  float rows[3][4];
  PieceNodeRows(pc, 3, o, Triple(5, 6, 7), 2.0f, 0.0f, rows);
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 3; ++j) EXPECT_NEAR(rows[i][j], 2.0f * o.m[i][j], 1e-6f);
  }
  EXPECT_FLOAT_EQ(rows[0][3], 5);
  EXPECT_FLOAT_EQ(rows[1][3], 6);
  EXPECT_FLOAT_EQ(rows[2][3], 7);
  // Node 3 after 0.2 s: turned by 0.2 x -7.854 rad = -90 degrees about z.
  PieceNodeRows(pc, 3, Matrix3::Identity(), Triple(0, 0, 0), 1.0f, 0.2f, rows);
  const float want[3][3] = {{0, 1, 0}, {-1, 0, 0}, {0, 0, 1}};
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) EXPECT_NEAR(rows[i][j], want[i][j], 1e-4f) << i << j;
  EXPECT_NEAR(rows[1][3], -kPieceFallPerSecond2 * 0.04f, 1e-5f);
  // Node 1 with the orientation o and scale 2 after 0.5 s: velocity (10, 0, 0)
  // turned by o is (0, 0, -10), times 0.5 x 2.
  PieceNodeRows(pc, 1, o, Triple(1, 1, 1), 2.0f, 0.5f, rows);
  EXPECT_NEAR(rows[0][3], 1, 1e-5f);
  EXPECT_NEAR(rows[1][3], 1 - kPieceFallPerSecond2 * 0.25f, 1e-4f);
  EXPECT_NEAR(rows[2][3], 1 - 10, 1e-4f);
}

TEST_F(PieceModelTest, FilesThatAreNoPieceModelsAreRefused) {
  const struct {
    const char* what;
    std::function<void(MoxFileData&)> patch;
  } cases[] = {
      {"two materials", [](MoxFileData& d) { d.MaterialIds = {7, 8}; }},
      {"32-bit faces", [](MoxFileData& d) { d.Version |= 1u; }},
      {"version 1.xx", [](MoxFileData& d) { d.Version = 0x01050000u; }},
      {"first layout", [](MoxFileData& d) { d.Version = 0x00010003u; }},
      {"no nodes", [](MoxFileData& d) { d.Nodes.clear(); }},
      {"65 nodes", [](MoxFileData& d) { d.Nodes.resize(65); }},
      {"face beyond the vertices", [](MoxFileData& d) { d.Indices[4] = 8; }},
      {"part vertices beyond the model", [](MoxFileData& d) { d.Parts[1].LastVertex = 8; }},
      {"part faces beyond the model", [](MoxFileData& d) { d.Parts[1].FaceCount = 3; }},
      {"node parts beyond the model", [](MoxFileData& d) { d.Nodes[1].FirstPart = 2; }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    MoxFileData d = TwoPieces();
    c.patch(d);
    testsupport::FakeConsole console;
    EXPECT_EQ(LoadPieces(d, "p\\bad"), -1);
    EXPECT_EQ(PieceModelCount, 0);
    EXPECT_NE(console.DrainText().find("bad"), std::string::npos);
  }
  // 64 nodes are still accepted.
  MoxFileData d = TwoPieces();
  d.Nodes.resize(64);
  EXPECT_EQ(LoadPieces(d), 0);
}

TEST_F(PieceModelTest, EveryTruncationAndAMissingFileFailCleanly) {
  const std::vector<std::uint8_t> full = EncodeMox(TwoPieces());
  Put("p\\cut.MTL", PieceMtl());
  for (std::size_t cut = 0; cut < full.size(); cut += (cut < 64 ? 1 : 7)) {
    Put("p\\cut.mox", std::vector<std::uint8_t>(full.begin(), full.begin() + static_cast<std::ptrdiff_t>(cut)));
    EXPECT_EQ(LoadPieceModel("p\\cut.mox", "p", nullptr), -1) << cut;
    ASSERT_EQ(PieceModelCount, 0) << cut;
  }
  EXPECT_EQ(LoadPieceModel("p\\missing.mox", "p", nullptr), -1);
  EXPECT_EQ(LoadPieceModel(nullptr, "p", nullptr), -1);
  EXPECT_EQ(PieceModelCount, 0);
}

TEST_F(PieceModelTest, SlotsTexturesAndFreeing) {
  ASSERT_EQ(LoadPieces(TwoPieces(), "p\\one"), 0);
  ASSERT_EQ(LoadPieces(TwoPieces(), "p\\two"), 1);
  ASSERT_EQ(LoadPieces(TwoPieces(), "p\\three"), 2);
  // The same texture name in the same folder is shared, not loaded again.
  EXPECT_EQ(PieceModels[0]->Material.Textures[0], PieceModels[1]->Material.Textures[0]);
  FreePieceModel(-1);
  FreePieceModel(40);
  FreePieceModel(1);
  EXPECT_EQ(PieceModelCount, 3);
  EXPECT_EQ(LoadPieces(TwoPieces(), "p\\four"), 1);  // the first empty slot
  FreePieceModel(2);
  FreePieceModel(1);
  EXPECT_EQ(PieceModelCount, 1);
  FreePieceModel(1);  // an empty slot
  EXPECT_EQ(PieceModelCount, 1);

  // A missing texture makes the material untextured; a texture list names
  // textures without their extension.
  Put("p\\missing.mox", EncodeMox(TwoPieces()));
  Put("p\\missing.MTL", PieceMtl("nothere.tga"));
  const int missing = LoadPieceModel("p\\missing.mox", "p", nullptr);
  ASSERT_GE(missing, 0);
  EXPECT_EQ(PieceModels[missing]->Material.MatClass[1], 0);
  EXPECT_EQ(PieceModels[missing]->Material.Textures[0], nullptr);
  IDirect3DTexture9* tex = CreateSolidTexture(0xFF00FF00u);
  const char* names[] = {"PIECE"};
  IDirect3DTexture9* textures[] = {tex};
  const TextureList list{1, names, textures};
  const int listed = LoadPieceModel("p\\one.mox", "p", &list);
  ASSERT_GE(listed, 0);
  EXPECT_EQ(PieceModels[listed]->Material.Textures[0], tex);
  EXPECT_EQ(PieceModels[listed]->Material.MatClass[1], 1);
  FreePieceModel(listed);
  EXPECT_EQ(tex->Release(), 0u);  // the piece model gave its reference back
}

// A lit pixel of a piece against the material program's CPU reference: the
// debris program hands the material programs the same normal, view vector
// and texture coordinates as the model program does.
TEST_F(PieceModelTest, LitPixelMatchesTheMaterialReference) {
  constexpr D3DCOLOR kTex = 0xFFC08040u, kEnv = 0xFF587090u;
  IDirect3DCubeTexture9* cube = nullptr;
  ASSERT_EQ(Dev()->CreateCubeTexture(1, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &cube, nullptr), D3D_OK);
  for (int f = 0; f < 6; ++f) {
    D3DLOCKED_RECT lr;
    cube->LockRect(static_cast<D3DCUBEMAP_FACES>(f), 0, &lr, nullptr, 0);
    std::memcpy(lr.pBits, &kEnv, 4);
    cube->UnlockRect(static_cast<D3DCUBEMAP_FACES>(f), 0);
  }
  SceneEnvironmentCube = cube;
  IDirect3DTexture9* tex = CreateSolidTexture(kTex);
  const char* names[] = {"piece"};
  IDirect3DTexture9* textures[] = {tex};
  const TextureList list{1, names, textures};
  Put("p\\lit.mox", EncodeMox(TwoPieces()));
  Put("p\\lit.MTL", PieceMtl());
  const int piece = LoadPieceModel("p\\lit.mox", "p", &list);
  ASSERT_GE(piece, 0);
  const auto px = Draw(piece, Matrix3::Identity(), 0.0f, "PieceModel_Lit");
  const float wx = -2.6f, wy = 0.3f;
  const int ix = static_cast<int>(std::floor((wx / -kCameraZ + 1.0f) * kW * 0.5f));
  const int iy = static_cast<int>(std::floor((1.0f - wy / -kCameraZ / (static_cast<float>(kH) / kW)) * kH * 0.5f));
  // The world point at that pixel's centre.
  const float nx = (ix + 0.5f) / (kW * 0.5f) - 1.0f, ny = 1.0f - (iy + 0.5f) / (kH * 0.5f);
  const Triple world(nx * -kCameraZ, ny * (static_cast<float>(kH) / kW) * -kCameraZ, 0.0f);
  auto colorOf = [](D3DCOLOR c) { return ShaderRef::FromBytes((c >> 16) & 0xff, (c >> 8) & 0xff, c & 0xff, c >> 24); };
  ShaderRef::MaterialInputs in;
  float c[10][4];
  MaterialShaderConstants(PieceModels[piece]->Material, false, c);
  for (int r = 0; r < 10; ++r) in.c[r] = {c[r][0], c[r][1], c[r][2], c[r][3]};
  in.normal = Triple(0, 0, -1);
  in.view = camera_.Position - world;
  in.light = SceneLightDirection;
  in.T = colorOf(kTex);
  in.U = colorOf(0xFFFFFFFFu);
  in.env = colorOf(kEnv);
  const ShaderRef::Color want = ShaderRef::MaterialPixel(1, in);
  const std::uint32_t got = px[static_cast<std::size_t>(iy) * kW + ix];
  const float g[3] = {((got >> 16) & 0xff) / 255.0f, ((got >> 8) & 0xff) / 255.0f, (got & 0xff) / 255.0f};
  const float w[3] = {ShaderRef::Sat(want.r), ShaderRef::Sat(want.g), ShaderRef::Sat(want.b)};
  for (int i = 0; i < 3; ++i) EXPECT_NEAR(g[i], w[i], 4.0f / 255) << "channel " << i;
  FreePieceModel(piece);
  SceneEnvironmentCube = nullptr;
  Dev()->SetTexture(9, nullptr);
  cube->Release();
  EXPECT_EQ(tex->Release(), 0u);
}

}  // namespace

}  // namespace piece_model_test
