#include "system/Lzss.h"

#include "system/Log.h"

#include <algorithm>
#include <cstring>

namespace {
constexpr unsigned kRingSize = 4096;
constexpr unsigned kRingMask = kRingSize - 1;
constexpr unsigned kMaxMatch = 18;
constexpr unsigned kThreshold = 2;  // matches are at least kThreshold + 1 bytes long
constexpr unsigned kStartPos = kRingSize - kMaxMatch;  // 4078
// Space one flag byte's group may need: eight matches of 18 bytes, from the
// flag byte and 16 bytes, plus the 18 bytes a literal's block copy reads.
constexpr std::size_t kGroupIn = 1 + 8 * 2 + kMaxMatch;
// Output room: eight 18-byte matches, the last one's 8-byte steps running up
// to 6 bytes past its end.
constexpr std::size_t kGroupOut = 8 * kMaxMatch + 8;

// One whole group, once every ring slot has been written (out >= 4096, so a
// match is a plain look back into the output) and both buffers have room for
// the largest group: no item needs a bound check. The literals before each
// match (and after the last) are one 8-byte block copy, however many there
// are; each match is one fixed 18-byte block copy from d bytes back. The
// bytes written past an item's end are overwritten by the items after it.
// Only a match less than 18 bytes back (runs of one colour) copies in
// smaller steps, since its block overlaps what it writes.
inline void DecodeGroup(std::uint8_t* destination, const std::uint8_t* source, std::size_t& in, std::size_t& out) {
  const unsigned flags = source[in++];
  unsigned matches = ~flags & 0xffu;  // a set bit for each match item
  unsigned item = 0;                  // items of the group done
  const std::uint8_t* src = source + in;
  std::uint8_t* dst = destination + out;
  while (matches != 0) {
    const unsigned at = static_cast<unsigned>(__builtin_ctz(matches));
    matches &= matches - 1;
    const std::size_t literals = at - item;
    std::memcpy(dst, src, 8);
    dst += literals;
    src += literals;
    item = at + 1;

    const unsigned b0 = src[0], b1 = src[1];
    src += 2;
    const unsigned offset = b0 | ((b1 & 0xf0u) << 4);
    // The slot distance back, 1 to 4096 (a distance of 0 means the whole ring).
    const unsigned slot = static_cast<unsigned>(kStartPos + static_cast<std::size_t>(dst - destination));
    const std::size_t d = ((slot - offset - 1u) & kRingMask) + 1u;
    const std::size_t length = (b1 & 0x0fu) + kThreshold + 1;
    const std::uint8_t* from = dst - d;
    if (__builtin_expect(d < kMaxMatch, 0)) {
      if (d >= 8) {
        // Each 8-byte step reads only bytes already written.
        for (std::size_t k = 0; k < length; k += 8) std::memcpy(dst + k, from + k, 8);
      } else {
        for (std::size_t k = 0; k < length; ++k) dst[k] = from[k];  // repeats the last d bytes
      }
    } else {
      std::memcpy(dst, from, kMaxMatch);
    }
    dst += length;
  }
  const std::size_t literals = 8 - item;
  std::memcpy(dst, src, 8);
  dst += literals;
  src += literals;
  in = static_cast<std::size_t>(src - source);
  out = static_cast<std::size_t>(dst - destination);
}

}  // namespace

std::size_t LzssDecodeCount(std::uint8_t* destination, const std::uint8_t* source, std::size_t sourceLength,
                            std::size_t destinationLength) {
  if (!destination || destinationLength == 0) return 0;
  if (!source) sourceLength = 0;
  // The ring is not kept as such: ring slot (kStartPos + i) mod 4096 holds
  // output byte i once written, so a match reads the output d bytes back,
  // where d is the slot distance from the write position (1..4096). Slots
  // not yet written still hold their start value (blank below kStartPos,
  // zero above). This saves writing every byte twice.
  std::size_t in = 0, out = 0;
  const std::size_t groupOutLimit = destinationLength > kGroupOut ? destinationLength - kGroupOut : 0;
  const std::size_t groupInLimit = sourceLength >= kGroupIn ? sourceLength - kGroupIn : 0;
  unsigned flags = 0;  // high byte counts the bits left
  while (out < destinationLength) {
    if ((flags & 0xff00u) == 0) {
      if (out >= kRingSize && out < groupOutLimit && in < groupInLimit) {
        DecodeGroup(destination, source, in, out);
        continue;
      }
      if (in >= sourceLength) break;
      flags = 0xff00u | source[in++];
    }
    const bool literal = flags & 1u;
    flags >>= 1;
    if (literal) {
      if (in >= sourceLength) break;
      destination[out++] = source[in++];
      continue;
    }
    if (in + 2 > sourceLength) break;  // a match cut off by the end of the stream
    const unsigned b0 = source[in], b1 = source[in + 1];
    in += 2;
    const unsigned offset = b0 | ((b1 & 0xf0u) << 4);
    std::size_t length = (b1 & 0x0fu) + kThreshold + 1;
    length = std::min(length, destinationLength - out);
    const unsigned writeSlot = static_cast<unsigned>((kStartPos + out) & kRingMask);
    std::size_t d = (writeSlot - offset) & kRingMask;
    if (d == 0) d = kRingSize;
    std::uint8_t* dst = destination + out;
    if (d <= out) {
      const std::uint8_t* from = dst - d;
      if (d >= length) {
        std::memcpy(dst, from, length);
      } else {
        for (std::size_t k = 0; k < length; ++k) dst[k] = from[k];  // overlapping: repeats the last d bytes
      }
    } else {
      for (std::size_t k = 0; k < length; ++k) {
        if (out + k >= d) {
          dst[k] = destination[out + k - d];
        } else {
          dst[k] = ((offset + k) & kRingMask) < kStartPos ? ' ' : 0;
        }
      }
    }
    out += length;
  }
  return out;
}

bool LzssDecode(std::uint8_t* destination, const std::uint8_t* source, std::size_t sourceLength,
                std::size_t destinationLength) {
  const std::size_t got = LzssDecodeCount(destination, source, sourceLength, destinationLength);
  if (got == destinationLength) return true;
  if (destination) std::memset(destination + got, 0, destinationLength - got);
  DebugWrite(kStyleGeneral, "LzssDecode: Daten zu kurz (", static_cast<unsigned int>(got), " von ",
             static_cast<unsigned int>(destinationLength), " Bytes)\n");
  return false;
}

std::vector<std::uint8_t> LzssEncode(const std::uint8_t* data, std::size_t length) {
  std::vector<std::uint8_t> out;
  if (!data || length == 0) return out;
  out.reserve(length + length / 8 + 16);
  // Hash chains over 3-byte prefixes of the data already written; matches
  // reach back at most kRingSize - kMaxMatch bytes so that the decoder's ring
  // still holds them.
  constexpr unsigned kHashBits = 15;
  constexpr std::size_t kWindow = kRingSize - kMaxMatch;
  constexpr int kMaxChain = 64;
  std::vector<std::int64_t> head(1u << kHashBits, -1);
  std::vector<std::int64_t> prev(length, -1);
  auto hash = [&](std::size_t p) {
    return ((static_cast<unsigned>(data[p]) << 10) ^ (static_cast<unsigned>(data[p + 1]) << 5) ^ data[p + 2]) &
           ((1u << kHashBits) - 1);
  };
  auto insert = [&](std::size_t p) {
    if (p + 2 >= length) return;
    const unsigned h = hash(p);
    prev[p] = head[h];
    head[h] = static_cast<std::int64_t>(p);
  };

  std::size_t flagPos = 0;
  int flagBit = 8;
  std::size_t p = 0;
  while (p < length) {
    if (flagBit == 8) {
      flagPos = out.size();
      out.push_back(0);
      flagBit = 0;
    }
    std::size_t bestLen = 0, bestPos = 0;
    if (p + 2 < length) {
      const std::size_t maxLen = std::min<std::size_t>(kMaxMatch, length - p);
      int chain = kMaxChain;
      for (std::int64_t c = head[hash(p)]; c >= 0 && chain-- > 0; c = prev[static_cast<std::size_t>(c)]) {
        const std::size_t q = static_cast<std::size_t>(c);
        if (p - q > kWindow) break;
        std::size_t n = 0;
        while (n < maxLen && data[q + n] == data[p + n]) ++n;
        if (n > bestLen) {
          bestLen = n;
          bestPos = q;
          if (n == maxLen) break;
        }
      }
    }
    if (bestLen > kThreshold) {
      const unsigned offset = static_cast<unsigned>((kStartPos + bestPos) & kRingMask);
      out.push_back(static_cast<std::uint8_t>(offset & 0xffu));
      out.push_back(static_cast<std::uint8_t>(((offset >> 4) & 0xf0u) | (bestLen - kThreshold - 1)));
      for (std::size_t k = 0; k < bestLen; ++k) insert(p + k);
      p += bestLen;
    } else {
      out[flagPos] |= static_cast<std::uint8_t>(1u << flagBit);
      out.push_back(data[p]);
      insert(p);
      ++p;
    }
    ++flagBit;
  }
  return out;
}
