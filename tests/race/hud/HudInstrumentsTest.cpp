// The instrument cluster's values: scale indices and face names, needle
// angles at the limiter, text colours and the damage-limit replay request.
#include "race/hud/HudInstruments.h"

#include "MOSKCommon/Vgk/VGK_OptionBridge.h"
#include "race/RaceSetup.h"
#include "race/state/RaceState.h"
#include "race/hud/Hud.h"
#include "race/rules/CarWear.h"
#include "vehicles/Cars.h"

#include <gtest/gtest.h>

namespace {

TEST(HudInstruments, ScaleIndicesClampAndNameTheFaces) {
  const struct {
    int style, rev;
  } revs[] = {{0, 1}, {-3, 1}, {1, 1}, {4, 4}, {6, 6}, {9, 6}};
  for (const auto& c : revs) {
    EXPECT_EQ(TachoRevIndex(c.style), c.rev) << c.style;
    EXPECT_GT(TachoRevScale(TachoRevIndex(c.style)), 0.0f);
  }
  const struct {
    int kmh, mph;
    bool miles;
    int index;
  } speeds[] = {{0, 3, false, 1}, {7, 3, false, 5}, {3, 0, true, 1}, {3, 9, true, 4}, {2, 2, true, 2}};
  for (const auto& c : speeds) EXPECT_EQ(TachoSpeedIndex(c.kmh, c.mph, c.miles), c.index);

  EXPECT_EQ(TachoRevFaceName(TachoRevIndex(0)), "stdstuff\\tachos\\tachol1.tga");
  EXPECT_EQ(TachoSmallFaceName(TachoRevIndex(9)), "stdstuff\\tachos\\tachorpm6.tga");
  EXPECT_EQ(TachoSpeedFaceName(5, false), "stdstuff\\tachos\\tachokmh05.tga");
  EXPECT_EQ(TachoSpeedFaceName(4, true), "stdstuff\\tachos\\tachomph04.tga");
  EXPECT_EQ(TachoCompactFaceName(false), "stdstuff\\tachos\\tachokmh0.tga");
  EXPECT_EQ(TachoCompactFaceName(true), "stdstuff\\tachos\\tachomph0.tga");

  // The scale tables end where the indices do.
  EXPECT_FLOAT_EQ(TachoRevScale(6), 9000.0f);
  EXPECT_FLOAT_EQ(TachoSpeedScale(5, false), 320.0f);
  EXPECT_FLOAT_EQ(TachoSpeedScale(4, true), 200.0f);
  EXPECT_EQ(TachoSpeedScale(5, true), 0.0f);
  EXPECT_EQ(TachoRevScale(0), 0.0f);
}

TEST(HudInstruments, NeedlesStartAtTheirRestAndTrembleAtTheStop) {
  EXPECT_NEAR(RevNeedleAngle(0.0f, 3, 0.0f), -2.6f, 1e-6f);
  EXPECT_NEAR(SpeedNeedleAngle(0.0f, 2, false, 0.0f), -2.55f, 1e-6f);
  // Half the rev scale (3000 rpm of 6000) points half way round.
  EXPECT_NEAR(RevNeedleAngle(3000.0f, 3, 0.0f), 0.5f * 5.171062f - 2.6f, 1e-5f);
  // Half the scale points straight up: 70 km/h (19.44 m/s) on the 140 km/h face.
  EXPECT_NEAR(SpeedNeedleAngle(70.0f / 3.6f, 1, false, 0.0f), 0.026389f, 1e-4f);
  // Miles: 50 mph (22.352 m/s) on the 100 mph face.
  EXPECT_NEAR(SpeedNeedleAngle(22.352f, 1, true, 0.0f), 0.02695f, 1e-4f);
  EXPECT_LT(SpeedNeedleAngle(22.352f, 1, true, 0.0f), SpeedNeedleAngle(22.352f, 1, false, 0.0f));

  // The stop: 2.55 at whole tenths of the clock, 2.60 half way between.
  const struct {
    float clock, stop;
  } stops[] = {{0.0f, 2.55f}, {0.05f, 2.60f}, {0.025f, 2.575f}, {0.075f, 2.575f}, {1.3f, 2.55f}, {1.35f, 2.60f}};
  for (const auto& s : stops) {
    EXPECT_NEAR(NeedleStop(s.clock), s.stop, 1e-4f) << s.clock;
    EXPECT_NEAR(RevNeedleAngle(20000.0f, 1, s.clock), s.stop, 1e-4f) << s.clock;
    EXPECT_NEAR(SpeedNeedleAngle(200.0f, 1, false, s.clock), s.stop, 1e-4f) << s.clock;
  }
  for (int k = 0; k < 200; ++k) {
    const float a = RevNeedleAngle(1.0e6f, 6, static_cast<float>(k) * 0.0037f);
    EXPECT_GE(a, 2.55f - 1e-5f);
    EXPECT_LE(a, 2.60f + 1e-5f);
  }
}

TEST(HudInstruments, SpeedTextColourInASpeedRace) {
  const float threshold = 10.0f;  // m/s: 11 km/h rounded is the line
  const struct {
    int raceType;
    float speed, time;
    D3DCOLOR colour;
  } cases[] = {
      {kRaceTypeRace, 0.0f, 0.2f, 0xFF75B9F7u},
      {kRaceTypeSpeed, 11.0f / 3.6f, 0.2f, 0xFFAA0000u},  // 11 km/h is not above 11
      {kRaceTypeSpeed, 11.0f / 3.6f, 0.7f, 0x7FAA0000u},  // and blinks
      {kRaceTypeSpeed, 12.0f / 3.6f, 0.7f, 0xFF75B977u},  // 12 km/h is
  };
  for (const auto& c : cases)
    EXPECT_EQ(SpeedTextColour(c.raceType, c.speed, threshold, c.time), c.colour) << c.raceType << " " << c.speed;
  EXPECT_EQ(GearCharacter(3), '3');
  EXPECT_EQ(GearCharacter(0), 60);
  EXPECT_EQ(GearCharacter(-1), 61);
}

class DamageLimit : public ::testing::Test {
 protected:
  void SetUp() override {
    savedSetup_ = RaceSetup;
    savedCount_ = CarCount;
    savedType_ = RaceType;
    CarCount = 2;
    Cars[1].Race.DamageLimitWarned = 0;
    RaceSetup.TargetMission = 1;
    RaceSetup.GoalValue[2] = 50;
    RaceSetup.GoalValue[11] = 20;
    RaceType = kRaceTypeRace;
    CarSwitched = 0;
  }
  void TearDown() override {
    RaceSetup = savedSetup_;
    CarCount = savedCount_;
    RaceType = savedType_;
    Cars[1].Race.DamageLimitWarned = 0;
    Cars[1].Damage = 0;
    Cars[1].Crash = CarCrashRecord{};
    Cars[1].Wear = CarWear{};
    CarSwitched = 0;
  }
  // An engine worn to the value with a whole body: the overall damage as the
  // wear model works it out.
  static void WearEngine(float engine) {
    DamageValue(Cars[1], kChannelEngine) = engine;
    Cars[1].Wear.Overall = OverallDamage(Cars[1]);
  }
  RaceSetupRecord savedSetup_;
  std::int32_t savedCount_ = 0, savedType_ = 0;
};

TEST_F(DamageLimit, RequestsTheReplayOncePerCar) {
  WearEngine(50.5f);
  EXPECT_FALSE(CheckDamageLimit(1, true));  // the right cluster compares whole percent: 50 is not above 50
  EXPECT_EQ(Cars[1].Race.DamageLimitWarned, 0);
  EXPECT_TRUE(CheckDamageLimit(1, false));  // the centre cluster compares the value
  EXPECT_EQ(Cars[1].Race.DamageLimitWarned, 1);
  WearEngine(90.0f);
  EXPECT_FALSE(CheckDamageLimit(1, false));
  EXPECT_FALSE(CheckDamageLimit(1, true));

  Cars[1].Race.DamageLimitWarned = 0;  // the race start clears it
  RaceSetup.TargetMission = 0;
  EXPECT_FALSE(CheckDamageLimit(1, true));  // no mission target: no limit
  RaceSetup.TargetMission = 1;
  RaceSetup.GoalValue[2] = 0;
  EXPECT_FALSE(CheckDamageLimit(1, true));
  EXPECT_FALSE(CheckDamageLimit(7, true));  // a car outside the race
}

// The limit is on the overall damage: a worn engine passes it with the body
// untouched, and a dented body alone does not.
TEST_F(DamageLimit, TheOverallDamageCountsNotTheBody) {
  RaceSetup.GoalValue[2] = 40;
  Cars[1].Damage = 60.0f;
  EXPECT_FALSE(CheckDamageLimit(1, true));
  Cars[1].Damage = 0.0f;
  WearEngine(60.0f);
  EXPECT_TRUE(CheckDamageLimit(1, true));
}

TEST_F(DamageLimit, AContactRaceAfterASwitchUsesTheSecondLimit) {
  WearEngine(30.0f);
  RaceType = kRaceTypeContact;
  EXPECT_FALSE(CheckDamageLimit(1, true));
  CarSwitched = 1;
  EXPECT_TRUE(CheckDamageLimit(1, true));
}

}  // namespace
