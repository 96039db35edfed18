/*
 * Computes the sample sounds and writes them as files. The generators append samples to a byte
 * vector with Put16, Wave puts the header in front of it, and WriteFile saves the result; the
 * engine layers have a layout of their own and skip Wave. Nothing depends on the clock or on a
 * random device, so each run makes its samples from the same numbers. The folder functions carry
 * on after a failed file and report it at the end.
 */
#include "sound/SampleContent.h"

#include "platform/Path.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <vector>

namespace {

constexpr double kPi = 3.14159265358979323846;

// Low byte first, as WAV files want it, whatever the byte order of the machine: 0x1234 is stored
// as 34 12. Signed samples are cast to 16 unsigned bits by the callers, which keeps their bit
// pattern.
void Put16(std::vector<std::uint8_t>& b, unsigned v) {
  b.push_back(static_cast<std::uint8_t>(v & 0xff));
  b.push_back(static_cast<std::uint8_t>((v >> 8) & 0xff));
}
void Put32(std::vector<std::uint8_t>& b, std::uint32_t v) {
  Put16(b, v & 0xffff);
  Put16(b, v >> 16);
}
void PutTag(std::vector<std::uint8_t>& b, const char* t) {
  for (int i = 0; i < 4; ++i) b.push_back(static_cast<std::uint8_t>(t[i]));
}

std::vector<std::uint8_t> Wave(int channels, int rate, int bits, const std::vector<std::uint8_t>& data) {
  std::vector<std::uint8_t> b;
  const int block = channels * bits / 8;
  PutTag(b, "RIFF");
  // The RIFF size counts what follows its own field: the 44-byte header less 8 bytes, plus the
  // samples. One second of mono 16-bit sound at 22050 Hz has 44100 bytes and gives 44136.
  Put32(b, static_cast<std::uint32_t>(36 + data.size()));
  PutTag(b, "WAVE");
  PutTag(b, "fmt ");
  Put32(b, 16);
  Put16(b, 1);
  Put16(b, static_cast<unsigned>(channels));
  Put32(b, static_cast<std::uint32_t>(rate));
  // Bytes per second, from the block of one sample for each channel: stereo 16-bit at 44100 Hz has
  // blocks of 4 bytes and gives 176400.
  Put32(b, static_cast<std::uint32_t>(rate * block));
  Put16(b, static_cast<unsigned>(block));
  Put16(b, static_cast<unsigned>(bits));
  PutTag(b, "data");
  Put32(b, static_cast<std::uint32_t>(data.size()));
  b.insert(b.end(), data.begin(), data.end());
  return b;
}

bool WriteFile(const std::string& path, const std::vector<std::uint8_t>& bytes) {
  std::FILE* f = plat::OpenFile(path, "wb");
  if (!f) return false;
  bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  // fclose writes out what is still buffered, so its result counts too. It stands first so that
  // the file is closed after a short write as well.
  return std::fclose(f) == 0 && ok;
}

// The amplitude must stay within 32767, or the rounded value does not fit the 16 bits.
std::int16_t Sine(double hz, int rate, int i, double amplitude) {
  return static_cast<std::int16_t>(std::lround(amplitude * std::sin(2.0 * kPi * hz * i / rate)));
}

}  // namespace

std::vector<std::uint8_t> EncodeWave(int channels, int rate, int bits, const std::vector<std::uint8_t>& data) {
  return Wave(channels, rate, bits, data);
}

std::vector<std::uint8_t> EncodeEngineLayers(const double (&layerHz)[4], const double (&harmonics)[3], int records) {
  std::vector<std::uint8_t> b;
  Put32(b, static_cast<std::uint32_t>(records));
  // Twelve zero bytes fill the head up to 16 bytes; the records of four samples, 8 bytes each,
  // follow. 4096 records make a file of 32784 bytes.
  for (int i = 0; i < 12; ++i) b.push_back(0);
  for (int r = 0; r < records; ++r)
    for (double hz : layerHz) {
      // Whole periods per record loop, so that the loop has no click.
      const double periods = std::round(hz * records / 22050.0);
      // With 4096 records, 55 Hz would need 10.22 periods; rounded to 10 the layer sounds at about
      // 53.8 Hz. The second and third harmonics are whole multiples of this phase, so they close
      // the loop as well.
      const double phase = 2.0 * kPi * periods * r / records;
      const double v = harmonics[0] * std::sin(phase) + harmonics[1] * std::sin(2 * phase) + harmonics[2] * std::sin(3 * phase);
      // Weights that add up to 1 keep the sample within 10000; a sum above about 3.2 could leave
      // the 16-bit range.
      Put16(b, static_cast<std::uint16_t>(static_cast<std::int16_t>(std::lround(10000 * v))));
    }
  return b;
}

bool WriteSampleContent(const std::string& folder) {
  if (!plat::CreateDir(folder) || !plat::CreateDir(folder + "/Sounds") || !plat::CreateDir(folder + "/Motoren"))
    return false;
  bool ok = true;
  {
    std::vector<std::uint8_t> d;
    for (int i = 0; i < 22050; ++i) Put16(d, static_cast<std::uint16_t>(Sine(440, 22050, i, 12000)));
    ok = WriteFile(folder + "/Sounds/Tone440.wav", Wave(1, 22050, 16, d)) && ok;
  }
  {
    std::vector<std::uint8_t> d;
    // 8-bit WAV samples are unsigned with silence at 128, so an amplitude of 100 runs from 28 to
    // 228.
    for (int i = 0; i < 11025; ++i) d.push_back(static_cast<std::uint8_t>(128 + Sine(1000, 22050, i, 100)));
    ok = WriteFile(folder + "/Sounds/Tone1000_8.wav", Wave(1, 22050, 8, d)) && ok;
  }
  {
    std::vector<std::uint8_t> d;
    std::uint32_t state = 0x12345678u;
    for (int i = 0; i < 22050; ++i) {
      // A xorshift generator: the fixed start value gives the same noise each time. It must not be
      // zero, since zero would stay zero for ever.
      state ^= state << 13;
      state ^= state >> 17;
      state ^= state << 5;
      // The upper 16 bits are read as a signed number before the division, which gives samples
      // from -8192 to 8191.
      Put16(d, static_cast<std::uint16_t>(static_cast<std::int16_t>((state >> 16) & 0xffff) / 4));
    }
    ok = WriteFile(folder + "/Sounds/Noise.wav", Wave(1, 22050, 16, d)) && ok;
  }
  {
    std::vector<std::uint8_t> d;
    for (int i = 0; i < 2205; ++i) {
      // The level falls to about 37 % after 300 samples, or 7 ms, and is close to nothing at the
      // end. The same sample then goes to the left and the right channel.
      double env = std::exp(-i / 300.0);
      auto s = static_cast<std::uint16_t>(Sine(2000, 44100, i, 16000 * env));
      Put16(d, s);
      Put16(d, s);
    }
    ok = WriteFile(folder + "/Sounds/Click.wav", Wave(2, 44100, 16, d)) && ok;
  }
  {
    // Four layers of one engine: the race cross-fades them by engine speed.
    const double layerHz[4] = {55, 110, 220, 440}, harmonics[3] = {0.6, 0.3, 0.1};
    ok = WriteFile(folder + "/Motoren/Engine.csx", EncodeEngineLayers(layerHz, harmonics)) && ok;
  }
  return ok;
}

namespace {

// A short tone gliding from one pitch to another under a quick attack and an
// exponential decay, mono 16-bit 22050 Hz.
std::vector<std::uint8_t> MenuBlip(double fromHz, double toHz, double seconds, double decay, double amplitude) {
  constexpr int kRate = 22050;
  const int n = static_cast<int>(seconds * kRate);
  std::vector<std::uint8_t> d;
  double phase = 0.0;
  for (int i = 0; i < n; ++i) {
    const double t = static_cast<double>(i) / kRate, f = static_cast<double>(i) / n;
    // The phase is summed up step by step because the pitch changes; multiplying the current pitch
    // by the time would glide twice as far.
    phase += 2.0 * kPi * (fromHz + (toHz - fromHz) * f) / kRate;
    // The attack takes 2 ms, about 44 samples, and the last factor brings the tone down to zero at
    // its end, so neither end clicks.
    const double env = std::min(1.0, t / 0.002) * std::exp(-t / decay) * (1.0 - f);
    // The overtone can lift the peak to at most 1.25 times the amplitude: 14000 stays below 17500.
    const double v = std::sin(phase) + 0.25 * std::sin(2.0 * phase);
    Put16(d, static_cast<std::uint16_t>(static_cast<std::int16_t>(std::lround(amplitude * env * v))));
  }
  return Wave(1, kRate, 16, d);
}

}  // namespace

bool WriteMenuSounds(const std::string& folder) {
  if (!plat::CreateDir(folder)) return false;
  bool ok = WriteFile(folder + "/fokus.wav", MenuBlip(1800, 1700, 0.04, 0.012, 9000));
  ok = WriteFile(folder + "/wahl.wav", MenuBlip(660, 1320, 0.14, 0.06, 14000)) && ok;
  ok = WriteFile(folder + "/zurueck.wav", MenuBlip(990, 440, 0.14, 0.06, 14000)) && ok;
  ok = WriteFile(folder + "/schritt.wav", MenuBlip(1200, 1200, 0.03, 0.01, 10000)) && ok;
  return ok;
}
