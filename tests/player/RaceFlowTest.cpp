// One race through the sample front end as makecontent writes it, driven by
// key messages through the player's key handler: the main menu, the single
// race page (circuit, five computer drivers, traffic, two laps), Start, the
// loading page, the race, the in-race menu opened and left again, the end of
// the race, the results page, back to the main menu, and the demo replay.
// Pictures: build/test/pictures/race-flow-*.tga.
#include "RaceFlowSupport.h"
#include "race/drivers/AiControl.h"

#include "race/replay/ReplayFiles.h"
#include "race/replay/ReplayPlayer.h"
#include "world/StreetNetwork.h"
#include "support/FakeConsole.h"
#include "support/LogTap.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <string>

namespace {

using raceflow::Seconds;
using RaceFlow = raceflow::RaceFlowFixture;

TEST_F(RaceFlow, MenuRaceInRaceMenuResultsAndDemo) {
  testsupport::FakeConsole console;
  StartPlayer();
  ASSERT_EQ(Top(), "Hauptmenue") << console.DrainText();
  ASSERT_EQ(Focus(), "HmRennen");
  Picture("race-flow-01-menu");

  // ------------------------------------------------ the single race page
  Key(VK_RETURN);
  Frames(30);
  ASSERT_EQ(Top(), "Rennen");
  EXPECT_EQ(Shown("RnModus"), "Modus: Einzelrennen");
  EXPECT_EQ(Shown("RnStrecke"), "Strecke: Rundkurs");
  EXPECT_EQ(Shown("RnVerkehr"), "Verkehr: an");
  FocusDownTo("RnGegner");
  while (CellInt(3, 1, 5) != 6 && CellInt(3, 1, 5) < 8) Key(VK_RETURN);
  EXPECT_EQ(Shown("RnGegner"), "Gegner: 5");
  Key(VK_DOWN);
  ASSERT_EQ(Focus(), "RnRunden");
  // Laps go round 1..9.
  std::set<int> laps;
  for (int i = 0; i < 9; ++i) {
    Key(VK_RETURN);
    laps.insert(CellInt(3, 1, 4));
  }
  EXPECT_EQ(laps, (std::set<int>{1, 2, 3, 4, 5, 6, 7, 8, 9}));
  while (CellInt(3, 1, 4) != 2) Key(VK_RETURN);
  EXPECT_EQ(Shown("RnRunden"), "Runden: 2");
  FocusDownTo("RnStart");
  Key(VK_RETURN);
  EXPECT_EQ(Top(), "LadeSeite");
  EXPECT_EQ(Shown("LdStrecke"), "Rundkurs");
  EXPECT_EQ(RaceSession.EngineFree, 0) << "Start sent \"LoadEngine\"";
  Picture("race-flow-02-loading");

  // ------------------------------------------------------------ the race
  WaitForPage("LoadReadyRace");
  ASSERT_EQ(Top(), "RennSeite") << console.DrainText();
  EXPECT_EQ(RaceSetup.RaceType, kRaceTypeRace);
  EXPECT_EQ(RaceSetup.RacerCount, 6);
  EXPECT_EQ(CarCount, 6);
  EXPECT_EQ(RaceSetup.Laps, 2);
  EXPECT_EQ(RaceSetup.SplitScreen, 0);
  EXPECT_EQ(TrafficDensity, 100) << "the page's traffic reached the race";
  Frames(40);
  Picture("race-flow-05-racing");
  const float clock = RunClock;
  EXPECT_GT(clock, 0.0f);

  // The menu button: the race pauses behind the in-race menu.
  RaiseEngineMenu(0);
  Frames(3);
  ASSERT_EQ(Top(), "RennMenue");
  EXPECT_EQ(MenuOpen, 1);
  EXPECT_EQ(Focus(), "RmWeiter");
  Picture("race-flow-07-in-race-menu");
  // An option: the camera view, read back by the race when the menu closes.
  FocusDownTo("RmAnsicht");
  EXPECT_EQ(Shown("RmAnsicht"), "Ansicht: Verfolger nah");
  Key(VK_RETURN);
  EXPECT_EQ(CellInt(64, 1, 10), 3);
  EXPECT_EQ(Shown("RmAnsicht"), "Ansicht: Verfolger fern");
  // The driving assist: its next level, for the race and its handling.
  EXPECT_EQ(DrivingAssist, 0);
  FocusDownTo("RmHilfe");
  EXPECT_EQ(Shown("RmHilfe"), "Fahrhilfe: aus");
  Key(VK_RETURN);
  EXPECT_EQ(Shown("RmHilfe"), "Fahrhilfe: mittel");
  EXPECT_EQ(CellInt(64, 1, 8), 2);
  EXPECT_EQ(CellInt(64, 2, 1), 75);
  Frames(5);
  EXPECT_EQ(RunClock, clock) << "the race stands while the menu is open";
  // Escape resumes, from any of the menu's controls.
  Key(VK_ESCAPE);
  Frames(3);
  EXPECT_EQ(Top(), "RennSeite");
  EXPECT_EQ(MenuOpen, 0);
  EXPECT_EQ(GameOptions.PortView[0], 2) << "the race read the options on resume";
  EXPECT_EQ(DrivingAssist, 1) << "the throttle eases before curves";
  EXPECT_EQ(RaceSetup.RealismLevel, 75);
  Frames(20);
  EXPECT_GT(RunClock, clock) << "the race runs again";

  // The keyboard goes: the race asks for a controller; the player takes port 1.
  PlugKeyboard(false);
  for (int i = 0; i < 60 && Top() != "AnschlussWahl"; ++i) Frames(1);
  ASSERT_EQ(Top(), "AnschlussWahl");
  EXPECT_EQ(MenuOpen, 1);
  EXPECT_EQ(Focus(), "AwPort1");
  PlugKeyboard(true);
  // The page takes the keys from the frame after the one it opened in.
  Frames(1);
  Key(VK_RETURN);
  Frames(3);
  EXPECT_EQ(CellInt(64, 1, 1), 1);
  EXPECT_EQ(Top(), "RennSeite");
  EXPECT_EQ(MenuOpen, 0);
  EXPECT_EQ(ActivePort, 0);

  // Restart from the menu: the same race from its start.
  Frames(10);
  const float before = RunClock;
  RaiseEngineMenu(0);
  Frames(2);
  ASSERT_EQ(Top(), "RennMenue");
  FocusDownTo("RmNeustart");
  Key(VK_RETURN);
  Frames(2);
  EXPECT_EQ(Top(), "RennSeite");
  EXPECT_EQ(MenuOpen, 0);
  EXPECT_LT(RunClock, before) << "the race clock started again";
  EXPECT_EQ(CarCount, 6);
  Frames(20);

  // ----------------------------------------------------- the end, results
  RaiseQuitRace();
  Frames(3);
  ASSERT_EQ(Top(), "Ergebnis");
  EXPECT_EQ(RaceSession.EngineFree, 0) << "the results are read before the unload";
  EXPECT_EQ(Focus(), "ErZurueck");
  // Every racer placed once, each line the racer of its place.
  std::set<int> places;
  for (int row = 1; row <= 6; ++row) places.insert(CellInt(7, 3, row));
  EXPECT_EQ(places, (std::set<int>{1, 2, 3, 4, 5, 6}));
  float previous = 0.0f;
  for (int place = 1; place <= 6; ++place) {
    SCOPED_TRACE(place);
    const int row = CellInt(204, 1, place);
    ASSERT_GE(row, 1);
    ASSERT_LE(row, 6);
    EXPECT_EQ(CellInt(7, 3, row), place);
    const std::string k = std::to_string(place);
    EXPECT_TRUE(Visible("ErZeile" + k));
    EXPECT_EQ(Shown("ErPlatz" + k), k + ".");
    EXPECT_EQ(Shown("ErName" + k), CellText(5, 2, CellInt(7, 1, row)));
    EXPECT_FALSE(Shown("ErName" + k).empty());
    EXPECT_EQ(Shown("ErAuto" + k), CellText(23, 3, CellInt(7, 6, row)));
    EXPECT_EQ(Shown("ErZeit" + k), CellText(7, 13, row));
    EXPECT_EQ(Shown("ErBeste" + k), CellText(7, 15, row));
    EXPECT_EQ(Shown("ErAbstand" + k), CellText(7, 14, row));
    const float total = Seconds(Shown("ErZeit" + k));
    EXPECT_GT(total, previous) << Shown("ErZeit" + k) << ": the times rise with the place";
    previous = total;
  }
  EXPECT_EQ(Shown("ErAbstand1"), Shown("ErZeit1")) << "the leader's gap column shows its time";
  EXPECT_EQ(Shown("ErPunkte1"), "10");
  EXPECT_EQ(Shown("ErPunkte6"), "3");
  for (const char* line : {"ErZeile7", "ErPlatz7", "ErName7", "ErPunkte7", "ErZeile8", "ErPlatz8", "ErPunkte8"})
    EXPECT_FALSE(Visible(line)) << line << ": no seventh or eighth racer";
  Picture("race-flow-09-results");
  Key(VK_RETURN);
  Frames(3);
  EXPECT_EQ(RaceSession.EngineFree, 1) << "Back unloaded the race";
  EXPECT_EQ(CarCount, 0);
  Frames(30);
  ASSERT_EQ(Top(), "Hauptmenue");
  EXPECT_EQ(Focus(), "HmRennen");

  // ------------------------------------------------------ the demo replay
  FocusDownTo("HmDemo");
  Key(VK_RETURN);
  EXPECT_EQ(Top(), "LadeSeite");
  WaitForPage("LoadReadyReplay");
  ASSERT_EQ(Top(), "RennSeite") << console.DrainText();
  EXPECT_EQ(RaceSession.ReplayMode, 1);
  EXPECT_EQ(RaceSession.DemoReplay, 1);
  EXPECT_EQ(CarCount, 6) << "the demo's racers";
  Frames(10);
  // Brought near its end (it runs for minutes), the demo ends by itself: the
  // replay player asks for the "QuitReplay" page, which unloads it.
  PlaybackTime = ReplayPlayback.EndTime - 0.2f;
  EXPECT_TRUE(FramesUntil([] { return RaceSession.EngineFree == 1; }, 600)) << "the demo was unloaded";
  Frames(30);
  EXPECT_EQ(Top(), "Hauptmenue");
}

// A demo replay the reader refuses (the first car's plate style at the
// largest int, four bytes in its descriptor) fails the load: the main menu
// says the load failed and the log names the file and the field.
TEST_F(RaceFlow, ARefusedDemoReplaySaysTheLoadFailed) {
  namespace fs = std::filesystem;
  constexpr std::streamoff kFirstPlateStyle = 48 + 64 + 12 + 32 + 16;
  int spoiled = 0;
  for (const fs::directory_entry& e : fs::directory_iterator(fs::path(dir_.Path()) / "Replays")) {
    if (e.path().extension() != ".rpy") continue;
    std::fstream f(e.path(), std::ios::in | std::ios::out | std::ios::binary);
    f.seekp(kFirstPlateStyle);
    f.write("\xff\xff\xff\x7f", 4);
    spoiled += f.good() ? 1 : 0;
  }
  ASSERT_GT(spoiled, 0);
  testsupport::LogTap log;
  StartPlayer();
  ASSERT_EQ(Top(), "Hauptmenue");
  FocusDownTo("HmDemo");
  Key(VK_RETURN);
  WaitForPage("BadDisc");
  Frames(30);
  ASSERT_EQ(Top(), "Meldung");
  EXPECT_EQ(Shown("MeldungText"),
            "Laden fehlgeschlagen: das Rennen oder die Wiederholung lie\xdf sich nicht laden. Die Datei nennt das "
            "Protokoll.");
  EXPECT_EQ(RaceSession.EngineFree, 1) << "nothing of the replay stays loaded";
  const std::string text = log.Take();
  EXPECT_NE(text.find("OpenReplay: car 0: plate style 2147483647 refused"), std::string::npos) << text;
  EXPECT_NE(text.find("replay load: \"Replays\\Replay"), std::string::npos) << text;
  Picture("frontend-failed-load");
}

}  // namespace
