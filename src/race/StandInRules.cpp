// The race start and rules while they do not exist yet: the set-up is put
// back, nothing is ranked and the race never ends by itself.
#include "race/RaceSetup.h"
#include "race/rules/RaceStart.h"
#include "race/rules/Results.h"
#include "race/rules/Standings.h"

void PrepareRaceStart() { RaceSetup = RaceSetupCopy; }
void UpdateStandings() {}
int UpdateRacePhase() { return 0; }
void UpdateMissionGoals() {}
