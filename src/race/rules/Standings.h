// Standings, race phase and end tests.
#pragma once

// The final places of every racer once the race ended.
void FinalStandings();
