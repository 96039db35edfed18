// Elements and resources as project objects: every value that differs from
// its default survives writing and reading, bounds and hit tests, and
// children follow their parent's position.
#include "MOSKCommon/Vgk/VGK_Ressource.h"
#include "MOSKCommon/Vgk/project/ProjectTestSupport.h"

#include <gtest/gtest.h>

namespace {

// One project text with an object of each kind the round trip covers. The literal "L\xf6" "cher"
// is split because a hex escape takes in every hex digit that follows, so an unsplit c would
// become part of the character; "f\xfcr" needs no split, as r is no hex digit.
const char* kEveryClass =
    "Project Alles {\n"
    "Dialog D { Port( 2 ); UseFocus( true ); Modal( true ); Focus( K ); Alpha( 200 ); Sichtbar( false );\n"
    "  Verlauf( true ); VerlaufsRichtung( 90 ); ZweiteFarbe( 1, 2, 3 ); Schatten( true ); SchattenOffset( 1, 1, 0 );\n"
    "  SchattenAlpha( 50 ); SchattenFarbe( 9, 9, 9 ); }\n"
    "Box K { Position( 10, 20, 0 ); Filled( true ); Tabstop( true ); }\n"
    "Line L { Position( 1, 2, 0 ); EndPosition( 30, 40, 0 ); }\n"
    "Text T { UID( 3:1:4 ); String( \"Zeit f\xfcr \\\"dich\\\"\" ); Font( F ); HAlign( 2 ); VAlign( 1 ); WordWrap( true );\n"
    "  Skalieren( false ); BuchstabenSkalierung( 50, 60, 70 ); DistanzSkalierung( 80, 90, 100 ); }\n"
    "Image I { Bitmap( B ); BitmapSkalieren( false ); }\n"
    "VideoBox V { Video( Vid ); VideoSkalieren( false ); }\n"
    "Slider S { UID( 5:1:1 ); UIDMin( 5:2:1 ); UIDMax( 5:3:1 ); MinValue( 3 ); MaxValue( 9 ); StepValue( 2 );\n"
    "  ButtonID( K ); MinArrowID( L ); MaxArrowID( T ); Vertical( true ); Balken( true ); SliderActive( false ); }\n"
    "Folder Ordner { Script S1() { a; } }\n"
    "Font F { Pfad( \"f.fnt\" ); BuchstabenSkalierung( 1, 2, 3 ); }\n"
    "Bitmap B { Pfad( \"b.tga\" ); L\xf6" "cher( true ); Lochfarbe( 255, 0, 255 ); }\n"
    "Sound Snd { Pfad( \"s.wav\" ); }\n"
    "Video Vid { Pfad( \"v.avi\" ); }\n"
    "Hierarchie { D :K :L :T :I :V :S Ordner }\n"
    "RessourceHierarchie { F B Snd Vid }\n"
    "MausObjekt( K ); Fullscreen( true ); EnableLogging( false ); EnableDebugKeys( false ); WideScreenFlag( true );\n"
    "MultiDisplayFlag( false ); PCResolution( 1024, 768, 0 ); DisplaySize16x9( 1, 2, 3 ); DisplayOffset16x9( 4, 5, 6 );\n"
    "}\n";

// The two written texts are compared with each other, not with kEveryClass, because the writer
// uses its own layout. Equality alone would also hold if the first reading had dropped a value, so
// the list of lines below checks that the values really reached the first text.
TEST(ElementObjects, EveryNonDefaultValueSurvivesWritingAndReading) {
  VGK::CQ_Project p;
  vgktest::LogCapture log;
  ASSERT_TRUE(projtest::Load(p, kEveryClass));
  EXPECT_EQ(log.Count("meldet einen Scriptfehler"), 0) << log.Text;
  const std::string first = projtest::Write(p);
  VGK::CQ_Project q;
  ASSERT_TRUE(projtest::Load(q, first));
  EXPECT_EQ(projtest::Write(q), first);
  // The same capture has been running since before the first reading, so this count covers the
  // reading of the written text as well.
  EXPECT_EQ(log.Count("meldet einen Scriptfehler"), 0) << log.Text;

  for (const char* line : {"Port( 2 );", "UseFocus( true );", "Alpha( 200 );", "Sichtbar( false );", "EndPosition( 30, 40, 0 );",
                           "UID( 3:1:4 );", "Font( F );", "WordWrap( true );", "DistanzSkalierung( 80, 90, 100 );",
                           "Bitmap( B );", "Video( Vid );", "UIDMax( 5:3:1 );", "SliderActive( false );",
                           "L\xf6" "cher( true );", "Lochfarbe( 255, 0, 255 );", "MausObjekt( K );", "Fullscreen( true );",
                           "Script S1()"}) {
    // A plain substring search, so neither the order of the lines nor the object they stand in is
    // checked here.
    EXPECT_NE(first.find(line), std::string::npos) << line;
  }
  // Modal, Focus and FocusActive are written back when set, so a saved project keeps them.
  EXPECT_NE(first.find("Modal( true );"), std::string::npos);
  EXPECT_NE(first.find("Focus( K );"), std::string::npos);
  // The getters are asked on q, whose values have gone through reading, writing and reading again.
  auto* d = dynamic_cast<VGK::CQ_Dialog*>(q.FindObject("D"));
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(d->GetPort(), 2);
  auto* t = dynamic_cast<VGK::CQ_Text*>(q.FindObject("T"));
  ASSERT_NE(t, nullptr);
  // The quotes stand escaped in the project text; the getter must return them without the
  // backslashes.
  EXPECT_EQ(t->GetString(), "Zeit f\xfcr \"dich\"");
  EXPECT_EQ(q.Display.PCResolution, (VGK::ElementTriple{1024, 768, 0}));
}

TEST(ElementObjects, NewElementsWriteOnlyTheirRequiredLines) {
  // An object without a name still gets the blank after its class word. Colour and size appear
  // even though nobody set them, while the untouched position is left out.
  EXPECT_EQ(vgktest::WriteText(VGK::CQ_Box()), "Box \n{\n  Farbe( 255, 255, 255 );\n  Groesse( 20, 20, 0 );\n}\n\n");
  EXPECT_EQ(vgktest::WriteText(VGK::CQ_Line()), "Line \n{\n  Farbe( 255, 255, 255 );\n  EndPosition( 20, 20, 0 );\n}\n\n");
  // A new dialog writes Filled( true ), which a new box does not.
  EXPECT_EQ(vgktest::WriteText(VGK::CQ_Dialog()),
            "Dialog \n{\n  Farbe( 0, 0, 0 );\n  Groesse( 640, 480, 0 );\n  Filled( true );\n}\n\n");
  VGK::CQ_Box box;
  box.Reset();
  EXPECT_TRUE(box.IsFilled());  // a reset box is filled, a new one is not
}

// A width of -20 from x = 100 covers 80 to 100, and a height of 10 covers y from 100 to 110. The
// point (80, 110) is therefore a corner and still inside, while x = 101 is one past the edge.
TEST(ElementObjects, HitTestNormalisesNegativeSizesAndIncludesEdges) {
  VGK::CQ_Box box;
  box.SetPosition({100, 100, 0});
  box.SetSize({-20, 10, 0});
  EXPECT_TRUE(box.ContainsPoint({85, 105, 0}));
  EXPECT_TRUE(box.ContainsPoint({80, 110, 0}));
  EXPECT_FALSE(box.ContainsPoint({101, 105, 0}));
  VGK::BoundingBox b = box.GetBoundingBox();
  // Normalising moves X to the left edge, 100 - 20 = 80, and turns the width into 20.
  VGK::NormalizeBoundingBoxInPlace(b);
  EXPECT_FLOAT_EQ(b.X, 80);
  EXPECT_FLOAT_EQ(b.Width, 20);
}

// The colons in the hierarchy give the depth, so B hangs below A and C below B. Moving A passes
// its shift of (10, 20) down the tree: B goes from (15, 25) to (25, 45), and C from (0, 0) to (10,
// 20), not to B's position.
TEST(ElementObjects, ChildrenFollowTheirParentsPosition) {
  VGK::CQ_Project p;
  ASSERT_TRUE(projtest::Load(p, "Project P { Box A { } Box B { Position( 15, 25, 0 ); } Line C { }\n"
                                 "Hierarchie { A :B ::C } }"));
  auto* a = dynamic_cast<VGK::CQ_Element*>(p.FindObject("A"));
  auto* b = dynamic_cast<VGK::CQ_Element*>(p.FindObject("B"));
  auto* c = dynamic_cast<VGK::CQ_Line*>(p.FindObject("C"));
  a->SetPosition({10, 20, 5});
  // The third component given to SetPosition is 5, but the element reports 0.
  EXPECT_EQ(a->GetPosition(), (VGK::ElementTriple{10, 20, 0}));
  EXPECT_EQ(b->GetPosition(), (VGK::ElementTriple{25, 45, 0}));
  EXPECT_EQ(c->GetPosition(), (VGK::ElementTriple{10, 20, 0}));
  EXPECT_EQ(c->GetEndPosition(), (VGK::ElementTriple{30, 40, 0}));  // a moved line keeps its shape
}

// Load() and Play() stand inside the sound's block and must neither be reported nor disturb what
// follows. StartDialog after the block shows that reading went on, and its name is kept although
// the project has no object X.
TEST(ElementObjects, ResourceCommandsInTheTextAreSteppedOver) {
  VGK::CQ_Project p;
  vgktest::LogCapture log;
  ASSERT_TRUE(projtest::Load(p, "Project P { Sound S { Pfad( \"a.wav\" ); Load(); Play(); } StartDialog( X ); }"));
  EXPECT_EQ(log.Count("meldet einen Scriptfehler"), 0) << log.Text;
  auto* s = dynamic_cast<VGK::CQ_Sound*>(p.FindObject("S"));
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->GetPath(), "a.wav");
  EXPECT_EQ(p.GetStartDialog(), "X");
}

}  // namespace

namespace {

// The refusal does not make the loading fail: Load still answers true, and only the log line and
// the unread Alpha show it.
TEST(ElementObjects, AnimationNeedsTheProjectAndItsProcessor) {
  vgktest::LogCapture log;
  VGK::CQ_Project p;
  ASSERT_TRUE(projtest::Load(p, "Project P { Box A { Animiere( 1, Position, 1, 2, 3 ); Alpha( 7 ); } }"));
  EXPECT_EQ(log.Count(": Extraktion Animation: Habe keinen Prozessor!\n"), 1);
  // The rest of the element's block is not read after the refusal.
  EXPECT_EQ(dynamic_cast<VGK::CQ_Element*>(p.FindObject("A"))->GetAlpha(), 255);

  // Having a processor in the Runtime does not help while the project text is being read, so the
  // same refusal is logged again and the running count goes from 1 to 2.
  projtest::Runtime rt("Project P { Box A { Animiere( 1, Position, 1, 2, 3 ); Alpha( 7 ); } }");
  EXPECT_EQ(log.Count(": Extraktion Animation: Habe keinen Prozessor!\n"), 2);

  // Joined to a processor (as a script reaches it), the animation starts and reading goes on.
  auto* a = dynamic_cast<VGK::CQ_Element*>(rt.Project.FindObject("A"));
  VGK::CQ_Tokenizer::ResetOnceForTests();
  VGK::TokenVector t = VGK::CQ_Tokenizer(1).TokenizeText("Animiere( 1, Position, 1, 2, 3 ); Alpha( 7 );");
  // The reader works on pointers into t, so the vector must stay alive and unchanged during the
  // call. The commands are handed over bare, without a surrounding block, and the end pointer lies
  // one past the last token.
  VGK::ExtractUntilEnd(*a, t, t.data(), t.data() + t.size(), nullptr);
  EXPECT_EQ(a->GetAlpha(), 7);
  // Still the two refusals from the loadings above, so the direct reading added none.
  EXPECT_EQ(log.Count("Extraktion Animation"), 2);
  EXPECT_EQ(rt.Processor.Animators.size(), 1u);
}

}  // namespace
