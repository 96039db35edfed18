// The race start, standings and results while the rules do not exist: the
// cars stand on the track's first points so that a race can be looked at,
// places stay as set up and nothing is written.
#include "race/EngineCommands.h"
#include "race/RaceSetup.h"
#include "race/rules/RaceStart.h"
#include "race/rules/Results.h"
#include "race/rules/Standings.h"
#include "vehicles/Cars.h"
#include "world/Tracks.h"

#include <algorithm>

CarResultValues CarResults[8];
std::uint8_t FoxHuntFlag = 0;

void PrepareRaceStart() {
  RaceSetup = RaceSetupCopy;
  for (PlaceAccumulator& a : PlaceAccumulators) a = PlaceAccumulator{};
  for (CarResultValues& r : CarResults) r = CarResultValues{};
  if (Tracks.PointCount <= 0 || Tracks.Points.empty()) return;
  const int last = std::min(Tracks.PointCount, static_cast<int>(Tracks.Points.size())) - 1;
  for (int i = 0; i < CarCount; ++i) {
    // Two cars abreast per row, rows three points apart.
    const int point = std::min(3 * (i / 2), last);
    const TrackPoint& p = Tracks.Points[static_cast<std::size_t>(point)];
    const Triple lateral = p.Orientation.Column(0);
    const Triple at = p.Position + lateral * ((i % 2) ? -20.0f : 20.0f) + Triple(0, 8.0f, 0);
    PlaceCar(p.Orientation, Cars[i], 0, at.x, at.y, at.z, point);
  }
}

void FinalStandings() {}
void WriteRaceResults() {}
void UpdateStandings() {}
int UpdateRacePhase() { return 0; }
void UpdateMissionGoals() {}
