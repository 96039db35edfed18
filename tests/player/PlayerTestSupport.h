// Helpers of the player tests: TGA files built byte by byte, a folder for
// the pictures the tests render, and a viewer bound to the test device.
#pragma once
#include "MOSKCommon/Vgk/VGK_3DViewer.h"
#include "graphics/GraphicsDevice.h"
#include "support/Spawn.h"

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace playertest {

// An uncompressed TGA: header, then the given pixel bytes as stored.
inline std::string MakeTga(std::uint16_t width, std::uint16_t height, std::uint8_t depth, bool topDown,
                           const std::vector<std::uint8_t>& pixels, std::uint8_t imageType = 2,
                           std::uint8_t idLength = 0) {
  std::string s(18, '\0');
  s[0] = static_cast<char>(idLength);
  s[2] = static_cast<char>(imageType);
  s[12] = static_cast<char>(width & 0xFF);
  s[13] = static_cast<char>(width >> 8);
  s[14] = static_cast<char>(height & 0xFF);
  s[15] = static_cast<char>(height >> 8);
  s[16] = static_cast<char>(depth);
  s[17] = static_cast<char>(topDown ? 0x20 : 0x00);
  s.append(idLength, 'x');
  s.append(reinterpret_cast<const char*>(pixels.data()), pixels.size());
  return s;
}

// A 32-bit image stored top-down from 0xAARRGGBB words (top row first).
inline std::string MakeTga32(std::uint16_t width, std::uint16_t height, const std::vector<std::uint32_t>& argb) {
  std::vector<std::uint8_t> bytes;
  for (std::uint32_t p : argb) {
    bytes.push_back(static_cast<std::uint8_t>(p & 0xFF));
    bytes.push_back(static_cast<std::uint8_t>((p >> 8) & 0xFF));
    bytes.push_back(static_cast<std::uint8_t>((p >> 16) & 0xFF));
    bytes.push_back(static_cast<std::uint8_t>(p >> 24));
  }
  return MakeTga(width, height, 32, true, bytes);
}


// Gives a viewer the game's device as the binding would, without a project.
inline void AttachViewer(VGK::CD3DViewer& viewer) {
  viewer.SetDirect3D(GraphicsDevice.D3D);
  viewer.Device = GraphicsDevice.Device;
  viewer.BackBufferWidth = GraphicsDevice.PresentParams.BackBufferWidth;
  viewer.BackBufferHeight = GraphicsDevice.PresentParams.BackBufferHeight;
  viewer.Ready = true;
}

}  // namespace playertest
