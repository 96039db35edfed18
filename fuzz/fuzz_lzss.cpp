// Any byte stream must decode without reading or writing outside the two
// buffers; the first two bytes choose the output length.
#include "system/Lzss.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  const std::size_t outLength = static_cast<std::size_t>(data[0]) | (static_cast<std::size_t>(data[1]) << 8);
  // Exact-size heap copies so that the sanitizer sees any overrun.
  std::vector<std::uint8_t> source(data + 2, data + size);
  std::vector<std::uint8_t> out(outLength);
  const std::size_t got = LzssDecodeCount(out.data(), source.data(), source.size(), out.size());
  if (got > outLength) std::abort();
  LzssDecode(out.data(), source.data(), source.size(), out.size());

  // Whatever the stream decoded to must survive a round trip.
  if (got > 0) {
    std::vector<std::uint8_t> packed = LzssEncode(out.data(), got);
    std::vector<std::uint8_t> back(got);
    if (!LzssDecode(back.data(), packed.data(), packed.size(), back.size())) std::abort();
    for (std::size_t i = 0; i < got; ++i)
      if (back[i] != out[i]) std::abort();
  }
  return 0;
}
