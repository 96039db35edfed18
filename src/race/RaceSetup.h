// The race set-up block: the one record that describes the race about to be
// loaded (track, race type, racers, limits, mission parameters), its
// per-racer entries and the copy that every start and restart goes back to.
//
//   BuildRaceSetup(dataSet);        // "LoadEngine": cells of the data set -> RaceSetup, RaceSetupCopy
//   RaceSetup = RaceSetupCopy;      // each race start and restart
//
// The option bridge writes RealismLevel, OpponentLevel and TrafficAmount; a
// replay overwrites the track, race type and racer parts from its file.
#pragma once
#include "race/state/RaceSetup.h"

namespace VGK {
class CQ_NDDataSet;
}

// Fills RaceSetup from the data set's cells and copies it to RaceSetupCopy.
// Loads the options on the way (active port, LoadOptionsFromDataset).
void BuildRaceSetup(VGK::CQ_NDDataSet& dataSet);
// The same on the front-end player's data set; nothing without one.
void BuildRaceSetup();

// Turns the given mission goals into the values the rules use (speeds in
// shown units, the mission time, the grid offset, target health and speed
// threshold). Installed as the option bridge's mission-goals hook.
void ApplyMissionGoals();
