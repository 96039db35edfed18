// The standard textures the race loads by name are all in the sample.
#include "graphics/StdStuffContent.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace {

TEST(StdStuffContent, HoldsEveryTextureTheRaceLoadsByName) {
  testsupport::TempDir dir;
  ASSERT_TRUE(WriteStdStuffContent(dir.Path()));
  // The replay overlay's film strip and logo, and the split screen's empty quarter.
  for (const char* name : {"Filmstreifen.tga", "KVB_logo.tga", "MultiDummy.tga", "Elemente.tga", "Pfeile.tga",
                           "d_symbol.tga"}) {
    const std::filesystem::path file = std::filesystem::path(dir.Path()) / "stdstuff" / name;
    EXPECT_TRUE(std::filesystem::is_regular_file(file)) << name;
    EXPECT_GT(std::filesystem::exists(file) ? std::filesystem::file_size(file) : 0u, 18u) << name;
  }
}

}  // namespace
