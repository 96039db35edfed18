// The data-set commands through which front-end scripts reach things outside
// the data set: save games on the memory devices, the export of a part of
// the data set into a save game and the merge of one back, the controllers,
// the soundtrack scan and a few settings of the game and the processor.
//
//   NDDataSet.SaveGame_Init( 9:1:1, 9:1:2, false, "" );
//   NDDataSet.Export_Init();
//   NDDataSet.Export_AddTable( 64 );
//   NDDataSet.Export_Start( "options.sav" );
//
// Save-game errors follow one protocol: the processor records the code and
// the file or save name (LastError, LastErrorString), the message (1, 33, 0)
// goes into the front end's queue (the project's event "FrontendMuckt"), and
// the calling script ends. Codes: 1 export write failed, 2 merge read or
// merge failed, 3 delete refused, 4 merge file missing, empty or too large,
// 5 save set-up failed (a refused device path or save name among others).
#pragma once

#include <cstdint>
#include <vector>

namespace VGK {

class CQ_NDTabelle;
struct MemoryDeviceInfo;

inline constexpr std::int32_t kSaveErrorNone = 0;
inline constexpr std::int32_t kSaveErrorExportWrite = 1;
inline constexpr std::int32_t kSaveErrorMergeRead = 2;
inline constexpr std::int32_t kSaveErrorDelete = 3;
inline constexpr std::int32_t kSaveErrorMergeMissing = 4;
inline constexpr std::int32_t kSaveErrorSaveInit = 5;

// The fixed system tables' layouts: columns created when missing, labelled on every fill.
inline constexpr int kControllerTableRows = 5;
inline constexpr int kSaveGameTableColumns = 10;

// Adds the words of these commands to the data-set command dispatch. The
// front end's start calls it once before the first script runs; calling it
// again does no harm.
void RegisterSaveGameCommands();

// The memory-device table: columns 2 to 11 labelled "zustand" to "serial",
// one row per device from row 1; the table gets the device count + 1 rows,
// but 11 when there are fewer than 10 devices. Column 1 is left alone.
void FillMemoryDeviceTable(CQ_NDTabelle& table, const std::vector<MemoryDeviceInfo>& devices);

}  // namespace VGK
