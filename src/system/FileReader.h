// The content file layer: the one sequential reader through which every
// binary content file is read (models, textures, collision shapes, sounds,
// fonts, scenario and street data). Paths are game paths relative to the
// current directory ('\' separators, any letter case; plat::ResolvePath).
//
// Threads: FileReader is one global record without a lock, used by the main
// thread, the race loading thread and the car viewer's loading thread. Their
// loads never overlap because the loaders are built that way, not because of
// anything here: the race loader (race/) runs while the main thread only
// polls the session flags, and the car viewer (player/) serialises its loads
// with its ticket counters. Only one file may be open at a time; an open
// while another file is still open is logged and closes the older file
// first, so that no handle leaks.
#pragma once

#include <cstdint>
#include <cstdio>

struct FileReaderRecord {
  std::FILE* Handle = nullptr;      // null when none
  std::uint32_t Size = 0;           // file size at opening
  std::uint32_t Remaining = 0;      // bytes not yet delivered to the caller
  std::uint32_t Position = 0;       // bytes delivered so far
  std::uint8_t* Buffer = nullptr;   // kFileReaderBufferSize bytes, allocated at the first opening, kept
  std::int32_t Consumed = 0;        // bytes of the buffer already delivered
  std::int32_t Filled = 0;          // bytes in the buffer
  std::int32_t DiskRemaining = 0;   // bytes not yet read from the file
  std::uint8_t Failed = 0;          // a read from the file failed or returned nothing
};

constexpr std::int32_t kFileReaderBufferSize = 32768;
constexpr std::int32_t kFileReaderReadGranule = 2048;

extern FileReaderRecord FileReader;

// Opens the file for sequential reading; null when it cannot be opened (or is
// not a regular file, or is 2 GB or larger).
FileReaderRecord* FileReaderOpen(const char* path);
// Delivers up to count bytes (no more than remain); 0 for a null reader or
// destination, a closed reader, or when a read from the file fails.
std::uint32_t FileReaderRead(std::uint32_t count, void* destination, FileReaderRecord* reader);
// Reads and discards count bytes in pieces of up to 1024.
void FileReaderSkip(std::uint32_t count, FileReaderRecord* reader);
// Closes the file; the buffer stays. Null is allowed.
void FileReaderClose(FileReaderRecord* reader);

// Helpers for loaders, so that every count read from a file is checked
// against the data actually there:
// true only when exactly count bytes arrived; otherwise logs "<what>: short
// read" and returns false.
bool FileReaderReadExact(FileReaderRecord* reader, void* destination, std::uint32_t count, const char* what);
// true when count items of itemSize bytes fit into what remains of the file;
// otherwise logs the bad count and returns false. Guards against overflow.
bool FileReaderCountFits(const FileReaderRecord* reader, std::uint64_t count, std::uint64_t itemSize,
                         const char* what);
