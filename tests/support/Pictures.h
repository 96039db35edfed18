// Tests that render save what they read back as TGA files under the build
// folder's "pictures" (beside bin/), named after the test, for a person to look at.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace testsupport {

// Writes the 0xAARRGGBB pixels (rows top first); the name gets ".tga".
void SavePicture(const std::string& name, int width, int height, const std::vector<std::uint32_t>& pixels);

}  // namespace testsupport
