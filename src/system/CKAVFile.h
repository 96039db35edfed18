// Small file wrapper of the front end's utility classes (sound class, image
// loaders). Reads need the file opened for reading, writes need it opened
// for writing; a wrong-mode call moves nothing.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

class CKAVFile {
 public:
  enum Mode { kRead = 1, kWrite = 2, kAppend = 3 };

  CKAVFile() = default;
  ~CKAVFile();
  CKAVFile(const CKAVFile&) = delete;
  CKAVFile& operator=(const CKAVFile&) = delete;

  // Mode 1 opens an existing file for reading, 2 creates or truncates one for
  // writing, 3 opens or creates one for writing at its end. False when already
  // open, for another mode, or when the file cannot be opened.
  bool Open(int mode, const char* fileName);
  int Close();  // 1 when it was open
  bool IsOpen() const { return Handle != nullptr; }

  std::uint32_t Read(void* buffer, std::uint32_t count);
  // Little-endian values; 0 when not open for reading or at the end.
  std::uint32_t ReadU32();
  std::uint16_t ReadU16();
  std::uint8_t ReadU8();
  std::uint32_t Write(const void* buffer, std::uint32_t count);
  // origin: SEEK_SET, SEEK_CUR, SEEK_END; the new position or -1.
  long Seek(long distance, int origin);
  long Tell();
  long GetSize();

  // Text writes: the text and a zero byte; the text and ";"; the text and CR LF.
  bool WriteString(const char* text);
  bool WriteStringSemicolon(const char* text);
  bool WriteLine(const char* text);
  // Text reads into buffer (cut at capacity - 1, always terminated): up to a
  // zero byte; up to LF or ";"; up to LF. The ending is consumed, not stored.
  // False when nothing could be read.
  bool ReadString(char* buffer, std::size_t capacity);
  bool ReadToSemicolonOrLf(char* buffer, std::size_t capacity);
  bool ReadToLf(char* buffer, std::size_t capacity);
  // A line into a string, CR dropped.
  bool ReadLine(std::string& line);

  int ReadMode = 0;                 // 1 when opened for reading
  int OpenMode = 0;                 // 1 read, 2 write, 3 append
  std::uint32_t LastReadCount = 0;
  std::uint32_t LastWriteCount = 0;
  std::FILE* Handle = nullptr;

 private:
  bool ReadUntil(char* buffer, std::size_t capacity, const char* stops, std::size_t stopCount);
};
