#include "race/RaceSoundContent.h"
#include "frontend/FrontEndData.h"

#include "models/MoxWriter.h"
#include "sound/SampleContent.h"
#include "vehicles/SampleCarData.h"

#include <espeak-ng/speak_lib.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <mutex>
#include <string>

namespace {

constexpr double kRaceSoundContentPi = 3.14159265358979323846;
constexpr double kRaceSoundContentRate = kRaceSampleRate;

// A small deterministic noise source, so that two content runs write the same bytes.
struct Noise {
  std::uint32_t state;
  double Next() {
    state = state * 1664525u + 1013904223u;
    return static_cast<double>(state >> 8) / 8388608.0 - 1.0;
  }
};

// How one looping or one-shot sample sounds. Looping samples are cut to a
// whole number of periods of their tones and keep their noise level steady,
// so that the loop point is not heard.
struct RaceSoundContentRecipe {
  const char* file;
  double seconds;
  bool loop;
  double noise, cutoff;   // filtered noise level and one-pole coefficient
  double tones[3];        // Hz, 0 none
  double toneLevel;
  double decay;           // per second, one-shots
  double attack;          // s
  double wobble;          // amplitude modulation Hz (burst tyre, siren sweep), 0 none
  double sweep;           // siren: tone sweep depth (fraction), 0 none
};

const RaceSoundContentRecipe kRaceSoundContentRecipes[] = {
    // Tyres rolling: broad rumble, grass softer and duller, gravel crunchy.
    {"Sounds\\rb_asph.wav", 1.0, true, 0.55, 0.06, {95, 0, 0}, 0.10, 0, 0, 0, 0},
    {"Sounds\\rb_gras.wav", 1.0, true, 0.45, 0.03, {60, 0, 0}, 0.08, 0, 0, 23, 0},
    {"Sounds\\rb_schot.wav", 1.0, true, 0.75, 0.35, {0, 0, 0}, 0.0, 0, 0, 31, 0},
    // Skids: a squeal on asphalt, a scrubbing hiss on grass and gravel.
    {"Sounds\\ru_asph.wav", 1.0, true, 0.10, 0.5, {1200, 1810, 2450}, 0.28, 0, 0, 7, 0},
    {"Sounds\\ru_gras.wav", 1.0, true, 0.6, 0.12, {300, 0, 0}, 0.05, 0, 0, 0, 0},
    {"Sounds\\ru_scho.wav", 1.0, true, 0.8, 0.45, {0, 0, 0}, 0.0, 0, 0, 13, 0},
    // Wind: low filtered noise.
    {"Sounds\\fa_wind.wav", 2.0, true, 0.9, 0.02, {0, 0, 0}, 0.0, 0, 0, 0.5, 0},
    // A tyre bursting (flapping rubber) and the wobble of a flat.
    {"Sounds\\rd_platz.wav", 1.0, true, 0.6, 0.2, {40, 0, 0}, 0.2, 0, 0, 12, 0},
    {"Sounds\\rd_eier.wav", 1.0, true, 0.3, 0.08, {55, 110, 0}, 0.35, 0, 0, 6, 0},
    // A destroyed engine: rough low rattle.
    {"Sounds\\fg_motor.wav", 1.0, true, 0.5, 0.15, {35, 70, 105}, 0.3, 0, 0, 9, 0},
    // The exhaust shot of a gear change.
    {"Motoren2\\ge_ausf.wav", 0.25, true, 0.9, 0.25, {65, 0, 0}, 0.4, 14.0, 0.002, 0, 0},
    // Gear changes: a mechanical clack, down lower, reverse a whine.
    {"Motoren2\\ge_scht.wav", 0.15, false, 0.5, 0.6, {900, 2300, 0}, 0.3, 30.0, 0.001, 0, 0},
    {"Motoren2\\ge_schd.wav", 0.18, false, 0.5, 0.5, {600, 1700, 0}, 0.3, 25.0, 0.001, 0, 0},
    {"Motoren2\\ge_schr.wav", 0.35, false, 0.3, 0.4, {1400, 2100, 0}, 0.4, 8.0, 0.005, 0, 0},
    // Collisions the race loads beside the crash samples.
    {"Sounds\\ko_metal_l.wav", 0.4, false, 0.4, 0.3, {520, 1260, 2010}, 0.45, 9.0, 0.001, 0, 0},
    {"Sounds\\ko_metal_h.wav", 0.7, false, 0.6, 0.5, {470, 1130, 2240}, 0.45, 5.5, 0.0005, 0, 0},
    {"Sounds\\ko_dirt_l.wav", 0.3, false, 0.8, 0.05, {0, 0, 0}, 0.0, 12.0, 0.003, 0, 0},
    {"Sounds\\ko_dirt_h.wav", 0.5, false, 1.0, 0.08, {45, 0, 0}, 0.3, 8.0, 0.002, 0, 0},
    {"Sounds\\ko_holz.wav", 0.3, false, 0.4, 0.2, {180, 410, 0}, 0.5, 16.0, 0.001, 0, 0},
    {"Sounds\\ko_pylon.wav", 0.25, false, 0.3, 0.3, {240, 520, 0}, 0.5, 18.0, 0.001, 0, 0},
    {"Sounds\\ko_barke1.wav", 0.3, false, 0.5, 0.3, {310, 720, 0}, 0.4, 14.0, 0.001, 0, 0},
    {"Sounds\\ko_barke2.wav", 0.35, false, 0.5, 0.25, {270, 640, 0}, 0.4, 12.0, 0.001, 0, 0},
    // The boost: a rising whoosh.
    {"Sounds\\nb_einse.wav", 0.8, false, 0.7, 0.1, {150, 300, 0}, 0.25, 2.5, 0.05, 0, 0.8},
    // The siren: two tones swept up and down.
    {"Traffic\\TRmotoren\\Sirene.wav", 2.0, false, 0.0, 1.0, {700, 1400, 0}, 0.6, 0.0, 0.01, 0.5, 0.35},
    // The time limit: a tick and a beep.
    {"Sounds\\ticktick.wav", 0.08, false, 0.5, 0.8, {2500, 0, 0}, 0.5, 60.0, 0.0005, 0, 0},
    {"Sounds\\pieppiep.wav", 0.2, false, 0.0, 1.0, {1760, 0, 0}, 0.7, 4.0, 0.003, 0, 0},
};
constexpr int kRecipeCount = static_cast<int>(sizeof kRaceSoundContentRecipes / sizeof kRaceSoundContentRecipes[0]);
// The sample scenario's own sounds that a recipe makes: the wind on the hill
// (gusts once round the loop), the balloon's gas burner (a roar fluttering
// at 12 Hz over a low rumble), the crash barrier's kick (a clang of sheet
// steel) and a cone bouncing off the road (a hollow plastic knock); and the
// knocks a replay loads.
const RaceSoundContentRecipe kAmbientRecipes[] = {
    {"Sounds\\Wind.wav", 4.0, true, 1.0, 0.025, {0, 0, 0}, 0.0, 0, 0, 0.25, 0},
    {"Sounds\\Brenner.wav", 2.0, true, 1.0, 0.16, {48, 96, 0}, 0.25, 0, 0, 12, 0},
    {"Sounds\\ko_leitpl.wav", 0.8, false, 0.45, 0.45, {185, 437, 1130}, 0.5, 6.0, 0.0005, 0, 0},
    {"Sounds\\pyl_bounce.wav", 0.2, false, 0.25, 0.2, {165, 340, 0}, 0.55, 28.0, 0.001, 0, 0},
    // The replay's own knocks: thumps from a light (3) to a heavy one (8),
    // lower and longer as they grow, and a cone knocked over.
    {"Sounds\\bum3_a.wav", 0.15, false, 0.6, 0.35, {210, 470, 0}, 0.3, 30.0, 0.001, 0, 0},
    {"Sounds\\bum4_a.wav", 0.2, false, 0.65, 0.3, {170, 400, 0}, 0.35, 24.0, 0.001, 0, 0},
    {"Sounds\\bum5_a.wav", 0.25, false, 0.7, 0.25, {140, 330, 0}, 0.4, 18.0, 0.001, 0, 0},
    {"Sounds\\bum6_a.wav", 0.3, false, 0.75, 0.2, {110, 270, 0}, 0.45, 14.0, 0.0015, 0, 0},
    {"Sounds\\bum7_a.wav", 0.4, false, 0.8, 0.15, {85, 210, 0}, 0.5, 10.0, 0.002, 0, 0},
    {"Sounds\\bum8_a.wav", 0.5, false, 0.85, 0.12, {65, 160, 0}, 0.55, 7.0, 0.002, 0, 0},
    {"Sounds\\Pylo_a.wav", 0.25, false, 0.3, 0.3, {250, 540, 0}, 0.5, 18.0, 0.001, 0, 0},
};


std::vector<std::int16_t> Synthesise(const RaceSoundContentRecipe& r, std::uint32_t seed) {
  const int count = static_cast<int>(r.seconds * kRaceSoundContentRate);
  std::vector<std::int16_t> out;
  out.reserve(static_cast<std::size_t>(count));
  Noise noise{0x9E3779B9u ^ seed};
  double filtered = 0.0, phase[3] = {};
  for (int i = 0; i < count; ++i) {
    const double t = i / kRaceSoundContentRate;
    filtered += r.cutoff * (noise.Next() - filtered);
    double v = r.noise * filtered / std::max(0.15, std::sqrt(r.cutoff));
    // The siren and the boost sweep their tones; the others hold them.
    const double bend = r.sweep > 0.0 ? 1.0 + r.sweep * (r.wobble > 0.0 ? std::sin(2.0 * kRaceSoundContentPi * r.wobble * t) : t / r.seconds)
                                      : 1.0;
    for (int k = 0; k < 3; ++k) {
      if (r.tones[k] <= 0.0) continue;
      phase[k] += 2.0 * kRaceSoundContentPi * r.tones[k] * bend / kRaceSoundContentRate;
      v += r.toneLevel * std::sin(phase[k]) / (k + 1);
    }
    if (r.wobble > 0.0 && r.sweep <= 0.0) v *= 0.65 + 0.35 * std::sin(2.0 * kRaceSoundContentPi * r.wobble * t);
    double envelope = 1.0;
    if (!r.loop || r.decay > 0.0) {
      envelope = (r.attack > 0.0 ? std::min(1.0, t / r.attack) : 1.0) * std::exp(-r.decay * t);
      envelope *= std::min(1.0, (r.seconds - t) / 0.01);
    } else {
      // Loops fade across their seam: the last 20 ms blend into the first.
      envelope = std::min(1.0, std::min(t, r.seconds - t) / 0.004);
    }
    v = std::tanh(v * envelope * 1.2);
    out.push_back(static_cast<std::int16_t>(std::lround(v * 26000.0)));
  }
  return out;
}

// A brook: a murmur of filtered noise with bubbles rising through it,
// each a short sine whose pitch climbs as it fades. The bubbles fade out
// before the loop's end, so the seam is not heard.
std::vector<std::int16_t> SynthesiseBrook() {
  const double seconds = 3.0;
  const int count = static_cast<int>(seconds * kRaceSoundContentRate);
  std::vector<double> v(static_cast<std::size_t>(count), 0.0);
  Noise noise{0x5EEDB00Cu};
  double low = 0.0, band = 0.0;
  for (int i = 0; i < count; ++i) {
    const double n = noise.Next();
    low += 0.08 * (n - low);
    band += 0.35 * (n - band);
    v[static_cast<std::size_t>(i)] = 0.5 * low / std::sqrt(0.08) + 0.12 * (band - low);
  }
  for (int b = 0; b < 90; ++b) {
    const double start = (0.5 + noise.Next() * 0.5) * (seconds - 0.1);
    const double pitch = 500.0 + 450.0 * (noise.Next() + 1.0), life = 0.02 + 0.015 * (noise.Next() + 1.0);
    double phase = 0.0;
    for (int i = 0; i < static_cast<int>(life * 3.0 * kRaceSoundContentRate); ++i) {
      const std::size_t at = static_cast<std::size_t>(start * kRaceSoundContentRate) + static_cast<std::size_t>(i);
      if (at >= v.size()) break;
      const double t = i / kRaceSoundContentRate;
      phase += 2.0 * kRaceSoundContentPi * pitch * (1.0 + 2.0 * t / life) / kRaceSoundContentRate;
      v[at] += 0.25 * std::sin(phase) * std::exp(-t / life);
    }
  }
  std::vector<std::int16_t> out;
  for (int i = 0; i < count; ++i) {
    const double t = i / kRaceSoundContentRate, fade = std::min(1.0, std::min(t, seconds - t) / 0.004);
    out.push_back(static_cast<std::int16_t>(std::lround(std::tanh(v[static_cast<std::size_t>(i)] * fade) * 24000.0)));
  }
  return out;
}

// A church bell tolling three times: the partials of a bell (hum, prime,
// minor third, fifth, nominal and above) on a 330 Hz strike note, the high
// ones dying first, the hum ringing on.
std::vector<std::int16_t> SynthesiseBell() {
  const double seconds = 5.0, strike = 330.0;
  const double ratio[7] = {0.5, 1.0, 1.183, 1.506, 2.0, 2.514, 3.011};
  const double level[7] = {0.35, 0.5, 0.4, 0.2, 0.45, 0.2, 0.12};
  const double decay[7] = {0.35, 0.6, 0.8, 1.2, 1.0, 2.0, 3.0};
  const int count = static_cast<int>(seconds * kRaceSoundContentRate);
  std::vector<std::int16_t> out;
  for (int i = 0; i < count; ++i) {
    const double t = i / kRaceSoundContentRate;
    double v = 0.0;
    for (double at : {0.0, 1.4, 2.8}) {
      if (t < at) continue;
      const double u = t - at;
      for (int k = 0; k < 7; ++k)
        v += level[k] * std::sin(2.0 * kRaceSoundContentPi * strike * ratio[k] * u) * std::exp(-decay[k] * u) * std::min(1.0, u / 0.002);
    }
    v *= std::min(1.0, (seconds - t) / 0.3);
    out.push_back(static_cast<std::int16_t>(std::lround(std::tanh(v * 0.8) * 26000.0)));
  }
  return out;
}

// Birds in the wood: two calls, each a run of quick chirps that sweep up
// and fall back, with a trill between them.
std::vector<std::int16_t> SynthesiseBirds() {
  const double seconds = 1.6;
  const int count = static_cast<int>(seconds * kRaceSoundContentRate);
  std::vector<double> v(static_cast<std::size_t>(count), 0.0);
  auto chirp = [&](double start, double length, double from, double to, double level) {
    double phase = 0.0;
    const int n = static_cast<int>(length * kRaceSoundContentRate);
    for (int i = 0; i < n; ++i) {
      const std::size_t at = static_cast<std::size_t>(start * kRaceSoundContentRate) + static_cast<std::size_t>(i);
      if (at >= v.size()) break;
      const double x = static_cast<double>(i) / n;
      const double f = from + (to - from) * std::sin(kRaceSoundContentPi * x);  // up and back down
      phase += 2.0 * kRaceSoundContentPi * f / kRaceSoundContentRate;
      v[at] += level * std::sin(phase) * std::sin(kRaceSoundContentPi * x);
    }
  };
  for (int k = 0; k < 4; ++k) chirp(0.05 + 0.11 * k, 0.07, 2600.0, 4200.0 - 150.0 * k, 0.6);
  for (int k = 0; k < 10; ++k) chirp(0.55 + 0.035 * k, 0.03, 3800.0, 4600.0, 0.35);  // the trill
  for (int k = 0; k < 3; ++k) chirp(1.05 + 0.14 * k, 0.09, 2200.0 + 200.0 * k, 3600.0, 0.5);
  std::vector<std::int16_t> out;
  for (double x : v) out.push_back(static_cast<std::int16_t>(std::lround(std::tanh(x) * 24000.0)));
  return out;
}

std::vector<std::uint8_t> Bytes16(const std::vector<std::int16_t>& samples) {
  std::vector<std::uint8_t> data;
  data.reserve(samples.size() * 2);
  for (std::int16_t s : samples) {
    const auto u = static_cast<std::uint16_t>(s);
    data.push_back(static_cast<std::uint8_t>(u & 0xff));
    data.push_back(static_cast<std::uint8_t>(u >> 8));
  }
  return data;
}

std::string Native(const std::string& folder, const std::string& name) {
  std::string path = folder + "/" + name;
  std::replace(path.begin() + static_cast<std::ptrdiff_t>(folder.size()), path.end(), '\\', '/');
  return path;
}

bool WriteWave(const std::string& folder, const std::string& name, const std::vector<std::int16_t>& samples) {
  return WriteModelFile(Native(folder, name), EncodeWave(1, kRaceSampleRate, 16, Bytes16(samples)));
}

// ------------------------------------------------------------------ speech

// The synthesiser keeps one global state; content runs may come from several
// test threads.
std::mutex g_speechMutex;
std::vector<short>* g_speechOut = nullptr;

int CollectSpeech(short* wav, int count, espeak_EVENT*) {
  if (wav && count > 0 && g_speechOut) g_speechOut->insert(g_speechOut->end(), wav, wav + count);
  return 0;
}

int SpeechRate() {
  static int rate = 0;
  if (rate == 0) {
    rate = espeak_Initialize(AUDIO_OUTPUT_SYNCHRONOUS, 200, nullptr, espeakINITIALIZE_DONT_EXIT);
    if (rate > 0) espeak_SetSynthCallback(CollectSpeech);
    else rate = -1;
  }
  return rate;
}

// A radio: a band of 300..3000 Hz (two one-pole high passes, two low
// passes), a soft clip and a little hiss.
std::vector<std::int16_t> Radio(const std::vector<short>& voice, int voiceRate) {
  std::vector<std::int16_t> out;
  if (voice.empty() || voiceRate <= 0) return out;
  // Resample to the content rate (linear) first.
  const double step = static_cast<double>(voiceRate) / kRaceSoundContentRate;
  const std::size_t n = static_cast<std::size_t>(static_cast<double>(voice.size()) / step);
  const double hp = std::exp(-2.0 * kRaceSoundContentPi * 300.0 / kRaceSoundContentRate);
  const double lp = 1.0 - std::exp(-2.0 * kRaceSoundContentPi * 3000.0 / kRaceSoundContentRate);
  double h1 = 0, h1in = 0, h2 = 0, h2in = 0, l1 = 0, l2 = 0;
  Noise noise{0x51ED270Bu};
  out.reserve(n);
  for (std::size_t i = 0; i < n; ++i) {
    const double pos = static_cast<double>(i) * step;
    const std::size_t a = static_cast<std::size_t>(pos);
    const double f = pos - static_cast<double>(a);
    const double x0 = voice[a] / 32768.0;
    const double x1 = a + 1 < voice.size() ? voice[a + 1] / 32768.0 : x0;
    double x = x0 + (x1 - x0) * f;
    h1 = hp * (h1 + x - h1in);
    h1in = x;
    h2 = hp * (h2 + h1 - h2in);
    h2in = h1;
    l1 += lp * (h2 - l1);
    l2 += lp * (l1 - l2);
    double y = std::tanh(l2 * 3.0) * 0.8 + noise.Next() * 0.02;
    out.push_back(static_cast<std::int16_t>(std::lround(std::clamp(y, -1.0, 1.0) * 30000.0)));
  }
  return out;
}

// Leading and trailing silence goes, so that the phrase starts at once.
std::vector<short> Trim(const std::vector<short>& v) {
  std::size_t first = 0, last = v.size();
  while (first < last && std::abs(v[first]) < 200) ++first;
  while (last > first && std::abs(v[last - 1]) < 200) --last;
  return std::vector<short>(v.begin() + static_cast<std::ptrdiff_t>(first), v.begin() + static_cast<std::ptrdiff_t>(last));
}

}  // namespace

const char* const kRaceSampleFiles[] = {
    kRaceSoundContentRecipes[0].file,  kRaceSoundContentRecipes[1].file,  kRaceSoundContentRecipes[2].file,  kRaceSoundContentRecipes[3].file,  kRaceSoundContentRecipes[4].file,
    kRaceSoundContentRecipes[5].file,  kRaceSoundContentRecipes[6].file,  kRaceSoundContentRecipes[7].file,  kRaceSoundContentRecipes[8].file,  kRaceSoundContentRecipes[9].file,
    kRaceSoundContentRecipes[10].file, kRaceSoundContentRecipes[11].file, kRaceSoundContentRecipes[12].file, kRaceSoundContentRecipes[13].file, kRaceSoundContentRecipes[14].file,
    kRaceSoundContentRecipes[15].file, kRaceSoundContentRecipes[16].file, kRaceSoundContentRecipes[17].file, kRaceSoundContentRecipes[18].file, kRaceSoundContentRecipes[19].file,
    kRaceSoundContentRecipes[20].file, kRaceSoundContentRecipes[21].file, kRaceSoundContentRecipes[22].file, kRaceSoundContentRecipes[23].file, kRaceSoundContentRecipes[24].file,
    kRaceSoundContentRecipes[25].file,
};
const int kRaceSampleFileCount = kRecipeCount;
static_assert(sizeof kRaceSampleFiles / sizeof kRaceSampleFiles[0] == kRecipeCount);

std::vector<std::int16_t> SynthesiseRaceSample(int index) {
  if (index < 0 || index >= kRecipeCount) return {};
  return Synthesise(kRaceSoundContentRecipes[index], static_cast<std::uint32_t>(index) * 2654435761u);
}

std::vector<std::int16_t> SynthesiseHorn(int seed) {
  const double base = 392.0 + 12.0 * (seed % 4);
  const RaceSoundContentRecipe horn{"", 0.5, true, 0.04, 0.3, {base, base * 1.26, base * 2.0}, 0.55, 0, 0, 0, 0};
  return Synthesise(horn, static_cast<std::uint32_t>(seed) + 77u);
}

// Phrase numbers follow the announcer's rules; texts are short so that every
// phrase stays well under four seconds.
const SpeechPhraseText kSpeechPhraseTexts[kSpeechPhraseTextCount] = {
    {"Funkcheck.", "Radio check."},                                  // 0
    {"Wagen direkt vor dir.", "Car right ahead of you."},            // 1 a car close ahead
    {"Vorsicht, Verkehr!", "Watch the traffic!"},                    // 2 traffic hit
    {"Wegpunkt erreicht.", "Waypoint reached."},                     // 3..5 waypoint held
    {"Gut gemacht, weiter.", "Well done, keep going."},
    {"Wegpunkt geschafft.", "Waypoint done."},
    {"Du bist Letzter, gib Gas!", "You are last, step on it!"},      // 6 hunter last
    {"Fünfter Platz.", "Fifth place."},                              // 7
    {"Dritter Platz.", "Third place."},                              // 8
    {"Zweiter Platz.", "Second place."},                             // 9
    {"Du führst!", "You are in the lead!"},                          // 10
    {"Die Jäger sind hinter dir.", "The hunters are behind you."},   // 11 fox, last
    {"Du bist noch vorn.", "You are still ahead."},                  // 12 fox, first
    {"Wegpunkt berührt, weiter.", "Waypoint touched, go on."},       // 13
    {"Er wird langsamer.", "He is slowing down."},                   // 14 stop ladder
    {"Noch langsamer.", "Slower still."},                            // 15
    {"Er steht fast!", "He has almost stopped!"},                    // 16
    {"Ziel gestoppt.", "Target stopped."},                           // 17
    {"Sirene an beim Rammen!", "Siren on when you ram!"},            // 18
    {"Ziel beschädigt.", "Target damaged."},                         // 19..21 destroy
    {"Ziel schwer beschädigt.", "Target badly damaged."},
    {"Ziel zerstört!", "Target destroyed!"},
    {"Ziel in Sicht.", "Target in sight."},                          // 22 contact
    {"Halt ihn fest!", "Hold him there!"},                           // 23
    {"Er entkommt!", "He is getting away!"},                         // 24
    {"Wagenwechsel!", "Change cars!"},                               // 25
    {"Verstanden.", "Copy that."},                                   // 26
    {"Dein Wagen ist beschädigt.", "Your car is damaged."},          // 27..29 own damage
    {"Dein Wagen ist schwer beschädigt.", "Your car is badly damaged."},
    {"Dein Wagen ist hinüber.", "Your car is wrecked."},
    {"Schadensgrenze überschritten!", "Damage limit exceeded!"},     // 30
    {"Mission gescheitert.", "Mission failed."},                     // 31
    {"Noch fünfunddreißig Sekunden.", "Thirty-five seconds left."},  // 32
    {"Noch fünfzehn Sekunden!", "Fifteen seconds left!"},            // 33
    {"Die Zeit ist um!", "Time is up!"},                             // 34
    {"Zentrale hier, alles ruhig.", "Control here, all quiet."},     // 35..37 chatter
    {"Augen auf die Straße.", "Eyes on the road."},
    {"Bleib konzentriert.", "Stay focused."},
    {"Stau voraus.", "Traffic jam ahead."},                          // 38
    {"Schlange voraus, such eine Lücke.", "Queue ahead, find a gap."},  // 39
    {"Zu langsam, Gas geben!", "Too slow, speed up!"},               // 40
    {"Schneller, knapp an der Grenze.", "Faster, right at the limit."},  // 41
    {"Zielzone erreicht!", "Target zone reached!"},                  // 42
    {"Sie holen dich ein!", "They are catching up!"},                // 43
    {"Der ist erledigt.", "That one is finished."},                  // 44
    {"Pass auf, du nimmst Schaden.", "Careful, you are taking damage."},  // 45
    {"Das war's, Mission vorbei.", "That's it, mission over."},      // 46
    {"Autsch!", "Ouch!"},                                            // 47..50 crash kind 1
    {"Das tat weh.", "That hurt."},
    {"Krach!", "Crash!"},
    {"Pass doch auf!", "Watch out!"},
    {"Schwerer Unfall!", "Big crash!"},                              // 51..52 crash kind 2
    {"Das war hart.", "That was a hard one."},
    {"Was für ein Crash!", "What a crash!"},                         // 53..55 crash kind 3
    {"Alles in Ordnung?", "Are you all right?"},
    {"Totalschaden!", "Total wreck!"},
};

std::string SpeechPhraseFile(int phrase, char letter) {
  char name[48];
  std::snprintf(name, sizeof name, "Sounds\\radio_%i_%c.wav", phrase < 47 ? phrase : phrase + 30, letter);
  return name;
}

std::vector<std::int16_t> RenderRadioPhrase(const char* text, char letter) {
  std::lock_guard<std::mutex> lock(g_speechMutex);
  const int rate = SpeechRate();
  if (rate <= 0 || !text) return {};
  // A fixed voice, rate and pitch: the same text gives the same bytes every run.
  if (espeak_SetVoiceByName(letter == 'd' ? "de" : "en") != EE_OK) return {};
  espeak_SetParameter(espeakRATE, 185, 0);
  espeak_SetParameter(espeakPITCH, 45, 0);
  espeak_SetParameter(espeakRANGE, 40, 0);
  std::vector<short> voice;
  g_speechOut = &voice;
  const std::string s = text;
  const espeak_ERROR e = espeak_Synth(s.c_str(), s.size() + 1, 0, POS_CHARACTER, 0, espeakCHARS_UTF8, nullptr, nullptr);
  espeak_Synchronize();
  g_speechOut = nullptr;
  if (e != EE_OK) return {};
  return Radio(Trim(voice), rate);
}

bool WriteRaceEffectSamples(const std::string& folder) {
  bool ok = true;
  for (int i = 0; i < kRecipeCount; ++i) ok = WriteWave(folder, kRaceSoundContentRecipes[i].file, SynthesiseRaceSample(i)) && ok;
  int seed = 0;
  for (const SampleCarSpec& car : kSampleCars)
    ok = WriteWave(folder, std::string("Autos\\") + car.Folder + "\\Hupe.wav", SynthesiseHorn(seed++)) && ok;
  return WriteAmbientSamples(folder) && ok;
}

bool WriteAmbientSamples(const std::string& folder) {
  // The sounds of the place (the loops: wind, burner, brook; the bell and
  // the birds) sit under the engines at less than half their level, so that
  // the mix of a start on the grid beside them keeps its headroom.
  auto quieter = [](std::vector<std::int16_t> v) {
    for (std::int16_t& x : v) x = static_cast<std::int16_t>(x * 2 / 5);
    return v;
  };
  bool ok = true;
  std::uint32_t seed = 0xA5B1E000u;
  for (const RaceSoundContentRecipe& r : kAmbientRecipes) {
    const std::vector<std::int16_t> v = Synthesise(r, seed++);
    ok = WriteWave(folder, r.file, r.loop ? quieter(v) : v) && ok;
  }
  ok = WriteWave(folder, "Sounds\\Bach.wav", quieter(SynthesiseBrook())) && ok;
  ok = WriteWave(folder, "Sounds\\Kirchglocke.wav", quieter(SynthesiseBell())) && ok;
  ok = WriteWave(folder, "Sounds\\Voegel.wav", quieter(SynthesiseBirds())) && ok;
  return ok;
}

bool WriteRaceSoundSamples(const std::string& folder) {
  bool ok = WriteRaceEffectSamples(folder);
  for (int k = 0; k < kSpeechPhraseTextCount; ++k)
    for (char letter : {'d', 'e'}) {
      const SpeechPhraseText& t = kSpeechPhraseTexts[k];
      const std::vector<std::int16_t> phrase = RenderRadioPhrase(letter == 'd' ? t.German : t.English, letter);
      if (phrase.empty()) {
        std::fprintf(stderr, "race sound content: phrase %d (%c) could not be spoken\n", k, letter);
        ok = false;
        continue;
      }
      ok = WriteWave(folder, SpeechPhraseFile(k, letter), phrase) && ok;
    }
  // Each mission's briefing, which the race plays as the start camera flies.
  for (int m = 0; m < content::kSampleMissionCount; ++m)
    for (char letter : {'d', 'e'}) {
      const content::SampleMission& mission = content::SampleMissions()[m];
      const std::vector<std::int16_t> briefing =
          RenderRadioPhrase(letter == 'd' ? mission.German : mission.English, letter);
      if (briefing.empty()) {
        std::fprintf(stderr, "race sound content: mission %s (%c) could not be spoken\n", mission.Sample, letter);
        ok = false;
        continue;
      }
      ok = WriteWave(folder, std::string("Sounds\\") + mission.Sample + "_" + letter + ".wav", briefing) && ok;
    }
  return ok;
}
