/*
 * Checks how Windows-style paths are mapped to the names really on disk, in a temporary folder.
 * Each test writes its files, then makes that folder current so that relative lookups start there.
 */
#include "platform/Path.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

using testsupport::ScopedCwd;
using testsupport::TempDir;

TEST(ResolvePath, FindsEachComponentWithoutRegardToCase) {
  TempDir dir;
  dir.Write("FrontEnd/Runtime.MNU", "x");
  // Declared after dir, so it is destroyed before it.
  ScopedCwd cwd(dir.Path());
  struct Case {
    const char* in;
    // Separators come back as forward slashes: a doubled backslash gives one, and a leading dot
    // component stays.
    const char* out;
  } cases[] = {
      {"FrontEnd\\runtime.mnu", "FrontEnd/Runtime.MNU"},
      {"frontend/RUNTIME.mnu", "FrontEnd/Runtime.MNU"},
      {".\\FRONTEND\\runtime.MNU", "./FrontEnd/Runtime.MNU"},
      {"frontend\\\\runtime.mnu", "FrontEnd/Runtime.MNU"},
      {"frontend\\new.txt", "FrontEnd/new.txt"},     // missing file keeps its name, folder is found
      {"nothere\\Sub\\x.txt", "nothere/Sub/x.txt"},  // nothing after a missing folder is looked up
  };
  for (const auto& c : cases) EXPECT_EQ(plat::ResolvePath(c.in), c.out) << c.in;
  EXPECT_TRUE(plat::FileExists("FRONTEND\\RUNTIME.MNU"));
  EXPECT_TRUE(plat::IsDirectory("frontend"));
  EXPECT_FALSE(plat::IsRegularFile("frontend"));
}

TEST(ResolvePath, ExactNameWinsOverOtherCase) {
  TempDir dir;
  dir.Write("a.txt", "lower");
  // Needs a case-sensitive file system, or this overwrites a.txt. 'A' (65) sorts before 'a' (97),
  // which settles the a.TXT lookup.
  dir.Write("A.txt", "upper");
  ScopedCwd cwd(dir.Path());
  EXPECT_EQ(plat::ResolvePath("A.txt"), "A.txt");
  EXPECT_EQ(plat::ResolvePath("a.txt"), "a.txt");
  // Neither spelled exactly: the first by byte order, whatever the directory order is.
  EXPECT_EQ(plat::ResolvePath("a.TXT"), "A.txt");
}

TEST(ResolvePath, AbsolutePathsAndCurrentDirectory) {
  TempDir dir;
  dir.Write("Data/Cars.txt", "x");
  std::string mixed = dir.Path() + "\\data\\CARS.TXT";
  EXPECT_EQ(plat::ResolvePath(mixed), dir.Path() + "/Data/Cars.txt");
  ScopedCwd cwd(dir.Path());
  char buf[4096];
  DWORD n = GetCurrentDirectoryA(sizeof buf, buf);
  ASSERT_GT(n, 0u);
  EXPECT_TRUE(PathFileExistsA((std::string(buf) + "\\data\\cars.txt").c_str()));
  // A leading slash of either kind makes a path absolute, without a drive letter.
  EXPECT_FALSE(PathIsRelativeA("/x"));
  EXPECT_FALSE(PathIsRelativeA("\\x"));
  EXPECT_TRUE(PathIsRelativeA("x\\y"));
}
