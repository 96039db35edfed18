// The data-set chunk file: exact bytes, round trips through save, load,
// merge and replace, and damaged files, which must fail and leave the data
// set exactly as it was.
#include "MOSKCommon/Vgk/VGK_NDChunkFile.h"
#include "MOSKCommon/Vgk/VGK_SampleDataSet.h"
#include "VgkTestUtil.h"
#include "platform/Path.h"
#include "support/FakeConsole.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <cstdint>
#include <cstring>
#include <fstream>
#include <malloc.h>
#include <iterator>
#include <sstream>

using namespace VGK;

namespace {

std::string Bytes(const CQ_NDDataSet& ds) {
  std::string out;
  EXPECT_TRUE(AppendDatasetFile(out, ds));
  return out;
}

std::string Le32(std::uint32_t v) {
  std::string s(4, '\0');
  for (int i = 0; i < 4; ++i) s[i] = static_cast<char>((v >> (8 * i)) & 0xff);
  return s;
}

CQ_NDTabelle& MakeTable(CQ_NDDataSet& ds, int id, const char* name = "") {
  CQ_NDTabelle& t = TableMapAt(ds, id);
  t.TableId = id;
  t.SetName(name);
  return t;
}

CNDColumn& MakeColumn(CQ_NDTabelle& t, int id, const char* label = "") {
  CNDColumn& c = ColumnMapAt(t, id);
  c.Id = id;
  c.Label = label;
  return c;
}

void AddInt(CNDColumn& c, int v) {
  c.Cells.emplace_back();
  SetVariantInt(c.Cells.back(), v);
}
void AddFloat(CNDColumn& c, float v) {
  c.Cells.emplace_back();
  SetVariantFloat(c.Cells.back(), v);
}
void AddText(CNDColumn& c, const char* v) {
  c.Cells.emplace_back();
  SetVariantString(c.Cells.back(), v);
}

// A small data set using every field of the format.
void BuildSmall(CQ_NDDataSet& ds) {
  ds.StandardUID = CellAddress{7, 1, 0};
  ds.Autoupdate = 1;
  CQ_NDTabelle& t = MakeTable(ds, 7, "Autos");
  t.IsConstant = 0;
  t.conditions.Names = {"Demo", "Voll"};
  CNDColumn& a = MakeColumn(t, 1, "Name");
  a.UserDefined = 0;
  a.Source_MDB = "m";
  a.Source_Table = "t";
  a.Source_IndexColumn = "i";
  a.Source_Column = "c";
  AddText(a, "");
  AddText(a, "Rot");
  CNDColumn& b = MakeColumn(t, 2);
  AddInt(b, 0);
  AddFloat(b, -1.5f);
  CQ_NDTabelle& u = MakeTable(ds, 9);  // no conditions, no columns: ends the file
  (void)u;
}

std::string Dump(const CQ_NDDataSet& ds) { return vgktest::WriteText(ds); }

}  // namespace

TEST(DataSetChunkFile, EmptyDataSetIsItsHeaderOnly) {
  CQ_NDDataSet ds;
  ds.StandardUID = CellAddress{1, 2, 3};
  const std::string expected = std::string("NDDSVAEn") + Le32(0) + "VAst" + Le32(1) + Le32(2) + Le32(3) + "VAau" +
                               std::string(1, '\0');
  EXPECT_EQ(Bytes(ds), expected);
  EXPECT_EQ(expected.size(), 33u);
}

TEST(DataSetChunkFile, ColumnAndCellBytes) {
  CNDColumn c;
  c.Id = 4;
  c.Label = "abc";
  AddInt(c, 7);
  AddFloat(c, 2.5f);
  AddText(c, "ab");
  c.Cells.emplace_back();
  c.Cells.back().Type = kVariantText;  // a text cell without text
  c.Cells.back().Payload.Text = nullptr;
  std::string out;
  ASSERT_TRUE(AppendColumnChunk(out, c));
  const std::string header = std::string("NDCOVAEn") + Le32(4) + "VAId" + Le32(4) + "VALb" + Le32(3) +
                             std::string("abc\0", 4) + "VAiU" + std::string(1, '\1') + "VASM" + Le32(0) + "VAST" +
                             Le32(0) + "VAIC" + Le32(0) + "VASC" + Le32(0);
  float f = 2.5f;
  std::string fl(4, '\0');
  std::memcpy(fl.data(), &f, 4);
  const std::string cells = std::string("\x01\x07\x00\x00\x00", 5) + "\x02" + fl +
                            std::string("\x10\x02\x00\x00\x00" "ab\0", 8) + std::string("\x10\x00\x00\x00\x00", 5);
  EXPECT_EQ(out, header + cells);

  // An odd type byte, which no code makes, is written as one the reader takes.
  CNDColumn odd;
  odd.Id = 1;
  odd.Cells.emplace_back();
  odd.Cells.back().Type = 3;
  out.clear();
  ASSERT_TRUE(AppendColumnChunk(out, odd));
  EXPECT_EQ(out.substr(out.size() - 5, 1), "\x01");
  EXPECT_FALSE(AppendColumnChunk(out, EmptyColumn()));
  EXPECT_FALSE(AppendTableChunk(out, EmptyTable()));
}

TEST(DataSetChunkFile, RoundTripKeepsEveryField) {
  CQ_NDDataSet ds;
  BuildSmall(ds);
  const std::string bytes = Bytes(ds);
  CQ_NDDataSet back;
  ASSERT_TRUE(MergeDatasetBytes(back, bytes.data(), bytes.size(), "test"));
  EXPECT_EQ(Dump(back), Dump(ds));
  EXPECT_EQ(Bytes(back), bytes);
  EXPECT_EQ(FindTable(back, 7).conditions.Names, (std::set<std::string>{"Demo", "Voll"}));
  EXPECT_EQ(FindTable(back, 7).GetParent(), &back);
  EXPECT_EQ(FindColumn(FindTable(back, 7), 1).Source_IndexColumn, "i");
  // A text cell of length 0 comes back as a text without text.
  const CNDVariant& empty = GetCell(back, 7, 0, 1);
  EXPECT_EQ(empty.Type, kVariantText);
  EXPECT_EQ(empty.Payload.Text, nullptr);

  // Through a file and through streams.
  testsupport::TempDir dir;
  const std::string path = dir.Path() + "/ds.bin";
  ASSERT_TRUE(SaveDatasetFile(ds, path));
  EXPECT_EQ(dir.Read("ds.bin"), bytes);
  CQ_NDDataSet fromFile;
  ASSERT_TRUE(LoadDatasetFile(fromFile, path));
  EXPECT_EQ(Dump(fromFile), Dump(ds));
  std::stringstream ss;
  ASSERT_TRUE(WriteDatasetFile(ss, ds));
  CQ_NDDataSet fromStream;
  ASSERT_TRUE(MergeDatasetStream(fromStream, ss));
  EXPECT_EQ(Dump(fromStream), Dump(ds));

  std::ostringstream failed;
  failed.setstate(std::ios::badbit);
  EXPECT_FALSE(WriteDatasetFile(failed, ds));
}

TEST(DataSetChunkFile, SampleDataSetRoundTrips) {
  testsupport::TempDir dir;
  const std::string path = dir.Path() + "/Datenset.nds";
  ASSERT_TRUE(WriteSampleDataSet(path));
  CQ_NDDataSet built;
  BuildSampleDataSet(built);
  CQ_NDDataSet loaded;
  ASSERT_TRUE(LoadDatasetFile(loaded, path));
  EXPECT_EQ(Dump(loaded), Dump(built));
  EXPECT_EQ(GetCellText(loaded, 3, 4, 2), "SingleRace");
  EXPECT_EQ(GetCellInt(loaded, 64, 13, 1), 80);
  EXPECT_EQ(FindTable(loaded, 84).GetRowCount(), 1);
  EXPECT_EQ(GetResolvedCellText(CellAddress{kSampleTextTable, kSampleTextColumn, 9}, loaded),
            "Lautst\xe4rke: Effekte");
}

TEST(DataSetChunkFile, MergeJoinsColumnsReplaceSwapsTables) {
  CQ_NDDataSet fileSet;
  fileSet.StandardUID = CellAddress{1, 1, 1};
  CNDColumn& c2 = MakeColumn(MakeTable(fileSet, 7, "Neu"), 2, "neu");
  AddInt(c2, 0);
  AddInt(c2, 22);
  AddInt(MakeColumn(MakeTable(fileSet, 8), 1), 8);
  const std::string bytes = Bytes(fileSet);

  auto target = [] {
    auto ds = std::make_unique<CQ_NDDataSet>();
    ds->Autoupdate = 1;
    CQ_NDTabelle& t = MakeTable(*ds, 7, "Alt");
    t.IsConstant = 0;
    for (int id : {1, 2, 3}) AddInt(MakeColumn(t, id, "alt"), id);
    AddInt(MakeColumn(MakeTable(*ds, 5), 1), 5);
    return ds;
  };

  auto merged = target();
  // Cells the file does not touch stay where they are: references to them survive.
  const CNDVariant* untouched = &GetCell(*merged, 7, 0, 3);
  const CNDVariant* otherTable = &GetCell(*merged, 5, 0, 1);
  ASSERT_TRUE(MergeDatasetBytes(*merged, bytes.data(), bytes.size(), "merge"));
  EXPECT_EQ(&GetCell(*merged, 7, 0, 3), untouched);
  EXPECT_EQ(&GetCell(*merged, 5, 0, 1), otherTable);
  CQ_NDTabelle& m = FindTable(*merged, 7);
  EXPECT_EQ(m.Columns.size(), 3u);
  EXPECT_EQ(GetCellInt(*merged, 7, 1, 2), 22);
  EXPECT_EQ(FindColumn(m, 2).Label, "neu");
  EXPECT_EQ(GetCellInt(*merged, 7, 0, 3), 3);
  EXPECT_EQ(m.GetName(), "Alt");
  EXPECT_EQ(m.IsConstant, 0);
  EXPECT_EQ(GetCellInt(*merged, 8, 0, 1), 8);
  EXPECT_EQ(FindTable(*merged, 8).GetParent(), merged.get());
  EXPECT_EQ(GetCellInt(*merged, 5, 0, 1), 5);
  EXPECT_EQ(merged->StandardUID.Row, 1);  // from the file
  EXPECT_EQ(merged->Autoupdate, 0);       // from the file

  auto replaced = target();
  ASSERT_TRUE(ReplaceTablesFromBytes(*replaced, bytes.data(), bytes.size(), "replace"));
  CQ_NDTabelle& r = FindTable(*replaced, 7);
  EXPECT_EQ(r.Columns.size(), 1u);
  EXPECT_EQ(r.GetName(), "Neu");
  EXPECT_EQ(r.IsConstant, 1);
  EXPECT_EQ(r.GetParent(), replaced.get());
  EXPECT_EQ(GetCellInt(*replaced, 5, 0, 1), 5);

  testsupport::TempDir dir;
  const std::string path = dir.Write("f.nds", bytes);
  auto reloaded = target();
  ASSERT_TRUE(ReloadDatasetFile(*reloaded, path));
  EXPECT_EQ(Dump(*reloaded), Dump(fileSet));
  auto viaFile = target();
  ASSERT_TRUE(ReplaceTablesFromFile(*viaFile, path));
  EXPECT_EQ(Dump(*viaFile), Dump(*replaced));
}

TEST(DataSetChunkFile, DuplicateAndNegativeIds) {
  // Two columns of id 4 in one table: the second wins; a negative id is dropped.
  CQ_NDTabelle t;
  t.TableId = 3;
  AddInt(MakeColumn(t, 4), 1);
  std::string columns;
  CNDColumn second;
  second.Id = 4;
  AddInt(second, 2);
  CNDColumn negative;
  negative.Id = -2;
  AddInt(negative, 3);
  ASSERT_TRUE(AppendColumnChunk(columns, FindColumn(t, 4)));
  ASSERT_TRUE(AppendColumnChunk(columns, second));
  ASSERT_TRUE(AppendColumnChunk(columns, negative));
  std::string table = std::string("NDTBVAEn") + Le32(3) + "VAId" + Le32(3) + "VAiC" + std::string(1, '\1') + "VALb" +
                      Le32(0) + columns;
  std::string dropped = std::string("NDTBVAEn") + Le32(0) + "VAId" + Le32(0xffffffffu) + "VAiC" +
                        std::string(1, '\1') + "VALb" + Le32(0);
  std::string file = std::string("NDDSVAEn") + Le32(2) + "VAst" + Le32(0) + Le32(0) + Le32(0) + "VAau" +
                     std::string(1, '\0') + table + dropped;
  CQ_NDDataSet ds;
  ASSERT_TRUE(MergeDatasetBytes(ds, file.data(), file.size(), "dup"));
  EXPECT_EQ(ds.Tables.size(), 1u);
  EXPECT_EQ(FindTable(ds, 3).Columns.size(), 1u);
  EXPECT_EQ(GetCellInt(ds, 3, 0, 4), 2);
}

TEST(DataSetChunkFile, LongNamesReadBackWhole) {
  CQ_NDDataSet ds;
  CQ_NDTabelle& t = MakeTable(ds, 1, "");
  t.SetName(std::string(499, 'n'));
  MakeColumn(t, 1, "").Label = std::string(5000, 'l');
  const std::string bytes = Bytes(ds);
  CQ_NDDataSet back;
  ASSERT_TRUE(MergeDatasetBytes(back, bytes.data(), bytes.size(), "long"));
  EXPECT_EQ(FindTable(back, 1).GetName().size(), 499u);
  EXPECT_EQ(FindColumn(FindTable(back, 1), 1).Label.size(), 5000u);
}

namespace {

// The data set a damaged file is read into: tables of the same ids as the
// file's, so that a half-done merge would show.
std::unique_ptr<CQ_NDDataSet> Victim() {
  auto ds = std::make_unique<CQ_NDDataSet>();
  ds->StandardUID = CellAddress{5, 5, 5};
  CQ_NDTabelle& t = MakeTable(*ds, 7, "Vorher");
  AddText(MakeColumn(t, 1, "x"), "bleibt");
  AddInt(MakeColumn(MakeTable(*ds, 2), 3), 3);
  return ds;
}

struct Damage {
  std::string name;
  std::string bytes;
};

std::vector<Damage> DamagedFiles(const std::string& good) {
  std::vector<Damage> out;
  for (std::size_t n = 0; n < good.size(); ++n) out.push_back({"cut at " + std::to_string(n), good.substr(0, n)});
  out.push_back({"trailing byte", good + "x"});
  static const char* const kTags[] = {"NDDS", "VAEn", "VAst", "VAau", "NDTB", "VAId", "VAiC", "VALb",
                                      "Cond", "NDCO", "VAiU", "VASM", "VAST", "VAIC", "VASC"};
  for (const char* tag : kTags) {
    for (std::size_t p = good.find(tag); p != std::string::npos; p = good.find(tag, p + 1)) {
      std::string bad = good;
      bad[p + 3] ^= 0x20;
      out.push_back({std::string("tag ") + tag + " at " + std::to_string(p), bad});
    }
  }
  // Every count and length that follows a tag, made huge, negative, one more
  // and one less.
  static const char* const kCounted[] = {"VAEn", "VALb", "VASM", "Cond"};
  for (const char* tag : kCounted) {
    for (std::size_t p = good.find(tag); p != std::string::npos; p = good.find(tag, p + 1)) {
      std::uint32_t v = 0;
      std::memcpy(&v, good.data() + p + 4, 4);
      for (std::uint32_t w : {0x7fffffffu, 0xffffffffu, 0x80000000u, v + 1, v - 1}) {
        if (w == v) continue;
        std::string bad = good;
        const std::string le = Le32(w);
        bad.replace(p + 4, 4, le);
        out.push_back({std::string("count after ") + tag + " at " + std::to_string(p) + " = " + std::to_string(w),
                       bad});
      }
    }
  }
  // Cell damage: an unknown type byte and a text without its terminator.
  const std::size_t textCell = good.find(std::string("\x10\x03\x00\x00\x00" "Rot", 8));
  if (textCell != std::string::npos) {
    std::string bad = good;
    bad[textCell] = 3;
    out.push_back({"cell type 3", bad});
    bad = good;
    bad[textCell + 8] = 'x';
    out.push_back({"text terminator", bad});
    bad = good;
    bad[textCell + 6] = '\0';
    out.push_back({"zero inside a text", bad});
  }
  return out;
}

}  // namespace

TEST(DataSetChunkFile, DamagedFilesLeaveTheDataSetUnchanged) {
  CQ_NDDataSet source;
  BuildSmall(source);
  const std::string good = Bytes(source);
  const std::string before = Dump(*Victim());
  testsupport::TempDir dir;

  const auto cases = DamagedFiles(good);
  ASSERT_GT(cases.size(), good.size() + 30);
  int index = 0;
  for (const Damage& d : cases) {
    vgktest::LogCapture log;
    auto merged = Victim();
    EXPECT_FALSE(MergeDatasetBytes(*merged, d.bytes.data(), d.bytes.size(), "kaputt")) << d.name;
    EXPECT_EQ(Dump(*merged), before) << d.name;
    auto replaced = Victim();
    EXPECT_FALSE(ReplaceTablesFromBytes(*replaced, d.bytes.data(), d.bytes.size(), "kaputt")) << d.name;
    EXPECT_EQ(Dump(*replaced), before) << d.name;
    EXPECT_TRUE(log.Contains("Datenset 'kaputt' fehlerhaft, Byte ")) << d.name;

    if (index++ % 7 == 0) {  // the file operations share the parser; a sample of them
      const std::string path = dir.Write("bad" + std::to_string(index) + ".nds", d.bytes);
      auto reloaded = Victim();
      EXPECT_FALSE(ReloadDatasetFile(*reloaded, path)) << d.name;
      EXPECT_EQ(Dump(*reloaded), before) << d.name;
      auto loaded = Victim();
      EXPECT_FALSE(LoadDatasetFile(*loaded, path)) << d.name;
      EXPECT_EQ(Dump(*loaded), before) << d.name;
    }
  }
  // The undamaged file still loads.
  auto ok = Victim();
  EXPECT_TRUE(MergeDatasetBytes(*ok, good.data(), good.size(), "gut"));
  EXPECT_NE(Dump(*ok), before);
}

TEST(DataSetChunkFile, OversizedInputIsRefusedUnread) {
  std::string big;
  CQ_NDDataSet ds;
  AppendDatasetFile(big, ds);
  big.resize(kMaxDatasetFileSize + 1, '\0');
  auto victim = Victim();
  vgktest::LogCapture log;
  EXPECT_FALSE(MergeDatasetBytes(*victim, big.data(), big.size(), "gross"));
  EXPECT_TRUE(log.Contains("Datenset 'gross' zu gross"));
  testsupport::TempDir dir;
  const std::string path = dir.Write("gross.nds", big);
  EXPECT_FALSE(LoadDatasetFile(*victim, path));
  EXPECT_TRUE(victim->Tables.size() == 2u);
}

TEST(DataSetChunkFile, MissingFileFailsAndChangesNothing) {
  testsupport::TempDir dir;
  const std::string missing = dir.Path() + "/fehlt.nds";
  auto ds = Victim();
  const std::string before = Dump(*ds);
  EXPECT_FALSE(LoadDatasetFile(*ds, missing));
  EXPECT_FALSE(ReloadDatasetFile(*ds, missing));
  EXPECT_FALSE(ReplaceTablesFromFile(*ds, missing));
  EXPECT_EQ(Dump(*ds), before);
  std::istringstream failed;
  failed.setstate(std::ios::failbit);
  EXPECT_FALSE(MergeDatasetStream(*ds, failed));
}

TEST(DataSetChunkFile, SaveReplacesTheOldFileOnlyWhenComplete) {
  testsupport::TempDir dir;
  const std::string path = dir.Write("ds.nds", "alt");
  CQ_NDDataSet ds;
  BuildSmall(ds);
  ASSERT_TRUE(SaveDatasetFile(ds, path));
  EXPECT_EQ(dir.Read("ds.nds"), Bytes(ds));
  EXPECT_FALSE(plat::FileExists(path + ".tmp"));
  // A folder that does not exist: nothing written, false.
  EXPECT_FALSE(SaveDatasetFile(ds, dir.Path() + "/fehlt/ds.nds"));
}

namespace {

// Each step that writes to the disk, with what the target file held then.
std::vector<std::string> gDiskSteps;
std::string gDiskWatched;
bool gFailFileSync = false;

bool RecordDiskStep(bool folder) {
  std::ifstream f(gDiskWatched, std::ios::binary);
  gDiskSteps.push_back(std::string(folder ? "folder:" : "file:") +
                       std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()));
  return folder || !gFailFileSync;
}

struct DiskStepRecorder {
  explicit DiskStepRecorder(const std::string& watched) {
    gDiskSteps.clear();
    gDiskWatched = watched;
    gFailFileSync = false;
    plat::SetDiskSyncHook(&RecordDiskStep);
  }
  ~DiskStepRecorder() { plat::SetDiskSyncHook(nullptr); }
};

}  // namespace

// The new file is on the disk before it takes the old one's name, and the
// rename reaches the disk with the folder; a file that cannot be written
// out fails the save with a log line and leaves the old file.
TEST(DataSetChunkFile, SaveIsOnTheDiskBeforeTheRenameAndTheFolderAfterIt) {
  testsupport::TempDir dir;
  const std::string path = dir.Write("ds.nds", "alt");
  CQ_NDDataSet ds;
  BuildSmall(ds);
  DiskStepRecorder recorder(path);
  ASSERT_TRUE(SaveDatasetFile(ds, path));
  EXPECT_EQ(gDiskSteps, (std::vector<std::string>{"file:alt", "folder:" + Bytes(ds)}));

  dir.Write("ds.nds", "alt");
  gDiskSteps.clear();
  gFailFileSync = true;
  testsupport::FakeConsole console;
  ASSERT_TRUE(console.Bound());
  EXPECT_FALSE(SaveDatasetFile(ds, path));
  EXPECT_EQ(dir.Read("ds.nds"), "alt");
  EXPECT_FALSE(plat::FileExists(path + ".tmp"));
  const std::string log = console.DrainText();
  EXPECT_NE(log.find("ds.nds' nicht gespeichert"), std::string::npos) << log;
}

TEST(DataSetChunkFile, DamagedCellsAreReportedAtTheirOffset) {
  CQ_NDDataSet source;
  BuildSmall(source);
  const std::string good = Bytes(source);
  const std::size_t cell = good.find(std::string("\x10\x03\x00\x00\x00" "Rot", 8));
  ASSERT_NE(cell, std::string::npos);
  const std::string at = "Byte " + std::to_string(cell) + ": ";
  struct Case {
    const char* name;
    std::string bytes;
    std::string error;
  };
  std::string type3 = good;
  type3[cell] = 3;
  std::string unterminated = good;
  unterminated[cell + 8] = 'x';
  std::string zeroInside = good;
  zeroInside[cell + 6] = '\0';
  const Case cases[] = {
      {"cell type 3", type3, at + "Zelltyp 3"},
      {"text terminator", unterminated, at + "Zelle beschaedigt"},
      {"zero inside a text", zeroInside, at + "Zelle beschaedigt"},
      {"text cut short", good.substr(0, cell + 5), at + "Zelle beschaedigt"},
  };
  for (const Case& c : cases) {
    vgktest::LogCapture log;
    CQ_NDDataSet ds;
    EXPECT_FALSE(MergeDatasetBytes(ds, c.bytes.data(), c.bytes.size(), "kaputt")) << c.name;
    EXPECT_TRUE(log.Contains("Datenset 'kaputt' fehlerhaft, " + c.error + "\n")) << c.name;
  }
}

// Texts of every length up to past the block copies' size, between numbers
// and as the file's last bytes, read back whole; a 0 byte anywhere inside a
// text, short or long, damages it.
TEST(DataSetChunkFile, TextsOfEveryLengthReadBackWhole) {
  CQ_NDDataSet source;
  CQ_NDTabelle& t = MakeTable(source, 1, "Laengen");
  CNDColumn& c = MakeColumn(t, 1, "Text");
  std::vector<std::string> texts;
  for (int n = 0; n <= 100; ++n) {
    std::string text;
    for (int i = 0; i < n; ++i) text += static_cast<char>('a' + (n + i) % 26);
    texts.push_back(text);
    AddText(c, text.c_str());
    AddInt(c, n);
  }
  for (const char* last : {"x", "Ende"}) {
    texts.push_back(last);
    AddText(c, last);
  }
  const std::string good = Bytes(source);
  CQ_NDDataSet ds;
  ASSERT_TRUE(MergeDatasetBytes(ds, good.data(), good.size(), "lang"));
  const CNDColumn& back = FindColumn(TableMapAt(ds, 1), 1);
  ASSERT_EQ(back.Cells.size(), c.Cells.size());
  std::size_t k = 0;
  for (std::size_t i = 0; i < back.Cells.size(); ++i) {
    if (c.Cells[i].Type == kVariantInt) {
      EXPECT_EQ(back.Cells[i].Type, kVariantInt) << i;
      EXPECT_EQ(VariantToInt(back.Cells[i]), VariantToInt(c.Cells[i])) << i;
      continue;
    }
    EXPECT_EQ(back.Cells[i].Type, kVariantText) << i;
    EXPECT_EQ(std::string(VariantToText(back.Cells[i])), texts[k]) << i;
    ++k;
  }

  for (int n : {9, 17, 31, 33, 47, 63, 64, 100}) {
    for (int at : {0, n / 2, n - 1}) {
      std::string bytes = good;
      const std::size_t cell = bytes.find(Le32(static_cast<std::uint32_t>(n)) + texts[static_cast<std::size_t>(n)]);
      ASSERT_NE(cell, std::string::npos) << n;
      bytes[cell + 4 + static_cast<std::size_t>(at)] = '\0';
      vgktest::LogCapture log;
      CQ_NDDataSet broken;
      EXPECT_FALSE(MergeDatasetBytes(broken, bytes.data(), bytes.size(), "kaputt")) << n << " " << at;
      EXPECT_TRUE(log.Contains("Byte " + std::to_string(cell - 1) + ": Zelle beschaedigt")) << n << " " << at;
    }
  }
}

// Within one column the first damaged cell is the one reported, whichever
// check finds it: the texts' bytes and the cells' types and lengths.
TEST(DataSetChunkFile, FirstDamagedCellOfAColumnIsReported) {
  CQ_NDDataSet source;
  CNDColumn& c = MakeColumn(MakeTable(source, 1, "Folge"), 1, "Mix");
  AddText(c, "Erster Text");
  AddInt(c, 1);
  AddText(c, "Zweiter Text");
  AddFloat(c, 2.0f);
  AddText(c, "Dritter");
  const std::string good = Bytes(source);
  const std::size_t first = good.find(Le32(11) + "Erster") - 1;
  const std::size_t number = first + 5 + 12;
  const std::size_t second = number + 5;
  const std::size_t third = good.find(Le32(7) + "Dritter") - 1;
  ASSERT_EQ(good[number], '\x01');
  ASSERT_EQ(good[second], '\x10');

  struct Change {
    std::size_t at;
    char byte;
  };
  struct Case {
    const char* name;
    std::vector<Change> changes;
    std::string error;
  };
  const auto at = [](std::size_t offset) { return "Byte " + std::to_string(offset) + ": "; };
  const Case cases[] = {
      {"zero inside a text, bad type later", {{first + 7, '\0'}, {number, 3}}, at(first) + "Zelle beschaedigt"},
      {"bad type, zero inside a text later", {{number, 3}, {second + 7, '\0'}}, at(number) + "Zelltyp 3"},
      {"terminator missing, bad type later", {{second + 5 + 12, 'x'}, {third, 4}}, at(second) + "Zelle beschaedigt"},
      {"two damaged texts", {{second + 5, '\0'}, {third + 6, '\0'}}, at(second) + "Zelle beschaedigt"},
      {"text too long for the file", {{third + 1, '\x7f'}}, at(third) + "Zelle beschaedigt"},
  };
  for (const Case& k : cases) {
    std::string bytes = good;
    for (const Change& change : k.changes) bytes[change.at] = change.byte;
    vgktest::LogCapture log;
    CQ_NDDataSet ds;
    EXPECT_FALSE(MergeDatasetBytes(ds, bytes.data(), bytes.size(), "kaputt")) << k.name;
    EXPECT_TRUE(log.Contains("Datenset 'kaputt' fehlerhaft, " + k.error + "\n")) << k.name;
  }
}

// Columns whose texts take far more room than a few short names, between
// other columns, read back whole.
// Columns whose cells change type: each cell keeps its own type and value,
// in runs of numbers long enough to be read four at a time and short ones.
TEST(DataSetChunkFile, ColumnsOfMixedTypesReadBackCellByCell) {
  const char* const patterns[] = {
      "iiiiiiii", "ffffffff", "iffi", "fiif", "ifffifff", "iififfif", "ifitfifitf", "tiffit", "iiiit", "tffff", "ift",
  };
  for (const char* pattern : patterns) {
    CQ_NDDataSet ds;
    CNDColumn& c = MakeColumn(MakeTable(ds, 3), 1);
    for (int k = 0; pattern[k]; ++k) {
      if (pattern[k] == 'i') AddInt(c, 100 + k);
      if (pattern[k] == 'f') AddFloat(c, 0.25f + static_cast<float>(k));
      if (pattern[k] == 't') AddText(c, "Zelle");
    }
    const std::string bytes = Bytes(ds);
    CQ_NDDataSet back;
    ASSERT_TRUE(MergeDatasetBytes(back, bytes.data(), bytes.size(), "test")) << pattern;
    EXPECT_EQ(Dump(back), Dump(ds)) << pattern;
    EXPECT_EQ(Bytes(back), bytes) << pattern;
  }
}

// Long columns whose every cell draws its type (integers, floats, texts of
// 0 to 80 bytes) read back cell by cell; a damaged text or cell type in the
// middle of such a column is reported at its own offset.
TEST(DataSetChunkFile, LongColumnsMixingTypesAtEveryCellReadBackAndReportDamage) {
  CQ_NDDataSet source;
  CQ_NDTabelle& t = MakeTable(source, 5, "Gemischt");
  std::uint32_t seed = 4711;
  const auto next = [&seed] { return seed = seed * 1664525u + 1013904223u; };
  for (int id = 1; id <= 3; ++id) {
    CNDColumn& c = MakeColumn(t, id, "Spalte");
    for (int i = 0; i < 2000; ++i) {
      const std::uint32_t v = next();
      if (id == 2 && i == 1000) {
        AddText(c, "Mitte-der-Spalte");  // the text the damage cases below change
        AddInt(c, 424242);
        continue;
      }
      switch (v >> 30) {
        case 0: AddInt(c, static_cast<int>(v >> 3) - (1 << 27)); break;
        case 1: AddFloat(c, static_cast<float>(v >> 10) * 0.5f); break;
        default: {
          std::string text((v >> 8) % 81, 'a');
          for (std::size_t k = 0; k < text.size(); ++k) text[k] = static_cast<char>('a' + (v + 3 * k) % 26);
          AddText(c, text.c_str());
          break;
        }
      }
    }
  }
  const std::string good = Bytes(source);
  CQ_NDDataSet back;
  ASSERT_TRUE(MergeDatasetBytes(back, good.data(), good.size(), "gemischt"));
  EXPECT_EQ(Dump(back), Dump(source));
  EXPECT_EQ(Bytes(back), good);

  const std::size_t text = good.find(Le32(16) + "Mitte-der-Spalte");
  ASSERT_NE(text, std::string::npos);
  const std::size_t cell = text - 1;                   // the text's type byte
  const std::size_t number = cell + 5 + 17;            // the integer after it
  ASSERT_EQ(good[number], '\x01');
  const auto at = [](std::size_t offset) { return "Byte " + std::to_string(offset) + ": "; };
  struct Case {
    const char* name;
    std::size_t offset;
    char byte;
    std::string error;
  };
  const Case cases[] = {
      {"zero inside the text", cell + 5 + 6, '\0', at(cell) + "Zelle beschaedigt"},
      {"terminator missing", cell + 5 + 16, 'x', at(cell) + "Zelle beschaedigt"},
      {"cell type 3", number, '\x03', at(number) + "Zelltyp 3"},
  };
  for (const Case& k : cases) {
    std::string bytes = good;
    bytes[k.offset] = k.byte;
    vgktest::LogCapture log;
    CQ_NDDataSet ds;
    EXPECT_FALSE(MergeDatasetBytes(ds, bytes.data(), bytes.size(), "kaputt")) << k.name;
    EXPECT_TRUE(log.Contains("Datenset 'kaputt' fehlerhaft, " + k.error + "\n")) << k.name;
  }
}

// Columns mixing cells at every step, around the limits of the reader's
// mixed-cell path: empty texts between numbers and texts, texts of 1, 62, 63,
// 64 and 65 bytes, and runs of seven, eight and nine numbers after a text.
// Each pattern, repeated along a column, reads back cell by cell and saves
// to the same bytes again.
TEST(DataSetChunkFile, MixedColumnsReadBackAroundTheMixedPathsLimits) {
  struct Case {
    const char* name;
    const char* cells;  // i integer, f float, e empty text, tN a text of N bytes
  };
  const Case cases[] = {
      {"empty texts between all kinds", "t5 e i e f e t1 e e"},
      {"seven numbers, then an empty text", "t5 i f i f i f i e"},
      {"eight numbers, then an empty text", "t5 i f i f i f i f e"},
      {"nine numbers, then a text", "t5 f i f i f i f i f t3"},
      {"texts about the block copy's size", "t62 i t63 e t64 f t65 t1 t63"},
      {"only texts, some empty", "t1 e t2 e e t40"},
  };
  for (const Case& k : cases) {
    CQ_NDDataSet source;
    CQ_NDTabelle& t = MakeTable(source, 4, "Grenzen");
    CNDColumn& c = MakeColumn(t, 1, "Gemischt");
    for (int repeat = 0; repeat < 40; ++repeat) {
      std::istringstream cells(k.cells);
      std::string cell;
      while (cells >> cell) {
        if (cell == "i") AddInt(c, -7 * repeat - 1);
        if (cell == "f") AddFloat(c, 0.5f * static_cast<float>(repeat) - 3.25f);
        if (cell == "e") AddText(c, "");
        if (cell[0] == 't') {
          std::string text(static_cast<std::size_t>(std::stoi(cell.substr(1))), 'a');
          for (std::size_t i = 0; i < text.size(); ++i) text[i] = static_cast<char>('a' + (repeat + i) % 26);
          AddText(c, text.c_str());
        }
      }
    }
    AddInt(MakeColumn(t, 2, "Danach"), 99);
    const std::string bytes = Bytes(source);
    CQ_NDDataSet back;
    ASSERT_TRUE(MergeDatasetBytes(back, bytes.data(), bytes.size(), "grenzen")) << k.name;
    EXPECT_EQ(Dump(back), Dump(source)) << k.name;
    EXPECT_EQ(Bytes(back), bytes) << k.name;
  }
}

TEST(DataSetChunkFile, ColumnsOfManyOrLongTextsReadBackWhole) {
  struct Shape {
    int cells;
    int length;
  };
  const Shape shapes[] = {{3000, 20}, {300, 300}, {1, 70000}, {2, 31}, {2, 32}};
  CQ_NDDataSet source;
  CQ_NDTabelle& t = MakeTable(source, 3, "Gross");
  int id = 1;
  for (const Shape& shape : shapes) {
    CNDColumn& texts = MakeColumn(t, id++, "Texte");
    for (int i = 0; i < shape.cells; ++i) {
      std::string text(static_cast<std::size_t>(shape.length), 'a');
      for (std::size_t k = 0; k < text.size(); k += 7) text[k] = static_cast<char>('A' + (i + k) % 26);
      AddText(texts, text.c_str());
    }
    AddInt(MakeColumn(t, id++, "Zahl"), shape.cells);
  }
  const std::string bytes = Bytes(source);
  CQ_NDDataSet back;
  ASSERT_TRUE(MergeDatasetBytes(back, bytes.data(), bytes.size(), "gross"));
  EXPECT_EQ(Dump(back), Dump(source));
}

// Loaded texts live in one block per column. Cells copied or moved out of
// the column, new values, row operations and column copies must neither free
// nor keep pointing into that block once the column is gone (the address
// sanitizer sees both).
TEST(DataSetChunkFile, LoadedTextsSurviveCellAndColumnOperations) {
  CQ_NDDataSet source;
  CQ_NDTabelle& t = MakeTable(source, 4, "Namen");
  CNDColumn& names = MakeColumn(t, 1, "Name");
  CNDColumn& more = MakeColumn(t, 2, "Mehr");
  const char* const texts[] = {"", "Anna", "Bert", "", "Carla", "Dora"};
  for (const char* s : texts) AddText(names, s);
  for (const char* s : texts) AddText(more, s);
  const std::string bytes = Bytes(source);

  CNDVariant copied, moved;
  CNDColumn columnCopy;
  {
    CQ_NDDataSet ds;
    ASSERT_TRUE(MergeDatasetBytes(ds, bytes.data(), bytes.size(), "gut"));
    CQ_NDTabelle& table = FindTable(ds, 4);
    CNDColumn& a = FindColumn(table, 1);
    CNDColumn& b = FindColumn(table, 2);
    ASSERT_STREQ(VariantToText(a.Cells[1]), "Anna");
    copied = a.Cells[1];
    moved = std::move(a.Cells[2]);
    SetVariantString(a.Cells[4], "Neu");  // frees nothing of the block
    SetVariantInt(b.Cells[5], 5);
    table.SwapRows(1, 5);
    table.InsertRow(2);
    table.EraseRow(3);
    CNDColumn tmp(b);
    columnCopy = a;
    a = tmp;    // the old cells and their block go
    a.Swap(b);  // blocks go with their cells
    EXPECT_STREQ(VariantToText(GetCell(ds, 4, 5, 1)), "Anna");
    EXPECT_STREQ(VariantToText(GetCell(ds, 4, 4, 2)), "Carla");
  }
  EXPECT_STREQ(VariantToText(copied), "Anna");
  EXPECT_STREQ(VariantToText(moved), "Bert");
  EXPECT_STREQ(VariantToText(columnCopy.Cells[1]), "Dora");
  EXPECT_STREQ(VariantToText(columnCopy.Cells[4]), "Neu");
}

// Each column's text block is first sized by the texts per cell of the
// column before, so columns unlike the one before make it grow (and move,
// taking its texts' cells along) or give most of it back. The texts read
// back whole either way, and no block keeps much more room than its texts.
TEST(DataSetChunkFile, TextBlocksOfColumnsUnlikeTheOneBefore) {
  struct Shape {
    const char* name;
    int cells;
    int length;       // of each text; 0: numbers under a header text
    bool mixed;       // every third cell a text, the others numbers
  };
  const Shape shapes[] = {
      {"short texts", 300, 10, false},  {"long texts after short", 300, 200, false},
      {"tiny after long", 300, 3, false}, {"numbers after tiny", 3000, 0, false},
      {"mixed", 600, 25, true},           {"one very long after mixed", 2, 70000, false},
      {"short after very long", 50, 8, false},
  };
  CQ_NDDataSet source;
  CQ_NDTabelle& t = MakeTable(source, 2, "Bloecke");
  std::vector<std::size_t> textBytes;
  int id = 1;
  for (const Shape& shape : shapes) {
    CNDColumn& c = MakeColumn(t, id++, shape.name);
    std::size_t bytes = 0;
    for (int i = 0; i < shape.cells; ++i) {
      if (shape.length == 0 ? i > 0 : shape.mixed && i % 3 != 0) {
        AddInt(c, i);
        continue;
      }
      std::string text(static_cast<std::size_t>(shape.length == 0 ? 5 : shape.length), 'a');
      for (std::size_t k = 0; k < text.size(); k += 3) text[k] = static_cast<char>('A' + (i + k) % 26);
      AddText(c, text.c_str());
      bytes += text.size() + 1;
    }
    textBytes.push_back(bytes);
  }
  const std::string bytes = Bytes(source);
  CQ_NDDataSet back;
  ASSERT_TRUE(MergeDatasetBytes(back, bytes.data(), bytes.size(), "bloecke"));
  EXPECT_EQ(Dump(back), Dump(source));
  for (std::size_t k = 0; k < textBytes.size(); ++k) {
    const CNDColumn& c = FindColumn(TableMapAt(back, 2), static_cast<int>(k) + 1);
    ASSERT_NE(c.TextArena, nullptr) << shapes[k].name;
    const std::size_t room = ::malloc_usable_size(c.TextArena.get());
    EXPECT_GE(room, textBytes[k]) << shapes[k].name;
    EXPECT_LE(room, textBytes[k] + textBytes[k] / 4 + 128 + 16) << shapes[k].name;
  }
}

// A column chunk read on its own keeps the cells before a damaged one; the
// damaged cell and all after it are int 0, whatever the bytes held.
TEST(DataSetChunkFile, ColumnChunkKeepsTheCellsBeforeADamagedOne) {
  CQ_NDDataSet source;
  CNDColumn& c = MakeColumn(MakeTable(source, 1), 4, "Reihe");
  AddText(c, "Erster");
  AddInt(c, 7);
  AddText(c, "Zweiter");
  AddFloat(c, 1.5f);
  AddText(c, "Letzter");
  std::string bytes;
  ASSERT_TRUE(AppendColumnChunk(bytes, c));
  bytes[bytes.find("Zweiter") + 2] = '\0';
  ChunkCursor in(bytes.data(), bytes.size());
  CNDColumn back;
  EXPECT_FALSE(ReadColumnChunk(in, back));
  EXPECT_EQ(in.GetError(), "Byte " + std::to_string(bytes.find(Le32(7) + "Zw") - 1) + ": Zelle beschaedigt");
  ASSERT_EQ(back.Cells.size(), 5u);
  EXPECT_STREQ(VariantToText(back.Cells[0]), "Erster");
  EXPECT_EQ(back.Cells[1].Type, kVariantInt);
  EXPECT_EQ(VariantToInt(back.Cells[1]), 7);
  for (std::size_t i = 2; i < 5; ++i) {
    EXPECT_EQ(back.Cells[i].Type, kVariantInt) << i;
    EXPECT_EQ(back.Cells[i].Payload.Int, 0) << i;
    EXPECT_EQ(back.Cells[i].ArenaText, 0) << i;
  }
}

namespace {

// A cell as its bytes in a column chunk: a type byte and a 32-bit word, and
// for a text of n bytes (n, the word) the text and its 0.
struct RawCell {
  std::uint8_t type;
  std::uint32_t word;
  std::string text;
};
RawCell I(std::int32_t v) { return {kVariantInt, static_cast<std::uint32_t>(v), ""}; }
RawCell F(std::uint32_t bits) { return {kVariantFloat, bits, ""}; }
RawCell T(std::string s) {
  const auto n = static_cast<std::uint32_t>(s.size());
  return {kVariantText, n, std::move(s)};
}
// n bytes of Windows-1252 text above 0x7f, quotes and separators among them.
std::string HighText(std::size_t n, unsigned seed) {
  static const char kBytes[] = "\x80\x84\x8a\x93\x94\x9f\xa0\xa7\xc4\xd6\xdc\xdf\xe4\xf6\xfc\xff\"';,\\";
  std::string s(n, ' ');
  for (std::size_t i = 0; i < n; ++i) s[i] = kBytes[(seed + 7 * i) % (sizeof kBytes - 1)];
  return s;
}

std::string CellBytes(const RawCell& c) {
  std::string b(1, static_cast<char>(c.type));
  b += Le32(c.word);
  if (c.type == kVariantText && c.word != 0) b += c.text + std::string(1, '\0');
  return b;
}

// What a reader must make of a column's cell bytes, read one cell at a time
// by the format's rules alone: the cells up to the first damaged one, that
// one and the rest int 0, and the error at the damaged cell's byte (or at
// the count, when the cells cannot fit into the bytes left).
struct ExpectedCell {
  std::uint8_t type = kVariantInt;
  std::uint8_t arena = 0;  // a text of the column's block
  std::uint32_t raw = 0;   // a number's payload
  std::string text;        // a text's bytes ("" for an empty text: no text at all)
};
struct Expected {
  std::vector<ExpectedCell> cells;
  std::string error;  // "" when every cell is sound
};

Expected ReadCellsOneByOne(const std::string& chunk, std::size_t at, std::uint32_t count) {
  Expected e;
  if (static_cast<std::uint64_t>(count) * 5 > chunk.size() - 12) {
    e.error = "Byte 12: Zellenzahl " + std::to_string(count) + " passt nicht zur Datei";
    return e;
  }
  std::string why;
  while (e.cells.size() < count) {
    const std::size_t left = chunk.size() - at;
    if (left == 0) {
      why = "Dateiende in Zelle";
      break;
    }
    const auto type = static_cast<std::uint8_t>(chunk[at]);
    if (type != kVariantInt && type != kVariantFloat && type != kVariantText) {
      why = "Zelltyp " + std::to_string(type);
      break;
    }
    if (left < 5) {
      why = "Zelle beschaedigt";
      break;
    }
    std::uint32_t word = 0;
    for (int i = 0; i < 4; ++i) word |= static_cast<std::uint32_t>(static_cast<std::uint8_t>(chunk[at + 1 + i])) << (8 * i);
    ExpectedCell cell;
    cell.type = type;
    if (type != kVariantText) {
      cell.raw = word;
      at += 5;
    } else if (word == 0) {
      at += 5;
    } else {
      if (static_cast<std::uint64_t>(word) + 1 > left - 5) {
        why = "Zelle beschaedigt";
        break;
      }
      cell.text = chunk.substr(at + 5, word);
      if (chunk[at + 5 + word] != '\0' || cell.text.find('\0') != std::string::npos) {
        why = "Zelle beschaedigt";
        break;
      }
      cell.arena = 1;
      at += 6 + word;
    }
    e.cells.push_back(cell);
  }
  if (!why.empty()) e.error = "Byte " + std::to_string(at) + ": " + why;
  e.cells.resize(count);  // the damaged cell and all after it: int 0
  return e;
}

}  // namespace

// Columns of awkward cells, each pattern repeated along a long column so the
// reader's fast paths see it in every position, and read again with the
// column cut short inside its last cells and with a text damaged: every
// cell, type, payload, arena flag and error must be what a plain reader of
// one cell at a time makes of the same bytes.
TEST(DataSetChunkFile, ColumnsOfAwkwardCellsReadAsACellByCellReaderReadsThem) {
  struct Case {
    const char* name;
    std::vector<RawCell> cells;
  };
  const Case cases[] = {
      {"quotes and separators", {T("\""), I(1), T("a\"b\"c"), T(";"), F(0x3f800000u), T(",,"), T("'\\'")}},
      {"empty texts everywhere", {T(""), I(0), T(""), T(""), F(0), T("x"), T(""), T(std::string(63, 'q')), T("")}},
      {"signed integers",
       {I(INT32_MIN), T("n"), I(-1), I(0), I(INT32_MAX), T("p"), I(16), I(0x10000010), I(0x00100000)}},
      {"floats of every exponent",
       {F(0x80000000u), T("z"), F(0x00000001u), F(0xff7fffffu), F(0x7f800000u), T("i"), F(0xff800000u),
        F(0x7fc00001u), F(0x7f800001u), F(0x501502f9u), F(0x10101010u)}},
      {"numbers that look like texts", {I(0x00000010), I(0x00001000), F(0x10000000u), T("t"), I(0x0a000010)}},
      {"Windows-1252 texts", {T(HighText(1, 1)), I(5), T(HighText(30, 2)), T(HighText(62, 3)), F(0xc2f60000u)}},
      {"texts about the block size", {T(HighText(63, 4)), I(1), T(HighText(64, 5)), T(HighText(65, 6)), F(7)}},
      {"long texts", {T(HighText(300, 7)), I(2), T(HighText(5000, 8)), T("k"), I(3)}},
      {"numbers only", {I(1), F(2), I(-3), F(0xbf800000u), I(5), I(6), I(7), I(8), I(9)}},
      {"texts only", {T("a"), T(HighText(40, 9)), T("bc"), T(HighText(17, 10))}},
  };
  CNDColumn skeleton;
  skeleton.Id = 6;
  AddInt(skeleton, 0);
  std::string header;
  ASSERT_TRUE(AppendColumnChunk(header, skeleton));
  header.resize(header.size() - 5);  // the chunk up to its cells
  ASSERT_EQ(header.substr(0, 8), "NDCOVAEn");

  const auto check = [&header](const std::string& chunk, std::uint32_t count, const std::string& what) {
    const Expected want = ReadCellsOneByOne(chunk, header.size(), count);
    ChunkCursor in(chunk.data(), chunk.size());
    CNDColumn back;
    const bool ok = ReadColumnChunk(in, back);
    EXPECT_EQ(ok, want.error.empty()) << what;
    EXPECT_EQ(in.GetError(), want.error) << what;
    ASSERT_EQ(back.Cells.size(), want.cells.size()) << what;
    for (std::size_t i = 0; i < want.cells.size(); ++i) {
      const CNDVariant& got = back.Cells[i];
      const ExpectedCell& cell = want.cells[i];
      ASSERT_EQ(got.Type, cell.type) << what << ", cell " << i;
      ASSERT_EQ(got.ArenaText, cell.arena) << what << ", cell " << i;
      if (got.Type != kVariantText) {
        ASSERT_EQ(got.Payload.Raw, cell.raw) << what << ", cell " << i;
      } else if (cell.text.empty()) {
        ASSERT_EQ(got.Payload.Text, nullptr) << what << ", cell " << i;
      } else {
        ASSERT_EQ(std::string(got.Payload.Text), cell.text) << what << ", cell " << i;
      }
    }
  };

  for (const Case& k : cases) {
    std::string cells;
    std::vector<std::size_t> textAt;  // offsets of texts of at least one byte in `cells`
    std::uint32_t count = 0;
    for (int repeat = 0; repeat < 30; ++repeat) {
      for (const RawCell& c : k.cells) {
        if (c.type == kVariantText && c.word != 0) textAt.push_back(cells.size());
        cells += CellBytes(c);
        ++count;
      }
    }
    const auto chunkOf = [&](const std::string& body) {
      std::string chunk = header + body;
      chunk.replace(8, 4, Le32(count));
      return chunk;
    };
    const std::string whole = chunkOf(cells);
    check(whole, count, k.name);
    // The column cut short anywhere in its last 80 bytes.
    for (std::size_t cut = 1; cut <= 80 && cut < cells.size(); ++cut)
      check(whole.substr(0, whole.size() - cut), count, std::string(k.name) + ", cut by " + std::to_string(cut));
    // A text in the middle of the column with its end or an inner byte changed.
    if (!textAt.empty()) {
      const std::size_t at = textAt[textAt.size() / 2];
      const std::size_t n = static_cast<std::uint8_t>(cells[at + 1]) | static_cast<std::uint8_t>(cells[at + 2]) << 8;
      std::string noEnd = cells;
      noEnd[at + 5 + n] = 'x';
      check(chunkOf(noEnd), count, std::string(k.name) + ", a text without its 0");
      std::string zeroInside = cells;
      zeroInside[at + 5 + n / 2] = '\0';
      if (n > 1) check(chunkOf(zeroInside), count, std::string(k.name) + ", a 0 inside a text");
    }
  }
}
