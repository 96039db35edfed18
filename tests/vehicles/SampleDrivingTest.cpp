#include "SampleDrivingScene.h"

namespace {

TEST_F(SampleDrivingTest, Probe) {
  ASSERT_TRUE(AddCar(0, 1, 1, StartPoint(), StartDirection()));
  CarRecord& car = Cars[0];
  for (int i = 0; i < 60; ++i) ASSERT_TRUE(StepCars(kDriveStep));
  std::printf("settled y %.2f status %x speed %.2f\n", car.Position.y, car.Status, car.Speed);
  for (int i = 0; i < 60 * 30; ++i) {
    SetInputs(1, 0, 1.0f, 0);
    ASSERT_TRUE(StepCars(kDriveStep));
    if (i % 60 == 0)
      std::printf("t %4.1f v %6.1f km/h gear %d rpm %6.0f clutch %.2f status %x pos %.0f %.0f %.0f throttle %.2f skid %d%d%d%d\n",
                  i / 60.0f, car.Speed * 3.6f, car.Gear, car.Rpm, car.Clutch, car.Status & 15, car.Position.x,
                  car.Position.y, car.Position.z, car.Drive.EffectiveThrottle, car.Drive.SkidState[0],
                  car.Drive.SkidState[1], car.Drive.SkidState[2], car.Drive.SkidState[3]);
  }
}

}  // namespace

namespace {
TEST_F(SampleDrivingTest, ProbeLap) {
  ASSERT_TRUE(AddCar(0, 1, 1, StartPoint(), StartDirection()));
  CarRecord& car = Cars[0];
  for (int i = 0; i < 60; ++i) ASSERT_TRUE(StepCars(kDriveStep));
  CircuitDriver driver;
  float t = 0;
  for (int i = 0; i < 60 * 400 && driver.laps == 0; ++i) {
    driver.Drive(car, 1);
    ASSERT_TRUE(StepCars(kDriveStep));
    t += kDriveStep;
    const Triple d = driver.line[static_cast<std::size_t>(driver.index)] - car.Position;
    const float off = std::sqrt(d.x * d.x + d.z * d.z) * 0.1f;
    if (i % 120 == 0 || (t > 59.0f && t < 62.5f && i % 6 == 0))
      std::printf("t %5.1f v %6.1f idx %d/%zu off %.1f r %.0f gear %d steer %.2f ang %.2f\n", t, car.Speed * 3.6f, driver.index,
                  driver.line.size(), off, CircuitDriver::Radius(driver.line[driver.index], driver.line[driver.Wrap(driver.index+4)], driver.line[driver.Wrap(driver.index+8)]), car.Gear, PortControls[0].Steer, car.SteeringAngle); if (t > 59.0f && t < 62.5f && i % 6 == 0) std::printf("   status %x y %.1f brake %.2f thr %.2f yaw %.2f skid %.2f %.2f %.2f %.2f up %.2f\n", car.Status & 15, car.Position.y, car.Brake, car.Throttle, car.AngularVelocity.y, car.Drive.SkidIntensity[0], car.Drive.SkidIntensity[1], car.Drive.SkidIntensity[2], car.Drive.SkidIntensity[3], car.Matrix.Up().y);
  }
  std::printf("lap %d in %.1f s, worst offset %.1f m\n", driver.laps, t, driver.worstOffset);
}
}  // namespace
namespace {
TEST_F(SampleDrivingTest, ProbeLine) {
  const auto line = SampleCircuitLine();
  for (int i = 380; i < 445; ++i) std::printf("%d: %.0f %.1f %.0f  ground %.1f\n", i, line[i].x, line[i].y, line[i].z, SampleTerrainHeight(line[i].x, line[i].z));
}
}
