/*
 * Leaves the standard textures and fonts to WriteStdStuffContent.
 */
#include "runfolder/Content.h"

#include "graphics/StdStuffContent.h"

namespace content {

bool WriteTextureContent(const std::string& folder) { return WriteStdStuffContent(folder); }

}  // namespace content
