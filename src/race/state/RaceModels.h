// The race's standard models, each a model index (-1 while not loaded),
// loaded with the race and drawn by the world and the vehicles.
#pragma once
#include <cstdint>

struct RaceStandardModels {
  // The start-light gantry: "stdstuff\Startampel\traeger_l.mox",
  // "traeger_r.mox", "traeger_m.mox" and "Ampel.mox".
  std::int32_t GantryLeftPost = -1;
  std::int32_t GantryRightPost = -1;
  std::int32_t GantryBeam = -1;
  std::int32_t GantryLight = -1;
  // Exhaust flames: part 0 the boost flame, part 1 the gear-change burst.
  std::int32_t FlameModel = -1;
  // "stdstuff\\Pfeil1.mox": the arrow to the nearest opponent behind the view
  // and the next-waypoint arrow.
  std::int32_t PointerArrowModel = -1;
  // The markers above the opponents: racer ID 1, 2, and 3 and above.
  std::int32_t OpponentMarkerModels[3] = {-1, -1, -1};
  // The first marker model (checkpoints); also the target brackets.
  std::int32_t FirstMarkerModel = -1;
  // Pickups shown at trigger boxes of kinds 7, 15, 8 and 13: "stdstuff\schlussel.mox",
  // "stdstuff\hahn.mox", "stdstuff\vasko.mox" and "stdstuff\diamant.mox".
  std::int32_t Pickups[4] = {-1, -1, -1, -1};
  // The training guide's racing-line marker "stdstuff\idealobp.mox".
  std::int32_t IdealLine = -1;
  // The debris piece model "stdstuff\\truemmer.mox" (a piece model index).
  std::int32_t DebrisModel = -1;
  // The glowing arrows of the track zones "stdstuff\\Leuchtpfeil.mox".
  std::int32_t TrackArrowModel = -1;
  // The turning arrow above the next checkpoint "stdstuff\\Pfeil2.mox".
  std::int32_t CheckpointArrowModel = -1;
};
extern RaceStandardModels RaceModels;
