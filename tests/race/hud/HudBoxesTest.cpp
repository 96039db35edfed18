// The boxes' values without a device: time texts, the next box's y, the
// nearest opponent along the track and the checkpoint marker's projection.
#include "race/hud/HudBoxes.h"

#include "race/RaceSetup.h"
#include "race/state/RaceState.h"
#include "race/hud/Hud.h"
#include "system/Camera.h"
#include "vehicles/Cars.h"
#include "world/Tracks.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(HudBoxes, TimeTexts) {
  const struct {
    float seconds;
    const char* box;
    const char* stopwatch;
  } cases[] = {{61.27f, "1:01>27", "1:01"}, {0.0f, "0:00>00", "0:00"}, {59.99f, "0:59>99", "0:59"},
               {600.5f, "10:00>50", "10:00"}, {3725.0f, "62:05>00", "62:05"}};
  for (const auto& c : cases) {
    char text[32];
    FormatBoxTime(text, sizeof text, c.seconds);
    EXPECT_STREQ(text, c.box) << c.seconds;
    FormatStopwatchTime(text, sizeof text, c.seconds);
    EXPECT_STREQ(text, c.stopwatch) << c.seconds;
  }
  char small[4];
  FormatBoxTime(small, sizeof small, 61.27f);  // cut, never past the buffer
  EXPECT_STREQ(small, "1:0");
}

class HudBoxState : public ::testing::Test {
 protected:
  void SetUp() override {
    savedSetup_ = RaceSetup;
    savedCount_ = CarCount;
    savedType_ = RaceType;
    savedCamera_ = CurrentCamera;
    savedTracks_ = Tracks;
    camera_.CarIndex = 0;
    CurrentCamera = &camera_;
    RaceType = kRaceTypeRace;
    CarSwitched = 0;
    CarCount = 4;
    RaceSetup.RacerCount = 4;
    for (int i = 0; i < 4; ++i) {
      Cars[i].Race = CarRaceFields{};
      Cars[i].Status = 0;
      Cars[i].Track = TrackPosition{};
    }
    Tracks.Closed = true;
    Tracks.LineLength = 10000.0f;
    Tracks.Checkpoints.clear();
  }
  void TearDown() override {
    for (int i = 0; i < 4; ++i) {
      Cars[i].Race = CarRaceFields{};
      Cars[i].Track = TrackPosition{};
      Cars[i].Status = 0;
    }
    RaceSetup = savedSetup_;
    CarCount = savedCount_;
    RaceType = savedType_;
    CurrentCamera = savedCamera_;
    Tracks = savedTracks_;
    CarSwitched = 0;
    NearestOpponent = -1;
    CloseOpponent = 0;
    CheckpointMarkerShown = 0;
  }
  void Place(int car, float distance, int lap) {
    Cars[car].Track.LineDistance = distance;
    Cars[car].Race.LapCounting = lap;
  }
  RaceSetupRecord savedSetup_;
  std::int32_t savedCount_ = 0, savedType_ = 0;
  Camera* savedCamera_ = nullptr;
  TrackState savedTracks_;
  Camera camera_;
};

TEST_F(HudBoxState, EachBoxReturnsWhereTheNextStarts) {
  const float y = 100.0f;
  EXPECT_FLOAT_EQ(DrawValueBox(true, "A", y, 12, " m", 1, 0xFFFFFFFFu), y + 46.0f);
  EXPECT_FLOAT_EQ(DrawValueBox(false, "A", y, 12, nullptr, -1, 0xFFFFFFFFu), y + 46.0f);
  EXPECT_FLOAT_EQ(DrawCountBox(true, "A", y, 3, 8, 0xFFFFFFFFu), y + 46.8f);
  EXPECT_FLOAT_EQ(DrawCountBox(false, "A", y, 3, 0, 0xFFFFFFFFu), y + 46.8f);
  EXPECT_FLOAT_EQ(DrawTimeBox(y, "A", -1.0f, 0xFFFFFFFFu), y + 46.8f);
  EXPECT_FLOAT_EQ(DrawCounterBox("A", y, 2, 5, false), y + 134.8f);
  EXPECT_FLOAT_EQ(DrawCounterBox("A", 500.0f, 2, 5, true), 500.0f - 134.8f);
  EXPECT_FLOAT_EQ(DrawStopwatchBox(y, 12.0f, 0xFFFFFFFFu, false), y + 134.8f);
  EXPECT_FLOAT_EQ(DrawStopwatchBox(500.0f, 12.0f, 0xFFFFFFFFu, true), 500.0f - 134.8f);
  EXPECT_FLOAT_EQ(DrawOpponentDamageRow(0xFFFFFFFFu, 1, y, 33.0f), y + 46.0f);
  // The panel sits on the middle of the view's screen rectangle.
  const float cy = (static_cast<float>(camera_.ScreenRect.top) + static_cast<float>(camera_.ScreenRect.bottom)) / 2.0f;
  EXPECT_FLOAT_EQ(DrawInfoPanel(nullptr, "", "C"), cy + 79.76f);
  EXPECT_FLOAT_EQ(DrawDistanceBox(y, "D"), y + 46.0f);
  CarSwitched = 1;
  EXPECT_FLOAT_EQ(DrawDistanceBox(y, "D"), y);
}

TEST_F(HudBoxState, TheNearestOpponentCountsWholeLaps) {
  Place(0, 500.0f, 3);
  Place(1, 400.0f, 2);   // a lap down, 10 m behind on the road: a lap and 10 m away
  Place(2, 3500.0f, 3);  // 300 m ahead on the same lap
  Place(3, 9000.0f, 3);
  Cars[3].Race.OutOfRace = 1;  // out of the race: never the nearest
  NearestOpponentResult r = FindNearestOpponent(0);
  EXPECT_EQ(r.Car, 2);
  EXPECT_FLOAT_EQ(r.Distance, -3000.0f);

  Place(2, 3500.0f, 4);  // a lap ahead: 300 m ahead and a lap more
  r = FindNearestOpponent(0);
  EXPECT_EQ(r.Car, 1);
  EXPECT_FLOAT_EQ(r.Distance, 10100.0f);

  // A mission value limits the cars counted to the indices up to it.
  RaceSetup.GoalValue[10] = 1;
  Place(2, 520.0f, 3);
  EXPECT_EQ(FindNearestOpponent(0).Car, 1);
  RaceSetup.GoalValue[10] = 0;
  EXPECT_EQ(FindNearestOpponent(0).Car, 2);

  // On an open track laps do not count.
  Tracks.Closed = false;
  Place(1, 450.0f, 1);
  EXPECT_EQ(FindNearestOpponent(0).Car, 2);
  EXPECT_FLOAT_EQ(FindNearestOpponent(0).Distance, -20.0f);
}

TEST_F(HudBoxState, CloseOpponentBounds) {
  const struct {
    float metres;
    bool found;
    int raceType;
    std::uint8_t close;
  } cases[] = {
      {0.0f, true, kRaceTypeRace, 0},   {0.1f, true, kRaceTypeRace, 1},  {50.0f, true, kRaceTypeRace, 1},
      {50.1f, true, kRaceTypeRace, 0},  {-3.0f, true, kRaceTypeRace, 0}, {0.0f, true, kRaceTypeStop, 1},
      {0.0f, true, kRaceTypeStopMission, 1}, {0.0f, false, kRaceTypeStop, 0}, {-0.5f, true, kRaceTypeStop, 0},
  };
  for (const auto& c : cases)
    EXPECT_EQ(CloseOpponentFor(c.metres, c.found, c.raceType), c.close) << c.metres << " " << c.raceType;

  // The distance box writes both for the mirror.
  Place(0, 500.0f, 1);
  Place(1, 100.0f, 1);  // 40 m behind
  Place(2, 9000.0f, 1);
  Place(3, 9000.0f, 1);
  DrawDistanceBox(10.0f, "D");
  EXPECT_EQ(NearestOpponent, 1);
  EXPECT_EQ(CloseOpponent, 1);
  Place(1, 1000.0f, 1);  // 50 m ahead
  DrawDistanceBox(10.0f, "D");
  EXPECT_EQ(NearestOpponent, 1);
  EXPECT_EQ(CloseOpponent, 0);
}

TEST_F(HudBoxState, CheckpointMarkerProjection) {
  // Looking along +z from (0, 15, 0): a gate's marker point lies 15 above it.
  camera_.Position = Triple{0.0f, 15.0f, 0.0f};
  camera_.Orientation = Matrix3{};
  camera_.NearDistance = 2.0f;
  camera_.PixelsPerUnitX = 399.5f;
  camera_.PixelsPerUnitY = 299.5f;
  camera_.ViewportWidth = 800.0f;
  camera_.ViewportHeight = 600.0f;
  float sx = 0, sy = 0;
  ASSERT_TRUE(ProjectHudPoint(0.0f, 15.0f, 10.0f, &sx, &sy));
  EXPECT_FLOAT_EQ(sx, 399.5f);
  EXPECT_FLOAT_EQ(sy, 299.5f);
  ASSERT_TRUE(ProjectHudPoint(1.0f, 16.0f, 2.0f, &sx, &sy));
  EXPECT_FLOAT_EQ(sx, 799.0f);
  EXPECT_FLOAT_EQ(sy, 0.0f);
  EXPECT_FALSE(ProjectHudPoint(0.0f, 15.0f, 1.0f, &sx, &sy));   // exactly 1 in front
  EXPECT_FALSE(ProjectHudPoint(0.0f, 15.0f, 0.5f, &sx, &sy));
  EXPECT_FALSE(ProjectHudPoint(0.0f, 15.0f, -10.0f, &sx, &sy));  // behind
  EXPECT_TRUE(ProjectHudPoint(0.0f, 15.0f, 1.01f, &sx, &sy));

  Tracks.Checkpoints.resize(3);
  Cars[0].Race.CurrentGate = 0;  // the marker shows gate 1
  const struct {
    float x, y, z;
    std::uint8_t shown;
  } cases[] = {
      {0.0f, 0.0f, 10.0f, 1},   // the middle of the view
      {-1.0f, 0.0f, 2.0f, 0},   // exactly on the left border (sx = 0)
      {-0.99f, 0.0f, 2.0f, 1},  // just inside it
      {0.0f, 1.0f, 2.0f, 0},    // exactly on the top border (sy = 0)
      {0.0f, 0.0f, 1.0f, 0},    // too near
      {0.0f, 0.0f, -5.0f, 0},   // behind
  };
  for (const auto& c : cases) {
    Tracks.Checkpoints[1].Position = Triple{c.x, c.y, c.z};
    CheckpointMarkerShown = 0;
    DrawCheckpointMarker();
    EXPECT_EQ(CheckpointMarkerShown, c.shown) << c.x << " " << c.y << " " << c.z;
  }
  // Not while the car waits at the start, has finished or touches a gate.
  Tracks.Checkpoints[1].Position = Triple{0.0f, 0.0f, 10.0f};
  for (std::uint32_t status : {kCarStatusHeld, kCarStatusFinished}) {
    Cars[0].Status = status;
    CheckpointMarkerShown = 0;
    DrawCheckpointMarker();
    EXPECT_EQ(CheckpointMarkerShown, 0);
  }
  Cars[0].Status = 0;
  Cars[0].Race.GateContact = 0.5f;
  CheckpointMarkerShown = 0;
  DrawCheckpointMarker();
  EXPECT_EQ(CheckpointMarkerShown, 0);
  // Past the last gate the marker stays on the last one.
  Cars[0].Race.GateContact = 0;
  Cars[0].Race.CurrentGate = 2;
  Tracks.Checkpoints[1].Position = Triple{0.0f, 0.0f, -10.0f};
  Tracks.Checkpoints[2].Position = Triple{0.0f, 0.0f, 10.0f};
  DrawCheckpointMarker();
  EXPECT_EQ(CheckpointMarkerShown, 1);
}

}  // namespace
