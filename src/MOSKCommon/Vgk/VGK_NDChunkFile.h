// The data set's file: nested tagged chunks, "NDDS" holding "NDTB" tables
// holding "NDCO" columns holding their cells. All integers are 32-bit
// little-endian; a text is its length n and, when n is not 0, n + 1 bytes
// (the text and a 0). Chunks carry no byte lengths, so a reader has to read
// every field in order.
//
// The same form serves the front end's data-set file, the files scripts save,
// load and merge, exported tables and the save games. Files are built and
// read whole in memory. Readers check every tag, count, length and type byte
// against the bytes actually there and parse into temporaries first: a
// damaged file fails with a line in the object log and leaves the data set
// exactly as it was.
#pragma once

#include "MOSKCommon/Vgk/VGK_NDDataSet.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <istream>
#include <memory>
#include <ostream>
#include <string>

namespace VGK {

// A data set of this system holds a few thousand cells (some 100 KB). A file
// far beyond that is no data set of ours and is refused before it is read:
// in memory a table takes about 15 times the bytes of its smallest chunk.
inline constexpr std::size_t kMaxDatasetFileSize = std::size_t{32} << 20;

// ------------------------------------------------------------- writers

// Append one chunk to `out`; false (nothing appended) for EmptyColumn /
// EmptyTable or a text too long for the format.
bool AppendColumnChunk(std::string& out, const CNDColumn& column);
bool AppendTableChunk(std::string& out, const CQ_NDTabelle& table);
// The whole file: the data-set chunk, then every table in ascending id.
bool AppendDatasetFile(std::string& out, const CQ_NDDataSet& dataSet);

// The same onto a stream; false when the stream failed before or during it.
bool WriteColumnChunk(std::ostream& os, const CNDColumn& column);
bool WriteTableChunk(const CQ_NDTabelle& table, std::ostream& os);
bool WriteDatasetFile(std::ostream& os, const CQ_NDDataSet& dataSet);

// Writes the file beside the target first and then puts it in its place, so
// that a failed save keeps the old file.
bool SaveDatasetFile(const CQ_NDDataSet& dataSet, const std::string& path);

// ------------------------------------------------------------- readers

// A bounded view of the bytes being read. The first failure is kept with
// its byte offset; every later read fails.
class ChunkCursor {
 public:
  ChunkCursor(const void* data, std::size_t size)
      : Begin(static_cast<const std::uint8_t*>(data)), P(Begin), End(Begin + size) {}

  bool Failed() const { return !Error.empty(); }
  const std::string& GetError() const { return Error; }
  std::size_t Offset() const { return static_cast<std::size_t>(P - Begin); }
  std::size_t Remaining() const { return static_cast<std::size_t>(End - P); }
  bool AtEnd() const { return P == End; }

  // The next 4 bytes must spell the tag.
  bool Tag(const char* tag) {
    if (Remaining() >= 4 && std::memcmp(P, tag, 4) == 0) {
      P += 4;
      return true;
    }
    return TagFailed(tag);
  }
  bool NextIs(const char* tag) const;
  bool Int(std::int32_t& value, const char* what) {
    if (Remaining() >= 4) {
      const std::uint32_t u = P[0] | (P[1] << 8) | (P[2] << 16) | (static_cast<std::uint32_t>(P[3]) << 24);
      value = static_cast<std::int32_t>(u);
      P += 4;
      return true;
    }
    return EndIn(what);
  }
  bool Byte(std::uint8_t& value, const char* what) {
    if (Remaining() >= 1) {
      value = *P++;
      return true;
    }
    return EndIn(what);
  }
  // A text field; a length of 0 leaves `out` as it was.
  bool Text(std::string& out, const char* what);
  // A count that is not negative and whose items, each at least minItemSize
  // bytes, fit into what is left.
  bool Count(std::int32_t& count, std::size_t minItemSize, const char* what);
  // Exactly `count` cells into column.Cells (emptied first), their texts in
  // one new block of the column's (TextArena), at most a quarter larger than
  // the texts and 128 bytes. On failure the cells before the damaged one are
  // read and the rest are fresh (int 0).
  bool Cells(CNDColumn& column, std::int32_t count);
  bool Fail(const std::string& why);

 private:
  const std::uint8_t* Begin;
  const std::uint8_t* P;
  const std::uint8_t* End;
  std::string Error;
  // The failures of the reads above (after a failure P stands at End, so
  // every later read comes here and fails as well).
  bool TagFailed(const char* tag);
  bool EndIn(const char* what);
  // Text bytes per cell of the last column read: the first guess of the
  // next column's text block, so that columns alike need no growing.
  double TextBytesPerCell = 0;
};

// One chunk into the target (reset first). On failure the target holds what
// was read; the file operations below only ever read into temporaries.
bool ReadColumnChunk(ChunkCursor& in, CNDColumn& column);
bool ReadTableChunk(ChunkCursor& in, CQ_NDTabelle& table);

// Merge by column: StandardUID and Autoupdate from the file; a new table id
// is added whole (parent: the data set), a known one gets the file's columns
// (replaced or added) and keeps its others, name, IsConstant and conditions.
// `what` names the source in the log line.
bool MergeDatasetBytes(CQ_NDDataSet& dataSet, const void* data, std::size_t size, const std::string& what);
// The rest of the stream through MergeDatasetBytes.
bool MergeDatasetStream(CQ_NDDataSet& dataSet, std::istream& is);
// Replace by table: each table of the file replaces the stored one of its id
// whole; other tables stay. StandardUID and Autoupdate from the file.
bool ReplaceTablesFromBytes(CQ_NDDataSet& dataSet, const void* data, std::size_t size, const std::string& what);
bool ReplaceTablesFromFile(CQ_NDDataSet& dataSet, const std::string& path);
// MergeDatasetBytes of the file's bytes.
bool LoadDatasetFile(CQ_NDDataSet& dataSet, const std::string& path);
// Reset, then the file's contents, as one step: when the file is missing or
// damaged the data set stays as it was.
bool ReloadDatasetFile(CQ_NDDataSet& dataSet, const std::string& path);

// The whole file into memory through the front end's file class; false when
// it cannot be opened or read (or is absurdly large for a data set).
bool ReadDatasetFileBytes(const std::string& path, std::string& bytes);

}  // namespace VGK
