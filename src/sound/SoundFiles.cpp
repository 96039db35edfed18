/*
 * Loads whole sound files into memory and finds the sample data or layer records inside them. The
 * two loaders fill the caller's vector and leave it empty on failure. The three parsers copy
 * nothing: the pointers they give back lie inside the bytes passed in and hold only while that
 * buffer stays alive and unmoved. A parser that fails sets a reason and returns false before
 * touching its results.
 */
#include "sound/SoundFiles.h"

#include "system/CKAVFile.h"
#include "system/FileReader.h"

#include <cstdio>
#include <cstring>

namespace {

// Built byte by byte, low byte first, so neither host byte order nor the alignment of p matters:
// 44 AC 00 00 gives 44100.
std::uint32_t U32(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
         (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}
std::uint16_t U16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | (p[1] << 8)); }
bool Tag(const std::uint8_t* p, const char* tag) { return std::memcmp(p, tag, 4) == 0; }

}  // namespace

// Samples come through the one content reader; the whole file is taken at
// once and its chunks are then checked against what actually arrived.
bool ReadSoundFile(const std::string& path, std::vector<std::uint8_t>& bytes) {
  bytes.clear();
  FileReaderRecord* r = FileReaderOpen(path.c_str());
  if (!r) return false;
  bool ok = true;
  // An exception leaving here would skip the close below and leave the reader open.
  try {
    bytes.resize(r->Size);
  } catch (...) {
    ok = false;
  }
  ok = ok && FileReaderReadExact(r, bytes.data(), r->Size, path.c_str());
  FileReaderClose(r);
  if (!ok) bytes.clear();
  return ok;
}

bool ReadFrontEndSoundFile(const std::string& path, std::vector<std::uint8_t>& bytes) {
  bytes.clear();
  CKAVFile file;
  if (!file.Open(CKAVFile::kRead, path.c_str())) return false;
  const long size = file.GetSize();
  // A negative size must be stopped before the cast, which would turn it into a huge one.
  bool ok = size >= 0;
  if (ok) {
    try {
      bytes.resize(static_cast<std::size_t>(size));
    } catch (...) {
      ok = false;
    }
  }
  ok = ok && file.Read(bytes.data(), static_cast<std::uint32_t>(bytes.size())) == bytes.size();
  file.Close();
  if (!ok) bytes.clear();
  return ok;
}

bool ParseSampleWave(const std::uint8_t* file, std::size_t size, WaveSamples& out, std::string& why) {
  // 44 bytes cover the fixed fields and one chunk header at 36, so the search below starts in
  // bounds.
  if (size < 44) {
    why = "short header";
    return false;
  }
  // Only the canonical layout is understood: a 16-byte format chunk at 12,
  // the next chunk header at 36.
  if (U32(file + 16) != 16) {
    why = "format chunk is not 16 bytes";
    return false;
  }
  int tag = U16(file + 20), channels = U16(file + 22), bits = U16(file + 34);
  if ((bits != 16 && bits != 8) || tag != 1 || channels != 1) {
    why = "not mono PCM with 8 or 16 bits";
    return false;
  }
  std::size_t at = 36;
  while (!Tag(file + at, "data")) {
    // Summed in 64 bits so that a huge chunk length cannot wrap. A 4-byte chunk at 36 puts the
    // next header at 48, which needs a file of at least 56 bytes.
    std::uint64_t next = static_cast<std::uint64_t>(at) + 8 + U32(file + at + 4);
    if (next + 8 > size) {
      why = "no data chunk";
      return false;
    }
    at = static_cast<std::size_t>(next);
  }
  std::uint32_t bytes = U32(file + at + 4);
  // The header at this offset is known to fit, so the subtraction cannot go below zero.
  if (bytes > size - at - 8) {
    why = "data chunk longer than the file";
    return false;
  }
  // An odd last byte of 16-bit data is dropped: 7 bytes give 3 samples.
  std::uint32_t count = bits == 16 ? bytes / 2 : bytes;
  if (count == 0) {
    why = "empty data chunk";
    return false;
  }
  if (count > 0x7fffffffu / 2) {
    why = "data chunk too long";
    return false;
  }
  const std::uint32_t rate = U32(file + 24);
  // A voice of a sample without a rate would never move and never end.
  if (rate == 0 || rate > 0x7fffffff) {
    why = "no sampling rate";
    return false;
  }
  out.bits = bits;
  out.rate = static_cast<int>(rate);
  out.count = static_cast<std::int32_t>(count);
  out.data = file + at + 8;
  return true;
}

bool ParseBufferWave(const std::uint8_t* file, std::size_t size, WaveBufferData& out, std::string& why) {
  if (size < 44 || !Tag(file, "RIFF") || !Tag(file + 8, "WAVE") || !Tag(file + 12, "fmt ")) {
    why = "not a RIFF WAVE file";
    return false;
  }
  if (U32(file + 16) != 16) {
    why = "format chunk is not 16 bytes";
    return false;
  }
  if (!Tag(file + 36, "data")) {
    why = "data chunk does not follow the format chunk";
    return false;
  }
  std::uint32_t bytes = U32(file + 40);
  if (bytes > size - 44) {
    why = "data chunk longer than the file";
    return false;
  }
  out.channels = U16(file + 22);
  // Clearing the top bit keeps the int from turning negative; a rate of 0 is accepted here, unlike
  // in ParseSampleWave.
  out.rate = static_cast<int>(U32(file + 24) & 0x7fffffff);
  out.blockAlign = U16(file + 32);
  out.bits = U16(file + 34);
  out.dataBytes = bytes;
  out.data = file + 44;
  return true;
}

bool ParseCsx(const std::uint8_t* file, std::size_t size, std::int32_t& count, const std::uint8_t*& records,
              std::string& why) {
  if (size < 16) {
    why = "short header";
    return false;
  }
  std::int32_t n = static_cast<std::int32_t>(U32(file));
  // The guard record copies the first one, so there must be one.
  if (n <= 0) {
    why = "no records";
    return false;
  }
  // Eight bytes a record after the 16-byte header: 3 records need 40 bytes. The guard record is
  // not counted.
  if (static_cast<std::uint64_t>(n) * 8 > size - 16) {
    why = "short body";
    return false;
  }
  count = n;
  records = file + 16;
  return true;
}
