/*
 * Leaves the race's sounds to WriteRaceSoundSamples and returns its result.
 */
#include "runfolder/Content.h"

#include "race/RaceSoundContent.h"

namespace content {

bool WriteRaceSoundContent(const std::string& folder) { return WriteRaceSoundSamples(folder); }

}  // namespace content
