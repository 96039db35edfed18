// The race start: restores the set-up of the last "LoadEngine", derives the
// race's rule values, resets the race state and every car's race fields and
// lines the cars up on the grid (or rolling towards the start line).
//
//   PrepareRaceStart();   // end of the race load (loader thread) and every restart
#pragma once

void PrepareRaceStart();
// The grid and the per-car resets; called by PrepareRaceStart only.
void PlaceGridAndResetCars();
