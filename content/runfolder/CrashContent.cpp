#include "runfolder/Content.h"

#include "race/CrashSampleContent.h"

namespace content {

bool WriteCrashContent(const std::string& folder) { return WriteCrashSamples(folder); }

}  // namespace content
