// A car's crash damage values, a trailer dropping its load with the damaged
// shape, and a burning trailer.
#include "CarTestFixture.h"

#include "MOSKCommon/Vgk/VGK_OptionBridge.h"
#include "models/MoxModel.h"
#include "physics/LooseObjects.h"
#include "race/effects/RaceEffects.h"

#include <memory>

namespace {

// Covers what damage does to a car and to its trailer. The first test passes one velocity per row
// to AddCrashDamageZones and compares five damage values. The trailer tests load a car with a
// trailer through the fixture; one switches the body shape and updates the damage parts until the
// load breaks off, the other runs the fire until its burn time is used up. Their TearDown clears
// loose objects and effects before the base class destroys the world.
TEST(CrashDamageZones, ShareOfEachZoneByDirection) {
  struct Row {
    const char* name;
    Triple velocity;  // units per second
    std::uint8_t option, offRoad;
    float hull, brake, engine, anim, chassis;
  };
  // |v| = 60: s = 120, k = (120 - 40) x 0.0125 = 1.
  const Row rows[] = {
      {"slow: nothing", {0, 0, 20}, 1, 0, 0, 0, 0, 0, 0},
      {"head-on", {0, 0, 60}, 1, 0, 0.3f, 0.2f, 1.0f, 0.5f, 0.0f},
      {"from below", {0, 60, 0}, 1, 0, 0.3f, 0.2f, 0.0f, 0.0f, 1.0f},
      {"from below, off-road car", {0, 60, 0}, 1, 1, 0.3f, 0.2f, 0.0f, 0.0f, 0.5f},
      {"very hard head-on: the engine share stops at 30", {0, 0, 2500}, 1, 0, 18.6f, 12.4f, 30.0f, 31.0f, 0.0f},
      {"damage option off", {0, 0, 60}, 0, 0, 0, 0, 0, 0, 0},
  };
  const std::uint8_t saved = DamageOption;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // A new record per row keeps one row's damage out of the next.
    auto car = std::make_unique<CarRecord>();
    // With the identity matrix the car's axes match the world's, so z means head-on and y from
    // below.
    car->Body.Matrix = Matrix3::Identity();
    car->Params.BodyColumn81Flag = row.offRoad;
    DamageOption = row.option;
    // In the 2500 row k = (5000 - 40) x 0.0125 = 62, so the hull gets 0.3 x 62 = 18.6, while the
    // engine share stops at 30 instead of 62.
    AddCrashDamageZones(*car, row.velocity);
    EXPECT_NEAR(car->Damage, row.hull, 1e-3f);
    EXPECT_NEAR(car->Crash.BrakeDamage, row.brake, 1e-3f);
    EXPECT_NEAR(car->Crash.EngineDamage, row.engine, 1e-3f);
    EXPECT_NEAR(car->Crash.AnimDamage, row.anim, 1e-3f);
    EXPECT_NEAR(car->Crash.ChassisDamage, row.chassis, 1e-3f);
  }
  DamageOption = saved;
}

class TrailerDamageTest : public CarFilesTest {
 protected:
  void TearDown() override {
    ClearLooseObjects();
    ResetEffects();
    CarFilesTest::TearDown();
  }
};

TEST_F(TrailerDamageTest, TheDamagedShapeDropsTheLoadAndTheIntactOneComesBack) {
  const RacerSetup racer = Racer(3);
  ASSERT_EQ(InitCar(Cars[0], 0, &racer), 1);
  TrailerInstance& trailer = TrailerInstances[0];
  ASSERT_NE(trailer.Type, nullptr);
  ASSERT_NE(trailer.Type->DamagedShape, nullptr);
  PlaceCar(Matrix3::Identity(), Cars[0], 0, 0.0f, 20.0f, 0.0f, 0);
  // Stays -1 if no part has a load joint, which the check after the loop reports before the index
  // is used.
  int load = -1;
  for (int i = 1; i < trailer.DamageParts.PartCount; ++i)
    if (trailer.DamageParts.Parts[i].JointType == kJointLoad) load = i;
  ASSERT_GE(load, 1) << "the sample trailer carries a load node";

  SelectBodyShape(trailer, 1);
  EXPECT_EQ(trailer.Body.Shapes, trailer.Type->DamagedShape);
  EXPECT_LE(trailer.Body.LocalCentreOfMass.y, 0.2f);
  EXPECT_NEAR(trailer.Wheels[0].Spring, trailer.Body.Mass * 19.62f / 2.0f, 1e-2f);
  EXPECT_FLOAT_EQ(trailer.Wheels[0].Damper, trailer.Wheels[0].Spring * 0.5f);
  EXPECT_FLOAT_EQ(trailer.DamageParts.Parts[load].Damage, 50.0f);
  // The damage of 50 set by the shape change is what these three short updates act on.
  for (int i = 0; i < 3; ++i) UpdateDamageParts(trailer.DamageParts, 0.02f, 0.0f, -5000.0f);
  EXPECT_EQ(trailer.DamageParts.Parts[load].State, kPartBrokenOff) << "the load falls off";
  EXPECT_GT(LooseObjectsInUse, 0);

  SelectBodyShape(trailer, 1);  // no change
  SelectBodyShape(trailer, 0);
  EXPECT_EQ(trailer.Body.Shapes, trailer.Type->Shape);
  EXPECT_FLOAT_EQ(trailer.DamageParts.Parts[load].Damage, 0.0f);
}

TEST_F(TrailerDamageTest, ABurningTrailerSmokesUntilItsTimeIsOver) {
  const RacerSetup racer = Racer(3);
  ASSERT_EQ(InitCar(Cars[0], 0, &racer), 1);
  TrailerInstance& trailer = TrailerInstances[0];
  PlaceCar(Matrix3::Identity(), Cars[0], 0, 0.0f, 20.0f, 0.0f, 0);
  // Starts from no particles, so those counted below come from the fire.
  ResetEffects();
  MoxModel* model = ModelAt(trailer.Type->BodyModel);
  ASSERT_NE(model, nullptr);
  model->DirtAmount = 0.0f;
  trailer.BurnTime = 1.0f;
  UpdateTrailerFire(trailer, 0.1f);
  EXPECT_GT(Particles.Live, 0);
  EXPECT_FLOAT_EQ(trailer.BurnTime, 0.9f);
  EXPECT_FLOAT_EQ(model->DirtAmount, 0.05f);
  // A very long frame stays bounded and ends the fire.
  UpdateTrailerFire(trailer, 1000.0f);
  EXPECT_LE(trailer.BurnTime, 0.0f);
  // Particles already in the air may still live, so the count is compared with this one and not
  // with zero.
  const int live = Particles.Live;
  UpdateTrailerFire(trailer, 0.1f);
  EXPECT_EQ(Particles.Live, live) << "no fire after the burn time";
}

}  // namespace
