// One computer-driven sample car laps the sample circuit with the default
// damage table, the wear model running after every step as the referee runs
// it: the tyres must come home whole and the car barely worn.
#include "vehicles/SampleDrivingScene.h"

#include "race/drivers/AiControl.h"
#include "race/drivers/AiDriver.h"
#include "race/drivers/CarResets.h"
#include "race/rules/CarWear.h"
#include "system/GameRandom.h"
#include "world/SampleTracks.h"
#include "world/Tracks.h"

#include <cstdio>

namespace {

class WearLapTest : public SampleDrivingTest {
 protected:
  void SetUp() override {
    SampleDrivingTest::SetUp();
    ASSERT_TRUE(WriteSampleTracks(dir_.Path()));
    RaceSetup.TrackNumber = 1;
    SetGameRandomState(99);
  }
  void TearDown() override {
    DamageParams = DamageParamTable{};
    SampleDrivingTest::TearDown();
  }
  void Step(float dt, bool held) {
    RaceFrameTime = dt;
    CarRecord& car = Cars[0];
    UpdateCarFootprint(car);
    if (held) car.Status |= kCarStatusHeld;
    else car.Status &= ~kCarStatusHeld;
    SetWheelMounts(car);
    ApplyPlayerControls(car, false, dt);
    DriveAiCar(car);
    UpdateDriveForces(car, dt);
    StepPhysicsWorld(*CollisionWorld, dt);
    UpdateWheelContacts(car.Body, dt);
    WheelSurfaceEffects(car.Body, dt);
    WheelSkidEffects(car.Body, dt);
    const Triple ahead = car.Position + car.Matrix.Forward() * car.FrontMount.z;
    TrackQuery(car.Track, ahead.x, ahead.y, ahead.z);
    ApplyTrackWalls(car);
    UpdateSuspensionNodes(car);
    // As the race frame does: a driver that finds itself stuck (its air time
    // jumps to 20 s) is put back on the road.
    if (car.Ai.AirTime > 10.0f && car.Resets.Countdown == 0.0f) {
      car.Resets.Countdown = ResetDelay;
      car.Ai.AirTime = 0.0f;
    }
    UpdateCarResets();
    UpdateCarWear(car, dt);
    RaceTime += dt;
    RaceClock += dt;
  }
};

TEST_F(WearLapTest, ALapWithTheDefaultTableKeepsTheTyres) {
  ASSERT_TRUE(LoadTrackFiles(kSampleScenarioName, 1, 0));
  ASSERT_GT(Tracks.PointCount, 100);
  // No damage file: the defaults, the tyre distance converted as a read one.
  LoadDamageParamsFromText(nullptr, 0);

  RacerSetup r;
  r.CarNumber = 1;
  r.DriverIndex = 1;
  r.PlateStyle = 1;
  r.StartPosition = 1;
  RaceSetup.Racers[0] = r;
  ASSERT_TRUE(InitCar(Cars[0], 0, &RaceSetup.Racers[0]));
  CarCount = 1;
  CarRecord& car = Cars[0];
  car.InputPort = -1;
  const TrackPoint& q = Tracks.Points[0];
  const Triple at = q.Position + q.Orientation.Column(1) * 8.0f;
  PlaceCar(q.Orientation, car, 0, at.x, at.y, at.z, 0);
  car.Ai.BaseSkill = car.Ai.Skill = 1.0f;
  ClearCarWear(car);

  for (int i = 0; i < 60; ++i) Step(kDriveStep, true);
  const float start = car.DistanceDriven;
  const float lap = Tracks.RoadLength * 0.1f;  // metres
  float t = 0;
  while (car.DistanceDriven - start < lap && t < 150.0f) {
    Step(kDriveStep, false);
    t += kDriveStep;
  }
  const float driven = car.DistanceDriven - start;
  std::printf("figure: one lap of %.0f m in %.1f s; tyres %.3f %.3f %.3f %.3f, engine heat %.3f, overall %.0f\n", lap,
              t, car.Wear.Tyres[0], car.Wear.Tyres[1], car.Wear.Tyres[2], car.Wear.Tyres[3], car.Ai.EngineHeat,
              car.Wear.Overall);
  ASSERT_GE(driven, lap) << "the car did not get round";
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(car.Wear.Burst[i], 0) << "tyre " << i;
    // Every metre on the ground wears 1/3000; a lap is far from a tyre's life.
    EXPECT_GT(car.Wear.Tyres[i], 0.5f * lap / 3000.0f) << "tyre " << i;
    EXPECT_LT(car.Wear.Tyres[i], 1.2f * lap / 3000.0f) << "tyre " << i;
  }
  EXPECT_LT(car.Wear.Overall, 5.0f);
  EXPECT_EQ(car.Ai.Eliminated, 0);
}

}  // namespace
