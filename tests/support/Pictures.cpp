/*
 * Writes pixels as an uncompressed 32-bit TGA, header first, then four bytes per pixel.
 */
#include "support/Pictures.h"

#include "support/Spawn.h"

#include <filesystem>
#include <fstream>

namespace testsupport {

void SavePicture(const std::string& name, int width, int height, const std::vector<std::uint32_t>& pixels) {
  // Too few pixels for the size would make the loop below read past the end, so nothing is
  // written; extra pixels are ignored.
  if (width <= 0 || height <= 0 || pixels.size() < static_cast<size_t>(width) * height) return;
  const std::filesystem::path folder = std::filesystem::path(BinDir()).parent_path() / "pictures";
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  std::ofstream out(folder / (name + ".tga"), std::ios::binary);
  std::uint8_t header[18] = {};
  header[2] = 2;
  // TGA sizes are little-endian: a width of 800 (0x320) is stored as 0x20, 0x03.
  header[12] = static_cast<std::uint8_t>(width);
  header[13] = static_cast<std::uint8_t>(width >> 8);
  header[14] = static_cast<std::uint8_t>(height);
  header[15] = static_cast<std::uint8_t>(height >> 8);
  header[16] = 32;
  header[17] = 0x28;  // top row first, 8 bits of alpha
  out.write(reinterpret_cast<const char*>(header), sizeof header);
  for (size_t i = 0; i < static_cast<size_t>(width) * height; ++i) {
    const std::uint32_t p = pixels[i] | 0xFF000000u;  // opaque, so that a viewer shows the colour
    // Lowest byte first turns 0xAARRGGBB into the blue, green, red, alpha order TGA wants.
    const char bgra[4] = {static_cast<char>(p), static_cast<char>(p >> 8), static_cast<char>(p >> 16),
                          static_cast<char>(p >> 24)};
    out.write(bgra, 4);
  }
}

}  // namespace testsupport
