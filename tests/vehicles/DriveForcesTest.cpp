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

namespace {

constexpr float kStep = 1.0f / 60.0f;

TEST(UpdateDriveForces, BrakesShareByLoadAndNeverFallBelowTwo) {
  struct Case {
    const char* what;
    float brake, hand, frontLoad, rearLoad;
    float front, rear;
  } cases[] = {
      {"released", 0.0f, 0.0f, 2500.0f, 2500.0f, 2.0f, 2.0f},
      // u = 0.8 x 0.5 + 0.1 = 0.5; F = 1 x 1 x 0.3 x 1000 x 9.81 x 1.05.
      {"even load, full brake", 1.0f, 0.0f, 2500.0f, 2500.0f, 0.5f * 3090.15f, 0.5f * 3090.15f},
      // All load on the front: u = 0.9 (the 0.01 terms shift it a hair).
      {"front load", 1.0f, 0.0f, 5000.0f, 0.0f, 0.9f * 3090.15f, 0.1f * 3090.15f},
      // Hand brake only: the rear gets H = 1 x 1 x 0.3 x 1000 x 9.81.
      {"hand brake", 0.0f, 1.0f, 2500.0f, 2500.0f, 2.0f, 0.5f * 2943.0f},
  };
  for (const Case& c : cases) {
    auto car = EngineCar();
    car->Brake = c.brake;
    car->HandBrake = c.hand;
    car->Wheels[0].SuspensionForceSmoothed = car->Wheels[1].SuspensionForceSmoothed = c.frontLoad;
    car->Wheels[2].SuspensionForceSmoothed = car->Wheels[3].SuspensionForceSmoothed = c.rearLoad;
    UpdateDriveForces(*car, kStep);
    EXPECT_NEAR(car->Wheels[0].BrakeTorque, c.front, 1.0f) << c.what;
    EXPECT_NEAR(car->Wheels[1].BrakeTorque, c.front, 1.0f) << c.what;
    EXPECT_NEAR(car->Wheels[2].BrakeTorque, c.rear, 1.0f) << c.what;
    EXPECT_NEAR(car->Wheels[3].BrakeTorque, c.rear, 1.0f) << c.what;
  }
}

TEST(UpdateDriveForces, SlipFallsWithWheelSpeedAndZeroSlipStaysFinite) {
  auto car = EngineCar();
  car->Wheels[1].SpinRate = 100.0f;  // 30 m/s at the rim: 20 over the threshold
  UpdateDriveForces(*car, kStep);
  EXPECT_NEAR(car->Wheels[0].Grip, 1.0f / 0.15f, 1e-3f);
  EXPECT_NEAR(car->Wheels[1].Grip, 1.0f / 0.15f * (20.0f / 20.0f + 1.0f), 1e-2f);
  EXPECT_NEAR(car->Drive.FrontSlip, 0.075f, 1e-4f);
  car->FrontSlip = 0.0f;
  car->FrontSlipReduction = 0.0f;
  UpdateDriveForces(*car, kStep);
  EXPECT_TRUE(std::isfinite(car->Wheels[0].Grip));
  EXPECT_TRUE(std::isfinite(car->Wheels[1].Grip));
  EXPECT_TRUE(std::isfinite(car->Drive.FrontSlip));
}

TEST(UpdateDriveForces, AutomaticGearboxCascadesAndSkipsBlockedGears) {
  GameOptionsRecord saved = GameOptions;
  GameOptions.AutomaticGears = true;
  struct Case {
    const char* what;
    int gear;
    float wheelSpin;  // rad/s of the driven wheels
    float friction;
    std::uint8_t blocked[8];
    int expected;
  } cases[] = {
      // 120 rad/s: 1146 rpm at the wheels. First and second gear spin the
      // engine past the curve's end, where only friction is left; the box
      // goes on up until a gear no longer gains: third.
      {"up from 1 cascades", 1, 120.0f, 0.01f, {}, 3},
      {"up skips blocked 2 and 3", 1, 120.0f, 0.01f, {0, 0, 1, 1, 0, 0, 0, 0}, 4},
      {"all higher gears blocked: stays", 1, 120.0f, 0.01f, {0, 0, 1, 1, 1, 1, 0, 0}, 1},
      // Slow wheels in fifth: down to first.
      {"down from 5 when slow", 5, 3.0f, 0.0f, {}, 1},
      // 60 rad/s: second is best; third is blocked and skipped on the way.
      {"down skips blocked 3", 5, 60.0f, 0.0f, {0, 0, 0, 1, 0, 0, 0, 0}, 2},
      {"down from 5 to the best gear", 5, 60.0f, 0.0f, {}, 2},
  };
  for (const Case& c : cases) {
    auto car = EngineCar();
    car->Params.DriveType = 0;
    car->Gear = static_cast<std::int16_t>(c.gear);
    car->EngineFriction = c.friction;
    for (int g = 0; g < 8; ++g) car->GearBlocked[g] = c.blocked[g];
    for (WheelState& w : car->Wheels) w.SpinRate = c.wheelSpin;
    UpdateDriveForces(*car, kStep);
    EXPECT_EQ(car->Gear, c.expected) << c.what;
  }
  // A locked driven wheel holds the gearbox.
  auto car = EngineCar();
  for (WheelState& w : car->Wheels) w.SpinRate = 60.0f;
  car->Drive.SkidState[2] = 2;
  UpdateDriveForces(*car, kStep);
  EXPECT_EQ(car->Gear, 1);
  EXPECT_EQ(car->Clutch, 0.0f);
  GameOptions = saved;
}

// A driven wheel spinning in first (the wheels at 120 rad/s, which would
// take the box up to third) holds first while the ground under it turns the
// engine through first gear at less than half its maximum speed: 4000 rpm,
// 8.98 m/s along the wheel with first's ratio of 14 and a radius of 0.3 m.
// A wheel without contact holds the box at any speed.
TEST(UpdateDriveForces, ASpinningWheelHoldsFirstOnlyAtALaunch) {
  GameOptionsRecord saved = GameOptions;
  GameOptions.AutomaticGears = true;
  struct Case {
    const char* what;
    float ground;  // m/s over the ground along the spinning wheel
    std::uint8_t contact;
    int expected;
  } cases[] = {
      {"standing", 0.0f, 1, 1},
      {"just under half of first's top speed", 8.5f, 1, 1},
      {"just over half of first's top speed", 9.5f, 1, 3},
      {"backwards just as fast", -9.5f, 1, 3},
      {"in the air", 9.5f, 0, 1},
  };
  for (const Case& c : cases) {
    auto car = EngineCar();
    car->Params.DriveType = 0;
    car->EngineFriction = 0.01f;
    for (WheelState& w : car->Wheels) w.SpinRate = 120.0f;
    car->Wheels[2].Contact = c.contact;
    car->Drive.SkidState[2] = 1;
    car->Drive.LongitudinalSpeed[2] = c.ground;
    UpdateDriveForces(*car, kStep);
    EXPECT_EQ(car->Gear, c.expected) << c.what;
  }
  GameOptions = saved;
}

TEST(UpdateDriveForces, IdleGovernorOpensTheThrottleBelowIdle) {
  struct Case {
    float rpm, maxRpm, expected;
  } cases[] = {
      // idle = min(8000 x 0.18, 750) = 750: f = (750 - 300) / 825.
      {300.0f, 8000.0f, 450.0f / 825.0f},
      {750.0f, 8000.0f, 0.0f},
      {100.0f, 8000.0f, 650.0f / 825.0f},
      // idle = 3000 x 0.18 = 540.
      {270.0f, 3000.0f, 270.0f / 594.0f},
      // No maximum rpm: no idle, no division.
      {300.0f, 0.0f, 0.0f},
  };
  for (const Case& c : cases) {
    auto car = EngineCar();
    car->Gear = 0;
    car->MaxRpm = c.maxRpm;
    car->Rpm = c.rpm;
    UpdateDriveForces(*car, kStep);
    EXPECT_NEAR(car->Drive.EffectiveThrottle, c.expected, 1e-4f) << c.rpm << " of " << c.maxRpm;
  }
}

TEST(UpdateDriveForces, NeutralRevsFreelyAndZeroInertiaStaysFinite) {
  auto car = EngineCar();
  car->Gear = 0;
  car->Rpm = 2000.0f;
  car->Throttle = 1.0f;
  UpdateDriveForces(*car, kStep);
  // T at 2000 rpm = 140; rpm += T x dt x 9.55 / J.
  EXPECT_NEAR(car->Rpm, 2000.0f + 140.0f * kStep * 9.55f / car->EngineInertia, 1.0f);
  EXPECT_EQ(car->Clutch, 0.0f);
  EXPECT_EQ(car->Drive.ClutchTorque, 0.0f);
  for (const WheelState& w : car->Wheels) EXPECT_EQ(w.DriveTorque, 0.0f);

  auto broken = EngineCar();
  broken->EngineInertia = 0.0f;
  broken->MaxRpm = 0.0f;  // no rpm span for the clutch either
  broken->Throttle = 1.0f;
  for (WheelState& w : broken->Wheels) w.SpinRate = 20.0f;
  for (int i = 0; i < 120; ++i) UpdateDriveForces(*broken, kStep);
  EXPECT_TRUE(CarStateFinite(*broken));
  EXPECT_GE(broken->Rpm, 100.0f);
}

TEST(UpdateDriveForces, DriveSplitsByDriveTypeAndDifferential) {
  struct Case {
    const char* what;
    std::int16_t driveType;
    float frontShare, rearShare;
  } cases[] = {
      {"rear", 0, 0.0f, 1.0f},
      {"front", 1, 1.0f, 0.0f},
      {"all", 2, 0.4f, 0.6f},
  };
  for (const Case& c : cases) {
    auto car = EngineCar();
    car->Params.DriveType = c.driveType;
    car->Clutch = 1.0f;
    car->Rpm = 3000.0f;
    car->Throttle = 1.0f;
    car->DiffLockFactor = 1.0f;
    // Wheel 0 and 2 carry three times the load of 1 and 3.
    car->Wheels[0].SuspensionForceSmoothed = car->Wheels[2].SuspensionForceSmoothed = 2999.0f;
    car->Wheels[1].SuspensionForceSmoothed = car->Wheels[3].SuspensionForceSmoothed = 999.0f;
    UpdateDriveForces(*car, kStep);
    const float d = car->Drive.ClutchTorque * car->GearRatios[2];
    ASSERT_NE(d, 0.0f) << c.what;
    EXPECT_NEAR(car->Wheels[0].DriveTorque, d * c.frontShare * 0.75f, std::fabs(d) * 1e-4f) << c.what;
    EXPECT_NEAR(car->Wheels[1].DriveTorque, d * c.frontShare * 0.25f, std::fabs(d) * 1e-4f) << c.what;
    EXPECT_NEAR(car->Wheels[2].DriveTorque, d * c.rearShare * 0.75f, std::fabs(d) * 1e-4f) << c.what;
    EXPECT_NEAR(car->Wheels[3].DriveTorque, d * c.rearShare * 0.25f, std::fabs(d) * 1e-4f) << c.what;
    // The engine's inertia through the gear on the driven wheels only.
    const float reflected = 14.0f * 14.0f * car->EngineInertia * (c.driveType == 2 ? 0.25f : 0.5f);
    EXPECT_NEAR(car->Wheels[0].SpinInertia, 0.9f + (c.frontShare > 0 ? reflected : 0.0f), 1e-3f) << c.what;
    EXPECT_NEAR(car->Wheels[3].SpinInertia, 0.9f + (c.rearShare > 0 ? reflected : 0.0f), 1e-3f) << c.what;
  }
}

TEST(UpdateDriveForces, BoostTriplesTheClutchAndDrainsTheReserve) {
  auto plain = EngineCar();
  auto boosted = EngineCar();
  for (auto* car : {plain.get(), boosted.get()}) {
    car->Clutch = 1.0f;
    car->Rpm = 3000.0f;
    car->Throttle = 1.0f;
    car->Gear = 2;
    car->BoostReserve = 1.0f;
  }
  boosted->BoostLatch = 1;
  UpdateDriveForces(*plain, kStep);
  UpdateDriveForces(*boosted, kStep);
  EXPECT_NEAR(boosted->BoostReserve, 1.0f - 0.075f * kStep, 1e-6f);
  EXPECT_EQ(boosted->Drive.DriveType, 2) << "all wheels drive under boost above first gear";
  EXPECT_EQ(boosted->Drive.EffectiveThrottle, 1.0f);
  // Reflected inertia x 3 (and x 0.25 for all-wheel drive against x 0.5).
  EXPECT_NEAR(boosted->Wheels[3].SpinInertia - 0.9f, (plain->Wheels[3].SpinInertia - 0.9f) * 3.0f * 0.5f, 1e-3f);
  boosted->BoostReserve = 0.0f;
  UpdateDriveForces(*boosted, kStep);
  EXPECT_EQ(boosted->BoostLatch, 0);
}

}  // namespace

namespace {

TEST(VehicleRandom, GameRuleWithItsOwnStateAndZeroBecomingSeven) {
  const std::uint32_t saved = VehicleRandomState;
  VehicleRandomState = 0;
  std::uint32_t state = 7;
  for (int i = 0; i < 5; ++i) {
    state *= 52137u;
    EXPECT_EQ(VehicleRandom(), static_cast<int>((state >> 8) & 0x7fff)) << i;
  }
  EXPECT_EQ(VehicleRandomState, state);
  VehicleRandomState = saved;
}

}  // namespace
