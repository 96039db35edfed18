// Waypoint files (.wtr) from arbitrary bytes: what is read writes back to
// the same bytes, and the prepared waypoints name only models of the table.
#include "models/MoxModel.h"
#include "world/TrackFiles.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::vector<Checkpoint> waypoints;
  if (!ParseWaypointFile(data, size, waypoints, "fuzz.wtr")) return 0;
  const std::vector<std::uint8_t> again = EncodeWaypointFile(waypoints);
  if (again.size() > size || std::memcmp(again.data(), data, 4) != 0 ||
      std::memcmp(again.data() + 16, data + 16, again.size() - 16) != 0)
    std::abort();
  PrepareWaypoints(waypoints, size % 2 ? 1 : 0, "fuzz.wtr");
  for (const Checkpoint& w : waypoints)
    if (w.ModelIndex < -1 || w.ModelIndex >= kMaxModels) std::abort();
  return 0;
}
