// The engine words without a race: the word table, feature flags, names, the
// controller set-up pages and table 101, rumble timers and the play-list check.
#include "race/EngineWords.h"

#include "MOSKCommon/Vgk/VGK_NDDataSet.h"
#include "MOSKCommon/Vgk/VGK_NDTabelle.h"
#include "MOSKCommon/Vgk/VGK_OptionBridge.h"
#include "input/Controllers.h"
#include "platform/Time.h"
#include "race/RaceSession.h"
#include "support/TempDir.h"
#include "system/Config.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr int kEmpty = -999;  // marks a cell the test leaves unset

// A table with columns 1..columns of rows data rows (row 0 the label).
void MakeTable(VGK::CQ_NDDataSet& ds, int table, int columns, int rows) {
  VGK::CQ_NDTabelle& t = VGK::TableMapAt(ds, table);
  t.TableId = table;
  for (int c = 1; c <= columns; ++c) {
    VGK::CNDColumn col;
    // One extra cell holds the label row, so a table made with rows = 0 still reports a row count
    // of 1.
    col.Cells.resize(static_cast<std::size_t>(rows) + 1);
    for (int r = 1; r <= rows; ++r) VGK::SetVariantInt(col.Cells[static_cast<std::size_t>(r)], 0);
    t.SetColumn(c, col);
  }
}

// The engine words read and write global state, so the fixture saves the settings and ports,
// attaches its own data set as the option tables, and undoes both afterwards. Each test then fills
// a few cells, runs a word through ExecEngine and reads cells or globals back.
class EngineWordsTable : public ::testing::Test {
 protected:
  void SetUp() override {
    savedConfig_ = ConfigSettings;
    savedPorts_.assign(PortInfos, PortInfos + kControllerPorts);
    MakeTable(ds_, 1, 5, 8);
    MakeTable(ds_, 3, 5, 16);
    MakeTable(ds_, 64, 3, 16);
    MakeTable(ds_, 72, 12, 2);
    MakeTable(ds_, 99, 2, 2);
    MakeTable(ds_, kPortListTable, 2, 33);
    SetOptionDataSet(&ds_);
  }
  void TearDown() override {
    // The global pointer refers to the member ds_, so it has to be cleared before the fixture is
    // destroyed.
    SetOptionDataSet(nullptr);
    ConfigSettings = savedConfig_;
    for (int p = 0; p < kControllerPorts; ++p) PortInfos[p] = savedPorts_[static_cast<std::size_t>(p)];
    // The split pair is global too; without this a pair switched on by one test would still be on
    // in the next.
    DisableSplitFakePC();
    plat::SetTickSourceForTest(nullptr);
  }
  // The helpers take column before row, while GetCell takes row before column; the swap happens
  // here. Set(64, 1, 1, v) hides a mix-up, Set(3, 5, r, v) does not.
  void Set(int table, int column, int row, int value) { VGK::SetVariantInt(VGK::GetCell(ds_, table, row, column), value); }
  void SetText(int table, int column, int row, const char* text) {
    VGK::SetVariantString(VGK::GetCell(ds_, table, row, column), text);
  }
  int Get(int table, int column, int row) { return VGK::GetCellInt(ds_, table, row, column); }
  std::string Text(int table, int column, int row) { return VGK::GetCellText(ds_, table, row, column); }

  VGK::CQ_NDDataSet ds_;
  ConfigSettingsRecord savedConfig_;
  std::vector<PortInfo> savedPorts_;
};

}  // namespace

TEST(EngineWordLookup, EveryWordIsFoundWhateverTheCaseAndOthersAreNot) {
  int count = 0;
  const EngineWord* table = EngineWordTable(&count);
  // The exact count makes the test fail when a word is added or removed, so this number has to
  // change together with the table.
  ASSERT_EQ(count, 23);
  for (int i = 0; i < count; ++i) {
    std::string lower = table[i].Word;
    for (char& c : lower) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
    // Comparing addresses rather than text also catches two entries that differ only in case,
    // since one lookup cannot return both.
    EXPECT_EQ(FindEngineWord(lower.c_str()), &table[i]) << lower;
  }
  // A known word with a letter appended or a space inside must miss, so a match has to cover the
  // whole word.
  for (const char* other : {"", "LoadEngine", "ScanCa", "CheckPlayListX", "Scan Tracks"})
    EXPECT_EQ(FindEngineWord(other), nullptr) << other;
  EXPECT_EQ(FindEngineWord(nullptr), nullptr);
}

TEST_F(EngineWordsTable, VersionNoWritesTheFeatureRows) {
  struct Case {
    std::uint8_t videos, wmv8;
    int rows[7];
  };
  // Rows 1 to 5 are the same for every setting; row 6 follows PlayVideos and row 7 follows WMV8.
  // Both are reduced to 0 or 1, so videos 7 and wmv8 3 give 1 and 1.
  const Case cases[] = {
      {1, 0, {1, 0, 0, 1, 0, 1, 0}},
      {0, 1, {1, 0, 0, 1, 0, 0, 1}},
      {7, 3, {1, 0, 0, 1, 0, 1, 1}},
  };
  for (const Case& c : cases) {
    // The filler 55 is no valid result, so a row the word fails to write shows up, even where 0 is
    // expected.
    for (int r = 1; r <= 7; ++r) Set(3, 5, r, 55);
    ConfigSettings.PlayVideos = c.videos;
    ConfigSettings.WMV8 = c.wmv8;
    ExecEngine("VersionNo");
    for (int r = 1; r <= 7; ++r) EXPECT_EQ(Get(3, 5, r), c.rows[r - 1]) << "videos " << int(c.videos) << " row " << r;
  }
}

TEST_F(EngineWordsTable, NamesScanTracksAndSplitMode) {
  std::strcpy(PlayerName, "Rita");
  std::strcpy(PlateName, "RI-TA 1");
  ExecEngine("PCName");
  EXPECT_EQ(Text(1, 3, 6), "Rita");
  EXPECT_EQ(Text(1, 3, 7), "RI-TA 1");

  PortCheckArmed = 0;
  ExecEngine("ScanTracks");
  EXPECT_EQ(PortCheckArmed, 1);

  struct Case {
    int first, second;
    bool on;
    int ports[2];
  };
  // The cells hold ports counted from 1 and the query returns them counted from 0, in the order
  // given: 4,3 becomes 3,2. One number outside 1..4 is enough to leave the mode off.
  const Case cases[] = {{1, 2, true, {0, 1}}, {4, 3, true, {3, 2}}, {0, 2, false, {-1, -1}},
                        {1, 5, false, {-1, -1}}, {-7, 1, false, {-1, -1}}};
  for (const Case& c : cases) {
    // Starting from off keeps a rejected pair from passing or failing on what the case before it
    // left behind.
    DisableSplitFakePC();
    Set(72, 12, 1, c.first);
    Set(72, 12, 2, c.second);
    ExecEngine("EnableSplitFakePC");
    // Starting at 0 shows that the query writes -1 to both outputs even when it returns false.
    int a = 0, b = 0;
    EXPECT_EQ(IsSplitFakePCOn(&a, &b), c.on) << c.first << "," << c.second;
    EXPECT_EQ(a, c.ports[0]);
    EXPECT_EQ(b, c.ports[1]);
  }
  ExecEngine("DisableSplitFakePC");
  EXPECT_FALSE(IsSplitFakePCOn(nullptr, nullptr));
}

TEST_F(EngineWordsTable, GetPortInfosListsTheActiveCopyAndSaveWritesItBack) {
  testsupport::TempDir dir;  // the mapping file, if the port had a device
  testsupport::ScopedCwd cwd(dir.Path());
  const int port = 2;
  PortInfo& info = PortInfos[port];
  std::strcpy(info.Instance.tszInstanceName, "Pad Zwei");
  for (int i = 0; i < kPortActions; ++i) {
    info.Bindings[i].Type = kBindButton;
    info.Bindings[i].Device = static_cast<std::int16_t>(i % 2);
    info.Bindings[i].Index = static_cast<std::int16_t>(i);
    std::snprintf(info.Bindings[i].DisplayName, sizeof info.Bindings[i].DisplayName, "Knopf %d", i);
    // The edit copy is blanked so that the later name comparison proves GetPortInfos filled it
    // from the active bindings.
    info.EditBindings[i] = ActionBinding{};
  }
  info.UseMode = 1;
  info.DeadZone = 15;
  info.AutoRueck = 1;
  info.UseFF = 0;
  // Table 64 holds the port counted from 1, so index 2 is written as 3.
  Set(64, 1, 1, port + 1);
  Set(kPortListTable, 1, 15, 77);  // the settings rows' column 1 is never written
  ExecEngine("GetPortInfos");

  EXPECT_EQ(Text(kPortListTable, 1, 1), "Pad Zwei");
  for (int i = 0; i < kPortActions; ++i) {
    // Action i is listed in row i + 2, so actions 13 to 15 would fall on rows 15 to 17. Those rows
    // carry the dead zone and the two switches instead.
    if (i >= 13 && i <= 15) continue;
    EXPECT_EQ(Text(kPortListTable, 1, i + 2), info.Bindings[i].DisplayName) << i;
    EXPECT_EQ(Get(kPortListTable, 2, i + 2), i % 2 + 1) << i;
  }
  EXPECT_EQ(Get(kPortListTable, 1, 15), 77);
  EXPECT_EQ(Get(kPortListTable, 2, 15), 15);
  // Switches are listed as 1 for off and 2 for on: AutoRueck 1 shows as 2, and UseFF 0 shows as 1
  // in the next row.
  EXPECT_EQ(Get(kPortListTable, 2, 16), 2);
  EXPECT_EQ(Get(kPortListTable, 2, 17), 1);
  for (int i = 0; i < kPortActions; ++i) EXPECT_STREQ(info.EditBindings[i].DisplayName, info.Bindings[i].DisplayName);

  // Saving without changes keeps every binding; the page's settings are taken.
  const std::vector<ActionBinding> before(info.Bindings, info.Bindings + kPortActions);
  // The use mode travels through table 1, not through the port list like the other settings.
  Set(1, 5, 1, 2);
  Set(kPortListTable, 2, 15, 30);
  Set(kPortListTable, 2, 17, 2);
  ExecEngine("SavePortInfos");
  for (int i = 0; i < kPortActions; ++i) {
    EXPECT_EQ(info.Bindings[i].Index, before[static_cast<std::size_t>(i)].Index) << i;
    EXPECT_STREQ(info.Bindings[i].DisplayName, before[static_cast<std::size_t>(i)].DisplayName) << i;
  }
  EXPECT_EQ(info.UseMode, 2);
  EXPECT_EQ(info.EditUseMode, 2);
  EXPECT_EQ(info.DeadZone, 30);
  EXPECT_EQ(info.EditDeadZone, 30);
  // Row 16 was not touched after GetPortInfos wrote 2 there, so saving turns it back into 1.
  EXPECT_EQ(info.AutoRueck, 1);
  EXPECT_EQ(info.UseFF, 1);
  EXPECT_EQ(info.EditUseFF, 1);
}

TEST_F(EngineWordsTable, DefaultPortInfosListsTheEditCopy) {
  const int port = 0;
  Set(64, 1, 1, port + 1);
  ExecEngine("DefaultPortInfos");
  const PortInfo& info = PortInfos[port];
  // Expected values come from the edit copy after the word has run, so this checks that list and
  // record agree, not which defaults are chosen.
  for (int i = 0; i < kPortActions; ++i) {
    if (i >= 13 && i <= 15) continue;
    EXPECT_EQ(Text(kPortListTable, 1, i + 2), info.EditBindings[i].DisplayName) << i;
    EXPECT_EQ(Get(kPortListTable, 2, i + 2), info.EditBindings[i].Device + 1) << i;
  }
  EXPECT_EQ(Get(1, 5, 1), info.EditUseMode);
  EXPECT_EQ(Get(kPortListTable, 2, 15), info.EditDeadZone);
  EXPECT_EQ(Get(kPortListTable, 2, 16), info.EditAutoRueck + 1);
  EXPECT_EQ(Get(kPortListTable, 2, 17), info.EditUseFF + 1);
}

TEST_F(EngineWordsTable, PortWordsOutsideThePortsOrWithoutAnActionChangeNothing) {
  // 0 and 5 are the nearest values on either side of the valid ports 1..4.
  for (int port : {0, 5, -1, 100}) {
    Set(64, 1, 1, port);
    Set(kPortListTable, 2, 15, 42);
    Set(1, 5, 1, 9);
    for (const char* word : {"GetPortInfos", "DefaultPortInfos", "SavePortInfos", "ConfigPort"}) ExecEngine(word);
    EXPECT_EQ(Get(kPortListTable, 2, 15), 42) << port;
    // "0" is the untouched integer from MakeTable; a listing would have put the device name here.
    EXPECT_EQ(Text(kPortListTable, 1, 1), "0") << port;
  }
  // Action row 1 means action -1: no wait, no answer, no list row.
  Set(64, 1, 1, 1);
  // Row 14 selects the list row to configure and row 15 takes the answer. With actions starting at
  // row 2, row 1 gives 1 - 2 = -1.
  Set(3, 1, 14, 1);
  Set(3, 1, 15, 0);
  ExecEngine("ConfigPort");
  EXPECT_EQ(Get(3, 1, 15), 0);
  EXPECT_EQ(Get(kPortListTable, 2, 1), 0);
}

TEST_F(EngineWordsTable, RumbleSetsOrClearsThePortTimer) {
  // A fixed clock makes the deadline exact: 10000 plus 500 ticks is the 10500 expected below.
  plat::SetTickSourceForTest([]() -> DWORD { return 10000; });
  struct Case {
    int port;      // table 64's value
    int option;    // the pad's rumble cell: 2 on, else off
    std::uint32_t timer;
  };
  // Just the value 2 switches rumble on; 0, 1 and 5 all clear the timer.
  const Case cases[] = {{2, 2, 10500}, {2, 1, 0}, {4, 2, 10500}, {1, 0, 0}, {3, 5, 0}};
  for (const Case& c : cases) {
    // 1234 differs from both possible results, so a timer left alone fails in the off cases as
    // well.
    RumbleTimers[c.port - 1] = 1234;
    Set(64, 1, 1, c.port);
    Set(64, OptionCells::kRumbleColumn, c.port, c.option);
    ExecEngine("Rumble");
    EXPECT_EQ(RumbleTimers[c.port - 1], c.timer) << c.port << " " << c.option;
  }
  // A port outside 1..4 touches no timer.
  for (std::uint32_t& t : RumbleTimers) t = 77;
  Set(64, 1, 1, 6);
  ExecEngine("Rumble");
  for (std::uint32_t t : RumbleTimers) EXPECT_EQ(t, 77u);
}

TEST_F(EngineWordsTable, MediaWordsRefuseHostilePathsAndReportFailure) {
  for (const char* name : {"../Video/intro.wmv", "Video\\..\\..\\x.wmv", "/etc/passwd", "\\Video\\a.wmv", "C:Video.wmv", ""}) {
    SetText(99, 1, 1, name);
    Set(3, 1, 11, 1);
    // Row 12 is the failure flag; it is cleared before each call so that a 1 must come from that
    // call.
    Set(3, 1, 12, 0);
    ExecEngine("PlayVideo");
    EXPECT_EQ(Get(3, 1, 12), 1) << name;
  }
  Set(3, 1, 12, 0);
  ExecEngine("ShowScroller");
  EXPECT_EQ(Get(3, 1, 12), 1);
}

TEST(EngineDataPath, OnlyRelativePathsBelowTheGameFolderPass) {
  struct Case {
    std::string name;
    bool safe;
  };
  // Two dots count only as a whole path part, so "a..b.txt" passes while "x/../y" does not, with
  // either slash. The longest accepted name has 259 characters, which with its terminator fills
  // 260 bytes.
  const Case cases[] = {{"Video\\intro.wmv", true},  {"Texte/credits.txt", true}, {"a..b.txt", true},
                        {"..", false},               {"x/../y", false},           {"x\\..", false},
                        {"/abs", false},             {"\\abs", false},            {"D:\\x", false},
                        {"", false},                 {std::string(259, 'a'), true}, {std::string(260, 'a'), false}};
  for (const Case& c : cases) EXPECT_EQ(IsSafeDataPath(c.name.c_str()), c.safe) << c.name;
  EXPECT_FALSE(IsSafeDataPath(nullptr));
}

namespace {

struct Song {
  int key;
  int excluded;  // column 2; kEmpty leaves the cell out
};
struct Forced {
  int key;
  int done;  // column 5; kEmpty leaves it empty
};

}  // namespace

TEST_F(EngineWordsTable, CheckPlayListMarksSongsThatMayPlay) {
  struct Case {
    const char* name;
    std::vector<Song> songs;
    std::vector<Forced> forced;
    std::vector<int> column5;
  };
  // A song gets 1 when it is not excluded and no open forced row carries its key. In the third
  // case key 3 is forced but done, giving 1, while key 1 is still open, giving 0. An empty cell
  // counts as not excluded, or as not done, and neither table needs to be sorted by key.
  const std::vector<Case> cases = {
      {"no forced table rows", {{5, 0}, {6, 1}, {7, kEmpty}}, {}, {1, 0, 1}},
      {"all forced and open", {{3, 0}, {1, 0}, {2, 0}}, {{2, kEmpty}, {3, kEmpty}, {1, kEmpty}}, {0, 0, 0}},
      {"a forced row already done", {{3, 0}, {1, 0}}, {{3, 1}, {1, 0}}, {1, 0}},
      {"excluded songs get 0 at once", {{9, 1}, {4, 0}}, {{8, 0}}, {0, 1}},
      {"keys past the last forced key", {{1, 0}, {5, 0}, {3, 0}}, {{1, 0}, {3, 0}}, {0, 1, 0}},
      {"keys below the first forced key", {{1, 0}, {2, 0}}, {{2, 0}, {9, 0}}, {1, 0}},
      {"only done forced rows", {{1, 0}}, {{1, 1}}, {1}},
  };
  for (const Case& c : cases) {
    // Each case builds its own set because the number of rows is part of what is tested.
    VGK::CQ_NDDataSet ds;
    MakeTable(ds, kPlayListTable, 5, static_cast<int>(c.songs.size()));
    MakeTable(ds, kForcedPlayTable, 5, static_cast<int>(c.forced.size()));
    for (std::size_t j = 0; j < c.songs.size(); ++j) {
      const int row = static_cast<int>(j) + 1;
      VGK::SetVariantInt(VGK::GetCell(ds, kPlayListTable, row, 1), c.songs[j].key);
      VGK::CNDVariant& ex = VGK::GetCell(ds, kPlayListTable, row, 2);
      // MakeTable has already put integer 0 in the cell, so an empty one must be written as empty
      // text to differ from an explicit 0.
      if (c.songs[j].excluded == kEmpty)
        VGK::SetVariantString(ex, "");
      else
        VGK::SetVariantInt(ex, c.songs[j].excluded);
      // 42 is neither verdict, so each song row must really be written, including those that end
      // at 0.
      VGK::SetVariantInt(VGK::GetCell(ds, kPlayListTable, row, 5), 42);
    }
    for (std::size_t k = 0; k < c.forced.size(); ++k) {
      const int row = static_cast<int>(k) + 1;
      // The forced table keeps its key in column 4, unlike the play list, which has it in column
      // 1.
      VGK::SetVariantInt(VGK::GetCell(ds, kForcedPlayTable, row, 4), c.forced[k].key);
      VGK::CNDVariant& done = VGK::GetCell(ds, kForcedPlayTable, row, 5);
      if (c.forced[k].done == kEmpty)
        VGK::SetVariantString(done, "");
      else
        VGK::SetVariantInt(done, c.forced[k].done);
    }
    SetOptionDataSet(&ds);
    ExecEngine("CheckPlayList");
    for (std::size_t j = 0; j < c.column5.size(); ++j)
      EXPECT_EQ(VGK::GetCellInt(ds, kPlayListTable, static_cast<int>(j) + 1, 5), c.column5[j]) << c.name << " row " << j + 1;
  }
  // The last case's set went out of scope with its loop pass, so the global pointer must be moved
  // back to a living one.
  SetOptionDataSet(&ds_);
}

TEST_F(EngineWordsTable, CheckPlayListWithoutSongsChangesNothing) {
  VGK::CQ_NDDataSet ds;
  MakeTable(ds, kPlayListTable, 5, 0);
  MakeTable(ds, kForcedPlayTable, 5, 2);
  SetOptionDataSet(&ds);
  ExecEngine("CheckPlayList");
  // The one remaining row is the label, so the word has not added any rows.
  EXPECT_EQ(VGK::FindTable(ds, kPlayListTable).GetRowCount(), 1);
  // No data set at all is no failure either.
  SetOptionDataSet(nullptr);
  ExecEngine("CheckPlayList");
  // The local set is about to be destroyed; the fixture's own set is attached again until TearDown
  // clears the pointer.
  SetOptionDataSet(&ds_);
}
