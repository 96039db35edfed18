#include "VgkTestUtil.h"

#include <gtest/gtest.h>

using namespace VGK;
using vgktest::LogCapture;
using vgktest::Texts;
using vgktest::Tokenize;
using vgktest::Types;

namespace {

struct ScanCase {
  const char* Text;
  std::vector<std::string> Texts;
  std::vector<int> Types;
};

class TokenizerScan : public ::testing::TestWithParam<ScanCase> {};

TEST_P(TokenizerScan, GivesTokens) {
  const ScanCase& c = GetParam();
  auto t = Tokenize(c.Text, false);
  EXPECT_EQ(Texts(t), c.Texts);
  EXPECT_EQ(Types(t), c.Types);
}

INSTANTIATE_TEST_SUITE_P(
    Rules, TokenizerScan,
    ::testing::Values(
        ScanCase{"a1 1a", {"a1", "1", "a"}, {kTokIdentifier, kTokInteger, kTokIdentifier}},
        ScanCase{"3.5.1", {"3.5.1"}, {kTokNumber}},
        ScanCase{"-3", {"-", "3"}, {kTokMinus, kTokInteger}},
        ScanCase{"\"a\\qb\"", {"aqb"}, {kTokString}},
        ScanCase{"\"t\\t\\n\\r\\\"\\\\\"", {"t\t\n\r\"\\"}, {kTokString}},
        ScanCase{"\"open", {"open"}, {kTokString}},
        ScanCase{"\"ends\\", {"ends"}, {kTokString}},
        ScanCase{"x // note", {"x", "// note"}, {kTokIdentifier, kTokComment}},
        ScanCase{"/* open", {"/* open*/"}, {kTokComment}},
        ScanCase{"/*/ x y", {"/*/", "x", "y"}, {kTokComment, kTokIdentifier, kTokIdentifier}},
        ScanCase{"a\r\nb", {"a", "\n", "b"}, {kTokIdentifier, kTokNewline, kTokIdentifier}},
        ScanCase{"a\rb", {"a", "\r", "b"}, {kTokIdentifier, kTokOther, kTokIdentifier}},
        ScanCase{"@", {"@"}, {kTokOther}},
        ScanCase{"(){}[]:.+-;,*/|#=<>!", {"(", ")", "{", "}", "[", "]", ":", ".", "+", "-", ";", ",", "*", "/", "|",
                                         "#", "=", "<", ">", "!"},
                 {8, 9, 12, 13, 10, 11, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27}},
        ScanCase{"Gr\xfc\xdf""e", {"Gr\xfc\xdf""e"}, {kTokIdentifier}},
        ScanCase{"12 : : Name", {"12", ":", ":", "Name"}, {kTokInteger, kTokColon, kTokColon, kTokIdentifier}}));

TEST(Tokenizer, BrokenStringGivesOtherTokenAndLogsAndGoesOn) {
  LogCapture log;
  auto t = Tokenize("\"abc\r\nx");
  EXPECT_EQ(Texts(t), (std::vector<std::string>{"abc", "\n", "x"}));
  EXPECT_EQ(Types(t), (std::vector<int>{kTokOther, kTokNewline, kTokIdentifier}));
  EXPECT_TRUE(log.Contains("Zeilenumbruch innerhalb einer Konstanten!\n\"abc...\n"));
  // A lone LF at the break yields no line-break token.
  t = Tokenize("\"abc\nx");
  EXPECT_EQ(Texts(t), (std::vector<std::string>{"abc", "x"}));
}

TEST(Tokenizer, MergesQualifiedNamesOnlyWithFlag) {
  EXPECT_EQ(Texts(Tokenize("12::Name 12 : : Name", true)), (std::vector<std::string>{"12::Name", "12::Name"}));
  EXPECT_EQ(Types(Tokenize("12::Name", true)), (std::vector<int>{kTokIdentifier}));
  EXPECT_EQ(Texts(Tokenize("12::Name", false)).size(), 4u);
  EXPECT_EQ(Texts(Tokenize("x 12 :", true)), (std::vector<std::string>{"x", "12", ":"}));
  // A keyword after the colons is not merged.
  EXPECT_EQ(Texts(Tokenize("3::Script", true)).size(), 4u);
  // A merged name never starts another merge; anything between the parts stops it.
  EXPECT_EQ(Texts(Tokenize("1::2::N", true)), (std::vector<std::string>{"1", ":", ":", "2::N"}));
  EXPECT_EQ(Texts(Tokenize("1::N::M", true)), (std::vector<std::string>{"1::N", ":", ":", "M"}));
  EXPECT_EQ(Texts(Tokenize("7 /**/ ::N", true)).size(), 5u);
  EXPECT_EQ(Texts(Tokenize("7\n::N", true)).size(), 5u);
  EXPECT_EQ(Texts(Tokenize("1.5::N", true)).size(), 4u);
}

TEST(Tokenizer, NulByteEndsATokenText) {
  auto t = Tokenize(std::string("\"a\0b\" x", 7));
  EXPECT_EQ(Texts(t), (std::vector<std::string>{"a", "x"}));
  EXPECT_EQ(Types(t), (std::vector<int>{kTokString, kTokIdentifier}));
}

TEST(Tokenizer, DistinctTokensAreStoredOnceInSortedTable) {
  auto t = Tokenize("b a a a 1 \"a\"");
  ASSERT_EQ(t.size(), 6u);
  EXPECT_EQ(t[1].Index, t[2].Index);
  EXPECT_EQ(t[2].Index, t[3].Index);
  EXPECT_NE(t[1].Index, t[5].Index);  // same text, other type
  ASSERT_EQ(CompressedTokenTable.size(), 4u);
  for (std::size_t i = 1; i < CompressedTokenTable.size(); ++i) {
    const auto& a = CompressedTokenTable[i - 1];
    const auto& b = CompressedTokenTable[i];
    int c = std::string(a.Text.c_str()).compare(b.Text.c_str());
    EXPECT_TRUE(c < 0 || (c == 0 && a.Type < b.Type));
  }
}

// The table of distinct tokens starts small for a short text and grows:
// texts whose distinct tokens outnumber the start many times over keep
// every token.
// The same text met as a view into the scanned text and as a text built
// from escapes (or in the last bytes of the text) is one entry; texts equal
// in their first eight bytes or differing only in length stay apart.
TEST(Tokenizer, SameTextsShareAnEntryHoweverTheyWereRead) {
  struct Case {
    const char* what;
    std::string text;
    std::vector<std::pair<int, int>> same;       // token positions with one index
    std::vector<std::pair<int, int>> different;  // token positions with two
  };
  const std::vector<Case> cases = {
      {"short string, plain and escaped", "\"ab\" \"a\\b\"", {{0, 1}}, {}},
      {"long string, plain and escaped", "\"abcdefghijk\" \"abcdefgh\\ijk\"", {{0, 1}}, {}},
      {"string at the very end", "\"xy\" \"x\\y\" \"xy\"", {{0, 1}, {1, 2}}, {}},
      {"word at the very end", "abc xxxxxxxx abc", {{0, 2}}, {{0, 1}}},
      {"equal first eight bytes", "abcdefghX abcdefghY abcdefghX", {{0, 2}}, {{0, 1}}},
      {"prefix of another", "abcdefgh abcdefghi abcdefg", {}, {{0, 1}, {0, 2}, {1, 2}}},
      {"same text, other type", "\"abcdefghij\" abcdefghij", {}, {{0, 1}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto t = Tokenize(c.text);
    for (auto [a, b] : c.same) {
      ASSERT_LT(static_cast<std::size_t>(b), t.size());
      EXPECT_EQ(t[a].Index, t[b].Index) << a << " " << b;
    }
    for (auto [a, b] : c.different) {
      ASSERT_LT(static_cast<std::size_t>(b), t.size());
      EXPECT_NE(t[a].Index, t[b].Index) << a << " " << b;
    }
  }
}

// The table is in unsigned byte order, then type, also where texts share
// their first eight bytes or hold bytes above 127.
TEST(Tokenizer, TableIsSortedByUnsignedBytesThenType) {
  Tokenize("\xe4pfel apfel abcdefghZ abcdefghA abcdefgh \"abcdefgh\" 12 \"12\" Zebra _x \xe4");
  ASSERT_FALSE(CompressedTokenTable.empty());
  ASSERT_EQ(CompressedTokenTypes.size(), CompressedTokenTable.size());
  for (std::size_t i = 0; i < CompressedTokenTable.size(); ++i) {
    EXPECT_EQ(CompressedTokenTypes[i], CompressedTokenTable[i].Type) << i;
    if (i == 0) continue;
    const auto& a = CompressedTokenTable[i - 1];
    const auto& b = CompressedTokenTable[i];
    const int c = std::string(a.Text.c_str()).compare(b.Text.c_str());
    EXPECT_TRUE(c < 0 || (c == 0 && a.Type < b.Type)) << a.Text.c_str() << " / " << b.Text.c_str();
  }
}

TEST(Tokenizer, DistinctTableGrowsWithoutLosingTokens) {
  struct Case {
    const char* what;
    std::vector<std::string> words;
  };
  std::vector<Case> cases;
  Case letters{"52 letters in 104 bytes", {}};
  for (char c = 'a'; c <= 'z'; ++c) letters.words.push_back(std::string(1, c));
  for (char c = 'A'; c <= 'Z'; ++c) letters.words.push_back(std::string(1, c));
  cases.push_back(letters);
  Case many{"5000 words", {}};
  for (int i = 0; i < 5000; ++i) many.words.push_back("w" + std::to_string(i));
  cases.push_back(many);
  cases.push_back({"one word", {"x"}});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string text;
    for (const auto& w : c.words) text += w + " ";
    auto t = Tokenize(text);
    EXPECT_EQ(Texts(t), c.words);
    EXPECT_EQ(CompressedTokenTable.size(), c.words.size());
  }
}

TEST(Tokenizer, SecondPassIsRefusedWithoutTokens) {
  Tokenize("a b");
  LogCapture log;
  CQ_Tokenizer tokenizer(1);
  EXPECT_TRUE(tokenizer.TokenizeText("c d").empty());
  EXPECT_TRUE(log.Contains("kann nur einmal tokenisiert werden!"));
}

TEST(Tokenizer, BadIndexGivesEmptyEntryAndLogs) {
  Tokenize("a");
  LogCapture log;
  CToken bad{static_cast<std::uint16_t>(CompressedTokenTable.size())};
  EXPECT_STREQ(GetTokenText(bad), "");
  EXPECT_EQ(log.Text, "FEHLER: compressed token hat ref 1!\n");
  EXPECT_EQ(GetTokenType(bad), 0);
}

TEST(Tokenizer, MoreDistinctTokensThanACTokenHoldsGiveNothing) {
  std::string text;
  for (int i = 0; i < 65537; ++i) text += "w" + std::to_string(i) + " ";
  LogCapture log;
  EXPECT_TRUE(Tokenize(text).empty());
  EXPECT_TRUE(log.Contains("zu viele verschiedene Tokens"));
}

// Registrations last for the run: each use takes a word never seen before.
std::string FreshWord(const char* stem) {
  static int n = 0;
  return std::string(stem) + "Q" + std::to_string(++n);
}

TEST(Tokenizer, KeywordsAreRecognisedOnlyAfterRegistration) {
  std::string w = FreshWord("ZzKeyWord");
  EXPECT_EQ(Types(Tokenize(w)), (std::vector<int>{kTokIdentifier}));
  std::uint16_t n = GetKeywordToken(TokenDef(w, kAttrProperty));
  EXPECT_GE(n, kTokFirstKeyword);
  EXPECT_EQ(Types(Tokenize(w + " zz" + w)), (std::vector<int>{n, kTokIdentifier}));
}

TEST(Tokenizer, SecondRegistrationKeepsNumberAndAveragesAttributes) {
  std::string w = FreshWord("ZzTwice");
  std::uint16_t before = NextTokenNumber;
  std::uint16_t a = GetKeywordToken(TokenDef(w, kAttrProperty));
  EXPECT_EQ(a, before);
  EXPECT_EQ(NextTokenNumber, before + 1);
  std::uint16_t b = GetKeywordToken(TokenDef(w, kAttrCommand));
  EXPECT_EQ(a, b);
  EXPECT_EQ(NextTokenNumber, before + 1);
  const KeywordEntry& e = KeywordMap.find(w)->second;
  EXPECT_EQ(e.Count, 2);
  EXPECT_FLOAT_EQ(e.Attr.A, 127.5f);
  EXPECT_FLOAT_EQ(e.Attr.B, 0.0f);
  EXPECT_FLOAT_EQ(e.Attr.C, 127.5f);
}

TEST(Tokenizer, RegisteredTextWithOperatorCharactersIsMatchedByTheTrie) {
  std::uint16_t n = GetKeywordToken(TokenDef("<<>", kAttrCommand));
  // The walk does not remember a shorter text passed on the way: "<<" ends
  // in no entry, so its first character is a token of its own.
  auto t = Tokenize("<<> <<");
  EXPECT_EQ(Types(t), (std::vector<int>{n, kTokOther, kTokLess}));
}

// Words, numbers, constants and comments are ended sixteen bytes at a time
// where sixteen remain and byte by byte in the text's last bytes; short
// texts are looked up through a small table of recent ones; a number keeps
// the last names merged with it. Each shortcut must give what the plain
// scan gives: at every length around those steps, at the very end of the
// text, past the table's places and with other colons.
TEST(Tokenizer, ShortcutsGiveWhatThePlainScanGives) {
  struct Case {
    const char* what;
    std::string text;
    std::vector<std::string> texts;
    std::vector<int> types;  // empty: not checked
  };
  const std::string w15(15, 'w'), w16(16, 'w'), w17(17, 'w');
  const std::string d15(15, '7'), d16(16, '7'), d17(17, '7');
  const std::string x16(16, 'x');
  std::vector<Case> cases = {
      {"words of 15 to 17 bytes at the end", w15 + " " + w16 + " " + w17, {w15, w16, w17}, {}},
      {"words of 15 to 17 bytes, then more", w15 + "(" + w16 + ")" + w17 + ";", {w15, "(", w16, ")", w17, ";"}, {}},
      {"an umlaut as seventeenth byte", w16 + "\xe4" "b+" + w16 + "\xe4",
       {w16 + "\xe4" "b", "+", w16 + "\xe4"}, {kTokIdentifier, kTokPlus, kTokIdentifier}},
      {"numbers of 15 to 17 bytes", d15 + " " + d16 + " " + d17 + " " + d15,
       {d15, d16, d17, d15}, {kTokInteger, kTokInteger, kTokInteger, kTokInteger}},
      {"a point as sixteenth and seventeenth byte", d15 + ".5 " + d16 + ".",
       {d15 + ".5", d16 + "."}, {kTokNumber, kTokNumber}},
      {"a point past the first sixteen bytes of a long number", d16 + "1.5;", {d16 + "1.5", ";"}, {kTokNumber, kTokSemicolon}},
      {"short texts inside and in the last eight bytes", "12 ab 12 ab", {"12", "ab", "12", "ab"}, {}},
      {"escape after sixteen plain bytes", "\"" + x16 + "\\n\" \"" + x16 + "\\t\" \"" + x16 + "\\",
       {x16 + "\n", x16 + "\t", x16}, {kTokString, kTokString, kTokString}},
      {"break after sixteen plain bytes", "\"" + x16 + "\r\nz", {x16, "\n", "z"}, {kTokOther, kTokNewline, kTokIdentifier}},
      {"NUL after sixteen plain bytes", std::string("\"") + x16 + std::string("\0y\" q", 5), {x16, "q"}, {kTokString, kTokIdentifier}},
      {"comment of more than sixteen bytes at the end", "a //" + x16, {"a", "//" + x16}, {kTokIdentifier, kTokComment}},
      {"more names per number than it keeps", "1::A 1::B 1::C 1::D 1::A 1::D 1::B 2::A",
       {"1::A", "1::B", "1::C", "1::D", "1::A", "1::D", "1::B", "2::A"}, {}},
      {"merged spaced and as written", "4::N 4 : : N 4::N", {"4::N", "4::N", "4::N"}, {}},
  };
  // A colon by another text: merged names with it are other names.
  const std::string colonWord = FreshWord("ZzColon");
  int colonId = kTokColon;
  CQ_Tokenizer registrar(1);
  registrar.RegisterTokenWithId(colonId, TokenDef(colonWord, kAttrCommand));
  cases.push_back({"a colon by another text after the plain name", "5::N 5 " + colonWord + " " + colonWord + " N 5::N",
                   {"5::N", "5" + colonWord + colonWord + "N", "5::N"}, {}});
  cases.push_back({"a colon by another text before the plain name", "6 " + colonWord + " " + colonWord + " N 6::N",
                   {"6" + colonWord + colonWord + "N", "6::N"}, {}});
  // Far more short texts than the table of recent ones has places, twice.
  Case many{"2000 short words and numbers, twice", "", {}, {}};
  for (int round = 0; round < 2; ++round)
    for (int i = 0; i < 1000; ++i) {
      many.texts.push_back("v" + std::to_string(i));
      many.texts.push_back(std::to_string(i * 7));
    }
  for (const auto& t : many.texts) many.text += t + " ";
  cases.push_back(many);

  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto t = Tokenize(c.text);
    EXPECT_EQ(Texts(t), c.texts);
    if (!c.types.empty()) {
      EXPECT_EQ(Types(t), c.types);
    }
  }
}

TEST(Tokenizer, FindMatchingBracketCountsNesting) {
  auto t = Tokenize("x { a { b } c } d");
  auto [inner, closer] = FindMatchingBracket(t.data(), t.data() + t.size(), kTokLBrace, kTokRBrace);
  EXPECT_EQ(inner - t.data(), 2);
  EXPECT_EQ(closer - t.data(), 7);
  auto u = Tokenize("{ a { b }");
  auto [i2, c2] = FindMatchingBracket(u.data(), u.data() + u.size(), kTokLBrace, kTokRBrace);
  EXPECT_EQ(i2 - u.data(), 1);
  EXPECT_EQ(c2, u.data() + u.size());
  auto [i3, c3] = FindMatchingBracket(u.data(), u.data(), kTokLBrace, kTokRBrace);
  EXPECT_EQ(i3, u.data());
  EXPECT_EQ(c3, u.data());
}

TEST(Tokenizer, RemoveCommentsDropsTheFollowingTokenToo) {
  auto t = Tokenize("a // c\nb /* d */ e\nf //");
  CQ_Tokenizer tok(1);
  auto noComments = t;
  tok.RemoveComments(noComments);
  EXPECT_EQ(Texts(noComments), (std::vector<std::string>{"a", "b", "\n", "f"}));
  auto noNewlines = t;
  tok.RemoveNewlines(noNewlines);
  EXPECT_EQ(Texts(noNewlines), (std::vector<std::string>{"a", "// c", "b", "/* d */", "e", "f", "//"}));
}

TEST(MiniString, ShortTextsInlineLongOnHeap) {
  mini::string four = MiniStringFromText("abcd");
  mini::string five = MiniStringFromText("abcde");
  EXPECT_TRUE(four.IsInline());
  EXPECT_FALSE(five.IsInline());
  EXPECT_STREQ(five.c_str(), "abcde");
  mini::string copy;
  MiniStringAssign(copy, five);
  EXPECT_FALSE(copy.IsInline());
  EXPECT_NE(copy.c_str(), five.c_str());
  EXPECT_FALSE(MiniStringDiffers(copy, five));
  MiniStringAssign(copy, copy);
  EXPECT_STREQ(copy.c_str(), "abcde");
  MiniStringAssignText(copy, "");
  EXPECT_TRUE(copy.IsInline());
  EXPECT_TRUE(MiniStringDiffers(copy, five));
  mini::string c = MiniStringFromChar('q');
  EXPECT_STREQ(c.c_str(), "q");
}

}  // namespace
