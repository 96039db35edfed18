// Standings, race phase and end tests.
#pragma once

// The final places of every racer once the race ended.
void FinalStandings();

// Places, previous places and race progress of every car, once per step.
void UpdateStandings();
// Advances the race phase; non-zero when the race is over.
int UpdateRacePhase();
