// Cell values, cell addresses and columns of the front-end data set. Failed
// lookups return the shared EmptyVariant / EmptyColumn, which ignore every
// change, so callers may write to a failed lookup's result.
#pragma once

#include "MOSKCommon/Vgk/VGK_Token.h"

#include <cstdint>
#include <cstdlib>
#include <istream>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

struct DebugLogFile;

namespace VGK {

enum : std::uint8_t { kVariantInt = 1, kVariantFloat = 2, kVariantText = 16 };

// A cell value: int, float or an owned NUL-terminated text (null reads as
// empty). Routines that free, copy and stream a value treat any type with
// bit 4 set as text.
// Asks for a cell without a value (see CNDVariant(UnsetCellTag)).
struct UnsetCellTag {};

struct CNDVariant {
  CNDVariant() : Type(kVariantInt), ArenaText(0) { Payload.Int = 0; }
  // Every field left unset, for a reader that writes them all before the
  // cell is read, copied or destroyed: a column of thousands of cells is
  // then written once rather than twice.
  explicit CNDVariant(UnsetCellTag) {}
  CNDVariant(const CNDVariant& other);
  CNDVariant(CNDVariant&& other) noexcept;
  // Assignment follows AssignVariant: it changes nothing on EmptyVariant.
  CNDVariant& operator=(const CNDVariant& other);
  CNDVariant& operator=(CNDVariant&& other) noexcept;
  ~CNDVariant();

  union {
    std::int32_t Int;
    float Float;
    char* Text;
    std::uint32_t Raw;  // payload of other types
  } Payload;
  std::uint8_t Type;
  // Set: Text points into the text arena of the column the cell was loaded
  // into and is not owned. Only a loaded column's own cells hold such texts;
  // copying or moving a cell elsewhere gives it a text of its own, and any
  // new value frees nothing of the arena.
  std::uint8_t ArenaText;
};

inline bool IsTextType(std::uint8_t type) { return (type & kVariantText) != 0; }

// The shared failure value, text ">>LEER<<".
CNDVariant& EmptyVariant();
bool IsEmptyVariant(const CNDVariant* value);

// Type 16: the text ("" when null); 1: "%d"; 2: "%1.1f"; else null. Numbers
// go to one shared buffer that the next call overwrites.
const char* VariantToText(const CNDVariant& value);
int VariantToInt(const CNDVariant& value);
float VariantToFloat(const CNDVariant& value);

void SetVariantInt(CNDVariant& target, int value);
void SetVariantFloat(CNDVariant& target, float value);
void SetVariantString(CNDVariant& target, const char* text);
// Without the EmptyVariant check: builds EmptyVariant and fills system cells.
void SetVariantStringRaw(CNDVariant& target, const char* text);
void AssignVariant(const CNDVariant& source, CNDVariant& target);
void ResetVariant(CNDVariant& target);
void ClearVariant(CNDVariant& value);
void DestroyVariantRange(CNDVariant* first, CNDVariant* last);
bool IsZeroVariant(const CNDVariant& value);

// Comparisons: the left value's type decides how the right one is read;
// texts compare without regard to case (A-Z as a-z, bytes unsigned).
bool VariantLess(const CNDVariant& l, const CNDVariant& r);
bool VariantEquals(const CNDVariant& l, const CNDVariant& r);
bool VariantNotEqual(const CNDVariant& l, const CNDVariant& r);
bool VariantGreater(const CNDVariant& l, const CNDVariant& r);
bool VariantLessOrEqual(const CNDVariant& l, const CNDVariant& r);
bool VariantGreaterOrEqual(const CNDVariant& l, const CNDVariant& r);
// Case-insensitive byte comparison of two texts (null = empty): <0, 0, >0.
int CompareTextNoCase(const char* a, const char* b);

// Arithmetic in place; the target's type decides.
void IncrementVariant(CNDVariant& target);
void DecrementVariant(CNDVariant& target);
void AddVariant(const CNDVariant& source, CNDVariant& target);
void SubtractVariant(const CNDVariant& source, CNDVariant& target);
void MultiplyVariant(const CNDVariant& source, CNDVariant& target);
void DivideVariant(const CNDVariant& source, CNDVariant& target);

// Stream form: type byte, then a 32-bit length and length + 1 text bytes for
// texts (nothing after a length of 0), else the 4-byte payload; little-endian.
bool WriteVariant(const CNDVariant& value, std::ostream& os);
bool ReadVariant(std::istream& is, CNDVariant& target);
// The same form in memory, for the chunk file, which builds whole files in a
// buffer (and reads a column's cells at once, ChunkCursor::Cells).
// Appending EmptyVariant appends nothing and returns false.
bool AppendVariantBytes(const CNDVariant& value, std::string& out);

// ------------------------------------------------------------ cell address

struct CellAddress {
  std::int32_t Table = -1;
  std::int32_t Column = -1;
  std::int32_t Row = -1;
};

// t:c:r from tokens, each number an INTEGER with an optional sign token.
// On failure the position is unchanged and parts not read are -1.
bool ParseCellAddressTokens(TokenPos& current, TokenPos end, CellAddress& address);
void WriteCellAddress(const CellAddress& address, DebugLogFile& log);
bool IsCellAddressText(const char* text);
CellAddress ParseCellAddressText(const char* text);
bool CellAddressDiffers(const CellAddress& a, const CellAddress& b);
bool CellAddressEquals(const CellAddress& a, const CellAddress& b);
std::string CellAddressToText(const CellAddress& address);
void CellAddressToText(const CellAddress& address, char* buffer, std::size_t size);

// ------------------------------------------------------------------ column

// One column of a table. Row 0 is not a data row: tables keep a header or
// default cell there.
class CNDColumn {
 public:
  CNDColumn() {}  // not "= default": a value-initialised column is not zero-filled first
  CNDColumn(const CNDColumn& other);
  CNDColumn(CNDColumn&& other) noexcept;
  CNDColumn& operator=(const CNDColumn& other);
  ~CNDColumn();
  void FreeCells();
  // Exchanges everything with `other`; does nothing when either is EmptyColumn.
  void Swap(CNDColumn& other) noexcept;

  std::vector<CNDVariant> Cells;
  // The texts of the cells as loaded from a file, in one block (see
  // CNDVariant::ArenaText); lives as long as the column's cells. Made with
  // malloc, so that the loader can grow and trim it where it stands.
  struct FreeTextBlock {
    void operator()(char* block) const noexcept { std::free(block); }
  };
  std::unique_ptr<char, FreeTextBlock> TextArena;
  std::int32_t Id = -1;
  std::string Label;
  std::string Source_MDB;
  std::string Source_Table;
  std::string Source_IndexColumn;
  std::string Source_Column;
  std::uint8_t UserDefined = 1;
};

CNDColumn& EmptyColumn();
bool IsEmptyColumn(const CNDColumn* column);

CNDVariant& GetColumnCell(int row, CNDColumn& column);
CNDVariant& GetColumnCell(const CellAddress& address, CNDColumn& column);
int GetRowCount(const CNDColumn& column);
int GetLastRowIndex(const CNDColumn& column);
int SetRowCount(CNDColumn& column, int count);
void InsertColumnCell(const CNDVariant& value, int row, CNDColumn& column);
void EraseColumnRow(int row, CNDColumn& column);
void ResetColumnValues(CNDColumn& column);
CNDVariant SumColumn(const CNDColumn& column);
void SetColumnLabel(CNDColumn& column, const char* text);
void SetColumnSourceMDB(CNDColumn& column, const char* text);
void SetColumnSourceTable(CNDColumn& column, const char* text);
void SetColumnSourceIndexColumn(CNDColumn& column, const char* text);
void SetColumnSourceColumn(CNDColumn& column, const char* text);
// One cell value as the dumps write it: an int in decimal, a float with ".0"
// when it has no fraction, a text quoted and escaped; other types nothing.
void WriteCellValueText(std::ostream& os, const CNDVariant& value);
// The column's text form of the data-set dump.
void WriteColumnText(std::ostream& os, const CNDColumn& column, int depth);

}  // namespace VGK
