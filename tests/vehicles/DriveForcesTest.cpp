// The drivetrain on a bare car record: the engine curves, the brakes, the
// gearbox, the idle governor, the clutch and the drive split. The physics
// is not stepped; the wheel values are set by hand.
#include "MOSKCommon/Vgk/VGK_OptionBridge.h"
#include "vehicles/Cars.h"
#include "vehicles/DriveForces.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

namespace {

// A car with a simple curve: point i = 100 + 10 i N*m up to point 15, then 0.
std::unique_ptr<CarRecord> EngineCar() {
  auto car = std::make_unique<CarRecord>();
  car->RpmStep = 500.0f;
  for (int i = 0; i < 16; ++i) car->TorqueCurve[i] = 100.0f + 10.0f * static_cast<float>(i);
  car->EngineFriction = 0.0f;
  car->MaxRpm = 8000.0f;
  car->MaxTorque = 250.0f;
  car->TwiceMaxTorque = 500.0f;
  car->EngineInertia = 0.0003f * 250.0f;
  car->GearCount = 5;
  const float ratios[7] = {-12.0f, 0.0f, 14.0f, 9.0f, 6.5f, 5.0f, 4.0f};
  for (int i = 0; i < 7; ++i) car->GearRatios[i] = ratios[i];
  car->FrontSlip = car->RearSlip = 0.15f;
  car->FrontSlipReduction = car->RearSlipReduction = 20.0f;
  car->Body.Mass = 1000.0f;
  for (WheelState& w : car->Wheels) {
    w.Radius = 0.3f;
    w.Friction = 1.0f;
    w.SuspensionForceSmoothed = 2500.0f;
    w.Contact = 1;
  }
  car->Gear = 1;
  car->Rpm = 1000.0f;
  return car;
}

struct TorqueCase {
  const char* what;
  float rpm;
  bool boost;
  float friction;
  float throttle;
  float expected;
};

TEST(CarEngineTorque, CurveBoostAndFriction) {
  const TorqueCase cases[] = {
      {"below 0", -10.0f, false, 0.0f, 1.0f, 0.0f},
      {"at point 0", 0.0f, false, 0.0f, 1.0f, 100.0f},
      {"between points 2 and 3", 1250.0f, false, 0.0f, 1.0f, 125.0f},
      {"half throttle", 1250.0f, false, 0.0f, 0.5f, 62.5f},
      {"between 15 and 16 falls to 0", 7750.0f, false, 0.0f, 1.0f, 125.0f},
      {"21 steps and beyond: friction only", 10500.0f, false, 0.1f, 1.0f, -10500.0f * 0.10471204f * 0.1f},
      {"friction per rad/s", 1000.0f, false, 0.1f, 1.0f, 120.0f - 1000.0f * 0.10471204f * 0.1f},
      // Boost stretches the curve by 1.2 (1500 rpm = point 2.5) and triples it.
      {"boost stretch and triple", 1500.0f, true, 0.0f, 1.0f, 3.0f * 125.0f},
      {"boost: 21 x 600 rpm is the end", 12600.0f, true, 0.0f, 1.0f, 0.0f},
  };
  for (const TorqueCase& c : cases) {
    auto car = EngineCar();
    car->BoostLatch = c.boost ? 1 : 0;
    car->EngineFriction = c.friction;
    EXPECT_NEAR(CarEngineTorque(*car, c.rpm, c.throttle), c.expected, 1e-3f) << c.what;
  }
}

TEST(CarEngineTorque, ACurveStartingAtZeroStillInterpolatesAndNoStepGivesFrictionOnly) {
  auto car = EngineCar();
  car->TorqueCurve[0] = 0.0f;
  EXPECT_NEAR(CarEngineTorque(*car, 250.0f, 1.0f), 55.0f, 1e-3f);
  car->RpmStep = 0.0f;  // a broken row: no curve, never inf
  car->EngineFriction = 0.05f;
  const float t = CarEngineTorque(*car, 3000.0f, 1.0f);
  EXPECT_TRUE(std::isfinite(t));
  EXPECT_NEAR(t, -3000.0f * 0.10471204f * 0.05f, 1e-3f);
}

TEST(EngineTorqueAtRpm, SixteenPointCurveOf1000RpmSteps) {
  float curve[kTrafficTorquePoints];
  for (int i = 0; i < kTrafficTorquePoints; ++i) curve[i] = 50.0f * static_cast<float>(i);
  struct Case {
    float rpm, throttle, drag, expected;
  } cases[] = {
      {-1.0f, 1.0f, 0.0f, 0.0f},
      {0.0f, 1.0f, 0.0f, 0.0f},
      {2500.0f, 1.0f, 0.0f, 125.0f},
      {2500.0f, 0.5f, 0.0f, 62.5f},
      {14999.0f, 1.0f, 0.0f, 749.95f},
      {15000.0f, 1.0f, 0.0f, 0.0f},  // the last point is only reached from below
      {3000.0f, 1.0f, 0.2f, 150.0f - 3000.0f * 0.10471204f * 0.2f},
      {20000.0f, 1.0f, 0.2f, -20000.0f * 0.10471204f * 0.2f},
  };
  for (const Case& c : cases)
    EXPECT_NEAR(EngineTorqueAtRpm(curve, c.drag, c.rpm, c.throttle), c.expected, 1e-2f) << c.rpm;
}

}  // namespace
