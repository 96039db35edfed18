// Text references: expansion of [..] in cell texts, the error texts, the
// depth limit and the bound on the total work of one expansion.
#include "MOSKCommon/Vgk/VGK_NDDataSet.h"

#include <gtest/gtest.h>

#include <ctime>

using namespace VGK;

namespace {

constexpr int kStd = 10;  // the standard text table

class TextReferences : public ::testing::Test {
 protected:
  void SetUp() override {
    ds.SetStandardUID(CellAddress{kStd, 1, 0});
    CQ_NDTabelle& t = TableMapAt(ds, kStd);
    t.TableId = kStd;
    CNDColumn& texts = ColumnMapAt(t, 1);
    texts.Id = 1;
    texts.Cells.resize(30);
    for (auto& c : texts.Cells) SetVariantString(c, "");
    Std(1, "a");
    Std(4, "3");
    Std(5, "Welt");
    Std(6, "x[7]y");
    Std(7, "z");
    Std(20, "[20]");
    Std(21, "[21][21]");
    CNDColumn& third = ColumnMapAt(t, 3);
    third.Id = 3;
    third.Cells.resize(8);
    SetVariantString(third.Cells[0], "Spalte drei");
    SetVariantInt(third.Cells[2], 42);
    SetVariantString(third.Cells[7], "sieben");
    CQ_NDTabelle& two = TableMapAt(ds, 2);
    two.TableId = 2;
    CNDColumn& four = ColumnMapAt(two, 4);
    four.Id = 4;
    four.Cells.resize(7);
    SetVariantString(four.Cells[6], "voll [5]");
  }
  void Std(int row, const char* text) { SetVariantString(GetCell(ds, kStd, row, 1), text); }
  std::string Resolve(const std::string& text) { return ds.TextReferenceResolver(text, CellAddress{kStd, 1, 0}, 1); }

  CQ_NDDataSet ds;
};

std::string Repeat(const std::string& s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

}  // namespace

TEST_F(TextReferences, Expansions) {
  struct Case {
    const char* text;
    std::string expected;
  } cases[] = {
      {"Hallo [5]!", "Hallo Welt!"},
      {"ohne Referenz ]", "ohne Referenz ]"},
      {"[0]", "<<Unklare Referenz:[0]>>"},
      {"[abc]", "<<Unklare Referenz:[abc]>>"},
      {"[]", "<<Unklare Referenz:[]>>"},
      {"[1:2:3:4]", "<<Referenzfehler:[1:2:3:4](zu viele ':')>>"},
      {"[-1:2:3]", "<<Referenzfehler:[-1:2:3](Tabellen-ID nicht gefunden)>>"},
      {"[3:7]", "sieben"},
      {"[:7]", "z"},
      {"[3:]", "Spalte drei"},
      {"[3:2]", "42"},
      {"[2:4:6]", "voll Welt"},
      {"[2:4:99]", ">>LEER<<"},  // the table exists: no error
      {"[99]", "<<Referenzfehler:[99](Zelle nicht gefunden)>>"},
      {"[9:1]", "<<Referenzfehler:[9:1](Tabellenname nicht gefunden)>>"},
      {"[[4]:2]", "42"},
      {"[6]", "xzy"},
      {"<[5", "<Welt"},
      {"[5][1] [0]!", "Welta <<Unklare Referenz:[0]>>!"},
      {"[20]", "<<Stack voll>>"},
  };
  for (const Case& c : cases) EXPECT_EQ(Resolve(c.text), c.expected) << c.text;

  ds.ShowReferenceErrors = 0;
  EXPECT_EQ(Resolve("[0][1:2:3:4][99]a[20]"), "a");
}

TEST_F(TextReferences, DepthCounterCountsEveryReference) {
  // 49 references of one text expand, the 50th and later stop.
  EXPECT_EQ(Resolve(Repeat("[1]", 60)), Repeat("a", 49) + Repeat("<<Stack voll>>", 11));
  // A depth already above the limit expands nothing.
  EXPECT_EQ(ds.TextReferenceResolver("[1]", CellAddress{}, 51), "<<Stack voll>>");
  EXPECT_EQ(ds.TextReferenceResolver("[1]", CellAddress{}, -1), "<<Stack voll>>");  // unsigned comparison
}

TEST_F(TextReferences, SelfReferencesEndQuickly) {
  // Processor time, not wall time: the bound is on the work done, which a
  // busy machine running other tests beside this one does not change.
  const std::clock_t start = std::clock();
  // Doubles at every level: unbounded by the depth limit alone.
  const std::string twice = Resolve("[21]");
  std::string deep(20000, '[');
  deep += std::string(20000, ']');
  const std::string nested = Resolve(deep);
  const double seconds = static_cast<double>(std::clock() - start) / CLOCKS_PER_SEC;
  EXPECT_LT(seconds, 5.0);
  EXPECT_NE(twice.find("<<Stack voll>>"), std::string::npos);
  EXPECT_LT(twice.size(), 4u << 20);
  EXPECT_NE(nested.find("<<Stack voll>>"), std::string::npos);
  // A fresh resolution has its full budget again.
  EXPECT_EQ(Resolve("Hallo [5]"), "Hallo Welt");
}

TEST_F(TextReferences, CellTextsAndIndirectAddresses) {
  CQ_NDTabelle& t = TableMapAt(ds, 2);
  CNDColumn& c = ColumnMapAt(t, 1);
  c.Id = 1;
  c.Cells.resize(4);
  SetVariantString(c.Cells[1], "[2:4:6]");
  SetVariantString(c.Cells[2], "kein Verweis");
  SetVariantString(c.Cells[3], "[3:7][3:2]");
  SetVariantString(GetCell(ds, kStd, 7, 3), "[5]");

  EXPECT_EQ(GetResolvedCellText(CellAddress{2, 1, 1}, ds), "voll Welt");
  EXPECT_EQ(GetResolvedCellText(CellAddress{2, 1, 0}, ds), "0");  // an int cell
  EXPECT_EQ(GetResolvedCellText(CellAddress{2, 9, 0}, ds), ">>LEER<<");
  SetVariantString(c.Cells[0], "");
  EXPECT_EQ(GetResolvedCellText(CellAddress{2, 1, 0}, ds), "");

  struct Case {
    CellAddress cell;
    CellAddress expected;
  } cases[] = {
      {{2, 1, 1}, {2, 4, 6}},         // a full address
      {{2, 1, 2}, {2, 1, 2}},         // no reference: the cell itself
      {{2, 1, 0}, {2, 1, 0}},         // an empty text
      {{2, 1, 3}, {kStd, 3, 2}},      // the last reference of the text
  };
  for (const Case& k : cases) {
    const CellAddress a = ResolveIndirectAddress(k.cell, ds);
    EXPECT_FALSE(CellAddressDiffers(a, k.expected)) << CellAddressToText(k.cell) << " -> " << CellAddressToText(a);
  }
  // After a column-and-row reference: the last address written while its
  // target text was expanded.
  SetVariantString(c.Cells[3], "[3:7]");
  const CellAddress a = ResolveIndirectAddress(CellAddress{2, 1, 3}, ds);
  EXPECT_EQ(CellAddressToText(a), CellAddressToText(CellAddress{kStd, 1, 5}));
}
