// The slider's data binding (steps, clamps, knob placement, value from a
// click, the processor's arrow clicks) and the edit control on a text cell.
#include "MOSKCommon/Vgk/project/ProjectTestSupport.h"

#include <gtest/gtest.h>

// The test programs build their files together: the file-local names of
// this file stay apart from those of the others in a named namespace.
namespace slider_and_edit_test {

namespace {

using projtest::Runtime;

const char* kProject =
    "Project P {\n"
    "Dialog Dlg { }\n"
    "Slider S { Position( 100, 100, 0 ); Groesse( 200, 20, 0 ); UID( 5:1:1 ); MinValue( 0 ); MaxValue( 10 );\n"
    "  StepValue( 3 ); ButtonID( Knopf ); MinArrowID( Links ); MaxArrowID( Rechts ); }\n"
    "Box Knopf { Position( 100, 100, 0 ); Groesse( 20, 20, 0 ); Tabstop( true ); }\n"
    "Box Links { Position( 60, 100, 0 ); Groesse( 20, 20, 0 ); Tabstop( true ); }\n"
    "Box Rechts { Position( 320, 100, 0 ); Groesse( 20, 20, 0 ); Tabstop( true ); }\n"
    "Text Name { Position( 100, 300, 0 ); UID( 5:1:2 ); }\n"
    "Hierarchie { Dlg :S ::Knopf ::Links ::Rechts :Name }\n"
    "EnableMouse( true );\n"
    "}\n";

class SliderAndEdit : public ::testing::Test {
 protected:
  SliderAndEdit() : rt(kProject) {}
  void SetUp() override {
    ASSERT_TRUE(rt.Loaded);
    VGK::CQ_NDTabelle& t = VGK::TableMapAt(rt.Project.GetDataSet(), 5);
    t.TableId = 5;
    VGK::CNDColumn c;
    c.Cells.resize(3);
    VGK::SetVariantInt(c.Cells[1], 5);
    VGK::SetVariantString(c.Cells[2], "Hallo");
    t.SetColumn(1, c);
    slider = dynamic_cast<VGK::CQ_Slider*>(rt.Project.FindObject("S"));
    knob = dynamic_cast<VGK::CQ_Element*>(rt.Project.FindObject("Knopf"));
    ASSERT_NE(slider, nullptr);
  }
  VGK::CNDVariant& Value() { return VGK::GetCell(rt.Project.GetDataSet(), 5, 1, 1); }
  VGK::CNDVariant& Name() { return VGK::GetCell(rt.Project.GetDataSet(), 5, 2, 1); }
  std::string NameText() { return VGK::VariantToText(Name()); }
  // While editing: the cell holds the typed text, the edit text has the
  // cursor in it; both as one text "cell / edit text".
  std::string Editing() { return NameText() + " / " + rt.Processor.EditControl.GetText(); }

  Runtime rt;
  VGK::CQ_Slider* slider = nullptr;
  VGK::CQ_Element* knob = nullptr;
};

TEST_F(SliderAndEdit, StepsClampOnlyAtTheirOwnEnd) {
  slider->StepUp();
  EXPECT_EQ(VGK::VariantToInt(Value()), 8);
  slider->StepUp();
  EXPECT_EQ(VGK::VariantToInt(Value()), 10);
  VGK::SetVariantInt(Value(), 1);
  slider->StepDown();
  EXPECT_EQ(VGK::VariantToInt(Value()), 0);
}

TEST_F(SliderAndEdit, KnobFollowsTheClampedValue) {
  VGK::SetVariantInt(Value(), 150);
  slider->Refresh(true);
  EXPECT_EQ(VGK::VariantToInt(Value()), 10);
  EXPECT_FLOAT_EQ(knob->GetPosition().X, 280.0f);
  VGK::SetVariantInt(Value(), 5);
  slider->Refresh(false);
  EXPECT_FLOAT_EQ(knob->GetPosition().X, 190.0f);
}

TEST_F(SliderAndEdit, ClickSetsTheValueFromThePosition) {
  slider->SetFromPoint({210, 110, 0});  // (210 - 100 - 10) * 10 / 180 = 5.55
  EXPECT_EQ(VGK::VariantToInt(Value()), 5);
}

// An arrow steps once per press, whether the press comes in the frame of a
// mouse move or after the mouse came to rest on the arrow.
TEST_F(SliderAndEdit, AnArrowPressStepsOnceWithOrWithoutAMouseMove) {
  ASSERT_FALSE(rt.Processor.OpenDialog("Dlg", 0));  // no InitDialog event
  const auto click = [this](const VGK::ElementTriple& at) {
    PostFrontEndMessage(projtest::Msg(3, 1, 2));
    PostFrontEndMessage(projtest::Msg(3, 1, 1));
    rt.Frame(at);
  };
  click({330, 110, 0});  // moved onto the upper arrow and pressed
  EXPECT_EQ(VGK::VariantToInt(Value()), 8);
  rt.Frame({70, 110, 0});  // onto the lower arrow, no press
  EXPECT_EQ(VGK::VariantToInt(Value()), 8) << "a move alone";
  click({70, 110, 0});  // resting there
  EXPECT_EQ(VGK::VariantToInt(Value()), 5);
  click({70, 110, 0});
  EXPECT_EQ(VGK::VariantToInt(Value()), 2);
}

// The knob pressed after the pointer rested on it and dragged with the
// button held to where the button is let go: the value follows the pointer
// until the release and stays when the pointer moves on, whether the release
// comes over the knob or over nothing that takes the mouse. Each row starts
// where the one before left the value (5 at first).
TEST_F(SliderAndEdit, TheReleaseEndsAKnobsDragWhereverThePointerIs) {
  ASSERT_FALSE(rt.Processor.OpenDialog("Dlg", 0));
  const struct {
    const char* what;
    VGK::ElementTriple letGo;  // where the pointer is dragged and let go
    int value;                 // the value there
  } rows[] = {
      {"below the bar", {280, 200, 0}, 9},  // (280 - 100 - 10) * 10 / 180 = 9.4
      {"past the bar's end", {400, 110, 0}, 10},
      {"over the knob", {280, 110, 0}, 9},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.what);
    const int before = VGK::VariantToInt(Value());
    const VGK::BoundingBox k = knob->GetBounds();
    const VGK::ElementTriple onKnob{k.X + k.Width / 2, k.Y + k.Height / 2, 0};
    rt.Frame(onKnob);
    PostFrontEndMessage(projtest::Msg(3, 1, 2));
    rt.Frame(onKnob);  // pressed without a move
    EXPECT_EQ(VGK::VariantToInt(Value()), before) << "a press on the knob";
    rt.Frame(r.letGo);
    EXPECT_EQ(VGK::VariantToInt(Value()), r.value) << "the knob follows the pointer";
    PostFrontEndMessage(projtest::Msg(3, 1, 1));
    rt.Frame(r.letGo);
    EXPECT_EQ(VGK::LeftButtonHeld, 0);
    EXPECT_EQ(rt.Processor.DragSlider, nullptr);
    rt.Frame({120, 110, 0});
    EXPECT_EQ(VGK::VariantToInt(Value()), r.value) << "let go, the knob stays";
  }
}

TEST_F(SliderAndEdit, EditTypesIntoTheCellAndCommits) {
  VGK::CEditControl& e = rt.Processor.EditControl;
  EXPECT_FALSE(e.Init(rt.Project.FindObject("S"), 8, ""));  // no text element
  ASSERT_TRUE(e.Init(rt.Project.FindObject("Name"), 8, ""));
  EXPECT_FALSE(e.Init(rt.Project.FindObject("Name"), 8, ""));  // already editing
  EXPECT_EQ(Editing(), "Hallo / Hallo|");
  EXPECT_TRUE(e.InsertText("ab"));
  EXPECT_EQ(Editing(), "Halloab / Halloab|");
  EXPECT_TRUE(e.InsertText("xyz"));  // too long: unchanged
  EXPECT_EQ(Editing(), "Halloab / Halloab|");
  e.CursorLeft();
  e.Backspace();
  EXPECT_EQ(Editing(), "Hallob / Hallo|b");
  e.CursorHome();
  e.DeleteChar();
  EXPECT_EQ(Editing(), "allob / |allob");
  EXPECT_TRUE(e.Commit());
  EXPECT_EQ(NameText(), "allob");
  EXPECT_FALSE(e.IsActive());
}

TEST_F(SliderAndEdit, CancelRestoresAndFilterKeepsAllowedCharacters) {
  VGK::CEditControl& e = rt.Processor.EditControl;
  ASSERT_TRUE(e.Init(rt.Project.FindObject("Name"), 0, "0123456789"));
  e.Clear();
  e.InsertText("a1b2");
  EXPECT_EQ(Editing(), "12 / 12|");
  EXPECT_TRUE(e.Cancel());
  EXPECT_EQ(NameText(), "Hallo");
  EXPECT_FALSE(e.Cancel());
}

// A press of the mouse on another element ends the typing as Return does;
// one on a slider of the edited cell is the slider's, which cancels it.
TEST_F(SliderAndEdit, APressElsewhereCommitsOneOnTheEditedCellsSliderCancels) {
  ASSERT_FALSE(rt.Processor.OpenDialog("Dlg", 0));
  VGK::CEditControl& e = rt.Processor.EditControl;
  ASSERT_TRUE(e.Init(rt.Project.FindObject("Name"), 8, ""));
  e.InsertText("ab");
  PostFrontEndMessage(projtest::Msg(3, 1, 2));
  rt.Frame({330, 110, 0});  // on the slider's upper arrow
  EXPECT_FALSE(e.IsActive());
  EXPECT_EQ(NameText(), "Halloab");
  EXPECT_EQ(VGK::VariantToInt(Value()), 8) << "the press went on to the arrow";

  auto* text = dynamic_cast<VGK::CQ_Text*>(rt.Project.FindObject("Name"));
  text->SetCellAddress(VGK::CellAddress{5, 1, 1});  // the slider's cell
  ASSERT_TRUE(e.Init(text, 4, ""));
  e.InsertText("1");
  PostFrontEndMessage(projtest::Msg(3, 1, 2));
  rt.Frame({70, 110, 0});  // on the lower arrow
  EXPECT_FALSE(e.IsActive());
  EXPECT_EQ(VGK::VariantToInt(Value()), 8) << "the value from before the typing";
}

TEST_F(SliderAndEdit, SliderDoesNotOverwriteTheCellThatIsBeingEdited) {
  auto* text = dynamic_cast<VGK::CQ_Text*>(rt.Project.FindObject("Name"));
  text->SetCellAddress(VGK::CellAddress{5, 1, 1});  // the slider's cell
  ASSERT_TRUE(rt.Processor.EditControl.Init(text, 4, ""));
  rt.Processor.EditControl.InsertText("7");
  EXPECT_TRUE(rt.Processor.Update(20));
  EXPECT_STREQ(VGK::VariantToText(Value()), "57");
  EXPECT_TRUE(VGK::IsTextType(Value().Type)) << "the typing, not yet the value";
  EXPECT_TRUE(rt.Processor.EditControl.Commit());
  EXPECT_EQ(VGK::VariantToInt(Value()), 57);
  rt.Processor.Update(20);
  EXPECT_EQ(VGK::VariantToInt(Value()), 10);  // clamped again once editing ended
}

}  // namespace

}  // namespace slider_and_edit_test
