// Element behaviour: default writing per class, positions moving the
// hierarchy (also through a cycle), hit tests, animations stepped by the
// processor, the dialog's settings and the video box's list mode.
#include "MOSKCommon/Vgk/VGK_Animator.h"
#include "MOSKCommon/Vgk/VGK_NDTabelle.h"
#include "MOSKCommon/Vgk/VGK_Ressource.h"
#include "MOSKCommon/Vgk/project/ProjectTestSupport.h"
#include "platform/Time.h"

#include <gtest/gtest.h>

#include <memory>
#include <sstream>

namespace {

using projtest::Runtime;
using VGK::ElementTriple;

// Returns the property lines alone, at depth 0 and without the class and name around them, so that
// lines can be counted and whole texts compared.
std::string Written(const VGK::CQ_NamedObject& o) {
  std::ostringstream os;
  o.WriteProperties(os, 0);
  return os.str();
}

// A statement tokenized as a script's text would be (the run's one pass re-armed).
VGK::TokenVector Tokens(const std::string& text) {
  // Unlike vgktest::Tokenize this helper registers no class words; each test that calls it has
  // loaded a project before.
  VGK::CQ_Tokenizer::ResetOnceForTests();
  VGK::CQ_Tokenizer tokenizer(1);
  return tokenizer.TokenizeText(text);
}

std::size_t Lines(const std::string& s) { return static_cast<std::size_t>(std::count(s.begin(), s.end(), '\n')); }

// ------------------------------------------------------------ default text

TEST(ElementDefaults, EachClassWritesOnlyItsRequiredLines) {
  VGK::RegisterFrontEndClasses();
  struct Case {
    std::unique_ptr<VGK::CQ_NamedObject> Object;
    std::vector<std::string> Expected;
  };
  // A plain array, because the unique_ptr makes Case move-only and a vector would have to copy its
  // initializer list. An expected entry may be just the start of a line, such as "Farbe(", where
  // the values do not matter.
  Case cases[] = {
      {std::make_unique<VGK::CQ_Line>(), {"Farbe( 255, 255, 255 );", "EndPosition( 20, 20, 0 );"}},
      {std::make_unique<VGK::CQ_Box>(), {"Farbe( 255, 255, 255 );", "Groesse( 20, 20, 0 );"}},
      {std::make_unique<VGK::CQ_Text>(), {"Farbe(", "Groesse(", "Font(  );"}},
      {std::make_unique<VGK::CQ_Image>(), {"Farbe(", "Groesse(", "BitmapSkalieren( true );"}},
      {std::make_unique<VGK::CQ_VideoBox>(), {"Farbe(", "Groesse(", "VideoSkalieren( true );"}},
      {std::make_unique<VGK::CQ_Slider>(), {"Farbe(", "Groesse("}},
      {std::make_unique<VGK::CQ_Dialog>(), {"Farbe( 0, 0, 0 );", "Groesse( 640, 480, 0 );", "Filled( true );"}},
  };
  for (Case& c : cases) {
    const std::string text = Written(*c.Object);
    // The count catches a property written in addition, which the search below would not notice.
    // Together they fix the set of lines.
    EXPECT_EQ(Lines(text), c.Expected.size()) << c.Object->GetClassName() << ":\n" << text;
    for (const std::string& e : c.Expected)
      EXPECT_NE(text.find(e), std::string::npos) << c.Object->GetClassName() << " lacks " << e << ":\n" << text;
  }
}

TEST(ElementDefaults, ResetBoxIsFilledAndResetDialogIsABlackPage) {
  VGK::CQ_Box box;
  // The constructor and Reset() do not give the same state: a new box is hollow, a reset one is
  // filled.
  EXPECT_FALSE(box.IsFilled());
  box.Reset();
  EXPECT_TRUE(box.IsFilled());
  VGK::CQ_Dialog dialog;
  // Each value is first moved away from its default, so a Reset() that skipped one would show.
  dialog.SetColor({1, 2, 3});
  dialog.SetSize({5, 5, 0});
  dialog.SetModal(1);
  dialog.SetPort(2);
  dialog.Reset();
  EXPECT_EQ(dialog.GetColor(), (ElementTriple{0, 0, 0}));
  EXPECT_EQ(dialog.GetSize(), (ElementTriple{640, 480, 0}));
  EXPECT_TRUE(dialog.IsFilled());
  EXPECT_FALSE(dialog.IsModal());
  EXPECT_EQ(dialog.GetPort(), 0);
}

TEST(ElementDefaults, DialogKeepsModalFocusAndPortInItsText) {
  VGK::CQ_Project project;
  ASSERT_TRUE(projtest::Load(project,
                             "Project P { Dialog D { Modal( true ); Port( 2 ); Focus( Knopf ); FocusActive( true ); "
                             "UseFocus( true ); } Hierarchie { D } }"));
  // The focus is kept as a bare name: no object in this project is called Knopf, and the name must
  // still survive being saved and loaded.
  auto* d = dynamic_cast<VGK::CQ_Dialog*>(project.FindObject("D"));
  ASSERT_NE(d, nullptr);
  EXPECT_TRUE(d->IsModal());
  const std::string text = Written(*d);
  for (const char* line : {"Port( 2 );", "Focus( Knopf );", "UseFocus( true );", "FocusActive( true );", "Modal( true );"})
    EXPECT_NE(text.find(line), std::string::npos) << line << "\n" << text;
  // Written and read again, the dialog is the same.
  VGK::CQ_Project again;
  const std::string saved = projtest::Write(project);
  ASSERT_TRUE(projtest::Load(again, saved)) << saved;
  auto* d2 = dynamic_cast<VGK::CQ_Dialog*>(again.FindObject("D"));
  ASSERT_NE(d2, nullptr) << saved;
  EXPECT_TRUE(d2->IsModal());
  EXPECT_EQ(d2->GetFocusName(), "Knopf");
  EXPECT_EQ(Written(*d2), text);
}

// ------------------------------------------------------------- positions

const char* kTree =
    "Project P {\n"
    " Dialog D { }\n"
    " Box A { }\n Box B { Position( 15, 25, 0 ); }\n Line L { }\n Box C { Position( 1, 1, 0 ); }\n"
    " Hierarchie { D :A ::B ::L :C }\n"
    "}\n";

TEST(ElementPositions, ParentMovesItsChildrenOnce) {
  VGK::CQ_Project project;
  // The number of colons gives the depth: A and C lie below D, B and L below A.
  ASSERT_TRUE(projtest::Load(project, kTree));
  auto* a = dynamic_cast<VGK::CQ_Element*>(project.FindObject("A"));
  auto* b = dynamic_cast<VGK::CQ_Element*>(project.FindObject("B"));
  auto* line = dynamic_cast<VGK::CQ_Line*>(project.FindObject("L"));
  ASSERT_TRUE(a && b && line);
  // A starts at 0, 0, so the children shift by 10, 20: B goes from 15, 25 to 25, 45. The depth
  // value 5 is dropped, as positions are held with Z at 0.
  a->SetPosition({10, 20, 5});
  EXPECT_EQ(a->GetPosition(), (ElementTriple{10, 20, 0}));
  EXPECT_EQ(b->GetPosition(), (ElementTriple{25, 45, 0}));
  // A child line keeps its shape.
  EXPECT_EQ(line->GetPosition(), (ElementTriple{10, 20, 0}));
  EXPECT_EQ(line->GetEndPosition(), (ElementTriple{30, 40, 0}));
  // The same position again moves nothing.
  a->SetPosition({10, 20, 0});
  EXPECT_EQ(b->GetPosition(), (ElementTriple{25, 45, 0}));
}

TEST(ElementPositions, CycleInTheHierarchyMovesEachElementOnce) {
  VGK::CQ_Project project;
  ASSERT_TRUE(projtest::Load(project, kTree));
  project.Hierarchie["B"].Children = {"A", "C"};  // A -> B -> A, and C twice
  auto* a = dynamic_cast<VGK::CQ_Element*>(project.FindObject("A"));
  auto* b = dynamic_cast<VGK::CQ_Element*>(project.FindObject("B"));
  auto* c = dynamic_cast<VGK::CQ_Element*>(project.FindObject("C"));
  // Everything shifts by 100 in X. If the walk followed the cycle back to A, it would move A a
  // second time or never end; C, now reachable through D and through B, must arrive at 101 and not
  // at 201.
  a->SetPosition({100, 0, 0});
  EXPECT_EQ(a->GetPosition(), (ElementTriple{100, 0, 0}));
  EXPECT_EQ(b->GetPosition(), (ElementTriple{115, 25, 0}));
  EXPECT_EQ(c->GetPosition(), (ElementTriple{101, 1, 0}));
  std::vector<VGK::CQ_Element*> below;
  a->CollectDescendants(below);
  EXPECT_EQ(below.size(), 3u);  // B, L, C: never A itself
  EXPECT_EQ(std::count(below.begin(), below.end(), a), 0);
}

TEST(ElementPositions, PositionKeywordsMoveByWhatTheyName) {
  struct Case {
    const char* Statement;
    ElementTriple Parent, Child;
  };
  // A starts at 30, 40 and B at 15, 65, and B shifts by what A really moved. PositionX( 100 )
  // moves both by 70, so B gets 85; PositionY( 10 ) moves both by -30, so B gets 35. The values
  // for the axis that a keyword does not name, such as the 99, are ignored.
  const Case cases[] = {
      {"PositionX( 100, 0, 0 );", {100, 40, 0}, {85, 65, 0}},
      {"PositionY( 0, 10, 0 );", {30, 10, 0}, {15, 35, 0}},
      {"MoveDeltaX( 5, 99, 0 );", {35, 40, 0}, {20, 65, 0}},
      {"MoveDelta( 1, 2, 0 );", {31, 42, 0}, {16, 67, 0}},
  };
  for (const Case& c : cases) {
    VGK::CQ_Project project;
    const std::string text = std::string("Project P { Dialog D { } Box A { Position( 30, 40, 0 ); } Box B { ") +
                             "Position( 15, 65, 0 ); } Hierarchie { D :A ::B } }";
    // Positions in the text are absolute: B stays at 15, 65 although its parent lies at 30, 40.
    ASSERT_TRUE(projtest::Load(project, text));
    auto* a = dynamic_cast<VGK::CQ_Element*>(project.FindObject("A"));
    // The statement as a script hands it to the element.
    VGK::TokenVector tokens = Tokens(c.Statement);
    VGK::TokenPos p = tokens.data();
    a->Extract(tokens, p, tokens.data() + tokens.size(), nullptr);
    EXPECT_EQ(a->GetPosition(), c.Parent) << c.Statement;
    EXPECT_EQ(dynamic_cast<VGK::CQ_Element*>(project.FindObject("B"))->GetPosition(), c.Child) << c.Statement;
  }
}

TEST(ElementBounds, HitTestsNormaliseAndIncludeEdges) {
  VGK::CQ_Box box;
  box.SetPosition({100, 100, 0});
  // A negative size stretches the box to the left, so it covers X 80 to 100 and Y 100 to 110.
  // Points on the edge count as inside, and a point with another Z does not.
  box.SetSize({-20, 10, 0});
  struct Case {
    ElementTriple P;
    bool In;
  };
  const Case cases[] = {{{85, 105, 0}, true}, {{80, 100, 0}, true}, {{100, 110, 0}, true},
                        {{79.9f, 105, 0}, false}, {{101, 105, 0}, false}, {{90, 105, 1}, false}};
  for (const Case& c : cases) EXPECT_EQ(box.ContainsPoint(c.P), c.In) << c.P.X << "," << c.P.Y << "," << c.P.Z;
  // The argument is a start and a size. The first area is exactly the normalised box; the second
  // starts at 81 and so leaves out the strip at the left edge.
  EXPECT_TRUE(box.IsInsideBox({80, 100, 0, 20, 10, 0}));
  EXPECT_FALSE(box.IsInsideBox({81, 100, 0, 20, 10, 0}));
  VGK::CQ_Line line;
  line.SetPosition({0, 0, 0});
  line.SetEndPosition({20, 20, 0});
  // MoveBy() shifts both ends of a line, while SetPosition() sets only the start and so changes
  // its shape.
  line.MoveBy({5, 5, 0});
  EXPECT_EQ(line.GetEndPosition(), (ElementTriple{25, 25, 0}));
  line.SetPosition({0, 0, 0});
  EXPECT_EQ(line.GetEndPosition(), (ElementTriple{25, 25, 0}));
}

TEST(ElementAssign, CopiesOnlyWhatBothClassesHave) {
  VGK::CQ_Line line;
  line.SetColor({1, 2, 3});
  line.SetEndPosition({9, 9, 0});
  VGK::CQ_Box box;
  box.SetSize({7, 8, 0});
  // Both classes have a colour, so it is taken over. A line has an end position and no size, so
  // the box keeps its own. A source that is no element changes nothing.
  box.Assign(&line);
  EXPECT_EQ(box.GetColor(), (ElementTriple{1, 2, 3}));
  EXPECT_EQ(box.GetSize(), (ElementTriple{7, 8, 0}));
  VGK::CQ_Font notAnElement;
  box.Assign(&notAnElement);
  EXPECT_EQ(box.GetColor(), (ElementTriple{1, 2, 3}));
}

// ------------------------------------------------------------- animators

class Animation : public ::testing::Test {
 protected:
  Animation()
      : rt("Project P { Dialog D { } Box A { Position( 50, 50, 0 ); Alpha( 0 ); } Box B { Position( 60, 70, 0 ); }"
           " Line L { } Text T { } Hierarchie { D :A ::B ::L :T } }") {}
  void SetUp() override { ASSERT_TRUE(rt.Loaded); }
  // Gives null for an unknown name or an object that is no element. The tests use the result
  // unchecked, so they may ask only for names in the project text above.
  VGK::CQ_Element* Get(const char* name) { return dynamic_cast<VGK::CQ_Element*>(rt.Project.FindObject(name)); }
  // Hands a statement to the element as a script would.
  void Run(const char* name, const std::string& statement) {
    tokens_ = Tokens(statement);
    VGK::TokenPos p = tokens_.data();
    Get(name)->Extract(tokens_, p, tokens_.data() + tokens_.size(), nullptr);
  }
  // Frame times are in milliseconds, while the durations in the statements are in seconds.
  void Frames(int n, int ms) {
    for (int i = 0; i < n; ++i) rt.Processor.Update(ms);
  }
  Runtime rt;
  VGK::TokenVector tokens_;
};

TEST_F(Animation, AlphaRisesInEqualStepsAndEndsExactly) {
  Run("A", "Animiere( 1, Alpha, 100 );");
  ASSERT_EQ(rt.Processor.Animators.size(), 1u);
  std::vector<int> seen;
  for (int i = 0; i < 4; ++i) {
    // A quarter of the one-second duration passes in each step, so alpha rises from 0 by 25. The
    // step that reaches 100 also removes the animator.
    rt.Processor.Update(250);
    seen.push_back(Get("A")->GetAlpha());
  }
  EXPECT_EQ(seen, (std::vector<int>{25, 50, 75, 100}));
  EXPECT_TRUE(rt.Processor.Animators.empty());
}

TEST(AnimatorMaths, IntTruncatesTowardZeroAndDurationDefaults) {
  struct Case {
    int End;
    float Duration, Step;
    int Expected;
  };
  // A quarter of 5 is 1.25 and becomes 1; a quarter of -5 becomes -1, not -2. A duration of zero
  // or less counts as one second, so half a second gives 50 of 100.
  const Case cases[] = {{5, 1, 0.25f, 1}, {-5, 1, 0.25f, -1}, {100, 0, 0.5f, 50}, {100, -3, 0.5f, 50}};
  for (const Case& c : cases) {
    int field = 0;
    VGK::anim::exclusive_linear_animator<int> a(&field, c.End, c.Duration, false);
    float dt = c.Step;
    EXPECT_TRUE(a.Update(dt));
    EXPECT_EQ(field, c.Expected) << c.End << " over " << c.Duration;
  }
  int field = 10;
  VGK::anim::exclusive_linear_animator<int> big(&field, 7, 1, false);
  float dt = 5.0f;  // far past the end: one step, the exact end value
  // Update() returns false with the step that finishes the animation and true while it has further
  // to go.
  EXPECT_FALSE(big.Update(dt));
  EXPECT_EQ(field, 7);
}

TEST_F(Animation, DeltaPositionCarriesTheDescendants) {
  Run("A", "AnimiereDelta( 0.5, Position, 10, 0, 0 );");
  EXPECT_EQ(rt.Processor.Animators.size(), 3u);  // A, B and the line's start
  // Two frames make up the half second; the third shows that nothing runs on past the end.
  Frames(3, 250);
  EXPECT_EQ(Get("A")->GetPosition(), (ElementTriple{60, 50, 0}));
  EXPECT_EQ(Get("B")->GetPosition(), (ElementTriple{70, 70, 0}));
  EXPECT_EQ(Get("L")->GetPosition(), (ElementTriple{10, 0, 0}));
  EXPECT_TRUE(rt.Processor.Animators.empty());
}

TEST_F(Animation, SecondAnimationReplacesTheFirstFromTheValueReached) {
  Run("A", "Animiere( 1, Alpha, 100 );");
  rt.Processor.Update(500);
  EXPECT_EQ(Get("A")->GetAlpha(), 50);
  // The second animation starts from the 50 reached, not from 100 or the original 0, so half its
  // time leads to 25. It takes the place of the first: two animators on one field would overwrite
  // each other in each frame.
  Run("A", "Animiere( 1, Alpha, 0 );");
  EXPECT_EQ(rt.Processor.Animators.size(), 1u);
  rt.Processor.Update(500);
  EXPECT_EQ(Get("A")->GetAlpha(), 25);
}

TEST_F(Animation, SubclassFieldsAnimateAndOthersAreRefused) {
  // The scaling keeps all three values, while for the end position and the size the third value, 5
  // or 9, is dropped. The delta counts from the line's default end: 20 + 10 = 30.
  Run("T", "Animiere( 1, DistanzSkalierung, 200, 100, 100 );");
  Run("L", "AnimiereDelta( 1, EndPosition, 10, 10, 5 );");
  Run("T", "Animiere( 1, Groesse, 40, 40, 9 );");
  EXPECT_EQ(rt.Processor.Animators.size(), 3u);
  Frames(1, 1000);
  auto* text = dynamic_cast<VGK::CQ_Text*>(Get("T"));
  EXPECT_EQ(text->GetSpacingScaling(), (ElementTriple{200, 100, 100}));
  EXPECT_EQ(text->GetSize(), (ElementTriple{40, 40, 0}));
  EXPECT_EQ(dynamic_cast<VGK::CQ_Line*>(Get("L"))->GetEndPosition(), (ElementTriple{30, 30, 0}));
  // Capture starts only after the valid statements, and their animators have ended by now, so an
  // empty list below means that both new ones were refused.
  vgktest::LogCapture log;
  Run("A", "Animiere( 1, Sichtbar, true );");
  Run("B", "Animiere( 1, EndPosition, 1, 1, 1 );");  // a box has no end
  EXPECT_TRUE(rt.Processor.Animators.empty());
  EXPECT_TRUE(log.Contains("Animierbare Eigenschaft")) << log.Text;
}

TEST_F(Animation, MissingBracketDropsTheAnimator) {
  Run("A", "Animiere( 1, Alpha, 100 ;");
  EXPECT_TRUE(rt.Processor.Animators.empty());
  // The bracket is there, but the closing semicolon is not: an animation is kept only if its
  // statement is complete.
  Run("A", "Animiere( 1, Alpha, 100 )");
  EXPECT_TRUE(rt.Processor.Animators.empty());
}

TEST_F(Animation, DeletingTheElementOrResettingTheProcessorDropsItsAnimators) {
  Run("A", "Animiere( 1, Alpha, 100 );");
  Run("T", "Animiere( 1, Alpha, 100 );");
  ASSERT_EQ(rt.Processor.Animators.size(), 2u);
  // An animator writes straight into a field of its element, so it must go together with the
  // element. The one on T stays.
  rt.Project.DeleteObject("A");
  EXPECT_EQ(rt.Processor.Animators.size(), 1u);
  rt.Processor.Update(100);  // would write into the deleted element
  rt.Processor.Reset();
  EXPECT_TRUE(rt.Processor.Animators.empty());
}

// ------------------------------------------------------------- video list

class VideoList : public ::testing::Test {
 protected:
  // The UID points to table 10, column 1, row 5, which is where the list of V begins. Ohne has no
  // UID and so no cell to read names from.
  VideoList() : rt("Project P { Dialog D { } VideoBox V { UID( 10:1:5 ); Video( Erster ); } VideoBox Ohne { } "
                   "Hierarchie { D :V :Ohne } }") {}
  static DWORD Clock() { return now; }
  void SetUp() override {
    ASSERT_TRUE(rt.Loaded);
    // Taken by reference, so that the column goes into the project's own data set. Rows 5 to 7 get
    // the names Film5 to Film7.
    VGK::CQ_NDTabelle& t = VGK::TableMapAt(rt.Project.GetDataSet(), 10);
    t.TableId = 10;
    VGK::CNDColumn c;
    c.Cells.resize(8);
    for (int row = 5; row < 8; ++row) VGK::SetVariantString(c.Cells[row], ("Film" + std::to_string(row)).c_str());
    t.SetColumn(1, c);
    box = dynamic_cast<VGK::CQ_VideoBox*>(rt.Project.FindObject("V"));
    ASSERT_NE(box, nullptr);
    plat::SetTickSourceForTest(&Clock);
  }
  // The tick source is set for the whole process, so it must be put back or later tests would run
  // on the stopped clock.
  void TearDown() override { plat::SetTickSourceForTest(nullptr); }
  Runtime rt;
  VGK::CQ_VideoBox* box = nullptr;
  // Static because the clock hook is a plain function pointer. It is not reset between tests, so
  // they should rely on differences and not on its absolute value.
  static inline DWORD now = 1000;
};

TEST_F(VideoList, NamesComeFromTheRowsInTurn) {
  // The arguments are the first index and the count. The load fails, yet list mode stays on and
  // the name from the first row is already set.
  EXPECT_FALSE(box->VideoLoadList(0, 3));  // "Erster" names no video resource
  EXPECT_TRUE(box->IsListMode());
  std::vector<std::string> names{box->GetVideo()};
  for (int i = 0; i < 3; ++i) {
    // Each call goes one row down from the UID's row, and after the third entry the list starts
    // again at Film5.
    box->VideoLoadNext();
    names.push_back(box->GetVideo());
  }
  EXPECT_EQ(names, (std::vector<std::string>{"Film5", "Film6", "Film7", "Film5"}));
}

TEST_F(VideoList, WithoutCellOrCountListModeStaysOff) {
  auto* other = dynamic_cast<VGK::CQ_VideoBox*>(rt.Project.FindObject("Ohne"));
  // Two things keep list mode off: an element without a cell, and a count of zero or less. In both
  // cases the call fails, and V keeps the video name from its text.
  EXPECT_FALSE(other->VideoLoadList(0, 3));
  EXPECT_FALSE(other->IsListMode());
  EXPECT_FALSE(box->VideoLoadList(0, 0));
  EXPECT_FALSE(box->IsListMode());
  EXPECT_FALSE(box->VideoLoadList(0, -2));
  EXPECT_FALSE(box->IsListMode());
  EXPECT_EQ(box->GetVideo(), "Erster");
}

TEST_F(VideoList, AListVideoThatFailsIsTriedAgainOnlyEverySecond) {
  // A video resource whose file does not exist: every load fails.
  rt.Project.Objects["Film5"] = new VGK::CQ_Video();
  // The other entries need a resource too, because a failed load moves the list on to the next
  // name.
  for (const char* n : {"Film6", "Film7"}) rt.Project.Objects[n] = new VGK::CQ_Video();
  box->SetVideo("Film5");
  box->VideoLoadList(0, 3);
  // Makes sure the name was resolved, so that what fails below is loading the file and not finding
  // the resource.
  ASSERT_NE(box->GetVideoObject(), nullptr);
  const int first = box->GetListIndex();
  // Asking for a frame triggers the load. It fails, and the list index moves on.
  box->GetFrameTexture();
  const int afterTry = box->GetListIndex();
  EXPECT_NE(afterTry, first);
  for (int i = 0; i < 5; ++i) {
    // Five steps make 500 ms, still within the second, so the index must stay. The 600 ms added
    // after the loop bring it to 1100 ms, and the next request tries again.
    now += 100;
    box->GetFrameTexture();
  }
  EXPECT_EQ(box->GetListIndex(), afterTry) << "retried within the second";
  now += 600;
  box->GetFrameTexture();
  EXPECT_NE(box->GetListIndex(), afterTry);
}

TEST_F(VideoList, CommandsInTheTextRunAndACopyHasNoVideo) {
  VGK::TokenVector tokens = Tokens("VideoLoadList( 1, 3, false );");
  VGK::TokenPos p = tokens.data();
  VGK::TokenPos end = tokens.data() + tokens.size();
  // Returning the end means that the whole statement was consumed. Index 1 selects the second row
  // of the list, row 6, hence Film6.
  EXPECT_EQ(box->Extract(tokens, p, end, nullptr), end);
  EXPECT_TRUE(box->IsListMode());
  EXPECT_EQ(box->GetVideo(), "Film6");
  // The caller owns the clone, so it goes into a unique_ptr. It starts without a video object and
  // counts as not loaded.
  std::unique_ptr<VGK::CQ_VideoBox> copy(box->Clone());
  EXPECT_EQ(copy->GetVideoObject(), nullptr);
  EXPECT_FALSE(copy->IsLoaded());
  tokens = Tokens("VideoUnload( );");
  // The assignment replaced the tokens, so the old position and end no longer point into the
  // vector and both are taken anew.
  p = tokens.data();
  EXPECT_EQ(box->Extract(tokens, p, tokens.data() + tokens.size(), nullptr), tokens.data() + tokens.size());
  EXPECT_EQ(box->GetVideoObject(), nullptr);
}

}  // namespace
