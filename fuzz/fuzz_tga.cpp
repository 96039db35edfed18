// Any byte stream read as a TGA must either be refused or give an image
// whose pixel count matches its sides; a written copy must read back alike.
#include "graphics/TgaFile.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::vector<std::uint8_t> bytes(data, data + size);
  TgaImage img;
  if (!ParseTga(bytes.data(), bytes.size(), &img, "fuzz")) return 0;
  if (img.Pixels.size() != static_cast<std::size_t>(img.Width) * img.Height) std::abort();
  if (img.BitsPerPixel == 16 && img.Pixels16.size() != img.Pixels.size()) std::abort();
  const std::vector<std::uint8_t> again = EncodeTga32(img.Width, img.Height, img.Pixels.data());
  TgaImage back;
  if (!ParseTga(again.data(), again.size(), &back, "fuzz") || back.Pixels != img.Pixels) std::abort();
  return 0;
}
