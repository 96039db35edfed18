// Uncompressed true-colour TGA images (image type 2): the reader of the
// content tools, the environment cross images and the font measurement, and
// the writer of screenshots and sample content.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

constexpr std::size_t kTgaHeaderSize = 18;
constexpr std::uint32_t kTgaMaxSide = 8192;

struct TgaImage {
  std::uint32_t Width = 0;
  std::uint32_t Height = 0;
  std::uint32_t BitsPerPixel = 0;  // 16, 24 or 32 as stored in the file
  // Pixels as 0xAARRGGBB, top row first; 16- and 24-bit images read with
  // alpha 0xFF, 5-bit channels widened to 8 bits.
  std::vector<std::uint32_t> Pixels;
  // 16-bit images also keep their X1R5G5B5 words, top row first.
  std::vector<std::uint16_t> Pixels16;
};

// Parses a whole TGA file held in memory. false (with a log line naming
// what) for anything but an uncompressed true-colour image of 16, 24 or 32
// bits with sides of 1 to 8192 whose pixels are all there.
bool ParseTga(const std::uint8_t* data, std::size_t size, TgaImage* image, const char* what = "TGA");
// Reads the file through the content file reader and parses it.
bool LoadTgaFile(const char* path, TgaImage* image);

// The file bytes of a 32-bit image (pixels 0xAARRGGBB, top row first),
// stored bottom-up as the screenshots and the content expect; descriptor is
// the header's last byte (0 for screenshots, 8 for images with alpha).
std::vector<std::uint8_t> EncodeTga32(std::uint32_t width, std::uint32_t height, const std::uint32_t* pixels,
                                      std::uint8_t descriptor = 8);
// The 18-byte header of an uncompressed true-colour image.
void MakeTgaHeader(std::uint8_t header[kTgaHeaderSize], std::uint32_t width, std::uint32_t height,
                   std::uint8_t bitsPerPixel, std::uint8_t descriptor);
// Writes bytes to a game or native path; false when the file cannot be made.
bool WriteWholeFile(const std::string& path, const std::vector<std::uint8_t>& bytes);
