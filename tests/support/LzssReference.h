// The compressed format written out plainly with its 4096-byte ring, to
// check the real decoder against: a flag byte per eight items, bit set for a
// literal byte, bit clear for a 12-bit ring offset and a 4-bit length - 3.
// The ring starts blank up to 4078 and writes from there. Stops at
// outLength or where the input runs out.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

namespace testsupport {

inline std::vector<std::uint8_t> LzssReferenceDecode(const std::vector<std::uint8_t>& src, std::size_t outLength) {
  std::uint8_t ring[4096];
  for (int i = 0; i < 4096; ++i) ring[i] = i < 4078 ? ' ' : 0;
  unsigned r = 4078;
  std::vector<std::uint8_t> out;
  std::size_t in = 0;
  unsigned flags = 0;
  int bits = 0;
  while (out.size() < outLength) {
    if (bits == 0) {
      if (in >= src.size()) break;
      flags = src[in++];
      bits = 8;
    }
    const bool literal = flags & 1;
    flags >>= 1;
    --bits;
    if (literal) {
      if (in >= src.size()) break;
      out.push_back(src[in]);
      ring[r] = src[in++];
      r = (r + 1) & 4095;
    } else {
      if (in + 1 >= src.size()) break;
      const unsigned offset = src[in] | ((src[in + 1] & 0xF0u) << 4);
      const unsigned length = (src[in + 1] & 0x0Fu) + 3;
      in += 2;
      for (unsigned k = 0; k < length && out.size() < outLength; ++k) {
        const std::uint8_t c = ring[(offset + k) & 4095];
        out.push_back(c);
        ring[r] = c;
        r = (r + 1) & 4095;
      }
    }
  }
  return out;
}

}  // namespace testsupport
