// The packed texture file (PTX): a 16-byte header (flags with the source's
// bits per pixel and the DXT flag, width, height, level count with the
// average colour) and one record per mip level, largest first: data size,
// packed size (0: raw data follows; else LZSS data that decodes to data-size
// bytes) and the level's bytes as the texture stores them.
#pragma once
#include "graphics/TgaFile.h"
#include "platform/D3D9Types.h"

#include <cstddef>
#include <cstdint>
#include <vector>

constexpr std::size_t kPtxHeaderSize = 16;
constexpr std::uint32_t kPtxMaxSide = 8192;

struct PtxHeader {
  std::uint32_t Flags = 0;
  std::uint32_t Width = 0;
  std::uint32_t Height = 0;
  std::uint32_t LevelsAndColour = 0;
  bool Compressed() const { return (Flags & 1u) != 0; }
  std::uint32_t BitsPerPixel() const { return Flags >> 8; }
  std::uint32_t Levels() const { return LevelsAndColour & 0xFFu; }
  std::uint32_t AverageColour() const { return LevelsAndColour >> 8; }
};

// Bytes of one level of the format as the texture stores it (natural pitch,
// one row per 4 pixel rows for DXT); 0 for an unknown format.
std::size_t PtxLevelBytes(D3DFORMAT format, std::uint32_t width, std::uint32_t height);
std::size_t PtxLevelPitch(D3DFORMAT format, std::uint32_t width);

// Where the reader takes its bytes from.
class PtxSource {
 public:
  virtual ~PtxSource() = default;
  virtual std::uint32_t Read(void* destination, std::uint32_t count) = 0;  // bytes delivered
  virtual void Skip(std::uint32_t count) = 0;
  virtual std::uint32_t Remaining() const = 0;
};

// What the reader fills: a texture of the final size and level count.
class PtxSink {
 public:
  virtual ~PtxSink() = default;
  virtual bool Create(std::uint32_t width, std::uint32_t height, std::uint32_t levels, D3DFORMAT format) = 0;
  // The level's bytes and their row pitch; null on failure.
  virtual void* Lock(std::uint32_t level, int* pitch) = 0;
  virtual void Unlock(std::uint32_t level) = 0;
};

// Reads a PTX stream into the sink, dropping the largest levels while they
// exceed limit (at least one level stays). Every size and count is checked
// against the format and against the bytes the source still has; false with
// a log line naming what on any fault.
bool ReadPtx(PtxSource& source, std::int32_t limit, PtxSink& sink, DWORD* averageColour, const char* what);

// A PtxSource over bytes in memory.
class PtxMemorySource : public PtxSource {
 public:
  PtxMemorySource(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
  std::uint32_t Read(void* destination, std::uint32_t count) override;
  void Skip(std::uint32_t count) override;
  std::uint32_t Remaining() const override;

 private:
  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t pos_ = 0;
};

// A PtxSink that keeps the levels in memory (tests, tools, fuzzing).
class PtxMemorySink : public PtxSink {
 public:
  bool Create(std::uint32_t width, std::uint32_t height, std::uint32_t levels, D3DFORMAT format) override;
  void* Lock(std::uint32_t level, int* pitch) override;
  void Unlock(std::uint32_t) override {}
  std::uint32_t Width = 0, Height = 0, LevelCount = 0;
  D3DFORMAT Format = D3DFMT_UNKNOWN;
  std::vector<std::vector<std::uint8_t>> Levels;
};

struct PtxWriteOptions {
  bool Compressed = false;   // DXT1 (16 and 24 bits) or DXT5 (32 bits)
  bool SingleLevel = false;  // only level 0
  bool Pack = false;         // LZSS-pack each level (the writer of the game stores raw levels)
};

// The PTX bytes of an image (power-of-two sides; 16-bit images use their
// X1R5G5B5 words). Levels: 1 plus the halvings while both sides stay above
// 4, each made from the one before by a rounded 2 x 2 box filter. Empty when
// the image cannot be stored. averageColour receives 0xRRGGBB when not null.
std::vector<std::uint8_t> EncodePtx(const TgaImage& image, const PtxWriteOptions& options,
                                    std::uint32_t* averageColour = nullptr);

// DXT blocks of a top-down 0xAARRGGBB image (sides multiple of 4 or smaller
// than 4): DXT1 opaque blocks, or DXT5 with interpolated alpha.
std::vector<std::uint8_t> CompressDxt(const std::uint32_t* pixels, std::uint32_t width, std::uint32_t height,
                                      bool dxt5);
// Decodes DXT blocks back into 0xAARRGGBB pixels, top row first (tests, tools).
std::vector<std::uint32_t> DecompressDxt(const std::uint8_t* blocks, std::size_t size, std::uint32_t width,
                                         std::uint32_t height, bool dxt5);
