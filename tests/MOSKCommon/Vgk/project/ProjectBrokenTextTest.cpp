// Broken project texts: each fault is reported once, with the line of the
// offending token, and reading goes on (or skips the rest of the block where
// the reader cannot find its way back).
#include "MOSKCommon/Vgk/project/ProjectTestSupport.h"

#include <gtest/gtest.h>

namespace {

struct BrokenCase {
  const char* Name;
  std::string Statement;     // placed on line 6
  const char* Message;       // logged exactly once
  int Line;                  // the script line of the report (0: no script report expected)
  bool RestRead;             // the statements after it are still read
};

std::string ProjectWith(const std::string& statement) {
  return "Project P\n"
         "{\n"
         "  Dialog D\n"
         "  {\n"
         "  }\n"
         "  " + statement + "\n"
         "  Box Danach\n"
         "  {\n"
         "  }\n"
         "  StartDialog( D );\n"
         "}\n";
}

const std::string kDeep = "Hierarchie { " + std::string(49, ':') + "D }";

class ProjectBrokenText : public ::testing::TestWithParam<BrokenCase> {};

TEST_P(ProjectBrokenText, ReportsOnceAtItsLineAndGoesOn) {
  const BrokenCase& c = GetParam();
  vgktest::LogCapture log;
  VGK::CQ_Project project;
  EXPECT_TRUE(projtest::Load(project, ProjectWith(c.Statement)));
  EXPECT_EQ(log.Count(c.Message), 1) << log.Text;
  if (c.Line > 0) {
    EXPECT_EQ(log.Count("meldet einen Scriptfehler"), 1) << log.Text;
    EXPECT_TRUE(log.Contains("in Scriptzeile " + std::to_string(c.Line) + ",")) << log.Text;
  }
  EXPECT_NE(project.FindObject("D"), nullptr);
  EXPECT_EQ(project.GetStartDialog(), c.RestRead ? "D" : "");
  EXPECT_EQ(project.FindObject("Danach") != nullptr, c.RestRead);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ProjectBrokenText,
    ::testing::Values(
        BrokenCase{"MapEventWithoutSemicolon", "MapEvent((2,9,2),(2,3,2)) // ohne Semikolon", "Kontext: CQ_Project::Extract/MapEvent", 6, true},
        BrokenCase{"MapEventMissingComma", "MapEvent((2,9,2)(2,3,2));", "Ursache: ','", 6, false},
        BrokenCase{"MapEventCutShort", "MapEvent((2,9", "Ursache: ','", 7, false},
        BrokenCase{"UnknownWord", "Quatsch", "Ursache: 'bekanntes Token' erwartet anstelle von 'Quatsch'", 6, true},
        BrokenCase{"ObjectWithoutName", "Box { }", ": idT expected instead of '{', type 12", 0, true},
        BrokenCase{"BadPropertyValue", "Box B { Alpha( \"x\" ); }", "Kontext: CQ_Int", 6, true},
        BrokenCase{"HierarchyNamesMissingObject", "Hierarchie { D Fehlt }", "anstelle von '}'", 6, true},
        BrokenCase{"HierarchyTooDeep", kDeep, "Hierarchie zu tief bei 'D'", 0, true}),
    [](const ::testing::TestParamInfo<BrokenCase>& info) { return std::string(info.param.Name); });

TEST(ProjectBrokenTextWhole, TextWithoutProjectFailsTheLoad) {
  VGK::CQ_Project project;
  EXPECT_FALSE(projtest::Load(project, "Dialog D { }\nStartDialog( D );\n"));
  EXPECT_TRUE(project.Objects.empty());
  EXPECT_TRUE(project.GetStartDialog().empty());
}

TEST(ProjectBrokenTextWhole, SecondObjectOfTheSameNameReplacesTheFirst) {
  VGK::CQ_Project project;
  ASSERT_TRUE(projtest::Load(project, "Project P { Box B { Alpha( 1 ); } Text B { Alpha( 2 ); } }"));
  ASSERT_EQ(project.Objects.size(), 1u);
  auto* text = dynamic_cast<VGK::CQ_Text*>(project.FindObject("B"));
  ASSERT_NE(text, nullptr);
  EXPECT_EQ(text->GetAlpha(), 2);
}

TEST(ProjectBrokenTextWhole, HierarchyCycleDoesNotHangWritingOrWalking) {
  VGK::CQ_Project project;
  ASSERT_TRUE(projtest::Load(project, "Project P { Box A { } Box B { } Hierarchie { A :B A :B :A } }"));
  const std::string text = projtest::Write(project);
  EXPECT_NE(text.find("Box A"), std::string::npos);
  std::vector<VGK::CQ_NamedObject*> all;
  project.CollectHierarchyDescendants("A", all);
  EXPECT_FALSE(all.empty());
  project.GetAnyNext("B");
  project.DeleteObject("A");
  EXPECT_EQ(project.FindObject("A"), nullptr);
}

}  // namespace
