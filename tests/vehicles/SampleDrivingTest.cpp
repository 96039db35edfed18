// The sample cars driven on the sample scenario, headless, with scripted
// inputs through the controller layer. The figures each test measures are
// printed ("figure:") for the record.
#include "SampleDrivingScene.h"

namespace {

struct CarRun {
  int row;
  const char* name;
};
constexpr CarRun kCars[] = {{1, "Flitzer"}, {2, "Limousine"}, {3, "Pickup"}};
// How far from the circuit's centre line the asphalt reaches (metres).
constexpr float kAsphaltHalfWidth = 5.5f;

// Standing on the start straight, then full throttle for up to 25 s.
TEST_F(SampleDrivingTest, EachCarAcceleratesFromRestAsItsDataSays) {
  float times[3] = {};
  for (int c = 0; c < 3; ++c) {
    if (c > 0) Restart();
    ASSERT_TRUE(AddCar(0, kCars[c].row, 1, StartPoint(), StartDirection())) << kCars[c].name;
    CarRecord& car = Cars[0];
    SetInputs(1, 0, 0, 1.0f);
    for (int i = 0; i < 120; ++i) ASSERT_TRUE(StepCars(kDriveStep));
    EXPECT_LT(car.Speed, 0.2f) << kCars[c].name << " stands still under the brake";
    EXPECT_EQ(car.Status & 15u, 15u) << kCars[c].name << " stands on four wheels";
    float t = 0, to100 = -1, top = 0;
    int shifts = 0, gear = car.Gear;
    CircuitDriver driver;  // only for its steering: it keeps the car on the straight
    for (int i = 0; i < 25 * 60 && driver.index < 130; ++i) {
      driver.Drive(car, 1);
      SetInputs(1, PortControls[0].Steer, 1.0f, 0.0f);
      ASSERT_TRUE(StepCars(kDriveStep)) << kCars[c].name << " at " << t;
      t += kDriveStep;
      if (to100 < 0 && car.Speed * 3.6f >= 100.0f) to100 = t;
      top = std::max(top, car.Speed * 3.6f);
      if (car.Gear != gear) ++shifts;
      gear = car.Gear;
    }
    std::printf("figure: %s 0-100 km/h %.1f s, %.0f km/h at the end of the straight (%.0f m), geared top %.0f km/h,"
                " %d shifts\n",
                kCars[c].name, to100, top, driver.travelled, car.TopSpeed * 3.6f, shifts);
    EXPECT_GT(to100, 4.0f) << kCars[c].name;
    EXPECT_LT(to100, 20.0f) << kCars[c].name;
    EXPECT_GT(shifts, 1) << kCars[c].name << ": the automatic gearbox shifts up";
    std::printf("figure: %s on the straight: %.1f m off the centre line, heading %.1f degrees off at most\n",
                kCars[c].name, driver.worstOffset, driver.worstHeading);
    EXPECT_LT(driver.worstOffset, kAsphaltHalfWidth) << kCars[c].name << " stays on the road";
    EXPECT_GT(driver.lowestUp, 0.95f) << kCars[c].name << " stays upright";
    EXPECT_LT(driver.worstHeading, 15.0f) << kCars[c].name << " does not spin";
    times[c] = to100;
  }
  // The three characters differ: the light hatchback against the heavy
  // saloon and the pickup that tows a trailer.
  EXPECT_GT(std::fabs(times[0] - times[1]), 0.3f);
  EXPECT_GT(std::fabs(times[1] - times[2]), 0.3f);
  EXPECT_LT(times[1], times[0]) << "the saloon has more torque per kilogram than the hatchback";
  EXPECT_GT(times[2], times[1]) << "the pickup has a trailer to pull";
}

// From 100 km/h to a stop with full brake on the start straight the sample
// cars need 26 m (hatchback), 28 m (saloon) and 38 m (pickup with its
// trailer); the bounds leave a fifth or so of margin.
constexpr float kBrakeMin = 20.0f, kBrakeMax = 45.0f;
// From 100 km/h to a stop with full brake on the start straight.
TEST_F(SampleDrivingTest, EachCarBrakesToAStopInAPlausibleDistance) {
  for (const CarRun& run : kCars) {
    if (&run != kCars) Restart();
    ASSERT_TRUE(AddCar(0, run.row, 1, StartPoint(), StartDirection()));
    CarRecord& car = Cars[0];
    CircuitDriver driver;
    int i = 0;
    for (; i < 30 * 60 && car.Speed * 3.6f < 100.0f; ++i) {
      driver.Drive(car, 1);
      SetInputs(1, PortControls[0].Steer, 1.0f, 0.0f);
      ASSERT_TRUE(StepCars(kDriveStep));
    }
    ASSERT_GE(car.Speed * 3.6f, 100.0f) << run.name;
    const Triple from = car.Position;
    const Triple heading = car.Matrix.Forward();
    float t = 0, turned = 0;
    driver.worstOffset = 0;
    driver.lowestUp = 1;
    for (i = 0; i < 20 * 60 && car.Speed > 0.05f; ++i) {
      driver.Drive(car, 1);
      SetInputs(1, PortControls[0].Steer, 0.0f, 1.0f);
      ASSERT_TRUE(StepCars(kDriveStep));
      t += kDriveStep;
      const float along = std::clamp(car.Matrix.Forward().Dot(heading), -1.0f, 1.0f);
      turned = std::max(turned, std::acos(along) * 57.29578f);
    }
    const float distance = (car.Position - from).Length() * 0.1f;
    std::printf("figure: %s 100-0 km/h in %.1f m, %.1f s, heading %.1f degrees off, %.1f m off the centre line\n",
                run.name, distance, t, turned, driver.worstOffset);
    EXPECT_LT(car.Speed, 0.05f) << run.name;
    EXPECT_GT(distance, kBrakeMin) << run.name;
    EXPECT_LT(distance, kBrakeMax) << run.name;
    EXPECT_LT(turned, 3.0f) << run.name << " stays straight";
    EXPECT_LT(driver.worstOffset, kAsphaltHalfWidth) << run.name << " stays on the road";
    EXPECT_GT(driver.lowestUp, 0.95f) << run.name << " stays upright";
  }
}

// On a flat meadow away from the road: fixed steering and a steady speed
// give a steady circle.
TEST_F(SampleDrivingTest, HoldsASteadyCircleOnTheFlat) {
  const Triple centre(-1200.0f, 0.0f, -3200.0f);
  const Triple start(centre.x + 150.0f, SampleTerrainHeight(centre.x + 150.0f, centre.z) + 8.0f, centre.z);
  ASSERT_TRUE(AddCar(0, 1, 1, start, Triple(0, 0, 1)));  // the front driver: no power slides on grass
  CarRecord& car = Cars[0];
  PortControls[0].PedalDevice = 1;
  const float steer = -0.6f;  // left, toward the centre
  const float speed = 6.0f;   // m/s
  // Settle into the circle for 20 s.
  for (int i = 0; i < 20 * 60; ++i) {
    const float throttle = std::clamp((speed - car.Speed) * 0.4f + 0.2f, 0.0f, 1.0f);
    SetInputs(1, steer, throttle, 0.0f);
    ASSERT_TRUE(StepCars(kDriveStep));
  }
  // Then 15 s of measuring.
  std::vector<Triple> path;
  float lo = 1e9f, hi = 0.0f;
  for (int i = 0; i < 15 * 60; ++i) {
    const float throttle = std::clamp((speed - car.Speed) * 0.4f + 0.2f, 0.0f, 1.0f);
    SetInputs(1, steer, throttle, 0.0f);
    ASSERT_TRUE(StepCars(kDriveStep));
    path.push_back(car.Position);
    lo = std::min(lo, car.Speed);
    hi = std::max(hi, car.Speed);
  }
  // The circle's centre: the middle of the path's extent.
  float x0 = 1e9f, x1 = -1e9f, z0 = 1e9f, z1 = -1e9f;
  for (const Triple& p : path) {
    x0 = std::min(x0, p.x);
    x1 = std::max(x1, p.x);
    z0 = std::min(z0, p.z);
    z1 = std::max(z1, p.z);
  }
  const Triple mean((x0 + x1) * 0.5f, 0.0f, (z0 + z1) * 0.5f);
  float rMin = 1e9f, rMax = 0.0f;
  for (const Triple& p : path) {
    const float r = std::hypot(p.x - mean.x, p.z - mean.z) * 0.1f;
    rMin = std::min(rMin, r);
    rMax = std::max(rMax, r);
  }
  std::printf("figure: circle radius %.1f..%.1f m at %.1f..%.1f m/s\n", rMin, rMax, lo, hi);
  EXPECT_GT(rMin, 5.0f);
  EXPECT_LT(rMax - rMin, 0.1f * rMax) << "a steady circle";
  EXPECT_LT(hi - lo, 1.0f) << "at a steady speed";
  EXPECT_EQ(car.Status & 15u, 15u);
}

// From rest at the foot of the circuit's steepest climb (about 9 % over
// 100 m) up to its top.
TEST_F(SampleDrivingTest, EachCarClimbsTheHill) {
  const auto line = SampleCircuitLine();
  const int foot = 470, top = 505;
  for (const CarRun& run : kCars) {
    if (&run != kCars) Restart();
    const Triple at = line[foot] + Triple(0, 8.0f, 0);
    ASSERT_TRUE(AddCar(0, run.row, 1, at, line[foot + 2] - line[foot]));
    CarRecord& car = Cars[0];
    CircuitDriver driver;
    driver.index = foot;
    driver.maxSpeed = 15.0f;
    const float startY = car.Position.y;
    float t = 0;
    for (int i = 0; i < 60 * 60 && driver.index < top; ++i) {
      driver.Drive(car, 1);
      ASSERT_TRUE(StepCars(kDriveStep));
      t += kDriveStep;
    }
    std::printf("figure: %s climbed %.1f m in %.1f s\n", run.name, (car.Position.y - startY) * 0.1f, t);
    EXPECT_GE(driver.index, top) << run.name << " reached the top";
    EXPECT_GT(car.Position.y - startY, 80.0f) << run.name;
  }
}

// Locking the wheels at speed leaves black marks on the asphalt.
TEST_F(SampleDrivingTest, HardBrakingLeavesSkidMarks) {
  ASSERT_TRUE(AddCar(0, 1, 1, StartPoint(), StartDirection()));
  CarRecord& car = Cars[0];
  CircuitDriver driver;
  for (int i = 0; i < 30 * 60 && car.Speed * 3.6f < 90.0f; ++i) {
    driver.Drive(car, 1);
    SetInputs(1, PortControls[0].Steer, 1.0f, 0.0f);
    ASSERT_TRUE(StepCars(kDriveStep));
  }
  // A front driver spinning its wheels off the line may already mark.
  const int before = SkidMarks.Count;
  int locked = 0;
  for (int i = 0; i < 6 * 60 && car.Speed > 0.1f; ++i) {
    driver.Drive(car, 1);
    SetInputs(1, PortControls[0].Steer, 0.0f, 1.0f, 1u << kActionHandBrake);
    ASSERT_TRUE(StepCars(kDriveStep));
    for (int w = 0; w < 4; ++w) locked += car.Drive.SkidState[w] == 2;
  }
  std::printf("figure: %d skid segments from the launch, %d more from braking, %d locked wheel steps\n", before,
              SkidMarks.Count - before, locked);
  EXPECT_GT(locked, 0) << "wheels slower than the ground";
  ASSERT_GT(SkidMarks.Count, before + 4);
  for (int i = 0; i < SkidMarks.Count; ++i) {
    EXPECT_EQ(SkidMarks.Segments[i].Corners[0].Colour & 0xFFFFFFu, 0u) << "black on asphalt";
    EXPECT_GT(SkidMarks.Segments[i].Corners[0].Colour >> 24, 0u);
  }
}

// A full lap of the circuit under the circuit driver, never farther from
// the centre line than the asphalt reaches (5.5 m).
TEST_F(SampleDrivingTest, EachCarDrivesALapWithoutLeavingTheRoad) {
  for (const CarRun& run : kCars) {
    if (&run != kCars) Restart();
    ASSERT_TRUE(AddCar(0, run.row, 1, StartPoint(), StartDirection()));
    CarRecord& car = Cars[0];
    ASSERT_TRUE(Settle(car, 1)) << run.name << " comes to rest on its wheels";
    CircuitDriver driver;
    float t = 0, top = 0;
    for (int i = 0; i < 400 * 60 && driver.laps == 0; ++i) {
      driver.Drive(car, 1);
      ASSERT_TRUE(StepCars(kDriveStep)) << run.name << " at " << t;
      t += kDriveStep;
      top = std::max(top, car.Speed * 3.6f);
    }
    std::printf("figure: %s lap %.1f s, %.0f m, top %.0f km/h, %.1f m from the centre line at most\n", run.name, t,
                car.DistanceDriven, top, driver.worstOffset);
    EXPECT_EQ(driver.laps, 1) << run.name;
    EXPECT_LT(driver.worstOffset, kAsphaltHalfWidth) << run.name;
    EXPECT_GT(driver.lowestUp, 0.8f) << run.name << " stays upright";
    EXPECT_GT(car.DistanceDriven, 2400.0f) << run.name;
  }
}

}  // namespace
