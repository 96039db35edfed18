/*
 * Exercises the base object classes: writing headers and footers, counting lifetimes, backups,
 * parent lookup, and reading or reporting on token ranges. The reading tests share one path:
 * Tokenize turns a text into a vector, a reader gets the current position by reference and the end
 * by value, and the test compares the returned resume position with what LogCapture gathered. A
 * reader that gives up returns the end of its range, which stops the caller's loop. Positions are
 * pointers into the token vector, so the vector has to stay alive and unchanged in size while they
 * are used.
 */
#include "VgkTestUtil.h"

#include <gtest/gtest.h>

using namespace VGK;
using vgktest::LogCapture;
using vgktest::Tokenize;
using vgktest::WriteText;

namespace {

// A named object that records what Assign copied.
class Counter : public CQ_NamedObject {
 public:
  // Hands a new object with the default Value to the caller, who owns it. Nothing is copied here;
  // the state travels through Assign alone.
  Counter* Create() const override { return new Counter; }
  CQ_NamedObject* Assign(const CQ_NamedObject* source) override {
    // A null source, an object of another class and the object itself all leave Value untouched,
    // as dynamic_cast of a null pointer yields null.
    if (auto* s = dynamic_cast<const Counter*>(source); s && s != this) Value = s->Value;
    return this;
  }
  int Value = 0;
};

TEST(ObjectModel, ClassNamesAreTheKeywords) {
  EXPECT_STREQ(CQ_Object().GetClassName(), "Object");
  EXPECT_STREQ(CQ_NamedObject().GetClassName(), "NamedObject");
  EXPECT_STREQ(CQ_Folder().GetClassName(), "Folder");
  EXPECT_STREQ(CQ_bool().GetClassName(), "bool");
  EXPECT_STREQ(CQ_UID().GetClassName(), "UID");
}

TEST(ObjectModel, WritesHeaderAndFooterAtDepth) {
  CQ_NamedObject o;
  o.SetName("Main");
  // Each level of depth adds two spaces to the header and both braces, and an empty line closes
  // the block. An object without a name gets no space after its class name.
  EXPECT_EQ(WriteText(o, 0), "NamedObject Main\n{\n}\n\n");
  EXPECT_EQ(WriteText(o, 1), "  NamedObject Main\n  {\n  }\n\n");
  EXPECT_EQ(WriteText(CQ_ParsableObject(), 1), "  ParsableObject\n  {\n  }\n\n");
}

TEST(ObjectModel, DescribeNamesClassObjectAndAddress) {
  CQ_NamedObject o;
  o.SetName("Main");
  std::string d = o.Describe();
  // rfind from position 0 can match only at the start, so this is a prefix test. The address
  // differs between runs, which is why just the opening and the last character are compared.
  EXPECT_EQ(d.rfind("class VGK::CQ_NamedObject, Objekt 'Main' (this==0x", 0), 0u);
  EXPECT_EQ(d.back(), ')');
}

TEST(ObjectModel, NamedObjectCountFollowsLifetimes) {
  int before = GetNamedObjectCount();
  {
    CQ_NamedObject a;
    // Copying has to count like any other construction; otherwise the destructor of b would take
    // the total below its starting value.
    CQ_NamedObject b(a);
    std::unique_ptr<CQ_NamedObject> c(a.Create());
    EXPECT_EQ(GetNamedObjectCount(), before + 3);
  }
  EXPECT_EQ(GetNamedObjectCount(), before);
}

TEST(ObjectModel, FallbackExtractSkipsLayoutAndLogsOtherCharacters) {
  auto t = Tokenize("\n// c\n@ x");
  CQ_ParsableObject o;
  LogCapture log;
  TokenPos p = t.data();
  TokenPos end = t.data() + t.size();
  EXPECT_EQ(o.Extract(t, p, p, nullptr), p);  // empty range
  // A line break is skipped quietly and one token at a time. The tokens are the break, the
  // comment, another break, "@" and "x", which gives the offsets 3 and 4 used below.
  EXPECT_EQ(o.Extract(t, p, end, nullptr), t.data() + 1);
  EXPECT_TRUE(log.Text.empty());
  TokenPos at = t.data() + 3;
  // An unknown character is logged but costs one token only, so reading goes on behind it.
  EXPECT_EQ(o.Extract(t, at, end, nullptr), t.data() + 4);
  EXPECT_TRUE(log.Contains(": Tokenerror: '@', type 5\n"));
  TokenPos x = t.data() + 4;
  // A word nobody claims gives a full report and abandons the rest of the range.
  EXPECT_EQ(o.Extract(t, x, end, nullptr), end);
  EXPECT_TRUE(log.Contains("Ursache: 'bekanntes Token' erwartet anstelle von 'x' (Tokentyp: 1)"));
}

struct LineCase {
  const char* Text;
  int Line;
};

class ReportLine : public ::testing::TestWithParam<LineCase> {};

TEST_P(ReportLine, CountsLineBreaksAndCommentLines) {
  // Each text must contain the word ERR, because the search below has no other stop.
  auto t = Tokenize(GetParam().Text);
  TokenPos err = t.data();
  while (std::string(GetTokenText(*err)) != "ERR") ++err;
  EXPECT_EQ(ScriptLineNumber(t, err), GetParam().Line);
}

INSTANTIATE_TEST_SUITE_P(Lines, ReportLine,
                         ::testing::Values(LineCase{"ERR", 1}, LineCase{"a // c\nb\nERR", 3},
                                           LineCase{"a /* 1\n2\n3 */ ERR", 3}, LineCase{"a /* 1 */ b\nERR", 2},
                                           LineCase{"a\r\nb\r\n\r\nc ERR", 4}));

TEST(ObjectModel, ErrorReportShowsTheLineWithMarkers) {
  auto t = Tokenize("A( 1 );\nB( x );\nC( 2 );");
  CQ_NamedObject o;
  o.SetName("Obj");
  LogCapture log;
  TokenPos x = t.data() + 8;
  ASSERT_STREQ(GetTokenText(*x), "x");
  TokenPos end = t.data() + t.size();
  // The resume position is both returned and stored in x, so callers that look at either one go on
  // from the same place.
  EXPECT_EQ(o.ReportError("INTEGER", t, x, end, "Ctx"), end);
  EXPECT_EQ(x, end);
  const std::string& r = log.Text;
  EXPECT_EQ(r.rfind("FEHLER----------[ Kontext: Ctx ]\nclass VGK::CQ_NamedObject, Objekt 'Obj'", 0), 0u);
  EXPECT_TRUE(log.Contains("  meldet einen Scriptfehler in Scriptzeile 2,\n"));
  EXPECT_TRUE(log.Contains("  Ursache: 'INTEGER' erwartet anstelle von 'x' (Tokentyp: 1)\n"));
  // The statement is rebuilt from its tokens with a space after each, so "B( x );" becomes "B ( x
  // ) ; ". Two spaces of indent and the four characters "B ( " put the mark at offset 6, under x.
  EXPECT_TRUE(log.Contains("\n  B ( x ) ; \n      ^     \n")) << log.Text;
}

TEST(ObjectModel, ReportErrorAtItsResumePositionIsSilent) {
  auto t = Tokenize("a b");
  CQ_NamedObject o;
  LogCapture log;
  TokenPos p = t.data() + 1;
  // The fault already stands at the place to resume from, so nothing is skipped and nothing is
  // logged.
  EXPECT_EQ(o.ReportError("x", t, p, t.data() + 1, "Ctx"), t.data() + 1);
  EXPECT_TRUE(log.Text.empty());
}

// A command reader whose parameters are one integer.
class Command : public CQ_NamedObject {
 public:
  TokenPos ExtractParameters(const TokenVector&, TokenPos& current, TokenPos end) override {
    // Steps over one integer at most and leaves the position on whatever follows. For "( 5 x );"
    // that is x, where the bracket reader then misses its ")".
    if (current < end && GetTokenType(*current) == kTokInteger) ++current;
    return current;
  }
};

TEST(ObjectModel, CommandBrackets) {
  struct Case {
    const char* Text;
    int Consumed;  // -1: the end of the range
    bool Reported;
  };
  const Case cases[] = {
      {"( 5 ); x", 4, false},  // position after ";"
      {"( 5 ) x", -1, false},  // no ";": end, no report
      {"5 );", -1, true},      // "(" missing
      {"( 5 x );", -1, true},  // ")" missing
      {"( 5", -1, false},      // the range ends: end, nothing to report
  };
  for (const auto& c : cases) {
    auto t = Tokenize(c.Text);
    Command cmd;
    LogCapture log;
    TokenPos p = t.data();
    TokenPos end = t.data() + t.size();
    TokenPos r = cmd.ExtractCommandBrackets(t, p, end);
    EXPECT_EQ(r, c.Consumed < 0 ? end : t.data() + c.Consumed) << c.Text;
    EXPECT_EQ(log.Contains("FEHLER"), c.Reported) << c.Text;
  }
}

TEST(ObjectModel, StepFunctions) {
  auto t = Tokenize("( ; x");
  CQ_NamedObject o;
  TokenPos p = t.data();
  TokenPos end = t.data() + t.size();
  EXPECT_TRUE(StepOverToken(kTokLParen, "(", t, p, end, o));
  EXPECT_EQ(p, t.data() + 1);
  LogCapture log;
  // The position is on ";" now. The mismatch is reported and moves it to the end, so the next call
  // meets an empty range and logs the short end-of-script message instead.
  EXPECT_FALSE(StepOverToken(kTokLParen, "(", t, p, end, o));
  EXPECT_EQ(p, end);
  EXPECT_TRUE(log.Contains("CQ_ParsableObject::StepOverToken"));
  EXPECT_FALSE(StepOverToken(kTokLParen, "(", t, p, end, o));
  EXPECT_TRUE(log.Contains(": ParserError: Unexpected end of script!\n"));

  p = t.data();
  // Unlike StepOverToken, this passes over tokens before the wanted one: from "(" it goes beyond
  // the ";" at index 1 and stops at index 2.
  EXPECT_TRUE(AdvanceOverToken(o, kTokSemicolon, ";", t, p, end));
  EXPECT_EQ(p, t.data() + 2);
}

TEST(ObjectModel, ExtractUntilEndAlwaysProgresses) {
  // A reader that never moves must not hang the caller.
  class Stuck : public CQ_NamedObject {
   public:
    TokenPos Extract(const TokenVector&, TokenPos& current, TokenPos, IContext*) override { return current; }
  };
  auto t = Tokenize("a b c");
  Stuck s;
  // The reader returns its own start each time, so reaching the end shows that the loop moves on
  // by itself.
  EXPECT_EQ(ExtractUntilEnd(s, t, t.data(), t.data() + t.size(), nullptr), t.data() + t.size());
}

TEST(ObjectModel, BackupStoresAndRecallsState) {
  Counter c;
  EXPECT_EQ(c.RecallBackup(), nullptr);  // nothing to recall
  c.Value = 1;
  c.StoreBackup();
  CQ_NamedObject* first = c.GetBackup();
  ASSERT_NE(first, nullptr);
  c.Value = 2;
  c.StoreBackup();
  EXPECT_EQ(c.GetBackup(), first);  // refreshed, not replaced
  c.Value = 3;
  // Brings back the latest stored state, 2, and not the first one, 1.
  c.RecallBackup();
  EXPECT_EQ(c.Value, 2);
  c.ReleaseBackup();
  EXPECT_EQ(c.GetBackup(), nullptr);
}

TEST(ObjectModel, GetProjectAsksTheParentChain) {
  class Root : public CQ_NamedObject {
   public:
    CQ_NamedObject* GetProject() override { return this; }
    bool IsProject() const override { return true; }
  };
  Root root;
  CQ_NamedObject mid, leaf;
  mid.SetParent(&root);
  leaf.SetParent(&mid);
  // The request climbs from leaf to mid to root, which answers with itself. An object without a
  // parent has nobody to ask and yields null.
  EXPECT_EQ(leaf.GetProject(), &root);
  EXPECT_EQ(CQ_NamedObject().GetProject(), nullptr);
}

// The readers' brace matcher gives what the general bracket matcher gives,
// from every start and to every end of the range, in texts with nesting,
// missing closers, extra closers and blocks longer than its look-ahead.
TEST(ObjectModel, BraceMatchingAgreesWithTheGeneralMatcher) {
  std::string longBlock = "{";
  // The 14 small blocks balance, so the opening brace is closed by the brace after the last x,
  // more than 700 tokens on. The final "}" behind y is one closer too many.
  for (int i = 0; i < 700; ++i) longBlock += i % 50 == 0 ? " { x } " : " x";
  longBlock += " } y }";
  const std::string texts[] = {
      "", "x", "{", "}", "{ }", "a { b { c } d } e", "{ { }", "} { } }", "{ a } { b }", "{ { { } } } { }", longBlock,
  };
  for (const auto& text : texts) {
    auto t = Tokenize(text);
    const TokenPos first = t.data();
    const std::ptrdiff_t n = static_cast<std::ptrdiff_t>(t.size());
    for (std::ptrdiff_t from = 0; from <= n; ++from) {
      for (std::ptrdiff_t to = from; to <= n; ++to) {
        // All pairs of positions among some 730 tokens would be over 260,000 ranges. Empty ranges
        // and those running to the end are kept, from every start.
        if (text.size() > 100 && to != n && to != from) continue;  // the long block: whole ranges only
        auto a = FindMatchingBraces(first + from, first + to);
        auto b = FindMatchingBracket(first + from, first + to, kTokLBrace, kTokRBrace);
        // Offsets are compared rather than pointers, so a failure prints token indexes instead of
        // addresses.
        ASSERT_EQ(a.first - first, b.first - first) << text << " [" << from << ", " << to << ")";
        ASSERT_EQ(a.second - first, b.second - first) << text << " [" << from << ", " << to << ")";
      }
    }
  }
}

// A token index outside the table is reported as the general matcher
// reports it, once per look.
TEST(ObjectModel, BraceMatchingReportsBadTokens) {
  auto t = Tokenize("{ x }");
  t[1].Index = 0xfff0;
  LogCapture log;
  auto a = FindMatchingBraces(t.data(), t.data() + t.size());
  const std::string first = log.Text;
  // Cleared so that the second matcher's messages stand alone and can be compared with the
  // first's.
  log.Text.clear();
  auto b = FindMatchingBracket(t.data(), t.data() + t.size(), kTokLBrace, kTokRBrace);
  EXPECT_EQ(a, b);
  EXPECT_FALSE(first.empty());
  EXPECT_EQ(first, log.Text);
}

}  // namespace
