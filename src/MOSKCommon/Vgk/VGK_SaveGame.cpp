/*
 * Provides the script commands that query the system, manage save games, and export or merge data
 * set contents. A handler reads its operands in order from args.Current, looks up its target cells
 * or tables, does its work and answers with kNDStatusOk or kNDStatusFailed. An export runs as
 * Export_Init, then Export_AddTable or Export_AddColumn, then Export_Start; these share the
 * ExportSelection of the data set. Failed save setups, deletes, exports and merges are recorded in
 * the processor's LastError and LastErrorString, which two query commands read.
 * RegisterSaveGameCommands ties the handlers to their script words.
 */
#include "MOSKCommon/Vgk/VGK_SaveGame.h"

#include "MOSKCommon/Vgk/VGK_Log.h"
#include "MOSKCommon/Vgk/VGK_MemoryDevice.h"
#include "MOSKCommon/Vgk/VGK_NDChunkFile.h"
#include "MOSKCommon/Vgk/VGK_NDCommands.h"
#include "MOSKCommon/Vgk/VGK_NDDataSet.h"
#include "MOSKCommon/Vgk/VGK_Process.h"
#include "MOSKCommon/Vgk/VGK_Processor.h"
#include "input/Controllers.h"
#include "input/FrontEndMessages.h"
#include "sound/SoundtrackScan.h"
#include "system/Config.h"
#include "system/Log.h"

#include <algorithm>
#include <string>
#include <vector>

namespace VGK {

namespace {

// The language code the front end's texts are written for.
constexpr int kLanguageCode = 3;

// The number is the operand's position in the command. There is no text for 3, as that operand is
// the roamable flag, which is read without a message.
const char* const kSaveCell1 = ": tk_loadgame_init/tk_savegame_init - Cell1 nicht gefunden uid=";
const char* const kSaveCell2 = ": tk_loadgame_init/tk_savegame_init - Cell2 nicht gefunden uid=";
const char* const kSaveCell4 = ": tk_loadgame_init/tk_savegame_init - Cell4 nicht gefunden uid=";
const char* const kGetTarget = ": Get...: Target cell not found uid=";

// Null when the command runs without a process or the process has no processor; callers have to
// test for both through this one result.
CQ_Processor* ProcessorOf(NDCommandArgs& args) { return args.Process ? args.Process->GetProcessor() : nullptr; }

// The error protocol: record, tell the front end, end the script, skip the
// rest of the statement. Without a processor nothing of it runs and the
// command ends normally.
bool RunErrorProtocol(NDCommandArgs& args, std::int32_t code, const std::string& name) {
  // The result tells the caller how to end: true means the protocol ran and the command has to
  // fail, false that it should finish as usual.
  CQ_Processor* processor = ProcessorOf(args);
  if (!processor) return false;
  // The error is recorded before the message is posted, so that a receiver asking the processor
  // finds the new values.
  processor->LastErrorString = name;
  processor->LastError = code;
  FrontEndMessage message;
  message.idPrim = EventCode{1, 33, 0};
  PostFrontEndMessage(message);
  args.Process->CallStack.clear();
  args.Process->Terminate(true);
  // Moving to the end keeps the operands that are left from being read as further input.
  args.Current = args.End;
  return true;
}

// An address operand whose cell must exist; logs `message` when it does not.
CNDVariant* ReadTargetCell(NDCommandArgs& args, const char* message) {
  CellAddress address;
  if (!ReadAddressOperand(args, address)) return nullptr;
  CNDVariant& cell = GetCellByAddress(args.DataSet, address);
  // The lookup returns a reference even when the cell does not exist, so this test has to come
  // before the cell is read or written.
  if (IsEmptyVariant(&cell)) {
    ReportNotFound(args.DataSet, message, address);
    return nullptr;
  }
  return &cell;
}

// An address operand whose table part must name a table.
CQ_NDTabelle* ReadTargetTable(NDCommandArgs& args, const char* message, CellAddress* read = nullptr) {
  CellAddress address;
  if (!ReadAddressOperand(args, address)) return nullptr;
  // Handed out before the table is looked up, because the export commands also need the table id
  // and the column from it.
  if (read) *read = address;
  CQ_NDTabelle& table = FindTable(args.DataSet, address.Table);
  if (IsEmptyTable(&table)) {
    ReportNotFound(args.DataSet, message, address);
    return nullptr;
  }
  return &table;
}

// A text operand whose cell (for an address) must exist.
bool ReadText(NDCommandArgs& args, std::string& text, const char* message) {
  CellAddress address;
  bool found = true;
  // Two different failures: an operand that cannot be read ends here without a message, while a
  // readable address without a cell is reported below.
  if (!ReadTextOperand(args, text, address, found)) return false;
  if (!found) {
    ReportNotFound(args.DataSet, message, address);
    return false;
  }
  return true;
}

// Ints and floats take a number; a text cell keeps its text.
void SetNumber(CNDVariant& cell, int value) {
  if (cell.Type == kVariantInt) SetVariantInt(cell, value);
  else if (cell.Type == kVariantFloat) SetVariantFloat(cell, static_cast<float>(value));
}

void LogResult(const char* call, int result) {
  LogStyled(kStyleGeneral, std::string("BOOL result = memdevice.") + call + ";, result ist " +
                               std::to_string(result) + "\n");
}

// Callers label their columns first, then set the row count, and fetch cells through FindColumn
// last, when the columns are there to be found.
CNDColumn& LabelledColumn(CQ_NDTabelle& table, int id, const char* label) {
  CNDColumn& column = ColumnMapAt(table, id);
  SetColumnLabel(column, label);
  return column;
}

// ---------------------------------------------------------- system queries

std::uint32_t GetWideScreenFlag(NDCommandArgs& args) {
  CNDVariant* cell = ReadTargetCell(args, kGetTarget);
  if (!cell) return kNDStatusFailed;
  SetNumber(*cell, ConfigSettings.Wide ? 1 : 0);
  return kNDStatusOk;
}

std::uint32_t GetLanguageCode(NDCommandArgs& args) {
  CNDVariant* cell = ReadTargetCell(args, kGetTarget);
  if (!cell) return kNDStatusFailed;
  SetNumber(*cell, kLanguageCode);
  return kNDStatusOk;
}

// The processor queries: the cell stays when the process has no processor.
template <typename Value>
std::uint32_t ProcessorQuery(NDCommandArgs& args, Value (*value)(const CQ_Processor&)) {
  CNDVariant* cell = ReadTargetCell(args, kGetTarget);
  if (!cell) return kNDStatusFailed;
  if (CQ_Processor* processor = ProcessorOf(args)) {
    // The value keeps its own type until the cell's type is known. SetNumber would force it
    // through int, and a LaunchInfo of 3000000000 would reach a float cell as a negative number.
    const Value v = value(*processor);
    if (cell->Type == kVariantInt) SetVariantInt(*cell, static_cast<int>(v));
    else if (cell->Type == kVariantFloat) SetVariantFloat(*cell, static_cast<float>(v));
  }
  return kNDStatusOk;
}

std::uint32_t GetInUsePort(NDCommandArgs& args) {
  // The type is named explicitly because it cannot be deduced from a lambda; with it given, the
  // captureless lambda converts to the function pointer.
  return ProcessorQuery<std::int32_t>(args, [](const CQ_Processor& p) { return p.LastPort; });
}
std::uint32_t GetLaunchInfo(NDCommandArgs& args) {
  return ProcessorQuery<std::uint32_t>(args, [](const CQ_Processor& p) { return p.LaunchInfo; });
}
std::uint32_t GetLastError(NDCommandArgs& args) {
  // Reads the code that RunErrorProtocol stored. Export_Start and Merge reset it when they begin,
  // while the other commands here leave an earlier error standing.
  return ProcessorQuery<std::int32_t>(args, [](const CQ_Processor& p) { return p.LastError; });
}

std::uint32_t GetLastErrorString(NDCommandArgs& args) {
  CNDVariant* cell = ReadTargetCell(args, kGetTarget);
  if (!cell) return kNDStatusFailed;
  // The text is the name of the save game for a failed setup or delete, and the path for a failed
  // export or merge.
  if (CQ_Processor* processor = ProcessorOf(args)) SetVariantString(*cell, processor->LastErrorString.c_str());
  return kNDStatusOk;
}

std::uint32_t GetDeviceType(NDCommandArgs& args) {
  CellAddress target;
  // Parsed here and not through ReadTargetCell, so that an unreadable address is reported as well
  // as a missing cell.
  if (!ParseCellAddressTokens(args.Current, args.End, target)) {
    ReportNotFound(args.DataSet, ": tk_getdevicetype - Cell1 nicht gefunden uid=", target);
    return kNDStatusFailed;
  }
  CNDVariant& cell = GetCellByAddress(args.DataSet, target);
  if (IsEmptyVariant(&cell)) {
    ReportNotFound(args.DataSet, ": tk_getdevicetype - Cell1 nicht gefunden uid=", target);
    return kNDStatusFailed;
  }
  if (!ReadComma(args)) return kNDStatusFailed;
  // Reading the number moves args.Current on. The start is kept so that the address can be parsed
  // a second time for the message when its cell is missing.
  const TokenPos portAt = args.Current;
  int port = 0;
  bool found = true;
  if (!ReadNumberOperand(args, port, found)) return kNDStatusFailed;
  if (!found) {
    TokenPos p = portAt;
    CellAddress portAddress;
    ParseCellAddressTokens(p, args.End, portAddress);
    ReportNotFound(args.DataSet, ": tk_getdevicetype - Cell2 nicht gefunden uid=", portAddress);
    return kNDStatusFailed;
  }
  int type = 0;
  // Scripts count ports from 1, GetPortDeviceType from 0: port 4 asks for index 3. Port 5 is
  // logged, and the cell gets 0 while the command still succeeds.
  if (port >= 1 && port <= 4) {
    type = GetPortDeviceType(port - 1);
  } else {
    LogObjects(args.DataSet.Describe() +
               ": tk_getdevicetype - Falsche Portnummer - Parameter 2 (Port) muss sein: 1,2,3 oder 4. \n");
  }
  SetVariantInt(cell, type);
  return kNDStatusOk;
}

std::uint32_t GetControllerInfo(NDCommandArgs& args) {
  CQ_NDTabelle* table = ReadTargetTable(args, ": tk_getcontrollerinfo: Target Table not found uid=");
  if (!table) return kNDStatusFailed;
  LabelledColumn(*table, 1, "Flag");
  LabelledColumn(*table, 2, "Typ");
  // The row count has to cover kControllerPorts, since row i below holds port i.
  table->SetRowCount(kControllerTableRows);
  // Rows and columns count from 1 but PresentPorts from 0, hence the i - 1.
  for (int i = 1; i <= kControllerPorts; ++i) {
    SetVariantInt(GetColumnCell(i, FindColumn(*table, 1)), PresentPorts[i - 1].Info ? 1 : 0);
    SetVariantInt(GetColumnCell(i, FindColumn(*table, 2)), PresentPorts[i - 1].UseMode);
  }
  return kNDStatusOk;
}

std::uint32_t ListSoundtracks(NDCommandArgs& args) {
  CQ_NDTabelle* table = ReadTargetTable(args, ": tk_listsoundtracks: Target Table not found uid=");
  if (!table) return kNDStatusFailed;
  ScopedTimer timer("enumerate_soundtracks");
  ScanSoundtracks(*table);
  return kNDStatusOk;
}

std::uint32_t LaunchDashboard(NDCommandArgs&) { return kNDStatusOk; }

// ------------------------------------------------------- save-game commands

std::uint32_t SaveGameInit(NDCommandArgs& args) {
  std::string device, name, icon;
  bool roamable = false;
  // The operands have to be read in the order in which the script writes them, because each read
  // moves args.Current; the commas between them are required.
  if (!ReadText(args, device, kSaveCell1) || !ReadComma(args)) return kNDStatusFailed;
  if (!ReadText(args, name, kSaveCell2) || !ReadComma(args)) return kNDStatusFailed;
  if (!ReadBoolOperand(args, roamable) || !ReadComma(args)) return kNDStatusFailed;
  if (!ReadText(args, icon, kSaveCell4)) return kNDStatusFailed;
  int result = 0;
  {
    // The inner block ends the timer right after the device call, so the log line below is not
    // part of the measured time.
    ScopedTimer timer(("tk_savegame_init '" + name + "'").c_str());
    result = memdevice.InitSaveGame(device, name, roamable ? 1 : 0, icon);
  }
  LogResult("InitSaveGame( id1, savegame_name2, roamable3, iconpath4 )", result);
  // A save that could not be set up must not let the script go on to export
  // into nowhere: it ends with the error, as the other save-game errors do.
  if (result != 1 && RunErrorProtocol(args, kSaveErrorSaveInit, name)) return kNDStatusFailed;
  return kNDStatusOk;
}

std::uint32_t LoadGameInit(NDCommandArgs& args) {
  std::string device, name;
  bool roamable = false;
  if (!ReadText(args, device, kSaveCell1) || !ReadComma(args)) return kNDStatusFailed;
  if (!ReadText(args, name, kSaveCell2) || !ReadComma(args)) return kNDStatusFailed;
  if (!ReadBoolOperand(args, roamable)) return kNDStatusFailed;
  int result = 0;
  {
    ScopedTimer timer(("tk_loadgame_init '" + name + "'").c_str());
    result = memdevice.InitLoadGame(device, name, roamable ? 1 : 0);
  }
  // A failed result is just logged and the script goes on; Merge does its own check when it reads
  // the file.
  LogResult("InitLoadGame( id1, savegame_name2, roamable3 )", result);
  return kNDStatusOk;
}

std::uint32_t DeleteSaveGame(NDCommandArgs& args) {
  std::string device, name;
  bool roamable = false;
  if (!ReadText(args, device, kSaveCell1) || !ReadComma(args)) return kNDStatusFailed;
  if (!ReadText(args, name, kSaveCell2) || !ReadComma(args)) return kNDStatusFailed;
  if (!ReadBoolOperand(args, roamable)) return kNDStatusFailed;
  int result = 0;
  {
    ScopedTimer timer(("tk_deletesavegame '" + name + "'").c_str());
    result = memdevice.DeleteSaveGame(device, name, roamable ? 1 : 0);
  }
  LogResult("DeleteSaveGame( id1, savegame_name2, roamable3 )", result);
  // Here 0 alone counts as failure, whereas SaveGame_Init takes anything but 1 as one. Without a
  // processor the command still ends normally.
  if (result == 0 && RunErrorProtocol(args, kSaveErrorDelete, name)) return kNDStatusFailed;
  return kNDStatusOk;
}

std::uint32_t ListSaveGames(NDCommandArgs& args) {
  CellAddress tableAddress;
  if (!ReadAddressOperand(args, tableAddress) || !ReadComma(args)) return kNDStatusFailed;
  std::string filter, device;
  if (!ReadText(args, filter, ": tk_listsavegames - Cell2 nicht gefunden uid=") || !ReadComma(args))
    return kNDStatusFailed;
  if (!ReadText(args, device, ": tk_listsavegames - Cell3 nicht gefunden uid=")) return kNDStatusFailed;
  // The table is looked up after the other operands have been read, so a bad filter or device
  // operand ends the command before a missing table is reported.
  CQ_NDTabelle& table = FindTable(args.DataSet, tableAddress.Table);
  if (IsEmptyTable(&table)) {
    ReportNotFound(args.DataSet, ": tk_listsavegames: Target Table not found uid=", tableAddress);
    return kNDStatusFailed;
  }
  std::vector<SaveGameEntry> entries;
  {
    ScopedTimer timer("enumerate_savegames");
    entries = memdevice.enumerate_savegames(device, filter);
  }
  static const char* const kLabels[kSaveGameTableColumns] = {
      "name", "jahr", "monat", "tag", "stunde", "minute", "sekunde", "blocks", "i_blocks", "s_minute"};
  for (int c = 1; c <= kSaveGameTableColumns; ++c) LabelledColumn(table, c, kLabels[c - 1]);
  // One row more than there are saves, as rows count from 1: three saves give four rows, of which
  // 1 to 3 are filled, and no saves give one row.
  table.SetRowCount(static_cast<int>(entries.size()) + 1);
  auto cell = [&table](int row, int column) -> CNDVariant& { return GetColumnCell(row, FindColumn(table, column)); };
  for (std::size_t k = 0; k < entries.size(); ++k) {
    const SaveGameEntry& e = entries[k];
    const int row = static_cast<int>(k) + 1;
    SetVariantString(cell(row, 1), e.name.c_str());
    SetVariantInt(cell(row, 2), e.year);
    SetVariantInt(cell(row, 3), e.month);
    SetVariantInt(cell(row, 4), e.day);
    SetVariantInt(cell(row, 5), e.hour);
    SetVariantInt(cell(row, 6), e.minute);
    SetVariantInt(cell(row, 7), e.second);
    // The block count goes out twice, as text here and as a number in the next column.
    SetVariantString(cell(row, 8), e.blocks.c_str());
    SetVariantInt(cell(row, 9), e.i_blocks);
    SetVariantString(cell(row, 10), e.s_minute.c_str());
  }
  return kNDStatusOk;
}

std::uint32_t GetMemoryDeviceInfo(NDCommandArgs& args) {
  if (!ReadTargetTable(args, ": GetMemoryDeviceInfo: Target Table not found uid=")) return kNDStatusFailed;
  ScopedTimer timer("enumerate_memdevices");
  return kNDStatusOk;
}

// -------------------------------------------------------- export and merge

std::uint32_t ExportInit(NDCommandArgs& args) {
  // Starts a new selection. Without this, tables chosen for an earlier export would be written
  // again.
  args.DataSet.ExportSelection.clear();
  return kNDStatusOk;
}

std::uint32_t ExportAddTable(NDCommandArgs& args) {
  CellAddress address;
  if (!ReadTargetTable(args, ": tk_export_addtable: Target table not found uid=", &address)) return kNDStatusFailed;
  // An empty column set stands for the whole table. Clearing it also widens a table of which just
  // some columns had been selected before.
  args.DataSet.ExportSelection[address.Table].clear();
  return kNDStatusOk;
}

std::uint32_t ExportAddColumn(NDCommandArgs& args) {
  CellAddress address;
  CQ_NDTabelle* table = ReadTargetTable(args, ": tk_export_addcolumn: Target table not found uid=", &address);
  if (!table) return kNDStatusFailed;
  if (IsEmptyColumn(&FindColumn(*table, address.Column))) {
    ReportNotFound(args.DataSet, ": tk_export_addcolumn: Target column not found uid=", address);
    return kNDStatusFailed;
  }
  auto& selection = args.DataSet.ExportSelection;
  auto it = selection.find(address.Table);
  // The first column of an unselected table starts a new set, and later ones join it: columns 2
  // and 3 give {2, 3}. Adding column 2 to an empty set would shrink a whole table to that single
  // column.
  if (it == selection.end()) {
    selection[address.Table].insert(address.Column);
  } else if (!it->second.empty()) {
    it->second.insert(address.Column);
  }  // a table selected whole stays whole
  return kNDStatusOk;
}

// Run at the start of an export or merge, so that an error read afterwards does not stem from an
// earlier command. Without a processor there is nothing to clear.
void ClearLastError(NDCommandArgs& args) {
  if (CQ_Processor* processor = ProcessorOf(args)) {
    processor->LastErrorString.clear();
    processor->LastError = kSaveErrorNone;
  }
}

std::uint32_t ExportStart(NDCommandArgs& args) {
  ClearLastError(args);
  std::string path;
  if (!ReadPathOperand(args, path)) return kNDStatusFailed;
  bool ok = false;
  try {
    // The selection is applied to a copy, as dropping tables and columns from args.DataSet would
    // destroy the running game's data. The copy may need much memory, so running out of it is
    // caught below and treated as a failed export.
    CQ_NDDataSet copy(args.DataSet);
    const auto& selection = args.DataSet.ExportSelection;
    // Ids are gathered first and erased after the loop, since erasing while iterating would
    // invalidate the iterator. With nothing selected, every table of the copy is dropped.
    std::vector<std::int32_t> dropTables;
    for (auto& [id, table] : copy.Tables) {
      auto it = selection.find(id);
      if (it == selection.end()) {
        dropTables.push_back(id);
        continue;
      }
      if (it->second.empty()) continue;
      std::vector<std::int32_t> dropColumns;
      // With columns 1, 2 and 3 in the table and {2} selected, 1 and 3 are dropped.
      for (const auto& column : table.Columns)
        if (!it->second.count(column.first)) dropColumns.push_back(column.first);
      for (const std::int32_t c : dropColumns) table.EraseColumn(c);
    }
    for (const std::int32_t id : dropTables) EraseTable(copy, id);
    std::string bytes;
    {
      ScopedTimer timer(("tk_export_start (Speichern in '" + path + "')").c_str());
      // The file is built in memory first and written just when that worked, so a failed build
      // does not reach the save file.
      ok = AppendDatasetFile(bytes, copy);
    }
    ok = ok && memdevice.WriteSaveGameFile(path, bytes);
  } catch (const std::bad_alloc&) {
    ok = false;
  }
  if (!ok && RunErrorProtocol(args, kSaveErrorExportWrite, path)) return kNDStatusFailed;
  return kNDStatusOk;
}

// A save file that is there but cannot be merged would fail the same way on
// every later start and be overwritten by the next save: it moves aside
// instead, whole, where the player can still find it.
void SetAsideUnmergedFile(const std::string& path) {
  const std::string aside = memdevice.SetSaveGameFileAside(path);
  if (!aside.empty())
    LogStyled(kStyleGeneral, "Spielstanddatei '" + path + "' unlesbar: beiseitegelegt als '" + aside + "'\n");
}

std::uint32_t Merge(NDCommandArgs& args) {
  ClearLastError(args);
  std::string path;
  if (!ReadPathOperand(args, path)) return kNDStatusFailed;
  std::string bytes;
  const int read = memdevice.ReadSaveGameFile(path, bytes);
  if (read != kSaveReadOk) {
    LogStyled(kStyleGeneral, "Spielstanddatei '" + path + "' nicht gemerged - Fehler!\n");
    SetAsideUnmergedFile(path);
    // A file that is missing and one that cannot be read get different codes, so that whoever asks
    // for the last error can tell them apart.
    const std::int32_t code = read == kSaveReadMissing ? kSaveErrorMergeMissing : kSaveErrorMergeRead;
    if (RunErrorProtocol(args, code, path)) return kNDStatusFailed;
    return kNDStatusOk;
  }
  bool ok = false;
  {
    ScopedTimer timer(("tk_merge '" + path + "'").c_str());
    // Merging may change the standard address of the data set. It is put back, whether the merge
    // worked or not, so that the script goes on with the one it had.
    const CellAddress standard = args.DataSet.StandardUID;
    ok = MergeDatasetBytes(args.DataSet, bytes.data(), bytes.size(), path);
    args.DataSet.StandardUID = standard;
  }
  // The file is moved before the error protocol ends the script, and also when there is no
  // processor to run that protocol.
  if (!ok) SetAsideUnmergedFile(path);
  if (!ok && RunErrorProtocol(args, kSaveErrorMergeRead, path)) return kNDStatusFailed;
  return kNDStatusOk;
}

}  // namespace

void RegisterSaveGameCommands() {
  // The built-in words first, so that a later first use cannot put a
  // built-in handler over one of these.
  FindNDCommand("Gleich");
  // The text is the word that scripts use and can differ from the handler's name, as with
  // SaveGame_Init; changing it breaks the scripts that contain it.
  RegisterNDCommand("GetWideScreenFlag", &GetWideScreenFlag);
  RegisterNDCommand("GetLanguageCode", &GetLanguageCode);
  RegisterNDCommand("GetInUsePort", &GetInUsePort);
  RegisterNDCommand("GetLaunchInfo", &GetLaunchInfo);
  RegisterNDCommand("GetLastError", &GetLastError);
  RegisterNDCommand("GetLastErrorString", &GetLastErrorString);
  RegisterNDCommand("GetDeviceType", &GetDeviceType);
  RegisterNDCommand("GetControllerInfo", &GetControllerInfo);
  RegisterNDCommand("ListSoundtracks", &ListSoundtracks);
  RegisterNDCommand("LaunchDashboard", &LaunchDashboard);
  RegisterNDCommand("SaveGame_Init", &SaveGameInit);
  RegisterNDCommand("LoadGame_Init", &LoadGameInit);
  RegisterNDCommand("DeleteSaveGame", &DeleteSaveGame);
  RegisterNDCommand("ListSaveGames", &ListSaveGames);
  RegisterNDCommand("GetMemoryDeviceInfo", &GetMemoryDeviceInfo);
  RegisterNDCommand("Export_Init", &ExportInit);
  RegisterNDCommand("Export_AddTable", &ExportAddTable);
  RegisterNDCommand("Export_AddColumn", &ExportAddColumn);
  RegisterNDCommand("Export_Start", &ExportStart);
  RegisterNDCommand("Merge", &Merge);
}

void FillMemoryDeviceTable(CQ_NDTabelle& table, const std::vector<MemoryDeviceInfo>& devices) {
  static const char* const kLabels[10] = {"zustand",      "mounted",  "personification", "blocks",
                                          "used_blocks",  "free_blocks", "i_blocks",     "i_used_blocks",
                                          "i_free_blocks", "serial"};
  // The labels fill columns 2 to 11, so column c takes entry c - 2; column 1 is left to the
  // caller.
  for (int c = 2; c <= 11; ++c) LabelledColumn(table, c, kLabels[c - 2]);
  // Limits the rows to 4096 devices and keeps the conversion from size_t to int in range.
  const int count = static_cast<int>(std::min<std::size_t>(devices.size(), 4096));
  // At least 11 rows, otherwise one more than there are devices: 3 devices give 11 rows, 12 give
  // 13. Device k stands in row k + 1.
  table.SetRowCount(count < 10 ? 11 : count + 1);
  auto cell = [&table](int row, int column) -> CNDVariant& { return GetColumnCell(row, FindColumn(table, column)); };
  // A cell holds a signed int, so larger counts stop at 2147483647; a plain cast would turn
  // 0xFFFFFFFF into -1.
  auto clampInt = [](std::uint32_t v) { return static_cast<int>(std::min<std::uint32_t>(v, 0x7fffffffu)); };
  for (int k = 0; k < count; ++k) {
    const MemoryDeviceInfo& d = devices[static_cast<std::size_t>(k)];
    const int row = k + 1;
    SetVariantInt(cell(row, 2), d.zustand_);
    SetVariantInt(cell(row, 3), d.mounted_);
    SetVariantString(cell(row, 4), d.personification_.c_str());
    SetVariantString(cell(row, 5), d.blocks_.c_str());
    SetVariantString(cell(row, 6), d.used_blocks_.c_str());
    SetVariantString(cell(row, 7), d.free_blocks_.c_str());
    SetVariantInt(cell(row, 8), clampInt(d.i_blocks_));
    SetVariantInt(cell(row, 9), clampInt(d.i_used_blocks_));
    SetVariantInt(cell(row, 10), clampInt(d.i_free_blocks_));
    SetVariantInt(cell(row, 11), d.serial_);
  }
}

}  // namespace VGK
