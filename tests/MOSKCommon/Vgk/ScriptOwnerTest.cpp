/*
 * Checks how a folder block is read from tokens into scripts, events and lists, and how these are
 * written back, renamed, copied and reset. A test tokenizes a text, lets ReadFolder fill a
 * CQ_Folder, then looks at the entries, the captured log or the written text. Scripts keep tokens
 * that are indexes into one global table, which each Tokenize call rebuilds, so a script has to be
 * written before another text is tokenized. The parameterized tests at the end feed single
 * statements and name lists, some cut short or malformed, and check where reading stops and which
 * values survive.
 */
#include "VgkTestUtil.h"

#include <gtest/gtest.h>

using namespace VGK;
using vgktest::LogCapture;
using vgktest::Tokenize;
using vgktest::WriteText;

namespace {

// Reads the block of a "Folder Name { ... }" text into folder.
void ReadFolder(CQ_Folder& folder, const TokenVector& t) {
  // Yields the first token behind the opening brace and the matching closing brace. Words before
  // the brace are skipped, so a folder's name in the text never reaches the folder.
  auto [inner, closer] = FindMatchingBraces(t.data(), t.data() + t.size());
  ExtractUntilEnd(folder, t, inner, closer, nullptr);
}

// Serves both as input and as the exact expected output, so it must stay in the writer's own form:
// blanks inside Launch( ... ) but none in EventID(...), and an empty line after each block.
const char* const kFolderText =
    "Folder Menu\n"
    "{\n"
    "  Script OnInit()\n"
    "  {\n"
    "    x=1;\n"
    "    // note\n"
    "    goto Ende;\n"
    "    Log(\"a\\tb\");\n"
    "  }\n"
    "\n"
    "  Event Start\n"
    "  {\n"
    "    Launch( OnInit );\n"
    "    Enable( false );\n"
    "    UID( 3:2:1 );\n"
    "    EventID(1,32,0);\n"
    "  }\n"
    "\n"
    "  List Buttons( A, B );\n"
    "}\n"
    "\n";

TEST(ScriptOwner, ReadsScriptsEventsAndLists) {
  auto t = Tokenize(kFolderText);
  CQ_Folder f;
  LogCapture log;
  ReadFolder(f, t);
  EXPECT_TRUE(log.Text.empty()) << log.Text;
  ASSERT_EQ(f.GetScripts().count("OnInit"), 1u);
  EXPECT_EQ(f.GetScripts().at("OnInit").GetParent(), &f);
  const CQ_Event& e = f.GetEvents().at("Start");
  EXPECT_EQ(e.LaunchScript, "OnInit");
  EXPECT_FALSE(e.IsEnabled());
  EXPECT_EQ(CellAddressToText(e.Target), "3:2:1");
  EXPECT_EQ(e.Code, (EventCode{1, 32, 0}));
  EXPECT_EQ(e.GetParent(), &f);
  // Lists sit among the general children and need the cast; scripts and events have maps of their
  // own.
  auto* list = dynamic_cast<CQ_List*>(f.GetChildren().at("Buttons"));
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(list->Names, (std::set<std::string>{"A", "B"}));
}

TEST(ScriptOwner, WritesWhatItReads) {
  // goto keeps one blank behind it; other tokens get none.
  GetKeywordToken(TokenDef("goto", kAttrCommand));
  // Must come after the registration: a word turns into a keyword token only if it is already
  // registered when the text is scanned.
  auto t = Tokenize(kFolderText);
  CQ_Folder f;
  // Set by hand because ReadFolder starts behind the brace; otherwise the written header would
  // lack "Menu".
  f.SetName("Menu");
  ReadFolder(f, t);
  EXPECT_EQ(WriteText(f), kFolderText);
}

TEST(ScriptOwner, ScriptBodyIsRenderedWithoutBlanks) {
  GetKeywordToken(TokenDef("global", kAttrCommand));
  auto t = Tokenize("{\nScript S\n{\n  a  =  12 ;\n  global g;\n  Identifier i;\n  /* c */ x y\n}\n}");
  CQ_Folder f;
  ReadFolder(f, t);
  // The header gains "()" although the input has none. Blanks around operators vanish, "a  =  12
  // ;" becoming "a=12;", while the neighbouring identifiers x and y come out with two blanks
  // between them.
  EXPECT_EQ(WriteText(f.GetScripts().at("S"), 0),
            "Script S()\n{\n  a=12;\n  global g;\n  Identifier i;\n  /* c */x  y\n}\n\n");
}

TEST(ScriptOwner, ScriptHeaderBrackets) {
  // Brackets after a script's name are optional. The size of 1 shows that the body is stored
  // without its braces.
  auto t = Tokenize("{ Script A { a } Script B() { b } }");
  CQ_Folder f;
  ReadFolder(f, t);
  EXPECT_EQ(f.GetScripts().at("A").GetTokens().size(), 1u);
  EXPECT_EQ(f.GetScripts().at("B").GetTokens().size(), 1u);

  auto u = Tokenize("{ Script C( x ) { c } Script D() { d } }");
  CQ_Folder g;
  LogCapture log;
  ReadFolder(g, u);
  EXPECT_TRUE(log.Contains("Ursache: ')' erwartet anstelle von 'x'"));
  EXPECT_TRUE(log.Contains("<unbekannt>"));
  // C is kept under its name although its header failed, but with no body, since reading broke off
  // at 'x'.
  ASSERT_EQ(g.GetScripts().count("C"), 1u);
  EXPECT_TRUE(g.GetScripts().at("C").GetTokens().empty());
  EXPECT_EQ(g.GetScripts().count("D"), 0u);  // the block's reading ended
}

TEST(ScriptOwner, SameNameReplaces) {
  auto t = Tokenize("{ Script A { 1 } Script A { 2 3 } Event E { EventID(1,1,2); } Event E { EventID(1,2,2); } }");
  CQ_Folder f;
  ReadFolder(f, t);
  EXPECT_EQ(f.GetScripts().size(), 1u);
  // Two tokens, not three: the second body replaces the first instead of being appended to it.
  EXPECT_EQ(f.GetScripts().at("A").GetTokens().size(), 2u);
  EXPECT_EQ(f.GetEvents().at("E").Code.Code, 2);
}

TEST(ScriptOwner, MissingNamesAreLoggedAndStoredEmpty) {
  // A missing name is only logged and reading goes on, so the event and the lists behind the
  // nameless script are still reached. A wrong token inside a script's brackets, by contrast, ends
  // the whole block.
  auto t = Tokenize("{ Script { a } Event 5 { } List ( A ); List ( B ); }");
  CQ_Folder f;
  LogCapture log;
  ReadFolder(f, t);
  EXPECT_TRUE(log.Contains(": identifier expected instead of '{', type 12\n"));
  EXPECT_TRUE(log.Contains(": idT expected instead of '5', type 2\n"));
  EXPECT_EQ(f.GetScripts().count(""), 1u);
  EXPECT_EQ(f.GetEvents().count(""), 1u);
  // The second unnamed list is dropped; the first stays.
  auto* list = dynamic_cast<CQ_List*>(f.GetChildren().at(""));
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(list->Names, (std::set<std::string>{"A"}));
}

TEST(ScriptOwner, ListEntryFollowedByAnotherOnTheSameLine) {
  // No line break separates the two lists. Finding both shows that reading a list stops right
  // behind its ';' and does not swallow the next token.
  auto t = Tokenize("{ List L( A ); List M( B );\n}");
  CQ_Folder f;
  ReadFolder(f, t);
  EXPECT_EQ(f.GetChildren().size(), 2u);
}

struct EventIdCase {
  // Placed between the event's braces, so a statement without its ';' runs into the end of the
  // block.
  const char* Block;
  EventCode Code;
  const char* Report;  // text the log must hold, or "" for none
};

class EventIdRead : public ::testing::TestWithParam<EventIdCase> {};

// The three numbers are taken over together or not at all: "EventID(1,2,0)" without ';' leaves
// 0,0,0 although every number was present.
TEST_P(EventIdRead, ReadsCodeOnlyWhenTheStatementIsWhole) {
  const auto& c = GetParam();
  auto t = Tokenize(std::string("{ Event E { ") + c.Block + " } }");
  CQ_Folder f;
  LogCapture log;
  ReadFolder(f, t);
  const CQ_Event& e = f.GetEvents().at("E");
  EXPECT_EQ(e.Code, c.Code) << c.Block;
  if (*c.Report) {
    EXPECT_TRUE(log.Contains(c.Report)) << log.Text;
  } else {
    EXPECT_TRUE(log.Text.empty()) << log.Text;
  }
}

// 300 is stored as 300 - 256 = 44. In "1,-2,0" the minus is a token of its own and takes the place
// of the second number, so the reader wants ',' next and meets '2'.
INSTANTIATE_TEST_SUITE_P(
    Codes, EventIdRead,
    ::testing::Values(EventIdCase{"EventID(1,32,0);", {1, 32, 0}, ""},
                      EventIdCase{"EventID( 4 , 133 , 2 );", {4, 133, 2}, ""},
                      EventIdCase{"EventID(1,300,0);", {1, 44, 0}, ""},  // low eight bits
                      EventIdCase{"EventID(1,-2,0);", {0, 0, 0}, "Ursache: ',' erwartet anstelle von '2'"},
                      EventIdCase{"EventID(1,2,0)", {0, 0, 0}, "Unexpected end of script!"},
                      EventIdCase{"EventID(1,2,0) x", {0, 0, 0}, "Ursache: ';' erwartet"},
                      EventIdCase{"EventID", {0, 0, 0}, "Unexpected end of script!"}));

TEST(Event, WritesOnlyWhatDiffersFromDefaults) {
  auto t = Tokenize("{ Event E { EventID(1,17,0); } }");
  CQ_Folder f;
  ReadFolder(f, t);
  const CQ_Event& e = f.GetEvents().at("E");
  EXPECT_TRUE(e.IsEnabled());
  EXPECT_TRUE(e.LaunchScript.empty());
  EXPECT_FALSE(CellAddressDiffers(e.Target, CellAddress{}));
  // Launch, Enable and UID are left out of the text because their values equal those of a fresh
  // event.
  EXPECT_EQ(WriteText(e, 0), "Event E\n{\n  EventID(1,17,0);\n}\n\n");
}

TEST(ScriptOwner, ReplaceRefRenamesEventTargetsAndChildren) {
  auto t = Tokenize("{ Script S { goto A; } Event E { Launch( A ); EventID(1,1,1); } List A( X ); List B( A ); }");
  CQ_Folder f;
  ReadFolder(f, t);
  LogCapture log;
  // The new name reaches the event's launch target, the list's own name together with its key in
  // the map, and the entries of other lists. The "goto A" in the script body cannot be renamed and
  // is logged instead.
  EXPECT_TRUE(f.ReplaceRef("A", "C"));
  EXPECT_EQ(f.GetEvents().at("E").LaunchScript, "C");
  ASSERT_EQ(f.GetChildren().count("C"), 1u);
  EXPECT_EQ(f.GetChildren().at("C")->GetName(), "C");
  EXPECT_EQ(f.GetChildren().count("A"), 0u);
  auto* b = dynamic_cast<CQ_List*>(f.GetChildren().at("B"));
  EXPECT_EQ(b->Names, (std::set<std::string>{"C"}));
  // One message for the one script. The hex escape ends before 'g', which is no hex digit; a
  // letter from a to f there would need a split literal.
  EXPECT_EQ(log.Count("CQ_Script::ReplaceRef: unm\xf6glich mit komprimierter Tokensequenz!\n"), 1);
  EXPECT_FALSE(f.ReplaceRef("Nothing", "Else"));
}

TEST(ScriptOwner, NamesAndIds) {
  // The tokenizer merges "12::Knopf" into a single name, and the ID is the number at its front.
  auto t = Tokenize("{ List 12::Knopf( X ); List Wort( Y ); Script 7::S { } }");
  CQ_Folder f;
  ReadFolder(f, t);
  EXPECT_TRUE(f.ContainsID(12));
  EXPECT_TRUE(f.ContainsID(7));
  EXPECT_TRUE(f.ContainsID(0));  // the word's leading number
  EXPECT_FALSE(f.ContainsID(13));
  EXPECT_TRUE(f.ContainsName("Wort"));
  // X is only an entry in a list's names, not the name of an object in the folder.
  EXPECT_FALSE(f.ContainsName("X"));
  std::set<int> ids;
  f.CollectIDs(ids);
  EXPECT_EQ(ids, (std::set<int>{0, 7, 12}));
}

TEST(ScriptOwner, CopiesOwnTheirChildren) {
  auto t = Tokenize("{ Script S { a } Event E { EventID(1,1,1); } List L( X ); }");
  CQ_Folder f;
  f.SetName("F");
  ReadFolder(f, t);
  std::unique_ptr<CQ_Folder> c(f.Clone());
  ASSERT_NE(c, nullptr);
  EXPECT_STREQ(c->GetClassName(), "Folder");
  EXPECT_EQ(c->GetName(), "F");
  // The folder holds its children by pointer, so a copy needs objects of its own; shared ones
  // would be released by both folders.
  EXPECT_NE(c->GetChildren().at("L"), f.GetChildren().at("L"));
  EXPECT_EQ(c->GetChildren().at("L")->GetParent(), c.get());
  EXPECT_EQ(c->GetScripts().at("S").GetParent(), c.get());
  EXPECT_EQ(WriteText(*c), WriteText(f));

  CQ_Folder g;
  // Rebuilds the global token table, after which the tokens in f's script no longer stand for
  // their texts. The comparison of written texts therefore comes before this line.
  auto u = Tokenize("{ List Own( Y ); List L( Z ); }");
  ReadFolder(g, u);
  g = f;
  EXPECT_EQ(g.GetChildren().size(), 2u);  // its own Own stays, L is replaced
  EXPECT_EQ(dynamic_cast<CQ_List*>(g.GetChildren().at("L"))->Names, (std::set<std::string>{"X"}));

  // Taken after the assignment and while f and c still hold their objects, so the drop counts only
  // what g releases.
  int before = GetNamedObjectCount();
  g.Reset();
  EXPECT_TRUE(g.GetChildren().empty());
  EXPECT_TRUE(g.GetScripts().empty());
  EXPECT_EQ(GetNamedObjectCount(), before - 4);  // two lists, one script, one event
}

TEST(ScriptOwner, ReadingANameAgainAssignsToTheEntryReadBefore) {
  // Both blocks are in one text because a second Tokenize would invalidate the tokens of the first
  // reading.
  auto t = Tokenize(
      "{ Script A { 1 } Event E { Launch( X ); Enable( 0 ); EventID(1,1,2); } }"
      "{ Script A { 2 3 } Event E { EventID(1,2,2); } }");
  TokenPos end = t.data() + t.size();
  auto [inner1, closer1] = FindMatchingBraces(t.data(), end);
  // The search resumes one token behind the first closing brace, at the second block's opening
  // brace.
  auto [inner2, closer2] = FindMatchingBraces(closer1 + 1, end);
  CQ_Folder f;
  ExtractUntilEnd(f, t, inner1, closer1, nullptr);
  CQ_Script& a = f.GetScripts().at("A");
  CQ_Event& e = f.GetEvents().at("E");
  CQ_NamedObject* scriptBackup = a.StoreBackup();
  CQ_NamedObject* eventBackup = e.StoreBackup();
  // Name and parent are spoiled on purpose: unless the second reading sets them again, the checks
  // below fail. The map key stays "A", so the entry is still found.
  a.SetName("Z");
  a.SetParent(nullptr);

  ExtractUntilEnd(f, t, inner2, closer2, nullptr);
  ASSERT_EQ(f.GetScripts().size(), 1u);
  ASSERT_EQ(f.GetEvents().size(), 1u);
  // The same entries, with every value of the second reading.
  EXPECT_EQ(&f.GetScripts().at("A"), &a);
  EXPECT_EQ(a.GetName(), "A");
  EXPECT_EQ(a.GetParent(), &f);
  EXPECT_EQ(a.GetTokens().size(), 2u);
  EXPECT_EQ(a.GetBackup(), scriptBackup);
  EXPECT_EQ(&f.GetEvents().at("E"), &e);
  // The second block has neither Launch nor Enable. The values X and 0 from the first must fall
  // back to the defaults rather than linger.
  EXPECT_EQ(e.LaunchScript, "");
  EXPECT_TRUE(e.IsEnabled());
  EXPECT_EQ(e.Code, (EventCode{1, 2, 2}));
  EXPECT_EQ(e.GetParent(), &f);
  EXPECT_EQ(e.GetBackup(), eventBackup);
}

// One statement of an event block, read by the event itself; the range may
// end inside the statement.
struct EventStatementCase {
  const char* Text;
  std::ptrdiff_t Range;  // tokens of the range; -1 for all
  // Counted in tokens from the start of the text: "Launch( A );" has five, so reading goes on at
  // 5, whether or not another token follows.
  std::ptrdiff_t Next;   // where reading goes on
  const char* Launch;
  CellAddress Target;
  EventCode Code;
  const char* Report;  // text the log must hold, or "" for none
};

class EventStatement : public ::testing::TestWithParam<EventStatementCase> {};

TEST_P(EventStatement, ReadsValuesAndStopsAtTheRightToken) {
  const auto& c = GetParam();
  auto t = Tokenize(c.Text);
  TokenPos first = t.data();
  // A Range below the token count hides the rest of the statement from the event, though the full
  // token vector is still passed along.
  TokenPos end = first + (c.Range < 0 ? static_cast<std::ptrdiff_t>(t.size()) : c.Range);
  CQ_Event e;
  LogCapture log;
  TokenPos current = first;
  TokenPos next = e.Extract(t, current, end, nullptr);
  EXPECT_EQ(next - first, c.Next) << c.Text;
  EXPECT_EQ(e.LaunchScript, c.Launch) << c.Text;
  EXPECT_EQ(CellAddressToText(e.Target), CellAddressToText(c.Target)) << c.Text;
  EXPECT_EQ(e.Code, c.Code) << c.Text;
  if (*c.Report) {
    EXPECT_TRUE(log.Contains(c.Report)) << c.Text << "\n" << log.Text;
  } else {
    EXPECT_TRUE(log.Text.empty()) << c.Text << "\n" << log.Text;
  }
}

const CellAddress kNoCell{};

// Launch and UID keep what they read before the range ends or an error comes: "UID( 3:2 );" still
// sets 3 and 2. EventID cut off before its ';' sets nothing. A wrong token in place of ';' is
// consumed, so "Launch( A ) x" ends at 5. Signs are separate tokens, which makes "UID( -3:+2:1 );"
// eleven long. 0012 is read as decimal 12, and 99999999999 is capped at 2147483647. A lone line
// break or comment advances by one token.
INSTANTIATE_TEST_SUITE_P(
    Statements, EventStatement,
    ::testing::Values(
        EventStatementCase{"Launch( A );", -1, 5, "A", kNoCell, {}, ""},
        EventStatementCase{"Launch( 4::A ); x", -1, 5, "4::A", kNoCell, {}, ""},
        EventStatementCase{"Launch( );", -1, 4, "", kNoCell, {}, ""},
        EventStatementCase{"Launch( A );", 4, 4, "A", kNoCell, {}, ""},
        EventStatementCase{"Launch( A );", 3, 3, "A", kNoCell, {}, ""},
        EventStatementCase{"Launch( A ) x", -1, 5, "A", kNoCell, {}, "Ursache: ';' erwartet anstelle von 'x'"},
        EventStatementCase{"Launch( 5 );", -1, 5, "", kNoCell, {}, "Ursache: 'IDENTIFIER' erwartet anstelle von '5'"},
        EventStatementCase{"UID( 3:2:1 );", -1, 9, "", CellAddress{3, 2, 1}, {}, ""},
        EventStatementCase{"UID( -3:+2:1 );", -1, 11, "", CellAddress{-3, 2, 1}, {}, ""},
        EventStatementCase{"UID( 3:2:1 );", 8, 8, "", CellAddress{3, 2, 1}, {}, ""},
        EventStatementCase{"UID( 0012:2147483647:99999999999 );", -1, 9, "", CellAddress{12, 2147483647, 2147483647},
                           {}, ""},
        EventStatementCase{"UID( 3:2 );", -1, 7, "", CellAddress{3, 2, -1}, {}, "Ursache: ':' erwartet anstelle von ')'"},
        EventStatementCase{"EventID(1,17,0);", -1, 9, "", kNoCell, {1, 17, 0}, ""},
        EventStatementCase{"EventID(1,17,0);", 8, 8, "", kNoCell, {}, "Unexpected end of script!"},
        EventStatementCase{"EventID(1,x,0);", -1, 9, "", kNoCell, {1, 0, 0}, ""},
        EventStatementCase{"\n x", -1, 1, "", kNoCell, {}, ""},
        EventStatementCase{"// c\n x", -1, 1, "", kNoCell, {}, ""}));

struct ListNamesCase {
  std::string Text;
  std::set<std::string> Names;
  const char* Report;  // text the log must hold, or "" for none
};

std::string ManyNames() {
  std::string s = "{ List L( ";
  // Counts down, giving "N40, N39, ..., N1 ); }", so the names do not arrive in sorted order; the
  // last one closes both the list and the block.
  for (int i = 40; i > 0; --i) s += "N" + std::to_string(i) + (i > 1 ? ", " : " ); }");
  return s;
}

std::set<std::string> ManyNamesSet() {
  std::set<std::string> s;
  for (int i = 40; i > 0; --i) s.insert("N" + std::to_string(i));
  return s;
}

class ListNames : public ::testing::TestWithParam<ListNamesCase> {};

TEST_P(ListNames, HoldEveryNameOnce) {
  const auto& c = GetParam();
  auto t = Tokenize(c.Text);
  CQ_Folder f;
  LogCapture log;
  ReadFolder(f, t);
  // Every case text must name its list L, or at() throws here.
  auto* list = dynamic_cast<CQ_List*>(f.GetChildren().at("L"));
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(list->Names, c.Names) << c.Text;
  if (*c.Report) {
    EXPECT_TRUE(log.Contains(c.Report)) << c.Text << "\n" << log.Text;
  } else {
    EXPECT_TRUE(log.Text.empty()) << c.Text << "\n" << log.Text;
  }
}

// A repeated A is held once, and Z and 2::Z are different names. At the invalid entry 5 the error
// is logged, but the names read before it remain.
INSTANTIATE_TEST_SUITE_P(
    Lists, ListNames,
    ::testing::Values(ListNamesCase{"{ List L( C, A, B, A ); }", {"A", "B", "C"}, ""},
                      ListNamesCase{"{ List L( Zb, Z, \xe4, a, 2::Z ); }", {"Zb", "Z", "\xe4", "a", "2::Z"}, ""},
                      ListNamesCase{ManyNames(), ManyNamesSet(), ""},
                      ListNamesCase{"{ List L( B, A, 5 ); }", {"A", "B"}, "Ursache: 'idT' erwartet anstelle von '5'"}));

}  // namespace
