// Sample content made by code for the content builder: a few WAV samples
// (tones and noise) and one engine-layer file.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

// Writes into folder (created when missing):
//   Sounds/Tone440.wav    mono 16-bit 22050 Hz, 1 s sine at 440 Hz
//   Sounds/Tone1000_8.wav mono 8-bit 22050 Hz, 0.5 s sine at 1000 Hz
//   Sounds/Noise.wav      mono 16-bit 22050 Hz, 1 s white noise
//   Sounds/Click.wav      stereo 16-bit 44100 Hz, 50 ms decaying click (front-end sound)
//   Motoren/Engine.csx    4096 records, layers at 55, 110, 220 and 440 Hz
// False when a folder or file cannot be written.
bool WriteSampleContent(const std::string& folder);

// The front end's menu sounds, written into folder (created when missing):
// fokus.wav (the focus moves), wahl.wav (a choice), zurueck.wav (back) and
// schritt.wav (a slider step), short mono 16-bit 22050 Hz blips.
bool WriteMenuSounds(const std::string& folder);

// The bytes of an engine-layer file (".csx"): `records` records of four
// 16-bit layers at 22050 Hz, layer k a tone near layerHz[k] (whole periods
// per loop) with its first three harmonics weighted by `harmonics`.
std::vector<std::uint8_t> EncodeEngineLayers(const double (&layerHz)[4], const double (&harmonics)[3], int records = 4096);

// The bytes of a PCM WAV file (canonical 44-byte header) holding data.
std::vector<std::uint8_t> EncodeWave(int channels, int rate, int bits, const std::vector<std::uint8_t>& data);
