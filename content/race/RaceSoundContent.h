// Sample content made by code: the race's own samples that the crash
// samples and the cars do not bring (tyres, wind, gear changes, boost,
// siren, horn, the time-limit ticks and the loaded-only collision sounds),
// synthesised as short mono 16-bit 22050 Hz WAV files, and the radio voice's
// phrases spoken by a speech synthesiser in German and English.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

constexpr int kRaceSampleRate = 22050;

// The files below the run folder ("Sounds\...", backslashes as the game names them).
extern const char* const kRaceSampleFiles[];
extern const int kRaceSampleFileCount;

// The samples of file `index` of kRaceSampleFiles (empty for a bad index).
std::vector<std::int16_t> SynthesiseRaceSample(int index);
// A car horn, two detuned tones (the same for every sample car but pitched by seed).
std::vector<std::int16_t> SynthesiseHorn(int seed);

// The radio voice: phrase k's text in German and in English.
struct SpeechPhraseText {
  const char* German;
  const char* English;
};
constexpr int kSpeechPhraseTextCount = 56;
extern const SpeechPhraseText kSpeechPhraseTexts[kSpeechPhraseTextCount];
// The file name of phrase k for the language letter ('d' or 'e'):
// "Sounds\radio_<n>_<letter>.wav" with n = k below 47, else k + 30.
std::string SpeechPhraseFile(int phrase, char letter);
// Speaks text with the synthesiser's voice for the letter and makes it sound
// like a radio: band-passed, a little noise, at kRaceSampleRate. Empty when
// the synthesiser is not available.
std::vector<std::int16_t> RenderRadioPhrase(const char* text, char letter);

// The sample scenario's sounds: its sound sources (a brook "Bach", a church
// bell "Kirchglocke", birds "Voegel", wind "Wind"), the balloon's burner
// "Brenner", the crash barrier's kick "ko_leitpl" and the cones' bounce
// "pyl_bounce", and the replay's knocks "bum3_a" to "bum8_a" and "Pylo_a",
// each "Sounds\<name>.wav".
bool WriteAmbientSamples(const std::string& folder);
// Writes every synthesised race sample, a horn for every sample car and the
// scenario's sounds.
bool WriteRaceEffectSamples(const std::string& folder);
// Writes every race sample, a horn for every sample car and both languages'
// phrases below folder; false when a file cannot be written or a phrase
// cannot be spoken.
bool WriteRaceSoundSamples(const std::string& folder);
