/*
 * Writes the scenario, the streets with their traffic types, and the tracks. Failed streets skip
 * the traffic types, but not the tracks.
 */
#include "runfolder/Content.h"

#include "world/SampleScenario.h"
#include "world/SampleStreets.h"
#include "world/SampleTraffic.h"
#include "world/SampleTracks.h"

namespace content {

bool WriteScenarioContent(const std::string& folder) {
  const bool ok = WriteSampleScenario(folder);
  const bool streets = WriteSampleStreets(folder) && WriteSampleTrafficTypes(folder);
  return WriteSampleTracks(folder) && ok && streets;
}

}  // namespace content
