#include "platform/System.h"

#include <gtest/gtest.h>

#include <cstring>

TEST(UserName, ReportsTheNameWithItsTerminatorOrTheSizeNeeded) {
  char buf[64];
  DWORD size = sizeof buf;
  ASSERT_TRUE(GetUserNameA(buf, &size));
  EXPECT_GT(std::strlen(buf), 0u);
  EXPECT_EQ(size, std::strlen(buf) + 1);

  DWORD small = 1;
  char one[1] = {'x'};
  EXPECT_FALSE(GetUserNameA(one, &small));
  EXPECT_EQ(small, std::strlen(buf) + 1);
  EXPECT_FALSE(GetUserNameA(buf, nullptr));
}

TEST(ComputerName, ReportsTheShortHostNameWithoutTerminator) {
  char buf[256];
  DWORD size = sizeof buf;
  ASSERT_TRUE(GetComputerNameA(buf, &size));
  EXPECT_EQ(size, std::strlen(buf));
  EXPECT_GT(size, 0u);
  EXPECT_EQ(std::strchr(buf, '.'), nullptr);

  DWORD small = size;  // no room for the terminator
  EXPECT_FALSE(GetComputerNameA(buf, &small));
  EXPECT_EQ(small, size + 1);
}
