// The start countdown's numbers, beeps and "GO!", and the start lights'
// lamp patterns through the race.
#include "race/hud/HudFixture.h"

#include "models/MoxModel.h"
#include "race/state/RaceModels.h"
#include "race/hud/StartLights.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Drives StartCountdown() one frame at a time on race globals set by hand, then checks the
// messages, recorded beeps and texts, the lamp mask and CountdownState. That state carries over
// between calls, so the order of calls within a test matters: it rests at -1 after "GO!", then
// moves to -2 for the running light, -3 for the final blink and -5 once the car has finished. The
// fixture lends its own light model to the global model table, and the lamps are read back through
// StartLampMask().
constexpr int kLightSlot = 60;

class StartLightsTest : public hudtest::HudTest {
 protected:
  void SetUp() override {
    HudTest::SetUp();
    CarCount = 2;
    lights_.LightPoints.resize(8);
    // Hidden points make the lamps start dark, so a lit one is the countdown's doing.
    for (ModelLightPoint& p : lights_.LightPoints) p.Flags = kLightPointHidden;
    savedSlot_ = Models[kLightSlot];
    savedIndex_ = RaceModels.GantryLight;
    // The table holds a plain pointer to a fixture member, so TearDown must put the old entry back
    // before the fixture is destroyed.
    Models[kLightSlot] = &lights_;
    RaceModels.GantryLight = kLightSlot;
    // With no stagger the countdown includes "4"; the staggered test overrides this.
    RaceSetup.StaggerTime = 0.0f;
    RaceFrameTime = 0.05f;
  }
  void TearDown() override {
    Models[kLightSlot] = savedSlot_;
    RaceModels.GantryLight = savedIndex_;
    HudTest::TearDown();
  }
  // Runs the countdown of car 0 from `from` seconds to the release and a few
  // frames beyond; returns the messages posted, one per change.
  std::vector<std::string> RunCountdown(float from) {
    std::vector<std::string> posted;
    std::string last;
    float last_time = -1.0f;
    // Running on to -0.3 gives several frames at the release, so "GO!" is posted and a wrong
    // repeat would be caught too.
    for (float t = from; t > -0.3f; t -= RaceFrameTime) {
      // The car's countdown stops at zero and never goes negative, even while t does.
      Cars[0].Race.StartCountdown = t > 0.0f ? t : 0.0f;
      StartCountdown();
      const std::string now = Cars[0].Resets.Message;
      // A fresh post shows its full second (less this frame's time).
      if (!now.empty() && (now != last || Cars[0].Resets.MessageTime > last_time + 0.5f)) posted.push_back(now);
      last = now;
      last_time = Cars[0].Resets.MessageTime;
    }
    return posted;
  }
  std::vector<int> Beeps() const {
    std::vector<int> out;
    for (const auto& s : rec.Sounds)
      if (s.Kind == 'b') out.push_back(s.Value);
    return out;
  }

  MoxModel lights_;
  MoxModel* savedSlot_ = nullptr;
  std::int32_t savedIndex_ = -1;
};

TEST_F(StartLightsTest, FourSecondCountdownShowsFourToOneThenGo) {
  EXPECT_EQ(RunCountdown(4.0f), (std::vector<std::string>{"4", "3", "2", "1", "GO!"}));
  // The "4" is silent: beeps 3, 2 and 1 go with their numbers and 0 with "GO!".
  EXPECT_EQ(Beeps(), (std::vector<int>{3, 2, 1, 0}));
  EXPECT_EQ(RaceCars[0].CountdownState, -1);
}

TEST_F(StartLightsTest, StaggeredStartShowsOnlyThreeToOne) {
  RaceSetup.StaggerTime = 2.0f;
  EXPECT_EQ(RunCountdown(6.0f), (std::vector<std::string>{"3", "2", "1", "GO!"}));
  EXPECT_EQ(Beeps(), (std::vector<int>{3, 2, 1, 0}));
}

TEST_F(StartLightsTest, NothingDuringTheRoutePath) {
  // 2.5 seconds would otherwise show "3" and beep.
  RoutePath.State = 1;
  Cars[0].Race.StartCountdown = 2.5f;
  StartCountdown();
  EXPECT_TRUE(Beeps().empty());
  EXPECT_EQ(RaceCars[0].CountdownState, -1);
  RoutePath.State = 0;
}

TEST_F(StartLightsTest, LampPairsLightWithThreeTwoOneAndGoOutAtGo) {
  struct Step {
    float T;
    // Pairs add up, two bits each: 0x03, then 0x0F, then 0x3F for six lamps.
    unsigned Mask;
  } steps[] = {{3.5f, 0x00u}, {2.5f, 0x03u}, {1.5f, 0x0Fu}, {0.5f, 0x3Fu}, {0.0f, 0x00u}};
  // 3.5 shows "4": no lamp; 3 lights pair 0, 2 pair 1, 1 pair 2.
  for (const Step& s : steps) {
    Cars[0].Race.StartCountdown = s.T;
    StartCountdown();
    EXPECT_EQ(StartLampMask(), s.Mask) << s.T;
  }
}

TEST_F(StartLightsTest, NumbersAndBeepsWithoutTheModel) {
  // An empty model slot may cost only the lamps; messages and beeps must go on, and the mask reads
  // zero.
  Models[kLightSlot] = nullptr;
  EXPECT_EQ(RunCountdown(4.0f), (std::vector<std::string>{"4", "3", "2", "1", "GO!"}));
  EXPECT_EQ(Beeps(), (std::vector<int>{3, 2, 1, 0}));
  EXPECT_EQ(StartLampMask(), 0u);
}

TEST_F(StartLightsTest, GoShrinksAndFadesOverItsSecond) {
  // State 1 with the countdown at zero is the moment of release, so the next call posts "GO!".
  RaceCars[0].CountdownState = 1;
  Cars[0].Race.StartCountdown = 0.0f;
  // A zero frame time keeps the full second on the message, so the first text has its greatest
  // size and alpha.
  RaceFrameTime = 0.0f;
  StartCountdown();
  ASSERT_EQ(rec.Texts.size(), 1u);
  EXPECT_EQ(rec.Texts[0].Text, "GO!");
  EXPECT_FLOAT_EQ(rec.Texts[0].Size, 262.5f);
  EXPECT_EQ(rec.Texts[0].Colour, 0xC0FFFFFFu);
  EXPECT_FLOAT_EQ(rec.Texts[0].Shadow, 0.1f);
  // Centred on the view; y a third down plus half the size.
  EXPECT_FLOAT_EQ(rec.Texts[0].X, 400.0f - 3.0f * 262.5f * 0.5f / 2.0f);
  EXPECT_FLOAT_EQ(rec.Texts[0].Y, 600.0f / 3.0f + 262.5f / 2.0f);
  // Size follows 37.5 + 225 * time left and alpha 192 * time left: half a second gives 150 and 96,
  // zero gives 37.5 and 0.
  RaceFrameTime = 0.5f;
  StartCountdown();
  EXPECT_FLOAT_EQ(rec.Texts[1].Size, 150.0f);
  EXPECT_EQ(rec.Texts[1].Colour >> 24, 96u);
  StartCountdown();
  EXPECT_FLOAT_EQ(rec.Texts[2].Size, 37.5f);
  EXPECT_EQ(rec.Texts[2].Colour >> 24, 0u);
  StartCountdown();  // over: nothing more
  EXPECT_EQ(rec.Texts.size(), 3u);
}

TEST_F(StartLightsTest, SplitScreenTextIsThreeQuarters) {
  RaceSetup.SplitScreen = 1;
  RaceCars[0].CountdownState = 1;
  RaceFrameTime = 0.0f;
  StartCountdown();
  ASSERT_EQ(rec.Texts.size(), 1u);
  EXPECT_FLOAT_EQ(rec.Texts[0].Size, 262.5f * 0.75f);
}

TEST_F(StartLightsTest, StatesThroughTheRace) {
  RaceSetup.RaceType = kRaceTypeRace;
  RaceSetup.Laps = 2;
  RaceCars[0].CountdownState = -1;
  // The running light waits for five seconds of race time; 4.9 is just short.
  Cars[0].Race.TotalTime = 4.9f;
  StartCountdown();
  EXPECT_EQ(RaceCars[0].CountdownState, -1);
  Cars[0].Race.TotalTime = 5.0f;
  StartCountdown();
  EXPECT_EQ(RaceCars[0].CountdownState, -2);
  // The last lap's first half keeps the running light.
  Cars[0].Race.LapCounting = 2;
  // Points 7 and 8 lie on either side of the half-lap boundary that starts the final stretch.
  Cars[0].Track.PointIndex = 7;
  StartCountdown();
  EXPECT_EQ(RaceCars[0].CountdownState, -2);
  Cars[0].Track.PointIndex = 8;
  StartCountdown();
  EXPECT_EQ(RaceCars[0].CountdownState, -3);
  StartCountdown();
  EXPECT_EQ(RaceCars[0].CountdownState, -3);
  Cars[0].Finished = 1;
  StartCountdown();
  EXPECT_EQ(RaceCars[0].CountdownState, -5);
  EXPECT_EQ(StartLampMask(), 0u);
}

TEST_F(StartLightsTest, TrainingRunsTheLightsRightAfterGo) {
  RaceSetup.RaceType = kRaceTypeTraining;
  RaceCars[0].CountdownState = -1;
  Cars[0].Race.LapCounting = RaceSetup.Laps;
  // The last lap at point 12 would bring on the final stretch in a race.
  Cars[0].Track.PointIndex = 12;
  StartCountdown();
  EXPECT_EQ(RaceCars[0].CountdownState, -2);
  StartCountdown();
  EXPECT_EQ(RaceCars[0].CountdownState, -2);  // no final stretch in training
}

TEST_F(StartLightsTest, RunningLightAndFinalBlink) {
  RaceSetup.RaceType = kRaceTypeTraining;
  RaceCars[0].CountdownState = -2;
  struct Step {
    float Clock;
    // The fraction of the second picks the one dark pair: 0.1 darkens pair 0, 0.4 pair 1, 0.7 pair
    // 2, and 1.05 is back at pair 0.
    unsigned Mask;
  } running[] = {{0.1f, 0x3Cu}, {0.4f, 0x33u}, {0.7f, 0x0Fu}, {1.05f, 0x3Cu}};
  for (const Step& s : running) {
    RaceClock = s.Clock;
    StartCountdown();
    EXPECT_EQ(StartLampMask(), s.Mask) << s.Clock;
  }
  RaceSetup.RaceType = kRaceTypeRace;
  RaceCars[0].CountdownState = -3;
  // The lamps blink together, lit early in each second and dark late in it.
  struct Step blink[] = {{0.2f, 0x3Fu}, {0.7f, 0x00u}, {1.2f, 0x3Fu}, {1.6f, 0x00u}};
  for (const Step& s : blink) {
    RaceClock = s.Clock;
    StartCountdown();
    EXPECT_EQ(StartLampMask(), s.Mask) << s.Clock;
  }
  // The clock is a global that outlives this test.
  RaceClock = 0.0f;
}

}  // namespace
