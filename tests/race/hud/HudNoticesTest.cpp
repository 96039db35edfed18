// The heads-up display's centred texts: the car message's growth and fade,
// the gate-box notice, the waypoint dwell notice and the out-of-race notice
// that ends the race.
#include "race/hud/HudFixture.h"

#include "race/hud/HudNotices.h"
#include "race/hud/HudBoxes.h"

#include "models/MoxModel.h"
#include "physics/Explosions.h"
#include "race/drivers/CarResets.h"
#include "race/rules/CarWear.h"
#include "race/rules/Laps.h"
#include "race/rules/Referee.h"
#include "race/state/RaceModels.h"
#include "world/Tracks.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

using hudtest::HudTest;

class HudNoticeTest : public HudTest {
 protected:
  void SetUp() override {
    HudTest::SetUp();
    UseDataSet();
    for (int id : {533, 537, 539, 541, 569, 578, 579, 580, 581, 582, 583, 584, 586})
      VGK::SetCellText(ds_, 9, id, 1, "T" + std::to_string(id));
  }
  void Post(const char* text) {
    std::snprintf(Cars[0].Resets.Message, sizeof Cars[0].Resets.Message, "%s", text);
    Cars[0].Resets.MessageTime = 3.0f;
    Cars[0].Resets.MessageShort = 0;
    Cars[0].Resets.MessageColour = -1;
  }
};

TEST(HudMessageLook, GrowsHoldsAndShrinks) {
  struct Case {
    float T, Size;
    int Alpha;
  } cases[] = {
      {3.0f, 0.0f, 0}, {2.75f, 12.0f, 127}, {2.5f, 24.0f, 255}, {2.25f, 24.0f, 255},
      {2.0f, 24.0f, 255}, {1.0f, 12.0f, 127}, {0.0f, 0.0f, 0},
  };
  for (const Case& c : cases) {
    const MessageLook look = CarMessageLook(c.T);
    EXPECT_FLOAT_EQ(look.Size, c.Size) << c.T;
    EXPECT_EQ(look.Alpha, c.Alpha) << c.T;
  }
}

TEST_F(HudNoticeTest, MessageIsCentredAThirdDownAndCountsDown) {
  Post("ABCD");
  RaceFrameTime = 0.5f;
  DrawCarMessage();
  ASSERT_EQ(rec.Texts.size(), 1u);
  const auto& t = rec.Texts[0];
  EXPECT_EQ(t.Text, "ABCD");
  EXPECT_FLOAT_EQ(t.Size, 24.0f);
  EXPECT_EQ(t.Colour, 0xFFFFFFFFu);
  EXPECT_FLOAT_EQ(t.X, 400.0f - 4.0f * 24.0f * 0.5f / 2.0f);
  EXPECT_FLOAT_EQ(t.Y, 200.0f);
  EXPECT_FLOAT_EQ(Cars[0].Resets.MessageTime, 2.5f);
}

TEST_F(HudNoticeTest, MessageEndsAndClearsItsText) {
  Post("ABCD");
  Cars[0].Resets.MessageTime = 0.0f;
  DrawCarMessage();
  EXPECT_TRUE(rec.Texts.empty());
  EXPECT_EQ(Cars[0].Resets.Message[0], 0);
}

TEST_F(HudNoticeTest, ShortMessagesAreLeftToTheCountdown) {
  Post("3");
  Cars[0].Resets.MessageShort = 1;
  DrawCarMessage();
  EXPECT_TRUE(rec.Texts.empty());
  EXPECT_FLOAT_EQ(Cars[0].Resets.MessageTime, 3.0f);
}

TEST_F(HudNoticeTest, LongMessageShrinksToANarrowSplitView) {
  RaceSetup.SplitScreen = 1;
  cam.ScreenRect = RECT{4, 304, 396, 596};  // a quarter view, 392 wide
  Post(std::string(60, 'W').c_str());
  Cars[0].Resets.MessageColour = 0x00112233;
  RaceFrameTime = 0.5f;
  DrawCarMessage();
  ASSERT_EQ(rec.Texts.size(), 1u);
  const auto& t = rec.Texts[0];
  EXPECT_FLOAT_EQ(60.0f * t.Size * 0.5f, 392.0f);  // exactly the view's width
  EXPECT_FLOAT_EQ(t.X, 4.0f);
  EXPECT_FLOAT_EQ(t.Y, (596.0f + 2.0f * 304.0f) / 3.0f);
  EXPECT_EQ(t.Colour, 0xFF112233u);
}

// The speed race's goal marker is the gate box: the referee's step with the
// player's car inside it brings up the notice, a step outside takes it away.
TEST_F(HudNoticeTest, GateNoticeWhileInTheBox) {
  RaceSetup.RaceType = kRaceTypeSpeed;
  RaceSetup.SpeedValue = 0;
  RaceSetup.MarkerSize = 2.0f;
  GoalMarkerBounds = GateBoxBounds{-10.0f, 10.0f, -30.0f, 30.0f};
  Cars[0].ModelMaxX = 4.0f;  // the marker scales by 8 / 20 x 2: x within 8, z within 24
  Cars[0].ModelMinZ = -5.0f;
  Cars[0].ModelMaxZ = 5.0f;
  RaceReleased = 1;
  PlayerCarIndex = 0;
  PutOnRing(Cars[0], 0.0f);
  DrawCarMessage();
  EXPECT_TRUE(rec.Texts.empty()) << "no notice before the referee's step";
  Referee(Cars[0]);
  DrawCarMessage();
  ASSERT_EQ(rec.Texts.size(), 1u);
  EXPECT_EQ(rec.Texts[0].Text, "T586");
  EXPECT_FLOAT_EQ(rec.Texts[0].Size, 50.0f);
  rec.Clear();
  Cars[0].Resets.DestructionStage = 2;
  DrawCarMessage();
  EXPECT_TRUE(rec.Texts.empty());
  Cars[0].Resets.DestructionStage = 0;
  Cars[0].Finished = 1;
  DrawCarMessage();
  EXPECT_TRUE(rec.Texts.empty());
  Cars[0].Finished = 0;
  // Off to the side, out of the marker: no notice.
  PutOnRing(Cars[0], 0.0f, 10.0f);
  Referee(Cars[0]);
  DrawCarMessage();
  EXPECT_TRUE(rec.Texts.empty());
  RaceReleased = 0;
  GoalMarkerBounds = GateBoxBounds{};
  GoalMarkerPlace = GoalMarkerPlaceRecord{};
}

// The info panel's text fades in while the player races, out while its car
// stands in the gate box (the speed race's goal marker), and for good once
// its mission is decided, finished or not.
TEST_F(HudNoticeTest, InfoPanelFadesInTheGateBoxAndOnceTheMissionEnded) {
  ResetHudState();
  RaceFrameTime = 0.25f;
  RaceSetup.RaceType = kRaceTypeSpeed;
  RaceSetup.SpeedValue = 0;
  RaceSetup.MarkerSize = 2.0f;
  GoalMarkerBounds = GateBoxBounds{-10.0f, 10.0f, -30.0f, 30.0f};
  Cars[0].ModelMaxX = 4.0f;
  Cars[0].ModelMinZ = -5.0f;
  Cars[0].ModelMaxZ = 5.0f;
  RaceReleased = 1;
  PlayerCarIndex = 0;
  RaceSetup.PlayerRacer = 0;
  auto panel = [](int frames) {
    for (int k = 0; k < frames; ++k) DrawInfoPanel("A", "B", "");
    return InfoPanelFade;
  };
  PutOnRing(Cars[0], 0.0f, 10.0f);
  Referee(Cars[0]);
  EXPECT_FLOAT_EQ(panel(5), 1.0f) << "beside the marker";
  PutOnRing(Cars[0], 0.0f);
  Referee(Cars[0]);
  EXPECT_FLOAT_EQ(panel(2), 0.5f) << "in the marker";
  PutOnRing(Cars[0], 0.0f, 10.0f);
  Referee(Cars[0]);
  EXPECT_FLOAT_EQ(panel(2), 1.0f) << "out of it again";
  // A destroy mission won: every opponent out. The player's car has not
  // finished, but its mission has ended.
  RaceSetup.RaceType = kRaceTypeDestroy;
  for (int i = 1; i < CarCount; ++i) {
    StartElimination(Cars[i], 0, kOutStopped, 0.0f);
    Referee(Cars[i]);
  }
  Referee(Cars[0]);
  ASSERT_EQ(RaceCars[0].MissionEnded, 1);
  EXPECT_EQ(Cars[0].Status & kCarStatusFinished, 0u);
  EXPECT_FLOAT_EQ(panel(2), 0.5f) << "the mission ended";
  EXPECT_FLOAT_EQ(panel(4), 0.0f);
  RaceReleased = 0;
  GoalMarkerBounds = GateBoxBounds{};
  GoalMarkerPlace = GoalMarkerPlaceRecord{};
}

// ---------------------------------------------------------------- waypoint

TEST(HudWaypointText, ByRaceType) {
  EXPECT_EQ(WaypointTextId(8, true, 1.0f), 580);
  EXPECT_EQ(WaypointTextId(8, false, 1.0f), 581);
  EXPECT_EQ(WaypointTextId(3, false, 1.0f), 582);
  EXPECT_EQ(WaypointTextId(3, false, 0.0f), 583);
  EXPECT_EQ(WaypointTextId(4, false, 1.0f), 584);
  EXPECT_EQ(WaypointTextId(1, true, -1.0f), 584);
}

TEST_F(HudNoticeTest, WaypointNoticeShowsTextClockAndTimeLeft) {
  RaceSetup.RaceType = kRaceTypeWaypoint;
  RaceSetup.MissionParameter = 4.0f;
  Cars[0].Race.GateContact = 1.0f;
  DrawWaypointNotice();
  ASSERT_EQ(rec.Texts.size(), 2u);
  EXPECT_EQ(rec.Texts[0].Text, "T584");
  EXPECT_EQ(rec.Texts[0].Colour, 0xFFFFFF00u);
  EXPECT_EQ(rec.Texts[1].Text, "3.0");
  ASSERT_EQ(rec.Pies.size(), 1u);
  EXPECT_FLOAT_EQ(rec.Pies[0], 0.25f);
  ASSERT_EQ(rec.Quads.size(), 1u);
  EXPECT_EQ(rec.Quads[0].U0, 428.0f);
  EXPECT_EQ(rec.Quads[0].V1, 510.0f);
}

TEST_F(HudNoticeTest, WaypointNoticeNeverShowsZero) {
  RaceSetup.RaceType = kRaceTypeWaypointCourse;
  RaceSetup.MissionParameter = 4.0f;
  Cars[0].Race.GateContact = 4.0f;
  DrawWaypointNotice();
  EXPECT_TRUE(rec.Texts.empty());
  EXPECT_TRUE(rec.Pies.empty());
  // In the course variant the done text becomes a 2.75 s message.
  EXPECT_STREQ(Cars[0].Resets.Message, "T583");
  EXPECT_FLOAT_EQ(Cars[0].Resets.MessageTime, 2.75f);
  EXPECT_EQ(Cars[0].Resets.MessageShort, 0);
}

TEST_F(HudNoticeTest, FoxHuntUsesTheFoxsGateTime) {
  RaceSetup.RaceType = kRaceTypeFoxHunt;
  RaceSetup.MissionParameter = 10.0f;
  RaceSetup.Racers[0].StartPosition = 2;
  RaceSetup.Racers[1].StartPosition = 1;  // car 1 is the fox
  Cars[0].Race.GateContact = 5.0f;
  Cars[1].Race.GateContact = 1.0f;  // minus 1: nothing
  DrawWaypointNotice();
  EXPECT_TRUE(rec.Texts.empty());
  Cars[1].Race.GateContact = 3.0f;
  DrawWaypointNotice();
  ASSERT_EQ(rec.Texts.size(), 2u);
  EXPECT_EQ(rec.Texts[0].Text, "T581");
  EXPECT_EQ(rec.Texts[1].Text, "8.0");
}

// ---------------------------------------------------------------- out notice

TEST(HudOutNotice, TextsByReason) {
  const int expected[] = {533, 541, 539, 537, 569, 579, 578, 533, 533};
  for (int reason = 0; reason <= 8; ++reason) EXPECT_EQ(OutReasonTextId(reason), expected[reason]) << reason;
  EXPECT_EQ(OutReasonTextId(-1), 533);
}

TEST(HudOutNotice, Animation) {
  struct Case {
    float T, K;
    int Alpha;
  } cases[] = {{0.0f, 0.5f, 0},  {0.25f, 1.5f, 127}, {0.5f, 2.5f, 255}, {0.6f, 2.3f, 255},
               {1.0f, 2.0f, 255}, {3.49f, 2.0f, 255}, {3.75f, 1.0f, 127}, {4.0f, 0.0f, 0}, {4.5f, 0.0f, 0}};
  for (const Case& c : cases) {
    const MessageLook look = OutNoticeLook(c.T);
    EXPECT_NEAR(look.Size, c.K, 1e-5f) << c.T;
    EXPECT_EQ(look.Alpha, c.Alpha) << c.T;
  }
}

class HudOutNoticeTest : public HudNoticeTest {
 protected:
  void SetUp() override {
    HudNoticeTest::SetUp();
    RacePhase = 1;
    RacePhaseClock = 0.0f;
    RaceFrameTime = 0.1f;
  }
  // Frames until the race phase becomes 2 (or the limit).
  float SecondsToRaceEnd(float limit) {
    float t = 0.0f;
    while (RacePhase != 2 && t < limit) {
      DrawOutNotice();
      t += RaceFrameTime;
    }
    return t;
  }
};

TEST_F(HudOutNoticeTest, EndsTheRaceAfterFourOrFiveSeconds) {
  struct Case {
    int Reason;
    float Seconds;
  } cases[] = {{1, 4.1f}, {3, 5.1f}, {6, 4.1f}, {9, 4.1f}};
  for (const Case& c : cases) {
    RacePhase = 1;
    RaceCars[0].OutOfRace = 1;
    RaceCars[0].OutReason = static_cast<std::int16_t>(c.Reason);
    RaceCars[0].OutNoticeTimer = 0.0f;
    EXPECT_NEAR(SecondsToRaceEnd(20.0f), c.Seconds, 0.11f) << c.Reason;
    EXPECT_FLOAT_EQ(RacePhaseClock, 0.0f);
  }
}

TEST_F(HudOutNoticeTest, ReasonThreesLastSecondIsBlank) {
  RaceCars[0].OutOfRace = 1;
  RaceCars[0].OutReason = 3;
  RaceCars[0].OutNoticeTimer = 4.2f;
  DrawOutNotice();
  EXPECT_TRUE(rec.Texts.empty());
  RaceCars[0].OutNoticeTimer = 1.9f;
  Cars[0].Resets.MessageTime = 2.0f;
  DrawOutNotice();
  ASSERT_EQ(rec.Texts.size(), 1u);
  EXPECT_EQ(rec.Texts[0].Text, "T537");
  EXPECT_FLOAT_EQ(rec.Texts[0].Size, 100.0f);
  EXPECT_FLOAT_EQ(rec.Texts[0].Shadow, 0.05f);
  EXPECT_EQ(rec.Texts[0].Colour, 0xFFFF0000u);  // T = 2.0: the pulse starts at red
  EXPECT_FLOAT_EQ(Cars[0].Resets.MessageTime, 0.0f);  // nothing else shows over it
}

TEST_F(HudOutNoticeTest, TheRulesOutByteShowsTheNoticeToo) {
  Cars[0].Race.OutOfRace = 1;  // knocked out by the rules
  Cars[0].Race.OutReason = 2;
  DrawOutNotice();
  ASSERT_EQ(rec.Texts.size(), 1u);
  EXPECT_EQ(rec.Texts[0].Text, "T539");
}

// Why a car left the race, as its out notice says it: the destruction
// sequence reads "destroyed", except a speed race failed with the engine
// still running (the sequence's end keeps what the destruction chose); an
// engine worn to 100 is an engine failure.
TEST_F(HudOutNoticeTest, DestroyedCarsSayWhyTheyLeft) {
  InitExplosionEffects();
  const std::uint8_t damageOption = DamageOption;
  DamageOption = 1;  // the full wear model, as the options start
  const struct {
    const char* name;
    int raceType;
    float engine;
    bool sequence;  // the destruction sequence, else the engine's wear
    int reason;
    const char* text;
  } cases[] = {
      {"speed race, engine 50", kRaceTypeSpeed, 50.0f, true, kOutSpeedRaceFailed, "T579"},
      {"destroy race", kRaceTypeDestroy, 50.0f, true, kOutDestroyed, "T569"},
      {"race, engine 0", kRaceTypeRace, 0.0f, true, kOutDestroyed, "T569"},
      {"engine worn to 100", kRaceTypeRace, 100.0f, false, kOutEngineFailure, "T537"},
      {"speed race, engine worn to 100", kRaceTypeSpeed, 100.0f, false, kOutEngineFailure, "T537"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RaceSetup.RaceType = c.raceType;
    CarRecord& car = Cars[0];
    car.Race = CarRaceFields{};
    car.Resets = CarResetRecord{};
    car.Wear = CarWear{};
    car.Status = 0;
    car.Damage = 0;
    car.Crash.EngineDamage = c.engine;
    RaceCars[0] = RaceCarRecord{};
    RaceRules.CarsInRace = CarCount;
    if (c.sequence) {
      StartDestruction(car, 0.0f);
      for (int frame = 0; frame < 40 && car.Resets.DestructionStage != 5; ++frame) UpdateDestruction(car);
      ASSERT_EQ(car.Resets.DestructionStage, 5);
    } else {
      UpdateCarWear(car, RaceFrameTime);
    }
    UpdateElimination(car);
    ASSERT_EQ(RaceCars[0].OutOfRace, 1);
    EXPECT_EQ(RaceCars[0].OutReason, c.reason);
    rec.Clear();
    RaceCars[0].OutNoticeTimer = 1.0f;
    DrawOutNotice();
    ASSERT_EQ(rec.Texts.size(), 1u);
    EXPECT_EQ(rec.Texts[0].Text, c.text);
  }
  DamageOption = damageOption;
  ExplosionQueue.Count = 0;
}

TEST_F(HudOutNoticeTest, NoNoticeOnceTheMissionEnded) {
  RaceCars[0].OutOfRace = 1;
  RaceCars[0].MissionEnded = 1;
  DrawOutNotice();
  EXPECT_TRUE(rec.Texts.empty());
  EXPECT_FLOAT_EQ(RaceCars[0].OutNoticeTimer, 0.0f);
}

TEST_F(HudOutNoticeTest, SplitScreenEndsOnlyWhenEveryCarIsOutLongEnoughOrFinished) {
  RaceSetup.SplitScreen = 1;
  CarCount = 2;
  RaceRules.CarsInRace = 0;
  RaceCars[0].OutOfRace = 1;
  RaceCars[0].OutReason = 1;
  RaceCars[1].OutOfRace = 1;
  RaceCars[1].OutNoticeTimer = 7.0f;
  RaceCars[0].OutNoticeTimer = 8.0f;
  DrawOutNotice();
  EXPECT_EQ(RacePhase, 1);  // car 1 has been out 7 s only
  RaceCars[1].OutNoticeTimer = 8.0f;
  DrawOutNotice();
  EXPECT_EQ(RacePhase, 2);
  RacePhase = 1;
  RaceCars[1].OutNoticeTimer = 0.0f;
  Cars[1].Finished = 1;
  DrawOutNotice();
  EXPECT_EQ(RacePhase, 2);
  RacePhase = 1;
  RaceRules.CarsInRace = 1;  // one still racing
  DrawOutNotice();
  EXPECT_EQ(RacePhase, 1);
}

TEST_F(HudOutNoticeTest, SingleViewWaitsForARunningPhaseClock) {
  RaceCars[0].OutOfRace = 1;
  RaceCars[0].OutNoticeTimer = 4.5f;
  RacePhaseClock = 1.0f;
  DrawOutNotice();
  EXPECT_EQ(RacePhase, 1);
}

}  // namespace

// The goal marker stands where the referee judges the car: on a goal point
// off the ideal line, shifted along the point's lateral axis by the racing
// line's offset, raised 2 units; its axes are scaled to the car's size.
class GoalMarkerDrawTest : public HudTest {
 protected:
  static constexpr int kGoalSlot = 61;
  void SetUp() override {
    HudTest::SetUp();
    goal_.BoxMin[0] = -10.0f, goal_.BoxMax[0] = 10.0f;
    goal_.BoxMin[1] = 0.0f, goal_.BoxMax[1] = 5.0f;
    goal_.BoxMin[2] = -4.0f, goal_.BoxMax[2] = 4.0f;
    saved_ = Models[kGoalSlot];
    savedIndex_ = RaceModels.FirstMarkerModel;
    Models[kGoalSlot] = &goal_;
    RaceModels.FirstMarkerModel = kGoalSlot;
    savedTracks_ = Tracks;
    Tracks = TrackState{};
    Tracks.Points.resize(11);
    for (int i = 0; i <= 10; ++i) {
      TrackPoint& p = Tracks.Points[static_cast<std::size_t>(i)];
      p.Position = Triple(100.0f, 3.0f, 40.0f * static_cast<float>(i));
      // The track runs along +z; the lateral axis points to -x here.
      p.Orientation.SetColumn(0, Triple(-1.0f, 0.0f, 0.0f));
      p.Orientation.SetColumn(1, Triple(0.0f, 1.0f, 0.0f));
      p.Orientation.SetColumn(2, Triple(0.0f, 0.0f, -1.0f));
    }
    Tracks.PointCount = 10;
    Tracks.Points[4].RacingLineOffset = 30.0f;
    RaceSetup.SpeedValue = 4;
    RaceSetup.MarkerSize = 2.0f;
    GoalMarkerBounds = GateBoxBounds{-10.0f, 10.0f, -4.0f, 4.0f, 5.0f};
    Cars[0].CarModel = -1;  // no body model: height ratio 1 / 5
    Cars[0].ModelMaxX = 9.0f;
    Cars[0].ModelMinZ = -22.0f;
    Cars[0].ModelMaxZ = 22.0f;
  }
  void TearDown() override {
    Models[kGoalSlot] = saved_;
    RaceModels.FirstMarkerModel = savedIndex_;
    Tracks = savedTracks_;
    GoalMarkerBounds = GateBoxBounds{};
    GoalMarkerPlace = GoalMarkerPlaceRecord{};
    HudTest::TearDown();
  }
  MoxModel goal_;
  MoxModel* saved_ = nullptr;
  std::int32_t savedIndex_ = -1;
  TrackState savedTracks_;
};

TEST_F(GoalMarkerDrawTest, DrawnWhereTheRefereeJudgesAndScaledToTheCar) {
  ASSERT_TRUE(PlaceGoalMarker(Cars[0], RaceSetup.SpeedValue));
  Matrix3 axes;
  Triple at;
  ASSERT_TRUE(GoalMarkerPose(Cars[0], axes, at));
  // 30 units along -x from (100, 3, 160), 2 up.
  EXPECT_NEAR(at.x, 70.0f, 1e-4f);
  EXPECT_NEAR(at.y, 5.0f, 1e-4f);
  EXPECT_NEAR(at.z, 160.0f, 1e-4f);
  EXPECT_NEAR(at.x, GoalMarkerPlace.Position.x, 1e-4f);
  EXPECT_NEAR(at.y - 2.0f, GoalMarkerPlace.Position.y, 1e-4f);
  EXPECT_NEAR(at.z, GoalMarkerPlace.Position.z, 1e-4f);
  // Width 9 / 10 x 2, height 1 / 5 x 2, length 44 / 4 x 0.5 x 2: the
  // marker's box, 8 long, becomes 88 long, twice the car's 44.
  EXPECT_NEAR(axes.Column(0).x, -1.8f, 1e-4f);
  EXPECT_NEAR(axes.Column(1).y, 0.4f, 1e-4f);
  EXPECT_NEAR(axes.Column(2).z, -11.0f, 1e-4f);
  // The drawn box is the judged box.
  EXPECT_NEAR(axes.Column(0).Length(), GoalMarkerPlace.Scale.x, 1e-4f);
  EXPECT_NEAR(axes.Column(2).Length(), GoalMarkerPlace.Scale.z, 1e-4f);
}

TEST_F(GoalMarkerDrawTest, NothingOnceTheMissionEndedOrWithoutAPoint) {
  Matrix3 axes;
  Triple at;
  RaceCars[0].MissionEnded = 1;
  EXPECT_FALSE(GoalMarkerPose(Cars[0], axes, at));
  RaceCars[0].MissionEnded = 0;
  RaceSetup.SpeedValue = 10;  // one past the last point
  EXPECT_FALSE(GoalMarkerPose(Cars[0], axes, at));
  RaceSetup.SpeedValue = -1;
  EXPECT_FALSE(GoalMarkerPose(Cars[0], axes, at));
}
