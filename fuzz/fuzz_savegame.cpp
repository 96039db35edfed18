// Fuzz target: any bytes as a save game read from a memory device and merged
// into a data set that already holds tables (as the command "Merge" does),
// then sorted and filtered by script commands. Nothing may crash, overrun
// or hang; a refused merge leaves the data set as it was.
#include "FuzzScratch.h"
#include "MOSKCommon/Vgk/VGK_MemoryDevice.h"
#include "MOSKCommon/Vgk/VGK_NDChunkFile.h"
#include "MOSKCommon/Vgk/VGK_NDCommands.h"
#include "MOSKCommon/Vgk/VGK_NDDataSet.h"
#include "MOSKCommon/Vgk/VGK_NDTabelle.h"
#include "MOSKCommon/Vgk/VGK_Tokenizer.h"
#include "MOSKCommon/Vgk/VGK_Processor.h"
#include "platform/Path.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <sstream>
#include <string>

using namespace VGK;

namespace {

TokenVector gCommands;

bool Setup() {
  RegisterFrontEndClasses();
  CQ_NDDataSet().GetClassToken();
  CQ_Tokenizer::ResetOnceForTests();
  CQ_Tokenizer tokenizer(0);
  gCommands = tokenizer.TokenizeText(
      "Sort_Init( 7 ); Sort_AddKrit( 7:1 ); Sort_AddKrit( 7:2, false ); Sort_Start( ); "
      "Filter( 7:1, >, 3 ); FilterRegister( 7:2 ); Row_Insert( 7:0:0, 2 ); Row_Erase( 7:0:0, 1 ); "
      "Kopiere( 8, 7 ); KopiereInhalte( 7, 8 ); SetTableSize( 8, 3 );");
  return true;
}

void Fill(CQ_NDDataSet& ds) {
  for (int id : {7, 8}) {
    CQ_NDTabelle& t = TableMapAt(ds, id);
    t.TableId = id;
    for (int c = 1; c <= 2; ++c) {
      CNDColumn& col = ColumnMapAt(t, c);
      col.Id = c;
      col.Label = c == 1 ? "a" : "b";
      col.Cells.resize(5);
      for (int r = 0; r < 5; ++r) SetVariantInt(col.Cells[static_cast<std::size_t>(r)], (r * 7 + c) % 5);
    }
  }
}

std::string Dump(const CQ_NDDataSet& ds) {
  std::ostringstream os;
  WriteObjectText(ds, os, 0);
  return os.str();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const bool ready = Setup();
  (void)ready;
  static const std::string dir = FuzzScratchDir("savegame");
  const std::string file = dir + "/fuzz.sav";
  if (std::FILE* f = plat::OpenFile(file, "wb")) {
    if (size) std::fwrite(data, 1, size, f);
    std::fclose(f);
  }
  std::string bytes;
  if (memdevice.ReadSaveGameFile(file, bytes) != kSaveReadOk) bytes.assign(reinterpret_cast<const char*>(data), size);
  CQ_NDDataSet ds;
  Fill(ds);
  const std::string before = Dump(ds);
  if (!MergeDatasetBytes(ds, bytes.data(), bytes.size(), "fuzz")) {
    if (Dump(ds) != before) __builtin_trap();
    return 0;
  }
  TokenPos pos = gCommands.data();
  const TokenPos last = gCommands.data() + gCommands.size();
  while (pos < last) {
    TokenPos end = FindTokenOfType(pos, last, kTokSemicolon);
    if (end < last) ++end;
    TokenPos p = pos;
    ds.Process(nullptr, nullptr, gCommands, p, end, nullptr);
    pos = end;
  }
  return 0;
}
