/*
 * Checks how backslash-separated paths are split, normalised and resolved against a base, and how
 * files are then found, written and read by such names. Two tables of text and expected result
 * drive the parameterised path tests; the rest are single tests. The tests that touch the disk
 * declare a temporary folder first and the change of directory second, so relative names land in
 * that folder, and the change is undone before the folder object goes.
 */
#include "system/CKAVFile.h"
#include "system/ContentRoot.h"
#include "system/FilePath.h"
#include "system/KAVMisc.h"

#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <list>
#include <string>

namespace {

using Parts = std::list<std::string>;

// The joined text is kept apart from the input because the two can differ: a trailing backslash is
// not given back.
struct ParseCase {
  const char* text;
  Parts parts;
  const char* joined;
};

class FilePathParse : public ::testing::TestWithParam<ParseCase> {};

TEST_P(FilePathParse, ComponentsAndJoinedText) {
  FilePath p(GetParam().text);
  EXPECT_EQ(p.Components(), GetParam().parts);
  EXPECT_EQ(p.String(), GetParam().joined);
}

// A single backslash at the end closes the last component and starts no empty one, so "a\" gives
// just a. With "a\\" the first backslash closes a and the second closes an empty component, which
// joins to "a\". Empty text still gives one component, the empty one.
INSTANTIATE_TEST_SUITE_P(Texts, FilePathParse,
                         ::testing::Values(ParseCase{"", {""}, ""},
                                           ParseCase{"a", {"a"}, "a"},
                                           ParseCase{"a\\b\\c", {"a", "b", "c"}, "a\\b\\c"},
                                           ParseCase{"\\a", {"", "a"}, "\\a"},
                                           ParseCase{"a\\", {"a"}, "a"},
                                           ParseCase{"a\\\\b", {"a", "", "b"}, "a\\\\b"},
                                           ParseCase{"a\\\\", {"a", ""}, "a\\"},
                                           ParseCase{"C:\\x y\\z.ini", {"C:", "x y", "z.ini"}, "C:\\x y\\z.ini"}));

struct NormCase {
  const char* text;
  const char* normalized;
};

class FilePathNormalize : public ::testing::TestWithParam<NormCase> {};

TEST_P(FilePathNormalize, DropsDotsAndParents) {
  FilePath p(GetParam().text);
  EXPECT_EQ(p.Normalize().String(), GetParam().normalized);
}

// A parent step removes the nearest component still kept, and is dropped when none is left. In
// "a\b\.\..\c" the dot goes first, so the parent step takes b and leaves "a\c".
INSTANTIATE_TEST_SUITE_P(Texts, FilePathNormalize,
                         ::testing::Values(NormCase{"a\\b\\..\\c", "a\\c"},
                                           NormCase{"a\\.\\b", "a\\b"},
                                           NormCase{"..\\a", "a"},
                                           NormCase{"..\\..\\a", "a"},
                                           NormCase{"a\\b\\..\\..\\c", "c"},
                                           NormCase{"a\\..", ""},
                                           NormCase{".", ""},
                                           NormCase{"a\\b\\.\\..\\c", "a\\c"}));

TEST(FilePathTest, MakeAbsoluteKeepsDrivesAndJoinsTheRest) {
  FilePath base("C:\\Spiele\\M42");
  FilePath drive("D:\\x\\..\\y");
  EXPECT_EQ(drive.MakeAbsolute(base).String(), "D:\\x\\..\\y");  // unchanged, not even normalised
  FilePath rel("FrontEnd\\..\\Daten\\x.txt");
  EXPECT_EQ(rel.MakeAbsolute(base).String(), "C:\\Spiele\\M42\\Daten\\x.txt");
  // The base has three components, C:, Spiele and M42. Three of the four parent steps use them up,
  // drive included, and the fourth has nothing to remove, so only z stays.
  FilePath up("..\\..\\..\\..\\z");
  EXPECT_EQ(up.MakeAbsolute(base).String(), "z");
}

TEST(FilePathTest, CopiesAndAssignments) {
  FilePath a("x\\y");
  FilePath b(a);
  EXPECT_EQ(b.String(), "x\\y");
  // A null text counts as empty and replaces the old value.
  b.Assign(nullptr);
  EXPECT_EQ(b.String(), "");
  b = a;
  EXPECT_EQ(b.String(), "x\\y");
  // The copy keeps its own components, so changing the source afterwards must not show in b.
  a.Assign("changed");
  EXPECT_EQ(b.String(), "x\\y");
  FilePath s(std::string("q\\r"));
  EXPECT_EQ(s.Components().size(), 2u);
}

TEST(FilePathTest, FileExistsFindsFilesInAnyCase) {
  testsupport::TempDir dir;
  testsupport::ScopedCwd cwd(dir.Path());
  dir.Write("Daten/Tab.dat", "1");
  EXPECT_TRUE(FilePath("daten\\TAB.DAT").FileExists());
  EXPECT_FALSE(FilePath("daten\\none.dat").FileExists());
  EXPECT_FALSE(FilePath("Daten").FileExists());  // a folder is no file
}

// The steps build on one another: each open adds to or reads the file left by the one before, and
// the reads follow the order of the writes.
TEST(CKAVFileTest, WriteThenReadValuesAndTexts) {
  testsupport::TempDir dir;
  testsupport::ScopedCwd cwd(dir.Path());
  {
    CKAVFile f;
    ASSERT_TRUE(f.Open(CKAVFile::kWrite, "t.bin"));
    EXPECT_FALSE(f.Open(CKAVFile::kWrite, "other.bin"));  // already open
    // The multi-byte values lie low byte first: 78 56 34 12 reads back as 0x12345678 and CD AB as
    // 0xABCD, with 7F as the single byte after them.
    const std::uint8_t v[] = {0x78, 0x56, 0x34, 0x12, 0xCD, 0xAB, 0x7F};
    EXPECT_EQ(f.Write(v, sizeof v), sizeof v);
    char buf[4];
    EXPECT_EQ(f.Read(buf, 4), 0u);  // not open for reading
    EXPECT_TRUE(f.WriteString("null"));
    EXPECT_TRUE(f.WriteStringSemicolon("semi"));
    EXPECT_TRUE(f.WriteLine("zeile"));
    EXPECT_TRUE(f.WriteLine("last"));
    EXPECT_EQ(f.Close(), 1);
    EXPECT_EQ(f.Close(), 0);
  }
  {
    CKAVFile f;
    ASSERT_TRUE(f.Open(CKAVFile::kAppend, "t.bin"));
    // No Close follows here, so the object's end of scope has to bring this line to the file
    // before it is opened for reading.
    EXPECT_TRUE(f.WriteLine("more"));
  }
  CKAVFile f;
  EXPECT_FALSE(f.Open(7, "t.bin"));
  EXPECT_FALSE(f.Open(CKAVFile::kRead, "missing.bin"));
  ASSERT_TRUE(f.Open(CKAVFile::kRead, "T.BIN"));
  // Seven raw bytes, four letters and a terminator for each of the two strings, then the three
  // lines, each two bytes longer than its text: "zeile" takes 7, "last" and "more" 6 each.
  EXPECT_EQ(f.GetSize(), 7 + 5 + 5 + 7 + 6 + 6);
  EXPECT_EQ(f.ReadU32(), 0x12345678u);
  EXPECT_EQ(f.ReadU16(), 0xABCDu);
  EXPECT_EQ(f.ReadU8(), 0x7Fu);
  EXPECT_EQ(f.Tell(), 7);
  EXPECT_EQ(f.Write("x", 1), 0u);  // not open for writing
  char text[16];
  ASSERT_TRUE(f.ReadString(text, sizeof text));
  EXPECT_STREQ(text, "null");
  ASSERT_TRUE(f.ReadToSemicolonOrLf(text, sizeof text));
  EXPECT_STREQ(text, "semi");
  // Room for four holds three characters and the terminating null. The rest of the line is still
  // consumed, as the next read gives "last" and not "le".
  ASSERT_TRUE(f.ReadToLf(text, 4));  // cut to fit
  EXPECT_STREQ(text, "zei");
  std::string line;
  ASSERT_TRUE(f.ReadLine(line));
  EXPECT_EQ(line, "last");
  ASSERT_TRUE(f.ReadLine(line));
  EXPECT_EQ(line, "more");
  EXPECT_FALSE(f.ReadLine(line));
  EXPECT_EQ(f.ReadU32(), 0u);  // at the end
  // Having run into the end does not block the file: a seek to the start makes reads work again.
  EXPECT_EQ(f.Seek(0, SEEK_SET), 0);
  EXPECT_EQ(f.ReadU8(), 0x78u);
}

TEST(ContentRootTest, RecordsTheCurrentDirectoryWithABackslash) {
  testsupport::TempDir dir;
  testsupport::ScopedCwd cwd(dir.Path());
  SetContentRoot();
  std::string root = GetContentRoot();
  ASSERT_FALSE(root.empty());
  EXPECT_EQ(root.back(), '\\');
  // The marker is part of the temporary folder's name, which shows that the root is the current
  // directory.
  EXPECT_NE(root.find("m42test-"), std::string::npos);
}

TEST(KAVMiscTest, DirectoriesForAFileAndMemoryBlocks) {
  testsupport::TempDir dir;
  testsupport::ScopedCwd cwd(dir.Path());
  // The last component is taken as the file name; the folders before it must exist before the save
  // below.
  EXPECT_TRUE(KAVMisc::CreateDirectoriesForFile("ScreenShots\\Neu\\shot.tga"));
  EXPECT_TRUE(KAVMisc::SaveMemoryBlockAs("abc", 3, "ScreenShots\\Neu\\shot.tga"));
  EXPECT_EQ(dir.Read("ScreenShots/Neu/shot.tga"), "abc");
  EXPECT_FALSE(KAVMisc::SaveMemoryBlockAs(nullptr, 3, "x.bin"));
  EXPECT_TRUE(KAVMisc::IsNumberText("1.25"));
  EXPECT_FALSE(KAVMisc::IsNumberText("1,25"));
  std::uint8_t b[7] = {};
  // Two pixels of three bytes, low byte first: 11 22 33 11 22 33. Index 3 starts the second pixel,
  // and the seventh byte shows that nothing is written beyond it.
  KAVMisc::Fill24(b, 0x332211, 2);
  EXPECT_EQ(b[3], 0x11);
  EXPECT_EQ(b[5], 0x33);
  EXPECT_EQ(b[6], 0);
  EXPECT_STREQ(KAVMisc::Format("%d-%s", 4, "x"), "4-x");
  KAVMisc::HexDump("0123456789", "dump ", 10);  // logs only; must not read past the block
}

}  // namespace
