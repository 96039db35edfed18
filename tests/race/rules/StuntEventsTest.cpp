// Stunt, overtaking and crash events on a plain human-driven car without
// track points.
#include "race/rules/StuntEvents.h"

#include "race/RaceSetup.h"
#include "race/state/RaceState.h"
#include "race/rules/RaceRules.h"
#include "system/GameRandom.h"
#include "vehicles/Cars.h"
#include "world/Tracks.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

// Drives the stunt scoring by hand on the first car record: a test sets speed, place, wheels or
// timers, runs steps and reads the event ring, the car's race fields and the racer's points. Car,
// race set-up and rules are globals, so Reset clears them before each test and again before each
// row of a table, or the counts of one row would add to the next. Step runs the whole scoring,
// while some tests call a single stage so that no other one interferes. TearDown puts back the
// saved race set-up.
class StuntEventsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Must come before Reset, which blanks RaceSetup; the other order would save and later restore
    // an empty record.
    savedSetup_ = RaceSetup;
    Reset();
  }
  // A fresh race for the next row of a table.
  void Reset() {
    FreeTracks();
    RaceSetup = RaceSetupRecord{};
    RaceRules = RaceRulesState{};
    RaceRules.StuntScoring = 1;
    RaceAnnouncements = 0;
    PlayerCarIndex = CameraCarIndex = 0;
    car_ = &Cars[0];
    CarRecord& car = *car_;
    car.Race = CarRaceFields{};
    car.Wear = CarWear{};
    car.Resets = CarResetRecord{};
    // The event ring lies outside the Race fields, so blanking Race alone would leave old events
    // in it.
    ClearStuntEvents(car);
    car.CarIndex = 0;
    car.InputPort = 1;
    // One bit per wheel: 0xF has all four on the ground, 0 is a car in the air.
    car.Status = 0xF;
    car.Speed = 0;
    car.Velocity = Triple();
    car.Position = Triple();
    car.Matrix = Matrix3();
    car.Track = TrackPosition{};
    car.Drive.LateralG = 0;
    car.Grip = 1.0f;
    // The last contact lies far enough back that no overtake fails because of it; a test sets an
    // entry to 0 to make a contact.
    for (float& t : car.Race.ContactTimers) t = 100.0f;
  }
  void TearDown() override {
    ClearStuntEvents(*car_);
    car_->Race = CarRaceFields{};
    RaceSetup = savedSetup_;
    RaceRules = RaceRulesState{};
    RaceAnnouncements = 0;
  }
  // One step of dt: the contact clocks run as the referee runs them.
  void Step(float dt) {
    // The clocks age before the scoring reads them, so a contact set to 0 is seen as dt seconds
    // old, not as 0.
    for (float& t : car_->Race.ContactTimers) t += dt;
    UpdateStuntScoring(*car_, dt);
  }
  static StuntEvent Event(std::uint16_t kind, std::int16_t state, float value, std::uint16_t points, bool combo) {
    StuntEvent e;
    e.Kind = kind;
    e.State = state;
    e.Value = value;
    e.Timer = 5.0f;
    e.Points = points;
    e.Combo = combo ? 1 : 0;
    return e;
  }
  // Points into the global Cars array; the fixture doesn't own it.
  CarRecord* car_ = nullptr;
  RaceSetupRecord savedSetup_;
};

TEST_F(StuntEventsTest, NinthEventOverwritesTheOldest) {
  StuntEventRing ring;
  // The ring holds eight: the ninth event goes to entry (0 + 8) mod 8 = 0 and pushes the head on
  // to 1, with the count staying at 8.
  for (int i = 0; i < 9; ++i) AddStuntEvent(ring).Points = static_cast<std::uint16_t>(i + 1);
  EXPECT_EQ(ring.Count, 8);
  EXPECT_EQ(ring.Head, 1);
  EXPECT_EQ(StuntEventAt(ring, 0).Points, 2) << "the oldest left is the second";
  EXPECT_EQ(StuntEventAt(ring, 7).Points, 9);
  EXPECT_EQ(ring.Events[0].Points, 9) << "the ninth took the first entry";

  // Still full, so the new event lands on (7 + 8) mod 8 = 7, the oldest entry, and that same entry
  // is now the newest.
  ring.Head = 7;
  AddStuntEvent(ring).Points = 100;
  EXPECT_EQ(ring.Head, 0) << "the head wraps from 7 to 0";
  EXPECT_EQ(ring.Events[7].Points, 100);
  EXPECT_EQ(StuntEventAt(ring, 7).Points, 100);

  // With room left, only the count grows: (6 + 3) mod 8 = 1 is written and the head stays.
  StuntEventRing partial;
  partial.Head = 6;
  partial.Count = 3;
  AddStuntEvent(partial).Points = 5;
  EXPECT_EQ(partial.Events[1].Points, 5) << "(head + count) mod 8";
  EXPECT_EQ(partial.Count, 4);
  EXPECT_EQ(partial.Head, 6);
}

TEST_F(StuntEventsTest, JumpsShorterThanFiveMetresDoNotCount) {
  const struct {
    float units;
    int count;
    float metres;
  } rows[] = {{49.0f, 0, 0.0f}, {50.0f, 1, 5.0f}, {300.0f, 1, 30.0f}};
  // Ten units are one metre, so 49 units give 4.9 m and miss the limit, while 50 units give
  // exactly 5 m and count.
  for (const auto& row : rows) {
    Reset();
    CarRecord& car = *car_;
    car.Speed = 20.0f;
    car.Status = 0;  // all four wheels in the air
    // The first step in the air opens the event at the take-off point; moving the car before it
    // would leave no distance to measure.
    Step(0.1f);
    ASSERT_EQ(car.Stunts.Count, 1);
    car.Position = Triple(0, 0, row.units);
    Step(0.1f);
    EXPECT_NEAR(StuntEventAt(car.Stunts, 0).Value, row.units * 0.1f, 1e-4f);
    car.Status = 0xF;  // landed
    // Three seconds on the ground let the landed jump be judged and booked.
    for (int i = 0; i < 30; ++i) Step(0.1f);
    EXPECT_EQ(car.Race.JumpCount, row.count) << row.units;
    EXPECT_FLOAT_EQ(car.Race.JumpMeter, std::floor(row.metres)) << row.units;
    EXPECT_FLOAT_EQ(car.Race.LongestJump, row.metres) << row.units;
  }
}

TEST_F(StuntEventsTest, AJumpEndingInAResetFails) {
  CarRecord& car = *car_;
  car.Speed = 20.0f;
  car.Status = 0;
  Step(0.1f);
  car.Position = Triple(0, 0, 200.0f);
  Step(0.1f);
  // The pending reset has to be set before the wheels touch down, or the landing would pass as a
  // good jump of 20 m.
  car.Resets.Countdown = 1.0f;
  car.Status = 0xF;
  Step(0.1f);
  EXPECT_LT(StuntEventAt(car.Stunts, 0).Value, 0.0f) << "a failed jump shows negated";
  for (int i = 0; i < 60; ++i) Step(0.1f);
  EXPECT_EQ(car.Race.JumpCount, 0);
  EXPECT_EQ(car.Stunts.Count, 0) << "faded out";
}

TEST_F(StuntEventsTest, DriftScoreOfTenGivesOneGrade) {
  const struct {
    float score;
    int punkte;
    int grade1;
    std::int16_t state;
  } rows[] = {{9.9f, 0, 0, kStuntFading}, {10.0f, 1, 1, kStuntScored}, {40.0f, 7, 0, kStuntScored}};
  for (const auto& row : rows) {
    Reset();
    CarRecord& car = *car_;
    car.Velocity = Triple(0, 0, 10.0f);  // straight along the track, no drift angle
    StuntEvent& e = AddStuntEvent(car.Stunts);
    // Writes through the reference into the ring entry just added, so the drift starts out as
    // already judged.
    e = Event(kStuntDrift, kStuntJudged, std::floor(row.score), 0, false);
    car.Race.DriftScore = row.score;
    // The next 0.1 s brings the idle time to 1.05 s, past the one second after which a drift is
    // booked.
    car.Race.DriftIdle = 0.95f;
    UpdateDriftEvents(car, 0.1f);
    EXPECT_EQ(RaceSetup.Racers[0].DriftPunkte, row.punkte) << row.score;
    EXPECT_EQ(car.Race.DriftHistogram[0], row.grade1) << row.score;
    EXPECT_EQ(car.Race.DriftCount, row.punkte > 0 ? 1 : 0) << row.score;
    EXPECT_EQ(StuntEventAt(car.Stunts, 0).State, row.state) << row.score;
    EXPECT_FLOAT_EQ(car.Race.DriftScore, 0.0f);
  }
  // Reads what the last row left, since Reset runs only at the start of a row. The histogram index
  // is the grade less one.
  EXPECT_EQ(Cars[0].Race.DriftHistogram[6], 1) << "score 40 is grade 7";
  EXPECT_EQ(Cars[0].Race.DriftPoints, 40);
}

TEST_F(StuntEventsTest, ADriftAlongTheTrackScores) {
  CarRecord& car = *car_;
  // Sliding at 20 m/s along the track with the car turned 30 degrees, the
  // lateral acceleration against the slide.
  car.Velocity = Triple(10.0f, 0, 17.320508f);
  car.Drive.LateralG = -8.0f;
  car.Speed = 20.0f;
  // Two seconds of sliding; the velocity's length is sqrt(100 + 300) = 20 m/s, in line with Speed.
  for (int i = 0; i < 40; ++i) Step(0.05f);
  ASSERT_EQ(car.Stunts.Count, 1);
  const StuntEvent& e = StuntEventAt(car.Stunts, 0);
  EXPECT_EQ(e.Kind, kStuntDrift);
  EXPECT_EQ(e.State, kStuntRunning);
  EXPECT_GT(car.Race.DriftScore, 10.0f);
  EXPECT_FALSE(std::isnan(car.Race.DriftScore));
  // It straightens out and is judged a second later.
  car.Velocity = Triple(0, 0, 20.0f);
  car.Drive.LateralG = 0;
  // 1.5 s without drift, enough to pass the one second of waiting.
  for (int i = 0; i < 30; ++i) Step(0.05f);
  EXPECT_EQ(car.Race.DriftCount, 1);
  EXPECT_GT(RaceSetup.Racers[0].DriftPunkte, 0);
}

TEST_F(StuntEventsTest, AStandingCarGivesNoDrift) {
  CarRecord& car = *car_;
  // Lateral acceleration without any velocity: there is no direction of travel to take a drift
  // angle from, and a NaN once added to the score would stay in it.
  car.Drive.LateralG = 9.0f;
  for (int i = 0; i < 10; ++i) Step(0.1f);
  EXPECT_EQ(car.Stunts.Count, 0);
  EXPECT_FALSE(std::isnan(car.Race.DriftScore));
  EXPECT_FLOAT_EQ(car.Race.DriftScore, 0.0f);
  EXPECT_FLOAT_EQ(car.Race.DriftClock, 0.0f);

  // A drift that ends standing still leaves no NaN behind either.
  car.Velocity = Triple(10.0f, 0, 17.320508f);
  car.Drive.LateralG = -8.0f;
  car.Speed = 20.0f;
  for (int i = 0; i < 10; ++i) Step(0.05f);
  ASSERT_EQ(car.Stunts.Count, 1);
  car.Velocity = Triple();
  car.Speed = 0;
  // Half a second at a standstill is too short for the drift to be booked, so its event is still
  // in the ring to be checked.
  for (int i = 0; i < 10; ++i) Step(0.05f);
  EXPECT_FALSE(std::isnan(car.Race.DriftScore));
  EXPECT_FALSE(std::isnan(car.Stunts.DriftAlong));
  EXPECT_FALSE(std::isnan(StuntEventAt(car.Stunts, 0).Value));
}

TEST_F(StuntEventsTest, TwoFlaggedEventsMakeACombo) {
  const struct {
    int flagged;
    float clock;
    int count, punkte;
  } rows[] = {{2, 5.0f, 1, 2}, {1, 5.0f, 0, 0}, {2, 4.8f, 0, 0}, {3, 5.0f, 1, 3}};
  for (const auto& row : rows) {
    Reset();
    CarRecord& car = *car_;
    for (int i = 0; i < 3; ++i) AddStuntEvent(car.Stunts) = Event(kStuntJump, kStuntScored, 12.0f, 12, i < row.flagged);
    car.Stunts.ComboClock = row.clock;
    UpdateStuntEvents(car, 0.1f);
    EXPECT_EQ(car.Race.ComboCount, row.count) << row.flagged << " at " << row.clock;
    EXPECT_EQ(car.Race.ComboPunkte, row.punkte) << row.flagged << " at " << row.clock;
    // All three entries are gone even in the row with only two flagged.
    EXPECT_EQ(car.Stunts.Count, row.count ? 0 : 3) << "a combo takes its events";
  }
}

TEST_F(StuntEventsTest, AnOvertakeNeedsFourSecondsWithoutContact) {
  const struct {
    float contactAt;  // seconds after the overtake, negative none
    float dt;
    int punkte;
  } rows[] = {{-1.0f, 0.1f, 1}, {1.0f, 0.1f, 0}, {2.9f, 0.1f, 0}, {3.5f, 0.1f, 1},
              // Long steps: no step sees the contact younger than 1 s, the 4 s rule still holds.
              {1.0f, 1.0f, 0}};
  for (const auto& row : rows) {
    Reset();
    CarRecord& car = *car_;
    car.Race.PreviousPlace = 3;
    car.Race.Place = 2;
    Step(row.dt);
    ASSERT_EQ(car.Stunts.Count, 1);
    EXPECT_EQ(StuntEventAt(car.Stunts, 0).Kind, kStuntOvertake);
    // Makes the places equal again, so that the following steps don't see a second overtake.
    car.Race.PreviousPlace = 2;
    for (float t = row.dt; t < 6.0f; t += row.dt) {
      // The tolerance of half a short step picks one step despite rounding in t. In the long-step
      // row the clock goes from 0 to 1 s before the scoring looks at it.
      if (row.contactAt >= 0.0f && std::fabs(t - row.contactAt) < 0.05f) car.Race.ContactTimers[0] = 0.0f;
      Step(row.dt);
    }
    EXPECT_EQ(RaceSetup.Racers[0].UeberholPunkte, row.punkte) << "contact at " << row.contactAt;
  }
}

TEST_F(StuntEventsTest, LosingThePlaceAgainFailsTheOvertake) {
  CarRecord& car = *car_;
  car.Race.PreviousPlace = 3;
  car.Race.Place = 2;
  Step(0.1f);
  car.Race.PreviousPlace = 2;
  // A step with equal places lets the overtake run before the place is lost again.
  Step(0.1f);
  car.Race.Place = 3;
  Step(0.1f);
  EXPECT_LT(StuntEventAt(car.Stunts, 0).Value, 0.0f);
  for (int i = 0; i < 60; ++i) Step(0.1f);
  EXPECT_EQ(RaceSetup.Racers[0].UeberholPunkte, 0);
}

TEST_F(StuntEventsTest, CrashCameraModesRotate) {
  ResetCrashCameraModes();
  // The expected list depends on this seed and on the number of random draws per pick, as well as
  // on the cleared mode state. The first six picks are all different before 8 comes round again.
  SetGameRandomState(12345);
  std::vector<int> modes;
  for (int i = 0; i < 10; ++i) modes.push_back(PickCrashCameraMode());
  EXPECT_EQ(modes, (std::vector<int>{8, 11, 9, 13, 12, 10, 8, 12, 9, 13}));
}

TEST_F(StuntEventsTest, CrashKindsAnnounceAfterThreeSeconds) {
  const std::uint32_t bits[3] = {0x800000u, 0x1000000u, 0x2000000u};
  for (int kind = 1; kind <= 3; ++kind) {
    Reset();
    CarRecord& car = *car_;
    car.Race.CrashKind = kind;
    car.Race.CrashReplayTimer = 0.0f;
    // 29 steps stop at about 2.9 s; the 0.2 s step then goes clearly past 3 s, so rounding of the
    // sum can't decide the result.
    for (int i = 0; i < 29; ++i) CheckCrashReplay(car, 0.1f);
    EXPECT_EQ(RaceAnnouncements, 0u) << kind;
    CheckCrashReplay(car, 0.2f);
    EXPECT_EQ(RaceAnnouncements, bits[kind - 1]) << kind;
    // The timer is left negative once the crash has been announced.
    EXPECT_FLOAT_EQ(car.Race.CrashReplayTimer, -1.0f);
  }
  // A computer driver's crash is not announced.
  Reset();
  car_->InputPort = -1;
  car_->Race.CrashKind = 1;
  // 2.95 + 0.1 passes the three seconds, so only the input port keeps this crash silent.
  car_->Race.CrashReplayTimer = 2.95f;
  CheckCrashReplay(*car_, 0.1f);
  EXPECT_EQ(RaceAnnouncements, 0u);
}

}  // namespace
