// Compiled into the programs that link the race without the game's start-up
// (the test, benchmark, fuzz and content programs; see src/CMakeLists.txt):
// the race's links are in place before main runs. The game program installs
// them itself, first thing in main.
#include "race/RaceLinks.h"

namespace {

const bool kRaceLinksInstalledAtStart = (InstallRaceLinks(), true);

}  // namespace
