/*
 * Reads and writes uncompressed true-colour TGA images. LoadTgaFile fetches a whole file into
 * memory and ParseTga checks it before decoding, so that allocation and pixel loop rely on sizes
 * already proven. In the other direction EncodeTga32 places a header from MakeTgaHeader before the
 * pixels, and WriteWholeFile stores the result. Pixels in memory are 0xAARRGGBB words with the top
 * row first; flipping to and from the file's row order happens here.
 */
#include "graphics/TgaFile.h"

#include "platform/Path.h"
#include "system/FileReader.h"
#include "system/Log.h"

#include <cstdio>

namespace {

std::uint32_t Le16(const std::uint8_t* p) { return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8); }

// Repeats the top bits in the low ones so that the range ends meet: 31 becomes 248 | 7 = 255, 16
// becomes 128 | 4 = 132 and 0 stays 0.
std::uint32_t TgaFileWiden5(std::uint32_t v) { return (v << 3) | (v >> 2); }

}  // namespace

// The image is emptied before the checks, so after false it holds no picture from an earlier call.
// Bytes behind the pixels are ignored.
bool ParseTga(const std::uint8_t* data, std::size_t size, TgaImage* image, const char* what) {
  if (!image) return false;
  *image = TgaImage{};
  if (!data || size < kTgaHeaderSize) {
    DebugWrite(kStyleDrawing, what, ": TGA header missing\n");
    return false;
  }
  const std::uint32_t idLength = data[0];
  const std::uint32_t mapType = data[1];
  const std::uint32_t imageType = data[2];
  const std::uint32_t width = Le16(data + 12);
  const std::uint32_t height = Le16(data + 14);
  const std::uint32_t bits = data[16];
  const std::uint32_t descriptor = data[17];
  if (mapType != 0 || imageType != 2 || (bits != 16 && bits != 24 && bits != 32)) {
    DebugWrite(kStyleDrawing, what, ": not an uncompressed true-colour TGA\n");
    return false;
  }
  if (width == 0 || height == 0 || width > kTgaMaxSide || height > kTgaMaxSide) {
    DebugWrite(kStyleDrawing, what, ": TGA size refused\n");
    return false;
  }
  const std::size_t bytesPerPixel = bits / 8;
  // The id field lies between header and pixels, and rows have no padding: a 2 x 2 image of 24
  // bits without id needs 18 + 0 + 12 = 30 bytes. The side limits checked above keep this product
  // small.
  const std::size_t need = kTgaHeaderSize + idLength + static_cast<std::size_t>(width) * height * bytesPerPixel;
  if (size < need) {
    DebugWrite(kStyleDrawing, what, ": TGA pixels end early\n");
    return false;
  }
  image->Width = width;
  image->Height = height;
  image->BitsPerPixel = bits;
  image->Pixels.resize(static_cast<std::size_t>(width) * height);
  if (bits == 16) image->Pixels16.resize(image->Pixels.size());
  const bool topDown = (descriptor & 0x20) != 0;
  const bool rightToLeft = (descriptor & 0x10) != 0;
  const std::uint8_t* src = data + kTgaHeaderSize + idLength;
  for (std::uint32_t row = 0; row < height; ++row) {
    // With bit 0x20 clear the file starts at the bottom, so in an image 3 rows high file row 0
    // goes to row 2.
    const std::uint32_t dstRow = topDown ? row : height - 1 - row;
    for (std::uint32_t col = 0; col < width; ++col) {
      const std::uint32_t dstCol = rightToLeft ? width - 1 - col : col;
      const std::size_t di = static_cast<std::size_t>(dstRow) * width + dstCol;
      std::uint32_t argb;
      if (bits == 32) {
        argb = static_cast<std::uint32_t>(src[0]) | (static_cast<std::uint32_t>(src[1]) << 8) |
               (static_cast<std::uint32_t>(src[2]) << 16) | (static_cast<std::uint32_t>(src[3]) << 24);
      } else if (bits == 24) {
        argb = 0xFF000000u | static_cast<std::uint32_t>(src[0]) | (static_cast<std::uint32_t>(src[1]) << 8) |
               (static_cast<std::uint32_t>(src[2]) << 16);
      } else {
        const std::uint32_t w = Le16(src);
        // The top bit is set in the kept word, matching the opaque alpha of Pixels: 0x7C00 is kept
        // as 0xFC00 and becomes 0xFFFF0000.
        image->Pixels16[di] = static_cast<std::uint16_t>(w | 0x8000u);
        argb = 0xFF000000u | (TgaFileWiden5((w >> 10) & 31) << 16) | (TgaFileWiden5((w >> 5) & 31) << 8) | TgaFileWiden5(w & 31);
      }
      image->Pixels[di] = argb;
      src += bytesPerPixel;
    }
  }
  return true;
}

bool LoadTgaFile(const char* path, TgaImage* image) {
  if (image) *image = TgaImage{};
  FileReaderRecord* r = FileReaderOpen(path);
  if (!r) return false;
  // The largest image the reader accepts, plus a generous id field.
  constexpr std::uint32_t kMaxBytes = kTgaHeaderSize + 255 + kTgaMaxSide * kTgaMaxSide * 4;
  const std::uint32_t size = r->Remaining;
  // Tested before the buffer is allocated, so an oversized file costs no memory. The bound is 18 +
  // 255 + 8192 * 8192 * 4 = 268435729 bytes.
  if (size > kMaxBytes) {
    DebugWrite(kStyleDrawing, path, ": TGA file too large\n");
    FileReaderClose(r);
    return false;
  }
  std::vector<std::uint8_t> bytes(size);
  const bool ok = FileReaderReadExact(r, bytes.data(), size, path);
  FileReaderClose(r);
  return ok && ParseTga(bytes.data(), bytes.size(), image, path);
}

// Sides are stored in 16 bits without a check, so callers keep them at 65535 or less, and at 8192
// or less if ParseTga is to read the file back. The bytes left zero mean no id field, no colour
// map and origin 0, 0.
void MakeTgaHeader(std::uint8_t header[kTgaHeaderSize], std::uint32_t width, std::uint32_t height,
                   std::uint8_t bitsPerPixel, std::uint8_t descriptor) {
  for (std::size_t i = 0; i < kTgaHeaderSize; ++i) header[i] = 0;
  header[2] = 2;
  header[12] = static_cast<std::uint8_t>(width & 0xFF);
  header[13] = static_cast<std::uint8_t>((width >> 8) & 0xFF);
  header[14] = static_cast<std::uint8_t>(height & 0xFF);
  header[15] = static_cast<std::uint8_t>((height >> 8) & 0xFF);
  header[16] = bitsPerPixel;
  header[17] = descriptor;
}

std::vector<std::uint8_t> EncodeTga32(std::uint32_t width, std::uint32_t height, const std::uint32_t* pixels,
                                      std::uint8_t descriptor) {
  std::vector<std::uint8_t> out(kTgaHeaderSize + static_cast<std::size_t>(width) * height * 4);
  // Bit 0x20 would declare the top row first, but the rows below are written from the bottom, so
  // it is cleared: 0x28 becomes 8. Bit 0x10 passes through, so callers leave it clear, as columns
  // run left to right.
  MakeTgaHeader(out.data(), width, height, 32, static_cast<std::uint8_t>(descriptor & ~0x20u));
  std::uint8_t* d = out.data() + kTgaHeaderSize;
  for (std::uint32_t row = 0; row < height; ++row) {
    // The source has exactly width words per row, with no pitch. A pixel 0x80112233 leaves as the
    // bytes 33 22 11 80.
    const std::uint32_t* s = pixels + static_cast<std::size_t>(height - 1 - row) * width;
    for (std::uint32_t col = 0; col < width; ++col) {
      const std::uint32_t p = s[col];
      *d++ = static_cast<std::uint8_t>(p & 0xFF);
      *d++ = static_cast<std::uint8_t>((p >> 8) & 0xFF);
      *d++ = static_cast<std::uint8_t>((p >> 16) & 0xFF);
      *d++ = static_cast<std::uint8_t>(p >> 24);
    }
  }
  return out;
}

// An existing file is emptied on opening, so a failed write does not bring the old content back.
// An empty vector makes an empty file and counts as success.
bool WriteWholeFile(const std::string& path, const std::vector<std::uint8_t>& bytes) {
  std::FILE* f = plat::OpenFile(path, "wb");
  if (!f) return false;
  const bool ok = bytes.empty() || std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  // fclose stands first so that the file is closed even after a short write; its result counts
  // because buffered data may fail to reach the disk only then.
  return std::fclose(f) == 0 && ok;
}
