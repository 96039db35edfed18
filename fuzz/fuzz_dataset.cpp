// Fuzz target: any bytes as a data-set chunk file. Merging and replacing
// must never crash, overrun or hang; a refused file must leave the data set
// exactly as it was; an accepted one must write back into bytes that read
// again to the same bytes; and the text references of its cells must
// expand in bounded time.
#include "MOSKCommon/Vgk/VGK_NDChunkFile.h"

#include <cstddef>
#include <cstdint>
#include <sstream>
#include <string>

using namespace VGK;

namespace {

void BuildVictim(CQ_NDDataSet& ds) {
  ds.StandardUID = CellAddress{1, 1, 0};
  CQ_NDTabelle& t = TableMapAt(ds, 1);
  t.TableId = 1;
  t.SetName("Texte");
  CNDColumn& c = ColumnMapAt(t, 1);
  c.Id = 1;
  c.Cells.resize(4);
  SetVariantString(c.Cells[1], "[2]");
  SetVariantString(c.Cells[2], "[1][1]");
  SetVariantInt(c.Cells[3], 7);
}

std::string Dump(const CQ_NDDataSet& ds) {
  std::ostringstream os;
  WriteObjectText(ds, os, 0);
  return os.str();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  CQ_NDDataSet merged;
  BuildVictim(merged);
  const std::string before = Dump(merged);
  if (!MergeDatasetBytes(merged, data, size, "fuzz")) {
    if (Dump(merged) != before) __builtin_trap();
  } else {
    std::string once;
    if (!AppendDatasetFile(once, merged)) __builtin_trap();
    CQ_NDDataSet again;
    if (!MergeDatasetBytes(again, once.data(), once.size(), "fuzz2")) __builtin_trap();
    std::string twice;
    AppendDatasetFile(twice, again);
    if (twice != once) __builtin_trap();
    // Expand the first cells of every column as the front end would show them.
    int budget = 64;
    for (auto& [tid, table] : merged.Tables)
      for (auto& [cid, column] : table.Columns)
        for (int r = 0; r < static_cast<int>(column.Cells.size()) && budget > 0; ++r, --budget)
          GetResolvedCellText(CellAddress{tid, cid, r}, merged);
  }

  CQ_NDDataSet replaced;
  BuildVictim(replaced);
  if (!ReplaceTablesFromBytes(replaced, data, size, "fuzz") && Dump(replaced) != before) __builtin_trap();
  return 0;
}
