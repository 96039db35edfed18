// The fixtures' copy of the sample content's writers' files: the writer
// runs once, and each run folder gets files of its own, so that a test that
// changes or damages one of them leaves the next test's copy whole.
#include "support/ContentCache.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace {

int gWrites = 0;

bool WriteTwoFiles(const std::string& runFolder) {
  ++gWrites;
  std::filesystem::create_directories(runFolder + "/Sub");
  std::ofstream(runFolder + "/Top.txt", std::ios::binary) << "top";
  std::ofstream(runFolder + "/Sub/Inner.txt", std::ios::binary) << "inner";
  return true;
}

bool WriteNothingAndFail(const std::string&) {
  ++gWrites;
  return false;
}

TEST(ContentCache, EachRunFolderGetsItsOwnCopyOfOneWrite) {
  gWrites = 0;
  testsupport::TempDir first, second;
  ASSERT_TRUE(testsupport::WriteCached(WriteTwoFiles, first.Path()));
  EXPECT_EQ(first.Read("Top.txt"), "top");
  EXPECT_EQ(first.Read("Sub/Inner.txt"), "inner");
  // A test damages its copy, in place.
  { std::ofstream(first.Path() + "/Sub/Inner.txt", std::ios::binary | std::ios::in | std::ios::out) << "XX"; }
  std::filesystem::remove(first.Path() + "/Top.txt");
  ASSERT_EQ(first.Read("Sub/Inner.txt"), "XXner");

  ASSERT_TRUE(testsupport::WriteCached(WriteTwoFiles, second.Path()));
  EXPECT_EQ(second.Read("Top.txt"), "top");
  EXPECT_EQ(second.Read("Sub/Inner.txt"), "inner");
  EXPECT_EQ(gWrites, 1) << "the writer runs once";
}

TEST(ContentCache, AFailedWriteFailsAndRunsAgain) {
  gWrites = 0;
  testsupport::TempDir dir;
  EXPECT_FALSE(testsupport::WriteCached(WriteNothingAndFail, dir.Path()));
  EXPECT_FALSE(testsupport::WriteCached(WriteNothingAndFail, dir.Path()));
  EXPECT_EQ(gWrites, 2);
}

}  // namespace
