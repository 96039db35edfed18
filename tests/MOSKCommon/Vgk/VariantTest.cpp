/*
 * Checks variant values, cell addresses and table columns through the free functions that work on
 * them: conversion, comparison, arithmetic, the binary stream form and the text form of a column.
 * The small builders return a fresh variant by value and Str turns one back into a std::string, so
 * a test can state input and expectation as literals. EmptyVariant() and EmptyColumn() return
 * references to objects that must not change, so their tests apply the changing functions to them
 * and then look for the untouched state.
 */
#include "VgkTestUtil.h"

#include "MOSKCommon/Vgk/VGK_Variant.h"

#include <gtest/gtest.h>

#include <climits>
#include <sstream>

using namespace VGK;

namespace {

CNDVariant Int(int v) {
  CNDVariant x;
  SetVariantInt(x, v);
  return x;
}
CNDVariant Float(float v) {
  CNDVariant x;
  SetVariantFloat(x, v);
  return x;
}
CNDVariant Text(const char* v) {
  CNDVariant x;
  SetVariantString(x, v);
  return x;
}
// Copies the characters at once, because the next number converted overwrites the shared buffer. A
// null text is shown as "<null>", since a std::string must not be built from a null pointer.
std::string Str(const CNDVariant& v) {
  const char* t = VariantToText(v);
  return t ? t : "<null>";
}

TEST(Variant, Conversions) {
  EXPECT_EQ(Str(Float(1.0f)), "1.0");
  EXPECT_EQ(Str(Int(-7)), "-7");
  EXPECT_EQ(Str(Float(-2.25f)), "-2.2");  // "%1.1f" rounds the exact binary value to even
  EXPECT_EQ(Str(Text("abc")), "abc");
  // Float to int cuts off toward zero and clamps what int cannot hold, so 3e12 becomes INT_MAX.
  // Text is read past leading blanks up to the first character that is no digit: " 42x" gives 42.
  EXPECT_EQ(VariantToInt(Float(-3.9f)), -3);
  EXPECT_EQ(VariantToInt(Float(3e12f)), INT_MAX);
  EXPECT_EQ(VariantToInt(Text(" 42x")), 42);
  EXPECT_FLOAT_EQ(VariantToFloat(Text("12.5")), 12.5f);
  EXPECT_FLOAT_EQ(VariantToFloat(Int(3)), 3.0f);

  // Numbers share one buffer: the second call overwrites the first result.
  CNDVariant a = Int(1), b = Int(2);
  const char* ta = VariantToText(a);
  const char* tb = VariantToText(b);
  // On two char pointers EXPECT_EQ compares addresses, not characters, so this proves that the
  // buffer is the same one.
  EXPECT_EQ(ta, tb);
  EXPECT_STREQ(ta, "2");
}

// One row of the comparison table. Only two results are stored; the loop derives the other four
// operators from them, greater being neither less nor equal.
struct CompareCase {
  CNDVariant L, R;
  bool Less, Equals;
};

TEST(Variant, ComparisonsFollowTheLeftType) {
  std::vector<CompareCase> cases;
  cases.push_back({Int(5), Text("5abc"), false, true});   // atoi of the text
  cases.push_back({Text("5"), Int(5), false, true});      // compared as texts
  // Texts compare without regard to case, so these two are equal.
  cases.push_back({Text("Abc"), Text("aBC"), false, true});
  cases.push_back({Text("abc"), Text("ABD"), true, false});
  cases.push_back({Text("Z"), Text("a"), false, false});  // both lower-cased: z > a
  cases.push_back({Text("_"), Text("a"), true, false});   // '_' (95) < 'a' (97)
  cases.push_back({Float(1.5f), Text("1.75"), true, false});
  cases.push_back({Int(0), EmptyVariant(), false, true}); // atoi(">>LEER<<") == 0
  cases.push_back({Int(2), Float(2.9f), false, true});    // float truncated to int
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const auto& c = cases[i];
    EXPECT_EQ(VariantLess(c.L, c.R), c.Less) << i;
    EXPECT_EQ(VariantEquals(c.L, c.R), c.Equals) << i;
    EXPECT_EQ(VariantNotEqual(c.L, c.R), !c.Equals) << i;
    EXPECT_EQ(VariantGreater(c.L, c.R), !c.Less && !c.Equals) << i;
    EXPECT_EQ(VariantLessOrEqual(c.L, c.R), c.Less || c.Equals) << i;
    EXPECT_EQ(VariantGreaterOrEqual(c.L, c.R), !c.Less) << i;
  }
  // The empty variant on the left sorts before a number by a rule of its own. As texts the order
  // would be the reverse: '>' (62) comes after '-' (45).
  EXPECT_TRUE(VariantLess(EmptyVariant(), Int(-100)));
  CNDVariant same = Int(1);
  EXPECT_FALSE(VariantLess(same, same));
  EXPECT_TRUE(VariantEquals(same, same));
  // Bytes above 127 compare unsigned.
  EXPECT_TRUE(VariantLess(Text("z"), Text("\xe4")));
}

TEST(Variant, Arithmetic) {
  CNDVariant t = Text("x");
  // The second argument is the target and the first the operand. The target keeps its type and the
  // operand is converted to it, so 3 is appended to "x" as text.
  AddVariant(Int(3), t);
  EXPECT_EQ(Str(t), "x3");

  CNDVariant i = Int(7);
  // Division by zero is the exception to the kept type: the int target turns into a text that
  // holds the message.
  DivideVariant(Int(0), i);
  EXPECT_EQ(i.Type, kVariantText);
  EXPECT_EQ(Str(i), "<<DIV BY ZERO>>");

  i = Int(7);
  DivideVariant(Float(0.5f), i);  // truncated to 0
  EXPECT_EQ(Str(i), "<<DIV BY ZERO>>");

  i = Int(-7);
  // The quotient is cut off toward zero: -7 / 2 gives -3, not -4.
  DivideVariant(Int(2), i);
  EXPECT_EQ(VariantToInt(i), -3);

  // The true quotient is one above INT_MAX, and the plain C++ division would be undefined, so the
  // expected result is the wrapped value INT_MIN.
  i = Int(INT_MIN);
  DivideVariant(Int(-1), i);
  EXPECT_EQ(VariantToInt(i), INT_MIN);

  i = Int(INT_MAX);
  IncrementVariant(i);
  EXPECT_EQ(VariantToInt(i), INT_MIN);  // wraps, no overflow

  CNDVariant f = Float(1.5f);
  // The float target converts each operand: 1.5 + 2 = 3.5, times 2 = 7, minus 1 = 6, and the
  // decrement leaves 5.
  AddVariant(Text("2"), f);
  MultiplyVariant(Int(2), f);
  SubtractVariant(Float(1.0f), f);
  EXPECT_FLOAT_EQ(VariantToFloat(f), 6.0f);
  DecrementVariant(f);
  EXPECT_FLOAT_EQ(VariantToFloat(f), 5.0f);

  CNDVariant s = Text("k");
  // Only adding works on a text target. The other operations leave it alone, and even a zero
  // divisor does not bring in the message.
  IncrementVariant(s);
  SubtractVariant(Int(1), s);
  DivideVariant(Int(0), s);
  EXPECT_EQ(Str(s), "k");
}

TEST(Variant, EmptyVariantIgnoresEveryChange) {
  CNDVariant& e = EmptyVariant();
  SetVariantInt(e, 1);
  SetVariantFloat(e, 1);
  SetVariantString(e, "x");
  AssignVariant(Int(4), e);
  e = Int(5);
  e = Text("moved");
  ResetVariant(e);
  ClearVariant(e);
  IncrementVariant(e);
  AddVariant(Text("y"), e);
  DivideVariant(Int(0), e);
  // These bytes are a well-formed int 5, so the read is refused because of its target, not because
  // of the data.
  std::istringstream in(std::string("\x01\x05\x00\x00\x00", 5));
  EXPECT_FALSE(ReadVariant(in, e));
  EXPECT_EQ(e.Type, kVariantText);
  EXPECT_STREQ(VariantToText(e), ">>LEER<<");
  EXPECT_TRUE(IsZeroVariant(e));
}

TEST(Variant, ResetKeepsType) {
  CNDVariant t = Text("abc"), f = Float(2.5f);
  ResetVariant(t);
  ResetVariant(f);
  EXPECT_EQ(t.Type, kVariantText);
  EXPECT_EQ(Str(t), "");
  EXPECT_EQ(f.Type, kVariantFloat);
  EXPECT_EQ(VariantToFloat(f), 0.0f);
}

std::string Stream(const CNDVariant& v) {
  std::ostringstream os;
  // EXPECT is used because ASSERT returns without a value and so cannot stand in a function that
  // returns a string.
  EXPECT_TRUE(WriteVariant(v, os));
  return os.str();
}

TEST(Variant, StreamForm) {
  // A type byte comes first, then the value with its low byte first. A text has a four-byte length
  // without the terminator, then the characters and the terminator: 1 + 4 + 2 + 1 = 8 bytes for
  // "ab". The literal is split there because the escape \x00 would otherwise take in the letters a
  // and b as hex digits. An empty text ends after its length.
  EXPECT_EQ(Stream(Int(0x01020304)), std::string("\x01\x04\x03\x02\x01", 5));
  EXPECT_EQ(Stream(Text("ab")), std::string("\x10\x02\x00\x00\x00" "ab\x00", 8));
  EXPECT_EQ(Stream(Text("")), std::string("\x10\x00\x00\x00\x00", 5));

  for (const CNDVariant& v : {Int(-9), Float(3.25f), Text("Zeit f\xfcr"), Text("")}) {
    std::istringstream in(Stream(v));
    // Starts with a value that no sample has, so a read that changed nothing would be noticed.
    CNDVariant back = Int(99);
    ASSERT_TRUE(ReadVariant(in, back));
    EXPECT_EQ(back.Type, v.Type);
    EXPECT_TRUE(VariantEquals(back, v));
  }
  // An empty text reads back as a null text, which reads as "".
  std::istringstream in(Stream(Text("")));
  CNDVariant back;
  ASSERT_TRUE(ReadVariant(in, back));
  EXPECT_EQ(back.Payload.Text, nullptr);
  EXPECT_STREQ(VariantToText(back), "");

  std::ostringstream os;
  // The empty variant has no stream form: the call fails before even the type byte is written.
  EXPECT_FALSE(WriteVariant(EmptyVariant(), os));
  EXPECT_TRUE(os.str().empty());
}

TEST(Variant, ReadingTruncatedOrLyingStreamsFails) {
  // The lengths are given explicitly because a string built from the bare literal would end at its
  // first zero byte.
  const std::string bad[] = {
      std::string(""),                                   // nothing
      std::string("\x01\x05\x00", 3),                    // short payload
      std::string("\x10\x03\x00", 3),                    // short length
      std::string("\x10\x05\x00\x00\x00" "ab", 7),       // shorter than its length
      std::string("\x10\xff\xff\xff\xff" "abc", 8),      // a length the data does not hold
  };
  for (const auto& b : bad) {
    std::istringstream in(b);
    CNDVariant v = Int(1);
    EXPECT_FALSE(ReadVariant(in, v)) << b.size();
  }
}

TEST(CellAddress, FromTokens) {
  auto t = vgktest::Tokenize("3:-1:5 )");
  TokenPos p = t.data();
  CellAddress a;
  EXPECT_TRUE(ParseCellAddressTokens(p, t.data() + t.size(), a));
  EXPECT_EQ(a.Table, 3);
  EXPECT_EQ(a.Column, -1);
  EXPECT_EQ(a.Row, 5);
  // The minus sign is a token of its own, so the address takes six tokens and the cursor stops on
  // the bracket.
  EXPECT_EQ(p, t.data() + 6);

  for (const char* text : {"3:x", "3:", "3:4:-", "3:4:5"}) {
    auto u = vgktest::Tokenize(text);
    TokenPos q = u.data();
    CellAddress b;
    // "3:4:5" is given a range that stops before the last number.
    TokenPos end = std::string(text) == "3:4:5" ? u.data() + 4 : u.data() + u.size();
    // A failed parse puts the cursor back to the start but leaves the address half filled: the
    // table is already 3 while the row is still -1. Callers must look at the result before they
    // use the address.
    EXPECT_FALSE(ParseCellAddressTokens(q, end, b)) << text;
    EXPECT_EQ(q, u.data()) << text;
    EXPECT_EQ(b.Table, 3) << text;
    EXPECT_EQ(b.Row, -1) << text;
  }
}

TEST(CellAddress, FromText) {
  struct Case {
    const char* Text;
    bool IsAddress;
    int T, C, R;
  };
  // Having the form of an address and giving a usable one are two things: "-1:2:3" passes the
  // check, yet its negative table makes all three parts -1.
  const Case cases[] = {
      {"3:4:5", true, 3, 4, 5},   {"3:4:", false, -1, -1, -1}, {"-1:2:3", true, -1, -1, -1},
      {"1:2:3:4", false, -1, -1, -1}, {"a:b:c", false, -1, -1, -1}, {"::", false, -1, -1, -1},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(IsCellAddressText(c.Text), c.IsAddress) << c.Text;
    CellAddress a = ParseCellAddressText(c.Text);
    EXPECT_EQ(a.Table, c.T) << c.Text;
    EXPECT_EQ(a.Column, c.C) << c.Text;
    EXPECT_EQ(a.Row, c.R) << c.Text;
  }
  EXPECT_FALSE(IsCellAddressText(nullptr));
  EXPECT_EQ(CellAddressToText(CellAddress{23, 16, 4}), "23:16:4");
}

TEST(Column, CellLookupAndRowCount) {
  CNDColumn c;
  EXPECT_EQ(SetRowCount(c, 3), 3);
  for (const auto& v : c.Cells) EXPECT_EQ(v.Type, kVariantInt);
  EXPECT_TRUE(IsEmptyVariant(&GetColumnCell(-1, c)));
  EXPECT_TRUE(IsEmptyVariant(&GetColumnCell(3, c)));
  EXPECT_FALSE(IsEmptyVariant(&GetColumnCell(0, c)));

  CNDColumn texts;
  InsertColumnCell(Int(0), 0, texts);
  // The text lands in row 1 behind the int. Row 3, added by the growth to 4, is an empty text, so
  // the fill type is not taken from row 0.
  InsertColumnCell(Text("x"), 5, texts);  // out of range: appended
  EXPECT_EQ(SetRowCount(texts, 4), 4);
  EXPECT_EQ(texts.Cells[3].Type, kVariantText);
  EXPECT_EQ(Str(texts.Cells[3]), "");
  EXPECT_EQ(SetRowCount(texts, 1), 1);
  EXPECT_EQ(GetLastRowIndex(texts), 0);

  InsertColumnCell(Text("first"), 0, texts);
  EXPECT_EQ(Str(texts.Cells[0]), "first");
}

TEST(Column, EmptyColumnIgnoresChanges) {
  CNDColumn& e = EmptyColumn();
  EXPECT_EQ(SetRowCount(e, 5), 0);
  InsertColumnCell(Int(1), 0, e);
  CNDColumn other;
  other.Label = "x";
  e = other;
  EXPECT_EQ(GetRowCount(e), 0);
  // The last index is 0 for no rows as well as for one, so it does not prove that row 0 exists.
  EXPECT_EQ(GetLastRowIndex(e), 0);
  EXPECT_TRUE(e.Label.empty());
  EXPECT_TRUE(IsEmptyVariant(&GetColumnCell(0, e)));
}

TEST(Column, SumLeavesOutRowZeroAndFollowsRowOne) {
  CNDColumn c;
  EXPECT_EQ(VariantToInt(SumColumn(c)), 0);
  // Row 0 never enters the sum, so the 100 is left out. Row 1 sets the type: 1.5 + 2 = 3.5 as
  // float, and in the text column "a" and 1 join to "a1" without the "h".
  c.Cells.push_back(Int(100));
  EXPECT_EQ(SumColumn(c).Type, kVariantInt);
  c.Cells.push_back(Float(1.5f));
  c.Cells.push_back(Int(2));
  CNDVariant s = SumColumn(c);
  EXPECT_EQ(s.Type, kVariantFloat);
  EXPECT_FLOAT_EQ(VariantToFloat(s), 3.5f);

  CNDColumn t;
  t.Cells = {Text("h"), Text("a"), Int(1)};
  EXPECT_EQ(Str(SumColumn(t)), "a1");
}

TEST(Column, CopyDuplicatesTexts) {
  CNDColumn a;
  a.Cells = {Text("x")};
  a.Id = 4;
  a.Source_Table = "T";
  CNDColumn b(a);
  // Compares the pointers: the copy must hold characters of its own, not share those of the
  // source.
  EXPECT_NE(b.Cells[0].Payload.Text, a.Cells[0].Payload.Text);
  CNDColumn c;
  c = a;
  EXPECT_EQ(c.Id, 4);
  EXPECT_EQ(c.Source_Table, "T");
  EXPECT_EQ(Str(c.Cells[0]), "x");
}

TEST(Column, TextForm) {
  CNDColumn c;
  c.Label = "Namen";
  c.Id = 2;
  // One cell for each way of writing: an int, floats with one decimal, and a text whose quote is
  // escaped. The last row has no comma after it.
  c.Cells = {Int(3), Float(2.0f), Float(0.5f), Text("a\"b")};
  std::ostringstream os;
  WriteColumnText(os, c, 0);
  EXPECT_EQ(os.str(),
            "  Spalte:Namen\n"
            "  ID( 2 );\n"
            "  Userdefined( 1 );\n"
            "  Source_MDB( \"\" );\n"
            "  Source_Table( \"\" );\n"
            "  Source_Column( \"\" );\n"
            "  Source_IndexColumn( \"\" );\n"
            "  Groesse( 4 );\n"
            "  Data\n"
            "  {\n"
            "    0, 3,\n"
            "    1, 2.0,\n"
            "    2, 0.5,\n"
            "    3, \"a\\\"b\"\n"
            "  }\n");
}

}  // namespace
