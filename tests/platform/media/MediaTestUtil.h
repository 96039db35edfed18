// Helpers shared by the media tests.
#pragma once
#include "platform/media/AudioDecoder.h"

#include <cstdint>
#include <vector>

namespace mediatest {

// Everything the decoder gives, read in pieces of `chunk` bytes.
inline std::vector<std::int16_t> ReadAll(plat::media::AudioDecoder& dec, std::size_t chunk = 8192) {
  std::vector<std::int16_t> all;
  std::vector<std::int16_t> buf(chunk / 2);
  for (;;) {
    std::size_t got = dec.Read(buf.data(), chunk);
    if (got == 0) break;
    all.insert(all.end(), buf.begin(), buf.begin() + static_cast<std::ptrdiff_t>(got / 2));
  }
  return all;
}

// Frequency of a tone from its rising zero crossings in one channel, over the
// middle of the signal (away from the fades).
inline double ToneFrequency(const std::vector<std::int16_t>& pcm, int channels, int channel, int sampleRate) {
  std::size_t frames = pcm.size() / channels;
  std::size_t from = frames / 10, to = frames - frames / 10;
  long crossings = 0;
  std::size_t first = 0, last = 0;
  for (std::size_t i = from + 1; i < to; ++i) {
    if (pcm[(i - 1) * channels + channel] < 0 && pcm[i * channels + channel] >= 0) {
      if (crossings == 0) first = i;
      last = i;
      ++crossings;
    }
  }
  if (crossings < 2) return 0.0;
  return static_cast<double>(crossings - 1) * sampleRate / static_cast<double>(last - first);
}

}  // namespace mediatest
