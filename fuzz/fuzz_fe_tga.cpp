// The front end's TGA loader: any byte stream is refused or gives pixels
// whose count matches its sides; every pixel format it reports converts into
// a tile surface without reading or writing outside either buffer.
#include "MOSKCommon/Vgk/VGK_DX8Texture.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::vector<std::uint8_t> bytes(data, data + size);
  VGK::CDX8TGALoader image;
  if (!image.LoadFromMemory(bytes.data(), bytes.size(), "fuzz")) return 0;
  if (image.Width == 0 || image.Height == 0) std::abort();
  if (image.Pixels.size() != static_cast<std::size_t>(image.Width) * image.Height * image.BytesPerPixel()) std::abort();
  // One tile from the top-left corner in each destination format.
  const std::uint32_t w = image.Width < 64 ? image.Width : 64, h = image.Height < 64 ? image.Height : 64;
  const std::uint32_t side = VGK::TextureSideFor(w > h ? w : h);
  for (D3DFORMAT f : {D3DFMT_A8R8G8B8, D3DFMT_R5G6B5, D3DFMT_A1R5G5B5, D3DFMT_A4R4G4B4, D3DFMT_A8}) {
    const std::uint32_t bpp = VGK::SurfaceBytesPerPixel(f);
    std::vector<std::uint8_t> surface(static_cast<std::size_t>(side) * side * bpp);
    VGK::ConvertImageToSurface(image, surface.data(), static_cast<int>(side * bpp), f, side, side, h, 0x00FF00FF,
                               VGK::kTextureFlagColourKey, 0, w - 1, 0, h - 1);
  }
  return 0;
}
