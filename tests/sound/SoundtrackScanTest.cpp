// The soundtrack scan of "MyMusic" into the play-list table, with ids kept in
// INI files across scans.
#include "MOSKCommon/Vgk/VGK_NDDataSet.h"
#include "platform/Profile.h"
#include "sound/SoundtrackScan.h"
#include "support/FakeConsole.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace {

struct Row {
  std::string album, title, time, file;
  int id = 0;
};

class SoundtrackScan : public ::testing::Test {
 protected:
  void SetUp() override { cwd = std::make_unique<testsupport::ScopedCwd>(dir.Path()); }
  void TearDown() override { cwd.reset(); }

  void Put(const std::string& relative) { dir.Write(relative, "not decoded by the scan"); }
  void Folder(const std::string& relative) { std::filesystem::create_directories(dir.Path() + "/" + relative); }
  void Remove(const std::string& relative) { std::filesystem::remove_all(dir.Path() + "/" + relative); }

  std::vector<Row> Scan() {
    ScanSoundtracks(dataSet);
    std::vector<Row> rows;
    const int n = VGK::FindTable(dataSet, kSoundtrackTable).GetRowCount();
    for (int r = 1; r < n; ++r) {
      Row row;
      row.album = VGK::GetCellText(dataSet, kSoundtrackTable, r, 1);
      row.title = VGK::GetCellText(dataSet, kSoundtrackTable, r, 2);
      row.time = VGK::GetCellText(dataSet, kSoundtrackTable, r, 3);
      row.id = VGK::GetCellInt(dataSet, kSoundtrackTable, r, 4);
      row.file = VGK::GetCellText(dataSet, kSoundtrackTable, r, 6);
      rows.push_back(row);
    }
    return rows;
  }
  static std::map<std::string, int> IdsByFile(const std::vector<Row>& rows) {
    std::map<std::string, int> ids;
    for (const Row& r : rows) ids[r.file] = r.id;
    return ids;
  }

  testsupport::TempDir dir;
  std::unique_ptr<testsupport::ScopedCwd> cwd;
  VGK::CQ_NDDataSet dataSet;
  VGK::CQ_NDTabelle& table = VGK::TableMapAt(dataSet, kSoundtrackTable);
};

TEST_F(SoundtrackScan, ListsLooseFilesAndAlbumsWithIdsPathsAndHeader) {
  Put("MyMusic/Track 01.mp3");
  Put("MyMusic/Rock/SONG.Mp3");
  Put("MyMusic/Rock/b.ogg");
  Put("MyMusic/Rock/song.flac");   // not one of the listed extensions
  Put("MyMusic/Rock/.mp3");        // the dot is the first character
  Put("MyMusic/Rock/readme.txt");
  Put("MyMusic/mymusic/x.mp3");    // a folder of that name is skipped
  Folder("MyMusic/Rock/sub.wav");  // a folder, whatever its name
  auto rows = Scan();
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[0].album, "MyMusic");
  EXPECT_EQ(rows[0].title, "Track 01");  // shown without the extension
  EXPECT_EQ(rows[0].time, "1:00");
  EXPECT_EQ(rows[0].file, "MyMusic\\Track 01.mp3");
  EXPECT_EQ(rows[0].id, (0 << 16) | 1);
  // Rock is the first album: id 1; its songs count from 1 in their own file.
  EXPECT_EQ(rows[1].file, "MyMusic\\Rock\\SONG.Mp3");
  EXPECT_EQ(rows[1].album, "Rock");
  EXPECT_EQ(rows[2].file, "MyMusic\\Rock\\b.ogg");
  EXPECT_EQ(rows[1].id, (1 << 16) | 1);
  EXPECT_EQ(rows[2].id, (1 << 16) | 2);

  EXPECT_EQ(table.Columns.at(1).Label, "album");
  EXPECT_EQ(table.Columns.at(2).Label, "titel");
  EXPECT_EQ(table.Columns.at(3).Label, "PlayTime");
  EXPECT_EQ(table.Columns.at(4).Label, "id");
  EXPECT_EQ(table.Columns.at(6).Label, "File");
  EXPECT_EQ(VGK::GetCellText(dataSet, kSoundtrackTable, 0, 1), "");
  EXPECT_EQ(VGK::GetCellText(dataSet, kSoundtrackTable, 0, 6), "");
  EXPECT_EQ(VGK::GetCell(dataSet, kSoundtrackTable, 0, 4).Type, VGK::kVariantInt);

  EXPECT_EQ(GetPrivateProfileIntA("UIDs", "Rock", 0, "MyMusic\\AlbUid_DB.ini"), 1u);
  EXPECT_EQ(GetPrivateProfileIntA("Current", "CurrentID", 0, "MyMusic\\AlbUid_DB.ini"), 1u);
  EXPECT_EQ(GetPrivateProfileIntA("UIDs", "b.ogg", 0, "MyMusic\\Rock_SongUid_DB.ini"), 2u);
  EXPECT_EQ(GetPrivateProfileIntA("UIDs", "Track 01.mp3", 0, "MyMusic\\MyMusic_SongUid_DB.ini"), 1u);
}

TEST_F(SoundtrackScan, IdsStayAcrossScansNewAlbumsGetNewIdsRemovedOnesGo) {
  Put("MyMusic/Alpha/one.mp3");
  Put("MyMusic/Alpha/two.wav");
  Put("MyMusic/Beta/three.ogg");
  const auto first = IdsByFile(Scan());
  ASSERT_EQ(first.size(), 3u);
  // Scanning again gives the same table.
  EXPECT_EQ(IdsByFile(Scan()), first);

  Put("MyMusic/Gamma/four.mp3");
  auto second = IdsByFile(Scan());
  ASSERT_EQ(second.size(), 4u);
  EXPECT_EQ(second["MyMusic\\Gamma\\four.mp3"] >> 16, 3);  // after Alpha (1) and Beta (2)
  for (const auto& [file, id] : first) EXPECT_EQ(second[file], id) << file;

  Remove("MyMusic/Beta");
  auto third = IdsByFile(Scan());
  EXPECT_EQ(third.size(), 3u);
  EXPECT_EQ(third.count("MyMusic\\Beta\\three.ogg"), 0u);

  // Back again: the old id, not a new one.
  Put("MyMusic/Beta/three.ogg");
  Put("MyMusic/Beta/five.mp3");
  auto fourth = IdsByFile(Scan());
  EXPECT_EQ(fourth["MyMusic\\Beta\\three.ogg"], first.at("MyMusic\\Beta\\three.ogg"));
  EXPECT_EQ(fourth["MyMusic\\Beta\\five.mp3"], (2 << 16) | 2);
}

TEST_F(SoundtrackScan, LongNamesAreShortenedWithTheEllipsisByte) {
  const std::string album30 = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123";   // 30 characters
  const std::string title30 = "abcdefghijklmnopqrstuvwxyz.mp3";   // 30 characters
  const std::string album24 = "ABCDEFGHIJKLMNOPQRSTUVWX";         // kept whole
  Put("MyMusic/" + album30 + "/" + title30);
  Put("MyMusic/" + album24 + "/short.mp3");
  auto rows = Scan();
  ASSERT_EQ(rows.size(), 2u);
  // The shorter name sorts first (the listing is in byte order).
  EXPECT_EQ(rows[0].album, album24);
  EXPECT_EQ(rows[1].album, album30.substr(0, 23) + "\x85");
  EXPECT_EQ(rows[1].title, "\x85" + title30.substr(3, 23));  // the name without ".mp3", cut at the front
  EXPECT_EQ(rows[1].file, "MyMusic\\" + album30 + "\\" + title30);  // the path is never shortened
}

TEST_F(SoundtrackScan, MissingOrEmptyFolderLeavesOnlyTheHeaderRow) {
  EXPECT_TRUE(Scan().empty());
  EXPECT_EQ(table.GetRowCount(), 1);
  Folder("MyMusic/Empty");
  EXPECT_TRUE(Scan().empty());
  EXPECT_EQ(table.GetRowCount(), 1);
}

TEST_F(SoundtrackScan, RescanDropsOldRowsAndTurnsTextIdCellsIntoInts) {
  Put("MyMusic/a.mp3");
  for (int c : {1, 4, 6}) {
    VGK::CNDColumn& column = VGK::ColumnMapAt(table, c);
    VGK::SetRowCount(column, 5);
    for (auto& cell : column.Cells) VGK::SetVariantString(cell, "old");
  }
  auto rows = Scan();
  EXPECT_EQ(table.GetRowCount(), 2);
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(VGK::GetCell(dataSet, kSoundtrackTable, 1, 4).Type, VGK::kVariantInt);
  EXPECT_EQ(rows[0].id, 1);
}

TEST_F(SoundtrackScan, TheSharedEmptyTableIsLeftAlone) {
  Put("MyMusic/a.mp3");
  ScanSoundtracks(VGK::EmptyTable());
  ScanSoundtracks(dataSet, 99);  // no such table
  EXPECT_TRUE(VGK::EmptyTable().Columns.empty());
  EXPECT_FALSE(std::filesystem::exists(dir.Path() + "/MyMusic/MyMusic_SongUid_DB.ini"));
}

// Names the INI file cannot hold as keys still get ids of their own that
// survive a rescan; names that would leave "MyMusic" as a game path are skipped.
TEST_F(SoundtrackScan, AwkwardNamesGetStableIdsAndPathEscapesAreSkipped) {
  const std::vector<std::string> awkward = {"a=b.mp3", ";c.mp3", "[d].mp3", " e.mp3", "100%.mp3", "100%25.mp3",
                                            "tab\tname.mp3", "plain.mp3"};
  for (const auto& n : awkward) Put("MyMusic/Odd/" + n);
  Put("MyMusic/Odd/..\\..\\evil.mp3");
  Put("MyMusic/Bad\\Album/x.mp3");
  const auto rows = Scan();
  ASSERT_EQ(rows.size(), awkward.size());
  std::map<int, std::string> byId;
  for (const Row& r : rows) {
    EXPECT_EQ(r.file.find("evil"), std::string::npos);
    EXPECT_EQ(r.album, "Odd");
    EXPECT_TRUE(byId.emplace(r.id, r.file).second) << "id shared by " << r.file << " and " << byId[r.id];
  }
  EXPECT_EQ(IdsByFile(Scan()), IdsByFile(rows));
  // The id file still reads as before: nothing broke its structure.
  EXPECT_EQ(GetPrivateProfileIntA("Current", "CurrentID", 0, "MyMusic\\Odd_SongUid_DB.ini"), awkward.size());
  EXPECT_EQ(GetPrivateProfileIntA("UIDs", "plain.mp3", 0, "MyMusic\\Odd_SongUid_DB.ini"),
            static_cast<unsigned>(IdsByFile(rows).at("MyMusic\\Odd\\plain.mp3") & 0xffff));
  EXPECT_FALSE(std::filesystem::exists(dir.Path() + "/MyMusic/Bad\\Album_SongUid_DB.ini"));
}

// A name of 250 bytes leaves no room for "_SongUid_DB.ini" in a file name;
// its songs still get ids of their own that survive a rescan.
TEST_F(SoundtrackScan, AlbumsWithVeryLongNamesKeepTheirSongIds) {
  const std::string longA(250, 'a');
  const std::string longB = std::string(249, 'a') + "b";  // same first 200 bytes
  for (const auto& album : {longA, longB}) {
    Put("MyMusic/" + album + "/one.mp3");
    Put("MyMusic/" + album + "/two.mp3");
  }
  const auto rows = Scan();
  ASSERT_EQ(rows.size(), 4u);
  EXPECT_EQ(rows[0].id & 0xffff, 1);
  EXPECT_EQ(rows[1].id & 0xffff, 2);
  EXPECT_EQ(rows[2].id & 0xffff, 1);  // the other album counts on its own
  EXPECT_EQ(rows[3].id & 0xffff, 2);
  EXPECT_NE(rows[0].id >> 16, rows[2].id >> 16);
  EXPECT_EQ(IdsByFile(Scan()), IdsByFile(rows));
}

TEST(SoundtrackIdKey, EscapesOnlyWhatTheIniFileCannotHold) {
  struct Case {
    const char* name;
    const char* key;
  } cases[] = {
      {"plain name.mp3", "plain name.mp3"}, {"a=b", "a%3Db"},       {";x", "%3Bx"},       {"x;y", "x;y"},
      {"[x]", "%5Bx]"},                     {"x[y]", "x[y]"},       {" x ", "%20x%20"},   {"50%", "50%25"},
      {"a\nb", "a%0Ab"},                    {"\x85" "caf\xe9", "\x85" "caf\xe9"},
  };
  for (const auto& c : cases) EXPECT_EQ(SoundtrackIdKey(c.name), c.key) << c.name;
}

TEST(SoundtrackFileTest, ExtensionWindowAndKnownExtensions) {
  struct Case {
    const char* name;
    bool hasExtension;
    const char* extension;
    bool music;
  } cases[] = {
      {"song.mp3", true, ".mp3", true},      {"SONG.Mp3", true, ".Mp3", true},   {"a.AIFF", true, ".AIFF", true},
      {"x.aif", true, ".aif", true},         {"x.wma", true, ".wma", true},      {"x.ac3", true, ".ac3", true},
      {"x.mp2", true, ".mp2", true},         {"x.wav", true, ".wav", true},      {"x.ogg", true, ".ogg", true},
      {"song.flac", true, ".flac", false},   {".mp3", false, "", false},         {"x", false, "", false},
      {"", false, "", false},                {"a.b.mp3", true, ".mp3", true},    {"song.toolong", false, "", false},
      {"ab.12345", true, ".12345", false},   {"a.mp3x", true, ".mp3x", false},
  };
  for (const auto& c : cases) {
    std::string ext = "untouched";
    EXPECT_EQ(GetFileExtension(c.name, ext), c.hasExtension) << c.name;
    if (c.hasExtension) {
      EXPECT_EQ(ext, c.extension) << c.name;
    }
    EXPECT_EQ(c.hasExtension && IsMusicExtension(ext), c.music) << c.name;
  }
}

}  // namespace

// A counter at the largest id (or a broken negative one) hands out no new
// id: the entry is listed without one, a log line names the file, and the
// id file keeps its counter instead of a wrapped negative value.
TEST_F(SoundtrackScan, ACounterAtTheLimitGivesNoNewIdAndKeepsTheFileSound) {
  struct Case {
    const char* counter;
    const char* file;  // which id file holds the counter
  };
  for (const Case& c : {Case{"2147483647", "AlbUid_DB.ini"}, Case{"2147483647", "Full_SongUid_DB.ini"},
                        Case{"-7", "Full_SongUid_DB.ini"}}) {
    SCOPED_TRACE(std::string(c.file) + " at " + c.counter);
    Remove("MyMusic");
    Put("MyMusic/Full/song.mp3");
    dir.Write(std::string("MyMusic/") + c.file, std::string("[Current]\nCurrentID=") + c.counter + "\n");
    testsupport::FakeConsole console;
    ASSERT_TRUE(console.Bound());
    const auto rows = Scan();
    ASSERT_EQ(rows.size(), 1u);  // the scan goes on and lists the song
    const std::string idFile = std::string("MyMusic\\") + c.file;
    // The other counter is fresh and hands out 1: the song number alone, or
    // the album number above a song without one.
    EXPECT_EQ(rows[0].id, std::string(c.file) == "AlbUid_DB.ini" ? 1 : 0x10000);
    EXPECT_EQ(static_cast<int>(GetPrivateProfileIntA("Current", "CurrentID", 0, idFile.c_str())), std::atoi(c.counter));
    const bool albumCounter = std::string(c.file) == "AlbUid_DB.ini";
    EXPECT_EQ(GetPrivateProfileIntA("UIDs", albumCounter ? "Full" : "song.mp3", 0, idFile.c_str()), 0u);
    EXPECT_EQ(albumCounter ? rows[0].id >> 16 : rows[0].id & 0xffff, 0);
    const std::string log = console.DrainText();
    EXPECT_NE(log.find(c.file), std::string::npos) << log;
  }
}

// The title column is what the soundtrack page shows: the song's name, its
// extension left off whatever its case or length; the file column keeps it.
TEST_F(SoundtrackScan, TitlesLeaveOffTheExtension) {
  const struct {
    const char* file;
    const char* title;
  } cases[] = {
      {"01 Low Tone.ogg", "01 Low Tone"}, {"02 LOUD.OGG", "02 LOUD"},   {"03 High Tone.wav", "03 High Tone"},
      {"a.b.Mp3", "a.b"},                 {"long.aiff", "long"},         {"x.WMA", "x"},
  };
  for (const auto& c : cases) Put(std::string("MyMusic/Album/") + c.file);
  const auto rows = Scan();
  ASSERT_EQ(rows.size(), std::size(cases));
  std::map<std::string, std::string> titles;
  for (const Row& r : rows) titles[r.file] = r.title;
  for (const auto& c : cases)
    EXPECT_EQ(titles[std::string("MyMusic\\Album\\") + c.file], c.title) << c.file;
}
