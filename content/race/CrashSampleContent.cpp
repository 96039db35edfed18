#include "race/CrashSampleContent.h"

#include "models/MoxWriter.h"
#include "race/state/CrashSamples.h"
#include "sound/SampleContent.h"

#include <algorithm>
#include <cmath>
#include <string>

namespace {

constexpr int kRate = 22050;
constexpr double kCrashPi = 3.14159265358979323846;

// How one sample sounds: noise through a one-pole low pass, tones, a decay.
struct Recipe {
  double seconds;
  double decay;     // per second (exponential)
  double noise;     // level of the filtered noise
  double cutoff;    // low-pass coefficient 0..1 (1: no filtering)
  double tones[3];  // Hz, 0 none
  double toneLevel;
  double attack;    // seconds to full level
};

// In kCrashSampleFiles order.
const Recipe kRecipes[kCrashSampleFileCount] = {
    {0.35, 12.0, 0.9, 0.08, {70, 0, 0}, 0.4, 0.002},        // stone, low
    {0.60, 7.0, 1.0, 0.25, {55, 140, 0}, 0.4, 0.001},       // stone, high
    {0.40, 9.0, 0.5, 0.35, {410, 987, 1530}, 0.35, 0.001},  // car-car low 1..3
    {0.40, 9.0, 0.5, 0.30, {355, 860, 1720}, 0.35, 0.001},
    {0.40, 9.0, 0.5, 0.40, {470, 1120, 1390}, 0.35, 0.001},
    {0.70, 5.5, 0.8, 0.55, {300, 741, 1660}, 0.4, 0.0005},  // car-car high 1..3
    {0.70, 5.5, 0.8, 0.50, {260, 690, 1810}, 0.4, 0.0005},
    {0.70, 5.5, 0.8, 0.60, {330, 812, 1490}, 0.4, 0.0005},
    {0.20, 18.0, 0.6, 0.50, {620, 1900, 0}, 0.3, 0.001},    // part against the ground, low
    {0.25, 14.0, 0.7, 0.70, {780, 2300, 0}, 0.3, 0.0005},   // part kicked, high
    {1.40, 2.6, 1.0, 0.05, {38, 0, 0}, 0.5, 0.004},         // explosions 1..3
    {1.50, 2.4, 1.0, 0.06, {33, 0, 0}, 0.5, 0.004},
    {1.30, 2.8, 1.0, 0.07, {44, 0, 0}, 0.5, 0.003},
    {2.40, 1.6, 1.0, 0.04, {29, 58, 0}, 0.5, 0.01},         // the big one
    {0.35, 6.0, 0.0, 1.00, {880, 1320, 0}, 0.7, 0.005},     // waypoint chime
};

}  // namespace

std::vector<std::int16_t> SynthesiseCrashSample(int index) {
  std::vector<std::int16_t> out;
  if (index < 0 || index >= kCrashSampleFileCount) return out;
  const Recipe& r = kRecipes[index];
  const int count = static_cast<int>(r.seconds * kRate);
  out.reserve(static_cast<std::size_t>(count));
  std::uint32_t state = 0x2545F491u + static_cast<std::uint32_t>(index) * 7919u;
  double filtered = 0.0;
  for (int i = 0; i < count; ++i) {
    const double t = static_cast<double>(i) / kRate;
    state = state * 1664525u + 1013904223u;
    const double white = static_cast<double>(state >> 8) / 8388608.0 - 1.0;
    filtered += r.cutoff * (white - filtered);
    double v = r.noise * filtered / std::max(0.2, std::sqrt(r.cutoff));
    for (double hz : r.tones)
      if (hz > 0.0) v += r.toneLevel * std::sin(2.0 * kCrashPi * hz * t);
    // Attack, decay, and a short fade at the end so that the voice stops without a click.
    const double envelope =
        std::min(1.0, t / r.attack) * std::exp(-r.decay * t) * std::min(1.0, (r.seconds - t) / 0.02);
    // A soft limit keeps loud hits from clipping flat.
    v = std::tanh(v * envelope);
    out.push_back(static_cast<std::int16_t>(std::lround(v * 30000.0)));
  }
  return out;
}

bool WriteCrashSamples(const std::string& folder) {
  bool ok = true;
  for (int i = 0; i < kCrashSampleFileCount; ++i) {
    const std::vector<std::int16_t> samples = SynthesiseCrashSample(i);
    std::vector<std::uint8_t> data;
    data.reserve(samples.size() * 2);
    for (std::int16_t s : samples) {
      const auto u = static_cast<std::uint16_t>(s);
      data.push_back(static_cast<std::uint8_t>(u & 0xff));
      data.push_back(static_cast<std::uint8_t>(u >> 8));
    }
    std::string path = folder + "/" + kCrashSampleFiles[i];
    std::replace(path.begin() + static_cast<std::ptrdiff_t>(folder.size()), path.end(), '\\', '/');
    ok = WriteModelFile(path, EncodeWave(1, kRate, 16, data)) && ok;
  }
  return ok;
}
