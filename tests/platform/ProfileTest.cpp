/*
 * Checks the reading and writing of INI profiles by running the GetPrivateProfile and
 * WritePrivateProfile functions on real files. Each test makes its own temporary folder, so no
 * state passes from one test to the next. The read tests write a file with known bytes and compare
 * the value, the default and the returned count. The write tests go through the profile functions
 * and then compare the raw bytes of the file, read it back through the same functions, or both.
 * The last test repeats write, read and delete on pseudo-random files, where only the outcome of
 * the calls is known beforehand.
 */
#include "platform/Profile.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

using testsupport::ScopedCwd;
using testsupport::TempDir;

namespace {

// The optional count receives the function's return value, so a test can check the text and the
// reported length from one call.
std::string ReadString(const char* section, const char* key, const char* def, const std::string& file,
                       DWORD size = 256, DWORD* count = nullptr) {
  // The filler makes a missing terminator visible: if the function wrote no zero, c_str() would
  // run on into the 0x7f bytes and the comparison would fail.
  std::string buf(size, '\x7f');
  DWORD n = GetPrivateProfileStringA(section, key, def, buf.data(), size, file.c_str());
  if (count) *count = n;
  return std::string(buf.c_str());
}

}  // namespace

TEST(PrivateProfileInt, ReadsIntegersLikeTheWindowsReader) {
  TempDir dir;
  std::string file = dir.Write("Config.ini",
                               "[Resolution]\r\n"
                               "Plain=640\r\n"
                               "Blanks=   480   \r\n"
                               "Tab=\t7\r\n"
                               "Negative=-1\r\n"
                               "NegFour=-4\r\n"
                               "Plus=+12\r\n"
                               "Trailing=12abc\r\n"
                               "Garbage=abc\r\n"
                               "SignOnly=-\r\n"
                               "Hex=0x1F\r\n"
                               "HexUpperDigits=0xAb\r\n"
                               "HexUpperPrefix=0X10\r\n"
                               "NegHex=-0x10\r\n"
                               "Octal=0o17\r\n"
                               "Binary=0b101\r\n"
                               "Decimal08=08\r\n"
                               "Quoted=\"42\"\r\n"
                               "Wrap=4294967297\r\n"
                               "Empty=\r\n"
                               "Spaces=    \r\n"
                               "Float=1.75\r\n"
                               "Long=00000000000000000000000000000000012\r\n");
  struct Case {
    const char* key;
    int def;
    // The function returns an unsigned number, so negative values and negative defaults are
    // expected as their 32-bit two's complement: -4 in the file comes back as 0xFFFFFFFC, and a
    // default of -1 as 0xFFFFFFFF.
    UINT want;
  } cases[] = {
      {"Plain", 1, 640u},
      {"Blanks", 1, 480u},
      {"Tab", 1, 7u},
      {"Negative", 1, 0xFFFFFFFFu},
      {"NegFour", 1, static_cast<UINT>(-4)},
      {"Plus", 1, 12u},
      {"Trailing", 1, 12u},
      {"Garbage", 99, 0u},          // present but not a number: 0, not the default
      {"SignOnly", 99, 0u},
      {"Hex", 1, 31u},
      {"HexUpperDigits", 1, 0xABu},
      {"HexUpperPrefix", 1, 0u},    // only a lower-case "0x" starts a hexadecimal number
      {"NegHex", 1, static_cast<UINT>(-16)},
      {"Octal", 1, 15u},
      {"Binary", 1, 5u},
      {"Decimal08", 1, 8u},         // a leading zero alone does not mean octal
      {"Quoted", 1, 42u},
      {"Wrap", 1, 1u},              // wraps at 32 bits
      {"Empty", 77, 77u},           // an empty value gives the default
      {"Spaces", 77, 77u},
      {"Float", 1, 1u},
      {"Long", 5, 0u},              // only the first 29 characters are read
      {"Missing", 800, 800u},
      {"Missing", -1, 0xFFFFFFFFu},
  };
  // The key is added to the failure message because all rows share this one check.
  for (const auto& c : cases)
    EXPECT_EQ(GetPrivateProfileIntA("Resolution", c.key, c.def, file.c_str()), c.want) << c.key;
}

// Blanks around a section name inside its brackets and around a key are not part of the name, so
// "[  Spaced  ]" is found as "Spaced" and "  Key  =  5  " as "key" with the value 5.
TEST(PrivateProfileInt, SectionsAndKeysMatchWithoutRegardToCase) {
  TempDir dir;
  std::string file = dir.Write("a.ini",
                               "[Resolution]\nXres=1024\n[SOUND]\nsamplerate=22050\n"
                               "[  Spaced  ]\n  Key  =  5  \n");
  EXPECT_EQ(GetPrivateProfileIntA("resolution", "XRES", 0, file.c_str()), 1024u);
  EXPECT_EQ(GetPrivateProfileIntA("Sound", "SampleRate", 0, file.c_str()), 22050u);
  EXPECT_EQ(GetPrivateProfileIntA("Spaced", "key", 0, file.c_str()), 5u);
  // A key of another section is not found.
  EXPECT_EQ(GetPrivateProfileIntA("Sound", "Xres", 3, file.c_str()), 3u);
}

TEST(PrivateProfileInt, MissingFileAndMissingSectionGiveTheDefault) {
  TempDir dir;
  std::string file = dir.Write("a.ini", "[A]\nx=1\n");
  EXPECT_EQ(GetPrivateProfileIntA("A", "x", 9, (dir.Path() + "/none.ini").c_str()), 9u);
  EXPECT_EQ(GetPrivateProfileIntA("B", "x", 9, file.c_str()), 9u);
  // A null file name must not crash the reader; it counts as a file without the key.
  EXPECT_EQ(GetPrivateProfileIntA("A", "x", 9, nullptr), 9u);
}

// Only a matching pair of quotes around the whole value is removed, and the blanks inside the pair
// stay. A single quote mark, a pair of different marks and quotes in the middle of a value are
// kept as written. The first "=" ends the key, so "Equals=a=b" gives "a=b"; of two keys that
// differ only in case the first wins; a line without "=" does not count as a key.
TEST(PrivateProfileString, ValuesDefaultsAndCutting) {
  TempDir dir;
  std::string file = dir.Write("a.ini",
                               "; comment=ignored\n"
                               "[Resolution]\n"
                               "DeviceID = 0x10de1b80  \n"
                               "Quoted=\"  spaced  \"\n"
                               "Single='x'\n"
                               "Unbalanced=\"abc\n"
                               "Mixed=\"abc'\n"
                               "JustQuote=\"\n"
                               "Inner=a \"b\" c\n"
                               "Equals=a=b\n"
                               "Umlaut=Zeit f\xfcr\n"
                               "Dup=first\n"
                               "dup=second\n"
                               "NoEquals\n"
                               "[Resolution]\n"
                               "Later=1\n");
  struct Case {
    const char* key;
    const char* def;
    const char* want;
  } cases[] = {
      {"DeviceID", "???", "0x10de1b80"},
      {"Quoted", "", "  spaced  "},
      {"Single", "", "x"},
      {"Unbalanced", "", "\"abc"},
      {"Mixed", "", "\"abc'"},
      {"JustQuote", "", "\""},
      {"Inner", "", "a \"b\" c"},
      {"Equals", "", "a=b"},
      {"Umlaut", "", "Zeit f\xfcr"},
      {"Dup", "", "first"},
      {"NoEquals", "dflt", "dflt"},
      {"Later", "dflt", "dflt"},  // only the first section of a name is read
      {"; comment", "dflt", "dflt"},
      {"Missing", "???", "???"},
      {"Missing", "trail   ", "trail"},  // trailing blanks of the default go
      {"Missing", nullptr, ""},
  };
  for (const auto& c : cases) EXPECT_EQ(ReadString("Resolution", c.key, c.def, file), c.want) << c.key;

  DWORD n = 0;
  // The size includes the terminator and the count does not: with 5 bytes, "0x10de1b80" is cut to
  // the four characters "0x10" and 4 is returned.
  EXPECT_EQ(ReadString("Resolution", "DeviceID", "", file, 5, &n), "0x10");
  EXPECT_EQ(n, 4u);
  // The default is cut by the same rule as a value from the file: 3 bytes hold "ab" and the zero.
  EXPECT_EQ(ReadString("Resolution", "Missing", "abcdef", file, 3, &n), "ab");
  EXPECT_EQ(n, 2u);
  // One byte has room for the terminator alone, so the text is empty and the count is 0.
  EXPECT_EQ(ReadString("Resolution", "DeviceID", "", file, 1, &n), "");
  EXPECT_EQ(n, 0u);
  char untouched = 'q';
  // With size 0 there is no room even for the terminator, so nothing may be written through the
  // pointer.
  EXPECT_EQ(GetPrivateProfileStringA("Resolution", "DeviceID", "", &untouched, 0, file.c_str()), 0u);
  EXPECT_EQ(untouched, 'q');
}

TEST(PrivateProfileString, ListsSectionAndKeyNames) {
  TempDir dir;
  std::string file = dir.Write("a.ini", "[One]\na=1\nB=2\n[Two]\n");
  char buf[64];
  // A null key asks for the key names of the section, and a null section, further down, for the
  // section names. The names come back in the file's order and spelling, each ended by a zero,
  // with one more zero closing the list.
  DWORD n = GetPrivateProfileStringA("one", nullptr, "", buf, sizeof buf, file.c_str());
  EXPECT_EQ(n, 4u);  // the zeros between the names count, the final one does not
  // The length 5 is given because the list holds zeros, at which a plain literal would end. Taking
  // n + 1 bytes includes the closing zero that the count leaves out.
  EXPECT_EQ(std::string(buf, n + 1), std::string("a\0B\0\0", 5));
  n = GetPrivateProfileStringA(nullptr, nullptr, "", buf, sizeof buf, file.c_str());
  // The comparison also fixes the count at 8, as the strings must both be 9 bytes long. "Two" is
  // listed although it has no keys.
  EXPECT_EQ(std::string(buf, n + 1), std::string("One\0Two\0\0", 9));
  // Cut to the buffer: two zeros at the end, size - 2 returned.
  n = GetPrivateProfileStringA(nullptr, nullptr, "", buf, 5, file.c_str());
  EXPECT_EQ(n, 3u);
  // "One" fills the first three bytes and the two zeros the rest, so a caller walking the list
  // still finds its end.
  EXPECT_EQ(std::string(buf, 5), std::string("One\0\0", 5));
}

TEST(PrivateProfileString, ReadsLfCrLfAndBinaryGarbageWithoutHarm) {
  TempDir dir;
  std::string lf = dir.Write("lf.ini", "[S]\nk=lf\n");
  std::string crlf = dir.Write("crlf.ini", "[S]\r\nk=crlf\r\n");
  // The UTF-8 byte order mark must be skipped, or the first line would not be seen as the section
  // "[S]". The last line has no line break and still counts.
  std::string bom = dir.Write("bom.ini", "\xEF\xBB\xBF[S]\r\nk=bom");
  // The file ends in a lone carriage return, which must not get in the way of the number.
  std::string noEnd = dir.Write("noend.ini", "[S]\r\nk=7\r");
  EXPECT_EQ(ReadString("S", "k", "", lf), "lf");
  EXPECT_EQ(ReadString("S", "k", "", crlf), "crlf");
  EXPECT_EQ(ReadString("S", "k", "", bom), "bom");
  EXPECT_EQ(GetPrivateProfileIntA("S", "k", 0, noEnd.c_str()), 7u);

  std::string garbage;
  // 7919 is odd, so 256 steps in a row give 256 different bytes, and the 4096 bytes hold every
  // byte value 16 times. The sequence is the same on each run.
  for (int i = 0; i < 4096; ++i) garbage += static_cast<char>((i * 7919 + 13) & 0xff);
  std::string g1 = dir.Write("garbage.ini", garbage);
  // The explicit length keeps the zero byte inside the string. The final "[" opens a section
  // header that runs straight into the garbage.
  std::string g2 = dir.Write("garbage2.ini", std::string("[S]\nk=\x01\xff\x00\x80 12\n[", 15) + garbage);
  // The literal is split so that the 9 is not read as a further digit of the \x00 escape. The
  // value must come out as 3, not 39.
  std::string g3 = dir.Write("garbage3.ini", std::string("[S]\nk=3\x00""9\n", 10));
  EXPECT_EQ(GetPrivateProfileIntA("S", "k", 5, g1.c_str()), 5u);
  // The key exists, but its value starts with the byte 1, which is no digit, so the result is 0
  // and not the default 5.
  EXPECT_EQ(GetPrivateProfileIntA("S", "k", 5, g2.c_str()), 0u);
  EXPECT_EQ(ReadString("S", "k", "", g3), "3");  // a zero byte ends the value
  EXPECT_EQ(GetPrivateProfileIntA("S", "k", 5, g3.c_str()), 3u);
  // A folder where a file is expected reads as a missing file.
  EXPECT_EQ(GetPrivateProfileIntA("S", "k", 5, dir.Path().c_str()), 5u);
}

// Profile names may use backslashes and differ in case from the names on disk, both relative to
// the current folder and behind an absolute path.
TEST(PrivateProfileString, FileNameIsAGamePath) {
  TempDir dir;
  dir.Write("Data/Sample.INI", "[Volumes]\nSirene=50\n");
  ScopedCwd cwd(dir.Path());
  // This relative name only resolves while cwd is in place; it has to find "Data/Sample.INI".
  EXPECT_EQ(GetPrivateProfileIntA("Volumes", "Sirene", 0, ".\\data\\sample.ini"), 50u);
  EXPECT_EQ(GetPrivateProfileIntA("Volumes", "Sirene", 0, (dir.Path() + "\\DATA\\sample.ini").c_str()), 50u);
}

TEST(WritePrivateProfileString, CreatesTheFileWithCrLf) {
  TempDir dir;
  std::string file = dir.Path() + "/new.ini";
  ASSERT_TRUE(WritePrivateProfileStringA("Resolution", "Xres", "1024", file.c_str()));
  ASSERT_TRUE(WritePrivateProfileStringA("Resolution", "Yres", "768", file.c_str()));
  ASSERT_TRUE(WritePrivateProfileStringA("Sound", "SoundEnable", "1", file.c_str()));
  // The second key joins the existing section, while a new section is appended after a blank line.
  EXPECT_EQ(dir.Read("new.ini"), "[Resolution]\r\nXres=1024\r\nYres=768\r\n\r\n[Sound]\r\nSoundEnable=1\r\n");
  EXPECT_EQ(GetPrivateProfileIntA("resolution", "yres", 0, file.c_str()), 768u);
}

TEST(WritePrivateProfileString, ReplacesInPlaceAndKeepsOtherLines) {
  TempDir dir;
  std::string file = dir.Write("c.ini", "; made by hand\n[Resolution]\nXRES=800\nYres=600\n\n[Sound]\nQuadroOut=0\n");
  // The key is found without regard to case and keeps the file's spelling "XRES"; the blanks
  // before 1280 are dropped.
  ASSERT_TRUE(WritePrivateProfileStringA("resolution", "Xres", "  1280", file.c_str()));
  ASSERT_TRUE(WritePrivateProfileStringA("Resolution", "FullScreen", "0", file.c_str()));
  // The file was written with bare line feeds, and rewriting turns every line end into CR LF. The
  // new key goes in after the last key of its section, before the blank line that separates it
  // from "[Sound]".
  EXPECT_EQ(dir.Read("c.ini"),
            "; made by hand\r\n[Resolution]\r\nXRES=1280\r\nYres=600\r\nFullScreen=0\r\n\r\n"
            "[Sound]\r\nQuadroOut=0\r\n");
  EXPECT_EQ(GetPrivateProfileIntA("Resolution", "xres", 0, file.c_str()), 1280u);
}

TEST(WritePrivateProfileString, DeletesKeysAndSections) {
  TempDir dir;
  std::string file = dir.Write("d.ini", "[A]\r\nx=1\r\ny=2\r\n[B]\r\nz=3\r\n[a]\r\nw=4\r\n");
  // A null value deletes the key, and a null key deletes the section. The name is matched without
  // regard to case, so "X" removes "x".
  ASSERT_TRUE(WritePrivateProfileStringA("A", "X", nullptr, file.c_str()));
  // The default -7 coming back shows that the key is gone, while the check of "y" shows that its
  // neighbour stayed.
  EXPECT_EQ(GetPrivateProfileIntA("A", "x", -7, file.c_str()), static_cast<UINT>(-7));
  EXPECT_EQ(GetPrivateProfileIntA("A", "y", 0, file.c_str()), 2u);
  ASSERT_TRUE(WritePrivateProfileStringA("a", nullptr, nullptr, file.c_str()));  // every section of the name
  EXPECT_EQ(dir.Read("d.ini"), "[B]\r\nz=3\r\n");
  // Deleting what is not there succeeds and changes nothing.
  EXPECT_TRUE(WritePrivateProfileStringA("Q", "x", nullptr, file.c_str()));
  EXPECT_TRUE(WritePrivateProfileStringA("Q", nullptr, nullptr, file.c_str()));
  EXPECT_EQ(dir.Read("d.ini"), "[B]\r\nz=3\r\n");
}

TEST(WritePrivateProfileString, RefusesNamesThatWouldBreakTheFile) {
  TempDir dir;
  std::string file = dir.Write("e.ini", "[A]\r\nx=1\r\n");
  EXPECT_FALSE(WritePrivateProfileStringA("A", "k=v", "1", file.c_str()));
  EXPECT_FALSE(WritePrivateProfileStringA("A]", "k", "1", file.c_str()));
  EXPECT_FALSE(WritePrivateProfileStringA("A", "k\nq", "1", file.c_str()));
  // Without a section name there is no place for the key, so the write fails.
  EXPECT_FALSE(WritePrivateProfileStringA(nullptr, "k", "1", file.c_str()));
  // A value stops at a line break, so it cannot add lines of its own.
  EXPECT_TRUE(WritePrivateProfileStringA("A", "x", "2\r\n[Evil]\r\ny=3", file.c_str()));
  // The exact bytes also show that none of the refused writes above left anything in the file.
  EXPECT_EQ(dir.Read("e.ini"), "[A]\r\nx=2\r\n");
}

TEST(WritePrivateProfileString, WritesThroughATemporaryFileAndLeavesNoneBehind) {
  TempDir dir;
  std::string file = dir.Write("f.ini", "[A]\r\nx=1\r\n");
  // Twenty writes in a row give a leftover file many chances to appear; the last value written is
  // 19.
  for (int i = 0; i < 20; ++i)
    ASSERT_TRUE(WritePrivateProfileStringA("A", "x", std::to_string(i).c_str(), file.c_str()));
  EXPECT_EQ(GetPrivateProfileIntA("A", "x", 0, file.c_str()), 19u);
  // Nothing but the profile itself is left in the folder.
  std::string listing;
  // Any further file would lengthen the listing. The iteration order is unspecified, which does
  // not matter while a single name is expected.
  for (const auto& e : std::filesystem::directory_iterator(dir.Path())) listing += e.path().filename().string() + ";";
  EXPECT_EQ(listing, "f.ini;");
  // A folder that does not exist cannot take the file.
  EXPECT_FALSE(WritePrivateProfileStringA("A", "x", "1", (dir.Path() + "/no/such/dir/g.ini").c_str()));
}

TEST(WritePrivateProfileString, AValueWrittenIntoAnyFileReadsBack) {
  // Files made of the characters that give the format its structure, in random order.
  const char alphabet[] = {'[', ']', '=', ';', '\r', '\n', ' ', '\t', 'S', 'K', 's', 'k', '"', '\'', '\0', '\xff', 'x'};
  // The fixed seed makes every run produce the same files, so the round number in a failure
  // message is enough to find the bytes again.
  unsigned seed = 12345;
  auto next = [&seed] {
    seed = seed * 1103515245u + 12345u;
    // The low bits of such a generator repeat after short periods, so the higher bits are used;
    // the result lies between 0 and 32767.
    return (seed >> 16) & 0x7fff;
  };
  TempDir dir;
  for (int round = 0; round < 300; ++round) {
    std::string bytes;
    // Lengths run from 0 to 199, so an empty file can occur too.
    int len = static_cast<int>(next() % 200);
    // The array is a list of single characters without a terminator, so sizeof gives exactly the
    // number of choices, 17.
    for (int i = 0; i < len; ++i) bytes += alphabet[next() % sizeof alphabet];
    std::string file = dir.Write("r.ini", bytes);
    // The result is ignored: the call only has to return, whatever the bytes are.
    GetPrivateProfileIntA("S", "K", 0, file.c_str());
    // The alphabet has neither "v" nor digits, so this value cannot come from the random bytes.
    std::string value = "v" + std::to_string(round);
    ASSERT_TRUE(WritePrivateProfileStringA("S", "K", value.c_str(), file.c_str())) << round;
    // The random file may already hold sections and keys of this name in either case. The write
    // has to land in the place that the reader looks at first, or an older value would be
    // returned.
    EXPECT_EQ(ReadString("s", "k", "", file), value) << round;
    ASSERT_TRUE(WritePrivateProfileStringA("S", "K", nullptr, file.c_str())) << round;
    // Random files can contain "[S]" or "[s]" more than once. If one of them survived, it would
    // become the first of its name, and a key in it could hide the default expected below.
    ASSERT_TRUE(WritePrivateProfileStringA("S", nullptr, nullptr, file.c_str())) << round;
    EXPECT_EQ(ReadString("S", "K", "gone", file), "gone") << round;
  }
}
