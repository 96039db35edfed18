// The front end's in-memory database: numbered tables of numbered columns of
// cells. Scripts change it through the data-set commands, the chunk file
// loads and saves it, and game code of every area reads and writes single
// cells through the free functions below, which take the data set first:
//
//   int laps = VGK::GetCellInt(dataSet, 3, 1, 5);
//   VGK::SetVariantString(VGK::GetCell(dataSet, 3, 1, 2), "LoadReadyRace");
//
// A failed lookup yields EmptyTable / EmptyColumn / EmptyVariant; writes to
// them are ignored, so callers may write to a failed lookup's result.
//
// Lifetime of references: a CNDVariant& or CNDColumn& from a lookup is valid
// until the next change of the table's shape (rows added, inserted, erased
// or sorted, SetRowCount, a column replaced) or of the data set (a table
// replaced, a load, merge or reset). Code that keeps a cell across frames
// keeps a CellRef, which finds the cell again at each use.
#pragma once

#include "MOSKCommon/Vgk/VGK_Context.h"
#include "MOSKCommon/Vgk/VGK_NDTabelle.h"
#include "MOSKCommon/Vgk/VGK_Object.h"
#include "MOSKCommon/Vgk/VGK_Variant.h"

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace VGK {

class CQ_Process;
class CQ_Project;

class CQ_NDDataSet : public CQ_NamedObject, public ICellSource {
 public:
  CQ_NDDataSet();
  // Copies the name, the tables, StandardUID, Autoupdate, the sort criteria,
  // the sort target and the export selection. The copied tables belong to
  // the copy (their parent is the new data set).
  CQ_NDDataSet(const CQ_NDDataSet& other);
  // As copying, and the parent as well.
  CQ_NDDataSet& operator=(const CQ_NDDataSet& other);

  CQ_NDDataSet* Clone() const override { return NewObject<CQ_NDDataSet>(NameRef(), *this); }
  CQ_NDDataSet* Create() const override { return NewObject<CQ_NDDataSet>(NameRef()); }
  // Drops every table and the settings; name, parent and CurrentReference stay.
  void Reset() override;
  void WriteProperties(std::ostream& os, int depth) const override;
  const char* GetClassName() const override { return "NDDataSet"; }
  // Registers the class name and the 75 data-set command words (Words).
  void GetClassToken() override;
  // The settings of another data set (Autoupdate, StandardUID, sort criteria
  // and target, export selection); not the tables.
  CQ_NamedObject* Assign(const CQ_NamedObject* source) override;

  // ICellSource: GetCell(*this, tableId, row, columnId).
  CNDVariant& GetCellAt(int tableId, int row, int columnId) override;

  void SetStandardUID(const CellAddress& address) { StandardUID = address; }

  // Runs one data-set command of a script (see VGK_NDCommands.h,
  // ProcessDataSetCommand): current stands on the command word, end behind
  // the statement's ';'. Returns 0, or 0x40000000 on failure.
  std::uint32_t Process(CQ_Process* process, CQ_Project* project, const TokenVector& tokens, TokenPos& current,
                        TokenPos end, IContext* context);

  // Expands the references in square brackets of `text`, which came from
  // the cell at `address`; depth starts at 1. Sets CurrentReference.
  std::string TextReferenceResolver(const std::string& text, const CellAddress& address, int depth);

  std::map<std::int32_t, CQ_NDTabelle> Tables;
  CellAddress StandardUID;          // the standard text column; its row part is the default row
  std::uint8_t Autoupdate = 0;
  std::int32_t ReferenceDepthLimit = 50;
  CellAddress CurrentReference;     // the reference most recently resolved
  std::uint8_t ShowReferenceErrors = 1;
  std::vector<SortCriterion> SortCriteria;
  CellAddress SortTarget;
  std::map<std::int32_t, std::set<std::int32_t>> ExportSelection;

  static std::uint16_t ClassToken;
  static std::uint16_t Words[75];  // indexed like DataSetKeywordSpecs()

 private:
  struct ReferenceBudget;
  std::string ResolveReferences(const std::string& text, const CellAddress& address, int depth,
                                ReferenceBudget& budget);
};

// ------------------------------------------------------------- lookups

CQ_NDTabelle& FindTable(CQ_NDDataSet& dataSet, int tableId);
const CQ_NDTabelle& FindTable(const CQ_NDDataSet& dataSet, int tableId);
// Tests only: sees the data set and the table id of every FindTable, which
// every cell lookup makes, on whichever thread makes it. Null: none.
using TableLookupTapForTest = void (*)(const CQ_NDDataSet& dataSet, int tableId);
void SetTableLookupTapForTest(TableLookupTapForTest tap);
// The first table in id order whose object name equals the text exactly.
CQ_NDTabelle& FindTableByName(CQ_NDDataSet& dataSet, const std::string& name);
// The cell at index row (0 <= row < cells) of the column; row 0 is reachable.
CNDVariant& GetCell(CQ_NDDataSet& dataSet, int tableId, int row, int columnId);
const CNDVariant& GetCell(const CQ_NDDataSet& dataSet, int tableId, int row, int columnId);
CNDVariant& GetCellByColumnName(CQ_NDDataSet& dataSet, int tableId, int row, const std::string& label);
CNDVariant& GetCellByAddress(CQ_NDDataSet& dataSet, const CellAddress& address);
CNDColumn& GetColumnByAddress(CQ_NDDataSet& dataSet, const CellAddress& address);

// A cell operand t[:c[:r]] of a script: up to three integers, each with an
// optional sign token, joined by ':' tokens. Parts not read are -1; never
// reports an error. Moves current past what it read.
CellAddress ParseCellOperand(TokenPos& current, TokenPos end);
// GetCellByAddress of ParseCellOperand; EmptyVariant when no part was read.
CNDVariant& GetOperandCell(CQ_NDDataSet& dataSet, TokenPos& current, TokenPos end);

// The table under the id, a default one added when absent.
CQ_NDTabelle& TableMapAt(CQ_NDDataSet& dataSet, int tableId);
void EraseTable(CQ_NDDataSet& dataSet, int tableId);

// Writes the text form to the file at path and to the debug output; false
// when the file could not be written whole.
bool DumpDataset(CQ_NDDataSet& dataSet, const std::string& path);

// --------------------------------------------------- cell-value helpers

// Values of a cell by number; a missing cell reads as EmptyVariant does
// (int 0, float 0, text ">>LEER<<").
int GetCellInt(const CQ_NDDataSet& dataSet, int tableId, int row, int columnId);
float GetCellFloat(const CQ_NDDataSet& dataSet, int tableId, int row, int columnId);
std::string GetCellText(const CQ_NDDataSet& dataSet, int tableId, int row, int columnId);
// Store into an existing cell; false (nothing changed) when it is missing.
bool SetCellInt(CQ_NDDataSet& dataSet, int tableId, int row, int columnId, int value);
bool SetCellFloat(CQ_NDDataSet& dataSet, int tableId, int row, int columnId, float value);
bool SetCellText(CQ_NDDataSet& dataSet, int tableId, int row, int columnId, const std::string& value);

// A cell that code keeps across frames. It holds the data set and the
// address, never the cell, so it stays valid when tables grow or shrink,
// rows move and the data set is reloaded: each use finds the cell again (two
// map searches) and reads EmptyVariant while the cell does not exist.
class CellRef {
 public:
  CellRef() = default;
  CellRef(CQ_NDDataSet& dataSet, int tableId, int row, int columnId)
      : DataSet(&dataSet), Address{tableId, columnId, row} {}
  CellRef(CQ_NDDataSet& dataSet, const CellAddress& address) : DataSet(&dataSet), Address(address) {}

  // The cell now; use the result at once, do not keep it.
  CNDVariant& Get() const;
  bool Exists() const { return !IsEmptyVariant(&Get()); }
  int GetInt() const { return VariantToInt(Get()); }
  float GetFloat() const { return VariantToFloat(Get()); }
  std::string GetText() const;
  bool SetInt(int value) const;
  bool SetFloat(float value) const;
  bool SetText(const std::string& value) const;
  const CellAddress& GetAddress() const { return Address; }

 private:
  CQ_NDDataSet* DataSet = nullptr;  // not owned; the data set outlives its users
  CellAddress Address;
};

// ---------------------------------------------------- text references

// The text of the cell with its references expanded (an empty text stays
// empty; a missing cell gives ">>LEER<<").
std::string GetResolvedCellText(const CellAddress& address, CQ_NDDataSet& dataSet);
// The address that the cell's text refers to: CurrentReference after
// expanding it, or the address itself for an empty text.
CellAddress ResolveIndirectAddress(const CellAddress& address, CQ_NDDataSet& dataSet);

}  // namespace VGK
