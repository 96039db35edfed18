// Any byte stream must decode without reading or writing outside the two
// buffers and give what the plain ring decoder gives; what it decodes to must
// survive an encode/decode round trip. The first two bytes choose the output
// length.
#include "system/Lzss.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

namespace {

std::vector<std::uint8_t> ReferenceDecode(const std::vector<std::uint8_t>& src, std::size_t outLength) {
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

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  const std::size_t outLength = static_cast<std::size_t>(data[0]) | (static_cast<std::size_t>(data[1]) << 8);
  // Exact-size heap copies so that the sanitizer sees any overrun.
  std::vector<std::uint8_t> source(data + 2, data + size);
  std::vector<std::uint8_t> out(outLength);
  const std::size_t got = LzssDecodeCount(out.data(), source.data(), source.size(), out.size());
  const std::vector<std::uint8_t> expect = ReferenceDecode(source, outLength);
  if (got != expect.size()) std::abort();
  for (std::size_t i = 0; i < got; ++i)
    if (out[i] != expect[i]) std::abort();
  const bool ok = LzssDecode(out.data(), source.data(), source.size(), out.size());
  if (ok != (got == outLength)) std::abort();

  if (got > 0 && (data[0] & 1)) {
    std::vector<std::uint8_t> packed = LzssEncode(expect.data(), got);
    std::vector<std::uint8_t> back(got);
    if (!LzssDecode(back.data(), packed.data(), packed.size(), back.size())) std::abort();
    for (std::size_t i = 0; i < got; ++i)
      if (back[i] != expect[i]) std::abort();
  }
  return 0;
}
