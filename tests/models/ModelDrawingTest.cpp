// Model drawing into the device's back buffer, read back and compared with
// the closed-form projection and the programs' CPU reference.
#include "DrawTestModels.h"
#include "graphics/TextureTestDevice.h"
#include "graphics/shaders/ShaderReference.h"
#include "models/ModelDrawing.h"
#include "support/Pictures.h"
#include "system/D3DMatrix.h"
#include "vehicles/CarDrawing.h"
#include "world/ModelDrawList.h"

#include <cmath>

namespace {

using ShaderRef::Color;

// At the plane z = 0, 12 units from the camera, the 4:1 picture shows x from -12 to 12 and y from
// -3 to 3.
constexpr int kW = 256, kH = 64;
constexpr float kCameraZ = -12.0f;
constexpr D3DCOLOR kBackground = 0xFF0000FFu;
constexpr D3DCOLOR kEnv = 0xFF587090u;

Color ColorOf(D3DCOLOR c) { return ShaderRef::FromBytes((c >> 16) & 0xff, (c >> 8) & 0xff, c & 0xff, c >> 24); }

class ModelDrawingTest : public TextureDeviceTest {
 protected:
  void SetUp() override {
    Start(false, kW, kH);
    camera_.Position = Triple(0, 0, kCameraZ);
    camera_.Orientation = Matrix3::Identity();
    camera_.ViewportWidth = kW;
    camera_.ViewportHeight = kH;
    camera_.Viewport = {0, 0, kW, kH, 0.0f, 1.0f};
    BuildProjectionMatrix(camera_.Projection, camera_, true);
    UpdateCameraFrustum(camera_);
    // Points at a member of the fixture, so TearDown must set it back to MainCamera before the
    // fixture is destroyed.
    CurrentCamera = &camera_;
    SceneLightDirection = Triple(0.3f, 0.4f, -0.866f).Normalized();
    // One texel per face, all of the same colour, so a reflection gives kEnv whichever way it
    // points and Expected can use a constant.
    ASSERT_EQ(Dev()->CreateCubeTexture(1, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &cube_, nullptr), D3D_OK);
    for (int f = 0; f < 6; ++f) {
      D3DLOCKED_RECT lr;
      cube_->LockRect(static_cast<D3DCUBEMAP_FACES>(f), 0, &lr, nullptr, 0);
      std::memcpy(lr.pBits, &kEnv, 4);
      cube_->UnlockRect(static_cast<D3DCUBEMAP_FACES>(f), 0);
    }
    SceneEnvironmentCube = cube_;
    ModelPassMode = 0;
  }
  void TearDown() override {
    // Runs over every slot, so a test may leave its models in the table. It comes before the base
    // TearDown, while the device that made their buffers is still up.
    for (int i = 0; i < kMaxModels; ++i) FreeModel(i);
    SceneEnvironmentCube = nullptr;
    ModelPassMode = 0;
    // A bound texture is referenced by the device, so stage 9 is emptied before the cube is
    // released. The check on Dev() covers a SetUp that stopped before there was a device.
    if (Dev()) Dev()->SetTexture(9, nullptr);
    if (cube_) cube_->Release();
    CurrentCamera = &MainCamera;
    TextureDeviceTest::TearDown();
  }
  // Clears, draws the model at the origin through the game's model drawing
  // with sRGB off (so that read-back compares in linear light) and reads back.
  std::vector<std::uint32_t> Draw(int slot, float opacity = 1.0f, const NodeState* angles = nullptr) {
    BeginFrame();
    Dev()->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, kBackground, 1.0f, 0);
    SetSceneCamera(camera_);
    BeginModelDrawing();
    SetSrgbMask(0);
    DrawModelInstance(Matrix3::Identity(), 0, 0, 0, 1.0f, slot, 0.0f, 0.0f, nullptr, angles, 0, 0, false, opacity,
                      false);
    EndModelDrawing();
    // The pixels are read before EndFrame closes the frame.
    auto px = Pixels();
    EndFrame();
    return px;
  }
  // The pixel whose centre shows the world point (x, y) of the plane z = 0.
  static int PixelX(float x) { return static_cast<int>(std::floor((x / -kCameraZ + 1.0f) * kW * 0.5f)); }
  // Half the picture's height is 3 units, written as 12 x 0.25, and rows count down from the top:
  // y = 1.5 gives (1 - 0.5) x 32 = row 16.
  static int PixelY(float y) { return static_cast<int>(std::floor((1.0f - y / -kCameraZ / 0.25f) * kH * 0.5f)); }
  // The inverse of PixelX and PixelY, taken at the pixel's centre: column 128 gives 128.5 / 128 -
  // 1, times 12, about 0.047, not 0.
  static Triple WorldAt(int px, int py) {
    const float nx = (px + 0.5f) / (kW * 0.5f) - 1.0f, ny = 1.0f - (py + 0.5f) / (kH * 0.5f);
    return Triple(nx * -kCameraZ, ny * 0.25f * -kCameraZ, 0.0f);
  }
  // Works out on the CPU what one pixel of a quad in the plane z = 0 should show, with the quads'
  // normal facing the camera and the view vector taken from that pixel's own world point.
  Color Expected(int type, const ModelMaterial& m, int px, int py) {
    ShaderRef::MaterialInputs in;
    float c[10][4];
    MaterialShaderConstants(m, false, c);
    for (int r = 0; r < 10; ++r) in.c[r] = {c[r][0], c[r][1], c[r][2], c[r][3]};
    in.normal = Triple(0, 0, -1);
    in.view = camera_.Position - WorldAt(px, py);
    in.light = SceneLightDirection;
    // These two must match the default texture colours of TestMaterial, as the quads are made with
    // those.
    in.T = ColorOf(0xFFC08040u);
    in.U = ColorOf(0x80406080u);
    in.env = ColorOf(kEnv);
    return ShaderRef::MaterialPixel(type, in);
  }
  static Color At(const std::vector<std::uint32_t>& px, int x, int y) {
    const std::uint32_t p = px[static_cast<size_t>(y) * kW + x];
    return ShaderRef::FromBytes((p >> 16) & 0xff, (p >> 8) & 0xff, p & 0xff, 0xff);
  }
  static ::testing::AssertionResult Near(const Color& got, const Color& want, float tol) {
    // The reference may give more than 1, which the back buffer cannot hold, so the wanted colour
    // is clamped first. Alpha is not compared.
    const float w[3] = {ShaderRef::Sat(want.r), ShaderRef::Sat(want.g), ShaderRef::Sat(want.b)};
    const float g[3] = {got.r, got.g, got.b};
    for (int i = 0; i < 3; ++i)
      if (std::fabs(g[i] - w[i]) > tol)
        return ::testing::AssertionFailure() << "got (" << g[0] << ", " << g[1] << ", " << g[2] << ") want (" << w[0]
                                             << ", " << w[1] << ", " << w[2] << ")";
    return ::testing::AssertionSuccess();
  }

  Camera camera_;
  IDirect3DCubeTexture9* cube_ = nullptr;
};

// Centres are 2.5 apart, from -8.75 for quad 0 to 8.75 for quad 7. With a half size of 1 that
// leaves gaps of 0.5, and the outer edges at 9.75 stay inside the visible 12.
float QuadX(int q) { return (static_cast<float>(q) - 3.5f) * 2.5f; }

// A row of quads, one of each material type.
std::vector<TestQuad> EveryMaterialType() {
  // Quad, part and material share one index, the material type, which is why the tests can look up
  // model->Materials[type].
  std::vector<TestQuad> quads;
  for (int type = 0; type < 8; ++type) {
    TestQuad q;
    q.X = QuadX(type);
    q.Material = TestMaterial(type, 0);
    quads.push_back(q);
  }
  return quads;
}

TEST_F(ModelDrawingTest, EveryMaterialTypeLitAsTheReferenceInsideItsSilhouette) {
  const std::vector<TestQuad> quads = EveryMaterialType();
  MoxModel* model = PutQuadModel(5, quads);
  const auto px = Draw(5);
  testsupport::SavePicture("ModelDrawing_MaterialTypes", kW, kH, px);
  const std::uint32_t triangles = GraphicsDevice.TriangleCounter;
  EXPECT_GE(triangles, 16u);
  // Silhouettes: every pixel whose centre lies a pixel inside a quad is drawn,
  // every pixel a pixel outside all quads keeps the background.
  int inside = 0;
  for (int y = 0; y < kH; ++y)
    for (int x = 0; x < kW; ++x) {
      const Triple w = WorldAt(x, y);
      // A margin of one and a half pixels, about 0.14 units either way. Pixels within it of an
      // edge count as neither in nor out and go unchecked, so edge rounding cannot fail the test.
      const float mx = 1.5f * -kCameraZ / (kW * 0.5f), my = 1.5f * 0.25f * -kCameraZ / (kH * 0.5f);
      bool in = false, out = true;
      for (int q = 0; q < 8; ++q) {
        const float dx = std::fabs(w.x - QuadX(q)), dy = std::fabs(w.y);
        if (dx < 1 - mx && dy < 1 - my) in = true;
        if (dx < 1 + mx && dy < 1 + my) out = false;
      }
      // Alpha is masked off; only the colour tells a drawn pixel from the background.
      const bool background = (px[static_cast<size_t>(y) * kW + x] & 0xFFFFFFu) == (kBackground & 0xFFFFFFu);
      if (in) {
        ++inside;
        EXPECT_FALSE(background) << "hole at " << x << ", " << y;
      }
      if (out) { EXPECT_TRUE(background) << "stray pixel at " << x << ", " << y; }
    }
  // Keeps the loop from passing with nothing to check. Each quad has at least 18 x 18 pixels
  // inside its margin, well above the 200 asked for.
  EXPECT_GT(inside, 8 * 200);
  for (int type = 0; type < 8; ++type) {
    // The sample lies off the diagonal that the quad's two triangles share. The expected colour is
    // computed for the pixel actually read, not for the point asked for.
    const int x = PixelX(QuadX(type) + 0.3f), y = PixelY(-0.2f);
    EXPECT_TRUE(Near(At(px, x, y), Expected(type, model->Materials[static_cast<size_t>(type)], x, y), 4.0f / 255))
        << "type " << type;
  }
}

// The cockpit's arms are drawn through the twist program with the material
// programs; with the wheel straight (no turn) every material type shows what
// it shows on any other model, not black.
TEST_F(ModelDrawingTest, ArmsTwistedByNothingAreLitAsAnyModel) {
  const std::vector<TestQuad> quads = EveryMaterialType();
  MoxModel* model = PutQuadModel(5, quads);
  // The only difference from the previous test's model, so the same reference colours apply.
  model->ArmsBend = 1;
  const auto px = Draw(5);
  testsupport::SavePicture("ModelDrawing_ArmsTwist", kW, kH, px);
  // Types 6 and 7 read a tangent that no model program writes.
  for (int type = 0; type < 6; ++type) {
    const int x = PixelX(QuadX(type) + 0.3f), y = PixelY(-0.2f);
    EXPECT_TRUE(Near(At(px, x, y), Expected(type, model->Materials[static_cast<size_t>(type)], x, y), 4.0f / 255))
        << "type " << type;
  }
}

TEST_F(ModelDrawingTest, PassesOpacityShaderLimitAndHiddenNodes) {
  struct Case {
    const char* name;
    // In the cases below, mode 0 draws solid and blended parts, mode 1 leaves out a model with
    // only blended parts and mode 2 one with only solid parts. Blend class 0 counts as solid and 1
    // as blended.
    int passMode;
    int blendClass;
    int shader;
    float opacity;
    bool drawn;
  };
  const Case cases[] = {
      {"solid pass skips a blended-only model", 1, 1, 1, 1.0f, false},
      {"blended pass draws it", 2, 1, 1, 1.0f, true},
      {"blended pass skips a solid-only model", 2, 0, 1, 1.0f, false},
      {"shader index 9 is never drawn", 0, 0, 9, 1.0f, false},
      {"shader index 8 is never drawn", 0, 0, 8, 1.0f, false},
      {"alpha-tested class draws", 0, 4, 1, 1.0f, true},
  };
  for (const Case& c : cases) {
    TestQuad q;
    q.Material = TestMaterial(c.shader, c.blendClass);
    PutQuadModel(7, {q});
    ModelPassMode = c.passMode;
    const auto px = Draw(7);
    const bool drawn = (px[static_cast<size_t>(PixelY(0.1f)) * kW + PixelX(0.1f)] & 0xFFFFFFu) != (kBackground & 0xFFFFFFu);
    EXPECT_EQ(drawn, c.drawn) << c.name;
    // PutQuadModel overwrites the slot without freeing what it held, so each case has to clear it.
    FreeModel(7);
  }
}

TEST_F(ModelDrawingTest, HalfOpacityBlendsASolidPartOverTheBackground) {
  TestQuad q;
  q.Material = TestMaterial(1, 0);
  MoxModel* model = PutQuadModel(7, {q});
  const auto px = Draw(7, 0.5f);
  const int x = PixelX(0.2f), y = PixelY(0.1f);
  Color want = Expected(1, model->Materials[0], x, y);
  // Half the clamped quad colour plus half the background. The background is pure blue, so only
  // the blue channel gains 0.5.
  want = {ShaderRef::Sat(want.r) * 0.5f, ShaderRef::Sat(want.g) * 0.5f, ShaderRef::Sat(want.b) * 0.5f + 0.5f, 1};
  EXPECT_TRUE(Near(At(px, x, y), want, 4.0f / 255));
}

// Root (part 0) -> child 1 (kind 1, part 1) -> grandchild 2 (part 2); child 1's
// next sibling 3 (part 3). Hiding node 1 hides parts 1 and 2 only.
TEST_F(ModelDrawingTest, HiddenNodeHidesItsSubtreeButNotItsSibling) {
  std::vector<TestQuad> quads;
  for (int i = 0; i < 4; ++i) {
    TestQuad q;
    // Takes every second place of the row, so the four parts stand 5 units apart and each can be
    // sampled on its own.
    q.X = QuadX(2 * i);
    q.Material = TestMaterial(1, 0);
    quads.push_back(q);
  }
  MoxModel* m = PutQuadModel(9, quads);
  // Replaces the single root node that PutQuadModel made, which held all four parts; now each node
  // holds the part of its own index.
  m->Nodes.assign(4, ModelNode{});
  for (int i = 0; i < 4; ++i) {
    MakeIdentityMatrix(m->Nodes[i].LocalMatrix);
    m->Nodes[i].FirstPart = static_cast<std::uint16_t>(i);
    m->Nodes[i].PartCount = 1;
  }
  m->Nodes[0].FirstChild = 1;
  m->Nodes[1].FirstChild = 2;
  m->Nodes[1].NextSibling = 3;
  m->Nodes[1].Values[3] = 1;
  // PutQuadModel left this at 1, so it has to be brought in line with the new node list.
  m->NodeCount = 4;
  NodeState states[4];
  states[1].Flags = 1;
  const auto px = Draw(9, 1.0f, states);
  testsupport::SavePicture("ModelDrawing_HiddenNode", kW, kH, px);
  const bool expected[4] = {true, false, false, true};
  for (int i = 0; i < 4; ++i) {
    const bool drawn = (px[static_cast<size_t>(PixelY(0.1f)) * kW + PixelX(QuadX(2 * i))] & 0xFFFFFFu) != (kBackground & 0xFFFFFFu);
    EXPECT_EQ(drawn, expected[i]) << "part " << i;
  }
}

// Kinds 7 and 9 are lit even with a duty of 0, and kind 3 is dark even with a duty of 1. Kind 8 is
// lit while its place in the cycle is below the duty: clock 5.1 wraps to 0.1, under 0.25, so it is
// lit, while a phase of 0.5 moves clock 0.4 to 0.9, which is dark.
TEST(ModelLightTest, BlinkingAndSteadyLights) {
  const struct {
    int kind;
    float phase, duty, clock, p;
    bool lit;
  } cases[] = {
      {7, 0, 0, 3.7f, 0.2f, true},         {8, 0, 0.25f, 0.0f, 0, true},      {8, 0, 0.25f, 0.24f, 0, true},
      {8, 0, 0.25f, 0.26f, 0, false},      {8, 0, 0.25f, 5.1f, 0, true},      {8, 0.5f, 0.25f, 0.6f, 0, true},
      {8, 0.5f, 0.25f, 0.4f, 0, false},    {8, 0, 0.25f, 0.3f, 0.1f, true},   {9, 0, 0, 1, 0, true},
      {3, 0, 1, 0, 0, false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(ModelLightLit(c.kind, c.phase, c.duty, c.clock, c.p), c.lit)
        << "kind " << c.kind << " clock " << c.clock << " phase " << c.phase << " p " << c.p;
}

// The arrow board's colour follows the zone fade from cyan to the player's
// colour, and its alpha rises over the first tenth of each cycle and falls
// over the rest.
TEST(TrackArrowColourTest, FadeBlendAndPulse) {
  // With h the fraction of run time minus radius, alpha is h / 0.1 up to 0.1 and (1 - h) / 0.9
  // after it. So 1.05 - 1.0 gives 0.05 and alpha 0.5, and 0 - 0.3 wraps to 0.7 and alpha 0.333.
  // Fades outside 0..1 act as the nearer end.
  const struct {
    std::uint32_t colour;
    float fade, runTime, radius, fadeLevel;
    float r, g, b, a;
  } cases[] = {
      {0xff00ff00u, 0.0f, 1.05f, 1.0f, 1.0f, 0, 1, 1, 0.5f},          // idle colour, rising
      {0xff00ff00u, -2.0f, 0.1f, 0.0f, 1.0f, 0, 1, 1, 1.0f},          // peak at h = 0.1
      {0xff00ff00u, NAN, 0.55f, 0.0f, 1.0f, 0, 1, 1, 0.5f},           // falling; a broken fade stays idle
      {0x80ff0000u, 1.0f, 2.0f, 2.0f, 1.0f, 1, 0, 0, 0.0f},           // h = 0: dark
      {0x80ff0000u, 3.0f, 0.55f, 0.0f, 1.0f, 1, 0, 0, 0.5f * 128 / 255.0f},  // the player's own alpha
      {0xff00ff00u, 0.5f, 0.1f, 0.0f, 1.0f, 0, 1, 0.5f, 1.0f},        // halfway blend
      {0xff0000ffu, 1.0f, 0.1f, 0.0f, 0.25f, 0, 0, 1, 0.25f},         // global fade level scales alpha
      {0xff00ff00u, 0.0f, 0.0f, 0.3f, 1.0f, 0, 1, 1, 0.3f * 1.11111f},  // run time behind the radius wraps
  };
  for (const auto& c : cases) {
    const ArrowColour got = TrackArrowColour(c.colour, c.fade, c.runTime, c.radius, c.fadeLevel);
    EXPECT_NEAR(got.R, c.r, 1e-4f) << std::hex << c.colour << std::dec << " fade " << c.fade;
    EXPECT_NEAR(got.G, c.g, 1e-4f) << "fade " << c.fade;
    EXPECT_NEAR(got.B, c.b, 1e-4f) << "fade " << c.fade;
    EXPECT_NEAR(got.A, c.a, 1e-4f) << "run time " << c.runTime << " radius " << c.radius;
  }
}

TEST(MaterialConstantsTest, DefaultsAndGlass) {
  ModelMaterial m;
  m.MatClass[2] = 1;
  m.Alpha = 40;
  m.Diffuse = 0xFF808080u;
  m.ShatterGlass = 1;
  float c[10][4];
  // ShatterGlass is set but the flag passed is false, so the ordinary colours are expected; it
  // takes both to get the glass values further down.
  MaterialShaderConstants(m, false, c);
  // Colour bytes are turned into linear light with a power of 2.2.
  EXPECT_NEAR(c[0][0], std::pow(128 / 255.0f, 2.2f), 1e-4f);
  EXPECT_FLOAT_EQ(c[0][3], 0.6f);  // blended: 1 - alpha level x 0.01
  EXPECT_FLOAT_EQ(c[1][3], 0.5f);
  // This and the other values for rows 7 and 9 come from the defaults of ModelMaterial, as the
  // test sets none of the fields behind them.
  EXPECT_NEAR(c[7][0], 0.79f * 0.79f * 0.79f * 100 + 1, 1e-3f);
  EXPECT_NEAR(c[7][1], 1.1f, 1e-5f);
  EXPECT_NEAR(c[7][2], 0.125f * 20 + 1, 1e-4f);
  // The 0.8 is split 97 to 3 between the first two entries, 0.776 and 0.024, and stands whole in
  // the fourth.
  EXPECT_NEAR(c[9][0], 0.8f * 0.97f, 1e-5f);
  EXPECT_NEAR(c[9][1], 0.8f * 0.03f, 1e-5f);
  EXPECT_NEAR(c[9][2], 10.0f, 1e-5f);
  EXPECT_NEAR(c[9][3], 0.8f, 1e-5f);
  MaterialShaderConstants(m, true, c);
  EXPECT_FLOAT_EQ(c[0][0], 1.0f);  // shatter glass: white, dark ambient, black rest
  EXPECT_NEAR(c[1][0], std::pow(64 / 255.0f, 2.2f), 1e-4f);
  EXPECT_EQ(c[2][0], 0.0f);
  EXPECT_EQ(c[6][2], 0.0f);
  m.MatClass[2] = 0;
  MaterialShaderConstants(m, false, c);
  // In a solid class the alpha level is ignored: it is still 40 here, yet the opacity is 1.
  EXPECT_FLOAT_EQ(c[0][3], 1.0f);
}

// Without a shader, class 1 becomes 2. Classes 0 and 4 turn into 1 as soon as the opacity is below
// 1, even at 0.99, since they would otherwise not blend. Class 3 keeps its own class at half
// opacity, and class 0 stays solid at full opacity.
TEST(BlendClassTest, Adjustments) {
  const struct {
    int shader, cls;
    float opacity;
    int want;
  } cases[] = {{1, 1, 1.0f, 1}, {0, 1, 1.0f, 2}, {1, 0, 0.5f, 1}, {1, 4, 0.99f, 1}, {1, 3, 0.5f, 3}, {1, 0, 1.0f, 0}};
  for (const auto& c : cases) {
    ModelMaterial m;
    m.MatClass[1] = static_cast<std::uint8_t>(c.shader);
    m.MatClass[2] = static_cast<std::uint8_t>(c.cls);
    EXPECT_EQ(EffectiveBlendClass(m, c.opacity), c.want) << c.shader << "/" << c.cls << "/" << c.opacity;
  }
}

}  // namespace
