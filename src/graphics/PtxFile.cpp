/*
 * Moves mip chains between PTX bytes and textures, and holds the DXT block coder used on the
 * writing side. ReadPtx pulls from a source strictly forwards: header, then the records of dropped
 * levels, then each kept level into the sink as Create, Lock, Unlock. EncodePtx runs the other
 * way, shrinking the image level by level and storing each one raw or as DXT, optionally packed.
 * Both sides take the format from ChooseTextureFormat and the reader checks sizes with
 * PtxLevelBytes, so a change to either affects which files can be read.
 */
#include "graphics/PtxFile.h"

#include "graphics/Textures.h"
#include "system/Log.h"
#include "system/Lzss.h"

#include <algorithm>
#include <cstring>

// Reader and writer both derive the format from the header's two values, so it is not stored in
// the file. A 24-bit source takes 4 bytes per pixel uncompressed, and only 32-bit sources keep
// alpha when compressed. Any other depth gives D3DFMT_UNKNOWN, which both callers treat as a
// refusal.
D3DFORMAT ChooseTextureFormat(std::uint32_t bitsPerPixel, bool compressed) {
  switch (bitsPerPixel) {
    case 16: return compressed ? D3DFMT_DXT1 : D3DFMT_X1R5G5B5;
    case 24: return compressed ? D3DFMT_DXT1 : D3DFMT_X8R8G8B8;
    case 32: return compressed ? D3DFMT_DXT5 : D3DFMT_A8R8G8B8;
    default: return D3DFMT_UNKNOWN;
  }
}

// For DXT this is the length of one row of 4 x 4 blocks, not of one pixel row. Widths are rounded
// up to whole blocks: width 5 gives 2 blocks, so 16 bytes in DXT1 and 32 in DXT5.
std::size_t PtxLevelPitch(D3DFORMAT format, std::uint32_t width) {
  const std::size_t blocks = std::max<std::size_t>(1, (static_cast<std::size_t>(width) + 3) / 4);
  switch (format) {
    case D3DFMT_DXT1: return blocks * 8;
    case D3DFMT_DXT5: return blocks * 16;
    case D3DFMT_X1R5G5B5: return static_cast<std::size_t>(width) * 2;
    case D3DFMT_X8R8G8B8:
    case D3DFMT_A8R8G8B8: return static_cast<std::size_t>(width) * 4;
    default: return 0;
  }
}

std::size_t PtxLevelBytes(D3DFORMAT format, std::uint32_t width, std::uint32_t height) {
  const bool dxt = format == D3DFMT_DXT1 || format == D3DFMT_DXT5;
  // DXT heights count block rows, with at least one, so a 2 x 2 DXT1 level still takes 8 bytes.
  const std::size_t rows = dxt ? std::max<std::size_t>(1, (static_cast<std::size_t>(height) + 3) / 4) : height;
  return PtxLevelPitch(format, width) * rows;
}

// ---------------------------------------------------------------- reading

std::uint32_t PtxMemorySource::Read(void* destination, std::uint32_t count) {
  // pos_ never passes size_, here or in Skip, so this subtraction cannot wrap. A request beyond
  // the end delivers what is left, and the caller notices by comparing the returned count.
  const std::size_t n = std::min<std::size_t>(count, size_ - pos_);
  if (n) std::memcpy(destination, data_ + pos_, n);
  pos_ += n;
  return static_cast<std::uint32_t>(n);
}

void PtxMemorySource::Skip(std::uint32_t count) { pos_ += std::min<std::size_t>(count, size_ - pos_); }

std::uint32_t PtxMemorySource::Remaining() const {
  // The interface counts in 32 bits, so a larger remainder is reported as the maximum instead of
  // being truncated to a small number.
  return static_cast<std::uint32_t>(std::min<std::size_t>(size_ - pos_, 0xFFFFFFFFu));
}

bool PtxMemorySink::Create(std::uint32_t width, std::uint32_t height, std::uint32_t levels, D3DFORMAT format) {
  Width = width;
  Height = height;
  LevelCount = levels;
  Format = format;
  Levels.clear();
  // Each side is halved per level and held at 1: an 8 x 2 texture has levels 8 x 2, 4 x 1, 2 x 1
  // and 1 x 1.
  for (std::uint32_t l = 0; l < levels; ++l)
    Levels.emplace_back(PtxLevelBytes(format, std::max(1u, width >> l), std::max(1u, height >> l)));
  return true;
}

// Reports the natural pitch, so ReadPtx writes straight into the vector without its row buffer.
// The pointer holds until the next Create, which rebuilds Levels.
void* PtxMemorySink::Lock(std::uint32_t level, int* pitch) {
  if (level >= Levels.size()) return nullptr;
  *pitch = static_cast<int>(PtxLevelPitch(Format, std::max(1u, Width >> level)));
  return Levels[level].data();
}

namespace {

// Assembled byte by byte, so the file's little-endian values read the same on any host and from
// any alignment.
std::uint32_t Le32(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
         (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

void PutLe32(std::vector<std::uint8_t>& out, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>((v >> (8 * i)) & 0xFF));
}

// Length of the full chain down to 1 x 1, set by the longer side: 8 x 2 gives 4 levels.
std::uint32_t MaxLevels(std::uint32_t width, std::uint32_t height) {
  std::uint32_t n = 1;
  for (std::uint32_t s = std::max(width, height); s > 1; s >>= 1) ++n;
  return n;
}

// Always returns false, so a caller can log and leave in one return statement.
bool Fail(const char* what, const char* why) {
  DebugWrite(kStyleDrawing, what ? what : "PTX", ": ", why, "\n");
  return false;
}

}  // namespace

bool ReadPtx(PtxSource& source, std::int32_t limit, PtxSink& sink, DWORD* averageColour, const char* what) {
  std::uint8_t raw[kPtxHeaderSize];
  if (source.Read(raw, kPtxHeaderSize) != kPtxHeaderSize) return Fail(what, "PTX header too short");
  PtxHeader h{Le32(raw), Le32(raw + 4), Le32(raw + 8), Le32(raw + 12)};
  const D3DFORMAT format = ChooseTextureFormat(h.BitsPerPixel(), h.Compressed());
  if (format == D3DFMT_UNKNOWN) return Fail(what, "PTX bits per pixel not 16, 24 or 32");
  std::uint32_t width = h.Width, height = h.Height, levels = h.Levels();
  if (width == 0 || height == 0 || width > kPtxMaxSide || height > kPtxMaxSide)
    return Fail(what, "PTX size refused");
  // The upper bound also keeps the shifts by level number below well under 32, since a side of at
  // most 8192 allows at most 14 levels.
  if (levels == 0 || levels > MaxLevels(width, height)) return Fail(what, "PTX level count refused");
  std::uint32_t skip = 0;
  // A limit of zero or less counts as 1, which drops everything down to the 1 x 1 level or the
  // last one stored.
  const std::uint32_t lim = limit > 0 ? static_cast<std::uint32_t>(limit) : 1u;
  // Both sides must fit the limit. A 1024 x 512 file with 11 levels and limit 256 goes to 512 x
  // 256, then 256 x 128, leaving 9 levels and skip = 2. A file with a single level keeps its size
  // even when it exceeds the limit.
  while (levels > 1 && (width > lim || height > lim)) {
    width = std::max(1u, width >> 1);
    height = std::max(1u, height >> 1);
    --levels;
    ++skip;
  }
  // Written before the texture is created, so the caller can receive a colour even when the read
  // then fails.
  if (averageColour) *averageColour = h.AverageColour();
  // Records of the dropped levels: only their extent matters.
  if (!sink.Create(width, height, levels, format)) return Fail(what, "texture could not be created");
  // The dropped levels come first in the stream and must be passed over to reach the first kept
  // record. Their data size is not compared with the format, because nothing of them is stored.
  for (std::uint32_t i = 0; i < skip; ++i) {
    std::uint8_t rec[8];
    if (source.Read(rec, 8) != 8) return Fail(what, "PTX level record ends early");
    const std::uint32_t dataSize = Le32(rec), packed = Le32(rec + 4);
    // A packed size of 0 marks raw data, so the bytes present in the stream are then the data size
    // itself.
    const std::uint32_t extent = packed ? packed : dataSize;
    if (extent > source.Remaining()) return Fail(what, "PTX level data ends early");
    source.Skip(extent);
  }
  std::vector<std::uint8_t> packedBuffer, rowBuffer;
  for (std::uint32_t l = 0; l < levels; ++l) {
    std::uint8_t rec[8];
    if (source.Read(rec, 8) != 8) return Fail(what, "PTX level record ends early");
    const std::uint32_t dataSize = Le32(rec), packed = Le32(rec + 4);
    const std::uint32_t lw = std::max(1u, width >> l), lh = std::max(1u, height >> l);
    const std::size_t expect = PtxLevelBytes(format, lw, lh);
    // A data size other than the level's own would write past the level or
    // leave part of it undefined.
    if (dataSize != expect) return Fail(what, "PTX level size does not match its format");
    const std::uint32_t extent = packed ? packed : dataSize;
    // Done before the lock, so this failure leaves no level locked, and before packedBuffer is
    // resized, so a false packed size cannot request more memory than the source still has bytes.
    if (extent > source.Remaining()) return Fail(what, "PTX level data ends early");
    int pitch = 0;
    auto* dst = static_cast<std::uint8_t*>(sink.Lock(l, &pitch));
    if (!dst) return Fail(what, "texture level could not be locked");
    const std::size_t naturalPitch = PtxLevelPitch(format, lw);
    // A texture may pad its rows. With the natural pitch the level can be filled as one block;
    // otherwise it is assembled in rowBuffer and copied row by row, since the decoder writes
    // without gaps.
    const bool direct = pitch == static_cast<int>(naturalPitch);
    std::uint8_t* target = dst;
    if (!direct) {
      rowBuffer.resize(expect);
      target = rowBuffer.data();
    }
    bool ok;
    if (packed) {
      packedBuffer.resize(packed);
      ok = source.Read(packedBuffer.data(), packed) == packed &&
           LzssDecode(target, packedBuffer.data(), packed, dataSize);
    } else {
      ok = source.Read(target, dataSize) == dataSize;
    }
    if (ok && !direct) {
      // For DXT these are block rows: a 64 x 64 DXT1 level has 2048 bytes at pitch 128, so 16 rows
      // are copied.
      const std::size_t rows = expect / naturalPitch;
      for (std::size_t r = 0; r < rows; ++r)
        std::memcpy(dst + r * static_cast<std::size_t>(pitch), target + r * naturalPitch,
                    std::min<std::size_t>(naturalPitch, static_cast<std::size_t>(pitch)));
    }
    // Unlocked before the result is checked, so damaged data does not leave the level locked. The
    // sink keeps the levels filled so far, and discarding them is up to the caller.
    sink.Unlock(l);
    if (!ok) return Fail(what, "PTX level data damaged");
  }
  return true;
}

// ---------------------------------------------------------------- DXT

namespace {

// Adding 127 before the division rounds to the nearest step instead of down: red 128 gives (3968 +
// 127) / 255 = 16. Alpha is ignored.
std::uint16_t To565(std::uint32_t argb) {
  const std::uint32_t r = (argb >> 16) & 0xFF, g = (argb >> 8) & 0xFF, b = argb & 0xFF;
  return static_cast<std::uint16_t>(((r * 31 + 127) / 255) << 11 | ((g * 63 + 127) / 255) << 5 | ((b * 31 + 127) / 255));
}

// Repeats the high bits in the low ones so the full range is reached: 31 becomes 248 | 7 = 255,
// where a plain shift would stop at 248.
void From565(std::uint16_t c, int out[3]) {
  const int r = (c >> 11) & 31, g = (c >> 5) & 63, b = c & 31;
  out[0] = (r << 3) | (r >> 2);
  out[1] = (g << 2) | (g >> 4);
  out[2] = (b << 3) | (b >> 2);
}

// Squared RGB distance without weights. It is only compared, so no root is needed.
int Dist(const int a[3], std::uint32_t argb) {
  const int dr = a[0] - static_cast<int>((argb >> 16) & 0xFF), dg = a[1] - static_cast<int>((argb >> 8) & 0xFF),
            db = a[2] - static_cast<int>(argb & 0xFF);
  return dr * dr + dg * dg + db * db;
}

// Colour part of a block: 8 bytes, always the four-colour mode.
void ColourBlock(const std::uint32_t px[16], std::uint8_t* out) {
  // The end colours are the corners of the block's RGB bounding box, taken per channel, so they
  // need not be colours that occur in the block.
  int lo[3] = {255, 255, 255}, hi[3] = {0, 0, 0};
  for (int i = 0; i < 16; ++i) {
    const int c[3] = {static_cast<int>((px[i] >> 16) & 0xFF), static_cast<int>((px[i] >> 8) & 0xFF),
                      static_cast<int>(px[i] & 0xFF)};
    for (int k = 0; k < 3; ++k) {
      lo[k] = std::min(lo[k], c[k]);
      hi[k] = std::max(hi[k], c[k]);
    }
  }
  std::uint16_t c0 = To565(0xFF000000u | static_cast<std::uint32_t>(hi[0] << 16 | hi[1] << 8 | hi[2]));
  std::uint16_t c1 = To565(0xFF000000u | static_cast<std::uint32_t>(lo[0] << 16 | lo[1] << 8 | lo[2]));
  if (c0 < c1) std::swap(c0, c1);
  std::uint32_t indices = 0;
  // Equal end colours would select the three-colour mode in DXT1, where index 3 is transparent.
  // Leaving every index at 0 then picks c0, which is right in both modes.
  if (c0 != c1) {
    int pal[4][3];
    From565(c0, pal[0]);
    From565(c1, pal[1]);
    for (int k = 0; k < 3; ++k) {
      // Indices 2 and 3 lie one third and two thirds of the way from c0 to c1. DecompressDxt uses
      // the same integer formula, so both see the same palette.
      pal[2][k] = (2 * pal[0][k] + pal[1][k]) / 3;
      pal[3][k] = (pal[0][k] + 2 * pal[1][k]) / 3;
    }
    for (int i = 0; i < 16; ++i) {
      int best = 0, bestD = Dist(pal[0], px[i]);
      for (int j = 1; j < 4; ++j) {
        const int d = Dist(pal[j], px[i]);
        if (d < bestD) {
          best = j;
          bestD = d;
        }
      }
      // Two bits per pixel, with pixel 0 (top left) in the lowest bits.
      indices |= static_cast<std::uint32_t>(best) << (2 * i);
    }
  }
  out[0] = static_cast<std::uint8_t>(c0 & 0xFF);
  out[1] = static_cast<std::uint8_t>(c0 >> 8);
  out[2] = static_cast<std::uint8_t>(c1 & 0xFF);
  out[3] = static_cast<std::uint8_t>(c1 >> 8);
  for (int i = 0; i < 4; ++i) out[4 + i] = static_cast<std::uint8_t>((indices >> (8 * i)) & 0xFF);
}

// The order of the two ends selects the mode, as the DXT5 format defines it. With a0 > a1 six
// values lie between them: 70 and 0 give 60, 50, 40, 30, 20, 10. Otherwise only four lie between,
// and the last two entries are fixed at 0 and 255.
void AlphaPalette(int a0, int a1, int pal[8]) {
  pal[0] = a0;
  pal[1] = a1;
  if (a0 > a1) {
    for (int i = 1; i < 7; ++i) pal[i + 1] = ((7 - i) * a0 + i * a1) / 7;
  } else {
    for (int i = 1; i < 5; ++i) pal[i + 1] = ((5 - i) * a0 + i * a1) / 5;
    pal[6] = 0;
    pal[7] = 255;
  }
}

void AlphaBlock(const std::uint32_t px[16], std::uint8_t* out) {
  int lo = 255, hi = 0;
  for (int i = 0; i < 16; ++i) {
    const int a = static_cast<int>(px[i] >> 24);
    lo = std::min(lo, a);
    hi = std::max(hi, a);
  }
  // The higher alpha goes first, which selects the palette with six steps between the ends. When
  // all alphas are equal the indices stay 0 and every pixel decodes to this first value.
  out[0] = static_cast<std::uint8_t>(hi);
  out[1] = static_cast<std::uint8_t>(lo);
  std::uint64_t bits = 0;
  if (hi != lo) {
    int pal[8];
    AlphaPalette(hi, lo, pal);
    for (int i = 0; i < 16; ++i) {
      const int a = static_cast<int>(px[i] >> 24);
      int best = 0;
      for (int j = 1; j < 8; ++j)
        if (std::abs(pal[j] - a) < std::abs(pal[best] - a)) best = j;
      // Three bits per pixel make 48 bits in all, hence the 64-bit accumulator and the six bytes
      // written below.
      bits |= static_cast<std::uint64_t>(best) << (3 * i);
    }
  }
  for (int i = 0; i < 6; ++i) out[2 + i] = static_cast<std::uint8_t>((bits >> (8 * i)) & 0xFF);
}

}  // namespace

std::vector<std::uint8_t> CompressDxt(const std::uint32_t* pixels, std::uint32_t width, std::uint32_t height,
                                      bool dxt5) {
  const std::uint32_t bw = std::max(1u, (width + 3) / 4), bh = std::max(1u, (height + 3) / 4);
  const std::size_t blockBytes = dxt5 ? 16 : 8;
  std::vector<std::uint8_t> out(static_cast<std::size_t>(bw) * bh * blockBytes);
  for (std::uint32_t by = 0; by < bh; ++by)
    for (std::uint32_t bx = 0; bx < bw; ++bx) {
      std::uint32_t px[16];
      for (int i = 0; i < 16; ++i) {
        // Blocks of a level smaller than 4 repeat its edge pixels.
        const std::uint32_t x = std::min(bx * 4 + static_cast<std::uint32_t>(i & 3), width - 1);
        const std::uint32_t y = std::min(by * 4 + static_cast<std::uint32_t>(i >> 2), height - 1);
        px[i] = pixels[static_cast<std::size_t>(y) * width + x];
      }
      std::uint8_t* b = out.data() + (static_cast<std::size_t>(by) * bw + bx) * blockBytes;
      if (dxt5) {
        // A DXT5 block is 8 bytes of alpha followed by 8 bytes of colour. DecompressDxt steps over
        // the first half in the same way.
        AlphaBlock(px, b);
        ColourBlock(px, b + 8);
      } else {
        ColourBlock(px, b);
      }
    }
  return out;
}

std::vector<std::uint32_t> DecompressDxt(const std::uint8_t* blocks, std::size_t size, std::uint32_t width,
                                         std::uint32_t height, bool dxt5) {
  std::vector<std::uint32_t> out(static_cast<std::size_t>(width) * height, 0);
  const std::uint32_t bw = std::max(1u, (width + 3) / 4), bh = std::max(1u, (height + 3) / 4);
  const std::size_t blockBytes = dxt5 ? 16 : 8;
  // Too few bytes for the whole image gives an image of transparent black in full size, not an
  // empty vector.
  if (size < static_cast<std::size_t>(bw) * bh * blockBytes) return out;
  for (std::uint32_t by = 0; by < bh; ++by)
    for (std::uint32_t bx = 0; bx < bw; ++bx) {
      const std::uint8_t* b = blocks + (static_cast<std::size_t>(by) * bw + bx) * blockBytes;
      int alpha[16];
      for (int& a : alpha) a = 255;
      if (dxt5) {
        int pal[8];
        AlphaPalette(b[0], b[1], pal);
        std::uint64_t bits = 0;
        for (int i = 0; i < 6; ++i) bits |= static_cast<std::uint64_t>(b[2 + i]) << (8 * i);
        for (int i = 0; i < 16; ++i) alpha[i] = pal[(bits >> (3 * i)) & 7];
        b += 8;
      }
      const std::uint16_t c0 = static_cast<std::uint16_t>(b[0] | b[1] << 8), c1 = static_cast<std::uint16_t>(b[2] | b[3] << 8);
      int pal[4][3];
      From565(c0, pal[0]);
      From565(c1, pal[1]);
      bool transparent3 = false;
      // DXT5 colour is read in four-colour mode whatever the order of its ends; in DXT1, c0 <= c1
      // means three colours plus a transparent black at index 3.
      if (c0 > c1 || dxt5) {
        for (int k = 0; k < 3; ++k) {
          pal[2][k] = (2 * pal[0][k] + pal[1][k]) / 3;
          pal[3][k] = (pal[0][k] + 2 * pal[1][k]) / 3;
        }
      } else {
        for (int k = 0; k < 3; ++k) {
          pal[2][k] = (pal[0][k] + pal[1][k]) / 2;
          pal[3][k] = 0;
        }
        transparent3 = true;
      }
      const std::uint32_t idx = static_cast<std::uint32_t>(b[4]) | static_cast<std::uint32_t>(b[5]) << 8 |
                                static_cast<std::uint32_t>(b[6]) << 16 | static_cast<std::uint32_t>(b[7]) << 24;
      for (int i = 0; i < 16; ++i) {
        const std::uint32_t x = bx * 4 + static_cast<std::uint32_t>(i & 3), y = by * 4 + static_cast<std::uint32_t>(i >> 2);
        // Blocks reach past the edge when a side is not a multiple of 4, and those extra pixels
        // have no place in the output.
        if (x >= width || y >= height) continue;
        const int j = static_cast<int>((idx >> (2 * i)) & 3);
        const int a = transparent3 && j == 3 ? 0 : alpha[i];
        out[static_cast<std::size_t>(y) * width + x] = static_cast<std::uint32_t>(a) << 24 |
                                                       static_cast<std::uint32_t>(pal[j][0]) << 16 |
                                                       static_cast<std::uint32_t>(pal[j][1]) << 8 |
                                                       static_cast<std::uint32_t>(pal[j][2]);
      }
    }
  return out;
}

// ---------------------------------------------------------------- writing

namespace {

// Also rejects 0, which EncodePtx needs for its division by the pixel count.
bool PowerOfTwo(std::uint32_t v) { return v && !(v & (v - 1)); }

std::vector<std::uint32_t> Halve32(const std::vector<std::uint32_t>& src, std::uint32_t w, std::uint32_t h) {
  const std::uint32_t nw = std::max(1u, w / 2), nh = std::max(1u, h / 2);
  std::vector<std::uint32_t> out(static_cast<std::size_t>(nw) * nh);
  for (std::uint32_t y = 0; y < nh; ++y)
    for (std::uint32_t x = 0; x < nw; ++x) {
      // The clamp matters when a side is 1: both samples then fall on pixel 0 and the filter
      // averages along the other side only.
      const std::uint32_t x0 = std::min(2 * x, w - 1), x1 = std::min(2 * x + 1, w - 1);
      const std::uint32_t y0 = std::min(2 * y, h - 1), y1 = std::min(2 * y + 1, h - 1);
      const std::uint32_t p[4] = {src[static_cast<std::size_t>(y0) * w + x0], src[static_cast<std::size_t>(y0) * w + x1],
                                  src[static_cast<std::size_t>(y1) * w + x0], src[static_cast<std::size_t>(y1) * w + x1]};
      std::uint32_t r = 0;
      for (int shift = 0; shift < 32; shift += 8) {
        // Starting at 2 rounds the quarter to nearest: channel values 1, 1, 0, 0 sum to 4 and give
        // 1 instead of 0. All four bytes are filtered alike, alpha included and without weighting
        // colour by it.
        std::uint32_t sum = 2;
        for (std::uint32_t v : p) sum += (v >> shift) & 0xFF;
        r |= (sum / 4) << shift;
      }
      out[static_cast<std::size_t>(y) * nw + x] = r;
    }
  return out;
}

std::vector<std::uint16_t> Halve16(const std::vector<std::uint16_t>& src, std::uint32_t w, std::uint32_t h) {
  const std::uint32_t nw = std::max(1u, w / 2), nh = std::max(1u, h / 2);
  std::vector<std::uint16_t> out(static_cast<std::size_t>(nw) * nh);
  for (std::uint32_t y = 0; y < nh; ++y)
    for (std::uint32_t x = 0; x < nw; ++x) {
      const std::uint32_t x0 = std::min(2 * x, w - 1), x1 = std::min(2 * x + 1, w - 1);
      const std::uint32_t y0 = std::min(2 * y, h - 1), y1 = std::min(2 * y + 1, h - 1);
      const std::uint32_t p[4] = {src[static_cast<std::size_t>(y0) * w + x0], src[static_cast<std::size_t>(y0) * w + x1],
                                  src[static_cast<std::size_t>(y1) * w + x0], src[static_cast<std::size_t>(y1) * w + x1]};
      // The top bit is set in every reduced pixel whatever the source had, and only the three
      // 5-bit channels are averaged.
      std::uint32_t r = 0x8000u;
      for (int shift = 0; shift < 15; shift += 5) {
        std::uint32_t sum = 2;
        for (std::uint32_t v : p) sum += (v >> shift) & 31;
        r |= (sum / 4) << shift;
      }
      out[static_cast<std::size_t>(y) * nw + x] = static_cast<std::uint16_t>(r);
    }
  return out;
}

std::uint32_t Widen5(std::uint32_t v) { return (v << 3) | (v >> 2); }

// Gives the 16-bit levels the 32-bit form CompressDxt takes. The top bit of the word is dropped
// and alpha becomes opaque.
std::vector<std::uint32_t> Expand16(const std::vector<std::uint16_t>& src) {
  std::vector<std::uint32_t> out(src.size());
  for (std::size_t i = 0; i < src.size(); ++i) {
    const std::uint32_t w = src[i];
    out[i] = 0xFF000000u | Widen5((w >> 10) & 31) << 16 | Widen5((w >> 5) & 31) << 8 | Widen5(w & 31);
  }
  return out;
}

}  // namespace

std::vector<std::uint8_t> EncodePtx(const TgaImage& image, const PtxWriteOptions& options,
                                    std::uint32_t* averageColour) {
  const std::uint32_t bits = image.BitsPerPixel;
  const D3DFORMAT format = ChooseTextureFormat(bits, options.Compressed);
  std::uint32_t w = image.Width, h = image.Height;
  if (format == D3DFMT_UNKNOWN || !PowerOfTwo(w) || !PowerOfTwo(h) || w > kPtxMaxSide || h > kPtxMaxSide ||
      image.Pixels.size() != static_cast<std::size_t>(w) * h ||
      (bits == 16 && image.Pixels16.size() != image.Pixels.size()))
    return {};
  std::uint32_t levels = 1;
  // Halving stops once the shorter side reaches 4, so the chain does not go down to 1 x 1. 256 x
  // 64 gives 5 levels, the last 16 x 4, and an image with a side of 4 or less gets just one.
  if (!options.SingleLevel)
    for (std::uint32_t a = w, b = h; a > 4 && b > 4; a >>= 1, b >>= 1) ++levels;
  // The average is taken from the full-size image, ignores alpha and rounds down. 64-bit sums are
  // needed, since 8192 x 8192 pixels of 255 exceed 32 bits.
  std::uint64_t sum[3] = {0, 0, 0};
  for (std::uint32_t p : image.Pixels) {
    sum[0] += (p >> 16) & 0xFF;
    sum[1] += (p >> 8) & 0xFF;
    sum[2] += p & 0xFF;
  }
  const std::uint64_t n = image.Pixels.size();
  const std::uint32_t avg = static_cast<std::uint32_t>((sum[0] / n) << 16 | (sum[1] / n) << 8 | (sum[2] / n));
  if (averageColour) *averageColour = avg;
  std::vector<std::uint8_t> out;
  // Must mirror the accessors of PtxHeader: depth above the low byte with the DXT flag in bit 0,
  // and below, colour above the low byte with the level count in it.
  PutLe32(out, bits << 8 | (options.Compressed ? 1u : 0u));
  PutLe32(out, w);
  PutLe32(out, h);
  PutLe32(out, avg << 8 | levels);
  std::vector<std::uint32_t> px = image.Pixels;
  std::vector<std::uint16_t> px16 = image.Pixels16;
  for (std::uint32_t l = 0; l < levels; ++l) {
    if (l > 0) {
      // 16-bit images are filtered in their own 5-bit steps and then widened, so raw and
      // compressed output come from the same reduced words. Level 0 is different: its DXT data
      // comes from Pixels and its raw data from Pixels16.
      if (bits == 16) {
        px16 = Halve16(px16, w, h);
        px = Expand16(px16);
      } else {
        px = Halve32(px, w, h);
      }
      // Updated only after the filters, which need the size of the level they read from.
      w = std::max(1u, w / 2);
      h = std::max(1u, h / 2);
    }
    std::vector<std::uint8_t> level;
    if (options.Compressed) {
      level = CompressDxt(px.data(), w, h, format == D3DFMT_DXT5);
    } else if (bits == 16) {
      level.resize(px16.size() * 2);
      for (std::size_t i = 0; i < px16.size(); ++i) {
        level[2 * i] = static_cast<std::uint8_t>(px16[i] & 0xFF);
        level[2 * i + 1] = static_cast<std::uint8_t>(px16[i] >> 8);
      }
    } else {
      level.resize(px.size() * 4);
      for (std::size_t i = 0; i < px.size(); ++i) {
        // A 24-bit image has no alpha of its own, so the unused fourth byte is stored as 255
        // whatever the pixel holds.
        const std::uint32_t p = bits == 24 ? (px[i] | 0xFF000000u) : px[i];
        for (int k = 0; k < 4; ++k) level[4 * i + static_cast<std::size_t>(k)] = static_cast<std::uint8_t>((p >> (8 * k)) & 0xFF);
      }
    }
    // The unpacked size goes first even for packed levels, since ReadPtx checks it against the
    // format and hands it to the decoder.
    PutLe32(out, static_cast<std::uint32_t>(level.size()));
    if (options.Pack) {
      const std::vector<std::uint8_t> packed = LzssEncode(level.data(), level.size());
      PutLe32(out, static_cast<std::uint32_t>(packed.size()));
      out.insert(out.end(), packed.begin(), packed.end());
    } else {
      PutLe32(out, 0);
      out.insert(out.end(), level.begin(), level.end());
    }
  }
  return out;
}
