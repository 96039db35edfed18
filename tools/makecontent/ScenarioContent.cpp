#include "makecontent/Content.h"

#include "world/SampleScenario.h"

namespace content {

bool WriteScenarioContent(const std::string& folder) { return WriteSampleScenario(folder); }

}  // namespace content
