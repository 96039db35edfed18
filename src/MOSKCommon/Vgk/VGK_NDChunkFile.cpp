#include "MOSKCommon/Vgk/VGK_NDChunkFile.h"

#include "MOSKCommon/Vgk/VGK_Log.h"
#include "MOSKCommon/Vgk/VGK_TextUtil.h"
#include "platform/Path.h"
#include "system/CKAVFile.h"

#include <algorithm>
#include <array>
#include <bit>
#include <climits>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <new>
#include <type_traits>
#include <utility>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

namespace VGK {

namespace {

// Smallest possible chunks, for checking counts against the bytes left.
constexpr std::size_t kMinTableChunk = 33;   // tags, count, id, flag, empty name
constexpr std::size_t kMinColumnChunk = 65;  // tags, count, id, empty label, flag, four empty sources
constexpr std::size_t kMinCell = 5;          // type byte and payload or length
constexpr std::size_t kMinText = 4;          // a length of 0

constexpr std::size_t kMaxFileSize = kMaxDatasetFileSize;

// ------------------------------------------------------------- writing

void PutTag(std::string& out, const char* tag) { out.append(tag, 4); }

void PutI32(std::string& out, std::int32_t v) {
  const std::uint32_t u = static_cast<std::uint32_t>(v);
  const char b[4] = {static_cast<char>(u & 0xff), static_cast<char>((u >> 8) & 0xff),
                     static_cast<char>((u >> 16) & 0xff), static_cast<char>((u >> 24) & 0xff)};
  out.append(b, 4);
}

void PutByte(std::string& out, std::uint8_t v) { out.push_back(static_cast<char>(v)); }

// Texts end at their first 0 byte, as the reader sees them.
bool PutText(std::string& out, const std::string& text) {
  const std::size_t n = std::strlen(text.c_str());
  if (n >= static_cast<std::size_t>(INT32_MAX)) return false;
  PutI32(out, static_cast<std::int32_t>(n));
  if (n) out.append(text.c_str(), n + 1);
  return true;
}

bool PutCount(std::string& out, std::size_t n) {
  if (n > static_cast<std::size_t>(INT32_MAX)) return false;
  PutI32(out, static_cast<std::int32_t>(n));
  return true;
}

// The reader accepts only the three cell types; a cell of another type
// (which no code of the system makes) is written as the nearest of them
// rather than making the whole file unreadable.
void PutCell(std::string& out, const CNDVariant& cell) {
  if (cell.Type == kVariantInt || cell.Type == kVariantFloat || cell.Type == kVariantText) {
    AppendVariantBytes(cell, out);
    return;
  }
  CNDVariant copy(cell);
  copy.Type = IsTextType(cell.Type) ? kVariantText : kVariantInt;
  AppendVariantBytes(copy, out);
}

// Undoes a partial append.
struct AppendGuard {
  explicit AppendGuard(std::string& s) : Out(s), Size(s.size()) {}
  ~AppendGuard() {
    if (!Done) Out.resize(Size);
  }
  std::string& Out;
  std::size_t Size;
  bool Done = false;
};

// ------------------------------------------------------------- reading

struct ParsedFile {
  CellAddress StandardUID;
  std::uint8_t Autoupdate = 0;
  std::map<std::int32_t, CQ_NDTabelle> Tables;
};

// How a later table of an id already read joins the earlier one.
enum class Fold { MergeColumns, ReplaceWhole };

// Every column of `from` replaces or joins the column of its id in `to`.
// Node splices only: nothing is allocated, nothing can fail.
void MoveColumns(CQ_NDTabelle& from, CQ_NDTabelle& to) noexcept {
  while (!from.Columns.empty()) {
    auto node = from.Columns.extract(from.Columns.begin());
    to.Columns.erase(node.key());
    to.Columns.insert(std::move(node));
  }
}

bool ParseDataset(ChunkCursor& in, Fold fold, ParsedFile& out) {
  std::int32_t tables = 0;
  if (!in.Tag("NDDS") || !in.Tag("VAEn") || !in.Count(tables, kMinTableChunk, "Tabellenzahl")) return false;
  if (!in.Tag("VAst") || !in.Int(out.StandardUID.Table, "StandardUID") ||
      !in.Int(out.StandardUID.Column, "StandardUID") || !in.Int(out.StandardUID.Row, "StandardUID"))
    return false;
  if (!in.Tag("VAau") || !in.Byte(out.Autoupdate, "Autoupdate")) return false;
  out.Autoupdate = out.Autoupdate ? 1 : 0;
  for (std::int32_t t = 0; t < tables; ++t) {
    // Read into a map node of its own, then splice it under its id.
    std::map<std::int32_t, CQ_NDTabelle> scratch;
    CQ_NDTabelle& table = scratch[0];
    if (!ReadTableChunk(in, table)) return false;
    if (table.TableId < 0) continue;
    auto node = scratch.extract(scratch.begin());
    node.key() = node.mapped().TableId;
    // Files list tables in ascending id: the hint makes that insert cheap.
    const auto it = out.Tables.insert(out.Tables.end(), std::move(node));
    if (node.empty()) continue;  // a new id
    if (fold == Fold::ReplaceWhole) {
      out.Tables.erase(it);
      out.Tables.insert(std::move(node));
    } else {
      MoveColumns(node.mapped(), it->second);
    }
  }
  if (!in.AtEnd()) return in.Fail("Daten nach der letzten Tabelle");
  return true;
}

// Merge by column. Only node splices happen here, after the whole file has
// been read and checked: the data set never sees half a file.
void ApplyMerge(CQ_NDDataSet& dataSet, ParsedFile& file) noexcept {
  std::map<std::int32_t, CQ_NDTabelle> added;
  for (auto it = file.Tables.begin(); it != file.Tables.end();) {
    auto next = std::next(it);
    if (dataSet.Tables.find(it->first) == dataSet.Tables.end()) added.insert(file.Tables.extract(it));
    it = next;
  }
  dataSet.StandardUID = file.StandardUID;
  dataSet.Autoupdate = file.Autoupdate;
  for (auto& [id, table] : added) table.SetParent(&dataSet);
  dataSet.Tables.merge(added);
  for (auto& [id, table] : file.Tables) MoveColumns(table, dataSet.Tables.find(id)->second);
}

void ApplyReplace(CQ_NDDataSet& dataSet, ParsedFile& file) noexcept {
  dataSet.StandardUID = file.StandardUID;
  dataSet.Autoupdate = file.Autoupdate;
  while (!file.Tables.empty()) {
    auto node = file.Tables.extract(file.Tables.begin());
    node.mapped().SetParent(&dataSet);
    dataSet.Tables.erase(node.key());
    dataSet.Tables.insert(std::move(node));
  }
}

bool Parse(const void* data, std::size_t size, Fold fold, ParsedFile& file, const std::string& what) {
  ChunkCursor in(data, size);
  if (size > kMaxFileSize) {
    LogObjects("Datenset '" + what + "' zu gross (" + FormatInt(static_cast<int>(std::min<std::size_t>(size, INT_MAX))) +
               " Bytes)\n");
    return false;
  }
  bool ok = false;
  try {
    ok = ParseDataset(in, fold, file);
  } catch (const std::bad_alloc&) {
    in.Fail("kein Speicher");
  }
  if (!ok) LogObjects("Datenset '" + what + "' fehlerhaft, " + in.GetError() + "\n");
  return ok;
}

}  // namespace

// ------------------------------------------------------------- writers

bool AppendColumnChunk(std::string& out, const CNDColumn& column) {
  if (IsEmptyColumn(&column)) return false;
  AppendGuard guard(out);
  PutTag(out, "NDCO");
  PutTag(out, "VAEn");
  if (!PutCount(out, column.Cells.size())) return false;
  PutTag(out, "VAId");
  PutI32(out, column.Id);
  PutTag(out, "VALb");
  if (!PutText(out, column.Label)) return false;
  PutTag(out, "VAiU");
  PutByte(out, column.UserDefined ? 1 : 0);
  PutTag(out, "VASM");
  if (!PutText(out, column.Source_MDB)) return false;
  PutTag(out, "VAST");
  if (!PutText(out, column.Source_Table)) return false;
  PutTag(out, "VAIC");
  if (!PutText(out, column.Source_IndexColumn)) return false;
  PutTag(out, "VASC");
  if (!PutText(out, column.Source_Column)) return false;
  for (const CNDVariant& cell : column.Cells) PutCell(out, cell);
  guard.Done = true;
  return true;
}

bool AppendTableChunk(std::string& out, const CQ_NDTabelle& table) {
  if (IsEmptyTable(&table)) return false;
  AppendGuard guard(out);
  PutTag(out, "NDTB");
  PutTag(out, "VAEn");
  if (!PutCount(out, table.Columns.size())) return false;
  PutTag(out, "VAId");
  PutI32(out, table.TableId);
  PutTag(out, "VAiC");
  PutByte(out, table.IsConstant ? 1 : 0);
  PutTag(out, "VALb");
  if (!PutText(out, table.NameRef())) return false;
  const auto& conditions = table.conditions.Names;
  if (!conditions.empty()) {
    PutTag(out, "Cond");
    if (!PutCount(out, conditions.size())) return false;
    for (const std::string& word : conditions)
      if (!PutText(out, word)) return false;
  }
  for (const auto& [id, column] : table.Columns)
    if (!AppendColumnChunk(out, column)) return false;
  guard.Done = true;
  return true;
}

bool AppendDatasetFile(std::string& out, const CQ_NDDataSet& dataSet) {
  AppendGuard guard(out);
  PutTag(out, "NDDS");
  PutTag(out, "VAEn");
  if (!PutCount(out, dataSet.Tables.size())) return false;
  PutTag(out, "VAst");
  PutI32(out, dataSet.StandardUID.Table);
  PutI32(out, dataSet.StandardUID.Column);
  PutI32(out, dataSet.StandardUID.Row);
  PutTag(out, "VAau");
  PutByte(out, dataSet.Autoupdate ? 1 : 0);
  for (const auto& [id, table] : dataSet.Tables)
    if (!AppendTableChunk(out, table)) return false;
  guard.Done = true;
  return true;
}

namespace {
template <typename Append>
bool WriteThrough(std::ostream& os, Append append) {
  if (!os) return false;
  std::string bytes;
  if (!append(bytes)) return false;
  os.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(os);
}
}  // namespace

bool WriteColumnChunk(std::ostream& os, const CNDColumn& column) {
  return WriteThrough(os, [&](std::string& b) { return AppendColumnChunk(b, column); });
}

bool WriteTableChunk(const CQ_NDTabelle& table, std::ostream& os) {
  return WriteThrough(os, [&](std::string& b) { return AppendTableChunk(b, table); });
}

bool WriteDatasetFile(std::ostream& os, const CQ_NDDataSet& dataSet) {
  return WriteThrough(os, [&](std::string& b) { return AppendDatasetFile(b, dataSet); });
}

bool SaveDatasetFile(const CQ_NDDataSet& dataSet, const std::string& path) {
  std::string bytes;
  try {
    if (!AppendDatasetFile(bytes, dataSet)) return false;
  } catch (const std::bad_alloc&) {
    LogObjects("Datenset '" + path + "' nicht gespeichert: kein Speicher\n");
    return false;
  }
  if (bytes.size() > static_cast<std::size_t>(UINT32_MAX)) return false;
  const std::string temp = path + ".tmp";
  bool ok = false;
  {
    CKAVFile file;
    if (!file.Open(CKAVFile::kWrite, temp.c_str())) return false;
    const auto n = static_cast<std::uint32_t>(bytes.size());
    ok = file.Write(bytes.data(), n) == n;
    // On the disk before the rename, and a failed close is a failed save:
    // else a power cut can leave the name on a file that holds nothing.
    ok = plat::CloseFileToDisk(std::exchange(file.Handle, nullptr)) && ok;
  }
  if (ok) ok = plat::RenamePath(temp, path);
  if (!ok) {
    plat::DeletePath(temp);
    LogObjects("Datenset '" + path + "' nicht gespeichert: Schreibfehler\n");
    return false;
  }
  if (!plat::SyncFolderOf(path)) {
    LogObjects("Datenset '" + path + "' nicht gespeichert: Ordner nicht auf die Platte geschrieben\n");
    return false;
  }
  return true;
}

// -------------------------------------------------------------- cursor

bool ChunkCursor::Fail(const std::string& why) {
  if (Error.empty()) Error = "Byte " + FormatInt(static_cast<int>(std::min<std::size_t>(Offset(), INT_MAX))) + ": " + why;
  P = End;  // nothing more is read
  return false;
}

bool ChunkCursor::NextIs(const char* tag) const {
  return !Failed() && Remaining() >= 4 && std::memcmp(P, tag, 4) == 0;
}

bool ChunkCursor::TagFailed(const char* tag) {
  if (Failed()) return false;
  if (Remaining() < 4) return Fail(std::string("Dateiende statt '") + tag + "'");
  return Fail(std::string("'") + tag + "' erwartet");
}

bool ChunkCursor::EndIn(const char* what) {
  if (Failed()) return false;
  return Fail(std::string("Dateiende in ") + what);
}

bool ChunkCursor::Text(std::string& out, const char* what) {
  std::int32_t n = 0;
  if (!Int(n, what)) return false;
  if (n == 0) return true;
  if (n < 0 || static_cast<std::uint64_t>(n) + 1 > Remaining())
    return Fail(std::string("Textlaenge ") + FormatInt(n) + " in " + what);
  const std::size_t len = static_cast<std::size_t>(n);
  if (P[len] != 0 || std::memchr(P, 0, len) != nullptr) return Fail(std::string("Textende in ") + what);
  out.assign(reinterpret_cast<const char*>(P), len);
  P += len + 1;
  return true;
}

bool ChunkCursor::Count(std::int32_t& count, std::size_t minItemSize, const char* what) {
  if (!Int(count, what)) return false;
  if (count < 0 || static_cast<std::uint64_t>(count) * minItemSize > Remaining())
    return Fail(std::string(what) + " " + FormatInt(count) + " passt nicht zur Datei");
  return true;
}

namespace {

// A little-endian 32-bit field.
std::uint32_t LoadU32(const std::uint8_t* p) {
  std::uint32_t v;
  std::memcpy(&v, p, 4);
  if constexpr (std::endian::native == std::endian::big) v = __builtin_bswap32(v);
  return v;
}

// A 0 byte among the n bytes at p. Cell texts are short: eight bytes at a
// time beat a call to memchr.
bool HasNulByte(const std::uint8_t* p, std::size_t n) {
  if (n > 64) return std::memchr(p, 0, n) != nullptr;
  constexpr std::uint64_t kOnes = 0x0101010101010101ull;
  constexpr std::uint64_t kHighs = 0x8080808080808080ull;
  for (; n >= 8; p += 8, n -= 8) {
    std::uint64_t w;
    std::memcpy(&w, p, 8);
    if ((w - kOnes) & ~w & kHighs) return true;
  }
  for (; n > 0; ++p, --n)
    if (*p == 0) return true;
  return false;
}

// Integer and float cells: a type byte and four payload bytes.
constexpr bool IsNumberType(std::uint8_t type) {
  static_assert(kVariantFloat == kVariantInt + 1);
  return static_cast<std::uint8_t>(type - kVariantInt) <= 1;
}

// Room behind a column's last text, so that short texts are copied as one
// fixed-size block.
constexpr std::size_t kTextCopy = 64;

// Copies the text of n bytes at q and its terminator to `to` and checks
// them: the terminator must be 0 and no byte before it. `room` is how many
// bytes from q on may be read. Texts shorter than 64 bytes (all but a few
// of a data set's) go as one 64-byte block, checked on the way through, so
// their length picks no branch; the bytes copied past the terminator are
// overwritten by the next text or lie in the block's spare room.
#if defined(__SSE2__)
// Copies the 64 bytes at q to `to`; bit i of the result is set where byte i
// is 0.
std::uint64_t CopyTextBlock(char* to, const std::uint8_t* q) {
  const __m128i zero = _mm_setzero_si128();
  std::uint64_t zeros = 0;
  for (int k = 0; k < 4; ++k) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(q + 16 * k));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(to + 16 * k), v);
    zeros |= static_cast<std::uint64_t>(static_cast<std::uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, zero))))
             << (16 * k);
  }
  return zeros;
}

// Whether the first 0 byte of a copied block stands at n (n < 64): bit n
// set, none below it.
bool TextEndsAt(std::uint64_t zeros, std::size_t n) {
  return (zeros << (63 - n)) == 0x8000000000000000ull;  // bits 0..n moved to the top
}
#endif

bool CopyCheckedText(char* to, const std::uint8_t* q, std::size_t n, std::size_t room) {
#if defined(__SSE2__)
  if (n < kTextCopy && room >= kTextCopy) return TextEndsAt(CopyTextBlock(to, q), n);
#endif
  if (q[n] != 0 || HasNulByte(q, n)) return false;
  if (n < kTextCopy && room >= kTextCopy)
    std::memcpy(to, q, kTextCopy);
  else
    std::memcpy(to, q, n + 1);
  return true;
}

// Counts out a column of unset cells (see UnsetCellTag), so that the column
// is made in one allocation without a first write of every cell.
struct UnsetCells {
  using iterator_category = std::random_access_iterator_tag;
  using value_type = UnsetCellTag;
  using difference_type = std::ptrdiff_t;
  using pointer = const UnsetCellTag*;
  using reference = UnsetCellTag;
  std::ptrdiff_t N = 0;
  UnsetCellTag operator*() const { return {}; }
  UnsetCells& operator++() {
    ++N;
    return *this;
  }
  UnsetCells operator++(int) {
    UnsetCells before = *this;
    ++N;
    return before;
  }
  difference_type operator-(const UnsetCells& other) const { return N - other.N; }
  bool operator==(const UnsetCells& other) const = default;
};

// Cells of a column being read set (back) to int 0; their texts, if any,
// point into the column's block and are not owned.
void MakeFresh(CNDVariant* first, CNDVariant* last) {
  for (; first != last; ++first) {
    first->Type = kVariantInt;
    first->Payload.Raw = 0;
    first->ArenaText = 0;
  }
}

// The column's text block, resized to `size` bytes. The texts of the cells
// in [from, to) follow the block when it moves. False, with the block as it
// was, when memory runs out.
bool ResizeTextBlock(CNDColumn& column, std::size_t size, CNDVariant* from, CNDVariant* to) {
  const std::uintptr_t oldBase = reinterpret_cast<std::uintptr_t>(column.TextArena.get());
  char* const block = static_cast<char*>(std::realloc(column.TextArena.get(), size));
  if (block == nullptr) return false;
  static_cast<void>(column.TextArena.release());  // realloc took it
  column.TextArena.reset(block);
  const std::uintptr_t newBase = reinterpret_cast<std::uintptr_t>(block);
  if (newBase != oldBase) {
    for (CNDVariant* c = from; c != to; ++c) {
      if (!c->ArenaText) continue;
      const std::uintptr_t at = reinterpret_cast<std::uintptr_t>(c->Payload.Text) - oldBase + newBase;
      c->Payload.Text = reinterpret_cast<char*>(at);
    }
  }
  return true;
}

#if defined(__SSE2__)
// Columns that mix numbers and short texts cell by cell: a branch on each
// cell's type would go the wrong way at every other cell, so each cell is
// read the same way, its bytes after the type and length copied into the
// text block's spare room as if it were a text (a number's copy is
// overwritten by the next text), and the type only chooses the values.
// The loop takes numbers, empty texts (on a side path) and texts of 1 to 63
// bytes whose bytes check out; at any other cell (a long text, damage, a bad
// type) it stops and the general loop reads that cell, reporting it if it
// is damaged.
// Cells go in groups of up to kMixedGroup: a group without a text is taken
// for the start of a run of numbers, which the general loop reads faster.
// The block exists here, so the column's first text cell lies behind. The
// cell's length chain (the next cell starts after this one's text) is the
// loop's critical path: it takes the fewest steps there are, the next cell
// chosen from its two places, and every other step of a cell hangs off it.
struct MixedCells {
  const std::uint8_t* P;
  CNDVariant* Out;
  std::size_t Used;  // text bytes in the block
};

constexpr std::size_t kMixedGroup = 16;

// Which cells the loop takes, by type byte: the four bytes after the type
// plus Offset may not exceed Last. Any value of a number; a text of 1 to
// 63 bytes; nothing of another type. Tag is the cell's type and its arena
// flag, which follows the type, as one store.
struct MixedTake {
  std::uint64_t Offset;
  std::uint32_t Last;
  std::uint16_t Tag;
};
constexpr std::array<MixedTake, 256> kMixedTake = [] {
  std::array<MixedTake, 256> take{};
  for (MixedTake& t : take) t = MixedTake{std::uint64_t{1} << 32, 0xffffffffu, 0};
  take[kVariantInt] = MixedTake{0, 0xffffffffu, kVariantInt};
  take[kVariantFloat] = MixedTake{0, 0xffffffffu, kVariantFloat};
  take[kVariantText] = MixedTake{~std::uint64_t{0}, kTextCopy - 2, kVariantText | 0x100};  // length - 1 up to 62
  return take;
}();

void PutCellTag(CNDVariant* cell, std::uint16_t tag) {
  static_assert(std::is_standard_layout_v<CNDVariant>);
  static_assert(offsetof(CNDVariant, ArenaText) == offsetof(CNDVariant, Type) + 1);
  std::memcpy(reinterpret_cast<char*>(cell) + offsetof(CNDVariant, Type), &tag, sizeof tag);
}

// Copy(to, from) copies 64 bytes and gives the mask of their 0 bytes, as
// CopyTextBlock does. The state stands at the first cell not read.
template <typename Copy>
[[gnu::always_inline]] inline void ReadMixedCellsWith(MixedCells& s, const std::uint8_t* end, CNDVariant* last,
                                                      char* block, std::size_t capacity, Copy copy) {
  // The loop runs while 64 bytes after a cell's length can be read and
  // written: bounds as pointers, compared once per group.
  if (static_cast<std::size_t>(end - s.P) < 5 + kTextCopy || capacity - s.Used < kTextCopy) return;
  const std::uint8_t* const pLimit = end - (5 + kTextCopy);
  char* const toLimit = block + (capacity - kTextCopy);
  const std::uint8_t* p = s.P;
  CNDVariant* out = s.Out;
  char* to = block + s.Used;
  while (out != last && p <= pLimit && to <= toLimit) {
    // A cell takes at most 69 bytes of the file and 64 of the block: this
    // many cells stay within both bounds, so the cells among them check
    // none.
    const std::size_t fit = std::min(static_cast<std::size_t>(pLimit - p) / (5 + kTextCopy),
                                     static_cast<std::size_t>(toLimit - to) / kTextCopy) + 1;
    CNDVariant* const stop = out + std::min({fit, kMixedGroup, static_cast<std::size_t>(last - out)});
    const char* const textsFrom = to;
    while (out != stop) {
      const std::uint8_t type = p[0];
      const std::uint32_t w = LoadU32(p + 1);
      const MixedTake& take = kMixedTake[type];
      const std::uint64_t zeros = copy(to, p + 5);
      // Masks rather than conditions on the type, so that the compiler
      // keeps to one path: all ones for a text.
      const std::uintptr_t textMask = 0 - static_cast<std::uintptr_t>(type == kVariantText);
      const std::size_t n = w & textMask;
      // The length is one the loop takes, and the first 0 byte stands at
      // n (a number passes by a 0 put at its byte 0). Both hold for nearly
      // every cell: the branch is taken rarely.
      const bool lengthOk = w + take.Offset <= take.Last;
      const bool endOk = static_cast<std::size_t>(std::countr_zero(zeros | (~textMask & 1))) == n;
      if (!(lengthOk & endOk)) {
        if (type != kVariantText || w != 0) break;
        // An empty text, on a side path: leaving the loop for it costs more.
        out->Payload.Text = nullptr;  // a length of 0 reads as ""
        PutCellTag(out, kVariantText);
        p += 5;
        ++out;
        continue;
      }
      static_assert(sizeof(out->Payload) == sizeof(std::uintptr_t));
      const std::uintptr_t payload = (reinterpret_cast<std::uintptr_t>(to) & textMask) | (w & ~textMask);
      std::memcpy(&out->Payload, &payload, sizeof payload);
      PutCellTag(out, take.Tag);
      to += (n + 1) & textMask;
      // The next cell's place: a select of its two places on the type's
      // compare. This is the chain; a sum of masked steps would lengthen it.
      p = type == kVariantText ? p + 6 + w : p + 5;
      ++out;
    }
    if (out != stop || to == textsFrom) break;  // a cell for the general loop, or a run of numbers
  }
  s = MixedCells{p, out, static_cast<std::size_t>(to - block)};
}

void ReadMixedCellsSse2(MixedCells& s, const std::uint8_t* end, CNDVariant* last, char* block,
                        std::size_t capacity) {
  ReadMixedCellsWith(s, end, last, block, capacity, CopyTextBlock);
}

#if defined(__x86_64__) || defined(__i386__)
// The same with the block copied and checked in two 32-byte halves.
__attribute__((target("avx2,bmi"))) void ReadMixedCellsAvx2(MixedCells& s, const std::uint8_t* end, CNDVariant* last,
                                                         char* block, std::size_t capacity) {
  const auto copy = [](char* to, const std::uint8_t* q) __attribute__((target("avx2"))) {
    const __m256i zero = _mm256_setzero_si256();
    const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(q));
    const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(q + 32));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(to), a);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(to + 32), b);
    const auto low = static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(a, zero)));
    const auto high = static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(b, zero)));
    return static_cast<std::uint64_t>(low) | (static_cast<std::uint64_t>(high) << 32);
  };
  ReadMixedCellsWith(s, end, last, block, capacity, copy);
}

bool HaveAvx2() {
  static const bool has = [] {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") != 0 && __builtin_cpu_supports("bmi") != 0;
  }();
  return has;
}
#endif

void ReadMixedCells(MixedCells& s, const std::uint8_t* end, CNDVariant* last, char* block, std::size_t capacity) {
#if defined(__x86_64__) || defined(__i386__)
  if (HaveAvx2()) return ReadMixedCellsAvx2(s, end, last, block, capacity);
#endif
  ReadMixedCellsSse2(s, end, last, block, capacity);
}
#endif

}  // namespace

bool ChunkCursor::Cells(CNDColumn& column, std::int32_t count) {
  if (Failed()) return false;
  // The cells start unset: each is written once, by the loop or, from a
  // damaged one on, as int 0 after it. One pass reads the cells against the
  // bytes there and copies each text, checked on the way, straight into the
  // column's text block, sized by the texts per cell of the column before;
  // a block that must grow or shrink carries its texts' cells along when it
  // moves. The loop's state lives in locals only, so no store into a cell
  // makes the compiler reload it.
  column.Cells.clear();
  column.TextArena.reset();
  column.Cells = std::vector<CNDVariant>(UnsetCells{0}, UnsetCells{count});
  CNDVariant* const first = column.Cells.data();
  CNDVariant* out = first;
  CNDVariant* const last = first + count;
  const std::uint8_t* p = P;
  const std::uint8_t* const end = End;
  char* block = nullptr;
  std::size_t capacity = 0;
  std::size_t used = 0;  // text bytes in the block
  CNDVariant* textsFrom = last;  // the first text cell
  const char* error = nullptr;
  while (out != last) {
#if defined(__SSE2__)
    if (capacity - used >= kTextCopy) {
      MixedCells mixed{p, out, used};
      ReadMixedCells(mixed, end, last, block, capacity);
      p = mixed.P;
      out = mixed.Out;
      used = mixed.Used;
      if (out == last) break;
    }
#endif
    const std::size_t left = static_cast<std::size_t>(end - p);
    if (left < 5) {
      if (left < 1) {
        error = "Dateiende in Zelle";
      } else if (p[0] != kVariantInt && p[0] != kVariantFloat && p[0] != kVariantText) {
        error = "Zelltyp";
      } else {
        error = "Zelle beschaedigt";
      }
      break;
    }
    const std::uint8_t type = p[0];
    if (IsNumberType(type)) {
      // Numbers are five bytes whatever their type: the run of number cells
      // whose five bytes are all there goes without the checks of the
      // general loop, and a column that mixes integers and floats does not
      // leave it at every change of type.
      const std::size_t run = std::min(static_cast<std::size_t>(last - out), left / 5);
      CNDVariant* const stop = out + run;
      // Four cells at a time while all four are numbers.
      while (stop - out >= 4 && IsNumberType(p[0]) && IsNumberType(p[5]) && IsNumberType(p[10]) &&
             IsNumberType(p[15])) {
        for (int k = 0; k < 4; ++k) {
          out[k].Type = p[5 * k];
          out[k].Payload.Raw = LoadU32(p + 5 * k + 1);
          out[k].ArenaText = 0;
        }
        out += 4;
        p += 20;
      }
      while (out != stop && IsNumberType(p[0])) {
        out->Type = p[0];
        out->Payload.Raw = LoadU32(p + 1);
        out->ArenaText = 0;
        ++out;
        p += 5;
      }
      continue;
    }
    if (type != kVariantText) {
      error = "Zelltyp";
      break;
    }
    const std::uint32_t n = LoadU32(p + 1);
    if (n == 0) {
      out->Type = type;
      out->Payload.Text = nullptr;  // a length of 0 reads as ""
      out->ArenaText = 0;
      ++out;
      p += 5;
      continue;
    }
    const std::size_t room = left - 5;
    if (static_cast<std::uint64_t>(room) < static_cast<std::uint64_t>(n) + 1) {
      error = "Zelle beschaedigt";
      break;
    }
    const std::size_t bytes = static_cast<std::size_t>(n) + 1;
    if (capacity - used < std::max(bytes, kTextCopy)) {
      // The column's texts never exceed the bytes left in the file.
      const std::size_t need = used + std::max(bytes, kTextCopy);
      const std::size_t most = used + room + kTextCopy;
      std::size_t size = capacity * 2;
      if (capacity == 0) {
        const double guess = TextBytesPerCell * static_cast<double>(last - out) * 1.25 + kTextCopy;
        size = std::max(2 * kTextCopy, guess < static_cast<double>(most) ? static_cast<std::size_t>(guess) : most);
      }
      size = std::max(std::min(size, most), need);
      if (!ResizeTextBlock(column, size, std::min(textsFrom, out), out)) {
        MakeFresh(first, last);
        throw std::bad_alloc();
      }
      block = column.TextArena.get();
      capacity = size;
    }
    if (!CopyCheckedText(block + used, p + 5, n, room)) {
      error = "Zelle beschaedigt";
      break;
    }
    out->Type = type;
    out->Payload.Text = block + used;
    out->ArenaText = 1;
    textsFrom = std::min(textsFrom, out);
    ++out;
    used += bytes;
    p += 5 + bytes;
  }
  MakeFresh(out, last);  // the cells from a damaged one on
  if (out != first) TextBytesPerCell = static_cast<double>(used) / static_cast<double>(out - first);
  // A block much larger than its texts gives the rest back; the texts stay
  // where they are when it shrinks in place, as it mostly does.
  if (used == 0) {
    column.TextArena.reset();  // its only text was damaged
  } else if (capacity - used > used / 4 + 2 * kTextCopy) {
    static_cast<void>(ResizeTextBlock(column, used, textsFrom, out));  // too large is no fault
  }
  P = p;
  if (error == nullptr) return true;
  if (std::strcmp(error, "Zelltyp") == 0) return Fail("Zelltyp " + FormatInt(*P));
  return Fail(error);
}

// ------------------------------------------------------------- readers

bool ReadColumnChunk(ChunkCursor& in, CNDColumn& column) {
  if (IsEmptyColumn(&column) || in.Failed()) return false;
  std::int32_t cells = 0;
  if (!in.Tag("NDCO") || !in.Tag("VAEn") || !in.Count(cells, kMinCell, "Zellenzahl")) return false;
  if (!in.Tag("VAId") || !in.Int(column.Id, "Spalten-ID")) return false;
  if (!in.Tag("VALb") || !in.Text(column.Label, "Spaltenname")) return false;
  std::uint8_t flag = 0;
  if (!in.Tag("VAiU") || !in.Byte(flag, "Userdefined")) return false;
  column.UserDefined = flag ? 1 : 0;
  if (!in.Tag("VASM") || !in.Text(column.Source_MDB, "Source_MDB")) return false;
  if (!in.Tag("VAST") || !in.Text(column.Source_Table, "Source_Table")) return false;
  if (!in.Tag("VAIC") || !in.Text(column.Source_IndexColumn, "Source_IndexColumn")) return false;
  if (!in.Tag("VASC") || !in.Text(column.Source_Column, "Source_Column")) return false;
  column.FreeCells();
  return in.Cells(column, cells);
}

bool ReadTableChunk(ChunkCursor& in, CQ_NDTabelle& table) {
  if (IsEmptyTable(&table) || in.Failed()) return false;
  table.Reset();
  std::int32_t columns = 0;
  if (!in.Tag("NDTB") || !in.Tag("VAEn") || !in.Count(columns, kMinColumnChunk, "Spaltenzahl")) return false;
  std::uint8_t constant = 0;
  if (!in.Tag("VAId") || !in.Int(table.TableId, "Tabellen-ID")) return false;
  if (!in.Tag("VAiC") || !in.Byte(constant, "IsConstant")) return false;
  table.IsConstant = constant ? 1 : 0;
  std::string name;
  if (!in.Tag("VALb") || !in.Text(name, "Tabellenname")) return false;
  table.SetName(name);
  if (in.NextIs("Cond")) {
    std::int32_t words = 0;
    if (!in.Tag("Cond") || !in.Count(words, kMinText, "Bedingungen")) return false;
    for (std::int32_t i = 0; i < words; ++i) {
      std::string word;
      if (!in.Text(word, "Bedingung")) return false;
      table.conditions.Names.insert(word);
    }
  }
  for (std::int32_t c = 0; c < columns; ++c) {
    // Read into a map node of its own, then splice it under its id.
    std::map<std::int32_t, CNDColumn> scratch;
    CNDColumn& column = scratch[0];
    if (!ReadColumnChunk(in, column)) return false;
    if (column.Id < 0) continue;  // no place for it in the table
    auto node = scratch.extract(scratch.begin());
    node.key() = node.mapped().Id;
    // Files list columns in ascending id: the hint makes that insert cheap.
    const auto at = table.Columns.insert(table.Columns.end(), std::move(node));
    if (!node.empty()) at->second.Swap(node.mapped());  // a later column of an id replaces an earlier one
  }
  return true;
}

bool MergeDatasetBytes(CQ_NDDataSet& dataSet, const void* data, std::size_t size, const std::string& what) {
  ParsedFile file;
  if (!Parse(data, size, Fold::MergeColumns, file, what)) return false;
  ApplyMerge(dataSet, file);
  return true;
}

bool MergeDatasetStream(CQ_NDDataSet& dataSet, std::istream& is) {
  if (!is) return false;
  std::string bytes;
  try {
    bytes.assign(std::istreambuf_iterator<char>(is), std::istreambuf_iterator<char>());
  } catch (const std::bad_alloc&) {
    return false;
  }
  return MergeDatasetBytes(dataSet, bytes.data(), bytes.size(), "Stream");
}

bool ReplaceTablesFromBytes(CQ_NDDataSet& dataSet, const void* data, std::size_t size, const std::string& what) {
  ParsedFile file;
  if (!Parse(data, size, Fold::ReplaceWhole, file, what)) return false;
  ApplyReplace(dataSet, file);
  return true;
}

bool ReadDatasetFileBytes(const std::string& path, std::string& bytes) {
  CKAVFile file;
  if (!file.Open(CKAVFile::kRead, path.c_str())) return false;
  const long size = file.GetSize();
  if (size < 0) return false;
  if (static_cast<unsigned long>(size) > kMaxFileSize) {
    LogObjects("Datenset '" + path + "' zu gross (" + FormatInt(static_cast<int>(std::min<long>(size, INT_MAX))) +
               " Bytes)\n");
    return false;
  }
  try {
    bytes.resize(static_cast<std::size_t>(size));
  } catch (const std::bad_alloc&) {
    return false;
  }
  const auto n = static_cast<std::uint32_t>(size);
  return n == 0 || file.Read(bytes.data(), n) == n;
}

bool ReplaceTablesFromFile(CQ_NDDataSet& dataSet, const std::string& path) {
  std::string bytes;
  if (!ReadDatasetFileBytes(path, bytes)) return false;
  return ReplaceTablesFromBytes(dataSet, bytes.data(), bytes.size(), path);
}

bool LoadDatasetFile(CQ_NDDataSet& dataSet, const std::string& path) {
  std::string bytes;
  if (!ReadDatasetFileBytes(path, bytes)) return false;
  return MergeDatasetBytes(dataSet, bytes.data(), bytes.size(), path);
}

bool ReloadDatasetFile(CQ_NDDataSet& dataSet, const std::string& path) {
  std::string bytes;
  if (!ReadDatasetFileBytes(path, bytes)) return false;
  ParsedFile file;
  if (!Parse(bytes.data(), bytes.size(), Fold::MergeColumns, file, path)) return false;
  dataSet.Reset();
  ApplyMerge(dataSet, file);
  return true;
}

}  // namespace VGK
