// The order of the race and its phase: the places by race progress every
// step, the phase machine (start countdown, racing, finished) with the start
// release and the end delay, the computer cars' catch-up to the player, the
// car switch of the contact mission and the final places for the results.
#pragma once

struct CarRecord;

void UpdateStandings();
// True when the finished phase has lasted its end delay ("QuitRace").
bool UpdateRacePhase();
// A race the player quit (no end page raised) ranks its unfinished cars by
// progress and leaves them unfinished; otherwise their times are projected.
void FinalStandings(bool quit = false);
void CatchUpComputerCars();
void UpdateCarSwitchTimer();
void SwitchPlayerCar();
