// Track point files (.trk) from arbitrary bytes, through everything the load
// does with them: the zones, the racing-line limits, the valid range and the
// curve analysis; then queries, the route path and the gantry on the result.
#include "race/RaceSetup.h"
#include "system/Camera.h"
#include "vehicles/RoutePath.h"
#include "world/StartGantry.h"
#include "world/TrackFiles.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  TrackFile file;
  if (!ParseTrackFile(data, size, file, "fuzz.trk")) return 0;
  FreeTracks();
  RaceSetup.RacingLine = 1;
  InstallTrackPoints(std::move(file), "fuzz.trk");
  FinishTrackPoints();
  const TrackState& t = Tracks;
  if (t.PointCount < 1 || t.Points.size() < static_cast<std::size_t>(t.PointCount) + 1) std::abort();
  for (const TrackZone& z : t.Zones) {
    if (z.ArrowCount == 0 || z.PointIndex >= t.Points.size() ||
        static_cast<std::size_t>(z.FirstArrow) + z.ArrowCount > t.Arrows.size())
      std::abort();
  }
  for (const TrackArrow& a : t.Arrows)
    if ((a.Flags >> kArrowZoneShift) >= t.Zones.size() && (a.Flags >> kArrowZoneShift) != 0) std::abort();
  for (const TrackPoint& p : t.Points) {
    if (p.NextCurveApex < 0 || static_cast<std::size_t>(p.NextCurveApex) >= t.Points.size()) std::abort();
    if (p.NextSharpApex < 0 || static_cast<std::size_t>(p.NextSharpApex) >= t.Points.size()) std::abort();
  }
  // Queries from every kind of start, near and far off the line.
  TrackPosition pos;
  const TrackPoint& mid = t.Points[t.Points.size() / 2];
  for (int k = 0; k < 4; ++k) {
    pos.PointIndex = k == 0 ? 0 : (k == 1 ? -5 : 1 << 20);
    pos.LateralOffset = k == 3 ? 1000.0f : 0.0f;
    TrackQuery(pos, mid.Position.x + 3, mid.Position.y, mid.Position.z + 7);
    if (pos.PointIndex < 0 || pos.PointIndex >= t.PointCount) std::abort();
  }
  BuildRoutePathFrom(static_cast<int>(size));
  Camera camera;
  float fade = 0;
  for (int k = 0; k < 8; ++k) AdvanceRoutePath(fade, camera, 0.5f);
  ClearRoutePath();
  QueueStartGantry(t.ValidFirst, true);
  QueueStartGantry(t.ValidLast, false);
  FreeTracks();
  return 0;
}
