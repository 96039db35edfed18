// The race start: the grid, the start state of every car and the race values
// that every start and restart puts back.
#pragma once

void PrepareRaceStart();
