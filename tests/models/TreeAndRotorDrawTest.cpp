// A sample tree drawn near (trunk) and far (billboard), and the rotor blur
// turning its texture and surviving a device reset.
#include "graphics/PtxFile.h"
#include "graphics/TextureTestDevice.h"
#include "graphics/TgaFile.h"
#include "models/MoxModel.h"
#include "models/RotorBlur.h"
#include "models/TreeDrawing.h"
#include "models/TreeSamples.h"
#include "race/RaceSession.h"
#include "support/Pictures.h"
#include "world/ModelDrawList.h"

#include <cmath>
#include <cstring>

// The test programs build their files together: the file-local names of
// this file stay apart from those of the others in a named namespace.
namespace tree_and_rotor_draw_test {

namespace {

constexpr int kW = 128, kH = 96;
constexpr D3DCOLOR kBackground = 0xFF0000FFu;

class TreeDrawTest : public TextureDeviceTest {
 protected:
  void SetUp() override { Start(false, kW, kH); }
  void TearDown() override {
    FreeTreeBuffers();
    for (int i = 0; i < kMaxTreeModels; ++i) FreeTreeModel(i);
    for (int i = 0; i < kMaxModels; ++i) FreeModel(i);
    CurrentCamera = &MainCamera;
    TextureDeviceTest::TearDown();
  }
  void PutTexture(const std::string& rel, std::uint32_t colour) {
    TgaImage img;
    img.Width = img.Height = 4;
    img.BitsPerPixel = 32;
    img.Pixels.assign(16, colour);
    const auto bytes = EncodePtx(img, {});
    dir_.Write(rel, std::string(bytes.begin(), bytes.end()));
  }
  std::vector<std::uint32_t> DrawTree(const Triple& eye, float viewWidth) {
    Camera cam;
    cam.Position = eye;
    cam.Orientation = Matrix3::Identity();
    cam.ViewportWidth = kW;
    cam.ViewportHeight = kH;
    cam.Viewport = {0, 0, kW, kH, 0.0f, 1.0f};
    cam.BaseViewWidth = viewWidth;
    BuildProjectionMatrix(cam.Projection, cam, true);
    UpdateCameraFrustum(cam);
    CurrentCamera = &cam;
    BeginFrame();
    Dev()->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, kBackground, 1.0f, 0);
    SetSceneCamera(cam);
    SetSrgbMask(0);
    Dev()->SetRenderState(D3DRS_ZENABLE, TRUE);
    LastTreeType = -1;
    EXPECT_EQ(DrawTreeTrunk(Matrix3::Identity(), 0, 0, 0, 1.0f, 0, 0.0f), 1);
    LastTreeType = -1;
    DrawTreeLeaves(Matrix3::Identity(), 0, 0, 0, 1.0f, 0, 0.0f);
    auto px = Pixels();
    EndFrame();
    CurrentCamera = &MainCamera;
    return px;
  }
};

TEST_F(TreeDrawTest, TrunkNearAndBillboardFar) {
  SampleTreeShape shape;
  shape.TrunkRadius = 10.0f;
  const auto bytes = EncodeTreeFile(MakeSampleTree(shape));
  dir_.Write("Trees/oak.tree", std::string(bytes.begin(), bytes.end()));
  PutTexture("Trees/trunk.PTX", 0xFF804020u);
  PutTexture("Trees/leaves.PTX", 0xFF20C020u);
  ASSERT_EQ(LoadTreeModel("Trees\\oak.tree", "Trees", nullptr), 0);
  BuildTreeBuffers();
  EXPECT_EQ(TreeModelCount, 0);  // packed, then freed
  ASSERT_GE(TreeTypes[0].TrunkTexture, 0);
  ASSERT_GE(TreeTypes[0].LeafTexture, 0);

  const auto near = DrawTree(Triple(0, 30, -150), 2.0f);
  testsupport::SavePicture("TreeDraw_Near", kW, kH, near);
  // The trunk's foot (y = 10) lies at the screen's middle column.
  const int py = static_cast<int>((1.0f + 20.0f / 150.0f / 0.75f) * kH * 0.5f);
  const std::uint32_t trunk = near[static_cast<size_t>(py) * kW + kW / 2];
  EXPECT_NE(trunk & 0xFFFFFFu, kBackground & 0xFFFFFFu);
  EXPECT_GT((trunk >> 16) & 0xff, trunk & 0xff) << std::hex << trunk;  // brown: more red than blue

  // Far beyond the second level distance only the single billboard quad
  // stands for the leaves; a narrow view makes it large enough to see.
  const float far = TreeTypes[0].T2 + TreeTypes[0].W + 200.0f;
  const auto bill = DrawTree(Triple(0, 48, -far), 0.1f);
  testsupport::SavePicture("TreeDraw_Billboard", kW, kH, bill);
  const std::uint32_t centre = bill[static_cast<size_t>(kH / 2) * kW + kW / 2 + 25];  // beside the trunk
  EXPECT_GT((centre >> 8) & 0xff, (centre >> 16) & 0xff) << std::hex << centre;  // green leaves
  EXPECT_GT((centre >> 8) & 0xff, centre & 0xff) << std::hex << centre;
}

TEST_F(TreeDrawTest, DamagedTreeFileFailsCleanly) {
  auto bytes = EncodeTreeFile(MakeSampleTree({}));
  bytes[8] = 0xff;  // leaf record count far beyond the file
  dir_.Write("Trees/bad.tree", std::string(bytes.begin(), bytes.end()));
  EXPECT_EQ(LoadTreeModel("Trees\\bad.tree", "Trees", nullptr), -1);
  EXPECT_EQ(LoadTreeModel("Trees\\missing.tree", "Trees", nullptr), -1);
  EXPECT_EQ(TreeModelCount, 0);
}

// A model whose only material names "rotor.tga", textured red on the left
// half and green on the right.
MoxModel* PutRotorModel(const char* name) {
  auto* m = new MoxModel();
  m->Materials.resize(1);
  ModelMaterial& mat = m->Materials[0];
  mat.MatClass[1] = 1;
  std::strcpy(mat.Tex1Name, name);
  IDirect3DTexture9* tex = nullptr;
  GraphicsDevice.Device->CreateTexture(4, 4, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &tex, nullptr);
  D3DLOCKED_RECT lr;
  tex->LockRect(0, &lr, nullptr, 0);
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 4; ++x)
      static_cast<std::uint32_t*>(lr.pBits)[y * lr.Pitch / 4 + x] = x < 2 ? 0xFFFF0000u : 0xFF00FF00u;
  tex->UnlockRect(0);
  mat.Textures[0] = tex;
  Models[1] = m;
  ModelCount = 2;
  return m;
}

// Reads level 0 of the blur target.
std::vector<std::uint32_t> ReadBlur() {
  IDirect3DDevice9* dev = GraphicsDevice.Device;
  IDirect3DSurface9* saved = nullptr;
  dev->GetRenderTarget(0, &saved);
  dev->SetRenderTarget(0, RotorBlurState.Levels[0]);
  auto px = ReadBack(dev, 0, 0, kRotorBlurSize, kRotorBlurSize);
  dev->SetRenderTarget(0, saved);
  if (saved) saved->Release();
  return px;
}

// Which half of the source a target pixel shows after a turn by angle:
// the fan maps corners to the turned texture coordinates.
bool ShowsLeftHalf(int x, int y, float angle) {
  const float a = 6.2831855f - angle, c = std::cos(a) * 0.5f, s = std::sin(a) * 0.5f;
  const float fx = (x + 0.5f) / kRotorBlurSize, fy = (y + 0.5f) / kRotorBlurSize;
  // Bilinear over the corners (an affine map here).
  const float u00 = s - c + 0.5f, u10 = s + c + 0.5f, u01 = 0.5f - s - c;
  const float u = u00 + fx * (u10 - u00) + fy * (u01 - u00);
  return u < 0.5f;
}

TEST_F(TreeDrawTest, RotorBlurTurnsAndSurvivesADeviceReset) {
  // Without a rotor material nothing is made.
  PutRotorModel("wheel.tga");
  CreateRotorBlur();
  EXPECT_EQ(RotorBlur, nullptr);
  FreeModel(1);

  MoxModel* m = PutRotorModel("ROTOR.TGA");
  IDirect3DTexture9* source = m->Materials[0].Textures[0];
  CreateRotorBlur();
  ASSERT_NE(RotorBlur, nullptr);
  EXPECT_EQ(m->Materials[0].Textures[0], RotorBlur);
  EXPECT_EQ(RotorBlurState.Source, source);
  RaceFrameTime = 0.1f;  // one radian
  for (int pass = 0; pass < 2; ++pass) {
    BeginFrame();
    UpdateRotorBlur();
    EXPECT_NEAR(RotorBlurState.Angle, 1.0f, 1e-5f);
    const auto px = ReadBlur();
    EndFrame();
    testsupport::SavePicture(pass ? "RotorBlur_AfterReset" : "RotorBlur_Turned", kRotorBlurSize, kRotorBlurSize, px);
    int checked = 0;
    for (int y = 8; y < 120; y += 16)
      for (int x = 8; x < 120; x += 16) {
        const float a = 1.0f;
        // Skip pixels near the dividing line.
        if (ShowsLeftHalf(x, y, a) != ShowsLeftHalf(x + 6, y, a) || ShowsLeftHalf(x, y, a) != ShowsLeftHalf(x - 6, y, a) ||
            ShowsLeftHalf(x, y, a) != ShowsLeftHalf(x, y + 6, a) || ShowsLeftHalf(x, y, a) != ShowsLeftHalf(x, y - 6, a))
          continue;
        const std::uint32_t p = px[static_cast<size_t>(y) * kRotorBlurSize + x];
        const bool red = ((p >> 16) & 0xff) > 128 && ((p >> 8) & 0xff) < 128;
        EXPECT_EQ(red, ShowsLeftHalf(x, y, a)) << x << ", " << y << std::hex << " " << p;
        ++checked;
      }
    EXPECT_GT(checked, 20);
    if (pass == 0) {
      plat::gfx::ForceCooperativeLevel(D3DERR_DEVICENOTRESET);
      EXPECT_FALSE(HandleDeviceLost());
      plat::gfx::ForceCooperativeLevel(D3D_OK);
      ASSERT_EQ(GraphicsDevice.ResetFailed, 0);  // nothing held the old target
      ASSERT_NE(RotorBlur, nullptr);
      EXPECT_EQ(m->Materials[0].Textures[0], RotorBlur);  // the material follows the new target
      RotorBlurState.Angle = 0.0f;
    }
  }
  ReleaseRotorBlur();
  EXPECT_EQ(m->Materials[0].Textures[0], source);
}

}  // namespace

}  // namespace tree_and_rotor_draw_test
