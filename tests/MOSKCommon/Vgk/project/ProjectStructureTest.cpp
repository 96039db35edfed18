// The project's hierarchies, event mappings, settings, ids and the name
// operations (rename, delete, add) and its list of open dialogs.
#include "MOSKCommon/Vgk/project/ProjectTestSupport.h"

#include <gtest/gtest.h>

namespace {

using VGK::CQ_Project;
using VGK::EventCode;
using Names = std::vector<std::string>;

// Each leading colon is one level of depth: A and E hang directly under the project P, B and D
// under A, C under B. The tests below rely on exactly this tree.
const char* kFive = "Project P { Box A { } Box B { } Box C { } Box D { } Box E { }\n"
                    "Hierarchie {\nA\n:B\n::C\n:D\nE\n} }";

TEST(ProjectHierarchy, ColonsGiveTheDepth) {
  CQ_Project p;
  ASSERT_TRUE(projtest::Load(p, kFive));
  EXPECT_EQ(p.GetHierarchyChildren("P"), (Names{"A", "E"}));
  EXPECT_EQ(p.GetHierarchyChildren("A"), (Names{"B", "D"}));
  EXPECT_EQ(p.GetHierarchyChildren("B"), (Names{"C"}));
  EXPECT_EQ(p.GetParent("C"), "B");
  EXPECT_EQ(p.GetNextSibling("B"), "D");
  EXPECT_EQ(p.GetNextSibling("D"), "");
  // A has the sibling E, yet its first child B is the answer: children go before siblings.
  EXPECT_EQ(p.GetAnyNext("A"), "B");
  EXPECT_EQ(p.GetAnyNext("D"), "B");  // last child wraps to the first
  EXPECT_EQ(p.GetAnyNext("C"), "C");  // only child: its parent's first child
  std::vector<VGK::CQ_NamedObject*> below;
  p.CollectHierarchyDescendants("A", below);
  // The order is depth first: C, the child of B, comes before B's sibling D.
  ASSERT_EQ(below.size(), 3u);
  EXPECT_EQ(below[0]->GetName(), "B");
  EXPECT_EQ(below[1]->GetName(), "C");
  EXPECT_EQ(below[2]->GetName(), "D");
}

TEST(ProjectHierarchy, MoveObjectMovesAChildAndRefusesWhatWouldBreakTheTree) {
  // Line is text the log must contain after the call; the refused rows each name their own
  // message.
  const struct {
    const char* Child;
    const char* Parent;
    bool Moved;
    const char* Line;
  } cases[] = {
      {"C", "E", true, ""},
      {"B", "E", true, ""},  // with its own child C
      {"C", "", false, "MoveObject: idParent ist nix!\n"},
      {"C", "X", false, "// FEHLER: GEW\xdcNSCHTES PARENT NICHT IN MAP HIERARCHIE GEFUNDEN!\n"},
      {"A", "C", false, "kann nicht unter sich selbst liegen"},
  };
  for (const auto& c : cases) {
    // Loaded afresh for each row, so a move in one row cannot change the tree the next one starts
    // from.
    CQ_Project p;
    ASSERT_TRUE(projtest::Load(p, kFive));
    vgktest::LogCapture log;
    EXPECT_EQ(CQ_Project::MoveObject(p.Hierarchie, c.Child, c.Parent), c.Moved) << c.Child;
    EXPECT_TRUE(log.Contains(c.Line)) << c.Child << "\n" << log.Text;
    if (c.Moved) {
      EXPECT_EQ(p.GetParent(c.Child), c.Parent);
      // The moved child is appended as the last child of its new parent.
      EXPECT_EQ(p.GetHierarchyChildren(c.Parent).back(), c.Child);
      // No other node may still list the child, otherwise it would hang in two places at once.
      for (const auto& [name, node] : p.Hierarchie) {
        if (name == c.Parent) continue;
        for (const std::string& child : node.Children) EXPECT_NE(child, c.Child) << name;
      }
    } else {
      // A refused move leaves the child lists as they were. Putting A under C would close a ring,
      // since C already lies below A through B.
      EXPECT_EQ(p.GetHierarchyChildren("A"), (Names{"B", "D"}));
      EXPECT_EQ(p.GetHierarchyChildren("B"), (Names{"C"}));
    }
  }
}

TEST(ProjectHierarchy, FirstLineWithTwoColonsHangsUnderTheEmptyName) {
  CQ_Project p;
  ASSERT_TRUE(projtest::Load(p, "Project P { Box A { } Hierarchie { ::A } }"));
  // The empty answer alone would not show that a node with the empty name exists, so the map
  // itself is checked next.
  EXPECT_EQ(p.GetParentName("A"), "");
  ASSERT_TRUE(p.Hierarchie.count(""));
  EXPECT_EQ(p.Hierarchie.at("").Children, (Names{"A"}));
}

TEST(ProjectHierarchy, WrittenLinesReadBackTheSameTree) {
  CQ_Project p;
  ASSERT_TRUE(projtest::Load(p, kFive));
  const std::string text = projtest::Write(p);
  // The written form keeps one colon per level behind a fixed indent of four spaces.
  EXPECT_NE(text.find("    A\n    :B\n    ::C\n    :D\n    E\n"), std::string::npos) << text;
  CQ_Project q;
  ASSERT_TRUE(projtest::Load(q, text));
  EXPECT_EQ(projtest::Write(q), text);
}

TEST(ProjectMapEvent, LaterMappingOfAKeyWinsAndNumbersAreBytes) {
  CQ_Project p;
  ASSERT_TRUE(projtest::Load(p, "Project P { MapEvent((2,9,2),(2,3,2)); MapEvent((2,9,2),(2,4,2));\n"
                                 "MapEvent((300,x,1),(1,1,1)); }"));
  // Three statements leave two entries, because the first two share the key (2,9,2).
  ASSERT_EQ(p.MapEvent.size(), 2u);
  EXPECT_EQ(p.MapEvent.at(EventCode{2, 9, 2}), (EventCode{2, 4, 2}));
  // 300 does not fit a byte and wraps to 300 - 256 = 44; the word x, which is no number, reads as
  // 0.
  EXPECT_EQ(p.MapEvent.at(EventCode{44, 0, 1}), (EventCode{1, 1, 1}));
  EXPECT_NE(projtest::Write(p).find("  MapEvent((2,9,2),(2,4,2));\n"), std::string::npos);
}

TEST(ProjectSettings, OldResolutionWordReadsAndWritesAsResolution) {
  CQ_Project p;
  // The old word is matched with its umlaut as the single byte f6; the s after it is no hex digit,
  // so the escape ends there.
  ASSERT_TRUE(projtest::Load(p, "Project P { Aufl\xf6sung( 800, 600, 0 ); EnableMouse( true ); stdTable( 3:2:1 ); }"));
  EXPECT_EQ(p.Display.Resolution, (VGK::ElementTriple{800, 600, 0}));
  EXPECT_EQ(p.EnableMouse, 1);
  // 3:2:1 is read in the order table, column, row.
  EXPECT_EQ(p.stdTable.Table, 3);
  EXPECT_EQ(p.stdTable.Column, 2);
  EXPECT_EQ(p.stdTable.Row, 1);
  const std::string text = projtest::Write(p);
  EXPECT_NE(text.find("  Resolution( 800, 600, 0 );\n"), std::string::npos);
  EXPECT_EQ(text.find("Aufl\xf6sung"), std::string::npos);
}

TEST(ProjectIds, AllocateFillsGapsAfterARebuild) {
  CQ_Project p;
  ASSERT_TRUE(projtest::Load(p, "Project P { Box 1::A { } Box 2::B { } Hierarchie { 1::A 2::B } }"));
  // The number before the two colons is the id. 1 and 2 are taken by A and B, so the name gets 3,
  // but no object is stored under it.
  EXPECT_EQ(p.MakeUniqueName("N"), "3::N");
  p.DeleteObject("1::A");
  // Deleting 1::A leaves 1 as the lowest gap. The next call has to pass over 2, which 2::B still
  // holds.
  EXPECT_EQ(p.AllocateID(), 1);
  EXPECT_EQ(p.AllocateID(), 3);  // the 3 of the unused unique name is free again after the rebuild
}

TEST(ProjectNames, RenameUpdatesMapsHierarchyAndSettings) {
  CQ_Project p;
  ASSERT_TRUE(projtest::Load(p, "Project P { Dialog D { } Box K { } Hierarchie { D :K } StartDialog( D ); }"));
  // Re-armed before the rename, and again before the invalid name further down, as Load does
  // before each read.
  VGK::CQ_Tokenizer::ResetOnceForTests();
  vgktest::LogCapture log;
  EXPECT_TRUE(p.RenameObject(p.FindObject("D"), "Seite"));
  EXPECT_EQ(p.GetStartDialog(), "Seite");
  EXPECT_EQ(p.GetParent("K"), "Seite");
  EXPECT_EQ(p.GetHierarchyChildren("P"), (Names{"Seite"}));
  ASSERT_NE(p.FindObject("Seite"), nullptr);
  EXPECT_EQ(p.FindObject("Seite")->GetName(), "Seite");
  // Cleared so that the check sees only what renaming K to its own name logs: that is refused, but
  // silently.
  log.Text.clear();
  EXPECT_FALSE(p.RenameObject(p.FindObject("K"), "K"));
  EXPECT_TRUE(log.Text.empty()) << log.Text;
  VGK::CQ_Tokenizer::ResetOnceForTests();
  // Two words are not one identifier, so this refusal is reported, and exactly once.
  EXPECT_FALSE(p.RenameObject(p.FindObject("K"), "zwei Worte"));
  EXPECT_EQ(log.Count("' ist kein g\xfcltiger Identifier!!\n"), 1);
}

TEST(ProjectNames, DeleteRemovesADialogWithItsElements) {
  CQ_Project p;
  ASSERT_TRUE(projtest::Load(p, "Project P { Dialog D { } Box K { } Box L { } Hierarchie { D :K ::L } }"));
  // L lies two levels below D, so the delete has to reach the whole subtree, not just the direct
  // children.
  p.DeleteObject("D");
  EXPECT_TRUE(p.Objects.empty());
  EXPECT_TRUE(p.GetHierarchyChildren("P").empty());
  EXPECT_FALSE(p.Hierarchie.count("K"));
}

TEST(ProjectNames, AddStoresACloneUnderAFreeName) {
  CQ_Project p;
  VGK::CQ_Box box;
  EXPECT_EQ(p.AddObject(&box), nullptr);  // no name
  box.SetName("B");
  // The project keeps a clone whose parent is the project, so the local box stays the caller's and
  // may go out of scope.
  VGK::CQ_NamedObject* stored = p.AddObject(&box);
  ASSERT_NE(stored, nullptr);
  EXPECT_NE(stored, &box);
  EXPECT_EQ(stored->GetParent(), &p);
  EXPECT_EQ(p.AddObject(&box), nullptr);  // name taken
}

TEST(ProjectCopy, CopyOwnsItsObjectsAndDataSet) {
  CQ_Project p;
  ASSERT_TRUE(projtest::Load(p, kFive));
  CQ_Project q(p);
  ASSERT_EQ(q.Objects.size(), 5u);
  EXPECT_NE(q.FindObject("A"), p.FindObject("A"));
  // The parent pointers of the copied objects and data set must lead to q; left pointing at p,
  // they would dangle once p is gone.
  EXPECT_EQ(q.FindObject("A")->GetParent(), &q);
  EXPECT_EQ(q.GetDataSet().GetParent(), &q);
  CQ_Project r;
  r = p;
  EXPECT_EQ(projtest::Write(r), projtest::Write(p));
}

TEST(ProjectDialogs, OpenNeedsADialogInTheElementHierarchyOnce) {
  CQ_Project p;
  ASSERT_TRUE(projtest::Load(p, "Project P { Dialog D { } Dialog R { } Box K { }\n"
                                 "Hierarchie { D K } RessourceHierarchie { R } }"));
  EXPECT_FALSE(p.OpenDialog("R", 0));  // only in the resource hierarchy
  EXPECT_FALSE(p.OpenDialog("K", 0));  // no dialog
  EXPECT_TRUE(p.OpenDialog("D", 1));
  EXPECT_TRUE(dynamic_cast<VGK::CQ_Dialog*>(p.FindObject("D"))->IsModal());
  EXPECT_FALSE(p.OpenDialog("D", 0));  // already open
  // Closing succeeds only while the dialog is open, so the second call is refused.
  EXPECT_TRUE(p.CloseDialog("D"));
  EXPECT_FALSE(p.CloseDialog("D"));
}

}  // namespace
