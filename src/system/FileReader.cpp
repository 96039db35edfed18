/*
 * Reads one file from start to end through a buffer that is allocated once and reused by later
 * opens. FileReaderOpen resets the counters, and FileReaderRead moves bytes from disk to buffer to
 * caller. Skipping and exact reads go through FileReaderRead as well, so the counters stay in
 * step. A failed disk read sets Failed, after which nothing is delivered until the next open.
 */
#include "system/FileReader.h"

#include "platform/Path.h"
#include "system/Log.h"


#include <algorithm>
#include <cstring>
#include <new>
#include <string>

FileReaderRecord FileReader;

FileReaderRecord* FileReaderOpen(const char* path) {
  FileReaderRecord& r = FileReader;
  if (r.Handle) {
    DebugWrite(kStyleGeneral, "FileReaderOpen: vorige Datei noch offen, wird geschlossen\n");
    std::fclose(r.Handle);
  }
  // Cleared before the early returns below, so a failed open cannot leave a closed handle in the
  // record.
  r.Handle = nullptr;
  r.Size = r.Remaining = r.Position = 0;
  r.Consumed = r.Filled = r.DiskRemaining = 0;
  r.Failed = 0;
  if (!r.Buffer) {
    r.Buffer = new (std::nothrow) std::uint8_t[kFileReaderBufferSize];
    if (!r.Buffer) return nullptr;
  }
  if (!path) return nullptr;
  std::uint64_t size = 0;
  if (!plat::RegularFileSize(path, &size)) return nullptr;
  // The counters are 32-bit signed on the disk side; larger files are no content of ours.
  if (size > 0x7fffffff) {
    DebugWrite(kStyleGeneral, "FileReaderOpen: Datei zu gross: ", std::string(path), "\n");
    return nullptr;
  }
  std::FILE* f = plat::OpenFile(path, "rb");
  if (!f) return nullptr;
  // The reader does its own buffering in 2 KB multiples.
  std::setvbuf(f, nullptr, _IONBF, 0);
  r.Handle = f;
  r.Size = r.Remaining = static_cast<std::uint32_t>(size);
  r.DiskRemaining = static_cast<std::int32_t>(size);
  return &r;
}

std::uint32_t FileReaderRead(std::uint32_t count, void* destination, FileReaderRecord* reader) {
  if (!reader || !destination || !reader->Handle || reader->Failed || !reader->Buffer) return 0;
  auto* dst = static_cast<std::uint8_t*>(destination);
  // Keeps Remaining from wrapping below zero; at the end of the file count becomes 0 and the call
  // returns 0 without setting Failed.
  count = std::min(count, reader->Remaining);
  std::uint32_t copied = 0;
  bool failedNow = false;
  while (count > 0) {
    if (reader->Filled - reader->Consumed <= 0) {
      std::int32_t want = reader->DiskRemaining;
      want = (want + kFileReaderReadGranule - 1) / kFileReaderReadGranule * kFileReaderReadGranule;
      // With 5000 bytes left want is 6144, and fread stops by itself at the end of the file; with
      // 100000 left, 100352 is cut to the buffer's 32768.
      want = std::min(want, kFileReaderBufferSize);
      const std::size_t got =
          want > 0 ? std::fread(reader->Buffer, 1, static_cast<std::size_t>(want), reader->Handle) : 0;
      if (got == 0) {
        // The file shrank since it was opened or the read failed.
        reader->Failed = 1;
        failedNow = true;
        break;
      }
      // The rounded-up request can return more than DiskRemaining if the file has grown, hence the
      // floor at 0.
      reader->DiskRemaining = std::max<std::int32_t>(0, reader->DiskRemaining - static_cast<std::int32_t>(got));
      reader->Filled = static_cast<std::int32_t>(got);
      reader->Consumed = 0;
    }
    // A request larger than the buffer takes several rounds: 40000 bytes from the start of a long
    // file arrive as 32768 and then 7232.
    const std::uint32_t n = std::min(static_cast<std::uint32_t>(reader->Filled - reader->Consumed), count);
    std::memcpy(dst + copied, reader->Buffer + reader->Consumed, n);
    reader->Consumed += static_cast<std::int32_t>(n);
    copied += n;
    count -= n;
  }
  reader->Position += copied;
  reader->Remaining -= copied;
  // A failure reports 0 even if earlier rounds copied something; Position and Remaining still
  // count those bytes.
  return failedNow ? 0 : copied;
}

void FileReaderSkip(std::uint32_t count, FileReaderRecord* reader) {
  std::uint8_t scratch[1024];
  while (count > 0) {
    const std::uint32_t piece = std::min<std::uint32_t>(count, sizeof scratch);
    const std::uint32_t got = FileReaderRead(piece, scratch, reader);
    // Zero means end of file, a failure or no open file; without this return the loop would never
    // end.
    if (got == 0) return;
    count -= got;
  }
}

void FileReaderClose(FileReaderRecord* reader) {
  if (!reader) return;
  if (reader->Handle) std::fclose(reader->Handle);
  // Makes a second close harmless. The counters keep their last values until the next open.
  reader->Handle = nullptr;
}

bool FileReaderReadExact(FileReaderRecord* reader, void* destination, std::uint32_t count, const char* what) {
  if (count == 0) return true;
  if (FileReaderRead(count, destination, reader) == count) return true;
  DebugWrite(kStyleGeneral, what ? what : "FileReader", ": Datei zu kurz\n");
  return false;
}

bool FileReaderCountFits(const FileReaderRecord* reader, std::uint64_t count, std::uint64_t itemSize,
                         const char* what) {
  // Without a reader nothing remains, so only a zero count or zero itemSize fits. With 100 bytes
  // left and itemSize 12, 8 items fit and 9 do not.
  const std::uint64_t remaining = reader ? reader->Remaining : 0;
  // count * itemSize without overflow: compare count against remaining / itemSize.
  const bool fits = itemSize == 0 ? true : count <= remaining / itemSize;
  if (!fits) {
    DebugWrite(kStyleGeneral, what ? what : "FileReader", ": ungueltige Anzahl ",
               static_cast<unsigned int>(count > 0xffffffffu ? 0xffffffffu : count), "\n");
  }
  return fits;
}
