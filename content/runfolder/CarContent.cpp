/*
 * Hands the writing of the sample cars over to WriteSampleCars.
 */
#include "runfolder/Content.h"

#include "vehicles/SampleCars.h"

namespace content {

bool WriteCarContent(const std::string& folder) { return WriteSampleCars(folder); }

}  // namespace content
