// The race start: the grid, the start state of every car and the race values
// that every start and restart puts back.
#pragma once


// Copies RaceSetupCopy back over RaceSetup and starts the race from its grid.
void PrepareRaceStart();
