/*
 * Checks how the property classes read a value from script text, write it back, and copy it. Most
 * tests go through Read, which tokenizes a text, calls Extract and returns the number of tokens
 * used together with the log; WriteText gives the opposite direction, and several tests feed its
 * output back into Read. Vector reading can also fetch a component from a data set cell, which it
 * finds through the context passed along. The rest covers change stamps, output under a foreign
 * stream locale and the joining of qualified names. StampWritingSuppressed is global and has to be
 * zero again after use.
 */
#include "VgkTestUtil.h"

#include <gtest/gtest.h>

using namespace VGK;
using vgktest::LogCapture;
using vgktest::Tokenize;
using vgktest::WriteText;

namespace {

// Reads `text` (the tokens after the keyword) into p; returns how many
// tokens were consumed (-1 for the end of the range) and the report.
struct ReadResult {
  int Consumed;
  std::string Log;
};

ReadResult Read(CQ_Property& p, const std::string& text, IContext* context = nullptr) {
  // The tokens live only for this call, so the result carries a count and not a position.
  auto t = Tokenize(text);
  LogCapture log;
  TokenPos cur = t.data();
  TokenPos end = t.data() + t.size();
  TokenPos r = p.Extract(t, cur, end, context);
  // A statement that ends exactly with the text also gives -1. Tests that want to see where
  // reading stopped therefore put another token, such as x, after the ";".
  return {r == end ? -1 : static_cast<int>(r - t.data()), log.Text};
}

// Looks only at what the reader expected; the offending token isn't compared.
bool Expected(const ReadResult& r, const std::string& what) {
  return r.Log.find("Ursache: '" + what + "' erwartet") != std::string::npos;
}

TEST(Property, IntReads) {
  CQ_Int p;
  // The sign is a token of its own, so "(", "-", "3", ")" and ";" make five.
  auto r = Read(p, "( - 3 ); x");
  EXPECT_EQ(p.Value, -3);
  EXPECT_EQ(r.Consumed, 5);
  EXPECT_TRUE(r.Log.empty());
  r = Read(p, "( 3.5 ); x");
  // A failed read sets the value to 0 and doesn't keep the -3 from before.
  EXPECT_EQ(p.Value, 0);
  EXPECT_EQ(r.Consumed, -1);
  EXPECT_TRUE(Expected(r, "INTEGER"));
  EXPECT_TRUE(r.Log.find("CQ_Int::ExtractValue") != std::string::npos);
}

TEST(Property, FloatReadsAndWritesWithoutExponent) {
  CQ_float p;
  Read(p, "( 2 );");
  EXPECT_EQ(p.Value, 2.0f);
  EXPECT_EQ(WriteText(p), "( 2 );\n");
  Read(p, "( -0.25 );");
  EXPECT_EQ(p.Value, -0.25f);
  EXPECT_TRUE(Expected(Read(p, "( x );"), "FLOAT oder INT"));

  // Values whose general form would carry an exponent still read back.
  for (float v : {1.0e7f, 123456789.0f, 1.5e-5f, -2.0e-7f, 0.1f, 1.0f / 3.0f}) {
    CQ_float w("F", v);
    std::string text = WriteText(w);
    EXPECT_EQ(text.find('e'), std::string::npos) << text;
    CQ_float back;
    // Dropping one character is enough because the name is the single letter F.
    Read(back, text.substr(1));  // without the name
    // The tolerance is relative because the written text may round. For 123456789 it allows a
    // difference of about 1235.
    EXPECT_NEAR(back.Value, v, std::abs(v) * 1e-5f) << text;
  }
}

TEST(Property, BoolReads) {
  struct Case {
    const char* Text;
    int Value;
    bool Error;
  };
  // Any nonzero number reads as 1, with or without a sign. The words are case-sensitive and take
  // no sign, so "True" and "- true" are errors and leave 0.
  const Case cases[] = {{"( true );", 1, false}, {"( false );", 0, false}, {"( 1 );", 1, false},
                        {"( - 7 );", 1, false},  {"( 0 );", 0, false},     {"( True );", 0, true},
                        {"( - true );", 0, true}};
  for (const auto& c : cases) {
    CQ_bool p;
    auto r = Read(p, c.Text);
    EXPECT_EQ(p.Value, c.Value) << c.Text;
    EXPECT_EQ(Expected(r, "INTEGER"), c.Error) << c.Text;
  }
  EXPECT_EQ(WriteText(CQ_bool("Enable", 0), 1), "  Enable( false );\n");
}

TEST(Property, IdentifierAndStringRoundTrip) {
  CQ_Identifier id;
  auto r = Read(id, "( );");
  // Empty brackets are a valid identifier, unlike for the list below, where they are an error. The
  // empty value is written with the space on either side of it, hence two spaces between the
  // brackets.
  EXPECT_TRUE(r.Log.empty());
  EXPECT_EQ(id.Value, "");
  EXPECT_EQ(WriteText(CQ_Identifier("Launch", "")), "Launch(  );\n");
  // The number, the two colons and the name arrive as one identifier token, so the value holds the
  // whole qualified name.
  Read(id, "( 3::Name );");
  EXPECT_EQ(id.Value, "3::Name");
  EXPECT_TRUE(Expected(Read(id, "( \"s\" );"), "IDENTIFIER"));

  CQ_String s("S", "tab\there\nline \"q\" back\\slash");
  std::string text = WriteText(s);
  // Tab, line break, quote and backslash are each written as a two-character escape, and reading
  // the text turns them back into the original characters.
  EXPECT_EQ(text, "S( \"tab\\there\\nline \\\"q\\\" back\\\\slash\" );\n");
  CQ_String back;
  Read(back, text.substr(1));
  EXPECT_EQ(back.Value, s.Value);
  EXPECT_EQ(WriteText(CQ_String("E", "")), "E( \"\" );\n");
  EXPECT_TRUE(Expected(Read(back, "( x );"), "string"));
}

TEST(Property, UIDReads) {
  CQ_UID p;
  Read(p, "( -1:-1:-1 );");
  EXPECT_EQ(p.Address.Table, -1);
  EXPECT_EQ(p.Address.Row, -1);
  Read(p, "( 5:2:0 );");
  EXPECT_EQ(CellAddressToText(p.Address), "5:2:0");
  EXPECT_EQ(WriteText(p), "( 5:2:0 );\n");
  // The text order is table, column, row. The parts read before the fault are kept, while the row
  // becomes -1 and not the 0 left by the previous read.
  auto r = Read(p, "( 5:2 );");
  EXPECT_TRUE(Expected(r, ":"));
  EXPECT_EQ(p.Address.Table, 5);
  EXPECT_EQ(p.Address.Column, 2);
  EXPECT_EQ(p.Address.Row, -1);
  EXPECT_TRUE(Expected(Read(p, "( 5:x:1 );"), "NUMBER"));
}

// A data set stand-in: the one cell 7:1:2 holds the text 12.5.
class FakeDataSet : public CQ_NamedObject, public ICellSource {
 public:
  FakeDataSet() { SetVariantString(Cell, "12.5"); }
  CNDVariant& GetCellAt(int table, int row, int column) override {
    // The row comes before the column here but after it in the text, so "7:1:2" arrives as row 2,
    // column 1.
    return (table == 7 && row == 2 && column == 1) ? Cell : EmptyVariant();
  }
  CNDVariant Cell;
};

class OtherContext : public IContext {
 public:
  IContext* Clone() const override { return new OtherContext; }
};

TEST(Property, VectorReads) {
  CQ_Vector v;
  EXPECT_TRUE(Read(v, "( 1, 2.5, - 3 );").Log.empty());
  EXPECT_EQ(v.X, 1.0f);
  EXPECT_EQ(v.Y, 2.5f);
  EXPECT_EQ(v.Z, -3.0f);
  EXPECT_EQ(WriteText(v), "( 1, 2.5, -3 );\n");

  // The x read before the missing comma is kept; y goes to 0 instead of staying at 2.5 from the
  // read above.
  auto r = Read(v, "( 1 2 3 );");
  EXPECT_TRUE(Expected(r, ","));
  EXPECT_EQ(v.X, 1.0f);
  EXPECT_EQ(v.Y, 0.0f);

  // Broken after its first comma: the line break is no number.
  EXPECT_TRUE(Expected(Read(v, "( 1,\n 2, 3 );"), "NUMBER"));

  // Without a context the table number is read as x and the ":" stops it.
  EXPECT_TRUE(Expected(Read(v, "( 7:1:2, 0, 0 );"), ","));
  EXPECT_EQ(v.X, 7.0f);

  FakeDataSet data;
  CScriptContext ctx;
  // The context gets a plain pointer to a local object, which is declared first and so outlives
  // it.
  ctx.Objects.insert(&data);
  r = Read(v, "( 7:1:2, 1, 2 );", &ctx);
  EXPECT_TRUE(r.Log.empty());
  // The cell holds text, which is converted to a number; the other two components are plain
  // numbers from the script.
  EXPECT_EQ(v.X, 12.5f);
  EXPECT_EQ(v.Z, 2.0f);

  r = Read(v, "( 7:9:2, 1, 2 );", &ctx);
  EXPECT_EQ(v.X, 0.0f);
  EXPECT_NE(r.Log.find(" CNDVariant& var ist nicht vorhanden (habe uid Mich_gibt_es_nicht( 7:9:2 );\n)\n"),
            std::string::npos);

  OtherContext other;
  // A context of another class can't supply objects. The address is still consumed as one
  // component, x becomes 0 and a message is logged.
  r = Read(v, "( 7:1:2, 1, 2 );", &other);
  EXPECT_EQ(v.X, 0.0f);
  EXPECT_NE(r.Log.find(" Habe keinen Kontext!\n"), std::string::npos);

  CScriptContext noData;
  // The right kind of context without any objects also gives 0, but silently.
  r = Read(v, "( 7:1:2, 1, 2 );", &noData);
  EXPECT_EQ(v.X, 0.0f);
  EXPECT_TRUE(r.Log.empty());
}

TEST(Property, VariantReadsAndWrites) {
  CQ_Variant v;
  Read(v, "( 7 );");
  // The variant takes its type from the literal: a whole number gives int, one with a decimal
  // point gives float.
  EXPECT_EQ(v.Value.Type, kVariantInt);
  EXPECT_EQ(WriteText(v), "( 7 );\n");
  Read(v, "( - 7.5 );");
  EXPECT_EQ(v.Value.Type, kVariantFloat);
  EXPECT_EQ(VariantToFloat(v.Value), -7.5f);
  EXPECT_EQ(WriteText(v), "( -7.5 );\n");
  SetVariantFloat(v.Value, 1.25f);
  // Floats are written with one decimal, so 1.25 comes out as 1.2 and writing followed by reading
  // can lose digits.
  EXPECT_EQ(WriteText(v), "( 1.2 );\n");
  Read(v, "( \"a\\\"b\" );");
  EXPECT_STREQ(VariantToText(v.Value), "a\"b");
  std::string text = WriteText(v);
  CQ_Variant back;
  // This variant has no name, so its text starts at the bracket and nothing has to be cut off.
  Read(back, text);
  EXPECT_STREQ(VariantToText(back.Value), "a\"b");
  EXPECT_TRUE(Expected(Read(v, "( x );"), "Variant (int, float oder string) "));
  // A sign before something else: int 0 and no report.
  auto r = Read(v, "( - x );");
  EXPECT_EQ(VariantToInt(v.Value), 0);
  EXPECT_FALSE(Expected(r, "Variant (int, float oder string) "));
}

TEST(Property, ListAndFlags) {
  CQ_List l;
  // ("Alpha" would be an element keyword, not an identifier.)
  Read(l, "( Zeta, Anfang );");
  // The names are kept in a std::set, so they are written in sorted order and not in the order
  // they were read.
  EXPECT_EQ(WriteText(l, 1), "  List ( Anfang, Zeta );\n");
  l.SetName("L");
  EXPECT_EQ(WriteText(l, 0), "List L( Anfang, Zeta );\n");
  EXPECT_TRUE(Expected(Read(l, "( );"), "idT"));

  CQ_Flags f;
  auto r = Read(f, "( A, B, 3, C );");
  EXPECT_TRUE(Expected(r, "idT"));
  // Reading stops at the number: the two names before it are kept and C is never reached.
  EXPECT_EQ(f.Names, (std::set<std::string>{"A", "B"}));

  CQ_List rl;
  rl.Names = {"Alpha", "Beta"};
  EXPECT_TRUE(rl.ReplaceRef("Alpha", "Omega"));
  EXPECT_EQ(rl.Names, (std::set<std::string>{"Beta", "Omega"}));
  // An unknown name must not bring in its replacement, so the set stays as it was.
  EXPECT_FALSE(rl.ReplaceRef("Alpha", "X"));
  EXPECT_EQ(rl.Names, (std::set<std::string>{"Beta", "Omega"}));
}

TEST(Property, ListExtractMembersReachesKnownObjects) {
  auto t = Tokenize("( 5 );");
  CQ_Int a, b;
  CQ_List l;
  l.Names = {"a", "b", "missing"};
  std::map<std::string, CQ_NamedObject*> objects{{"a", &a}, {"b", &b}, {"missing", nullptr}};
  TokenPos cur = t.data();
  TokenPos end = t.data() + t.size();
  // Both members read the same tokens, so each has to begin at the "(". Starting b where a stopped
  // would leave it without a value. The null entry has to be passed over.
  EXPECT_EQ(l.ExtractMembers(t, cur, end, objects, nullptr), end);
  EXPECT_EQ(a.Value, 5);
  EXPECT_EQ(b.Value, 5);
}

TEST(Property, StatementShape) {
  CQ_Int p;
  // The range ends right after the value or the closing bracket: no report.
  auto r = Read(p, "( 4");
  EXPECT_EQ(p.Value, 4);
  EXPECT_TRUE(r.Log.empty());
  r = Read(p, "( 4 )");
  EXPECT_EQ(p.Value, 4);
  EXPECT_TRUE(r.Log.empty());
  // A missing "(" is reported once; the value is not read.
  CQ_Int fresh;
  r = Read(fresh, "4 );");
  EXPECT_EQ(fresh.Value, 0);
  EXPECT_TRUE(Expected(r, "("));
  // The log begins with the word itself, so the search starts at 1 and a hit would be a second
  // report.
  EXPECT_EQ(r.Log.find("FEHLER", 1), std::string::npos);
  EXPECT_TRUE(Expected(Read(p, "( 4 ;"), ")"));
  EXPECT_TRUE(Expected(Read(p, "( 4 ) x"), ";"));

  CQ_Property bare;
  // The base class reads no value of its own, so the brackets and the ";" make up all three
  // tokens.
  EXPECT_EQ(Read(bare, "( ); x").Consumed, 3);
}

TEST(Property, AssignCopiesValueNotName) {
  CQ_Int a("A", 1), b("B", 2);
  a.Assign(&b);
  EXPECT_EQ(a.Value, 2);
  EXPECT_EQ(a.GetName(), "A");
  CQ_float f("F", 3);
  a.Assign(&f);  // another class: nothing
  EXPECT_EQ(a.Value, 2);
  // Clone takes the name along, unlike Assign, and leaves the new object to the caller. Reset then
  // clears both value and name.
  std::unique_ptr<CQ_Int> c(a.Clone());
  EXPECT_EQ(c->Value, 2);
  EXPECT_EQ(c->GetName(), "A");
  c->Reset();
  EXPECT_EQ(c->Value, 0);
  EXPECT_EQ(c->GetName(), "");
}

TEST(ModStampedObject, WritesOnlyStampsThatAreSet) {
  CQ_ModStampedObject o;
  o.SetName("T");
  EXPECT_EQ(WriteText(o), "ModStampedObject T\n{\n}\n\n");
  o.modified.Time = "05.03.2006 09:07:02";
  o.modified.User = "u";
  EXPECT_EQ(WriteText(o), "ModStampedObject T\n{\n  modified( \"05.03.2006 09:07:02\", \"u\" );\n}\n\n");
  o.created = o.modified;
  o.conditions.Names = {"B", "A"};
  // The switch silences both stamps and the conditions. It is global, so it has to be back at 0
  // before the next write.
  StampWritingSuppressed = 1;
  EXPECT_EQ(WriteText(o), "ModStampedObject T\n{\n}\n\n");
  StampWritingSuppressed = 0;
  std::string text = WriteText(o);

  // Read the members back from the block.
  auto t = Tokenize(text);
  CQ_ModStampedObject back;
  // The two positions bound the inside of the block, so the name and the braces stay out and the
  // reader meets nothing but the members.
  auto [inner, closer] = FindMatchingBraces(t.data(), t.data() + t.size());
  LogCapture log;
  ExtractUntilEnd(back, t, inner, closer, nullptr);
  EXPECT_TRUE(log.Text.empty()) << log.Text;
  EXPECT_EQ(back.GetCreated().Time, "05.03.2006 09:07:02");
  EXPECT_EQ(back.GetModified().User, "u");
  EXPECT_EQ(back.conditions.Names, (std::set<std::string>{"A", "B"}));
}

TEST(ModStampedObject, StampModifiedStampsCreatedOnce) {
  CQ_ModStampedObject o;
  o.StampModified();
  EXPECT_FALSE(o.GetCreated().IsEmpty());
  EXPECT_TRUE(o.GetCreated() == o.GetModified());
  std::string created = o.GetCreated().Time;
  // A text no clock would produce: if it is still there after the second call, that call left
  // created alone.
  o.created.Time = "earlier";
  o.StampModified();
  EXPECT_EQ(o.GetCreated().Time, "earlier");
  // The time itself depends on the clock, so only the length, 19 characters, is checked.
  EXPECT_EQ(o.GetModified().Time.size(), std::string("05.03.2006 09:07:02").size());
}

}  // namespace

namespace {

// A stream locale that groups digits must not change the project text.
struct Grouping : std::numpunct<char> {
  char do_thousands_sep() const override { return '.'; }
  // The escape is the byte value 3, a group size, and not the digit. Under this locale 1234567
  // would normally print as 1.234.567.
  std::string do_grouping() const override { return "\3"; }
  char do_decimal_point() const override { return ','; }
};

TEST(Property, WritingIgnoresTheStreamLocale) {
  std::ostringstream os;
  // The locale owns the facet and deletes it, so the new here needs no matching delete.
  os.imbue(std::locale(std::locale::classic(), new Grouping));
  WriteObjectText(CQ_Int("N", 1234567), os, 0);
  WriteObjectText(CQ_float("F", 1234.5f), os, 0);
  WriteObjectText(CQ_Vector("V", 0.5f, 1000.0f, -2.25f), os, 0);
  EXPECT_EQ(os.str(), "N( 1234567 );\nF( 1234.5 );\nV( 0.5, 1000, -2.25 );\n");
}

TEST(Tokenizer, MergeQualifiedNamesOnAList) {
  // Builds tokens by hand, so the merge is tested apart from the tokenizer.
  auto make = [](const char* text, std::uint16_t type) {
    uncompressedCToken t;
    MiniStringAssignText(t.Text, text);
    t.Type = type;
    return t;
  };
  std::vector<uncompressedCToken> list;
  list.push_back(make("7", kTokInteger));
  list.push_back(make(":", kTokColon));
  list.push_back(make(":", kTokColon));
  list.push_back(make("Knopf", kTokIdentifier));
  list.push_back(make("8", kTokInteger));
  list.push_back(make(":", kTokColon));
  MergeQualifiedNames(list);
  // The first four tokens become one identifier, although the first was an integer. "8" followed
  // by a single colon is no qualified name, so those two stay separate.
  ASSERT_EQ(list.size(), 3u);
  EXPECT_STREQ(list[0].Text.c_str(), "7::Knopf");
  EXPECT_EQ(list[0].Type, kTokIdentifier);
  EXPECT_STREQ(list[2].Text.c_str(), ":");
}

}  // namespace
