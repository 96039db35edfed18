/*
 * Writes the standard models and then the trees, even when the models failed.
 */
#include "runfolder/Content.h"

#include "models/StdModelContent.h"
#include "models/TreeSamples.h"

namespace content {

bool WriteModelContent(const std::string& folder) {
  const bool models = WriteStdModelContent(folder);
  return WriteSampleTrees(folder) && models;
}

}  // namespace content
