// Any byte stream must decode without reading or writing outside the two
// buffers and give what the plain ring decoder gives; what it decodes to must
// survive an encode/decode round trip. The first two bytes choose the output
// length.
#include "support/LzssReference.h"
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
  const std::vector<std::uint8_t> expect = testsupport::LzssReferenceDecode(source, outLength);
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
