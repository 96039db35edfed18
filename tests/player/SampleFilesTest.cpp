// The sample content has every file the game asks for: a race of eight
// through the sample front end (every driver of the racer table in a car,
// the player's cockpit, the scenario's sounds), its replay from the results
// page and the demo replay log no line of a file that could not be opened or
// read. The test names each such line.
#include "RaceFlowSupport.h"

#include "system/Log.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <mutex>
#include <set>
#include <string>
#include <vector>

namespace sample_files_test {

namespace {

// The log as lines: the pieces a line is sent in, joined (the loader's thread
// logs too).
std::mutex gLogMutex;
std::string gPending;
std::vector<std::string> gLines;

void Tap(int, const std::string& text) {
  std::lock_guard<std::mutex> lock(gLogMutex);
  gPending += text;
  for (std::size_t end = gPending.find('\n'); end != std::string::npos; end = gPending.find('\n')) {
    gLines.push_back(gPending.substr(0, end));
    gPending.erase(0, end + 1);
  }
}

// A line that reports a file the game could not find, open or read.
bool ReportsAMissingFile(std::string line) {
  std::transform(line.begin(), line.end(), line.begin(), [](unsigned char c) { return std::tolower(c); });
  for (const char* words : {"cannot open", "cannot read", "did not open", "not found", "nicht gefunden", "missing",
                            "no such file"})
    if (line.find(words) != std::string::npos) return true;
  return false;
}

using SampleFiles = raceflow::RaceFlowFixture;

TEST(SampleFilesLog, TheCheckKnowsTheLoadersMissingFileLines) {
  const struct {
    const char* line;
    bool missing;
  } cases[] = {
      {"LoadMoxModel: Autos\\Flitzer\\Driver\\Flitzer_dr01_1.MOX: cannot open", true},
      {"LoadPieceModel: stdstuff\\truemmer.mox: cannot open", true},
      {"LoadWaveIntoSlot: cannot read Sounds\\Bach.wav", true},
      {"CKAVSoundSystem::LoadWave: cannot read Sounds\\wahl.wav", true},
      {"replay load: \"Replays\\Replay1.rpy\" did not open", true},
      {"Tree model missing: B_Birke", true},
      {"race load: car 2 did not load", false},
      {"Zeit f\xfcr Laden: 1.5 sec", false},
  };
  for (const auto& c : cases) EXPECT_EQ(ReportsAMissingFile(c.line), c.missing) << c.line;
}

TEST_F(SampleFiles, ARaceItsReplayAndTheDemoFindEveryFile) {
  {
    std::lock_guard<std::mutex> lock(gLogMutex);
    gPending.clear();
    gLines.clear();
  }
  SetLogTapForTest(Tap);
  StartPlayer();
  ASSERT_EQ(Top(), "Hauptmenue");

  // The race: seven computer drivers beside the player, so that every row of
  // the racer table (drivers 0 to 7) takes its seat.
  raceflow::RaceChoice choice;
  choice.computers = 7;
  choice.laps = 1;
  ChooseAndStartRace(choice);
  if (HasFatalFailure()) {
    SetLogTapForTest(nullptr);
    return;
  }
  std::set<int> drivers;
  for (int i = 0; i < CarCount; ++i) {
    drivers.insert(Cars[i].Params.DriverNumber);
    EXPECT_GE(Cars[i].DriverModel, 0) << "car " << i;
    EXPECT_EQ(Cars[i].HeadModel >= 0, Cars[i].Params.DriverNumber > 0) << "car " << i;
  }
  EXPECT_EQ(drivers.size(), 8u) << "every driver of the racer table is in the race";
  EXPECT_GE(Cars[0].CockpitModel, 0);
  EXPECT_GE(Cars[0].ArmsModel, 0) << "the player's arms in the cockpit";
  // Past the countdown and a few seconds of racing, so that there is a
  // recording to replay.
  QuickFrames(true);
  FrameLength(100);
  Frames(150);
  FrameLength(raceflow::kFrameMs);

  // Its replay from the results page, and back to the main menu.
  RaiseQuitRace();
  Frames(3);
  ASSERT_EQ(Top(), "Ergebnis");
  // The page's two buttons side by side: any of the moving keys reaches the other.
  for (int vk : {VK_DOWN, VK_UP, VK_RIGHT, VK_LEFT, VK_TAB})
    if (Focus() != "ErReplay") Key(vk);
  ASSERT_EQ(Focus(), "ErReplay");
  Key(VK_RETURN);
  Frames(20);
  EXPECT_EQ(RaceSession.ReplayMode, 1);
  VGK::SetCellText(Data(), 3, 1, 2, "QuitReplayAfterRace");
  PostFrontEndEvent();
  Frames(3);
  ASSERT_EQ(Top(), "Ergebnis");
  for (int vk : {VK_DOWN, VK_UP, VK_RIGHT, VK_LEFT, VK_TAB})
    if (Focus() != "ErZurueck") Key(vk);
  ASSERT_EQ(Focus(), "ErZurueck");
  Key(VK_RETURN);
  Frames(30);
  ASSERT_EQ(Top(), "Hauptmenue");

  // The demo.
  FocusDownTo("HmDemo");
  Key(VK_RETURN);
  WaitForPage("LoadReadyReplay");
  EXPECT_EQ(RaceSession.DemoReplay, 1);
  Frames(20);
  VGK::SetCellText(Data(), 3, 1, 2, "QuitReplay");
  PostFrontEndEvent();
  Frames(30);
  EXPECT_EQ(Top(), "Hauptmenue");
  QuickFrames(false);

  SetLogTapForTest(nullptr);
  std::lock_guard<std::mutex> lock(gLogMutex);
  ASSERT_GT(gLines.size(), 10u) << "the log was seen";
  std::vector<std::string> missing;
  for (const std::string& line : gLines)
    if (ReportsAMissingFile(line) && std::find(missing.begin(), missing.end(), line) == missing.end())
      missing.push_back(line);
  for (const std::string& line : missing) ADD_FAILURE() << "missing: " << line;
}

}  // namespace

}  // namespace sample_files_test
