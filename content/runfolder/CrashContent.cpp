/*
 * Passes the crash samples and the damage tables on to their generators and returns each result
 * unchanged.
 */
#include "runfolder/Content.h"

#include "race/CrashSampleContent.h"
#include "race/DamageTableContent.h"

namespace content {

bool WriteCrashContent(const std::string& folder) { return WriteCrashSamples(folder); }

bool WriteDamageContent(const std::string& folder) { return WriteDamageTables(folder); }

}  // namespace content
