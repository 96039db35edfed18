// Split-screen races through the sample front end: "SplitRace" for two,
// three and four players chosen on the single race page, one lap, each
// player's car driven by a scripted driver through its own controller port
// (the keyboard on port 0, virtual pads on the others), to the results page
// and back to the main menu. Halfway through the lap every view is checked
// against its own car: the heads-up display writes that car's speed and
// place into that view, and the view's sound listener sits at that view's
// camera, which follows that car.
// The single race page offers only as many split-screen players as
// controllers are connected, and says so with only the keyboard.
// Pictures: build/test/pictures/race-split-flow-2.tga, -3, -4 (and the same
// as race-split-2-pads.tga .. race-split-4-pads.tga: 2 .. 4 controllers,
// the keyboard and the pads), race-split-keyboard.tga.
#include "RaceFlowSupport.h"
#include "HudTextTap.h"
#include "support/Pictures.h"
#include "platform/D3D9Hooks.h"
#include "vehicles/RoutePath.h"

#include "race/RaceCameras.h"
#include "race/state/RaceFrame.h"
#include "race/rules/Laps.h"
#include "race/rules/RaceRules.h"
#include "sound/SoundSys.h"
#include "system/Camera.h"
#include "world/StreetNetwork.h"

#include <set>

// The test programs build their files together: the file-local names of
// this file stay apart from those of the others in a named namespace.
namespace race_split_flow_test {

namespace {

using hudtap::HudText;
using namespace raceflow;

// Every race frame on the fake clock is this long: the simulation steps
// 50 ms, as a game running at 20 frames a second would.
constexpr DWORD kRaceFrameMs = 50;

struct SplitCase {
  int players;
  int computers;  // computer drivers chosen on the page
  const char* modeText;
};

class RaceSplitFlow : public RaceFlowFixture {
 protected:
  void RunSplitRace(const SplitCase& c);
  // One race frame of kRaceFrameMs.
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
  // The frame's views against their cars; false when two players' cars
  // show the same speed, so that a swapped view could not be told apart
  // (the caller tries a later frame).
  bool CheckViewsFollowTheirCars(int players);
  // Three views: the fourth quarter shows the split screen's overlay
  // picture (the sample's is a dark blue tile with a label).
  void CheckEmptyQuarter(const std::vector<std::uint32_t>& px) {
    ASSERT_EQ(px.size(), static_cast<std::size_t>(kW) * kH);
    const D3DVIEWPORT9& q = SplitCameras[3].Viewport;
    int tile = 0, grey = 0, all = 0;
    for (DWORD y = q.Y; y < q.Y + q.Height; ++y)
      for (DWORD x = q.X; x < q.X + q.Width; ++x) {
        const std::uint32_t p = px[static_cast<std::size_t>(y) * kW + x];
        const int r = (p >> 16) & 0xFF, g = (p >> 8) & 0xFF, b = p & 0xFF;
        ++all;
        tile += std::abs(r - 0x10) < 12 && std::abs(g - 0x20) < 12 && std::abs(b - 0x40) < 12;
        grey += r == 48 && g == 48 && b == 48;
      }
    EXPECT_GT(tile, all * 8 / 10) << "the overlay picture fills the empty quarter";
    EXPECT_LT(grey, all / 20);
    // Its label stands in the middle of the quarter, clear of the edges.
    int middle = 0, edges = 0;
    for (DWORD y = q.Y; y < q.Y + q.Height; ++y)
      for (DWORD x = q.X; x < q.X + q.Width; ++x) {
        const std::uint32_t p = px[static_cast<std::size_t>(y) * kW + x];
        if (((p >> 16) & 0xFF) < 200 || ((p >> 8) & 0xFF) < 200 || (p & 0xFF) < 200) continue;
        const DWORD u = x - q.X, v = y - q.Y;
        const bool inMiddle = u >= q.Width / 3 && u < q.Width * 2 / 3 && v >= q.Height / 3 && v < q.Height * 2 / 3;
        ++(inMiddle ? middle : edges);
      }
    EXPECT_GT(middle, 0) << "no label in the middle of the empty quarter";
    EXPECT_EQ(edges, 0) << "the label reaches out of the quarter's middle";
  }
};

std::string Speed03(const CarRecord& car) {
  char text[16];
  std::snprintf(text, sizeof text, "%03d", static_cast<int>(car.Drive.DisplayedSpeed));
  return text;
}

bool RaceSplitFlow::CheckViewsFollowTheirCars(int players) {
  std::vector<HudText> texts;
  {
    hudtap::Tap tap(texts);
    RaceFrame();
  }
  std::set<std::string> speeds;
  for (int v = 0; v < players; ++v) speeds.insert(Speed03(Cars[std::max(0, CarOfPort(v))]));
  if (static_cast<int>(speeds.size()) != players) return false;

  for (int v = 0; v < players; ++v) {
    SCOPED_TRACE(testing::Message() << "view " << v);
    const Camera& cam = SplitCameras[v];
    const int car = CarOfPort(v);
    if (car < 0) {
      ADD_FAILURE() << "no car drives with port " << v;
      continue;
    }
    EXPECT_EQ(car, v) << "player " << v + 1 << " drives the car of racer " << v + 1;
    EXPECT_EQ(cam.CarIndex, car) << "the view follows its port's car";
    std::vector<HudText> mine;
    for (const HudText& t : texts)
      if (t.camera == &cam) mine.push_back(t);
    EXPECT_FALSE(mine.empty()) << "no heads-up display in the view";
    // Everything the display writes for the view lies inside the view.
    const RECT& r = cam.ScreenRect;
    for (const HudText& t : mine) {
      EXPECT_GE(t.x, r.left) << t.text;
      EXPECT_LT(t.x, r.right) << t.text;
      EXPECT_GE(t.y, r.top) << t.text;
      EXPECT_LT(t.y, r.bottom) << t.text;
    }
    // The speed under the rev counter: the view's own car's.
    int speedTexts = 0;
    for (const HudText& t : mine) {
      if (t.kind != 'f') continue;
      ++speedTexts;
      EXPECT_EQ(t.text, Speed03(Cars[car]));
    }
    EXPECT_EQ(speedTexts, 1);
    // The place box: in a split screen it has no label; its value follows
    // the racer count ("/3").
    bool placeShown = false;
    const std::string outOf = "/" + std::to_string(CarCount);
    for (std::size_t k = 0; k < mine.size(); ++k) {
      if (mine[k].kind != 'e' || mine[k].text != outOf) continue;
      for (std::size_t j = k + 1; j < mine.size(); ++j) {
        if (mine[j].kind != 'b') continue;
        EXPECT_EQ(mine[j].text, std::to_string(Cars[car].Race.Place));
        placeShown = true;
        break;
      }
      break;
    }
    EXPECT_TRUE(placeShown) << "no place box in the view";
    // The view's listener is its camera, and the camera is at its car.
    const Triple heard = SoundListeners[v + 1].position;
    EXPECT_EQ(heard.x, cam.Position.x * 0.1f);
    EXPECT_EQ(heard.y, cam.Position.y * 0.1f);
    EXPECT_EQ(heard.z, cam.Position.z * 0.1f);
    EXPECT_LT((cam.Position - Cars[car].Position).Length(), 300.0f) << "the camera is within 30 m of its car";
  }
  // No view draws a display for a car of another view.
  for (const HudText& t : texts) {
    bool known = t.camera == &MainCamera;
    for (int v = 0; v < ViewportCount; ++v) known = known || t.camera == &SplitCameras[v];
    EXPECT_TRUE(known) << t.text;
    if (ViewportCount == 3) {
      EXPECT_NE(t.camera, &SplitCameras[3]) << "the empty quarter shows no display";
    }
  }
  return true;
}

void RaceSplitFlow::RunSplitRace(const SplitCase& c) {
  // ------------------------------------------------ controllers and menu
  std::vector<VirtualPad*> pads;
  for (int k = 1; k < c.players; ++k) pads.push_back(&AddPad());
  StartControllers();
  for (int k = 1; k < c.players; ++k) ASSERT_EQ(PortOfPad(k - 1), k) << "pad " << k;
  StartPlayer();
  // Split screen, the computer drivers, one lap, no traffic: the views stay
  // on the race.
  RaceChoice choice;
  choice.modeRow = 5 + c.players;  // rows 7, 8 and 9 of the modes
  choice.modeText = c.modeText;
  choice.players = c.players;
  choice.computers = c.computers;
  choice.laps = 1;
  choice.traffic = false;

  // ------------------------------------------------------------ the race
  ChooseAndStartRace(choice);
  ASSERT_FALSE(HasFatalFailure());
  // The start camera flies along the track until a player presses a
  // button: the horn on the keyboard.
  PressKey(SDL_SCANCODE_H, 2);
  EXPECT_EQ(RoutePath.State, 0) << "the horn ended the start camera's flight";
  // The computer drivers chosen on the page stay out of a split race.
  const int racers = c.players;
  EXPECT_EQ(RaceSetup.SplitScreen, 1);
  ASSERT_EQ(RaceSetup.RacerCount, racers);
  ASSERT_EQ(CarCount, racers);
  EXPECT_EQ(RaceSetup.Laps, 1);
  EXPECT_EQ(TrafficDensity, 0);
  EXPECT_EQ(ViewportCount, std::min(racers, 4));
  for (int i = 0; i < racers; ++i) {
    SCOPED_TRACE(i);
    if (i < c.players) {
      EXPECT_EQ(RaceSetup.Racers[i].ID, i + 1);
      EXPECT_EQ(Cars[i].InputPort, i + 1) << "player " << i + 1 << " drives with port " << i;
    } else {
      EXPECT_GT(RaceSetup.Racers[i].ID, 4) << "a computer driver";
      EXPECT_EQ(Cars[i].InputPort, -1);
    }
  }
  std::vector<std::unique_ptr<ScriptedDriver>> drivers;
  drivers.push_back(std::make_unique<ScriptedDriver>(0));
  for (int k = 1; k < c.players; ++k) drivers.push_back(std::make_unique<ScriptedDriver>(k, pads[k - 1]));
  for (auto& d : drivers) AddDriver(d.get());

  // One lap: every car finishes or leaves the race, then the finish phase's delay.
  bool checked = false;
  float farthest[kMaxCars] = {};
  float stuck[kMaxCars] = {};
  const int maxFrames = static_cast<int>(300.0f / (kRaceFrameMs * 0.001f));
  int frame = 0;
  for (; frame < maxFrames && Top() == "RennSeite" && !HasFatalFailure(); ++frame) {
    RaceFrame();
    for (int i = 0; i < CarCount; ++i) farthest[i] = std::max(farthest[i], Cars[i].Track.LineDistance);
    for (std::size_t k = 0; k < drivers.size(); ++k) stuck[k] = std::max(stuck[k], drivers[k]->StuckTime());
    if (!checked && RaceReleased && RunClock > 25.0f) {
      checked = CheckViewsFollowTheirCars(c.players);
      ASSERT_FALSE(HasFatalFailure());
      if (checked) {
        const std::vector<std::uint32_t> px = Picture("race-split-flow-" + std::to_string(c.players));
        EXPECT_FALSE(Visible("Mauszeiger")) << "the menus' pointer over the race";
        testsupport::SavePicture("race-split-" + std::to_string(c.players) + "-pads", kW, kH, px);
        if (ViewportCount == 3) CheckEmptyQuarter(px);
      }
    }
  }
  std::printf("figure: split race, %d players, %d computer drivers: %d frames, race clock %.1f s\n", c.players,
              c.computers, frame, static_cast<double>(RunClock));
  for (int i = 0; i < CarCount; ++i)
    std::printf("figure: car %d: laps %d, finished %d, out %d (reason %d), total %.2f s, longest stand %.1f s\n", i,
                Cars[i].Race.LapsCounter, (Cars[i].Status & kCarStatusFinished) != 0, Cars[i].Race.OutOfRace,
                Cars[i].Race.OutReason, static_cast<double>(Cars[i].Race.TotalTime),
                static_cast<double>(i < static_cast<int>(drivers.size()) ? stuck[i] : 0.0f));
  EXPECT_TRUE(checked) << "the views were never checked";
  ASSERT_EQ(Top(), "Ergebnis") << [&] {
    std::string s;
    for (int i = 0; i < CarCount; ++i)
      s += "car " + std::to_string(i) + ": laps " + std::to_string(Cars[i].Race.LapsCounter) + ", line " +
           std::to_string(Cars[i].Track.LineDistance) + "; ";
    return s;
  }();
  RemoveDrivers();

  // ----------------------------------------------------------- results
  std::set<int> places;
  for (int row = 1; row <= racers; ++row) places.insert(CellInt(7, 3, row));
  std::set<int> expected;
  for (int p = 1; p <= racers; ++p) expected.insert(p);
  EXPECT_EQ(places, expected) << "every racer placed once";
  float previous = 0.0f;
  for (int place = 1; place <= racers; ++place) {
    SCOPED_TRACE(place);
    const std::string k = std::to_string(place);
    const int row = CellInt(204, 1, place);
    ASSERT_GE(row, 1);
    ASSERT_LE(row, racers);
    EXPECT_EQ(Shown("ErName" + k), CellText(5, 2, CellInt(7, 1, row)));
    const float total = Seconds(Shown("ErZeit" + k));
    if (place == 1) {
      EXPECT_GT(total, 0.0f) << "the winner has a time";
    }
    if (total < 0.0f) {
      // A car that left the race (one that went off the pond's bridge stays
      // in the water until its engine gives up) has no time and comes after
      // every finisher.
      EXPECT_EQ(Shown("ErZeit" + k), "-:--.--");
      EXPECT_TRUE(Cars[row - 1].Race.OutOfRace) << "racer " << row << " has no time but is still in the race";
      previous = 1e9f;
    } else {
      EXPECT_GT(total, previous) << Shown("ErZeit" + k) << ": the times rise with the place, finishers first";
      previous = total;
    }
  }
  EXPECT_FALSE(Visible("ErZeile" + std::to_string(racers + 1)));
  Key(VK_RETURN);
  Frames(3);
  EXPECT_EQ(RaceSession.EngineFree, 1) << "Back unloaded the race";
  Frames(30);
  ASSERT_EQ(Top(), "Hauptmenue");
  // The single race page gets its choice of computer drivers back.
  Key(VK_RETURN);
  Frames(30);
  ASSERT_EQ(Top(), "Rennen");
  EXPECT_EQ(Shown("RnGegner"), "Gegner: " + std::to_string(c.computers));
  EXPECT_EQ(Shown("RnModus"), std::string("Modus: ") + c.modeText);
}

// The split modes the single race page offers with the keyboard and `pads`
// pads connected: the most players a mode seats, after a round of every mode.
class RaceSplitPage : public RaceFlowFixture {
 protected:
  // A one-lap race against one computer driver, no traffic, started from the
  // main menu and running.
  void StartOneOpponentRace() {
    StartPlayer();
    ASSERT_FALSE(HasFatalFailure());
    RaceChoice choice;
    choice.computers = 1;
    choice.laps = 1;
    choice.traffic = false;
    ChooseAndStartRace(choice);
    ASSERT_FALSE(HasFatalFailure());
    Frames(10);
  }
  // A split race of `players` on the keyboard and the pads made before, one
  // lap, no traffic, started from the main menu; the horn ends the start
  // camera's flight, as the players would.
  void StartSplitRace(int players) {
    StartControllers();
    StartPlayer();
    ASSERT_FALSE(HasFatalFailure());
    RaceChoice choice;
    choice.modeRow = 5 + players;  // rows 7, 8 and 9 of the modes
    choice.players = players;
    choice.laps = 1;
    choice.traffic = false;
    ChooseAndStartRace(choice);
    ASSERT_FALSE(HasFatalFailure());
    PressKey(SDL_SCANCODE_H, 2);
    ASSERT_EQ(RoutePath.State, 0) << "the horn ended the start camera's flight";
    ASSERT_EQ(MenuOpen, 0);
  }
  // The pages' buttons stand in a column: they answer the stick's Y axis.
  static constexpr int kStickY = 1;
  static constexpr Sint16 kStickDown = 32767;
  // One frame of a player's stick moved to and fro along `axis`: pushed to
  // `value` when it was let go in the last frame, let go when it was pushed.
  void StickFrame(VirtualPad& pad, int axis, Sint16 value, bool& pushed) {
    pushed = !pushed;
    pad.Axis(axis, pushed ? value : 0);
    Frames(1);
  }
  // After a page opened in a frame that pushed the stick: once the stick is
  // let go the focus is still on `first`, and a push on the page that is up
  // moves it down to `second`.
  void ExpectOnlyThePageThatIsUpTakesTheStick(VirtualPad& pad, const char* first, const char* second) {
    pad.Axis(kStickY, 0);
    Frames(3);
    EXPECT_EQ(Focus(), first) << "the stick of the opening frame moved the focus";
    pad.Axis(kStickY, kStickDown);
    Frames(2);
    EXPECT_EQ(Focus(), second) << "the page that is up takes the stick";
    pad.Axis(kStickY, 0);
    Frames(1);
  }
  int MostPlayersOffered(int pads) {
    for (int k = 0; k < pads; ++k) AddPad();
    StartControllers();
    StartPlayer();
    if (HasFatalFailure()) return -1;
    EXPECT_EQ(Top(), "Hauptmenue");
    FocusDownTo("HmRennen");
    Key(VK_RETURN);
    Frames(20);
    EXPECT_EQ(Top(), "Rennen");
    Key(VK_UP);
    EXPECT_EQ(Focus(), "RnModus");
    int most = 1;
    for (int i = 0; i < 12; ++i) {
      Key(VK_RETURN);
      const int mode = CellInt(202, 1, 24);
      if (mode >= 7 && mode <= 9) most = std::max(most, mode - 5);
    }
    return most;
  }
};

TEST_F(RaceSplitPage, OnlyTheKeyboardOffersNoSplitScreenAndSaysWhy) {
  EXPECT_EQ(MostPlayersOffered(0), 1);
  EXPECT_TRUE(Visible("RnHinweis"));
  EXPECT_EQ(Shown("RnHinweis"), "Geteilter Bildschirm: ein Controller je Spieler. Angeschlossen ist nur einer.");
  Picture("race-split-keyboard");
}

TEST_F(RaceSplitPage, TheKeyboardAndAPadOfferTwoPlayers) {
  EXPECT_EQ(MostPlayersOffered(1), 2);
  EXPECT_EQ(Shown("RnHinweis"), "Geteilter Bildschirm: ein Controller je Spieler. Angeschlossen sind 2.")
      << "the note counts the controllers";
}

// The controller goes in a race: the page that asks for one also offers to
// quit the race, and Escape on it chooses no port.
TEST_F(RaceSplitPage, TheLostControllerPageQuitsTheRaceAndEscapeChoosesNoPort) {
  StartOneOpponentRace();
  ASSERT_FALSE(HasFatalFailure());
  const int port = CellInt(64, 1, 1);
  PlugKeyboard(false);
  for (int i = 0; i < 60 && Top() != "AnschlussWahl"; ++i) Frames(1);
  ASSERT_EQ(Top(), "AnschlussWahl");
  EXPECT_TRUE(Visible("AwBeenden"));
  EXPECT_EQ(Shown("AwBeenden"), "Rennen beenden");
  PlugKeyboard(true);
  // The page takes the keys from the frame after the one it opened in.
  Frames(1);
  Key(VK_ESCAPE);
  Frames(3);
  EXPECT_EQ(Top(), "AnschlussWahl") << "Escape chose a port";
  EXPECT_EQ(MenuOpen, 1);
  EXPECT_EQ(CellInt(64, 1, 1), port);
  EXPECT_EQ(Focus(), "AwBeenden");
  Key(VK_RETURN);
  Frames(3);
  EXPECT_EQ(Top(), "Ergebnis") << "the race was quit";
}

// The race raises its end while the players still drive. A pad's stick that
// crosses into a direction in the frame the results page opens (before the
// page was ever drawn) steered a car: the focus stays on "Back". Once the
// page is up the stick moves the focus as on any page.
TEST_F(RaceSplitPage, AStickMovedAsTheResultsOpenMovesNoFocus) {
  VirtualPad& pad = AddPad();
  StartControllers();
  StartOneOpponentRace();
  ASSERT_FALSE(HasFatalFailure());
  RaiseQuitRace();
  // Steering to and fro: in whichever frame the page opens, the stick has
  // just crossed into the left.
  bool left = false;
  for (int i = 0; i < 20 && Top() != "Ergebnis"; ++i) {
    left = !left;
    pad.Axis(0, left ? -32767 : 0);
    Frames(1);
  }
  ASSERT_EQ(Top(), "Ergebnis");
  ASSERT_TRUE(left) << "the page opened in a frame that had no fresh press";
  pad.Axis(0, 0);
  Frames(3);
  EXPECT_EQ(Focus(), "ErZurueck") << "the steering moved the focus";
  pad.Axis(0, -32767);
  Frames(2);
  EXPECT_EQ(Focus(), "ErReplay") << "the page that is up takes the stick";
  pad.Axis(0, 32767);
  Frames(2);
  pad.Axis(0, 0);
  Frames(2);
  ASSERT_EQ(Focus(), "ErZurueck");
  Key(VK_RETURN);
  Frames(3);
  EXPECT_EQ(RaceSession.EngineFree, 1) << "Back unloaded the race";
  Frames(30);
  EXPECT_EQ(Top(), "Hauptmenue");
}

// One player opens the in-race menu while the other is busy with his pad.
// The menu button is the keyboard's P (a pad's port reads it as well: the
// default bindings give the menu no pad button). A stick that crosses into a
// direction in the frame the menu opens, before it was ever drawn, was meant
// for the race: the focus stays on "Weiter". From the next frame on the menu
// takes the stick as any page does, at once.
TEST_F(RaceSplitPage, AStickMovedAsTheInRaceMenuOpensMovesNoFocus) {
  VirtualPad& pad = AddPad();
  StartSplitRace(2);
  ASSERT_FALSE(HasFatalFailure());
  // The stick pushed before the button is read, let go as it is read,
  // pushed again in the frame the menu opens.
  bool pushed = false;
  for (int i = 0; i < 5; ++i) StickFrame(pad, kStickY, kStickDown, pushed);
  PostKey(SDL_SCANCODE_P, true);
  for (int i = 0; i < 20 && Top() != "RennMenue"; ++i) StickFrame(pad, kStickY, kStickDown, pushed);
  PostKey(SDL_SCANCODE_P, false);
  ASSERT_EQ(Top(), "RennMenue");
  ASSERT_TRUE(pushed) << "the menu opened in a frame that had no fresh push";
  EXPECT_EQ(MenuOpen, 1) << "the race is paused behind its menu";
  ExpectOnlyThePageThatIsUpTakesTheStick(pad, "RmWeiter", "RmNeustart");

  // "Weiter": the race goes on.
  pad.Axis(kStickY, -32767);
  Frames(2);
  pad.Axis(kStickY, 0);
  Frames(2);
  ASSERT_EQ(Focus(), "RmWeiter");
  Key(VK_RETURN);
  Frames(2);
  ASSERT_EQ(Top(), "RennSeite");
  EXPECT_EQ(MenuOpen, 0);
  // Opened again with the stick at rest: a push in the very next frame
  // reaches the menu.
  PostKey(SDL_SCANCODE_P, true);
  ASSERT_TRUE(FramesUntil([&] { return Top() == "RennMenue"; }, 20));
  PostKey(SDL_SCANCODE_P, false);
  EXPECT_EQ(Focus(), "RmWeiter");
  pad.Axis(kStickY, kStickDown);
  Frames(2);
  EXPECT_EQ(Focus(), "RmNeustart") << "the menu did not take the stick in the frame after it opened";
  pad.Axis(kStickY, 0);
  Frames(1);
}

// A player's pad is lost in a split race while another player steers with
// his: the stick crossing into a direction in the frame the page that asks
// for a controller opens was meant for the race, the focus stays on the
// first port. Once the page is up the stick moves the focus.
TEST_F(RaceSplitPage, AStickMovedAsTheLostControllerPageOpensMovesNoFocus) {
  VirtualPad& lost = AddPad();
  VirtualPad& pad = AddPad();
  StartSplitRace(3);
  ASSERT_FALSE(HasFatalFailure());
  // The race looks at the controllers from half a second after its start.
  bool pushed = false;
  for (int i = 0; i < 200 && (PortCheckDelay >= 0.0f || !pushed); ++i) StickFrame(pad, kStickY, kStickDown, pushed);
  ASSERT_LT(PortCheckDelay, 0.0f);
  lost.Unplug();
  for (int i = 0; i < 20 && Top() != "AnschlussWahl"; ++i) StickFrame(pad, kStickY, kStickDown, pushed);
  ASSERT_EQ(Top(), "AnschlussWahl");
  ASSERT_TRUE(pushed) << "the page opened in a frame that had no fresh push";
  EXPECT_EQ(MenuOpen, 1);
  ExpectOnlyThePageThatIsUpTakesTheStick(pad, "AwPort1", "AwPort2");
}

// Four players on the keyboard and three pads, each with controls of his
// own, held on the grid through the countdown (their cars stand, so the
// steering limit stays put), in frames of 50 ms (three simulation steps).
// Each port's steer, accelerate and brake move toward that port's own
// targets by 8 units a second of the race's steps, whatever the other
// ports do, and each car takes its own port's values: its steering target
// is its limit times its port's steer squared (with the steer's sign) and
// its throttle the port's accelerate squared.
TEST_F(RaceSplitPage, EachPlayersControlsRampOnHisOwnCar) {
  VirtualPad& pad1 = AddPad();
  VirtualPad& pad2 = AddPad();
  VirtualPad& pad3 = AddPad();
  StartSplitRace(4);
  ASSERT_FALSE(HasFatalFailure());
  ASSERT_EQ(CarCount, 4);
  for (int i = 0; i < 4; ++i) ASSERT_EQ(CarOfPort(i), i) << "port " << i;
  // Rest a moment, then the controls, each player his own pattern: steering
  // full left, full right, half left and half right; the throttle held from
  // the start, from the second frame on, never, from the start; the brake
  // only on the third.
  constexpr DWORD kMs = 50;
  FrameLength(kMs);
  Frames(5);
  ASSERT_NEAR(RaceFrameTime, 0.05f, 1e-4f) << "the race's frame";
  PostKey(SDL_SCANCODE_LEFT, true);
  PostKey(SDL_SCANCODE_UP, true);
  pad1.Axis(0, 32767);
  pad2.Axis(0, -16384);
  pad2.Button(1, true);
  pad3.Axis(0, 16384);
  pad3.Button(0, true);
  float steer[4] = {}, accelerate[4] = {}, brake[4] = {};
  float limit[4] = {};
  const float move = 8.0f * static_cast<float>(kMs) * 0.001f;
  auto toward = [](float from, float to, float by) { return to > from ? std::min(from + by, to) : std::max(from - by, to); };
  for (int frame = 1; frame <= 4 && !HasFatalFailure(); ++frame) {
    if (frame == 2) pad1.Button(0, true);
    Frame();
    ASSERT_NEAR(RaceFrameTime, 0.05f, 1e-4f) << "the race's frame";
    for (int i = 0; i < 4; ++i) {
      SCOPED_TRACE(testing::Message() << "frame " << frame << ", port and car " << i);
      const PortControlsRecord& port = PortControls[i];
      const CarRecord& car = Cars[i];
      ASSERT_TRUE((car.Status & kCarStatusHeld) != 0) << "the car stands on the grid";
      steer[i] = toward(steer[i], port.SteerTarget, move);
      accelerate[i] = toward(accelerate[i], port.AccelerateTarget, move);
      brake[i] = toward(brake[i], port.BrakeTarget, move);
      EXPECT_NEAR(port.Steer, steer[i], 1e-4f);
      EXPECT_NEAR(port.Accelerate, accelerate[i], 1e-4f);
      EXPECT_NEAR(port.Brake, brake[i], 1e-4f);
      EXPECT_NEAR(car.Throttle, accelerate[i] * accelerate[i], 1e-4f);
      // The steering target over the port's shaped steer: the car's limit,
      // the same in every frame while the car stands.
      const float shaped = std::copysign(steer[i] * steer[i], steer[i]);
      ASSERT_GT(std::fabs(shaped), 0.01f);
      const float l = car.Drive.SteeringTargetCopy / shaped;
      EXPECT_GT(l, 0.0f) << "the car steers its own port's way";
      if (frame > 1) {
        EXPECT_NEAR(l, limit[i], 1e-3f) << car.Drive.SteeringTargetCopy << " against a port steer of " << steer[i];
      }
      limit[i] = l;
    }
  }
  // The ports' own targets: each its own, so that a value crossed to
  // another port's car would show.
  EXPECT_EQ(PortControls[0].SteerTarget, -1.0f);
  EXPECT_GT(PortControls[1].SteerTarget, 0.9f);
  EXPECT_LT(PortControls[2].SteerTarget, -0.2f);
  EXPECT_GT(PortControls[2].SteerTarget, -0.8f);
  EXPECT_GT(PortControls[3].SteerTarget, 0.2f);
  EXPECT_LT(PortControls[3].SteerTarget, 0.8f);
  EXPECT_EQ(PortControls[2].AccelerateTarget, 0.0f);
  EXPECT_EQ(PortControls[2].BrakeTarget, 1.0f);
  PostKey(SDL_SCANCODE_LEFT, false);
  PostKey(SDL_SCANCODE_UP, false);
}

// One suite per case: each race takes its minutes, and the test runner runs
// a suite in one process under one time limit.
using RaceSplitFlowThree = RaceSplitFlow;
using RaceSplitFlowFour = RaceSplitFlow;
TEST_F(RaceSplitFlow, TwoPlayersWithAComputerDriverChosen) { RunSplitRace({2, 1, "2 Spieler (Anschluss 1, 2)"}); }
TEST_F(RaceSplitFlowThree, ThreePlayersAndTheEmptyQuarter) { RunSplitRace({3, 0, "3 Spieler (Anschluss 1-3)"}); }
TEST_F(RaceSplitFlowFour, FourPlayers) { RunSplitRace({4, 0, "4 Spieler (Anschluss 1-4)"}); }

}  // namespace

}  // namespace race_split_flow_test
