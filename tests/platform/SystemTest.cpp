/*
 * Checks what the platform layer reports about the machine against a second source wherever one
 * exists: string lengths for the two names, the compiler's cpuid builtins for the vector
 * extensions, and the processor count for the raster threads. The name tests call once with ample
 * room and then with too little, taking the expected size from the first result. The last test
 * changes a process-wide environment variable and puts it back at its end.
 */
#include "platform/System.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

TEST(UserName, ReportsTheNameWithItsTerminatorOrTheSizeNeeded) {
  char buf[64];
  DWORD size = sizeof buf;
  ASSERT_TRUE(GetUserNameA(buf, &size));
  EXPECT_GT(std::strlen(buf), 0u);
  // The size counts the terminator here: a three-letter name gives 4.
  EXPECT_EQ(size, std::strlen(buf) + 1);

  // The name is known to be non-empty by now, so one byte can't hold it with its terminator.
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
  // Success counts the characters alone, failure counts the terminator too: a host name of 4
  // letters gives 4 above and 5 here.
  EXPECT_EQ(small, size + 1);
}

// The processor's vector extensions as the system lists them agree with
// what the processor itself answers (cpuid through the compiler).
TEST(ProcessorInfo, VectorExtensionsAgreeWithTheProcessor) {
  // The added spaces let the search below match whole words at either end of the list, so "avx" is
  // not found inside "avx2".
  const std::string have = " " + plat::ProcessorVectorExtensions() + " ";
  const struct {
    const char* name;
    bool supported;
  } cases[] = {{"sse4.2", __builtin_cpu_supports("sse4.2") != 0},
               {"avx", __builtin_cpu_supports("avx") != 0},
               {"avx2", __builtin_cpu_supports("avx2") != 0},
               {"avx512f", __builtin_cpu_supports("avx512f") != 0}};
  for (const auto& c : cases)
    EXPECT_EQ(have.find(std::string(" ") + c.name + " ") != std::string::npos, c.supported) << c.name << " in" << have;
  EXPECT_FALSE(plat::ProcessorModel().empty());
  // Negative start values make an entry that the call leaves unwritten fail the check below.
  double load[3] = {-1.0, -1.0, -1.0};
  ASSERT_TRUE(plat::LoadAverages(load));
  for (double l : load) EXPECT_GE(l, 0.0);
}

// llvmpipe's thread count: LP_NUM_THREADS when it holds a number, else one
// thread per processor.
TEST(ProcessorInfo, SoftwareRasterThreadsFollowTheDriversVariable) {
  const char* before = std::getenv("LP_NUM_THREADS");
  // Copied because the setenv and unsetenv calls below may invalidate the pointer from getenv.
  const std::string kept = before ? before : "";
  const struct {
    const char* value;  // nullptr: unset
    int expected;       // -1: the processor count
  } cases[] = {{nullptr, -1}, {"1", 1}, {"3", 3}, {"0", 0}, {"lots", -1}, {"", -1}};
  for (const auto& c : cases) {
    if (c.value) {
      setenv("LP_NUM_THREADS", c.value, 1);
    } else {
      unsetenv("LP_NUM_THREADS");
    }
    // "0" is a number and is expected back as 0; only unset, "lots" and the empty text fall back
    // to the processor count.
    EXPECT_EQ(plat::SoftwareRasterThreads(), c.expected < 0 ? plat::ProcessorCount() : c.expected)
        << (c.value ? c.value : "(unset)");
  }
  // Unset and empty are told apart by the pointer, since kept is empty in both cases.
  if (before) {
    setenv("LP_NUM_THREADS", kept.c_str(), 1);
  } else {
    unsetenv("LP_NUM_THREADS");
  }
}
