// The race start: the set-up copied back, the grid, the cars reset.
#pragma once

// Copies RaceSetupCopy back over RaceSetup and starts the race from its grid.
void PrepareRaceStart();
