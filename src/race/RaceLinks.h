// The race's links for the areas below it (race/state/RaceLinks.h).
#pragma once

// Points every entry of RaceLinks at the race's own function. The game
// program calls it before anything else; so does every test program that
// links the race.
void InstallRaceLinks();
