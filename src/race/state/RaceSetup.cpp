/*
 * Holds the working set-up and the separate copy that restarts restore.
 */
#include "race/state/RaceSetup.h"

RaceSetupRecord RaceSetup;
RaceSetupRecord RaceSetupCopy;
std::uint8_t FakeDisplayActive = 0;
