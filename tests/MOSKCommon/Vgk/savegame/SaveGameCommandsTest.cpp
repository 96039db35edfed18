// The save-game, export and system commands as scripts run them: whole
// save / list / load / merge / delete cycles on a temporary device, the error
// protocol, refused names and the system queries.
#include "MOSKCommon/Vgk/VGK_MemoryDevice.h"
#include "MOSKCommon/Vgk/VGK_NDChunkFile.h"
#include "MOSKCommon/Vgk/VGK_NDCommands.h"
#include "MOSKCommon/Vgk/VGK_NDDataSet.h"
#include "MOSKCommon/Vgk/VGK_Process.h"
#include "MOSKCommon/Vgk/VGK_Processor.h"
#include "MOSKCommon/Vgk/VGK_SaveGame.h"
#include "MOSKCommon/Vgk/VgkTestUtil.h"
#include "input/Controllers.h"
#include "input/FrontEndMessages.h"
#include "support/TempDir.h"
#include "system/Config.h"

#include <gtest/gtest.h>

#include <memory>

#include <filesystem>
#include <string>

using namespace VGK;
namespace fs = std::filesystem;

namespace {

// Table 9 holds the script's texts: row 1 the device, row 2 the save name,
// row 3 a file name. Table 64 holds three option cells, table 7 two columns.
class SaveGameCommandsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Has to come before Run, which hands over statements that use these commands.
    RegisterSaveGameCommands();
    memdevice.ClearCurrent();
    FrontEndMessageQueue.clear();
    // Failed commands leave their error code and text in the parent processor, where the tests
    // read them.
    process.SetParent(&processor);
    // Device paths are relative to the game's folder.
    cwd = std::make_unique<testsupport::ScopedCwd>(dir.Path());
    device = "U";
    AddColumn(9, 1, 4);
    Text(1, device);
    Text(2, "Slot1");
    Text(3, "options.sav");
    AddColumn(64, 1, 4);
    SetCellInt(ds, 64, 1, 1, 11);
    SetCellInt(ds, 64, 2, 1, 22);
    AddColumn(7, 1, 2);
    AddColumn(7, 2, 2);
    SetCellInt(ds, 7, 1, 1, 71);
    SetCellInt(ds, 7, 1, 2, 72);
  }
  // The hook, the current save and the message queue are shared beyond this fixture, so they are
  // reset here even after an ASSERT has cut a test short.
  void TearDown() override {
    testhooks::SetSaveRenameHook(nullptr);
    memdevice.ClearCurrent();
    FrontEndMessageQueue.clear();
    cwd.reset();
  }

  // Row 0 exists besides the usable rows, hence the extra cell: AddColumn(9, 1, 4) makes five
  // cells, and rows 1 to 4 can be addressed. Table and column are created when they are absent.
  void AddColumn(int table, int column, int rows) {
    CQ_NDTabelle& t = TableMapAt(ds, table);
    t.TableId = table;
    CNDColumn& c = ColumnMapAt(t, column);
    c.Id = column;
    SetRowCount(c, rows + 1);
  }
  // An ASSERT in a helper leaves just the helper: the test is marked as failed but carries on.
  void Text(int row, const std::string& text) { ASSERT_TRUE(SetCellText(ds, 9, row, 1, text)); }

  // Runs one statement (the text after "NDDataSet.") as the script would.
  std::uint32_t Run(const std::string& statement, bool withProcess = true) {
    // Classes and the data set's class token are requested before the statement is split into
    // tokens.
    vgktest::RegisterCoreClasses();
    CQ_NDDataSet().GetClassToken();
    // Kept in a member because pos and end point into this vector; it must not change while the
    // command runs.
    tokens = vgktest::Tokenize(statement);
    TokenPos pos = tokens.data();
    const TokenPos end = tokens.data() + tokens.size();
    // Without a process the command gets null and has nowhere to record an error.
    return ProcessDataSetCommand(ds, withProcess ? &process : nullptr, nullptr, tokens, pos, end);
  }
  // Searches the whole queue and removes nothing, so a test that expects a fresh event has to
  // clear the queue first.
  bool EventPosted() const {
    for (const FrontEndMessage& m : FrontEndMessageQueue)
      if (m.idPrim == EventCode{1, 33, 0}) return true;
    return false;
  }

  testsupport::TempDir dir;
  std::unique_ptr<testsupport::ScopedCwd> cwd;
  std::string device;
  CQ_NDDataSet ds;
  // Declared before process, which holds a pointer to it, so the process is destroyed first.
  CQ_Processor processor;
  CQ_Process process;
  TokenVector tokens;
};

// Script addresses run table:column:row, while the C++ cell helpers take table, row, column:
// "9:1:3" is the text set by Text(3, ...). The save has to be set up before Export_Start, which
// writes into the current save folder.
TEST_F(SaveGameCommandsTest, SaveListLoadMergeAndDeleteAGame) {
  ASSERT_EQ(Run("SaveGame_Init( 9:1:1, 9:1:2, false, \"icon\" );"), kNDStatusOk);
  ASSERT_EQ(Run("Export_Init();"), kNDStatusOk);
  ASSERT_EQ(Run("Export_AddTable( 64 );"), kNDStatusOk);
  ASSERT_EQ(Run("Export_Start( 9:1:3 );"), kNDStatusOk);
  EXPECT_TRUE(fs::is_regular_file(device + "/Slot1/options.sav"));

  AddColumn(20, 1, 1);
  ASSERT_EQ(Run("ListSaveGames( 20, \".sav\", 9:1:1 );"), kNDStatusOk);
  // One save gives two rows because row 0 is counted.
  EXPECT_EQ(FindTable(ds, 20).GetRowCount(), 2);
  EXPECT_EQ(GetCellText(ds, 20, 1, 1), "Slot1");
  EXPECT_EQ(GetCellText(ds, 20, 1, 8), "4.711");
  EXPECT_EQ(GetCellInt(ds, 20, 1, 9), 4711);
  EXPECT_EQ(GetCellText(ds, 20, 1, 10).size(), 2u);
  EXPECT_GE(GetCellInt(ds, 20, 1, 2), 2000);

  SetCellInt(ds, 64, 1, 1, 99);  // the player changes an option after saving
  // Table 7 was not selected for the export, so it serves as the control: the merge must leave
  // this 0 alone instead of bringing back 71.
  SetCellInt(ds, 7, 1, 1, 0);
  ASSERT_EQ(Run("LoadGame_Init( 9:1:1, 9:1:2, false );"), kNDStatusOk);
  ASSERT_EQ(Run("Merge( \"options.sav\" );"), kNDStatusOk);
  EXPECT_EQ(GetCellInt(ds, 64, 1, 1), 11);
  EXPECT_EQ(GetCellInt(ds, 64, 2, 1), 22);
  EXPECT_EQ(GetCellInt(ds, 7, 1, 1), 0);  // not exported, not merged
  EXPECT_EQ(processor.LastError, 0);

  ASSERT_EQ(Run("DeleteSaveGame( 9:1:1, 9:1:2, false );"), kNDStatusOk);
  EXPECT_FALSE(fs::exists(device + "/Slot1"));
  ASSERT_EQ(Run("ListSaveGames( 20, \"\", 9:1:1 );"), kNDStatusOk);
  // Just row 0 is left, so the second listing removed the row of the deleted save instead of
  // adding to the table.
  EXPECT_EQ(FindTable(ds, 20).GetRowCount(), 1);
  // No step of the cycle may have posted the error event, not even one whose status was fine.
  EXPECT_FALSE(EventPosted());
}

TEST_F(SaveGameCommandsTest, ListingAnEmptyDeviceLeavesTenLabelledColumnsOfOneRow) {
  fs::create_directories(device);
  // A column with five rows beforehand shows that the listing shrinks existing columns as well as
  // adding the missing ones.
  AddColumn(20, 3, 5);
  ASSERT_EQ(Run("ListSaveGames( 20, \"\", 9:1:1 );"), kNDStatusOk);
  const CQ_NDTabelle& t = FindTable(ds, 20);
  ASSERT_EQ(t.Columns.size(), 10u);
  const char* labels[] = {"name", "jahr", "monat", "tag", "stunde", "minute", "sekunde", "blocks", "i_blocks", "s_minute"};
  for (int c = 1; c <= 10; ++c) {
    EXPECT_EQ(FindColumn(t, c).Label, labels[c - 1]);
    EXPECT_EQ(FindColumn(t, c).Cells.size(), 1u);
  }
}

TEST_F(SaveGameCommandsTest, ExportSelectionByTableAndColumn) {
  ASSERT_EQ(Run("Export_Init();"), kNDStatusOk);
  ASSERT_EQ(Run("Export_AddColumn( 7:2 );"), kNDStatusOk);
  // A set of column numbers limits the export to those columns; an empty set under a table's key
  // means the whole table.
  EXPECT_EQ(ds.ExportSelection[7], std::set<std::int32_t>{2});
  ASSERT_EQ(Run("Export_AddTable( 7 );"), kNDStatusOk);
  EXPECT_TRUE(ds.ExportSelection[7].empty());
  ASSERT_EQ(Run("Export_AddColumn( 7:2 );"), kNDStatusOk);
  // Adding column 2 here would narrow the selection from the whole table to one column.
  EXPECT_TRUE(ds.ExportSelection[7].empty());  // selected whole stays whole
  vgktest::LogCapture log;
  // Table 7 exists but has no column 5, so this takes the missing-column path, while table 55
  // below is absent altogether.
  EXPECT_EQ(Run("Export_AddColumn( 7:5 );"), kNDStatusFailed);
  EXPECT_TRUE(log.Contains(": tk_export_addcolumn: Target column not found uid="));
  EXPECT_EQ(Run("Export_AddTable( 55 );"), kNDStatusFailed);
  EXPECT_TRUE(log.Contains(": tk_export_addtable: Target table not found uid="));

  // A column selection exports only that column of the table.
  ASSERT_EQ(Run("Export_Init();"), kNDStatusOk);
  // Works as a narrow selection again because Export_Init just before dropped the entry for the
  // whole table.
  ASSERT_EQ(Run("Export_AddColumn( 7:2 );"), kNDStatusOk);
  ASSERT_EQ(Run("SaveGame_Init( 9:1:1, 9:1:2, false, \"\" );"), kNDStatusOk);
  ASSERT_EQ(Run("Export_Start( \"t7.sav\" );"), kNDStatusOk);
  CQ_NDDataSet loaded;
  ASSERT_TRUE(LoadDatasetFile(loaded, device + "/Slot1/t7.sav"));
  ASSERT_EQ(loaded.Tables.size(), 1u);
  EXPECT_EQ(loaded.Tables.begin()->second.Columns.size(), 1u);
  // Table and column keep their numbers in the file: the value comes back at column 2 although it
  // is the one column stored.
  EXPECT_EQ(GetCellInt(loaded, 7, 1, 2), 72);
}

TEST_F(SaveGameCommandsTest, ExportWithNothingSelectedWritesAnEmptyDataSetFile) {
  ASSERT_EQ(Run("SaveGame_Init( 9:1:1, 9:1:2, false, \"\" );"), kNDStatusOk);
  ASSERT_EQ(Run("Export_Init();"), kNDStatusOk);
  ASSERT_EQ(Run("Export_Start( \"none.sav\" );"), kNDStatusOk);
  // The size of a file without any table; the command succeeds and writes it rather than skipping
  // the export.
  EXPECT_EQ(fs::file_size(device + "/Slot1/none.sav"), 33u);
}

TEST_F(SaveGameCommandsTest, MergingAMissingFileRunsTheErrorProtocol) {
  ASSERT_EQ(Run("SaveGame_Init( 9:1:1, 9:1:2, false, \"\" );"), kNDStatusOk);
  // One open call frame, so the check below can show that the failure unwinds the script's call
  // stack.
  process.CallStack.emplace_back();
  // A code from before, to show that the failure overwrites it.
  processor.LastError = 9;
  EXPECT_EQ(Run("Merge( \"missing.sav\" );"), kNDStatusFailed);
  EXPECT_EQ(processor.LastError, kSaveErrorMergeMissing);
  EXPECT_EQ(processor.LastErrorString, "missing.sav");
  EXPECT_TRUE(EventPosted());
  EXPECT_TRUE(process.IsEnded());
  EXPECT_TRUE(process.CallStack.empty());

  // Without a process nothing is recorded and the command ends normally.
  FrontEndMessageQueue.clear();
  // With no process to end and no processor to report to, the same missing file gives the normal
  // status.
  EXPECT_EQ(Run("Merge( \"missing.sav\" );", false), kNDStatusOk);
  EXPECT_FALSE(EventPosted());
}

TEST_F(SaveGameCommandsTest, MergingADamagedFileLeavesTheDataSetAlone) {
  ASSERT_EQ(Run("SaveGame_Init( 9:1:1, 9:1:2, false, \"\" );"), kNDStatusOk);
  // The file is there and has content, so the error is the one for reading and not the one for a
  // missing file.
  dir.Write("U/Slot1/bad.sav", "NDDS garbage");
  // A copy taken before the merge, so a table added by a partly read file would show up in the
  // count.
  const CQ_NDDataSet before(ds);
  EXPECT_EQ(Run("Merge( \"bad.sav\" );"), kNDStatusFailed);
  EXPECT_EQ(processor.LastError, kSaveErrorMergeRead);
  EXPECT_EQ(ds.Tables.size(), before.Tables.size());
  EXPECT_EQ(GetCellInt(ds, 64, 1, 1), 11);
}

// A file that is there and cannot be merged moves aside with its bytes
// (never over an earlier one); the next save under the name writes a whole
// file; a missing file moves nothing.
TEST_F(SaveGameCommandsTest, AFileThatCannotBeMergedIsKeptAsideWhole) {
  ASSERT_EQ(Run("SaveGame_Init( 9:1:1, 9:1:2, false, \"\" );"), kNDStatusOk);
  ASSERT_EQ(Run("Export_Init();"), kNDStatusOk);
  ASSERT_EQ(Run("Export_AddTable( 64 );"), kNDStatusOk);
  ASSERT_EQ(Run("Export_Start( \"options.sav\" );"), kNDStatusOk);
  const std::string whole = dir.Read("U/Slot1/options.sav");
  // An export without tables is 33 bytes, so more than 40 shows that the table is in the file and
  // that cutting five bytes still leaves a long, incomplete one.
  ASSERT_GT(whole.size(), 40u);
  const struct {
    const char* name;
    std::string bytes;
    // An empty file reports the missing-file error, yet unlike a truly absent one it is still
    // moved aside.
    std::int32_t error;
    // The cases depend on their order: each leaves its file in place, so the next has to take a
    // new number, from ".defekt" to ".defekt2" and ".defekt3".
    const char* aside;
  } cases[] = {
      {"garbage", "NDDS garbage", kSaveErrorMergeRead, "options.sav.defekt"},
      {"cut short", whole.substr(0, whole.size() - 5), kSaveErrorMergeRead, "options.sav.defekt2"},
      {"empty", "", kSaveErrorMergeMissing, "options.sav.defekt3"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    dir.Write("U/Slot1/options.sav", c.bytes);
    // The failed merge of the round before ended the process; clearing the flags makes it usable
    // again.
    process.Flags = 0;
    EXPECT_EQ(Run("Merge( \"options.sav\" );"), kNDStatusFailed);
    EXPECT_EQ(processor.LastError, c.error);
    EXPECT_FALSE(fs::exists(device + "/Slot1/options.sav"));
    ASSERT_TRUE(fs::exists(device + "/Slot1/" + c.aside));
    EXPECT_EQ(dir.Read("U/Slot1/" + std::string(c.aside)), c.bytes);
    // Nothing left to merge: the plain missing-file error, nothing moves.
    process.Flags = 0;
    EXPECT_EQ(Run("Merge( \"options.sav\" );"), kNDStatusFailed);
    EXPECT_EQ(processor.LastError, kSaveErrorMergeMissing);
  }
  EXPECT_EQ(dir.Read("U/Slot1/options.sav.defekt"), "NDDS garbage") << "never moved over";
  // The next save is whole and merges.
  SetCellInt(ds, 64, 1, 1, 44);
  process.Flags = 0;
  // The selection of table 64 made at the start still holds, so no new Export_Init is needed.
  ASSERT_EQ(Run("Export_Start( \"options.sav\" );"), kNDStatusOk);
  // Set to 0 after the export, so the 44 checked below can come from the file alone.
  SetCellInt(ds, 64, 1, 1, 0);
  ASSERT_EQ(Run("Merge( \"options.sav\" );"), kNDStatusOk);
  EXPECT_EQ(GetCellInt(ds, 64, 1, 1), 44);
}

TEST_F(SaveGameCommandsTest, HostileSaveNamesFailWithTheCommandsError) {
  dir.Write("victim/keep.txt", "keep");
  ASSERT_EQ(Run("SaveGame_Init( 9:1:1, 9:1:2, false, \"\" );"), kNDStatusOk);
  const std::string names[] = {"", "..", "../victim", "..\\victim", "Slot1/../../victim", "a\\b", "x:y"};
  for (const std::string& name : names) {
    SCOPED_TRACE("name '" + name + "'");
    // The commands read the name through cell 9:1:2, so each name takes the way a script's text
    // would.
    Text(2, name);
    FrontEndMessageQueue.clear();
    process.Flags = 0;
    EXPECT_EQ(Run("SaveGame_Init( 9:1:1, 9:1:2, false, \"\" );"), kNDStatusFailed);
    EXPECT_EQ(processor.LastError, kSaveErrorSaveInit);
    EXPECT_TRUE(EventPosted());
    EXPECT_TRUE(process.IsEnded());
    // An export after the failed set-up writes nothing anywhere.
    EXPECT_EQ(Run("Export_Start( \"x.sav\" );"), kNDStatusFailed);
    EXPECT_EQ(processor.LastError, kSaveErrorExportWrite);
    // Reset so that the delete error checked next must have been set by the delete command itself.
    processor.LastError = 0;
    EXPECT_EQ(Run("DeleteSaveGame( 9:1:1, 9:1:2, false );"), kNDStatusFailed);
    EXPECT_EQ(processor.LastError, kSaveErrorDelete);
    // The error text carries the refused name unchanged, even when it is empty.
    EXPECT_EQ(processor.LastErrorString, name);
  }
  EXPECT_EQ(dir.Read("victim/keep.txt"), "keep");
  EXPECT_TRUE(fs::is_directory(device + "/Slot1"));
  // x.sav is looked for in the game folder and in the device folder, the places an export without
  // a save folder could have reached.
  EXPECT_FALSE(fs::exists(dir.Path() + "/x.sav"));
  EXPECT_FALSE(fs::exists(device + "/x.sav"));
}

// Rename hook that stops the write and leaves the scratch file as it is.
bool CutShort(const std::string&, const std::string&) { return false; }

TEST_F(SaveGameCommandsTest, AnExportCutShortKeepsThePreviousSave) {
  ASSERT_EQ(Run("SaveGame_Init( 9:1:1, 9:1:2, false, \"\" );"), kNDStatusOk);
  ASSERT_EQ(Run("Export_Init();"), kNDStatusOk);
  ASSERT_EQ(Run("Export_AddTable( 64 );"), kNDStatusOk);
  ASSERT_EQ(Run("Export_Start( \"options.sav\" );"), kNDStatusOk);
  // The stopped export would have stored 55; reading 11 at the end shows that the earlier file was
  // kept.
  SetCellInt(ds, 64, 1, 1, 55);
  testhooks::SetSaveRenameHook(&CutShort);
  EXPECT_EQ(Run("Export_Start( \"options.sav\" );"), kNDStatusFailed);
  EXPECT_EQ(processor.LastError, kSaveErrorExportWrite);
  testhooks::SetSaveRenameHook(nullptr);

  // The failed export ended the process, so its flags are cleared before the script goes on.
  process.Flags = 0;
  ASSERT_EQ(Run("LoadGame_Init( 9:1:1, 9:1:2, false );"), kNDStatusOk);
  ASSERT_EQ(Run("Merge( \"options.sav\" );"), kNDStatusOk);
  EXPECT_EQ(GetCellInt(ds, 64, 1, 1), 11);
}

TEST_F(SaveGameCommandsTest, SystemQueriesWriteNumbersIntoNumberCells) {
  AddColumn(30, 1, 8);
  SetCellFloat(ds, 30, 1, 1, 0.5f);
  // A text cell is no target for a numeric query: the command reports success and leaves the text
  // in place.
  SetCellText(ds, 30, 2, 1, "keep");
  ASSERT_EQ(Run("GetLanguageCode( 30:1:1 );"), kNDStatusOk);
  ASSERT_EQ(Run("GetLanguageCode( 30:1:2 );"), kNDStatusOk);
  // The number takes the cell's own type: the language code 3 is stored as 3.0 and the cell does
  // not turn into an int.
  EXPECT_EQ(GetCell(ds, 30, 1, 1).Type, kVariantFloat);
  EXPECT_FLOAT_EQ(GetCellFloat(ds, 30, 1, 1), 3.0f);
  EXPECT_EQ(GetCellText(ds, 30, 2, 1), "keep");

  const std::uint8_t wide = ConfigSettings.Wide;
  ConfigSettings.Wide = 1;
  ASSERT_EQ(Run("GetWideScreenFlag( 30:1:3 );"), kNDStatusOk);
  // The global setting is put back before the check, so a failure cannot carry the changed value
  // into other tests.
  ConfigSettings.Wide = wide;
  EXPECT_EQ(GetCellInt(ds, 30, 3, 1), 1);

  processor.LastPort = 3;
  processor.LastError = 4;
  processor.LastErrorString = "x.sav";
  ASSERT_EQ(Run("GetInUsePort( 30:1:4 );"), kNDStatusOk);
  ASSERT_EQ(Run("GetLastError( 30:1:5 );"), kNDStatusOk);
  ASSERT_EQ(Run("GetLastErrorString( 30:1:6 );"), kNDStatusOk);
  EXPECT_EQ(GetCellInt(ds, 30, 4, 1), 3);
  EXPECT_EQ(GetCellInt(ds, 30, 5, 1), 4);
  EXPECT_EQ(GetCellText(ds, 30, 6, 1), "x.sav");

  vgktest::LogCapture log;
  // The column has rows up to 8, so row 40 is no cell and the command fails instead of growing the
  // table.
  EXPECT_EQ(Run("GetLanguageCode( 30:1:40 );"), kNDStatusFailed);
  EXPECT_TRUE(log.Contains(": Get...: Target cell not found uid="));
}

TEST_F(SaveGameCommandsTest, DeviceTypeOfAPortOutsideOneToFourIsZero) {
  AddColumn(30, 1, 2);
  // A value that is not 0, so the 0 checked below must have been written by the command.
  SetCellInt(ds, 30, 1, 1, 7);
  vgktest::LogCapture log;
  // A port out of range is logged but is no failure: the script goes on with type 0.
  ASSERT_EQ(Run("GetDeviceType( 30:1:1, 5 );"), kNDStatusOk);
  EXPECT_EQ(GetCellInt(ds, 30, 1, 1), 0);
  EXPECT_TRUE(log.Contains(": tk_getdevicetype - Falsche Portnummer - Parameter 2 (Port) muss sein: 1,2,3 oder 4. \n"));

  const PresentPortEntry saved = PresentPorts[1];
  // Script ports count from 1 and the array from 0, so port 2 is entry 1.
  PresentPorts[1].UseMode = 2;
  // The port may also come from a cell: 30:1:2 holds 2, and the next statement passes its address
  // instead of a number.
  SetCellInt(ds, 30, 2, 1, 2);
  ASSERT_EQ(Run("GetDeviceType( 30:1:1, 30:1:2 );"), kNDStatusOk);
  PresentPorts[1] = saved;
  EXPECT_EQ(GetCellInt(ds, 30, 1, 1), 2);
}

TEST_F(SaveGameCommandsTest, ControllerTableListsThePresentPorts) {
  AddColumn(40, 1, 1);
  // A text in the target column, to show that the command turns the cell into an int where the
  // single-value queries leave texts alone.
  SetCellText(ds, 40, 1, 1, "old text");
  PresentPortEntry saved[kControllerPorts];
  for (int i = 0; i < kControllerPorts; ++i) saved[i] = PresentPorts[i];
  // An entry with a port pointer counts as present and gives flag 1, one with null gives 0; the
  // second member becomes the type. Port 1 shows that a present port may have type 0.
  PresentPorts[0] = PresentPortEntry{&PortInfos[0], 0};
  PresentPorts[1] = PresentPortEntry{nullptr, 0};
  PresentPorts[2] = PresentPortEntry{&PortInfos[2], 2};
  PresentPorts[3] = PresentPortEntry{nullptr, 0};
  ASSERT_EQ(Run("GetControllerInfo( 40 );"), kNDStatusOk);
  // Restored before the first check, so a failing ASSERT cannot leave the test's ports in the
  // global array.
  for (int i = 0; i < kControllerPorts; ++i) PresentPorts[i] = saved[i];

  const CQ_NDTabelle& t = FindTable(ds, 40);
  EXPECT_EQ(FindColumn(t, 1).Label, "Flag");
  EXPECT_EQ(FindColumn(t, 2).Label, "Typ");
  // Four ports plus row 0.
  EXPECT_EQ(t.GetRowCount(), 5);
  EXPECT_EQ(GetCell(ds, 40, 1, 1).Type, kVariantInt);
  const int flags[] = {1, 0, 1, 0}, types[] = {0, 0, 2, 0};
  for (int i = 1; i <= 4; ++i) {
    EXPECT_EQ(GetCellInt(ds, 40, i, 1), flags[i - 1]) << i;
    EXPECT_EQ(GetCellInt(ds, 40, i, 2), types[i - 1]) << i;
  }
}

TEST_F(SaveGameCommandsTest, TableCommandsNameAMissingTable) {
  vgktest::LogCapture log;
  // Each statement has one address that leads nowhere: table 77, column 5 or 2 of table 9, or row
  // 9 of a column that ends at 4.
  const struct {
    const char* statement;
    const char* line;
  } cases[] = {
      {"GetControllerInfo( 77 );", ": tk_getcontrollerinfo: Target Table not found uid="},
      {"ListSoundtracks( 77 );", ": tk_listsoundtracks: Target Table not found uid="},
      {"GetMemoryDeviceInfo( 77 );", ": GetMemoryDeviceInfo: Target Table not found uid="},
      {"ListSaveGames( 77, \"\", 9:1:1 );", ": tk_listsavegames: Target Table not found uid="},
      {"ListSaveGames( 7, 9:5:5, 9:1:1 );", ": tk_listsavegames - Cell2 nicht gefunden uid="},
      {"SaveGame_Init( 9:1:9, 9:1:2, false, \"\" );", ": tk_loadgame_init/tk_savegame_init - Cell1 nicht gefunden uid="},
      {"LoadGame_Init( 9:1:1, 9:2:2, false );", ": tk_loadgame_init/tk_savegame_init - Cell2 nicht gefunden uid="},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.statement);
    // The capture keeps adding text, so without this a line from an earlier case could satisfy the
    // check.
    log.Text.clear();
    EXPECT_EQ(Run(c.statement), kNDStatusFailed);
    EXPECT_TRUE(log.Contains(c.line)) << log.Text;
  }
  // The failed commands must not have created the table they were looking for.
  EXPECT_TRUE(FindTable(ds, 77).Columns.empty());
  EXPECT_EQ(FindTable(ds, 7).Columns.size(), 2u);  // the listing stopped before filling
  // The set-ups stopped at the bad cell, before the device folder was made.
  EXPECT_FALSE(fs::exists(device));
}

}  // namespace

// Row 0 counts here too, so the row count is the number of devices plus one, but at least 11: 9
// devices would need 10 rows and get 11, 10 need exactly 11, and 12 need 13.
TEST(MemoryDeviceTable, FillsOneRowPerDeviceAndAtLeastElevenRows) {
  MemoryDeviceInfo a;
  a.zustand_ = 2;
  a.mounted_ = 1;
  a.personification_ = "Karte";
  a.blocks_ = "8000";
  a.used_blocks_ = "10";
  a.free_blocks_ = "7990";
  a.i_blocks_ = 8000;
  a.i_used_blocks_ = 10;
  a.i_free_blocks_ = 0xffffffffu;  // beyond an int: the largest int
  a.serial_ = 77;
  const struct {
    std::size_t Devices;
    int Rows;
  } cases[] = {{0, 11}, {2, 11}, {9, 11}, {10, 11}, {12, 13}};
  for (const auto& c : cases) {
    CQ_NDDataSet ds;
    CQ_NDTabelle& t = TableMapAt(ds, 40);
    t.TableId = 40;
    FillMemoryDeviceTable(t, std::vector<MemoryDeviceInfo>(c.Devices, a));
    EXPECT_EQ(t.GetRowCount(), c.Rows) << c.Devices;
    // The filled columns start at 2; column 1 is not created.
    EXPECT_TRUE(IsEmptyColumn(&FindColumn(t, 1))) << c.Devices;
    EXPECT_EQ(FindColumn(t, 2).Label, "zustand");
    EXPECT_EQ(FindColumn(t, 11).Label, "serial");
    if (c.Devices == 0) continue;
    EXPECT_EQ(GetCellInt(ds, 40, 1, 2), 2);
    // Device n stands in row n, so the last device is found in the row of the device count, also
    // beyond the minimum of eleven rows.
    EXPECT_EQ(GetCellText(ds, 40, c.Devices, 4), "Karte");
    EXPECT_EQ(GetCellText(ds, 40, 1, 7), "7990");
    // The free count 0xffffffff does not fit a signed cell and is held at the largest int; a plain
    // conversion would show -1.
    EXPECT_EQ(GetCellInt(ds, 40, 1, 10), 2147483647);
    EXPECT_EQ(GetCellInt(ds, 40, 1, 11), 77);
  }
}
