/*
 * Checks how text is cut into lines, lines into fields and fields into numbers, and that the
 * writer's output survives the same path. The calls build on each other: load a text, fetch a line
 * into LineBuffer, fetch a field into FieldBuffer, then parse that field. All of this state sits
 * in one TextTokenizer, so a parser works on whichever field was read last. Two helpers, Lines and
 * Fields, run the loops and collect results for the table-driven tests.
 */
#include "system/FileReader.h"
#include "system/TextDataWriter.h"
#include "system/TextTokenizer.h"

#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// A failed load also gives an empty list, so a case expecting no lines doesn't tell the two apart.
// Each line is copied into a string because the next call reuses the buffer.
std::vector<std::string> Lines(const std::string& text) {
  TextTokenizer t;
  std::vector<std::string> out;
  if (!LoadTextFromMemory(t, text.data(), text.size())) return out;
  while (NextTextLine(t)) out.push_back(t.LineBuffer);
  return out;
}

struct LineCase {
  const char* name;
  std::string text;
  std::vector<std::string> lines;
};

class TokenizerLines : public ::testing::TestWithParam<LineCase> {};

TEST_P(TokenizerLines, SplitsAndSkips) { EXPECT_EQ(Lines(GetParam().text), GetParam().lines); }

// In the zero byte case the length 8 is passed explicitly, since a plain literal would end at the
// zero. The "b" before it has no line ending and is dropped like any unfinished last line. In
// "a\n\rb" the \r ends a second, empty line, which is skipped.
INSTANTIATE_TEST_SUITE_P(
    Endings, TokenizerLines,
    ::testing::Values(
        LineCase{"crlfWithCommentAndEmpty", "a\r\n;c\r\n\r\nb\r\n", {"a", "b"}},
        LineCase{"lastLineWithoutEndingIsDropped", "a\r\nb", {"a"}},
        LineCase{"lf", "a\n;c\n\nb\n", {"a", "b"}},
        LineCase{"lfLastLineDropped", "a\nb", {"a"}},
        LineCase{"crOnly", "a\rb\r", {"a", "b"}},
        LineCase{"mixed", "a\r\nb\nc\rd\r\n", {"a", "b", "c", "d"}},
        LineCase{"lfCrIsTwoEndings", "a\n\rb\r\n", {"a", "b"}},
        LineCase{"commentNeedsFirstColumn", " ;x\r\n", {" ;x"}},
        LineCase{"onlyComments", ";a\r\n;b\r\n", {}},
        LineCase{"zeroByteEndsTheText", std::string("a\r\nb\0c\r\n", 8), {"a"}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(TextTokenizerTest, LongLinesAreCutAt255) {
  std::string longLine(300, 'x');
  auto lines = Lines(longLine + "\r\nnext\r\n");
  ASSERT_EQ(lines.size(), 2u);
  // The 45 characters past the limit are thrown away. They must not turn up as a line of their
  // own, so "next" is the second line.
  EXPECT_EQ(lines[0], std::string(255, 'x'));
  EXPECT_EQ(lines[1], "next");
}

// One call of NextTextField: its return value, and what FieldBuffer held afterwards.
struct Field {
  bool ok;
  std::string text;
};

std::vector<Field> Fields(const std::string& line) {
  TextTokenizer t;
  // The ending is needed because a last line without one is dropped.
  std::string text = line + "\r\n";
  std::vector<Field> out;
  if (!LoadTextFromMemory(t, text.data(), text.size()) || !NextTextLine(t)) return out;
  // Fields until the line is used up (a false field may come before more fields).
  while (*t.FieldPosition) {
    // False means an empty field, not the end of the line, so the loop tests FieldPosition for the
    // terminating zero instead. "a,,b" gives a, then false with empty text, then b.
    bool ok = NextTextField(t);
    out.push_back({ok, t.FieldBuffer});
  }
  return out;
}

// Both functions share Field's namespace, so googletest finds them when it compares the vectors
// and prints a mismatch.
bool operator==(const Field& a, const Field& b) { return a.ok == b.ok && a.text == b.text; }
void PrintTo(const Field& f, std::ostream* os) { *os << (f.ok ? "ok:" : "empty:") << f.text; }

struct FieldCase {
  const char* name;
  std::string line;
  std::vector<Field> fields;
};

class TokenizerFields : public ::testing::TestWithParam<FieldCase> {};

TEST_P(TokenizerFields, SplitsTheLine) { EXPECT_EQ(Fields(GetParam().line), GetParam().fields); }

// A blank ends a field just as a comma does. After "y, z" the blank closes the field, so the comma
// behind it stands alone and yields an empty one. The "Stra\xdf" "e" literals are split because a
// hex escape takes in all hex digits that follow, and the e would join it.
INSTANTIATE_TEST_SUITE_P(
    Lines, TokenizerFields,
    ::testing::Values(
        FieldCase{"quotedComma", "x,\"y, z\",7", {{true, "x"}, {true, "y, z"}, {true, "7"}}},
        FieldCase{"blankBeforeComma", "x,\"y, z\" ,7", {{true, "x"}, {true, "y, z"}, {false, ""}, {true, "7"}}},
        FieldCase{"leadingBlanksAndTabs", "  a,\t b", {{true, "a"}, {true, "b"}}},
        FieldCase{"blankSeparates", "a b c", {{true, "a"}, {true, "b"}, {true, "c"}}},
        FieldCase{"emptyBetweenCommas", "a,,b", {{true, "a"}, {false, ""}, {true, "b"}}},
        FieldCase{"quotesInsideWord", "ab\"c d\"e", {{true, "abc de"}}},
        FieldCase{"emptyQuotes", "\"\",x", {{false, ""}, {true, "x"}}},
        FieldCase{"semicolonInsideIsText", "a;b,c", {{true, "a;b"}, {true, "c"}}},
        FieldCase{"unclosedQuoteRunsToLineEnd", "\"a, b", {{true, "a, b"}}},
        FieldCase{"windows1252Bytes", "Stra\xdf" "e,\xfc", {{true, "Stra\xdf" "e"}, {true, "\xfc"}}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(TextTokenizerTest, LongFieldsAreCutAt127) {
  auto f = Fields(std::string(200, 'q') + ",z");
  ASSERT_EQ(f.size(), 2u);
  // The other 73 characters are skipped up to the comma, so z is still the second field.
  EXPECT_EQ(f[0].text, std::string(127, 'q'));
  EXPECT_EQ(f[1].text, "z");
}

struct NumberCase {
  const char* field;
  // asInt for "0x1F" runs 0, 72, 721, 7232: each step is ten times the old value plus the
  // character minus '0'. A dot counts as -2, so "-1.25" runs 1, 8, 82, 825 and is then negated.
  // asHex covers the hex digits before the first other character: "1.5.5" gives 1 and "0x1F" gives
  // 0.
  std::int32_t asInt, asIntOrHex, asHex;
  // For "1.5.5" the expected 2.0 is 1 + 0.5 + 0.5.
  float asFloat;
};

class TokenizerNumbers : public ::testing::TestWithParam<NumberCase> {};

TEST_P(TokenizerNumbers, ParsesTheField) {
  const NumberCase& k = GetParam();
  TextTokenizer t;
  std::string text = std::string(k.field) + "\r\n";
  ASSERT_TRUE(LoadTextFromMemory(t, text.data(), text.size()));
  ASSERT_TRUE(NextTextLine(t));
  NextTextField(t);
  // The four parsers read the same field in turn, so none of them may change FieldBuffer or move
  // on.
  EXPECT_EQ(ParseIntField(t), k.asInt) << k.field;
  EXPECT_EQ(ParseIntOrHexField(t), k.asIntOrHex) << k.field;
  EXPECT_EQ(ParseHexField(t), k.asHex) << k.field;
  EXPECT_FLOAT_EQ(ParseFloatField(t), k.asFloat) << k.field;
}

// The int parser takes every character as a digit ('x' - '0' = 72); the
// others skip what they do not know.
INSTANTIATE_TEST_SUITE_P(
    Fields, TokenizerNumbers,
    ::testing::Values(NumberCase{"12", 12, 12, 0x12, 12.0f},
                      NumberCase{"-0x10", -7210, -16, 0, -10.0f},
                      NumberCase{"0x1F", 7232, 31, 0, 1.0f},
                      NumberCase{"-1.25", -825, -125, 0, -1.25f},
                      NumberCase{"ff", 594, 0, 255, 0.0f},
                      NumberCase{"1.5.5", 8485, 155, 1, 2.0f},
                      NumberCase{"7", 7, 7, 7, 7.0f}),
    [](const auto& info) { return "case" + std::to_string(info.index); });

TEST(TextTokenizerTest, LoadsThroughTheFileReaderAndFrees) {
  testsupport::TempDir dir;
  testsupport::ScopedCwd cwd(dir.Path());
  dir.Write("Data/Liste.txt", "; Kopf\r\nAudi,1\r\nBmw,2\r\n");
  TextTokenizer t;
  ASSERT_TRUE(LoadTextFile(t, "data\\liste.TXT"));  // any case, backslashes
  ASSERT_TRUE(NextTextLine(t));
  ASSERT_TRUE(NextTextField(t));
  EXPECT_STREQ(t.FieldBuffer, "Audi");
  ASSERT_TRUE(NextTextField(t));
  EXPECT_EQ(ParseIntField(t), 1);
  // RewindText returns to the start of the text, so the comment line is skipped again and "Audi,1"
  // comes back. RewindFields, used further down, only returns to the start of the current line.
  RewindText(t);
  ASSERT_TRUE(NextTextLine(t));
  EXPECT_STREQ(t.LineBuffer, "Audi,1");
  NextTextField(t);
  RewindFields(t);
  NextTextField(t);
  EXPECT_STREQ(t.FieldBuffer, "Audi");
  FreeTextFile(t);
  // After freeing, the null Text makes both readers answer false, so a freed tokenizer can still
  // be asked.
  EXPECT_EQ(t.Text, nullptr);
  EXPECT_FALSE(NextTextLine(t));
  EXPECT_FALSE(NextTextField(t));

  EXPECT_FALSE(LoadTextFile(t, "missing.txt"));
  dir.Write("empty.txt", "");
  // An empty file counts as a failed load, just like a missing one.
  EXPECT_FALSE(LoadTextFile(t, "empty.txt"));
  // The pointer form must reject null before using it. The file named here exists, so the false
  // comes from the pointer alone.
  TextTokenizer* none = nullptr;
  EXPECT_FALSE(LoadTextFile(none, "Data\\Liste.txt"));
}

TEST(TextTokenizerTest, WriterOutputReadsBack) {
  TextDataWriter w;
  w.Comment(" Autos");
  w.Field("Mein Auto").Field(-12).Field(1.5f).HexField(0x1F).Field(";x").EndLine();
  // The comma inside "a,b" has to be quoted by the writer, or the reader would see two fields. 1.5
  // and 0.125 are exact in binary, so their text form loses nothing.
  w.Field("a,b").Field(0.125f).EndLine();
  ASSERT_TRUE(w.Ok());
  TextTokenizer t;
  ASSERT_TRUE(LoadTextFromMemory(t, w.Text().data(), w.Text().size()));
  ASSERT_TRUE(NextTextLine(t));
  ASSERT_TRUE(NextTextField(t));
  EXPECT_STREQ(t.FieldBuffer, "Mein Auto");
  ASSERT_TRUE(NextTextField(t));
  EXPECT_EQ(ParseIntField(t), -12);
  ASSERT_TRUE(NextTextField(t));
  EXPECT_FLOAT_EQ(ParseFloatField(t), 1.5f);
  ASSERT_TRUE(NextTextField(t));
  EXPECT_EQ(ParseIntOrHexField(t), 31);
  ASSERT_TRUE(NextTextField(t));
  EXPECT_STREQ(t.FieldBuffer, ";x");
  ASSERT_TRUE(NextTextLine(t));
  ASSERT_TRUE(NextTextField(t));
  EXPECT_STREQ(t.FieldBuffer, "a,b");
  ASSERT_TRUE(NextTextField(t));
  EXPECT_FLOAT_EQ(ParseFloatField(t), 0.125f);
  EXPECT_FALSE(NextTextLine(t));

  TextDataWriter bad;
  // The reader drops quote marks wherever they stand, so a text holding one could not be read
  // back. The writer notes the failure in Ok and then refuses to save.
  bad.Field("say \"hi\"").EndLine();
  EXPECT_FALSE(bad.Ok());
  EXPECT_FALSE(bad.Save("never-written.txt"));
}

// Quote marks go from the middle as well as the ends. The text is shortened in place, so it must
// be a writable array and not a literal.
TEST(TextTokenizerTest, RemoveQuotes) {
  char s[] = "\"a\"b\"\"";
  RemoveQuotes(s);
  EXPECT_STREQ(s, "ab");
}

}  // namespace
