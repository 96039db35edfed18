/*
 * Writes the built-in sample project to a temporary file, loads the text and expects writing it
 * again to give the same bytes. It then spot-checks names, settings, hierarchy and event mapping
 * of the loaded project, so that a loss on both sides of the round trip would still show. A second
 * test expects the writer to refuse once the tokenizing pass is spent, which is why the first
 * re-arms it.
 */
#include "MOSKCommon/Vgk/VGK_SampleProject.h"
#include "MOSKCommon/Vgk/project/ProjectTestSupport.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace {

std::string ReadFile(const std::string& path) {
  // Binary mode keeps line ends as they are in the file. A file that cannot be opened gives an
  // empty string, which the caller checks for.
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

std::string TempPath(const char* name) {
  // The process id keeps test programs running side by side from sharing a file.
  return (std::filesystem::temp_directory_path() / (std::string(name) + std::to_string(::getpid()))).string();
}

TEST(SampleProject, WrittenTextReadsBackAndWritesTheSameText) {
  VGK::RegisterFrontEndClasses();
  VGK::CQ_Tokenizer::ResetOnceForTests();
  const std::string path = TempPath("runtime_mnu_");
  ASSERT_TRUE(VGK::WriteSampleProject(path));
  const std::string first = ReadFile(path);
  // Removed before the next assertion, which could leave the test early.
  std::remove(path.c_str());
  ASSERT_FALSE(first.empty());
  if (std::getenv("M42_DUMP_SAMPLE")) std::fputs(first.c_str(), stdout);

  VGK::CQ_Project project;
  ASSERT_TRUE(projtest::Load(project, first));
  EXPECT_EQ(projtest::Write(project), first);

  EXPECT_EQ(project.GetName(), "Runtime");
  EXPECT_EQ(project.GetStartDialog(), "Hauptmenue");
  EXPECT_EQ(project.GetResourcePath(), "Daten");
  EXPECT_EQ(project.GetDatasetPath(), "runtime.nds");
  EXPECT_EQ(project.EnableMouse, 1);
  EXPECT_EQ(project.Objects.size(), 22u);
  EXPECT_EQ(project.GetHierarchyChildren("Hauptmenue"),
            (std::vector<std::string>{"Titel", "StartKnopf", "EndeKnopf", "Logo"}));
  EXPECT_EQ(project.GetParentName("Klick"), "Runtime");
  ASSERT_EQ(project.MapEvent.size(), 1u);
  EXPECT_EQ(project.MapEvent.begin()->second, (VGK::EventCode{2, 1, 2}));
  auto* text = dynamic_cast<VGK::CQ_Text*>(project.FindObject("Titel"));
  ASSERT_NE(text, nullptr);
  EXPECT_EQ(text->GetString(), "Hauptmen\xfc");
  EXPECT_EQ(text->GetFont(), "Standard");
}

TEST(SampleProject, RefusedWhenTheTokenizingPassIsUsedUp) {
  VGK::RegisterFrontEndClasses();
  VGK::CQ_Tokenizer::ResetOnceForTests();
  // Spends the pass that was just re-armed.
  VGK::CQ_Tokenizer(1).TokenizeText("x");
  vgktest::LogCapture log;
  const std::string path = TempPath("runtime_mnu_refused_");
  EXPECT_FALSE(VGK::WriteSampleProject(path));
  std::remove(path.c_str());
}

}  // namespace
