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

#include "MOSKCommon/Vgk/VGK_SampleProject.h"

namespace {

// Every cut of a real project text is read without a fault, and whatever
// was read writes out and reads back again.
TEST(ProjectBrokenTextWhole, EveryTruncationOfTheSampleReadsSafely) {
  const std::string full = VGK::SampleProjectSource();
  vgktest::LogCapture log;
  for (std::size_t n = 0; n <= full.size(); n += 13) {
    VGK::CQ_Project p;
    projtest::Load(p, full.substr(0, n));
    const std::string text = projtest::Write(p);
    VGK::CQ_Project q;
    projtest::Load(q, text);
    EXPECT_EQ(projtest::Write(q), text) << n;
  }
}

}  // namespace

namespace {

// Scrambled project texts (bytes replaced by the characters the grammar
// cares about) are read and written without a fault.
TEST(ProjectBrokenTextWhole, ScrambledSamplesReadSafely) {
  const std::string full = VGK::SampleProjectSource();
  const char kPick[] = "{}();:,\"\n 9x/*-";
  std::uint32_t state = 12345;
  auto next = [&state]() {
    state = state * 1103515245u + 12345u;
    return state >> 8;
  };
  vgktest::LogCapture log;
  for (int round = 0; round < 150; ++round) {
    std::string text = full;
    for (int k = 0; k < 6; ++k) text[next() % text.size()] = kPick[next() % (sizeof kPick - 1)];
    VGK::CQ_Project p;
    projtest::Load(p, text);
    const std::string written = projtest::Write(p);
    VGK::CQ_Project q;
    projtest::Load(q, written);
    projtest::Write(q);
  }
}

}  // namespace

namespace {

TEST(ProjectBrokenTextWhole, ProjectWithoutNameKeepsAnEmptyNameAndReadsOn) {
  vgktest::LogCapture log;
  VGK::CQ_Project p;
  EXPECT_TRUE(projtest::Load(p, "// Kopf\nProject\n{\n  StartDialog( D );\n}\n"));
  EXPECT_EQ(log.Count("class VGK::CQ_Project: identifier expected instead of '"), 1);
  EXPECT_EQ(p.GetName(), "");
  EXPECT_EQ(p.GetStartDialog(), "D");
}

}  // namespace

#include <algorithm>
#include <ctime>
#include <functional>

namespace {

// Processor time of loading a text, the least of two loads. The bound is on
// how the time grows with the text: a busy machine running other tests
// beside this one slows every load alike, so a fixed limit in seconds would
// fail there while the ratio holds.
double LeastLoadSeconds(const std::string& text) {
  double least = 1e9;
  for (int run = 0; run < 2; ++run) {
    vgktest::LogCapture log;
    VGK::CQ_Project project;
    const std::clock_t start = std::clock();
    EXPECT_TRUE(projtest::Load(project, text));
    least = std::min(least, static_cast<double>(std::clock() - start) / CLOCKS_PER_SEC);
  }
  return least;
}

// Four times the blocks cost about four times the time when each report
// costs its own neighbourhood, sixteen when it costs the text before it.
void ExpectLinearGrowth(const std::function<std::string(int)>& textOf, int blocks) {
  const double small = LeastLoadSeconds(textOf(blocks / 4));
  const double large = LeastLoadSeconds(textOf(blocks));
  EXPECT_LT(large, 8.0 * std::max(small, 1e-3)) << "quarter " << small << " s, whole " << large << " s";
}

// A text with a fault in every block: each report costs its distance from
// the one before, not a count from the start of the text, so a broken
// content file is read in time proportional to its size.
TEST(ProjectBrokenTextWhole, FaultInEveryBlockIsReadQuickly) {
  const int kBlocks = 4000;
  const auto textOf = [](int blocks) {
    const std::string note = "  /* Beschreibung\n" + std::string(8, ' ') + std::string(2000, '-') + "\n  */\n";
    std::string text = "Project P\n{\n";
    for (int i = 0; i < blocks; ++i) {
      text += note + "  Box B" + std::to_string(i) + "\n  {\n    Quatsch\n    Alpha( 1 );\n  }\n";
    }
    text += "  StartDialog( B0 );\n}\n";
    return text;
  };
  const int linesPerBlock = 8;

  vgktest::LogCapture log;
  VGK::CQ_Project project;
  ASSERT_TRUE(projtest::Load(project, textOf(kBlocks)));
  EXPECT_EQ(log.Count("meldet einen Scriptfehler"), kBlocks);
  // The fault of the last block, counted on through every block before it.
  const int lastLine = 2 + (kBlocks - 1) * linesPerBlock + 6;
  EXPECT_TRUE(log.Contains("in Scriptzeile " + std::to_string(lastLine) + ",\n"));
  EXPECT_EQ(project.Objects.size(), static_cast<std::size_t>(kBlocks));
  EXPECT_EQ(project.GetStartDialog(), "B0");
  ExpectLinearGrowth(textOf, kBlocks);
}


// The same with bare CRs, which are no line breaks: the whole text is one
// line, and each report shows only the tokens near its fault, so neither the
// time nor the log grows with the square of the text.
TEST(ProjectBrokenTextWhole, FaultInEveryBlockOfOneLongLineIsReadQuickly) {
  const int kBlocks = 3000;
  const auto textOf = [](int blocks) {
    std::string text = "Project P\r{\r";
    for (int i = 0; i < blocks; ++i) {
      text += "  /* Beschreibung " + std::string(200, '-') + " */  Box B" + std::to_string(i) +
              "\r  {\r    Quatsch\r    Alpha( 1 );\r  }\r";
    }
    text += "  StartDialog( B0 );\r}\r";
    return text;
  };

  vgktest::LogCapture log;
  VGK::CQ_Project project;
  ASSERT_TRUE(projtest::Load(project, textOf(kBlocks)));
  EXPECT_EQ(log.Count("meldet einen Scriptfehler"), kBlocks);
  EXPECT_EQ(project.Objects.size(), static_cast<std::size_t>(kBlocks));
  ExpectLinearGrowth(textOf, kBlocks);
}

}  // namespace
