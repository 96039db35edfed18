/*
 * Hands the folder to WriteStdModelContent and passes its result back.
 */
#include "makecontent/Content.h"

#include "models/StdModelContent.h"

namespace content {

bool WriteModelContent(const std::string& folder) { return WriteStdModelContent(folder); }

}  // namespace content
