// Standings and the race phase.
#pragma once

// Places, previous places and race progress of every car, once per step.
void UpdateStandings();
// Advances the race phase; non-zero when the race is over.
int UpdateRacePhase();
