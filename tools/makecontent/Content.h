// The parts of the sample content, one function per kind of content.
#pragma once
#include <string>

namespace content {

// Config.ini for this machine's adapter (windowed 800 x 600), SampleVolumes.ini
// and the folder layout the game expects.
bool WriteBaseContent(const std::string& folder);

}  // namespace content
