/*
 * Writes the sample scenario, then the tracks even if the scenario failed; success needs both.
 */
#include "makecontent/Content.h"

#include "world/SampleScenario.h"
#include "world/SampleTracks.h"

namespace content {

bool WriteScenarioContent(const std::string& folder) {
  const bool ok = WriteSampleScenario(folder);
  return WriteSampleTracks(folder) && ok;
}

}  // namespace content
