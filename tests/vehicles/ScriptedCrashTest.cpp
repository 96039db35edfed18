// A scripted crash on the sample scenario: the sample hatchback driven into
// a wall at 80 km/h is dented and parts come loose, a second crash breaks a
// part off into a loose object, and an explosion beside it pushes the car and
// the part. Pictures of the car before and after are saved as crash-*.tga.
#include "CarTestFixture.h"

#include "MOSKCommon/Vgk/VGK_OptionBridge.h"
#include "graphics/GraphicsDevice.h"
#include "models/ModelDrawing.h"
#include "physics/CollisionWorld.h"
#include "physics/Convex.h"
#include "physics/CrashModels.h"
#include "physics/Explosions.h"
#include "physics/LooseObjects.h"
#include "race/effects/RaceEffects.h"
#include "race/RaceSession.h"
#include "support/Pictures.h"
#include "system/Camera.h"
#include "world/ModelDrawList.h"
#include "world/SampleScenario.h"
#include "world/Scenario.h"
#include "world/Weather.h"
#include "support/ContentCache.h"

#include <cmath>

// The test programs build their files together: the file-local names of
// this file stay apart from those of the others in a named namespace.
namespace scripted_crash_test {

namespace {

constexpr float kStep = 1.0f / 60.0f;
constexpr int kPictureW = 160, kPictureH = 120;

class ScriptedCrashTest : public CarFilesTest {
 protected:
  void SetUp() override {
    CarFilesTest::SetUp();
    // A larger back buffer for the pictures.
    TextureDeviceTest::TearDown();
    Start(true, kPictureW, kPictureH);
    savedRaceType_ = RaceType;
    RaceType = 1;
    ViewportCount = 1;
    ScenarioWeather = ScenarioWeatherRecord{};
    ScenarioWeather.VariantFixed = 1;
    InitScenarioConvexSlots();
    ASSERT_TRUE(testsupport::WriteCached(WriteSampleScenario, dir_.Path()));
    ASSERT_TRUE(LoadScenario(kSampleScenarioName, 1, 0));
    ResetCollisionWorld();
    const float x = Scenario.Grid.Width * 512 * 0.1f;
    const float z = Scenario.Grid.Height * 512 * 0.1f;
    const Triple edges[kBoundaryPlaneCount] = {Triple(x, 0, 0), Triple(-x, 0, 0), Triple(0, 0, z), Triple(0, 0, -z)};
    for (int i = 0; i < kBoundaryPlaneCount; ++i) {
      BoundaryPlaneBodies[i]->Position = edges[i];
      UpdateBodyDerived(*BoundaryPlaneBodies[i]);
    }
    ResetEffects();
    ResetParticles();
    InitExplosionEffects();
    ClearLooseObjects();
    RaceFrameTime = kStep;
  }
  void TearDown() override {
    ClearLooseObjects();
    InitExplosionEffects();
    if (CollisionWorld != nullptr) RemoveBodyFromWorld(*CollisionWorld, wall_);
    CarCount = 1;
    FreeCar(Cars[0]);
    FreeTrailers();
    DestroyCollisionWorld();
    UnloadScenario();
    ResetEffects();
    RaceType = savedRaceType_;
    CarFilesTest::TearDown();
  }

  // A static wall 12 m ahead of the start, across the road.
  void BuildWall(const Triple& start) {
    BuildConvexBox(Triple(12.0f, 4.0f, 1.0f), wallShape_);
    InitRigidBody(wall_);
    wall_.Kind = kBodyStatic;
    wall_.Group = 4;
    wall_.Mask = 63;
    wall_.Shapes = &wallShape_;
    wall_.Position = start + Triple(0.0f, 1.0f, 12.5f);
    UpdateBodyDerived(wall_);
    AddBodyToWorld(*CollisionWorld, wall_);
  }
  // Puts the car at the start facing the wall, rolling at speed (m/s).
  void Launch(CarRecord& car, const Triple& start, float speed) {
    PlaceCar(Matrix3::Identity(), car, 0, start.x * 10.0f, (start.y + 0.6f) * 10.0f, start.z * 10.0f, 0);
    car.Body.LinearVelocity = Triple(0.0f, 0.0f, speed);
    car.Body.AngularVelocity = Triple();
    car.Body.Awake = 1;
    car.Body.SleepState = kSleepAwake;
  }
  // The race's order for the crash-relevant steps.
  void Simulate(CarRecord& car, float seconds) {
    for (int i = 0; i < static_cast<int>(seconds / kStep); ++i) {
      car.Speed = car.Body.LinearVelocity.Length();
      car.Velocity = car.Body.LinearVelocity;
      StepPhysicsWorld(*CollisionWorld, kStep);
      UpdateDamageParts(car.DamageParts, kStep, car.Damage, car.WaterLevel);
      UpdateExplosions(kStep);
      UpdateLooseObjects();
      RaceClock += kStep;
      RaceTime += kStep;
    }
  }
  int MovedVertices(const CarRecord& car) {
    MoxModel* model = ModelAt(car.CarModel);
    void* data = nullptr;
    if (model == nullptr || FAILED(model->VertexBuffer->Lock(0, 0, &data, 0))) return 0;
    int moved = 0;
    for (int v = 0; v < model->VertexCount; ++v) {
      const float* p = reinterpret_cast<const float*>(static_cast<const std::uint8_t*>(data) + v * kMoxVertexSize);
      const float* r = &model->RestVertices[static_cast<std::size_t>(v) * 6];
      if (std::fabs(p[0] - r[0]) + std::fabs(p[1] - r[1]) + std::fabs(p[2] - r[2]) > 1e-4f) ++moved;
    }
    model->VertexBuffer->Unlock();
    return moved;
  }
  static int PartsInState(const CarRecord& car, int state) {
    int n = 0;
    for (int i = 1; i < car.DamageParts.PartCount; ++i) n += car.DamageParts.Parts[i].State == state ? 1 : 0;
    return n;
  }
  // The car (and its broken-off parts) seen from ahead and above, drawn at
  // its place in the world through the game's model drawing.
  void Picture(const char* name, const CarRecord& car) {
    const Triple target = car.Body.Position * 10.0f;
    Camera camera;
    camera.Position = target + Triple(22.0f, 18.0f, 36.0f);
    const Triple view = (target - camera.Position).Normalized();
    const Triple right = Triple(0, 1, 0).Cross(view).Normalized();
    camera.Orientation.SetColumn(0, right);
    camera.Orientation.SetColumn(1, view.Cross(right));
    camera.Orientation.SetColumn(2, view);
    camera.ViewportWidth = kPictureW;
    camera.ViewportHeight = kPictureH;
    camera.Viewport = {0, 0, kPictureW, kPictureH, 0.0f, 1.0f};
    BuildProjectionMatrix(camera.Projection, camera, true);
    UpdateCameraFrustum(camera);
    Camera* saved = CurrentCamera;
    CurrentCamera = &camera;
    BeginFrame();
    Dev()->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF304050u, 1.0f, 0);
    SetSceneCamera(camera);
    BeginModelDrawing();
    DrawModelInstance(car.Body.MatrixTransposed, target.x, target.y, target.z, 1.0f, car.CarModel, 0.0f, 0.0f, nullptr,
                      car.DamageParts.NodeStates, 0, 0, false, 1.0f, false);
    for (const LooseObject& o : LooseObjects) {
      if (!o.InUse) continue;
      DrawModelInstance(o.Orientation, o.Position.x, o.Position.y, o.Position.z, o.Scale, o.Model, 0.0f, 0.0f, nullptr,
                        nullptr, o.Node, 0, false, 1.0f, false);
    }
    EndModelDrawing();
    const std::vector<std::uint32_t> px = ReadBack(Dev(), 0, 0, kPictureW, kPictureH);
    EndFrame();
    CurrentCamera = saved;
    int drawn = 0;
    for (std::uint32_t p : px) drawn += (p & 0xFFFFFFu) != 0x304050u ? 1 : 0;
    EXPECT_GT(drawn, 200) << name << ": the car is in the picture";
    testsupport::SavePicture(name, kPictureW, kPictureH, px);
  }

  Convex wallShape_;
  RigidBody wall_;
  std::int32_t savedRaceType_ = 0;
};

TEST_F(ScriptedCrashTest, IntoAWallAt80KmhThenAgainThenAnExplosion) {
  const RacerSetup racer = Racer(1);
  CarRecord& car = Cars[0];
  ASSERT_EQ(InitCar(car, 0, &racer), 1);
  CarCount = 1;
  ASSERT_GE(car.DamageParts.PartCount, 2);
  const Triple start = Scenario.StartPosition * 0.1f;
  BuildWall(start);
  DamageOption = 1;
  RaceClock = 0;
  RaceTime = 0;

  // The first crash dents the nose and leaves parts loose; nothing has
  // broken off yet.
  Launch(car, start, 80.0f / 3.6f);
  Picture("crash-before", car);
  Simulate(car, 1.0f);
  const int moved = MovedVertices(car);
  EXPECT_GT(moved, 0) << "the crash dented the car";
  EXPECT_GT(car.LargestImpact, kDentThreshold);
  EXPECT_GT(car.Crash.ContactDamage, 0.0f);
  EXPECT_GT(car.Damage, 0.0f) << "hull damage from the zones";
  EXPECT_LT(car.Body.LinearVelocity.z, 10.0f) << "the wall stopped the car";
  EXPECT_GE(PartsInState(car, kPartLoose), 1) << "a part came loose in the first crash";
  EXPECT_EQ(PartsInState(car, kPartBrokenOff), 0);
  EXPECT_EQ(LooseObjectsInUse, 0) << "nothing broke off in the first crash";
  Picture("crash-after-first", car);

  // The second crash breaks a loose part off into a loose object.
  Launch(car, start, 80.0f / 3.6f);
  Simulate(car, 1.0f);
  EXPECT_GE(MovedVertices(car), moved);
  ASSERT_GE(PartsInState(car, kPartBrokenOff), 1) << "a part broke off in the second crash";
  ASSERT_GT(LooseObjectsInUse, 0);
  const LooseObject* part = nullptr;
  for (const LooseObject& o : LooseObjects)
    if (o.InUse) part = &o;
  ASSERT_NE(part, nullptr);
  EXPECT_EQ(part->Model, car.CarModel);
  EXPECT_EQ(part->Source, kLooseFromVehicle);
  ASSERT_GT(part->Node, 0);
  ASSERT_LT(part->Node, car.DamageParts.PartCount);
  EXPECT_EQ(car.DamageParts.Parts[part->Node].State, kPartBrokenOff) << "the object is the part that broke off";
  Picture("crash-after-second", car);

  // An explosion between the car and its part pushes both at once.
  Simulate(car, 1.5f);
  const Triple between = (car.Body.Position * 10.0f + part->Position) * 0.5f + Triple(0, -5, 0);
  const Triple carBefore = car.Body.LinearVelocity;
  const Triple partBefore = part->Body.LinearVelocity;
  AddBigExplosion(BigExplosionScript, between.x, between.y, between.z, Matrix3::Identity(), 8.0f, 0.0f);
  car.Body.Awake = 1;
  car.Body.SleepState = kSleepAwake;
  LooseObjects[part - LooseObjects].Body.Awake = 1;
  LooseObjects[part - LooseObjects].Body.SleepState = kSleepAwake;
  Simulate(car, kStep * 1.5f);
  EXPECT_GT((car.Body.LinearVelocity - carBefore).Length(), 0.5f) << "the car was pushed";
  EXPECT_GT((part->Body.LinearVelocity - partBefore).Length(), 0.5f) << "the part was pushed";
  EXPECT_EQ(CrashModels.ActiveCount, 1) << "the explosion left its debris";
  Simulate(car, 0.5f);
  Picture("crash-after-explosion", car);
}

}  // namespace

}  // namespace scripted_crash_test
