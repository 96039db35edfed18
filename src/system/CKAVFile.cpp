/*
 * Wraps one C stream for binary values and delimited text. Open fixes the direction until Close:
 * ReadMode then gates the transfers, so a file opened for appending refuses reads although its
 * stream would allow them. The number readers and the text writers go through Read and Write,
 * which record their byte counts, while the text readers take characters straight from the stream
 * and leave LastReadCount alone.
 */
#include "system/CKAVFile.h"

#include "platform/Path.h"

#include <cstring>

CKAVFile::~CKAVFile() { Close(); }

bool CKAVFile::Open(int mode, const char* fileName) {
  if (Handle || !fileName) return false;
  std::FILE* f = nullptr;
  switch (mode) {
    case kRead:
      if (plat::IsRegularFile(fileName)) f = plat::OpenFile(fileName, "rb");
      break;
    case kWrite:
      f = plat::OpenFile(fileName, "wb");
      break;
    case kAppend:
      // Open without truncating (creating it when missing), then go to the end.
      f = plat::OpenFile(fileName, "r+b");
      // Mode "ab" would force every write to the end; with these two modes a Seek back followed by
      // Write overwrites bytes already there.
      if (!f) f = plat::OpenFile(fileName, "w+b");
      if (f) std::fseek(f, 0, SEEK_END);
      break;
    default:
      return false;
  }
  // Members change only past this point, so a failed open leaves the object closed and ready for
  // another try.
  if (!f) return false;
  Handle = f;
  OpenMode = mode;
  ReadMode = mode == kRead ? 1 : 0;
  LastReadCount = LastWriteCount = 0;
  return true;
}

int CKAVFile::Close() {
  if (!Handle) return 0;
  std::fclose(Handle);
  Handle = nullptr;
  ReadMode = 0;
  OpenMode = 0;
  return 1;
}

std::uint32_t CKAVFile::Read(void* buffer, std::uint32_t count) {
  LastReadCount = 0;
  if (!Handle || !ReadMode || !buffer) return 0;
  LastReadCount = static_cast<std::uint32_t>(std::fread(buffer, 1, count, Handle));
  return LastReadCount;
}

// Assembled byte by byte, so the host's byte order does not matter: 01 02 00 00 gives 513. A short
// read also gives 0; LastReadCount below 4 tells it from a stored zero.
std::uint32_t CKAVFile::ReadU32() {
  std::uint8_t b[4];
  if (Read(b, 4) != 4) return 0;
  return static_cast<std::uint32_t>(b[0]) | (static_cast<std::uint32_t>(b[1]) << 8) |
         (static_cast<std::uint32_t>(b[2]) << 16) | (static_cast<std::uint32_t>(b[3]) << 24);
}

std::uint16_t CKAVFile::ReadU16() {
  std::uint8_t b[2];
  if (Read(b, 2) != 2) return 0;
  return static_cast<std::uint16_t>(b[0] | (b[1] << 8));
}

std::uint8_t CKAVFile::ReadU8() {
  std::uint8_t b = 0;
  if (Read(&b, 1) != 1) return 0;
  return b;
}

std::uint32_t CKAVFile::Write(const void* buffer, std::uint32_t count) {
  LastWriteCount = 0;
  if (!Handle || ReadMode || !buffer) return 0;
  LastWriteCount = static_cast<std::uint32_t>(std::fwrite(buffer, 1, count, Handle));
  return LastWriteCount;
}

long CKAVFile::Seek(long distance, int origin) {
  if (!Handle || std::fseek(Handle, distance, origin) != 0) return -1;
  return std::ftell(Handle);
}

long CKAVFile::Tell() { return Handle ? std::ftell(Handle) : -1; }

long CKAVFile::GetSize() {
  if (!Handle) return -1;
  const long here = std::ftell(Handle);
  if (here < 0 || std::fseek(Handle, 0, SEEK_END) != 0) return -1;
  const long size = std::ftell(Handle);
  // Puts the stream back where the caller had it, so asking for the size does not disturb a read
  // or write in progress.
  std::fseek(Handle, here, SEEK_SET);
  return size;
}

bool CKAVFile::WriteString(const char* text) {
  if (!text) text = "";
  const std::uint32_t n = static_cast<std::uint32_t>(std::strlen(text)) + 1;
  return Write(text, n) == n;
}

bool CKAVFile::WriteStringSemicolon(const char* text) {
  if (!text) text = "";
  const std::uint32_t n = static_cast<std::uint32_t>(std::strlen(text));
  return Write(text, n) == n && Write(";", 1) == 1;
}

bool CKAVFile::WriteLine(const char* text) {
  if (!text) text = "";
  const std::uint32_t n = static_cast<std::uint32_t>(std::strlen(text));
  return Write(text, n) == n && Write("\r\n", 2) == 2;
}

// Characters beyond the capacity are still consumed, so the next call starts after the stop:
// capacity 4 on "abcdef;" stores "abc". An empty field returns true with an empty buffer, since
// its stop character was read.
bool CKAVFile::ReadUntil(char* buffer, std::size_t capacity, const char* stops, std::size_t stopCount) {
  if (!buffer || capacity == 0) return false;
  buffer[0] = 0;
  if (!Handle || !ReadMode) return false;
  std::size_t len = 0;
  bool any = false;
  for (;;) {
    const int c = std::fgetc(Handle);
    if (c == EOF) break;
    any = true;
    if (std::memchr(stops, c, stopCount)) break;
    if (len + 1 < capacity) buffer[len++] = static_cast<char>(c);
  }
  buffer[len] = 0;
  return any;
}

// The count of 1 makes the literal's terminating zero the stop character.
bool CKAVFile::ReadString(char* buffer, std::size_t capacity) { return ReadUntil(buffer, capacity, "", 1); }
bool CKAVFile::ReadToSemicolonOrLf(char* buffer, std::size_t capacity) { return ReadUntil(buffer, capacity, "\n;", 2); }
bool CKAVFile::ReadToLf(char* buffer, std::size_t capacity) { return ReadUntil(buffer, capacity, "\n", 1); }

bool CKAVFile::ReadLine(std::string& line) {
  line.clear();
  if (!Handle || !ReadMode) return false;
  bool any = false;
  for (;;) {
    const int c = std::fgetc(Handle);
    if (c == EOF) break;
    any = true;
    if (c == '\n') break;
    // Drops every CR, not just one before the LF; ReadToLf keeps them in its buffer.
    if (c != '\r') line.push_back(static_cast<char>(c));
  }
  return any;
}
