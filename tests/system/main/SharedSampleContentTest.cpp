// The tests' sample content comes from the copy a test run writes once, but
// only a copy at least as new as makecontent: otherwise makecontent runs.
// A stand-in makecontent (a script) tells which way the content came.
#include "support/SampleContent.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace shared_sample_content_test {

namespace {

namespace fs = std::filesystem;
using testsupport::TempDir;

// Sets an environment variable for the scope and puts the old value back.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const std::string& value) : name_(name) {
    if (const char* old = std::getenv(name)) {
      had_ = true;
      old_ = old;
    }
    ::setenv(name, value.c_str(), 1);
  }
  ~ScopedEnv() {
    if (had_)
      ::setenv(name_, old_.c_str(), 1);
    else
      ::unsetenv(name_);
  }

 private:
  const char* name_;
  bool had_ = false;
  std::string old_;
};

enum class Stamp { None, Newer, Older };

struct Case {
  const char* name;
  Stamp stamp;
  std::vector<std::string> sharedFlags;  // the set-up's flags
  std::vector<std::string> testFlags;    // the test's flags
  bool copied;                           // else the stand-in makecontent ran
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class SharedSampleContent : public ::testing::TestWithParam<Case> {};

TEST_P(SharedSampleContent, CopiesOnlyACurrentSharedCopy) {
  const Case& c = GetParam();
  TempDir tools, shared, test;
  // The stand-in leaves a mark beside the run folder.
  const std::string tool = tools.Write("makecontent", "#!/bin/sh\necho made > \"$M42_MADE_INTO/made.txt\"\n");
  ::chmod(tool.c_str(), 0755);
  ScopedEnv toolsEnv("M42_TOOLS_DIR", tools.Path());
  ScopedEnv sharedEnv("M42_SAMPLE_CONTENT_DIR", shared.Path());
  const std::string run = test.Path() + "/run";
  ScopedEnv madeEnv("M42_MADE_INTO", test.Path());

  const std::string dir = testsupport::SharedSampleContentDir(c.sharedFlags);
  ASSERT_EQ(dir.rfind(shared.Path() + "/", 0), 0u) << dir;
  shared.Write(dir.substr(shared.Path().size() + 1) + "/Daten/shared.txt", "shared");
  if (c.stamp != Stamp::None) {
    const std::string stamp = testsupport::SharedSampleContentStamp(c.sharedFlags);
    shared.Write(stamp.substr(shared.Path().size() + 1), "");
    const auto toolTime = fs::last_write_time(tool);
    fs::last_write_time(stamp, c.stamp == Stamp::Newer ? toolTime + std::chrono::seconds(5)
                                                       : toolTime - std::chrono::seconds(5));
  }

  ASSERT_TRUE(testsupport::MakeSampleContent(run, c.testFlags));
  EXPECT_EQ(fs::exists(run + "/Daten/shared.txt"), c.copied);
  EXPECT_EQ(fs::exists(test.Path() + "/made.txt"), !c.copied);
  if (c.copied) {
    EXPECT_EQ(test.Read("run/Daten/shared.txt"), "shared");
    // The test's folder is its own: a change there leaves the shared copy alone.
    test.Write("run/Daten/shared.txt", "changed");
    EXPECT_EQ(shared.Read(dir.substr(shared.Path().size() + 1) + "/Daten/shared.txt"), "shared");
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SharedSampleContent,
    ::testing::Values(Case{"current", Stamp::Newer, {"--no-film"}, {"--no-film"}, true},
                      Case{"flags in another order", Stamp::Newer, {"--no-demo-replays", "--no-film"},
                           {"--no-film", "--no-demo-replays"}, true},
                      Case{"older than makecontent", Stamp::Older, {"--no-film"}, {"--no-film"}, false},
                      Case{"never completed", Stamp::None, {"--no-film"}, {"--no-film"}, false},
                      Case{"other flags", Stamp::Newer, {"--no-film"}, {"--no-demo-replays", "--no-film"}, false}));

// A failing makecontent fails the call.
TEST(SharedSampleContentFallback, AFailingMakecontentFails) {
  TempDir tools, shared, test;
  const std::string tool = tools.Write("makecontent", "#!/bin/sh\nexit 3\n");
  ::chmod(tool.c_str(), 0755);
  ScopedEnv toolsEnv("M42_TOOLS_DIR", tools.Path());
  ScopedEnv sharedEnv("M42_SAMPLE_CONTENT_DIR", shared.Path());
  EXPECT_FALSE(testsupport::MakeSampleContent(test.Path() + "/run", {"--no-film"}));
}

}  // namespace

}  // namespace shared_sample_content_test
