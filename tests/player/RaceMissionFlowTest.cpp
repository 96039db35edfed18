// The mission races of the sample front end, each chosen on the single race
// page and run to its end page with the player's car driven by a scripted
// driver through the keyboard's port: "TrackCheckPoint" (the gates of the
// circuit against the clock), "WayPoints" (the circuit's waypoints one after
// another), "KORace" (the last car leaves at the end of each lap but the
// last), "Destroy" (the opponents are to be wrecked) and the sample game's
// timed mission ("Mission", row 1 of the mission table: the circuit once in
// 1:45). Each ends on the results page, every racer placed once, and
// Back leads to the main menu. The destruction race shows markers over the
// opponents once the lights have released the cars, and none while they
// wait, also after a restart from the in-race menu.
// Pictures: build/test/pictures/race-mission-<mode>.tga (the mode word in
// lower case), halfway through each race; race-opponent-markers-before-lights
// and race-opponent-markers at the destruction race's start.
#include "RaceFlowSupport.h"
#include "HudTextTap.h"
#include "ModelDrawTap.h"
#include "platform/D3D9Hooks.h"
#include "vehicles/RoutePath.h"

#include "race/state/CheckpointTable.h"
#include "race/rules/RaceRules.h"
#include "race/rules/Referee.h"
#include "race/hud/HudBoxes.h"
#include "race/sound/RaceSound.h"
#include "sound/SoundSys.h"
#include "race/drivers/CarResets.h"
#include "system/GameRandom.h"
#include "vehicles/DriveForces.h"
#include "world/StreetNetwork.h"
#include "race/RaceCameras.h"
#include "race/state/RaceModels.h"
#include "system/Camera.h"
#include "vehicles/OpponentMarkers.h"

#include <cctype>
#include <cstring>
#include <functional>
#include <set>

namespace {

using namespace raceflow;

constexpr DWORD kRaceFrameMs = 50;
constexpr std::uint32_t kMissionGameRandomSeed = 0x3a7c5u;
constexpr std::uint32_t kMissionTrafficRandomSeed = 7u;
constexpr std::uint32_t kMissionVehicleRandomSeed = 7u;

struct MissionCase {
  const char* word;     // the mode's word for the race (3:2:4)
  int modeRow;          // its row of the page's modes
  const char* modeText; // as the page shows it
  int raceType;
  int computers;
  int laps;
};

class RaceMissionFlow : public RaceFlowFixture {
 protected:
  void TearDown() override {
    plat::gfx::SkipDraws(false);
    RaceFlowFixture::TearDown();
  }
  // One race frame of kRaceFrameMs; nobody looks at its picture, so its
  // draws are dropped (the game's own work all runs).
  void RaceFrame() {
    FakeNow() += kRaceFrameMs - kFrameMs;
    plat::gfx::SkipDraws(true);
    Frame();
    plat::gfx::SkipDraws(false);
  }
  // The race chosen and loaded from the main menu; the race page is up.
  void StartMission(const MissionCase& c) {
    // The game lets its random sequences run on from race to race; each
    // mission starts them from the same values, so it drives the same race
    // whatever ran before it in this process.
    SetGameRandomState(kMissionGameRandomSeed);
    TrafficRandomState = kMissionTrafficRandomSeed;
    VehicleRandomState = kMissionVehicleRandomSeed;
    StartControllers();
    StartPlayer();
    RaceChoice choice;
    choice.modeRow = c.modeRow;
    choice.modeText = c.modeText;
    choice.computers = c.computers;
    choice.laps = c.laps;
    choice.track = c.laps > 0 ? 1 : 0;
    choice.traffic = false;
    // The mission's clock and goals run on the race's frames: no automatic
    // replay stops them.
    choice.autoReplays = false;
    ChooseRace(choice);
    ASSERT_FALSE(HasFatalFailure());
    if (std::strcmp(c.word, "Mission") == 0) Picture("race-mission-timed-page");
    StartChosenRace(choice);
    ASSERT_FALSE(HasFatalFailure());
    if (std::strcmp(c.word, "Mission") == 0) {
      // The briefing plays as the start camera's flight begins, once, and
      // goes on while the camera flies.
      ASSERT_GE(RaceSamples.Mission, 0) << "the briefing's sample was loaded";
      for (int f = 0; f < 60; ++f) {
        int playing = 0;
        for (const Voice& v : VoiceTable) playing += v.active && v.slot == RaceSamples.Mission;
        EXPECT_EQ(playing, 1) << "frame " << f << " of the flight";
        Frames(1);
      }
    }
    // The start camera flies along the track until a player presses a
    // button: the horn on the keyboard.
    PressKey(SDL_SCANCODE_H, 2);
    EXPECT_EQ(RoutePath.State, 0) << "the horn ended the start camera's flight";
    EXPECT_EQ(RaceSetup.RaceType, c.raceType) << c.word;
    EXPECT_EQ(RaceSetup.SplitScreen, 0);
    ASSERT_EQ(CarCount, c.computers + 1);
    EXPECT_EQ(Cars[PlayerCarIndex].InputPort, 0) << "the player drives with the default port";
  }

  // Race frames until the results page is up (at most `seconds` of race
  // time); the picture is taken once the race clock passes `pictureAt`.
  // Returns the end page the race raised.
  std::string RunToEnd(const MissionCase& c, float seconds, float pictureAt) {
    ScriptedDriver driver(0);
    if (Tracks.PointCount < 2) {
      // A waypoint race loads no track: the driver knows the circuit's road.
      TrackFile circuit;
      EXPECT_TRUE(ContentTrack(1, circuit)) << "the circuit's track file";
      driver.SetLine(circuit.Points, circuit.Closed);
    }
    AddDriver(&driver);
    std::string word = c.word;
    for (char& ch : word) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    bool pictured = false;
    std::string endPage;
    const int maxFrames = static_cast<int>(seconds / (kRaceFrameMs * 0.001f));
    int frame = 0;
    for (; frame < maxFrames && Top() == "RennSeite" && !HasFatalFailure(); ++frame) {
      std::vector<hudtap::HudText> texts;
      {
        hudtap::Tap tap(texts);
        RaceFrame();
      }
      if (onFrame_) onFrame_(texts);
      const std::string page = CellText(3, 2, 1);
      if (page == "QuitRace" || page == "TimeOut") endPage = page;
      maxGate_ = std::max(maxGate_, Cars[PlayerCarIndex].Race.CurrentGate);
      maxGear_ = std::max(maxGear_, static_cast<int>(Cars[PlayerCarIndex].Gear));
      // Who left during the race (the results mark the last ones of a
      // knock-out race out as well once the race has ended).
      for (int i = 0; i < CarCount && endPage.empty(); ++i)
        if (Cars[i].Race.OutOfRace && outReason_[i] == 0) outReason_[i] = Cars[i].Race.OutReason;
      if (!pictured && RunClock > pictureAt) {
        Picture("race-mission-" + word);
        pictured = true;
      }
    }
    RemoveDrivers();
    std::printf("figure: mission %s: %d frames, race clock %.1f s, end page %s\n", c.word, frame,
                static_cast<double>(RunClock), endPage.c_str());
    EXPECT_TRUE(pictured);
    EXPECT_GE(maxGear_, 3) << "the automatic gearbox shifted up";
    return endPage;
  }

  // The results page: every racer placed once; Back to the main menu.
  void ResultsAndBack(int racers) {
    ASSERT_EQ(Top(), "Ergebnis");
    EXPECT_EQ(RaceSession.EngineFree, 0) << "the results are read before the unload";
    std::set<int> places, expected;
    for (int row = 1; row <= racers; ++row) {
      places.insert(CellInt(7, 3, row));
      expected.insert(row);
    }
    EXPECT_EQ(places, expected);
    // The score counters and the mission values are the ones the race
    // counted on the cars.
    for (int row = 1; row <= racers; ++row) {
      const CarRaceFields& r = Cars[row - 1].Race;
      EXPECT_EQ(CellInt(7, 27, row), static_cast<int>(std::lround(r.TopSpeedReached * 3.6f))) << row;
      EXPECT_EQ(CellInt(7, 28, row), static_cast<int>(std::lround(r.AverageSpeed * 3.6f))) << row;
    }
    const CarRaceFields& player = Cars[PlayerCarIndex].Race;
    EXPECT_GT(player.TopSpeedReached, 5.0f) << "the player's car drove";
    EXPECT_GT(CellInt(7, 27, PlayerCarIndex + 1), 0);
    EXPECT_EQ(CellInt(3, 4, 2), static_cast<int>(std::ceil(player.CheckpointTime * 10.0f))) << "the mission time left";
    EXPECT_EQ(CellInt(3, 4, 7), player.SpeedGoalCount);
    // The mission line shows for a mission of the table only.
    if (CellInt(20, 1, 16) == 0) {
      EXPECT_FALSE(Visible("ErMission"));
    }
    for (int place = 1; place <= racers; ++place) {
      const std::string k = std::to_string(place);
      const int row = CellInt(204, 1, place);
      EXPECT_EQ(Shown("ErName" + k), CellText(5, 2, CellInt(7, 1, row))) << place;
    }
    Key(VK_RETURN);
    Frames(3);
    EXPECT_EQ(RaceSession.EngineFree, 1) << "Back unloaded the race";
    Frames(30);
    EXPECT_EQ(Top(), "Hauptmenue");
  }

  // The markers over the opponents at the start of a race that has them: none
  // while the cars wait at the lights, in any frame; from the lights on one
  // over every opponent within range in every frame, each of them in its
  // racer's colour in the picture once it floats in view. Pictures
  // race-opponent-markers-before-lights and race-opponent-markers.
  void MarkersAtTheLights() {
    const int waiting = NoMarkersAtTheLights("race-opponent-markers-before-lights");
    if (HasFatalFailure()) return;
    // The race under way, the player's car still at the line: the computer
    // drivers leave it, and their markers come into view ahead.
    int frames = 0, inView = 0;
    while (frames < 200 && inView == 0 && !HasFatalFailure()) {
      std::vector<modeltap::ModelDraw> drawn;
      {
        modeltap::Tap tap(drawn);
        RaceFrame();
      }
      ++frames;
      ExpectMarkersOverOpponents(drawn, frames);
      for (int i = 0; i < CarCount; ++i) inView += MarkerBox(i).ok;
    }
    ASSERT_GT(inView, 0) << "an opponent's marker came into view";
    std::vector<modeltap::ModelDraw> drawn;
    std::vector<std::uint32_t> px;
    {
      modeltap::Tap tap(drawn);
      px = Picture("race-opponent-markers");
    }
    ASSERT_FALSE(px.empty());
    ExpectMarkersOverOpponents(drawn, frames + 1);
    int looked = 0;
    for (int i = 0; i < CarCount; ++i) {
      const int seen = MarkerPixels(px, i);
      if (seen < 0) continue;
      ++looked;
      EXPECT_GT(seen, 40) << "marker pixels over car " << i << " in the race";
      std::printf("figure: opponent markers: %d pixels of car %d's marker\n", seen, i);
    }
    EXPECT_GT(looked, 0) << "an opponent's marker in the picture";
    std::printf("figure: opponent markers: %d frames at the lights, in view %d frames after them\n", waiting, frames);
  }

  // Race frames while the lights count down: no marker in any of them (a
  // second in, the start camera's fade over, the picture `picture` when
  // named). Ends in the frame of the release; returns the frames before it.
  int NoMarkersAtTheLights(const std::string& picture) {
    EXPECT_EQ(RaceReleased, 0) << "the lights still count down";
    int waiting = 0;
    while (waiting < 200 && !HasFatalFailure()) {
      std::vector<modeltap::ModelDraw> drawn;
      std::vector<std::uint32_t> px;
      {
        modeltap::Tap tap(drawn);
        if (waiting == 20 && !picture.empty())
          px = Picture(picture);
        else
          RaceFrame();
      }
      // The frame of the release draws the race under way.
      if (RaceReleased) break;
      ++waiting;
      EXPECT_EQ(MarkersDrawn(drawn), 0) << "at the lights, frame " << waiting;
      for (int i = 0; i < CarCount && !px.empty(); ++i) {
        const int seen = MarkerPixels(px, i);
        if (seen >= 0) {
          EXPECT_EQ(seen, 0) << "marker pixels over car " << i << " at the lights";
        }
      }
    }
    EXPECT_NE(RaceReleased, 0) << "the lights released the cars";
    EXPECT_GT(waiting, 20) << "frames at the lights";
    return waiting;
  }

  // The race restarted from the in-race menu, the start camera's flight
  // ended with the horn: the cars wait at the lights again.
  void RestartFromTheMenu() {
    PressKey(SDL_SCANCODE_ESCAPE, 2);
    ASSERT_EQ(Top(), "RennMenue");
    FocusDownTo("RmNeustart");
    Key(VK_RETURN);
    Frames(2);
    ASSERT_EQ(Top(), "RennSeite");
    ASSERT_EQ(MenuOpen, 0);
    PressKey(SDL_SCANCODE_H, 2);
    ASSERT_EQ(RoutePath.State, 0) << "the horn ended the start camera's flight";
    ASSERT_EQ(RaceReleased, 0) << "the restart holds the cars at the lights";
  }

  // The draws of the race's marker models among the models drawn for the
  // player's view (the mirror draws its own).
  static int MarkersDrawn(const std::vector<modeltap::ModelDraw>& drawn) {
    int n = 0;
    for (const modeltap::ModelDraw& d : drawn)
      for (int m : RaceModels.OpponentMarkerModels) n += m >= 0 && d.model == m && d.camera == &RaceCamera(0);
    return n;
  }

  // In a frame of the race under way: every opponent within the markers'
  // range has its racer's marker above it, and no marker floats elsewhere.
  void ExpectMarkersOverOpponents(const std::vector<modeltap::ModelDraw>& drawn, int frame) {
    const CarRecord& own = Cars[PlayerCarIndex];
    int expected = 0;
    for (int i = 0; i < CarCount; ++i) {
      const CarRecord& car = Cars[i];
      if (i == PlayerCarIndex || !car.Active || car.Finished || (car.Position - own.Position).Length() >= 2500.0f)
        continue;
      ++expected;
      const int model = RaceModels.OpponentMarkerModels[OpponentMarkerSlot(RaceSetup.Racers[i].ID)];
      int over = 0;
      for (const modeltap::ModelDraw& d : drawn)
        over += d.model == model && d.camera == &RaceCamera(0) && std::fabs(d.at.x - car.Position.x) < 0.01f &&
                std::fabs(d.at.z - car.Position.z) < 0.01f && d.at.y > car.Position.y + 5.0f;
      EXPECT_EQ(over, 1) << "markers over car " << i << " in frame " << frame << " after the lights";
    }
    EXPECT_EQ(MarkersDrawn(drawn), expected) << "markers in frame " << frame << " after the lights";
  }

  // The screen box of the top half of car i's marker (from its centre, which
  // bobs but never sinks below the roof, up the 50 units to its gem), when
  // car i is an opponent within the markers' range and the box lies in view.
  struct Box {
    bool ok = false;
    int left = 0, right = 0, top = 0, bottom = 0;
  };
  Box MarkerBox(int i) {
    Box b;
    const CarRecord& own = Cars[PlayerCarIndex];
    const CarRecord& car = Cars[i];
    if (i == PlayerCarIndex || !car.Active || (car.Position - own.Position).Length() >= 2500.0f) return b;
    const Camera& cam = RaceCamera(0);
    const Triple centre = OpponentMarkerPosition(car, RaceTime);
    float x0, y0, x1, y1;
    if (!OnScreen(cam, centre, x0, y0) || !OnScreen(cam, centre + Triple(0.0f, 50.0f, 0.0f), x1, y1)) return b;
    const float half = std::max(3.0f, (y0 - y1) * 0.25f);
    b.left = static_cast<int>(x0 - half);
    b.right = static_cast<int>(x0 + half);
    b.top = static_cast<int>(y1);
    b.bottom = static_cast<int>(y0);
    // Clear of the heads-up display's boxes at the sides.
    b.ok = b.left >= 130 && b.right < kW - 130 && b.top >= 0 && b.bottom < kH && b.bottom - b.top >= 6;
    return b;
  }

  // Pixels of car i's marker colour (its racer's: red, blue or green) in
  // the box of its marker in the picture just drawn; -1 without a box.
  int MarkerPixels(const std::vector<std::uint32_t>& px, int i) {
    const Box b = MarkerBox(i);
    if (!b.ok) return -1;
    const int slot = OpponentMarkerSlot(RaceSetup.Racers[i].ID);
    const int channel = slot == 0 ? 2 : slot == 1 ? 0 : 1;  // of the pixel's blue, green and red bytes
    int n = 0;
    for (int y = b.top; y <= b.bottom; ++y)
      for (int x = b.left; x <= b.right; ++x) {
        const std::uint32_t p = px[static_cast<std::size_t>(y) * kW + x];
        const int c[3] = {static_cast<int>(p & 0xFF), static_cast<int>(p >> 8 & 0xFF),
                          static_cast<int>(p >> 16 & 0xFF)};
        const int main = c[channel], other = std::max(c[(channel + 1) % 3], c[(channel + 2) % 3]);
        // Well over twice the other channels: the sky's blue and the grass's
        // green are paler.
        n += main > 60 && main * 4 > other * 9;
      }
    return n;
  }

  // Where a world point lands in the camera's picture (pixels); false
  // behind the camera.
  static bool OnScreen(const Camera& cam, const Triple& p, float& x, float& y) {
    D3DMATRIX view;
    MakeViewMatrix(view, cam);
    const float w[4] = {p.x, p.y, p.z, 1.0f};
    float v[4], c[4];
    for (int j = 0; j < 4; ++j) v[j] = w[0] * view.m[0][j] + w[1] * view.m[1][j] + w[2] * view.m[2][j] + view.m[3][j];
    for (int j = 0; j < 4; ++j)
      c[j] = v[0] * cam.Projection.m[0][j] + v[1] * cam.Projection.m[1][j] + v[2] * cam.Projection.m[2][j] +
             v[3] * cam.Projection.m[3][j];
    if (!(c[3] > 1.0f)) return false;
    x = cam.ViewportX + (c[0] / c[3] + 1.0f) * 0.5f * cam.ViewportWidth;
    y = cam.ViewportY + (1.0f - c[1] / c[3]) * 0.5f * cam.ViewportHeight;
    return true;
  }

  // Called after each race frame of RunToEnd with the texts the heads-up
  // display wrote in it.
  std::function<void(const std::vector<hudtap::HudText>&)> onFrame_;
  int maxGate_ = -1;
  int maxGear_ = 0;
  int outReason_[kMaxCars] = {};
};

// One suite per mode: each race takes its minutes, and the test runner runs
// a suite in one process under one time limit.
using RaceMissionWayPoints = RaceMissionFlow;
using RaceMissionKORace = RaceMissionFlow;
using RaceMissionDestroy = RaceMissionFlow;
using RaceMissionTimed = RaceMissionFlow;

TEST_F(RaceMissionFlow, TrackCheckPoint) {
  const MissionCase c{"TrackCheckPoint", 3, "Checkpoint-Rennen", kRaceTypeCheckpoint, 1, 1};
  StartMission(c);
  ASSERT_FALSE(HasFatalFailure());
  EXPECT_GT(CheckpointTable[1].TrackPoint, 0) << "the circuit's gates were read";
  const std::string end = RunToEnd(c, 240.0f, 20.0f);
  EXPECT_FALSE(end.empty());
  EXPECT_GT(maxGate_, 1) << "the player passed gates";
  ResultsAndBack(2);
}

// Run alone: the race places every car on the first waypoint and brakes the
// cars without a player, so a computer driver would only sit in the way.
TEST_F(RaceMissionWayPoints, WayPoints) {
  const MissionCase c{"WayPoints", 4, "Wegpunkte", kRaceTypeWaypoint, 0, 1};
  StartMission(c);
  ASSERT_FALSE(HasFatalFailure());
  const int waypoints = static_cast<int>(Tracks.Checkpoints.size());
  EXPECT_GT(waypoints, 2) << "the circuit's waypoints were read";
  const std::string end = RunToEnd(c, 240.0f, 20.0f);
  EXPECT_FALSE(end.empty());
  EXPECT_GE(maxGate_, waypoints - 1) << "the player passed every waypoint";
  ResultsAndBack(1);
}

TEST_F(RaceMissionKORace, KORace) {
  const MissionCase c{"KORace", 5, "K.-o.-Rennen", kRaceTypeKnockOut, 2, 2};
  StartMission(c);
  ASSERT_FALSE(HasFatalFailure());
  const std::string end = RunToEnd(c, 300.0f, 20.0f);
  EXPECT_EQ(end, "QuitRace");
  int knockedOut = 0;
  for (int i = 0; i < 3; ++i) knockedOut += outReason_[i] == kOutKnockedOut;
  EXPECT_EQ(knockedOut, 1) << "the last car left after the first of two laps";
  ResultsAndBack(3);
}

TEST_F(RaceMissionDestroy, Destroy) {
  const MissionCase c{"Destroy", 6, "Zerst\xf6rung", kRaceTypeDestroy, 1, 1};
  StartMission(c);
  ASSERT_FALSE(HasFatalFailure());
  EXPECT_EQ(RaceSetup.TargetMission, 1);
  MarkersAtTheLights();
  ASSERT_FALSE(HasFatalFailure());
  RestartFromTheMenu();
  ASSERT_FALSE(HasFatalFailure());
  NoMarkersAtTheLights("");
  ASSERT_FALSE(HasFatalFailure());
  const std::string end = RunToEnd(c, 240.0f, 20.0f);
  EXPECT_FALSE(end.empty());
  ResultsAndBack(2);
}

// The phrases the announcer says, with the player's mission time left then.
struct Said {
  int phrase;
  float timeLeft;
};
std::vector<Said>* gSaid = nullptr;
int NoteSpeech(int phrase, CarRecord& car) {
  if (gSaid) gSaid->push_back({phrase, Cars[PlayerCarIndex].Race.CheckpointTime});
  return PlaySpeech(phrase, car);
}

// The timed mission of the sample game, chosen on the page: it brings its
// track and its lap, the race reads its goals from the mission table and
// plays its briefing, the heads-up display's time box counts the 1:45
// down as the car drives, the announcer warns at 35 s left (not at the
// start), and the results page says whether the mission was met.
TEST_F(RaceMissionTimed, TimedMission) {
  // The page's laps stand elsewhere before the mission is chosen.
  const MissionCase c{"Mission", 10, "Zeitmission 1:45", kRaceTypeRace, 2, 0};
  std::vector<Said> said;
  gSaid = &said;
  auto* const announcer = AnnouncerSpeech;
  AnnouncerSpeech = NoteSpeech;
  struct Restore {
    int (*announcer)(int, CarRecord&);
    ~Restore() {
      AnnouncerSpeech = announcer;
      gSaid = nullptr;
    }
  } restore{announcer};

  StartMission(c);
  ASSERT_FALSE(HasFatalFailure());
  EXPECT_EQ(CellInt(20, 1, 16), 1) << "the mission's row reached the race set-up's cell";
  EXPECT_EQ(RaceSetup.Laps, 1) << "the mission's lap";
  EXPECT_EQ(RaceSetup.TrackRow, 1) << "the mission's track";
  EXPECT_EQ(RaceSetup.TargetMission, 1);
  EXPECT_EQ(RaceSetup.MissionTimeLimit, 1050);
  const float limit = 105.0f;
  EXPECT_TRUE(RaceSetup.GoalEnabled[0] && RaceSetup.GoalValue[0] == 3) << "the place goal";
  EXPECT_STREQ(RaceSetup.MissionText, "Mission01");
  EXPECT_GE(RaceSamples.Mission, 0) << "the briefing's sample was loaded";
  for (const Said& s : said)
    EXPECT_TRUE(s.phrase < 32 || s.phrase > 34) << "a time warning at the start: phrase " << s.phrase;

  // Once a second: the time box shows the time left, which is the limit
  // less the time driven.
  int checked = 0, shown = 0;
  float firstShown = -1.0f, lastShown = -1.0f;
  int frame = 0;
  onFrame_ = [&](const std::vector<hudtap::HudText>& texts) {
    const CarRecord& car = Cars[PlayerCarIndex];
    if (++frame % 20 != 0 || (car.Status & kCarStatusFinished) || car.Race.LapsCounter < 1) return;
    ++checked;
    EXPECT_NEAR(car.Race.CheckpointTime, std::max(0.0f, limit - car.Race.DriveTime), 0.06f)
        << "the mission clock runs with the race";
    char expected[32];
    FormatStopwatchTime(expected, sizeof expected, car.Race.CheckpointTime);
    for (const hudtap::HudText& t : texts)
      if (t.kind == 'b' && t.text == expected) {
        ++shown;
        if (firstShown < 0.0f) firstShown = car.Race.CheckpointTime;
        lastShown = car.Race.CheckpointTime;
        break;
      }
  };
  RunToEnd(c, 240.0f, 20.0f);
  onFrame_ = nullptr;
  ASSERT_EQ(Top(), "Ergebnis");
  const CarRaceFields& r = Cars[PlayerCarIndex].Race;
  std::printf("figure: timed mission: drive time %.1f s, time left %.1f s, place %d, %d of %d seconds showed the "
              "time left\n",
              static_cast<double>(r.DriveTime), static_cast<double>(r.CheckpointTime), CellInt(7, 3, 1), shown,
              checked);
  EXPECT_GT(checked, 30);
  EXPECT_EQ(shown, checked) << "the time box showed the time left every second";
  EXPECT_GT(firstShown - lastShown, 30.0f) << "the time box counted down";

  // The warnings: 35 s once the time left came to it, never before.
  int warned35 = 0;
  for (const Said& s : said) {
    if (s.phrase == 32) {
      ++warned35;
      EXPECT_LE(s.timeLeft, 35.0f);
      EXPECT_GT(s.timeLeft, 33.0f) << "said as the time came to 35 s";
    }
    if (s.phrase == 33) {
      EXPECT_LE(s.timeLeft, 15.0f);
    }
    if (s.phrase == 34) {
      EXPECT_LE(s.timeLeft, 0.0f);
    }
  }
  EXPECT_EQ(warned35, r.DriveTime > limit - 34.5f ? 1 : 0) << "the 35 s warning, as the time left came to it";

  // The outcome: the time goal by the time driven, the line under the places.
  const bool inTime = std::ceil(std::ceil(r.DriveTime) * 10.0f) <= limit * 10.0f;
  EXPECT_EQ(CellInt(3, 3, 5), inTime ? 1 : 0) << "the time goal";
  Frames(2);
  EXPECT_TRUE(Visible("ErMission"));
  EXPECT_EQ(Shown("ErMission"), CellInt(3, 3, 1) ? "Mission erf\xfcllt" : "Mission gescheitert");
  Picture("race-mission-timed-results");
  ResultsAndBack(3);
}

}  // namespace

namespace {

using RaceMissionTimeOut = RaceMissionFlow;

// "m:ss", as the time box's clock shows the time left.
bool IsStopwatchText(const std::string& text) {
  const std::size_t colon = text.find(':');
  if (colon == std::string::npos || colon == 0 || text.size() != colon + 3) return false;
  for (std::size_t i = 0; i < text.size(); ++i)
    if (i != colon && !std::isdigit(static_cast<unsigned char>(text[i]))) return false;
  return true;
}

// The timed mission driven too slowly to make the lap: as the time box's
// clock runs out the race ends with "TimeOut", raised once, and the results
// say the mission failed.
TEST_F(RaceMissionTimeOut, TooSlowEndsWhenTheClockRunsOut) {
  const MissionCase c{"Mission", 10, "Zeitmission 1:45", kRaceTypeRace, 2, 0};
  StartMission(c);
  ASSERT_FALSE(HasFatalFailure());
  ASSERT_EQ(RaceSetup.MissionTimeLimit, 1050);
  ScriptedDriver driver(0);
  driver.SetTopSpeed(8.0f);  // about 29 km/h: the lap takes minutes
  AddDriver(&driver);
  int raised = 0;
  bool wasSent = RaceSession.EndEventSent != 0;
  float leftBefore = -1.0f, leftAtEnd = 1e9f;
  bool finishedAtEnd = true;
  std::string lastClock, endPage;
  const int maxFrames = static_cast<int>(200.0f / (kRaceFrameMs * 0.001f));
  for (int frame = 0; frame < maxFrames && Top() == "RennSeite" && !HasFatalFailure(); ++frame) {
    const float left = Cars[PlayerCarIndex].Race.CheckpointTime;
    std::vector<hudtap::HudText> texts;
    {
      hudtap::Tap tap(texts);
      RaceFrame();
    }
    for (const hudtap::HudText& t : texts)
      if (t.kind == 'b' && IsStopwatchText(t.text)) lastClock = t.text;
    const bool sent = RaceSession.EndEventSent != 0;
    if (sent && !wasSent) {
      ++raised;
      endPage = CellText(3, 2, 1);
      leftBefore = left;
      leftAtEnd = Cars[PlayerCarIndex].Race.CheckpointTime;
      finishedAtEnd = (Cars[PlayerCarIndex].Status & kCarStatusFinished) != 0;
    }
    wasSent = sent;
  }
  RemoveDrivers();
  const CarRaceFields& r = Cars[PlayerCarIndex].Race;
  std::printf("figure: timed mission too slow: drive time %.2f s, time left %.3f s before the end frame, %.3f s at "
              "it, the clock last read %s, end page %s\n",
              static_cast<double>(r.DriveTime), static_cast<double>(leftBefore), static_cast<double>(leftAtEnd),
              lastClock.c_str(), endPage.c_str());
  ASSERT_EQ(Top(), "Ergebnis");
  EXPECT_EQ(raised, 1);
  EXPECT_EQ(endPage, "TimeOut");
  EXPECT_FALSE(finishedAtEnd) << "the car had not made the lap";
  // The frame before the end still had time left; the end frame used it up.
  EXPECT_GT(leftBefore, 0.0f);
  EXPECT_LE(leftBefore, kRaceFrameMs * 0.001f + 1e-3f);
  EXPECT_LE(leftAtEnd, 1e-3f);
  EXPECT_EQ(lastClock, "0:00") << "the time box's clock at its end";
  // The results: the time goal and so the mission failed.
  Frames(2);
  EXPECT_EQ(CellInt(3, 3, 5), 0) << "the time goal";
  EXPECT_EQ(CellInt(3, 3, 1), 0) << "the mission";
  EXPECT_TRUE(Visible("ErMission"));
  EXPECT_EQ(Shown("ErMission"), "Mission gescheitert");
  Picture("race-mission-timeout-results");
  ResultsAndBack(3);
}

}  // namespace
