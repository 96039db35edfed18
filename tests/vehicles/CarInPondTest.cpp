// A sample car driven off the shore into the sample scenario's pond: the
// water carries it (its hull stays at the surface instead of sinking to the
// pond's floor) and it throws splashes as it goes in. The scene is saved as
// pictures/car-in-pond.tga.
#include "SampleDrivingScene.h"

#include "graphics/DeviceHooks.h"
#include "models/ModelDrawing.h"
#include "physics/WaterBodies.h"
#include "support/Pictures.h"
#include "world/ModelDrawList.h"
#include "world/ScenarioDraw.h"

#include <cstdlib>

namespace {

constexpr int kPictureW = 320, kPictureH = 240;

// Height of the level's water triangles (units).
float PondLevel() {
  const ScenarioRecord& s = Scenario;
  for (const LevelCell& cell : s.Grid.Cells) {
    for (int q = cell.FirstQuadChunk; q < cell.FirstQuadChunk + cell.QuadChunkCount; ++q) {
      const QuadChunk& c = s.QuadChunks[static_cast<std::size_t>(q)];
      if (!IsWaterMaterial(s.TexChunks[static_cast<std::size_t>(c.TexChunk)].Material)) continue;
      const std::uint16_t i = s.Indices[static_cast<std::size_t>(c.FirstTriangle) * 3];
      return s.Slots[cell.GeometrySlot].Vertices[i].Y;
    }
  }
  return NoWaterLevel;
}

int SplashParticles() {
  int n = 0;
  for (const Particle& p : Particles.Entries) n += p.Kind == 5 || p.Kind == 6 ? 1 : 0;
  return n;
}

class CarInPondTest : public SampleDrivingTest {
 protected:
  void TearDown() override {
    if (target_) target_->Release();
    if (surface_) surface_->Release();
    if (depth_) depth_->Release();
    target_ = nullptr;
    surface_ = depth_ = nullptr;
    SampleDrivingTest::TearDown();
  }

  // The scenario and the car from the shore behind and above it.
  void Picture(const CarRecord& car, const Triple& from) {
    IDirect3DDevice9* dev = Dev();
    if (!target_) {
      ASSERT_EQ(dev->CreateTexture(kPictureW, kPictureH, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT,
                                   &target_, nullptr),
                D3D_OK);
      ASSERT_EQ(target_->GetSurfaceLevel(0, &surface_), D3D_OK);
      ASSERT_EQ(dev->CreateDepthStencilSurface(kPictureW, kPictureH, D3DFMT_D24S8, D3DMULTISAMPLE_NONE, 0, TRUE,
                                               &depth_, nullptr),
                D3D_OK);
    }
    const Triple at = car.Body.Position * 10.0f;
    Camera camera;
    camera.Position = from;
    const Triple d = at - from;
    LookAtMatrix3(camera.Orientation, d.x, d.y, d.z);
    camera.NearDistance = 1.0f;
    camera.BaseViewWidth = 1.2f;
    camera.Viewport = D3DVIEWPORT9{0, 0, kPictureW, kPictureH, 0.0f, 1.0f};
    camera.ViewportWidth = camera.ScreenWidth = kPictureW;
    camera.ViewportHeight = camera.ScreenHeight = kPictureH;
    BuildProjectionMatrix(camera.Projection, camera, false);
    UpdateCameraFrustum(camera);
    Camera* saved = CurrentCamera;
    CurrentCamera = &camera;
    dev->SetRenderTarget(0, surface_);
    dev->SetDepthStencilSurface(depth_);
    BeginFrame();
    DrawScenario(true);
    SetSceneCamera(camera);
    BeginModelDrawing();
    DrawModelInstance(car.Body.MatrixTransposed, at.x, at.y, at.z, 1.0f, car.CarModel, 0.0f, 0.0f, nullptr,
                      car.DamageParts.NodeStates, 0, 0, false, 1.0f, false);
    EndModelDrawing();
    const std::vector<std::uint32_t> px = ReadBack(dev, 0, 0, kPictureW, kPictureH);
    EndFrame();
    CurrentCamera = saved;
    testsupport::SavePicture("car-in-pond", kPictureW, kPictureH, px);
  }

  IDirect3DTexture9* target_ = nullptr;
  IDirect3DSurface9* surface_ = nullptr;
  IDirect3DSurface9* depth_ = nullptr;
};

TEST_F(CarInPondTest, ACarDrivenIntoThePondFloatsAndSplashes) {
  const float level = PondLevel();
  ASSERT_GT(level, NoWaterLevel) << "the sample has its pond";
  // South of the pond's centre (-300, 1500), on the meadow, facing north.
  const Triple start(-300.0f, SampleTerrainHeight(-300.0f, 700.0f) + 8.0f, 700.0f);
  ASSERT_TRUE(AddCar(0, 1, 1, start, Triple(0, 0, 1)));
  CarRecord& car = Cars[0];
  PortControls[0].PedalDevice = 1;
  bool wet = false;
  int splashes = 0;
  float lowest = 1e9f;
  for (int i = 0; i < 12 * 60; ++i) {
    // Into the water at a run, then off the throttle.
    SetInputs(1, 0.0f, i < 4 * 60 ? 1.0f : 0.0f, 0.0f);
    ASSERT_TRUE(StepCars(kDriveStep)) << "step " << i;
    wet = wet || car.WaterLevel > NoWaterLevel;
    splashes = std::max(splashes, SplashParticles());
    if (wet) lowest = std::min(lowest, car.Body.Position.y * 10.0f);
    if (std::getenv("POND_TRACE") && i % 30 == 0)
      std::printf("t %.1f pos %.0f %.1f %.0f speed %.1f level %.0f splash %d\n", i / 60.0f, car.Body.Position.x * 10,
                  car.Body.Position.y * 10, car.Body.Position.z * 10, car.Speed, car.WaterLevel, SplashParticles());
  }
  const Triple at = car.Body.Position * 10.0f;
  std::printf("figure: the car went in at water level %.0f, lowest %.1f, now %.1f units, "
              "%d splash particles at most, %.1f m/s\n",
              level, lowest, at.y, splashes, car.Speed);
  EXPECT_TRUE(wet) << "the car met the water";
  EXPECT_GT(splashes, 0) << "going in throws splashes";
  // Afloat: the body rides a little below the surface (the hull's lower
  // part under water), well clear of the pond's floor 4 m down.
  EXPECT_GT(at.y, level - 20.0f);
  EXPECT_LT(at.y, level);
  EXPECT_GT(at.y, level - 40.0f + 15.0f) << "not resting on the floor";
  EXPECT_GT(car.Matrix.Up().y, 0.8f) << "upright";
  Picture(car, at + Triple(-8.0f, 55.0f, -30.0f));  // from above: the roof rides at the surface
}

}  // namespace
