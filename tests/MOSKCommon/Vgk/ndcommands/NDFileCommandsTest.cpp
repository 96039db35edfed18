// Data-set commands on the data set and its files: the standard text column,
// save and load, the table merge, the dumps, paths from cell text kept
// inside the game's folder, and failed writes reported as failures.
#include "NDCommandTestUtil.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <filesystem>

using namespace VGK;
using ndtest::RunCommand;

// The test programs build their files together: the file-local names of
// this file stay apart from those of the others in a named namespace.
namespace nd_file_commands_test {

namespace {

CQ_NDDataSet MakeDataSet() {
  CQ_NDDataSet ds;
  CQ_NDTabelle& t = ndtest::MakeTable(ds, 7, "Liste");
  ndtest::TextColumn(t, 1, {"Name", "a", "b"}, "name");
  ndtest::IntColumn(t, 2, {0, 12, 5}, "wert");
  ndtest::TextColumn(t, 3, {"", "gespeichert.dat", "../raus.dat", "/tmp/raus.dat"}, "pfade");
  return ds;
}

bool Exists(const std::string& path) { return std::filesystem::exists(path); }

}  // namespace

TEST(NDFileCommands, StdUIDTakesTheAddressAsRead) {
  CQ_NDDataSet ds = MakeDataSet();
  EXPECT_TRUE(RunCommand(ds, "stdUID( 99:2:-3 );").Ok());
  EXPECT_TRUE(CellAddressEquals(ds.StandardUID, CellAddress{99, 2, -3}));
}

TEST(NDFileCommands, SaveAndLoadThroughLiteralAndCellPaths) {
  testsupport::TempDir dir;
  testsupport::ScopedCwd cwd(dir.Path());
  CQ_NDDataSet ds = MakeDataSet();
  EXPECT_TRUE(RunCommand(ds, "Save( \"liste.dat\" );").Ok());
  EXPECT_TRUE(RunCommand(ds, "Save( 7:3:1 );").Ok());  // the name from a cell
  EXPECT_TRUE(Exists(dir.Path() + "/liste.dat"));
  EXPECT_TRUE(Exists(dir.Path() + "/gespeichert.dat"));

  SetVariantInt(GetCell(ds, 7, 1, 2), 99);
  ndtest::MakeTable(ds, 9);
  EXPECT_TRUE(RunCommand(ds, "Load( 7:3:1 );").Ok());
  EXPECT_EQ(GetCellInt(ds, 7, 1, 2), 12);
  EXPECT_TRUE(IsEmptyTable(&FindTable(ds, 9)));  // a load replaces the whole data set
}

TEST(NDFileCommands, LoadOfAMissingFileLeavesTheDataSetAsItWas) {
  testsupport::TempDir dir;
  testsupport::ScopedCwd cwd(dir.Path());
  CQ_NDDataSet ds = MakeDataSet();
  EXPECT_TRUE(RunCommand(ds, "Load( \"fehlt.dat\" );").Ok());
  EXPECT_EQ(GetCellInt(ds, 7, 1, 2), 12);
  EXPECT_EQ(ds.Tables.size(), 1u);
}

TEST(NDFileCommands, MergeTablesReplacesTablesAndKeepsStandardUID) {
  testsupport::TempDir dir;
  testsupport::ScopedCwd cwd(dir.Path());
  CQ_NDDataSet ds = MakeDataSet();
  ds.StandardUID = CellAddress{1, 2, 3};
  ASSERT_TRUE(RunCommand(ds, "Save( \"liste.dat\" );").Ok());
  ds.StandardUID = CellAddress{4, 5, 6};
  SetVariantInt(GetCell(ds, 7, 1, 2), 99);
  ndtest::IntColumn(FindTable(ds, 7), 8, {0, 1});
  ndtest::MakeTable(ds, 9);
  EXPECT_TRUE(RunCommand(ds, "MergeTables( \"liste.dat\" );").Ok());
  EXPECT_EQ(GetCellInt(ds, 7, 1, 2), 12);
  EXPECT_TRUE(IsEmptyColumn(&FindColumn(FindTable(ds, 7), 8)));  // table 7 replaced whole
  EXPECT_FALSE(IsEmptyTable(&FindTable(ds, 9)));                 // other tables stay
  EXPECT_TRUE(CellAddressEquals(ds.StandardUID, CellAddress{4, 5, 6}));
}

TEST(NDFileCommands, DumpsWriteTheTextForm) {
  testsupport::TempDir dir;
  testsupport::ScopedCwd cwd(dir.Path());
  CQ_NDDataSet ds = MakeDataSet();
  EXPECT_TRUE(RunCommand(ds, "Dump( \"alles.txt\" );").Ok());
  EXPECT_NE(dir.Read("alles.txt").find("Liste"), std::string::npos);

  auto r = RunCommand(ds, "DumpTabelle( \"tabelle.txt\", 7 );");
  EXPECT_TRUE(r.Ok()) << r.Log;
  const std::string table = dir.Read("tabelle.txt");
  EXPECT_NE(table.find("Liste"), std::string::npos);
  EXPECT_NE(table.find("wert"), std::string::npos);
  EXPECT_TRUE(r.Logged(table));  // the same text to the debug output

  r = RunCommand(ds, "DumpSpalte( \"spalte.txt\", 7:2 );");
  EXPECT_TRUE(r.Ok()) << r.Log;
  const std::string column = dir.Read("spalte.txt");
  EXPECT_NE(column.find("wert"), std::string::npos);
  EXPECT_EQ(column.find("Liste"), std::string::npos);

  // A missing table or column writes nothing.
  EXPECT_TRUE(RunCommand(ds, "DumpTabelle( \"nichts.txt\", 9 );").Ok());
  EXPECT_TRUE(RunCommand(ds, "DumpSpalte( \"nichts.txt\", 7:9 );").Ok());
  EXPECT_FALSE(Exists(dir.Path() + "/nichts.txt"));
}

TEST(NDFileCommands, DumpWithoutAStringLiteralReportsAndUsesTheTokenText) {
  testsupport::TempDir dir;
  testsupport::ScopedCwd cwd(dir.Path());
  CQ_NDDataSet ds = MakeDataSet();
  auto r = RunCommand(ds, "DumpTabelle( tabelle, 7 );");
  EXPECT_TRUE(r.Ok());
  EXPECT_TRUE(r.Logged(ds.Describe() + ":  Error: Pfad erwartet\n")) << r.Log;
  EXPECT_TRUE(Exists(dir.Path() + "/tabelle"));
}

// Names from cell text may come from a merged file or a save game: files the
// scripts write stay inside the game's folder.
TEST(NDFileCommands, WritesOutsideTheGameFolderAreRefused) {
  testsupport::TempDir dir;
  const std::string inner = dir.Path() + "/spiel";
  std::filesystem::create_directory(inner);
  testsupport::ScopedCwd cwd(inner);
  const char* commands[] = {
      "Save( 7:3:2 );",                   // ../raus.dat from a cell
      "Save( 7:3:3 );",                   // /tmp/raus.dat from a cell
      "Save( \"a/../../raus.dat\" );",
      "Save( \"..\\\\raus.dat\" );",
      "Save( \"C:\\\\raus.dat\" );",
      "Save( \"\\\\raus.dat\" );",
      "Dump( 7:3:2 );",
      "DumpTabelle( \"../raus.dat\", 7 );",
      "DumpSpalte( \"../raus.dat\", 7:1 );",
  };
  for (const char* cmd : commands) {
    CQ_NDDataSet ds = MakeDataSet();
    auto r = RunCommand(ds, cmd);
    EXPECT_TRUE(r.Failed()) << cmd;
    EXPECT_TRUE(r.Logged("erhalb des Spielordners")) << cmd << "\n" << r.Log;
  }
  EXPECT_FALSE(Exists(dir.Path() + "/raus.dat"));
  EXPECT_TRUE(std::filesystem::is_empty(inner));
  // Names that only look similar stay allowed.
  CQ_NDDataSet ds = MakeDataSet();
  EXPECT_TRUE(RunCommand(ds, "Save( \"..gut.dat\" );").Ok());
  EXPECT_TRUE(RunCommand(ds, "Save( \"./gut2.dat\" );").Ok());
}

TEST(NDFileCommands, FailedWritesAreFailures) {
  testsupport::TempDir dir;
  testsupport::ScopedCwd cwd(dir.Path());
  const struct {
    const char* Command;
    const char* Line;
  } cases[] = {
      {"Save( \"fehlt/liste.dat\" );", ":  Error: tk_save: Datei 'fehlt/liste.dat' nicht geschrieben\n"},
      {"Dump( \"fehlt/alles.txt\" );", ":  Error: tk_dump: Datei 'fehlt/alles.txt' nicht geschrieben\n"},
      {"DumpTabelle( \"fehlt/t.txt\", 7 );", ":  Error: tk_dumptabelle: Datei 'fehlt/t.txt' nicht geschrieben\n"},
      {"DumpSpalte( \"fehlt/s.txt\", 7:1 );", ":  Error: tk_dumpspalte: Datei 'fehlt/s.txt' nicht geschrieben\n"},
  };
  for (const auto& c : cases) {
    CQ_NDDataSet ds = MakeDataSet();
    auto r = RunCommand(ds, c.Command);
    EXPECT_TRUE(r.Failed()) << c.Command;
    EXPECT_TRUE(r.Logged(ds.Describe() + c.Line)) << c.Command << "\n" << r.Log;
  }
}

}  // namespace nd_file_commands_test
