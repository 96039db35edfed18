// The order of the race and its phase: the places by race progress every
// step, the phase machine (start countdown, racing, finished) with the start
// release and the end delay, the computer cars' catch-up to the player, the
// car switch of the contact mission and the final places for the results.
#pragma once

struct CarRecord;

void UpdateStandings();
// True when the finished phase has lasted its end delay ("QuitRace").
bool UpdateRacePhase();
void FinalStandings();
void CatchUpComputerCars();
void UpdateCarSwitchTimer();
void SwitchPlayerCar();
