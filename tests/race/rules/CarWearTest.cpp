// The damage table reader and the wear model on plain car records.
#include "race/rules/CarWear.h"
#include "race/rules/Referee.h"

#include "race/DamageTableContent.h"

#include "MOSKCommon/Vgk/VGK_OptionBridge.h"
#include "race/RaceSetup.h"
#include "race/effects/RaceEffects.h"
#include "race/state/RaceState.h"
#include "support/TempDir.h"
#include "system/GameRandom.h"
#include "vehicles/Cars.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>

namespace {

constexpr float kDefaultWearPerMetre = 0.1f / 300.0f;

void Load(const std::string& text) { LoadDamageParamsFromText(text.data(), text.size()); }

class DamageTableTest : public ::testing::Test {
 protected:
  void TearDown() override { DamageParams = DamageParamTable{}; }
};

TEST_F(DamageTableTest, LinesSetOnlyTheirKeys) {
  const struct {
    const char* name;
    std::string text;
    float tyre;  // wear per metre
    float cool;  // DAM_TEMP_COOL
  } rows[] = {
      {"distance alone", "DAM_TIRE_DIST 600\r\n", 1.0f / 6000.0f, 0.04f},
      {"comma and quotes", "\"DAM_TEMP_COOL\", \"0.5\"\r\n", kDefaultWearPerMetre, 0.5f},
      // The quotes go before the fields are split: key and value in one pair
      // of quotes are still two fields.
      {"key and value in one pair of quotes", "\"DAM_TIRE_DIST 600\"\r\n", 1.0f / 6000.0f, 0.04f},
      {"two fields quoted together", "\"DAM_TEMP_COOL\t3\", 1\r\n", kDefaultWearPerMetre, 3.0f},
      {"lower-case key ignored", "dam_tire_dist, 600\r\ndam_temp_cool, 9\r\n", kDefaultWearPerMetre, 0.04f},
      {"distance 0 keeps the default", "DAM_TIRE_DIST, 0\r\n", kDefaultWearPerMetre, 0.04f},
      {"negative distance keeps the default", "DAM_TIRE_DIST, -20\r\n", kDefaultWearPerMetre, 0.04f},
      {"inf keeps the default", "DAM_TIRE_DIST, inf\r\nDAM_TEMP_COOL, inf\r\n", kDefaultWearPerMetre, 0.04f},
      {"text keeps the value", "DAM_TEMP_COOL, warm\r\n", kDefaultWearPerMetre, 0.04f},
      {"key without value", "DAM_TEMP_COOL\r\n", kDefaultWearPerMetre, 0.04f},
      {"a line without a key ends the file", "DAM_TEMP_COOL, 2\r\n, 1\r\nDAM_TIRE_DIST, 600\r\n",
       kDefaultWearPerMetre, 2.0f},
      {"unknown keys skipped", "DAM_NOTHING, 5\r\nDAM_TIRE_DIST, 1000\r\n", 0.0001f, 0.04f},
      {"empty text", "", kDefaultWearPerMetre, 0.04f},
  };
  for (const auto& row : rows) {
    DamageParams = DamageParamTable{};
    DamageParams.DAM_CRASH_HULL = 77.0f;  // a stale table from an earlier race
    Load(row.text);
    EXPECT_FLOAT_EQ(DamageParams.DAM_TIRE_DIST, row.tyre) << row.name;
    EXPECT_FLOAT_EQ(DamageParams.DAM_TEMP_COOL, row.cool) << row.name;
    EXPECT_FLOAT_EQ(DamageParams.DAM_CRASH_HULL, 0.3f) << row.name << ": defaults come back first";
    EXPECT_FLOAT_EQ(DamageParams.DAM_BRAKE_COOL, 0.5f) << row.name;
  }
}

TEST_F(DamageTableTest, EveryKeyReachesItsOwnValue) {
  std::string text;
  for (int i = 0; i < 26; ++i) text += std::string(kDamageKeys[i]) + ", " + std::to_string(i + 1) + "\r\n";
  Load(text);
  const DamageParamTable& p = DamageParams;
  const float values[26] = {p.DAM_TEMP_COOL,    p.DAM_TEMP_HEAT,     p.DAM_TEMP_GEAR,   p.DAM_TEMP_VASKO,
                            p.DAM_TEMP_MIN,     p.DAM_TEMP_MAX,      p.DAM_TEMP_MOTOR,  p.DAM_TIRE_DRIFT,
                            p.DAM_TIRE_2WHEEL,  p.DAM_TIRE_DIST,     p.DAM_TIRE_TEMP,   p.DAM_TIRE_GRIP,
                            p.DAM_TIRE_SCHLUPF, p.DAM_BRAKE_TEMP,    p.DAM_SHOCK_FACTOR, p.DAM_SHOCK_OFFROAD,
                            p.DAM_CRASH_HULL,   p.DAM_CRASH_BRAKE,   p.DAM_CRASH_CHASS, p.DAM_CRASH_MOTOR,
                            p.DAM_CRASH_GEAR,   p.DAM_CRASH_ANIM,    p.DAM_GEAR_SCHALT, p.DAM_HULL_STREAM,
                            p.DAM_BRAKE_HEAT,   p.DAM_BRAKE_COOL};
  for (int i = 0; i < 26; ++i) {
    const float expected = i == 9 ? 0.1f / 10.0f : static_cast<float>(i + 1);
    EXPECT_FLOAT_EQ(values[i], expected) << kDamageKeys[i];
  }
}

TEST_F(DamageTableTest, RealismChoosesTheFile) {
  testsupport::TempDir dir;
  dir.Write("damage.txt", "DAM_TEMP_COOL, 1\r\n");
  dir.Write("damageSim.txt", "DAM_TEMP_COOL, 2\r\n");
  testsupport::ScopedCwd cwd(dir.Path());
  const int saved = RaceSetup.RealismLevel;
  const struct {
    int level;
    float cool;
  } rows[] = {{74, 2.0f}, {75, 1.0f}, {0, 2.0f}, {100, 1.0f}};
  for (const auto& row : rows) {
    RaceSetup.RealismLevel = row.level;
    LoadDamageParams();
    EXPECT_FLOAT_EQ(DamageParams.DAM_TEMP_COOL, row.cool) << "realism " << row.level;
  }
  RaceSetup.RealismLevel = saved;
}

TEST_F(DamageTableTest, MissingFileGivesTheConvertedDefault) {
  testsupport::TempDir dir;
  testsupport::ScopedCwd cwd(dir.Path());
  DamageParams.DAM_TIRE_DIST = 300.0f;
  LoadDamageParams();
  EXPECT_FLOAT_EQ(DamageParams.DAM_TIRE_DIST, kDefaultWearPerMetre);
  EXPECT_FLOAT_EQ(DamageParams.DAM_TEMP_MAX, 130.0f);
}

// A plain car: no model, standing, in neutral, damage simulation on.
class CarWearTest : public ::testing::Test {
 protected:
  void SetUp() override {
    savedOption_ = DamageOption;
    DamageOption = 1;
    DamageParams = DamageParamTable{};
    car_ = &Cars[0];
    CarRecord& car = *car_;
    car.Race = CarRaceFields{};
    car.Ai = CarDriverRecord{};
    car.Crash = CarCrashRecord{};
    ClearCarWear(car);
    car.Status = 0;
    car.Gear = 0;
    car.GearCount = 5;
    for (auto& g : car.GearBlocked) g = 0;
    car.Speed = 0;
    car.Rpm = 1000;
    car.MaxRpm = 7200;
    car.Throttle = car.Brake = 0;
    car.Mass = 1000;
    car.CarModel = -1;
    car.Position = car.PreviousPosition = Triple();
    for (int i = 0; i < 4; ++i) {
      car.Wheels[i] = WheelState{};
      car.Drive.LongitudinalSpeed[i] = 0;
    }
    RaceClock = 0;
  }
  void TearDown() override {
    DamageOption = savedOption_;
    DamageParams = DamageParamTable{};
    ClearCarWear(*car_);
    car_->Status = 0;
    car_->Ai = CarDriverRecord{};
    for (auto& g : car_->GearBlocked) g = 0;
    RaceClock = 0;
  }
  // A torque curve that is flat up to 6000 rpm and falls after it.
  void FallingCurve() {
    CarRecord& car = *car_;
    car.RpmStep = 500;
    car.EngineFriction = 0;
    car.BoostLatch = 0;
    for (int i = 0; i <= kTorquePoints; ++i) car.TorqueCurve[i] = i < 12 ? 200.0f : std::max(0.0f, 200.0f - 50.0f * (i - 12));
    for (auto& r : car.GearRatios) r = 0;
    const float ratios[5] = {3.0f, 2.0f, 1.5f, 1.2f, 1.0f};
    for (int g = 1; g <= 5; ++g) car.GearRatios[g + 1] = ratios[g - 1];
  }
  CarRecord* car_ = nullptr;
  std::uint8_t savedOption_ = 1;
};

// A crash adds its damage once. A hit of 50 rises by 30 at once and the other
// 20 are dropped for good: they never arrive later. A second hit within half a
// second gets nothing through; once the slots have freed up, a hit passes whole.
TEST_F(CarWearTest, AHitOfFiftyRisesByThirtyAtOnce) {
  CarRecord& car = *car_;
  const float dt = 0.02f;
  car.Damage += 50.0f;
  UpdateCarWear(car, dt);
  EXPECT_FLOAT_EQ(car.Damage, 30.0f);
  UpdateCarWear(car, dt);
  car.Damage += 50.0f;  // a second crash at 0.04 s
  UpdateCarWear(car, dt);
  EXPECT_FLOAT_EQ(car.Damage, 30.0f) << "the slots hold 30 within half a second";
  for (int i = 0; i < 50; ++i) {
    UpdateCarWear(car, dt);
    ASSERT_FLOAT_EQ(car.Damage, 30.0f) << "step " << i << ": the excess is not delivered later";
  }
  car.Damage += 25.0f;  // a second later
  UpdateCarWear(car, dt);
  EXPECT_FLOAT_EQ(car.Damage, 55.0f) << "the slots have freed up";
}

TEST_F(CarWearTest, OverallDamageFromTheChannels) {
  CarRecord& car = *car_;
  const struct {
    const char* name;
    float engine, body, tyre;
    float overall;
  } rows[] = {
      {"nothing damaged", 0, 0, 0, 0},
      {"engine at 100", 100, 0, 0, 100},
      {"body at 50", 0, 50, 0, 10},      // (1 - 0.49)^(1/6) = 0.894
      {"engine 40 wins", 40, 0, 0, 40},  // the product gives only 8
      {"tyre at 50", 0, 0, 50, 10},      // (0.5)^(1/6) = 0.891
  };
  for (const auto& row : rows) {
    car.Crash.EngineDamage = row.engine;
    car.Damage = row.body;
    car.Wear.LargestTyre = row.tyre;
    EXPECT_FLOAT_EQ(OverallDamage(car), row.overall) << row.name;
  }
}

TEST_F(CarWearTest, EngineAtHundredDestroysTheCar) {
  CarRecord& car = *car_;
  car.Crash.EngineDamage = 100.0f;
  car.Wear.Channels[kChannelEngine].Previous = 95.0f;
  UpdateCarWear(car, 0.02f);
  EXPECT_FLOAT_EQ(car.Crash.EngineDamage, 100.0f);
  EXPECT_TRUE(car.Status & kCarStatusEliminated);
  EXPECT_TRUE(car.Race.BlownUp()) << "the car was destroyed";
  EXPECT_EQ(car.Race.OutReason, kOutEngineFailure);
  EXPECT_FLOAT_EQ(car.Wear.Overall, 100.0f);
}

TEST_F(CarWearTest, GearFailureLeavesTheCurrentGear) {
  CarRecord& car = *car_;
  struct Row {
    const char* name;
    int gears;
    float gearbox;
    int current;
    int blockedBefore;  // 0 none
    int brokenAfter;
  } rows[] = {
      {"below the first limit", 5, 74.0f, 1, 0, 0},
      {"80 breaks two", 5, 80.0f, 1, 0, 2},
      {"100 breaks all but the gear in use", 5, 100.0f, 3, 0, 4},
      {"only the current gear and one more left", 3, 100.0f, 1, 2, 2},
  };
  for (const Row& row : rows) {
    for (auto& g : car.GearBlocked) g = 0;
    if (row.blockedBefore) car.GearBlocked[row.blockedBefore] = 1;
    car.GearCount = static_cast<std::int16_t>(row.gears);
    car.Gear = static_cast<std::int16_t>(row.current);
    car.Crash.AnimDamage = row.gearbox;
    SetGameRandomState(12345);
    BreakGears(car);
    int broken = 0;
    for (int g = 1; g <= car.GearCount; ++g) broken += car.GearBlocked[g];
    EXPECT_EQ(broken, row.brokenAfter) << row.name;
    EXPECT_EQ(car.GearBlocked[row.current], 0) << row.name << ": the gear in use never breaks";
    if (row.blockedBefore) { EXPECT_EQ(car.GearBlocked[3], 1) << row.name << ": the last free gear broke"; }
  }
  // The same seed breaks the same gears.
  for (auto& g : car.GearBlocked) g = 0;
  car.GearCount = 5;
  car.Gear = 1;
  car.Crash.AnimDamage = 80.0f;
  SetGameRandomState(12345);
  BreakGears(car);
  std::uint8_t first[kMaxForwardGears + 2];
  std::copy(std::begin(car.GearBlocked), std::end(car.GearBlocked), first);
  for (auto& g : car.GearBlocked) g = 0;
  SetGameRandomState(12345);
  BreakGears(car);
  EXPECT_TRUE(std::equal(std::begin(first), std::end(first), std::begin(car.GearBlocked)));
}

TEST_F(CarWearTest, LateShiftWearsTheGearboxButNotInTopGear) {
  CarRecord& car = *car_;
  FallingCurve();
  RaceClock = 20.0f;
  car.Rpm = 7000.0f;  // torque 100 here, 200 at the next gear's 5250 rpm
  car.Gear = 2;
  UpdateCarWear(car, 0.1f);
  EXPECT_EQ(car.Wear.WrongGear, 1);
  // ((300 - 200) / 300 + 1) x 7000/7200 x 0.3 x 0.1
  EXPECT_NEAR(car.Crash.AnimDamage, (4.0f / 3.0f) * (7000.0f / 7200.0f) * 0.03f, 1e-5f);
  EXPECT_GT(car.Ai.EngineHeat, 0.0f) << "over-revving heats the engine";

  // In the top gear there is nothing to shift to, whatever lies past the ratios.
  ClearCarWear(car);
  car.Gear = 5;
  car.GearRatios[7] = 0.8f;
  UpdateCarWear(car, 0.1f);
  EXPECT_EQ(car.Wear.WrongGear, 0);
  EXPECT_FLOAT_EQ(car.Crash.AnimDamage, 0.0f);
  EXPECT_NEAR(car.Wear.ShiftQuality, 100.0f / 101.0f - 0.5f, 1e-5f);
}

TEST_F(CarWearTest, TyresWearWithDistanceAndBurst) {
  CarRecord& car = *car_;
  car.Status = 0x7;  // wheel 3 in the air
  car.Position = Triple(1000.0f, 0, 0);  // 100 m
  UpdateCarWear(car, 0.02f);
  for (int i = 0; i < 3; ++i) EXPECT_NEAR(car.Wear.Tyres[i], 100.0f * kDefaultWearPerMetre, 1e-6f) << i;
  EXPECT_FLOAT_EQ(car.Wear.Tyres[3], 0.0f);

  car.PreviousPosition = car.Position;
  car.Wear.Tyres[0] = 99.99f;
  car.Position = Triple(2000.0f, 0, 0);
  UpdateCarWear(car, 0.02f);
  EXPECT_EQ(car.Wear.Burst[0], 1);
  EXPECT_EQ(car.Wear.Burst[1], 0);
  EXPECT_FLOAT_EQ(car.Wear.Tyres[0], 100.0f);
  EXPECT_FLOAT_EQ(car.Wear.LargestTyre, 99.0f) << "reads 99 while a tyre is still whole";
}

TEST_F(CarWearTest, BrakesFadeOnlyWhenHot) {
  CarRecord& car = *car_;
  car.Speed = 30.0f;
  car.Brake = 1.0f;
  for (int i = 0; i < 4; ++i) {
    car.Wheels[i].Radius = 0.3f;
    car.Wheels[i].BrakeTorque = 0.3f * 1000.0f * 9.81f * 0.25f;  // one g in all
    car.Drive.LongitudinalSpeed[i] = 0.0f;                       // rims and ground agree
  }
  UpdateCarWear(car, 0.1f);
  const float v = 30.0f * 0.03597122f;
  const float heated = 0.1f * 1.0f * v;
  EXPECT_NEAR(car.Wear.BrakeTemperature, heated - 0.5f * 0.1f * v * v * 0.75f, 1e-4f);
  EXPECT_FLOAT_EQ(car.Crash.BrakeDamage, 0.0f);

  car.Wear.BrakeTemperature = 100.0f;
  UpdateCarWear(car, 0.1f);
  EXPECT_GT(car.Wear.BrakeOverheat, 0.0f);
  EXPECT_GT(car.Crash.BrakeDamage, 0.0f) << "an overheated brake wears";
}

TEST_F(CarWearTest, WithoutDamageSimulationOnlyTheEngineHeats) {
  CarRecord& car = *car_;
  DamageOption = 0;
  RaceClock = 20.0f;
  car.Status = 0xF;
  car.Position = Triple(5000.0f, 0, 0);
  car.Crash.EngineDamage = 60.0f;
  car.Rpm = 7200.0f;
  car.Throttle = 0.15f;  // above 0.1, below 0.2
  car.BoostLatch = 1;
  UpdateCarWear(car, 1.0f);
  EXPECT_FLOAT_EQ(car.Wear.Tyres[0], 0.0f);
  EXPECT_FLOAT_EQ(car.Crash.EngineDamage, 60.0f) << "no rate limit, no heat damage";
  // The boost heats (4 x 0.01), the air cools (0.04), the throttle stays under its limit.
  EXPECT_NEAR(car.Ai.EngineHeat, 0.0f, 1e-6f);
  car.Throttle = 0.25f;
  UpdateCarWear(car, 1.0f);
  EXPECT_NEAR(car.Ai.EngineHeat, 0.01f, 1e-6f);
  car.BoostLatch = 0;
}

}  // namespace

namespace {

TEST_F(DamageTableTest, TheWrittenTableReadsBackWhole) {
  for (const bool simulation : {true, false}) {
    const DamageParamTable written = SampleDamageTable(simulation);
    Load(DamageTableText(written));
    EXPECT_EQ(DamageTableText(DamageParams), DamageTableText(written)) << simulation;
    EXPECT_NEAR(DamageParams.DAM_TIRE_DIST, written.DAM_TIRE_DIST, 1e-9f);
    // A lap of the sample circuit is about 2670 m: a tyre lasts some races of three laps.
    const float laps = 100.0f / (DamageParams.DAM_TIRE_DIST * 2670.0f);
    EXPECT_GT(laps, 12.0f) << simulation;
    EXPECT_LT(laps, 60.0f) << simulation << ": tyres still wear within a season";
  }
  const std::string defaults = DamageTableText(DamageParamTable{});
  EXPECT_EQ(std::count(defaults.begin(), defaults.end(), '\n'), 26);
}

// Stops from 50 to 15 m/s at one g, each followed by `recovery` seconds at
// 30 m/s; the largest brake overheat on the way.
float BrakeOverheatAfter(CarRecord& car, int stops, float recovery) {
  const float dt = 0.05f;
  float worst = 0;
  for (int s = 0; s < stops; ++s) {
    car.Brake = 1.0f;
    for (car.Speed = 50.0f; car.Speed > 15.0f; car.Speed -= 9.81f * dt) {
      UpdateCarWear(car, dt);
      worst = std::max(worst, car.Wear.BrakeOverheat);
    }
    car.Brake = 0.0f;
    car.Speed = 30.0f;
    for (float t = 0; t < recovery; t += dt) UpdateCarWear(car, dt);
  }
  return worst;
}

TEST_F(CarWearTest, SampleBrakesFadeOnlyUnderRepeatedHardBraking) {
  CarRecord& car = *car_;
  DamageParams = SampleDamageTable(true);
  for (int i = 0; i < 4; ++i) {
    car.Wheels[i].Radius = 0.3f;
    car.Wheels[i].BrakeTorque = 0.3f * 1000.0f * 9.81f * 0.25f;
  }
  EXPECT_EQ(BrakeOverheatAfter(car, 10, 12.0f), 0.0f) << "hard stops with a straight between";
  car.Wear = CarWear{};
  EXPECT_EQ(BrakeOverheatAfter(car, 3, 1.0f), 0.0f) << "three in a row";
  car.Wear = CarWear{};
  EXPECT_GT(BrakeOverheatAfter(car, 12, 1.0f), 0.0f) << "a dozen in a row fade";
}

}  // namespace

namespace {

// Engine heat over one second: the boost heats by 0.04, full revs by 0.01
// (only after the race's first 10 s and above a tenth of throttle), the air
// always takes 0.04.
TEST_F(CarWearTest, EngineHeatFromBoostAndRevsAfterTenSeconds) {
  const struct {
    const char* name;
    float clock, throttle, rpm;
    std::uint8_t boost;
    float after;
  } cases[] = {
      {"boost and full revs", 20.0f, 1.0f, 7200.0f, 1, 0.51f},
      {"in the first 10 s the revs do not count", 5.0f, 1.0f, 7200.0f, 1, 0.50f},
      {"off the throttle the air cools", 20.0f, 0.1f, 7200.0f, 0, 0.46f},
      {"half revs", 20.0f, 1.0f, 3600.0f, 0, 0.465f},
  };
  for (const auto& c : cases) {
    CarRecord& car = *car_;
    car.Ai.EngineHeat = 0.5f;
    RaceClock = c.clock;
    car.Throttle = c.throttle;
    car.Rpm = c.rpm;
    car.BoostLatch = c.boost;
    UpdateCarWear(car, 1.0f);
    EXPECT_NEAR(car.Ai.EngineHeat, c.after, 1e-5f) << c.name;
  }
  car_->BoostLatch = 0;
}

// From a fifth of full heat (10 of the gauge's 50 degrees) the engine wears
// by DAM_TEMP_MOTOR x heat per second; cooler, or exempt, it does not.
TEST_F(CarWearTest, AHotEngineWearsFromAFifthOfFullHeat) {
  const struct {
    float heat;  // before the step; the air takes 0.004 in it
    std::uint8_t exempt;
    bool wears;
  } cases[] = {{0.2035f, 0, false}, {0.2045f, 0, true}, {0.8f, 0, true}, {0.8f, 1, false}};
  for (const auto& c : cases) {
    CarRecord& car = *car_;
    car.Crash.EngineDamage = 0.0f;
    car.Wear = CarWear{};
    car.Ai.EngineHeat = c.heat;
    car.Race.OverheatExempt = c.exempt;
    UpdateCarWear(car, 0.1f);
    const float heat = car.Ai.EngineHeat;
    EXPECT_NEAR(heat, c.heat - 0.004f, 1e-6f);
    EXPECT_NEAR(car.Crash.EngineDamage, c.wears ? 0.1f * heat : 0.0f, 1e-6f) << c.heat << " " << int(c.exempt);
  }
  car_->Race.OverheatExempt = 0;
}

// A damaged engine stutters: it cuts out for up to e + 0.1 s and runs for up
// to (1 - 0.9 e) x 2 + 0.1 s between, e being the engine's effect strength.
// Below half damage it never cuts out.
TEST_F(CarWearTest, ADamagedEngineStutters) {
  const struct {
    float engine;
    float longestOff;  // bounds of the phases
    float longestOn;
  } cases[] = {{40.0f, 0.0f, 0.0f}, {60.0f, 0.14f, 2.01f}, {99.0f, 1.06f, 0.37f}};
  const float dt = 0.01f;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.engine);
    SetGameRandomState(4321);
    CarRecord& car = *car_;
    car.Wear = CarWear{};
    car.Crash.EngineDamage = c.engine;
    car.Wear.Channels[kChannelEngine].Previous = c.engine;  // as the step before left it
    float off = 0.0f, on = 0.0f, longestOff = 0.0f, longestOn = 0.0f;
    int offPhases = 0;
    for (int k = 0; k < 3000; ++k) {
      UpdateCarWear(car, dt);
      if (car.Wear.StutterOff > 0.0f) {
        if (off == 0.0f) ++offPhases;
        off += dt;
        longestOn = std::max(longestOn, on);
        on = 0.0f;
      } else if (offPhases > 0) {  // the engine runs until its first cut
        on += dt;
        longestOff = std::max(longestOff, off);
        off = 0.0f;
      }
    }
    if (c.longestOff == 0.0f) {
      EXPECT_EQ(offPhases, 0);
      EXPECT_EQ(car.Wear.StutterOn, 1.0f);
      continue;
    }
    EXPECT_GT(offPhases, 10);
    EXPECT_LE(longestOff, c.longestOff + 2.0f * dt);
    EXPECT_LE(longestOn, c.longestOn + 2.0f * dt);
    // The draws spread over their ranges: the longest phases come near the bounds.
    EXPECT_GT(longestOff, 0.8f * c.longestOff);
    EXPECT_GT(longestOn, 0.8f * c.longestOn);
  }
}

// Above 90 engine damage the car smokes; a car out of the race only once it
// has been out for 2 s.
TEST_F(CarWearTest, AFailingEngineSmokes) {
  const struct {
    float engine;
    bool out;
    int puffsFirst2s;  // -1: some
    int puffsAfter;
  } cases[] = {{85.0f, false, 0, 0}, {95.0f, false, -1, -1}, {95.0f, true, 0, -1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.engine + (c.out ? 1000.0f : 0.0f));
    SetGameRandomState(99);
    ResetEffects();
    CarRecord& car = *car_;
    car.Wear = CarWear{};
    car.Crash.EngineDamage = c.engine;
    car.Wear.Channels[kChannelEngine].Previous = c.engine;
    car.Race.OutOfRace = c.out ? 1 : 0;
    RaceFrameTime = 0.05f;
    for (int k = 0; k < 38; ++k) UpdateCarWear(car, 0.05f);  // 1.9 s
    const std::uint32_t first = Particles.Spawned;
    for (int k = 0; k < 40; ++k) UpdateCarWear(car, 0.05f);
    const std::uint32_t after = Particles.Spawned - first;
    if (c.puffsFirst2s == 0) EXPECT_EQ(first, 0u);
    else EXPECT_GE(first, 5u);
    if (c.puffsAfter == 0) EXPECT_EQ(after, 0u);
    else EXPECT_GE(after, 5u);
  }
  car_->Race.OutOfRace = 0;
  ResetEffects();
}

}  // namespace
