// Readers of the sound files: WAV samples and engine-layer files (".csx").
// Every size and count is checked against the bytes actually in the file.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// Read a whole file (game path) into memory; false when it cannot be opened
// or read. Samples go through the content reader (FileReader), the front
// end's sounds through its file wrapper (CKAVFile).
bool ReadSoundFile(const std::string& path, std::vector<std::uint8_t>& bytes);
bool ReadFrontEndSoundFile(const std::string& path, std::vector<std::uint8_t>& bytes);

// The sound part of a mono PCM WAV as the sample loader sees it: the canonical
// 44-byte header with a 16-byte format chunk, then chunks up to "data".
struct WaveSamples {
  int bits = 0;  // 8 or 16
  int rate = 0;
  std::int32_t count = 0;         // samples
  const std::uint8_t* data = nullptr;  // count samples of the file's own bytes
};
bool ParseSampleWave(const std::uint8_t* file, std::size_t size, WaveSamples& out, std::string& why);

// The sound part of a WAV as the front end's sound class reads it: "RIFF",
// size, "WAVE", "fmt " with a 16-byte format chunk, then directly "data".
struct WaveBufferData {
  int channels = 0, rate = 0, blockAlign = 0, bits = 0;
  std::uint32_t dataBytes = 0;
  const std::uint8_t* data = nullptr;
};
bool ParseBufferWave(const std::uint8_t* file, std::size_t size, WaveBufferData& out, std::string& why);

// Engine-layer file: int32 record count, 12 unused bytes, then count records of
// four int16 samples. Gives count and a pointer to the records.
bool ParseCsx(const std::uint8_t* file, std::size_t size, std::int32_t& count, const std::uint8_t*& records,
              std::string& why);
