// What a race view's heads-up display shows by race type, the direction
// signs, the time-left ticks, the full-view fades, the place board and the
// cheat confirmations.
#include "race/hud/HudFixture.h"

#include "race/CheatCodes.h"
#include "race/RacePages.h"
#include "system/Config.h"
#include "race/drivers/CarResets.h"
#include "race/hud/HudBoxes.h"
#include "race/rules/RaceRules.h"
#include "race/rules/Referee.h"
#include "vehicles/CarTuning.h"
#include "world/TriggerBoxes.h"
#include "race/rules/TriggerReactions.h"
#include "race/RaceSession.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <vector>

namespace {

using hudtest::HudTest;
using rulestest::RingStep;

// ---------------------------------------------------------------- element set

struct ElementCase {
  const char* Name;
  int RaceType;
  bool Closed;
  int Laps;
  int Cars;
  bool Split, Fake, Signs, DamageGoal;
  std::uint32_t Expected;
};

// Each row names a race set-up and the full bit mask it must give. Neighbouring rows mostly change
// one or two inputs, so their difference shows what that input removes: split screen takes the lap
// flash, best lap and time-left boxes from the plain race.
TEST(HudElements, SetByRaceTypeWithItsRemovals) {
  // The three lap boxes that appear together in full view. Split-screen rows name LapTimeBox alone
  // because the other two are dropped there.
  constexpr std::uint32_t lapSet = LapTimeBox | LapFlashBox | BestLapBox;
  const ElementCase cases[] = {
      {"race", 1, true, 3, 4, false, false, false, false,
       LapsBox | lapSet | PlaceBox | TimeLeftBox | MiniMap | DamageBox},
      {"race, one lap, one car", 1, true, 1, 1, false, false, false, false,
       lapSet | TimeLeftBox | MiniMap | DamageBox},
      {"race, open track", 1, false, 3, 4, false, false, false, false,
       ProgressBox | PlaceBox | TimeLeftBox | MiniMap | DamageBox},
      {"race, split screen", 1, true, 3, 4, true, false, false, false,
       LapsBox | LapTimeBox | PlaceBox | MiniMap | DamageBox},
      {"training", 2, true, 2, 1, false, false, true, false,
       LapsBox | lapSet | MiniMap | DamageBox | DirectionSigns},
      {"waypoint course", 3, false, 1, 1, false, false, false, false,
       CheckpointMarker | TimeLeftBox | CheckpointBox | MiniMap | DamageBox},
      {"waypoint course, split", 3, false, 1, 2, true, false, false, false, CheckpointMarker | MiniMap | DamageBox},
      {"waypoint race", 4, false, 1, 1, false, false, false, false, TimeLeftBox | GateBox | MiniMap | DamageBox},
      {"checkpoint race, one lap", 5, true, 1, 4, false, false, false, false,
       GateBox | MiniMap | PlaceBox | TimeLeftBox | DamageBox},
      {"checkpoint race, laps", 5, true, 3, 4, false, false, false, false,
       LapsBox | lapSet | GateBox | MiniMap | PlaceBox | TimeLeftBox | DamageBox},
      {"checkpoint race, split", 5, true, 3, 2, true, false, false, false,
       LapsBox | LapTimeBox | MiniMap | PlaceBox | DamageBox},
      {"free ride", 6, true, 1, 1, false, false, false, false, MiniMap | DamageBox},
      {"test drive with signs", 10, true, 1, 1, false, false, true, false, MiniMap | DamageBox | DirectionSigns},
      {"knock-out", 7, true, 3, 4, false, false, false, false,
       LapsBox | lapSet | PlaceBox | TimeLeftBox | MiniMap | DamageBox},
      {"fox hunt", 8, true, 2, 2, false, false, false, false,
       LapsBox | lapSet | PlaceBox | DistanceBox | TimeLeftBox | MiniMap | DamageBox},
      {"rally", 9, false, 1, 1, false, false, false, false, LapTimeBox | MiniMap | DamageBox},
      {"type 11", 11, true, 2, 1, false, false, false, false, LapsBox | LapTimeBox | MiniMap | DamageBox},
      {"destroy, open", 13, false, 1, 4, false, false, false, false,
       ProgressBox | PlaceBox | OpponentDamageList | DistanceBox | TimeLeftBox | MiniMap | DamageBox},
      {"hit count, closed", 14, true, 2, 4, false, false, false, false,
       LapsBox | LapTimeBox | PlaceBox | HitsBox | DistanceBox | TimeLeftBox | MiniMap | DamageBox},
      {"hit count, split", 14, true, 2, 4, true, false, false, false,
       LapsBox | LapTimeBox | PlaceBox | DistanceBox | MiniMap | DamageBox},
      {"contact", 16, true, 1, 3, false, false, false, false,
       PlaceBox | DistanceBox | TimeLeftBox | MiniMap | DamageBox},
      {"speed", 17, false, 1, 1, false, false, false, false,
       ProgressBox | TimeLeftBox | SpeedTrapPanel | MiniMap | DamageBox},
      {"unknown type", 42, true, 3, 4, false, false, false, false, DamageBox},
      {"damage goal", 6, true, 1, 1, false, false, false, true, MiniMap | DamageBox | OpponentDamageList},
      {"fake display", 6, true, 1, 1, false, true, false, false,
       kAllHudElements & ~(CheckpointBox | SpeedTrapPanel)},
      {"fake display, split", 1, true, 1, 1, true, true, false, false,
       kAllHudElements & ~(CheckpointBox | SpeedTrapPanel)},
  };
  for (const ElementCase& c : cases) {
    // A fresh input record for each row, so nothing set for one row reaches the next.
    HudElementInputs in;
    in.RaceType = c.RaceType;
    in.Closed = c.Closed;
    in.Laps = c.Laps;
    in.CarsRacing = c.Cars;
    in.SplitScreen = c.Split;
    in.FakeDisplay = c.Fake;
    in.SignsEnabled = c.Signs;
    in.DamageGoal = c.DamageGoal;
    // The whole mask is compared, so an element too many fails just as a missing one does. The
    // row's name tells which set-up broke.
    EXPECT_EQ(HudElementSet(in), c.Expected) << c.Name;
  }
}

// The sweep also takes in numbers the table above leaves out, namely 0, 12, 15 and 18. FakeDisplay
// keeps its default here, since the fake-display rows expect nearly the full set even with one lap
// and one car.
TEST(HudElements, OneLapOrOneCarNeverShowsLapsOrPlace) {
  for (int type = 0; type <= 18; ++type) {
    HudElementInputs in;
    in.RaceType = type;
    in.Laps = 1;
    in.CarsRacing = 1;
    EXPECT_EQ(HudElementSet(in) & (LapsBox | PlaceBox), 0u) << "race type " << type;
  }
}

// ---------------------------------------------------------------- distances, zones

TEST(HudSigns, ZoneKeyRangeTouchesWithinFiveAndWraps) {
  // The range is widened by five at both ends, and a From above To means it runs over the 16-bit
  // end. For 60000..10 the key 65000 lies inside, 15 is the last one touching after the wrap (10 +
  // 5) and 59995 the first one before it (60000 - 5).
  struct Case {
    int From, To, Key;
    bool Touches;
  } cases[] = {
      {100, 200, 150, true},  {100, 200, 95, true},    {100, 200, 94, false},  {100, 200, 205, true},
      {100, 200, 206, false}, {60000, 10, 65000, true}, {60000, 10, 5, true},   {60000, 10, 15, true},
      {60000, 10, 16, false}, {60000, 10, 59995, true}, {60000, 10, 59994, false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(ZoneKeyTouches(static_cast<std::uint16_t>(c.From), static_cast<std::uint16_t>(c.To), c.Key), c.Touches)
        << c.From << ".." << c.To << " key " << c.Key;
}

// When the target lies behind, one lap is added: from 900 to 100 on a lap of 1000 gives 100 - 900
// + 1000 = 200. Equal positions give 0, not a full lap.
TEST(HudSigns, DistanceAheadWrapsOverTheLapEnd) {
  EXPECT_FLOAT_EQ(TrackDistanceAhead(100.0f, 400.0f, 1000.0f), 300.0f);
  EXPECT_FLOAT_EQ(TrackDistanceAhead(900.0f, 100.0f, 1000.0f), 200.0f);
  EXPECT_FLOAT_EQ(TrackDistanceAhead(500.0f, 500.0f, 1000.0f), 0.0f);
}

// Puts one car on the ring track with curve signs on, so that each test sets just the curve, the
// speed or the motion. CurveAhead prepares the track and the car, DrawHud does the work, and Signs
// picks the sign's quads out of what was recorded.
class HudSignTest : public HudTest {
 protected:
  void SetUp() override {
    HudTest::SetUp();
    RaceSetup.RaceType = kRaceTypeFreeRide;
    // Curve signs need this flag. The wrong-way test sets it back to 0 to show that its sign does
    // not.
    RaceRules.TypeFlag = 1;
    CarCount = 1;
    // One look-ahead point keeps the base sight distance at a single ring step, so the car's speed
    // decides whether a curve two steps away is due.
    Cars[0].Ai.LookAheadPoints = 1;
  }
  // The car at track point `point` with a curve sign of `code` whose apex lies two points ahead.
  void CurveAhead(int point, int code) {
    TrackPoint& p = Tracks.Points[static_cast<std::size_t>(point)];
    p.CurveKind = static_cast<std::int16_t>(code);
    // The modulo keeps the apex index on the ring for a point near the lap end, which the lap-end
    // test relies on with point 15.
    p.NextCurveApex = static_cast<std::int16_t>((point + 2) % rulestest::kRingPoints);
    // One unit past the point, so that rounding cannot put the car on the segment before it.
    PutOnRing(Cars[0], RingStep() * static_cast<float>(point) + 1.0f);
    // Checks the set-up itself. A failure here returns from this helper alone, and the calling
    // test still goes on.
    ASSERT_EQ(Cars[0].Track.PointIndex, point);
  }
  // The direction sign's quads (drawn with the arrows texture, 128 x 60).
  std::vector<hudtest::QuadCall> Signs() const {
    std::vector<hudtest::QuadCall> out;
    // A full-view sign is recognised by its size and by the width it takes from the texture. The
    // half-size sign of split screen does not match, so tests for it look through rec.Quads
    // themselves.
    for (const auto& q : rec.Quads)
      if (q.W == 128.0f && q.H == 60.0f && q.U1 - q.U0 == 128.0f) out.push_back(q);
    return out;
  }
};

TEST_F(HudSignTest, CurveSignIsDueOnceTheLookAheadReachesItsApex) {
  CurveAhead(3, 2);
  // The apex lies two points (785 units) ahead; one look-ahead point (393)
  // plus 10 x speed reaches it from 39.3 m/s.
  Cars[0].Speed = 38.0f;
  // At 38 m/s the sight distance is 393 + 380 = 773, short of the 785 to the apex. At 40 m/s it is
  // 793, and the sign is due.
  DrawHud();
  EXPECT_EQ(RaceCars[0].SignCode, 0);
  EXPECT_TRUE(Signs().empty());
  Cars[0].Speed = 40.0f;
  DrawHud();
  EXPECT_EQ(RaceCars[0].SignCode, 2);
  // A due sign fades in by two per second, so it is full after half a second. The alpha of 0.1
  // expected below is this first step, which makes the frame time 0.05 s.
  EXPECT_FLOAT_EQ(RaceCars[0].SignFade, 2.0f * RaceFrameTime);
  ASSERT_EQ(Signs().size(), 1u);
  const auto q = Signs()[0];
  EXPECT_EQ(q.U0, 0.0f);
  EXPECT_EQ(q.V0, 60.0f);  // code 2: second sprite of the first column
  EXPECT_FALSE(q.Flip);
  // The alpha is cut to a whole number before the shift: 0.1 x 255 = 25.5 becomes 25, or 0x19,
  // over yellow.
  EXPECT_EQ(q.Colour, static_cast<D3DCOLOR>(static_cast<int>(0.1f * 255.0f)) << 24 | 0xFFFF00u);
  EXPECT_EQ(SignShown, 1);
}

// The size of the code picks the sprite and its sign the mirroring. Codes 1 to 4 go down the first
// column in steps of 60, so code 2 starts at v 60 and code 4 at v 180, and code 5 starts the
// second column at u 128.
TEST_F(HudSignTest, SignDueAcrossTheLapEnd) {
  CurveAhead(15, -5);
  Cars[0].Speed = 40.0f;
  DrawHud();
  EXPECT_EQ(RaceCars[0].SignCode, -5);
  ASSERT_EQ(Signs().size(), 1u);
  EXPECT_EQ(Signs()[0].U0, 128.0f);  // code 5: first sprite of the second column, mirrored
  EXPECT_EQ(Signs()[0].V0, 0.0f);
  EXPECT_TRUE(Signs()[0].Flip);
}

TEST_F(HudSignTest, DueSignMarksTheZonesNearItsKey) {
  CurveAhead(3, 2);
  // The curve point's marker is the key that the zones' ranges are tested against. Zone 0 ends at
  // 295, exactly five below it, and still counts.
  Tracks.Points[3].SectionMarker = 300;
  Tracks.Zones.resize(3);
  Tracks.Zones[0].PointIndex = 290;  // [290, 295]: within 5
  Tracks.Zones[0].Word = 295;
  Tracks.Zones[1].PointIndex = 400;  // far away
  Tracks.Zones[1].Word = 500;
  Tracks.Zones[2].PointIndex = 65000;  // wrapped range, reaches 302
  Tracks.Zones[2].Word = 302;
  Cars[0].Speed = 40.0f;
  DrawHud();
  EXPECT_EQ(Tracks.Zones[0].State, 4u);
  EXPECT_EQ(Tracks.Zones[1].State, 0u);
  EXPECT_EQ(Tracks.Zones[2].State, 4u);
}

TEST_F(HudSignTest, SignFadesOutSlowlyAndKeepsItsCode) {
  CurveAhead(3, 1);
  Cars[0].Speed = 40.0f;
  // Twenty frames of 0.1 would add up to 2, so this also shows that the fade stops at 1.
  for (int i = 0; i < 20; ++i) DrawHud();
  EXPECT_FLOAT_EQ(RaceCars[0].SignFade, 1.0f);
  Tracks.Points[3].CurveKind = 0;  // no sign at this point any more
  DrawHud();
  // Fading out runs at half a unit per second, a quarter of the speed of fading in.
  EXPECT_FLOAT_EQ(RaceCars[0].SignFade, 1.0f - 0.5f * RaceFrameTime);
  // The code outlives its curve because the fading sign still needs to know which sprite to draw.
  EXPECT_EQ(RaceCars[0].SignCode, 1);
  EXPECT_FALSE(Signs().empty());
}

TEST_F(HudSignTest, WrongWayNeedsReversedHeadingAndBackwardMotion) {
  PutOnRing(Cars[0], RingStep() * 4.0f);
  RaceRules.TypeFlag = 0;  // no curve signs: the wrong-way sign shows anyway
  const Triple along = Cars[0].Track.LineOrientation.Forward();
  // Column 2 of the matrix is the car's forward axis. Turning it against the track line gives the
  // reversed heading, and the velocity is set apart from it because the sign needs both.
  Cars[0].Matrix.SetColumn(2, along * -1.0f);
  // Rolling back at 0.9 is too slow to count as driving the wrong way, while the 1.5 below is
  // enough. A car that merely creeps backwards gets no sign.
  Cars[0].Velocity = along * -0.9f;
  DrawHud();
  EXPECT_NE(RaceCars[0].SignCode, 4);
  Cars[0].Velocity = along * -1.5f;
  DrawHud();
  EXPECT_EQ(RaceCars[0].SignCode, 4);
  ASSERT_FALSE(Signs().empty());
  EXPECT_EQ(Signs().back().Colour & 0xFFFFFFu, 0xFF0000u);
  EXPECT_EQ(Signs().back().V0, 180.0f);  // code 4: fourth sprite of the first column
}

// The option hides the curve sign at drawing time. The code is still worked out, so code that
// reads SignCode sees the same value as with signs shown.
TEST_F(HudSignTest, SignOptionTwoShowsOnlyTheWrongWaySign) {
  GameOptions.RacingLineMode = 2;
  CurveAhead(3, 2);
  Cars[0].Speed = 40.0f;
  DrawHud();
  EXPECT_EQ(RaceCars[0].SignCode, 2);
  EXPECT_TRUE(Signs().empty());
}

TEST_F(HudSignTest, SplitScreenSignIsSmallAndHeldCarsShowNone) {
  RaceSetup.SplitScreen = 1;
  CurveAhead(3, 2);
  Cars[0].Speed = 40.0f;
  DrawHud();
  bool small = false;
  for (const auto& q : rec.Quads) small = small || (q.W == 64.0f && q.H == 30.0f);
  EXPECT_TRUE(small);
  // SignShown stays 0 for the small sign, and that lets the turn-back arrow appear beside it in
  // split screen.
  EXPECT_EQ(SignShown, 0);
  rec.Clear();
  // The frame before has already raised the fade. It must start from 0 here to show that a held
  // car's sign does not begin to fade in.
  RaceCars[0].SignFade = 0.0f;
  Cars[0].Status |= kCarStatusHeld;
  DrawHud();
  EXPECT_FLOAT_EQ(RaceCars[0].SignFade, 0.0f);
}

// ---------------------------------------------------------------- time left

TEST(HudTimeLeft, Colours) {
  EXPECT_EQ(TimeLeftColour(0.0f, false), 0xFF902222u);
  EXPECT_EQ(TimeLeftColour(-3.0f, false), 0xFF902222u);
  // Up to ten seconds the colour blinks, and 0 stands for the hidden half. The upper half of a
  // second is visible: 9.5 shows, 9.4 does not, and exactly 10.0 counts as hidden too. Passing
  // true as the second argument keeps the colour on through the hidden half.
  EXPECT_EQ(TimeLeftColour(9.5f, false), 0xFFAAAA22u);
  EXPECT_EQ(TimeLeftColour(9.4f, false), 0u);  // blinking
  EXPECT_EQ(TimeLeftColour(9.4f, true), 0xFFAAAA22u);
  EXPECT_EQ(TimeLeftColour(10.0f, false), 0u);
  EXPECT_EQ(TimeLeftColour(10.01f, false), 0xFF009022u);
}

TEST_F(HudTest, TicksStartAtNineSwitchAtThreeAndStopAtZero) {
  GlobalEffectVolume = 0.5f;
  std::vector<std::pair<float, std::size_t>> marks;
  // Walks the clock down in steps of 0.05 as a race would. Values below zero are raised to 0, so
  // the last calls see a time that has just run out.
  for (float t = 12.0f; t > -0.1f; t -= 0.05f) {
    const std::size_t before = rec.Sounds.size();
    UpdateTimeLeftTicks(std::max(t, 0.0f), TimeLeftColour(std::max(t, 0.0f), false));
    // Keeps the time of each call that made a sound and how many it made. Four sounds come from
    // three calls, because at the switch the slow tick's stop and the fast tick's start fall in
    // the same call.
    if (rec.Sounds.size() != before) marks.push_back({t, rec.Sounds.size() - before});
  }
  ASSERT_EQ(rec.Sounds.size(), 4u);
  EXPECT_EQ(rec.Sounds[0].Kind, 's');
  EXPECT_EQ(rec.Sounds[0].Value, 5);
  // With the effect volume at 0.5, 0.4 fits a factor of 0.8 for the slow tick, and the 0.28 below
  // a factor of 0.56 for the fast one.
  EXPECT_FLOAT_EQ(rec.Sounds[0].Volume, 0.4f);
  EXPECT_EQ(rec.Sounds[1].Kind, 'x');
  EXPECT_EQ(rec.Sounds[2].Kind, 's');
  EXPECT_EQ(rec.Sounds[2].Value, 6);
  EXPECT_FLOAT_EQ(rec.Sounds[2].Volume, 0.28f);
  EXPECT_EQ(rec.Sounds[3].Kind, 'x');
  EXPECT_EQ(rec.Sounds[3].Value, rec.Sounds[1].Value + 1);  // the fast voice
  ASSERT_EQ(marks.size(), 3u);
  // Sound and blinking go together: a tick changes in the visible upper half of a second, so each
  // of the three moments lies between x.5 and the next whole second.
  EXPECT_GE(marks[0].first, 9.5f);  // the first visible moment of second 9
  EXPECT_LT(marks[0].first, 10.0f);
  EXPECT_GE(marks[1].first, 3.5f);
  EXPECT_LT(marks[1].first, 4.0f);
  EXPECT_GE(marks[2].first, 0.5f);
  EXPECT_LT(marks[2].first, 1.0f);
  EXPECT_EQ(TickVoice, -1);
}

TEST_F(HudTest, TickRetriesWhenNoVoiceIsFree) {
  rec.VoicesFree = false;
  UpdateTimeLeftTicks(9.7f, TimeLeftColour(9.7f, false));
  // The second is noted once a voice has really started. If it were noted on a failed start, the
  // next frame would take the tick as already running and stay silent.
  EXPECT_EQ(TickSecond, -1);
  rec.VoicesFree = true;
  UpdateTimeLeftTicks(9.6f, TimeLeftColour(9.6f, false));
  EXPECT_EQ(TickSecond, 9);
  EXPECT_GE(TickVoice, 0);
}

TEST_F(HudTest, TickStopsWhenTheTimeRisesAboveTen) {
  UpdateTimeLeftTicks(9.7f, TimeLeftColour(9.7f, false));
  ASSERT_GE(TickVoice, 0);
  UpdateTimeLeftTicks(12.0f, TimeLeftColour(12.0f, false));
  EXPECT_EQ(TickVoice, -1);
  ASSERT_EQ(rec.Sounds.size(), 2u);
  EXPECT_EQ(rec.Sounds[1].Kind, 'x');
}

// Runs the tick through DrawHud instead of calling it directly. The time of 9.5 s lies in a
// visible half-second under ten, so the very first frame with the box has to start the sound.
class HudTimeLeftBoxTest : public HudTest {
 protected:
  void SetUp() override {
    HudTest::SetUp();
    CarCount = 1;
    RaceSetup.RaceType = kRaceTypeRace;
    RaceSetup.GoalValue[4] = 95;  // 9.5 s before the first lap
  }
  int Starts() const {
    int n = 0;
    for (const auto& s : rec.Sounds) n += s.Kind == 's';
    return n;
  }
};

TEST_F(HudTimeLeftBoxTest, TheBoxStartsTheTick) {
  DrawHud();
  EXPECT_EQ(Starts(), 1);
  EXPECT_GE(TickVoice, 0);
}

TEST_F(HudTimeLeftBoxTest, TickStopsInEveryFrameWithoutTheBox) {
  struct Case {
    const char* Name;
    // A plain function pointer is enough, since the lambdas capture nothing and change globals.
    void (*Arrange)();
  } cases[] = {
      {"menu", [] { MenuOpen = 1; }},
      {"hand-over", [] { ContactHandOver = 1; }},
      {"view mode 5", [] { ViewMode[0] = 5; }},
      {"route path", [] { RoutePath.State = 1; }},
      {"split screen", [] { RaceSetup.SplitScreen = 1; }},
  };
  for (const Case& c : cases) {
    // Undoes all five conditions first, as the one set by the previous row is still in force. The
    // draw that follows must start a tick, or there would be nothing to stop.
    MenuOpen = 0;
    ContactHandOver = 0;
    ViewMode[0] = 1;
    RoutePath.State = 0;
    RaceSetup.SplitScreen = 0;
    rec.Clear();
    DrawHud();
    ASSERT_GE(TickVoice, 0) << c.Name;
    // The voice number is kept because TickVoice is -1 after the stop, and the recorded stop has
    // to name this very voice.
    const int voice = TickVoice;
    c.Arrange();
    DrawHud();
    EXPECT_EQ(TickVoice, -1) << c.Name;
    ASSERT_FALSE(rec.Sounds.empty()) << c.Name;
    EXPECT_EQ(rec.Sounds.back().Kind, 'x') << c.Name;
    EXPECT_EQ(rec.Sounds.back().Value, voice) << c.Name;
  }
  // The route path is global state, so it is cleared once more after the loop.
  RoutePath.State = 0;
}

// A timed mission's box runs on the car's mission clock as the referee
// counts it down: green with a minute left, ticking with under ten seconds.
TEST_F(HudTimeLeftBoxTest, TimedMissionRunsOnTheCarsMissionClock) {
  RaceSetup.MissionTimeLimit = 600;
  Cars[0].Race.CheckpointTime = 60.0f;
  DrawHud();
  EXPECT_EQ(Starts(), 0);
  EXPECT_EQ(TickVoice, -1);
  // The clock jumps from 60 straight to 8.7, so the tick starts in whatever second it finds and
  // does not need to have passed nine.
  Cars[0].Race.CheckpointTime = 8.7f;
  DrawHud();
  EXPECT_EQ(Starts(), 1);
  EXPECT_EQ(TickSecond, 8);
}

TEST_F(HudTimeLeftBoxTest, RaceEndStopsTheTick) {
  DrawHud();
  ASSERT_GE(TickVoice, 0);
  EndHudRace();
  EXPECT_EQ(TickVoice, -1);
  EXPECT_EQ(rec.Sounds.back().Kind, 'x');
}

// ---------------------------------------------------------------- overlays

TEST_F(HudTest, ResetFadeAlphas) {
  // The fade has three stretches. From 2.0 down to 1.25 black grows by 340 per second, so 1.5
  // gives 0.5 x 340 = 170 = 0xAA. From 1.25 to 0.75 the full cover brightens to grey: at 1.0 it is
  // 0.25 x 256 = 0x40. Below 0.75 the grey thins out at the same rate, again 0xAA at 0.5.
  struct Case {
    float Timer;
    bool Drawn;
    D3DCOLOR Colour;
  } cases[] = {
      {0.0f, false, 0},           {2.0f, false, 0},           {2.5f, false, 0},
      {1.9f, true, 0x22000000u},  {1.5f, true, 0xAA000000u},  {1.0f, true, 0xFF404040u},
      {0.76f, true, 0xFF7D7D7Du}, {0.5f, true, 0xAA7F7F7Fu},  {0.1f, true, 0x227F7F7Fu},
  };
  for (const Case& c : cases) {
    rec.Clear();
    Cars[0].Resets.Countdown = c.Timer;
    DrawResetFade();
    ASSERT_EQ(rec.Fills.size(), c.Drawn ? 1u : 0u) << c.Timer;
    if (c.Drawn) { EXPECT_EQ(rec.Fills[0], c.Colour) << c.Timer; }
  }
}

// A launch box's timer flashes the player's view grey in its last second, the
// moment the car is put at its target; a reset's countdown draws no flash.
TEST_F(HudTest, ViewportFlashFollowsTheLaunchBoxTimer) {
  InitTriggerBoxList();
  PlayerOut = 0;
  RaceSetup.TrackNumber = 3;
  Cars[0].Position = Triple(5.0f, 1.0f, 5.0f);
  Cars[0].Resets = CarResetRecord{};
  TriggerBox box = MakeTriggerBox(11, Triple(), Triple(10.0f, 10.0f, 10.0f), 0.0f, -1);
  const float target[3] = {500.0f, 1.0f, 500.0f};  // outside the box
  // A box keeps its data as 32-bit words, so the target's floats go in bit for bit and are not
  // converted to whole numbers.
  for (int i = 0; i < 3; ++i) box.Words[i] = std::bit_cast<std::uint32_t>(target[i]);
  AppendTriggerBox(box);
  ApplyTriggerBoxes(Cars[0]);
  ASSERT_EQ(Cars[0].Resets.LaunchTimer, 2.0f);
  // A quarter is exact in binary, so the timer meets 1.0 and 0 without rounding and the colours
  // can be compared for equality.
  RaceFrameTime = 0.25f;
  std::vector<D3DCOLOR> flashes;
  for (int step = 0; step < 10; ++step) {
    // The timer is moved on before each draw, so the first flash sampled belongs to 1.75 and not
    // to 2.0. In the last second the alpha is the timer times 255, cut to a whole number: 0.75
    // gives 191 = 0xBF.
    UpdateTimedCarResets();
    rec.Clear();
    DrawViewportFlash();
    // A 0 stands for a frame without a fill, which keeps the list at one entry per step.
    flashes.push_back(rec.Fills.empty() ? 0u : rec.Fills[0]);
  }
  FreeTriggerBoxes();
  // Timer 1.75, 1.5, 1.25: none; 1.0, 0.75, 0.5, 0.25: grey, fading; 0: none.
  const std::vector<D3DCOLOR> expected = {0u,          0u,          0u,          0xFF7F7F7Fu, 0xBF7F7F7Fu,
                                          0x7F7F7F7Fu, 0x3F7F7F7Fu, 0u,          0u,          0u};
  EXPECT_EQ(flashes, expected);
  // A reset's countdown in the same range draws no flash.
  rec.Clear();
  Cars[0].Resets.Countdown = 0.5f;
  DrawViewportFlash();
  EXPECT_TRUE(rec.Fills.empty());
  Cars[0].Resets.Countdown = 0.0f;
  // Only for the player's car.
  cam.CarIndex = 1;  // a computer car
  Cars[1].Resets.LaunchTimer = 0.5f;
  DrawViewportFlash();
  EXPECT_TRUE(rec.Fills.empty());
  Cars[1].Resets.LaunchTimer = 0.0f;
}

// The dip's cover peaks at 1.0 and falls off evenly to both sides, so 1.5 and 0.5 both give 0x7F.
// Each call draws with the timer as it stands and then takes the frame time off, which is why the
// 1.5 set by hand is seen as 1.0 by the next call.
TEST_F(HudTest, BlackDipFadesInAndOutAndClearsTheRouteOnce) {
  RaceFrameTime = 0.5f;
  RaceCars[0].SwitchFade = 2.5f;
  // The guard must be down for the dip to clear the route path. The path goes at full black, where
  // the change cannot be seen.
  RouteClearGuard = 0;
  RoutePath.State = 1;
  DrawBlackDip();  // above 2: only time passes
  EXPECT_TRUE(rec.Fills.empty());
  EXPECT_FLOAT_EQ(RaceCars[0].SwitchFade, 2.0f);
  RaceCars[0].SwitchFade = 1.5f;
  DrawBlackDip();
  ASSERT_EQ(rec.Fills.size(), 1u);
  EXPECT_EQ(rec.Fills[0], 0x7F000000u);
  EXPECT_EQ(RoutePath.State, 1);
  DrawBlackDip();  // 1.0: the route path goes
  ASSERT_EQ(rec.Fills.size(), 2u);
  EXPECT_EQ(rec.Fills[1], 0xFF000000u);
  EXPECT_EQ(RoutePath.State, 0);
  DrawBlackDip();  // 0.5
  EXPECT_EQ(rec.Fills[2], 0x7F000000u);
  DrawBlackDip();  // 0: over, the guard is cleared
  EXPECT_EQ(rec.Fills.size(), 3u);
  EXPECT_FLOAT_EQ(RaceCars[0].SwitchFade, 0.0f);
  EXPECT_EQ(RouteClearGuard, 0);
}

TEST_F(HudTest, StartDipLeavesTheRoutePathAlone) {
  // The reset sets the fade to 1.0 and raises the guard, so this dip passes its darkest point
  // without touching the path.
  ResetHudState();
  RoutePath.State = 1;
  RaceFrameTime = 0.25f;
  for (int i = 0; i < 5; ++i) DrawBlackDip();
  EXPECT_EQ(RoutePath.State, 1);
  // The calls see 1.0, 0.75, 0.5, 0.25 and 0, and the last of them draws nothing.
  EXPECT_EQ(rec.Fills.size(), 4u);
  RoutePath.State = 0;
}

// The timer runs down from 10, with a fade in its first and last 1.5. A board fading out is turned
// round at the same strength, t to 10 - t, so 1.0 becomes 9.0. One in full view goes back to 8.5,
// and one still fading in keeps its time. Exactly 1.5 stays as it is.
TEST(HudPlaceBoard, RestartFade) {
  struct Case {
    float Before, After;
  } cases[] = {{0.0f, 10.0f}, {1.0f, 9.0f}, {1.5f, 1.5f}, {1.6f, 8.5f}, {5.0f, 8.5f}, {8.5f, 8.5f}, {9.0f, 9.0f}};
  for (const Case& c : cases) {
    PlaceBoardTimer = c.Before;
    RestartPlaceBoardFade();
    EXPECT_FLOAT_EQ(PlaceBoardTimer, c.After) << c.Before;
  }
  // This test has no fixture to put the global timer back.
  PlaceBoardTimer = 0.0f;
}

TEST_F(HudTest, ResetHudStateClearsTheDisplay) {
  RaceCars[2].CountdownState = 3;
  RaceCars[2].SwitchFade = 0.0f;
  Cars[1].Resets.MessageTime = 2.0f;
  PlaceBoardTimer = 4.0f;
  CloseOpponent = 1;
  NearestOpponent = 2;
  CheckpointMarkerShown = 1;
  FakeDisplayActive = 1;
  RouteClearGuard = 0;
  ResetHudState();
  EXPECT_EQ(FakeDisplayActive, 1);  // asked for by the set-up, kept through the start
  EXPECT_EQ(RaceCars[2].CountdownState, -1);
  // 1.0 is the darkest point of the black dip, so a race opens by fading up from black.
  EXPECT_FLOAT_EQ(RaceCars[2].SwitchFade, 1.0f);
  EXPECT_FLOAT_EQ(Cars[1].Resets.MessageTime, 0.0f);
  EXPECT_FLOAT_EQ(PlaceBoardTimer, 0.0f);
  EXPECT_EQ(CloseOpponent, 0);
  // -1 means no opponent, since 0 is a valid car index.
  EXPECT_EQ(NearestOpponent, -1);
  EXPECT_EQ(CheckpointMarkerShown, 0);
  EXPECT_EQ(RouteClearGuard, 1);
}

// ---------------------------------------------------------------- timers

class HudTimerTest : public HudTest {
 protected:
  void SetUp() override {
    HudTest::SetUp();
    CarCount = 1;
    RaceSetup.RaceType = kRaceTypeRace;
  }
  // The turn-back arrow's quads (u 128..256, v 120..180 of the arrows).
  int TurnBackArrows() const {
    int n = 0;
    // Matches the texture rectangle and not the drawn size, so the smaller arrow of split screen
    // is counted as well.
    for (const auto& q : rec.Quads) n += q.U0 == 128.0f && q.V0 == 120.0f && q.U1 == 256.0f && q.V1 == 180.0f;
    return n;
  }
};

TEST_F(HudTimerTest, LapFlashTimerRunsOnlyWhileItsBoxShows) {
  Cars[0].Race.LastLapTimer = 2.3f;
  DrawHud();
  EXPECT_FLOAT_EQ(Cars[0].Race.LastLapTimer, 2.3f - RaceFrameTime);
  RaceSetup.SplitScreen = 1;  // no lap flash in split screen
  DrawHud();
  // The timer stands still while its box is hidden, so the flash still has its remaining time when
  // the box comes back.
  EXPECT_FLOAT_EQ(Cars[0].Race.LastLapTimer, 2.3f - RaceFrameTime);
}

// The fraction of the timer decides: 1.7 lies in the visible upper half of its second, 1.3 in the
// hidden lower half. The timer runs on in both.
TEST_F(HudTimerTest, TurnBackArrowBlinksOncePerSecond) {
  RaceCars[0].TurnBackTimer = 1.7f;
  DrawHud();
  EXPECT_EQ(TurnBackArrows(), 1);
  EXPECT_FLOAT_EQ(RaceCars[0].TurnBackTimer, 1.7f - RaceFrameTime);
  rec.Clear();
  RaceCars[0].TurnBackTimer = 1.3f;
  DrawHud();
  EXPECT_EQ(TurnBackArrows(), 0);
  EXPECT_FLOAT_EQ(RaceCars[0].TurnBackTimer, 1.3f - RaceFrameTime);
}

TEST_F(HudTimerTest, TurnBackArrowGivesWayToTheSign) {
  RaceCars[0].TurnBackTimer = 1.7f;
  // Facing backwards and rolling back: the wrong-way sign takes the place.
  PutOnRing(Cars[0], RingStep() * 4.0f);
  const Triple along = Cars[0].Track.LineOrientation.Forward();
  Cars[0].Matrix.SetColumn(2, along * -1.0f);
  Cars[0].Velocity = along * -3.0f;
  DrawHud();
  EXPECT_EQ(SignShown, 1);
  EXPECT_EQ(TurnBackArrows(), 0);
  // In split screen the small arrow shows anyway.
  rec.Clear();
  RaceSetup.SplitScreen = 1;
  RaceCars[0].TurnBackTimer = 1.7f;
  DrawHud();
  EXPECT_EQ(TurnBackArrows(), 1);
}

// ---------------------------------------------------------------- cheats

class HudCheatTest : public HudTest {
 protected:
  void SetUp() override {
    HudTest::SetUp();
    // The crash cheat writes into the global tuning, so the values are saved before a test and put
    // back after it, whatever the test typed.
    saved_ = TuningRaceValues;
    ResetCheatKeys();
  }
  void TearDown() override {
    ResetCheatKeys();
    TuningRaceValues = saved_;
    HudTest::TearDown();
  }
  // Types a cheat's keys as the race keys offer them: mission, third,
  // second and first sequence, up to the first that completes.
  static void Type(int cheat) {
    const CheatSequence& q = CheatSequenceOf(cheat);
    // Each key is offered to the four sequences in turn. A key that completes one is not passed on
    // to the rest, so a single key cannot complete two cheats.
    for (int i = 0; i < q.Length; ++i)
      for (int s : {kMissionCheat, kCrashCheat, kBoostCheat, kResetCheat})
        if (MatchCheatKey(s, s, q.Keys[i].Key)) break;
  }
  static void ExpectDefaultTuning(const char* when) {
    EXPECT_FLOAT_EQ(TuningRaceValues.ExplosionStrength, 25.0f) << when;
    EXPECT_FLOAT_EQ(TuningRaceValues.ShockWaveRange, 12.0f) << when;
    EXPECT_FLOAT_EQ(TuningRaceValues.ShockWaveStrength, 40.0f) << when;
  }
  static void ExpectCheatedTuning(const char* when) {
    EXPECT_FLOAT_EQ(TuningRaceValues.ExplosionStrength, 10.0f) << when;
    EXPECT_FLOAT_EQ(TuningRaceValues.ShockWaveRange, 55.0f) << when;
    EXPECT_FLOAT_EQ(TuningRaceValues.ShockWaveStrength, 75.0f) << when;
  }
  TuningRaceValuesRecord saved_;
};

// Each typed cheat changes its own thing and nothing else.
TEST_F(HudCheatTest, EachTypedCheatHasItsOwnEffect) {
  RaceSetup.TargetMission = 1;
  for (int cheat : {kResetCheat, kBoostCheat, kCrashCheat, kMissionCheat}) {
    RaceRules = RaceRulesState{};
    ResetCheatKeys();
    RaceSetup.BoostEnabled = 0;
    RaceSetup.BoostAmount = 0.0f;
    // Also clears the refill timer, which the boost cheat's pass leaves running and the next pass
    // would otherwise take for its own.
    Cars[0].Race = CarRaceFields{};
    Type(cheat);
    // A flag of 1 means typed but not yet applied. ApplyEnteredCheats turns it into 2, which
    // stands for confirmed and keeps the effect from being applied again.
    for (int c = 0; c < kCheatCount; ++c) EXPECT_EQ(CheatFlags[c], c == cheat ? 1 : 0) << cheat << " flag " << c;
    ApplyEnteredCheats();
    EXPECT_EQ(CheatFlags[cheat], 2) << cheat;
    EXPECT_TRUE(CheatOn(cheat)) << cheat;
    EXPECT_EQ(RaceSetup.BoostEnabled, cheat == kBoostCheat ? 1 : 0) << cheat;
    EXPECT_EQ(Cars[0].Race.BoostRefillTimer > 0.0f, cheat == kBoostCheat) << cheat;
    const bool crash = TuningRaceValues.ExplosionStrength == 10.0f;
    EXPECT_EQ(crash, cheat == kCrashCheat) << cheat;
    // Puts the tuning back before the next pass, or the mission cheat, which comes after the crash
    // cheat, would seem to have changed it.
    UndoCrashCheat();
  }
}

TEST_F(HudCheatTest, CrashCheatTunesOnceAndIsUndoneAtTheEnd) {
  Type(kCrashCheat);
  ApplyEnteredCheats();
  EXPECT_EQ(CheatFlags[kCrashCheat], 2);
  ExpectCheatedTuning("confirmed");
  // Confirmed once: a later frame leaves the values alone.
  TuningRaceValues.ExplosionStrength = 11.0f;
  ApplyEnteredCheats();
  EXPECT_FLOAT_EQ(TuningRaceValues.ExplosionStrength, 11.0f);
  EndHudRace();
  ExpectDefaultTuning("race end");
}

// A restart and the next race start from the tuning before the cheat, also
// when the cheat is typed again in between.
TEST_F(HudCheatTest, RestartAndNextRacePutTheTuningBack) {
  Type(kCrashCheat);
  ApplyEnteredCheats();
  ExpectCheatedTuning("first race");
  // A restart: the race start's reset and the display's.
  RaceRules = RaceRulesState{};
  ResetCheatKeys();
  ResetHudState();
  ExpectDefaultTuning("restart");
  Type(kCrashCheat);
  ApplyEnteredCheats();
  ExpectCheatedTuning("typed again");
  // The race's end, then the next race's start.
  EndHudRace();
  RaceRules = RaceRulesState{};
  ResetCheatKeys();
  ResetHudState();
  ExpectDefaultTuning("next race");
  // A frame after the reset must not bring the cheat back, which shows that its flag went together
  // with the tuning.
  ApplyEnteredCheats();
  ExpectDefaultTuning("next race's frame");
}

// The second cheat refills the human cars' boost as a lap refill does.
TEST_F(HudCheatTest, BoostCheatFillsTheHumanCarsBoostOnce) {
  RaceSetup.BoostEnabled = 0;
  RaceSetup.BoostAmount = 0.0f;
  Cars[0].BoostReserve = 0.25f;
  Cars[1].BoostReserve = 0.25f;
  Type(kBoostCheat);
  ApplyEnteredCheats();
  EXPECT_EQ(CheatFlags[kBoostCheat], 2);
  EXPECT_EQ(RaceSetup.BoostEnabled, 1);
  EXPECT_FLOAT_EQ(RaceSetup.BoostAmount, 1.0f);
  EXPECT_FLOAT_EQ(Cars[0].Race.BoostRefillTimer, 2.0f);
  // The pending amount is what is missing to a full reserve: 1.0 - 0.25 = 0.75, fed in while the
  // two-second timer runs.
  EXPECT_FLOAT_EQ(Cars[0].Race.BoostPending, 0.75f);
  EXPECT_EQ(Cars[1].Race.BoostRefillTimer, 0.0f);  // computer driven
  // Sixty frames of 0.05 s make three seconds, longer than the two-second refill, so the extra
  // calls also show that the reserve stops at 1.0.
  for (int k = 0; k < 60; ++k) UpdateBoostRefill(Cars[0]);
  EXPECT_FLOAT_EQ(Cars[0].BoostReserve, 1.0f);
  EXPECT_FLOAT_EQ(Cars[1].BoostReserve, 0.25f);
  // Confirmed once: a later frame starts no second refill.
  Cars[0].BoostReserve = 0.5f;
  ApplyEnteredCheats();
  EXPECT_EQ(Cars[0].Race.BoostRefillTimer, 0.0f);
}

// A cheat takes effect as its last key is typed, also in the rear view,
// where the heads-up display draws nothing: the race keys apply it.
TEST_F(HudCheatTest, TheRaceKeysApplyTheCheatsInTheRearView) {
  CarCount = 2;
  RaceSetup.TargetMission = 1;
  RaceSetup.BoostEnabled = 0;
  RaceSetup.BoostAmount = 0.0f;
  ViewMode[0] = kViewRear;
  // Feeds the keys through the window's input as a running game would. DrawHud follows each one,
  // so a frame of the display takes place without drawing any text.
  auto typeKeys = [](int cheat) {
    const CheatSequence& q = CheatSequenceOf(cheat);
    for (int i = 0; i < q.Length; ++i) {
      // Going through unsigned char keeps a key above 127 from turning negative.
      WindowInput.CharCode = static_cast<unsigned char>(q.Keys[i].Key);
      RaceKeys();
      DrawHud();
    }
    // Without this the last key would still be waiting for the next reader of the input.
    WindowInput.CharCode = 0;
  };
  for (int cheat : {kMissionCheat, kResetCheat, kBoostCheat, kCrashCheat}) typeKeys(cheat);
  for (int cheat = 0; cheat < kCheatCount; ++cheat) EXPECT_EQ(CheatFlags[cheat], 2) << cheat;
  EXPECT_EQ(RaceSetup.BoostEnabled, 1);
  EXPECT_FLOAT_EQ(Cars[0].Race.BoostRefillTimer, 2.0f);
  ExpectCheatedTuning("crash cheat");
  EXPECT_TRUE(rec.Texts.empty()) << "nothing of the display in the rear view";
  ViewMode[0] = kViewChaseNear;
}

}  // namespace
