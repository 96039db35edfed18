// The slider's clamps, reversed ranges, clicks (also on a bar) and the edit
// control's start, keys, filters, commit and cancel.
#include "MOSKCommon/Vgk/VGK_NDTabelle.h"
#include "MOSKCommon/Vgk/project/ProjectTestSupport.h"

#include <gtest/gtest.h>

namespace {

using VGK::ElementTriple;

// Fixture with one slider S and its knob K, whose value lives in cell 5:1:1. Each test calls Load
// itself, because the range properties differ from test to test; until then both pointers are
// null.
class SliderCells : public ::testing::Test {
 protected:
  void Load(const std::string& slider) {
    ASSERT_TRUE(projtest::Load(project, "Project P { Dialog D { } Slider S { Position( 100, 100, 0 ); "
                                        "Groesse( 200, 20, 0 ); UID( 5:1:1 ); ButtonID( K ); " +
                                            slider + " } Box K { Groesse( 20, 20, 0 ); } Hierarchie { D :S ::K } }"));
    VGK::CQ_NDTabelle& t = VGK::TableMapAt(project.GetDataSet(), 5);
    t.TableId = 5;
    VGK::CNDColumn c;
    // The index is the row: row 1 is the slider's value, row 2 the bound that UIDMin( 5:1:2 )
    // reads, and row 0 stays unset.
    c.Cells.resize(3);
    VGK::SetVariantInt(c.Cells[1], 0);
    VGK::SetVariantInt(c.Cells[2], 5);
    t.SetColumn(1, c);
    // Fetched again with each load, since the objects belong to the project that was just read.
    s = dynamic_cast<VGK::CQ_Slider*>(project.FindObject("S"));
    knob = dynamic_cast<VGK::CQ_Box*>(project.FindObject("K"));
  }
  // Looks the cell up at each call, so it also works after a Reset and a new Load. GetCell takes
  // the row before the column, the reverse of a UID.
  VGK::CNDVariant& Value() { return VGK::GetCell(project.GetDataSet(), 5, 1, 1); }
  VGK::CQ_Project project;
  VGK::CQ_Slider* s = nullptr;
  VGK::CQ_Box* knob = nullptr;
};

TEST_F(SliderCells, RefreshClampsAndPlacesTheKnob) {
  struct Case {
    const char* Range;
    int Value, Stored;
    float KnobX;
  };
  // The knob travels 200 - 20 = 180 from x = 100, so its left edge ends at 280. Reversed, 30 lies
  // (100 - 30) / 100 = 0.7 along the way, at x = 226, and 130 is clamped to 100, the left end.
  const Case cases[] = {
      {"MinValue( 1 ); MaxValue( 100 );", 150, 100, 280},
      {"MinValue( 1 ); MaxValue( 100 );", -5, 1, 100},
      {"MinValue( 100 ); MaxValue( 0 );", 30, 30, 100 + 180 * 0.7f},
      {"MinValue( 100 ); MaxValue( 0 );", 130, 100, 100},
  };
  for (const Case& c : cases) {
    project.Reset();
    Load(c.Range);
    // Has to follow Load, which puts 0 into this cell.
    VGK::SetVariantInt(Value(), c.Value);
    // With true the clamped value is also written back to the cell, which the Stored column
    // checks.
    s->Refresh(true);
    EXPECT_EQ(VGK::VariantToInt(Value()), c.Stored) << c.Range << " " << c.Value;
    EXPECT_NEAR(knob->GetPosition().X, c.KnobX, 1e-3) << c.Range << " " << c.Value;
  }
}

TEST_F(SliderCells, StepsClampOnlyTowardsTheirOwnEndAlsoReversed) {
  // StepUp moves towards MaxValue, here downwards by 10: 30 becomes 20, and 5 stops at 0 instead
  // of -5. StepDown takes 95 towards 100 and stops there instead of at 105.
  Load("MinValue( 100 ); MaxValue( 0 );");
  VGK::SetVariantInt(Value(), 30);
  s->StepUp();
  EXPECT_EQ(VGK::VariantToInt(Value()), 20);
  VGK::SetVariantInt(Value(), 95);
  s->StepDown();
  EXPECT_EQ(VGK::VariantToInt(Value()), 100);
  VGK::SetVariantInt(Value(), 5);
  s->StepUp();
  EXPECT_EQ(VGK::VariantToInt(Value()), 0);
}

TEST_F(SliderCells, ClicksMapOverTheKnobsTravelOrTheWholeBar) {
  Load("MinValue( 0 ); MaxValue( 10 );");
  // The click lies 110 from the slider's left edge; half the knob's width is taken off so that the
  // knob is centred on it. The fraction is cut, not rounded up to 6.
  s->SetFromPoint({210, 110, 0});  // (110 - 10) x 10 / 180 = 5.55...
  EXPECT_EQ(VGK::VariantToInt(Value()), 5);
  project.Reset();
  Load("MinValue( 0 ); MaxValue( 10 ); Balken( true );");
  VGK::SetVariantInt(Value(), 10);
  s->Refresh(true);
  EXPECT_EQ(knob->GetSize(), (ElementTriple{200, 20, 0}));  // a full bar
  // A full bar leaves no travel (200 - 200 = 0), so a bar maps over the whole width: (200 - 100) x
  // 10 / 200 = 5.
  s->SetFromPoint({200, 110, 0});  // the middle of the slider, whatever the bar's size
  EXPECT_EQ(VGK::VariantToInt(Value()), 5);
  // Fits the bar to the new value 5, so the next click meets a bar of another size than the full
  // one.
  s->Refresh(true);
  s->SetFromPoint({300, 110, 0});  // the far end reaches the maximum
  EXPECT_EQ(VGK::VariantToInt(Value()), 10);
}

TEST_F(SliderCells, RefreshWithoutWriteBackAndBoundsFromCells) {
  // The cell named by UIDMin holds 5 and takes precedence over MinValue( 0 ).
  Load("MinValue( 0 ); MaxValue( 10 ); UIDMin( 5:1:2 );");
  VGK::SetVariantString(Value(), "07");  // typed, not yet committed
  s->Refresh(false);
  // Compared as text: as an integer, 7 would look the same if the leading zero had been lost.
  EXPECT_STREQ(VGK::VariantToText(Value()), "07");
  EXPECT_EQ(s->GetMinValue(), 5);
  std::ostringstream os;
  s->WriteProperties(os, 0);
  // The bound is written as currently read from its cell, not as the 0 it was loaded with.
  EXPECT_NE(os.str().find("MinValue( 5 );"), std::string::npos);
}

// ------------------------------------------------------------ edit control

class Editing : public ::testing::Test {
 protected:
  void SetUp() override {
    // I, F and S point at an integer, a float and a text cell; X names row 9, which the table does
    // not have, and B is no text element.
    ASSERT_TRUE(projtest::Load(project, "Project P { Text I { UID( 5:1:1 ); } Text F { UID( 5:1:2 ); } "
                                        "Text S { UID( 5:1:3 ); } Text X { UID( 5:1:9 ); } Box B { } }"));
    VGK::CQ_NDTabelle& t = VGK::TableMapAt(project.GetDataSet(), 5);
    t.TableId = 5;
    VGK::CNDColumn c;
    c.Cells.resize(4);
    VGK::SetVariantInt(c.Cells[1], 42);
    // 2.25 is exact in binary, so it can be compared with ==, and it is a tie when shown with one
    // decimal.
    VGK::SetVariantFloat(c.Cells[2], 2.25f);
    VGK::SetVariantString(c.Cells[3], "abcdefg");
    t.SetColumn(1, c);
  }
  VGK::CNDVariant& Cell(int row) { return VGK::GetCell(project.GetDataSet(), 5, row, 1); }
  std::string Text(int row) { return VGK::VariantToText(Cell(row)); }
  // While editing: the edit text with its cursor at the published index,
  // when the cell holds the same text without the cursor, as text.
  std::string Shows(int row) {
    // Works on a copy, so taking the cursor out below leaves the edit control untouched. Failures
    // come back as a bracketed text, which the failing comparison then prints.
    std::string typed = edit.GetText();
    const std::size_t at = typed.find(VGK::CEditControl::kCursor);
    if (at == std::string::npos || at != VGK::EditCursorIndex()) return "<cursor lost: " + typed + ">";
    typed.erase(at, 1);
    if (Text(row) != typed || !VGK::IsTextType(Cell(row).Type)) return "<the cell holds " + Text(row) + ">";
    return edit.GetText();
  }
  VGK::CQ_NamedObject* Get(const char* n) { return project.FindObject(n); }
  VGK::CQ_Project project;
  VGK::CEditControl edit;
};

TEST_F(Editing, InitShowsTheValueWithTheCursor) {
  EXPECT_FALSE(edit.Init(Get("B"), 8, ""));  // not a text
  EXPECT_FALSE(edit.Init(Get("X"), 8, ""));  // no such cell
  ASSERT_TRUE(edit.Init(Get("I"), 0, ""));
  // A requested length of 0 gives the default of 16.
  EXPECT_EQ(edit.GetMaxLength(), 16);
  EXPECT_EQ(Shows(1), "42|");
  EXPECT_EQ(VGK::EditCursorIndex(), 2u);
  EXPECT_EQ(VGK::EditedTextElement(), Get("I"));
  EXPECT_FALSE(edit.Init(Get("S"), 8, ""));  // one at a time
  EXPECT_TRUE(edit.Commit());
  // During the edit the cell held text; Commit turns it back into the type it had before.
  EXPECT_EQ(Cell(1).Type, VGK::kVariantInt);
  EXPECT_EQ(VGK::VariantToInt(Cell(1)), 42);
  EXPECT_EQ(VGK::EditedTextElement(), nullptr);
  ASSERT_TRUE(edit.Init(Get("F"), 8, ""));
  EXPECT_EQ(Shows(2), "2.2|");  // one decimal, the same on every C library
}

TEST_F(Editing, CancelRestoresTheExactValue) {
  ASSERT_TRUE(edit.Init(Get("F"), 8, ""));
  // The cell now holds the text "2.27". Cancel must bring back the saved 2.25, not a number parsed
  // from the rounded "2.2".
  edit.HandleKey(0, '7');
  EXPECT_TRUE(edit.Cancel());
  EXPECT_EQ(Cell(2).Type, VGK::kVariantFloat);
  EXPECT_EQ(Cell(2).Payload.Float, 2.25f);
  EXPECT_FALSE(edit.Cancel());
}

TEST_F(Editing, KeysFollowTheCellsTypeAndTheLength) {
  struct Case {
    const char* Element;
    int Row;
    char Key;
    const char* After;
  };
  // An integer takes digits only, while a float also takes a point, even a second one.
  const Case cases[] = {{"I", 1, '5', "425|"}, {"I", 1, 'a', "42|"},   {"F", 2, '.', "2.2.|"},
                        {"F", 2, 'x', "2.2|"}, {"S", 3, 'h', "abcdefgh|"}};
  for (const Case& c : cases) {
    ASSERT_TRUE(edit.Init(Get(c.Element), 8, "")) << c.Element;
    // True means the key was handled, not that it was inserted: a filtered 'a' returns true as
    // well.
    EXPECT_TRUE(edit.HandleKey(0, c.Key));
    EXPECT_EQ(Shows(c.Row), c.After) << c.Element << " " << c.Key;
    // Ends the edit, without which the next Init would be refused, and restores the value for the
    // next case on the same element.
    edit.Cancel();
  }
  ASSERT_TRUE(edit.Init(Get("S"), 8, ""));  // seven characters and the cursor
  // With the cursor counted the text already fills the 8 places, so nothing is added, yet the call
  // succeeds.
  EXPECT_TRUE(edit.InsertText("5"));
  EXPECT_EQ(Shows(3), "abcdefg|");  // the typing path allows one more
  EXPECT_TRUE(edit.HandleKey(0, '5'));
  EXPECT_EQ(Shows(3), "abcdefg5|");
  // The cursor character and '[' are turned down with false, unlike a letter that the cell's type
  // filters out.
  EXPECT_FALSE(edit.HandleKey(0, '|'));
  EXPECT_FALSE(edit.HandleKey(0, '['));
  // "abcdefg5|" becomes "abcdefg|5", and the backspace then removes the g before the cursor.
  EXPECT_TRUE(edit.HandleKey(37, 0));  // left
  EXPECT_TRUE(edit.HandleKey(8, 0));   // backspace
  EXPECT_EQ(Shows(3), "abcdef|5");
  EXPECT_TRUE(edit.HandleKey(190, 0));  // counts as delete
  EXPECT_EQ(Shows(3), "abcdef|");
  EXPECT_TRUE(edit.HandleKey(38, 0));  // to the beginning
  EXPECT_EQ(VGK::EditCursorIndex(), 0u);
  EXPECT_TRUE(edit.HandleKey(13, 0));  // commit
  EXPECT_EQ(Text(3), "abcdef");
}

TEST_F(Editing, InsertFiltersAndNeverAddsASecondCursor) {
  // The third argument lists the characters that may be inserted, so "a1b2" leaves "12".
  ASSERT_TRUE(edit.Init(Get("S"), 16, "0123456789"));
  edit.Clear();
  EXPECT_TRUE(edit.InsertText("a1b2"));
  EXPECT_EQ(Shows(3), "12|");
  edit.Cancel();
  ASSERT_TRUE(edit.Init(Get("S"), 16, ""));
  edit.Clear();
  // The '|' is dropped; kept, it would be a second cursor in the text.
  EXPECT_TRUE(edit.InsertText("x|y"));
  EXPECT_EQ(Shows(3), "xy|");
  edit.CursorHome();
  // Inserted at the front this gives " 12 xy"; the commit drops the leading blank and keeps the
  // inner one.
  edit.InsertText(" 12 ");
  EXPECT_TRUE(edit.Commit());
  EXPECT_EQ(Text(3), "12 xy");
  ASSERT_TRUE(edit.Init(Get("I"), 16, ""));
  edit.Clear();
  edit.InsertText(" 12 ");
  EXPECT_TRUE(edit.Commit());
  EXPECT_EQ(Cell(1).Type, VGK::kVariantInt);
  // The blanks around the number do not keep the cell from becoming an integer again.
  EXPECT_EQ(VGK::VariantToInt(Cell(1)), 12);
}

}  // namespace
