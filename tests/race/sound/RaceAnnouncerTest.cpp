// Which phrase the radio voice picks from the event bits, in which order,
// and what the bits look like afterwards, with a speech player that records
// every request and refuses some.
#include "race/RaceFrame.h"
#include "race/RaceSession.h"
#include "race/RaceSetup.h"
#include "race/state/RaceState.h"
#include "race/drivers/CarResets.h"
#include "race/rules/RaceRules.h"
#include "race/sound/RaceSound.h"
#include "system/GameRandom.h"
#include "vehicles/Cars.h"
#include "world/Tracks.h"

#include <gtest/gtest.h>

#include <set>
#include <vector>

namespace {

std::vector<int> g_asked;  // every phrase asked for
std::vector<int> g_said;   // the ones not refused
bool g_refuseAll = false;
// Like the game's speech: nothing while the gap between phrases runs.
bool g_useGap = false;

int FakeSpeech(int phrase, CarRecord&) {
  g_asked.push_back(phrase);
  if (g_refuseAll || (g_useGap && SpeechGap > 0.0f)) return 0;
  g_said.push_back(phrase);
  if (g_useGap) SpeechGap = 15.0f;
  return 1;
}

class Announcer : public ::testing::Test {
 protected:
  void SetUp() override {
    savedSetup_ = RaceSetup;
    Reset();
  }
  // Every announcer input back to a quiet two-car mission race.
  void Reset() {
    AnnouncerSpeech = FakeSpeech;
    g_asked.clear();
    g_said.clear();
    g_refuseAll = g_useGap = false;
    RaceSetup = RaceSetupRecord{};
    RaceSetup.SoundFlag = 1;
    RaceSetup.TargetMission = 1;
    RaceSetup.RacerCount = 2;
    for (int i = 0; i < kMaxRacers; ++i) RaceSetup.Racers[i].StartPosition = i + 1;
    CarCount = 2;
    CurrentRaceType = 1;
    PlayerCarIndex = CameraCarIndex = 0;
    MenuOpen = 0;
    RaceFrameTime = 0.02f;
    RaceAnnouncements = 0;
    AnnouncedOnce = 0;
    for (auto& s : DestroyAnnounceState) s = 0;
    ChatterTimer = 20.0f;
    SpeechGap = 0.0f;
    RaceRules.SpeedTrapPassed = 0;
    for (SpeechPhraseRecord& p : SpeechPhrases) p = SpeechPhraseRecord{};
    for (int i = 0; i < kMaxCars; ++i) {
      CarRecord& car = Cars[i];
      car.Status = 0;
      car.Race = CarRaceFields{};
      car.Race.Place = i + 1;
      car.Track = TrackPosition{};
      car.Track.LineDistance = 5000.0f * static_cast<float>(i);  // far apart
      car.Speed = 0.0f;
      car.Damage = 0.0f;
      car.Wear = CarWear{};
    }
    Tracks.Closed = false;
    SetGameRandomState(4711);
  }
  void TearDown() override {
    AnnouncerSpeech = PlaySpeech;
    RaceSetup = savedSetup_;
    RaceAnnouncements = 0;
    AnnouncedOnce = 0;
    CarCount = 0;
    Tracks = TrackState{};
  }
  RaceSetupRecord savedSetup_;
};

struct RuleCase {
  const char* name;
  int raceType;
  std::uint32_t bitsIn, onceIn;
  bool fox;  // the player is the fox (start position 1) in a fox hunt
  std::set<int> phrases;  // the phrase asked for is one of these; empty: none
  std::uint32_t bitsOut, onceOut;
};

TEST_F(Announcer, RulesInOrder) {
  const RuleCase cases[] = {
      {"traffic hit", 1, 0x2, 0, false, {2}, 0, 0},
      {"traffic hit before the damage limit", 1, 0x2 | 0x8000, 0, false, {2}, 0x8000, 0},
      {"damage limit once", 1, 0x8000, 0, false, {30}, 0x8000, 0x8000},
      {"damage limit said before", 1, 0x8000, 0x8000, false, {}, 0x8000, 0x8000},
      {"mission lost", 1, 0x10000, 0, false, {31, 46}, 0x10000, 0x10000},
      {"damage before mission lost", 1, 0x8000 | 0x10000, 0, false, {30}, 0x18000, 0x8000},
      {"stuck in traffic", 1, 0x100000, 0, false, {38}, 0, 0},
      {"queue before crash", 1, 0x200000 | 0x800000, 0, false, {39}, 0x800000, 0},
      {"crash kind 1", 1, 0x800000, 0, false, {47, 48, 49, 50}, 0, 0},
      {"crash kind 2", 1, 0x1000000, 0, false, {51, 52}, 0, 0},
      {"crash kind 3", 1, 0x2000000, 0, false, {53, 54, 55}, 0, 0},
      {"no traffic hit in a fox hunt", 8, 0x2, 0, true, {}, 0x2, 0},
      {"the fox hears no crash", 8, 0x800000, 0, true, {}, 0x800000, 0},
      {"waypoint held", 3, 0x4, 0, false, {3, 4, 5}, 0, 0},
      {"waypoint touched", 3, 0x20, 0, false, {13}, 0, 0},
      {"hunter in first place", 8, 0x8, 0, false, {10}, 0, 0},
      {"car hand-over needs the contact switch", 16, 0x2000, 0, false, {}, 0x2000, 0},
      {"crash kind before race type", 3, 0x4 | 0x1000000, 0, false, {51, 52}, 0x4, 0},
      {"collision without siren in destroy", 13, 0x400, 0, false, {18}, 0x400, 0x400},
      {"speed race in the goal", 17, 0, 0, false, {42}, 0x400000, 0},
      {"nearby bit cleared when nobody is near", 1, 0x1, 0, false, {}, 0, 0},
  };
  for (const RuleCase& c : cases) {
    SCOPED_TRACE(c.name);
    Reset();
    CurrentRaceType = c.raceType;
    RaceAnnouncements = c.bitsIn;
    AnnouncedOnce = c.onceIn;
    RaceSetup.Racers[0].StartPosition = c.fox ? 1 : 2;
    if (c.raceType == 3) Tracks.Checkpoints.resize(5);
    if (c.raceType == 17) {
      RaceRules.SpeedTrapPassed = 1;  // the referee's verdict at the trap
      RaceSetup.SpeedThreshold = 100.0f;
    }
    UpdateRaceAnnouncer();
    if (c.phrases.empty()) {
      EXPECT_TRUE(g_asked.empty()) << g_asked.front();
    } else {
      ASSERT_EQ(g_asked.size(), 1u);
      EXPECT_TRUE(c.phrases.count(g_asked[0])) << g_asked[0];
    }
    EXPECT_EQ(RaceAnnouncements, c.bitsOut);
    EXPECT_EQ(AnnouncedOnce, c.onceOut);
  }
}

// The contact mission speaks of the stop timer the referee keeps on the
// player's car: 23 when it starts, 24 when it falls back to 0.
TEST_F(Announcer, ContactMissionFollowsThePlayersStopTimer) {
  CurrentRaceType = 16;
  RaceSetup.MissionSwitches[3] = 1;
  Cars[0].Race.StopTimer = 0.5f;
  UpdateRaceAnnouncer();
  EXPECT_EQ(g_asked, std::vector<int>{23});
  Cars[0].Race.StopTimer = 0.0f;
  UpdateRaceAnnouncer();
  EXPECT_EQ(g_asked, (std::vector<int>{23, 24}));
}

TEST_F(Announcer, RefusedPhrasesChangeTheBitsAllTheSame) {
  g_refuseAll = true;
  RaceAnnouncements = 0x2 | 0x800000;
  UpdateRaceAnnouncer();
  EXPECT_EQ(g_asked, std::vector<int>{2});
  EXPECT_EQ(RaceAnnouncements, 0x800000u);
  UpdateRaceAnnouncer();
  EXPECT_EQ(RaceAnnouncements, 0u);
  EXPECT_EQ(g_asked.size(), 2u);
  EXPECT_TRUE(g_said.empty());
}

TEST_F(Announcer, NearbyCarIsAnnouncedOnceAndOnlyAhead) {
  Cars[1].Track.LineDistance = 1500.0f;  // 1500 ahead
  UpdateRaceAnnouncer();
  EXPECT_EQ(g_asked, std::vector<int>{1});
  EXPECT_EQ(RaceAnnouncements, 0x1u);
  UpdateRaceAnnouncer();
  EXPECT_EQ(g_asked.size(), 1u);
  // Gone away and back, now behind: the bit is set, nothing is said.
  Cars[1].Track.LineDistance = 4000.0f;
  UpdateRaceAnnouncer();
  EXPECT_EQ(RaceAnnouncements, 0u);
  Cars[0].Track.LineDistance = 3000.0f;
  Cars[1].Track.LineDistance = 2500.0f;
  UpdateRaceAnnouncer();
  EXPECT_EQ(RaceAnnouncements, 0x1u);
  EXPECT_EQ(g_asked.size(), 1u);
  // While phrase 1 cools down the bit is left alone.
  RaceAnnouncements = 0;
  SpeechPhrases[1].Left = 5.0f;
  UpdateRaceAnnouncer();
  EXPECT_EQ(RaceAnnouncements, 0u);
}

TEST_F(Announcer, ClosedTrackCountsACarAcrossTheLineByItsGap) {
  Tracks.Closed = true;
  Tracks.PointCount = 4;
  Tracks.Points.resize(5);
  for (int k = 0; k <= 4; ++k) Tracks.Points[k].LineDistance = 250.0f * static_cast<float>(k);  // span 1000
  Cars[0].Track.LineDistance = 990.0f;
  Cars[0].Race.LapCounting = 1;
  Cars[1].Track.LineDistance = 0.0f;
  Cars[1].Race.LapCounting = 2;
  UpdateRaceAnnouncer();
  EXPECT_EQ(g_asked, std::vector<int>{1});  // 10 units ahead, not 990 behind
  // The same car a lap down, just behind the line: behind, nothing said.
  Reset();
  Tracks.Closed = true;
  Cars[0].Track.LineDistance = 5.0f;
  Cars[0].Race.LapCounting = 2;
  Cars[1].Track.LineDistance = 995.0f;
  Cars[1].Race.LapCounting = 1;
  UpdateRaceAnnouncer();
  EXPECT_TRUE(g_asked.empty());
  EXPECT_EQ(RaceAnnouncements, 0x1u);
}

// A stop mission: the target 50 units ahead of the leading player.
class StopMission : public Announcer {
 protected:
  void SetUp() override {
    Announcer::SetUp();
    CurrentRaceType = 15;
    RaceSetup.MissionSpeedLimit = 33.3f;
    Cars[1].Track.LineDistance = 50.0f;
    SpeechPhrases[1].Left = 1e6f;  // the nearby-car phrase stays out of the way
  }
};

TEST_F(StopMission, LadderFiresOnceEachAsTheTargetSlows) {
  for (float v = 30.0f; v >= 0.0f; v -= 0.25f) {
    Cars[1].Speed = v;
    UpdateRaceAnnouncer();
  }
  EXPECT_EQ(g_asked, (std::vector<int>{14, 15, 16}));
  EXPECT_EQ(RaceAnnouncements, 0x1C0u);
  Cars[1].Race.OutOfRace = 1;
  UpdateRaceAnnouncer();
  UpdateRaceAnnouncer();
  EXPECT_EQ(g_asked, (std::vector<int>{14, 15, 16, 17}));
  EXPECT_EQ(RaceAnnouncements, 0x3C0u);
  // Moving away clears the ladder for the next approach.
  Cars[1].Track.LineDistance = 150.0f;
  UpdateRaceAnnouncer();
  EXPECT_EQ(RaceAnnouncements, 0u);
}

TEST_F(StopMission, SuddenStopFiresOnlyTheLowestRung) {
  Cars[1].Speed = 5.0f;
  for (int f = 0; f < 10; ++f) UpdateRaceAnnouncer();
  EXPECT_EQ(g_asked, std::vector<int>{16});
  EXPECT_EQ(RaceAnnouncements, 0x1C0u);
}

TEST_F(StopMission, NotFirstClearsTheLadder) {
  Cars[1].Speed = 20.0f;
  UpdateRaceAnnouncer();
  EXPECT_EQ(RaceAnnouncements, 0x40u);
  Cars[0].Race.Place = 2;
  UpdateRaceAnnouncer();
  EXPECT_EQ(RaceAnnouncements, 0u);
}

TEST_F(Announcer, TimeWarningsWithARefusedPhrase) {
  g_useGap = true;
  RaceSetup.MissionTimeLimit = 600;
  // The mission time left as the referee counts it down.
  float& left = Cars[0].Race.CheckpointTime;
  left = 20.0f;
  RaceFrameTime = 0.1f;
  for (int f = 0; f < 250 && left > -1.0f; ++f) {
    UpdateRaceAnnouncer();
    left -= RaceFrameTime;
  }
  EXPECT_EQ(g_asked, (std::vector<int>{32, 33, 34}));
  EXPECT_EQ(g_said, (std::vector<int>{32, 34}));  // 33 came inside the 15 s gap
  EXPECT_EQ(RaceAnnouncements & 0xE0000u, 0xE0000u);
}

// A timed mission starts with its whole time on the player car's clock: no
// warning until 35 s are left.
TEST_F(Announcer, NoTimeWarningAtTheStartOfATimedMission) {
  RaceSetup.MissionTimeLimit = 600;
  Cars[0].Race.CheckpointTime = 60.0f;  // as the race start sets it
  ChatterTimer = 1e6f;
  for (int f = 0; f < 10; ++f) UpdateRaceAnnouncer();
  EXPECT_TRUE(g_asked.empty());
  EXPECT_EQ(RaceAnnouncements & 0xE0000u, 0u);
  Cars[0].Race.CheckpointTime = 34.9f;
  UpdateRaceAnnouncer();
  EXPECT_EQ(g_asked, (std::vector<int>{32}));
}

TEST_F(Announcer, ChatterEveryFiftyToSixtySeconds) {
  CarCount = 3;
  Cars[2].Track.LineDistance = 10000.0f;
  ChatterTimer = 0.01f;
  UpdateRaceAnnouncer();
  ASSERT_EQ(g_asked.size(), 1u);
  EXPECT_GE(g_asked[0], 35);
  EXPECT_LE(g_asked[0], 37);
  EXPECT_GE(ChatterTimer, 50.0f);
  EXPECT_LT(ChatterTimer, 60.0f);
}

TEST_F(Announcer, DestroyMissionFollowsTheDamage) {
  CurrentRaceType = 13;
  CarCount = 3;
  RaceSetup.RacerCount = 3;
  ChatterTimer = 1e6f;
  Cars[2].Track.LineDistance = 10000.0f;
  // The overall damage, not the body's share: an engine worn to 95 with a
  // whole body counts.
  Cars[2].Wear.Overall = 95.0f;  // jumps past 50 and 90: one rung per frame
  for (int f = 0; f < 4; ++f) UpdateRaceAnnouncer();
  EXPECT_EQ(g_asked, (std::vector<int>{19, 20}));
  EXPECT_EQ(DestroyAnnounceState[2], 2);
  Cars[0].Damage = 80.0f;  // the body channel alone says nothing
  UpdateRaceAnnouncer();
  EXPECT_EQ(g_asked.size(), 2u);
  Cars[0].Wear.Overall = 55.0f;
  UpdateRaceAnnouncer();
  ASSERT_EQ(g_asked.size(), 3u);
  EXPECT_TRUE(g_asked[2] == 27 || g_asked[2] == 45) << g_asked[2];
  EXPECT_EQ(DestroyAnnounceState[0], 1);
}

TEST_F(Announcer, SpeedRaceWarnsBelowTheThreshold) {
  CurrentRaceType = 17;
  RaceSetup.SpeedThreshold = 100.0f;
  struct Case {
    float kmh;
    int phrase;
  } cases[] = {{90.0f, 40}, {104.0f, 41}, {111.0f, -1}};
  for (const Case& c : cases) {
    g_asked.clear();
    Cars[0].Speed = c.kmh / 3.6f;
    UpdateRaceAnnouncer();
    if (c.phrase < 0)
      EXPECT_TRUE(g_asked.empty()) << c.kmh;
    else
      EXPECT_EQ(g_asked, std::vector<int>{c.phrase}) << c.kmh;
  }
}

TEST_F(Announcer, SilentOutsideTargetMissionsAndAfterTheFinish) {
  const std::uint32_t all = 0x3FFFFFEu;
  RaceSetup.TargetMission = 0;
  RaceAnnouncements = all;
  Cars[1].Track.LineDistance = 10.0f;
  ChatterTimer = 0.0f;
  for (int f = 0; f < 10; ++f) UpdateRaceAnnouncer();
  EXPECT_TRUE(g_asked.empty());
  EXPECT_EQ(RaceAnnouncements, all);
  RaceSetup.TargetMission = 1;
  Cars[0].Status = kCarStatusFinished;
  UpdateRaceAnnouncer();
  EXPECT_TRUE(g_asked.empty());
  Cars[0].Status = 0;
  UpdateRaceAnnouncer();
  EXPECT_EQ(g_asked.size(), 1u);
}

}  // namespace
