// The main of every test program: tests run headless unless the caller says otherwise.
#include <gtest/gtest.h>

#include <cstdlib>

int main(int argc, char** argv) {
  setenv("SDL_VIDEODRIVER", "offscreen", 0);
  setenv("SDL_AUDIODRIVER", "dummy", 0);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}

// The GL and SDL drivers keep allocations for the life of the process that the
// leak checker cannot tell from leaks (they come from dlopen'ed modules).
extern "C" const char* __asan_default_options() { return "detect_leaks=0"; }
