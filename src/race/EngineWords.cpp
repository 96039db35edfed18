// The engine words that work without a loaded race, as a table of word and
// function so the race's dispatcher can keep using it.
#include "race/EngineWords.h"

#include "race/ContentScans.h"
#include "race/TextPage.h"

#include "MOSKCommon/Vgk/VGK_NDDataSet.h"
#include "MOSKCommon/Vgk/VGK_OptionBridge.h"
#include "graphics/video/CKAVVideo.h"
#include "input/Controllers.h"
#include "platform/Path.h"
#include "platform/Time.h"
#include "sound/MusicThread.h"
#include "system/Config.h"
#include "system/Log.h"
#include "system/Sort.h"

#include <cstring>
#include <string>
#include <vector>

// Runs a front-end command by finding its word in kWords and calling a handler that takes no
// arguments: parameters are read from data set cells, and any answers are written back to cells.
// The controller words move values between those cells and PortInfos, which keeps a live and an
// edit set for each port. GetPortInfos lists the live set and copies it to the edit set,
// DefaultPortInfos and ConfigPort list the edit set, and SavePortInfos makes it live and stores
// it. CheckPlayList stands apart as a merge of two sorted lists that decides which songs may play.
std::uint32_t RumbleTimers[4] = {};
std::uint8_t PortCheckArmed = 0;

namespace {

// A cell given as (table, column, row); writes to a missing cell are ignored.
VGK::CNDVariant& EngineWordsCell(int table, int column, int row) {
  // GetCell takes the row before the column, the reverse of this helper's order; swapping them
  // would silently address another cell.
  VGK::CQ_NDDataSet* ds = GetOptionDataSet();
  return ds ? VGK::GetCell(*ds, table, row, column) : VGK::EmptyVariant();
}
int EngineWordsCellInt(int table, int column, int row) { return VGK::VariantToInt(EngineWordsCell(table, column, row)); }
void EngineWordsSetCellInt(int table, int column, int row, int value) { VGK::SetVariantInt(EngineWordsCell(table, column, row), value); }

// The port of the controller set-up page (table 64, column 1, row 1), -1 outside 1..4.
int SetupPort() {
  // The cell counts ports from 1 and PortInfos from 0, so a cell of 3 gives port 2 and a cell of 0
  // gives -1, on which the callers return.
  const int p = EngineWordsCellInt(64, 1, 1) - 1;
  return p >= 0 && p < kControllerPorts ? p : -1;
}

// Actions 13..15 have no list row: rows 15..17 hold the port's settings.
bool ListedAction(int action) { return action < 13 || action > 15; }

// Action 0 goes to row 2, because row 1 holds the device name and the connected flag. Devices are
// listed one higher than stored, so -1 shows as 0.
void ListBinding(int action, const ActionBinding& b) {
  VGK::SetVariantString(EngineWordsCell(kPortListTable, 1, action + 2), b.DisplayName);
  EngineWordsSetCellInt(kPortListTable, 2, action + 2, b.Device + 1);
}

// The last two values are listed one higher than stored, and SavePortInfosWord subtracts that
// again; the dead zone passes unchanged. Change both places together.
void ListSettings(int deadZone, int autoRueck, int useFF) {
  EngineWordsSetCellInt(kPortListTable, 2, 15, deadZone);
  EngineWordsSetCellInt(kPortListTable, 2, 16, autoRueck + 1);
  EngineWordsSetCellInt(kPortListTable, 2, 17, useFF + 1);
}

void ScanTracksWord() { PortCheckArmed = 1; }

void VersionNoWord() {
  EngineWordsSetCellInt(3, 5, 1, 1);
  EngineWordsSetCellInt(3, 5, 6, ConfigSettings.PlayVideos ? 1 : 0);
  EngineWordsSetCellInt(3, 5, 7, ConfigSettings.WMV8 ? 1 : 0);
  EngineWordsSetCellInt(3, 5, 2, 0);
  EngineWordsSetCellInt(3, 5, 3, 0);
  EngineWordsSetCellInt(3, 5, 4, 1);
  EngineWordsSetCellInt(3, 5, 5, 0);
}

// The two players' ports come from the data set; an index outside the ports
// would make the polling read past its tables, so such a request is refused.
void EnableSplitFakePCWord() {
  const int first = EngineWordsCellInt(72, 12, 1) - 1;
  const int second = EngineWordsCellInt(72, 12, 2) - 1;
  if (first < 0 || first >= kControllerPorts || second < 0 || second >= kControllerPorts) {
    DebugWrite(kStyleGeneral, "EnableSplitFakePC: player ports out of range\n");
    return;
  }
  EnableSplitFakePC(first, second);
}

void DisableSplitFakePCWord() { DisableSplitFakePC(); }

void PCNameWord() {
  VGK::SetVariantString(EngineWordsCell(1, 3, 6), PlayerName);
  VGK::SetVariantString(EngineWordsCell(1, 3, 7), PlateName);
}

void NothingWord() {}

// The bindings come from the edit set, but these four settings are read from the cells and written
// to both sets, over whatever the copy brought. Saving comes last so that it runs with the new
// values in place.
void SavePortInfosWord() {
  const int p = SetupPort();
  if (p < 0) return;
  PortInfo& info = PortInfos[p];
  CopyEditToLive(p);
  info.UseMode = info.EditUseMode = EngineWordsCellInt(1, 5, 1);
  info.DeadZone = info.EditDeadZone = EngineWordsCellInt(kPortListTable, 2, 15);
  info.AutoRueck = info.EditAutoRueck = EngineWordsCellInt(kPortListTable, 2, 16) - 1;
  info.UseFF = info.EditUseFF = EngineWordsCellInt(kPortListTable, 2, 17) - 1;
  SaveControllerMapping(p);
}

void DefaultPortInfosWord() {
  const int p = SetupPort();
  if (p < 0) return;
  CreateDefaultMapping(p, true);
  const PortInfo& info = PortInfos[p];
  for (int i = 0; i < kPortActions; ++i)
    if (ListedAction(i)) ListBinding(i, info.EditBindings[i]);
  EngineWordsSetCellInt(1, 5, 1, info.EditUseMode);
  ListSettings(info.EditDeadZone, info.EditAutoRueck, info.EditUseFF);
}

void ConfigPortWord() {
  const int p = SetupPort();
  // The cell holds a list row, not an action: row 2 means action 0, matching ListBinding, and row
  // 1 gives -1 and is refused.
  const int a = EngineWordsCellInt(3, 1, 14) - 2;
  if (p < 0 || a < 0 || a >= kPortActions || !IsPortConnected(p)) return;
  // Only failure is reported. Success leaves the cell as it was, so a 1 from an earlier attempt is
  // not cleared here.
  if (!WaitForControllerInput(p, a)) EngineWordsSetCellInt(3, 1, 15, 1);
  ListBinding(a, PortInfos[p].EditBindings[a]);
}

void GetPortInfosWord() {
  const int p = SetupPort();
  if (p < 0) return;
  const PortInfo& info = PortInfos[p];
  VGK::SetVariantString(EngineWordsCell(kPortListTable, 1, 1), info.Instance.tszInstanceName);
  EngineWordsSetCellInt(kPortListTable, 2, 1, IsPortConnected(p) ? 1 : 0);
  for (int i = 0; i < kPortActions; ++i)
    if (ListedAction(i)) ListBinding(i, info.Bindings[i]);
  ListSettings(info.DeadZone, info.AutoRueck, info.UseFF);
  // Later edits start from the live values just listed, and edits that were not saved are dropped.
  CopyLiveToEdit(p);
}

void RumbleWord() {
  // The options are reloaded first so that the test below sees the current cells. PadRumble counts
  // ports from 1, RumbleTimers from 0.
  LoadOptionsFromDataset();
  const int p = SetupPort();
  if (p < 0) return;
  RumbleTimers[p] = GameOptions.PadRumble[p + 1] ? timeGetTime() + 500 : 0;
}

void SoundVolumeWord() { ApplyVolumeOptions(); }
void CacheMusicReadyWord() { EngineWordsSetCellInt(3, 1, 1, 1); }
void StartPlayListWord() { StartPlayListCommand(); }
void StopMusicWord() { StopMusicCommand(); }
void PlayTrackWord() { PlayTrackCommand(); }

void PlayVideoWord() {
  const int v = EngineWordsCellInt(3, 1, 11);
  const std::string name = VGK::VariantToText(EngineWordsCell(99, 1, v));
  const bool crop = EngineWordsCellInt(99, 2, v) == 1;
  // The name comes from a data cell, so it is checked before the player opens it. A refusal
  // answers 1, the same as a failed playback; 0 means the video played.
  if (!IsSafeDataPath(name.c_str())) {
    DebugWrite(kStyleGeneral, "PlayVideo: refused path: ", name, "\n");
    EngineWordsSetCellInt(3, 1, 12, 1);
    return;
  }
  EngineWordsSetCellInt(3, 1, 12, PlayFullScreenVideo(name.c_str(), crop) ? 0 : 1);
}

void ShowScrollerWord() {
  const int row = EngineWordsCellInt(3, 1, 11);
  const std::string name = VGK::VariantToText(EngineWordsCell(99, 1, row));
  EngineWordsSetCellInt(3, 1, 12, ShowScroller(name.c_str()) ? 0 : 1);
}

void CheckPlayListWord() { CheckPlayList(); }

// Adapts a scan that needs the data set to the table's plain function type; without a data set the
// word does nothing.
template <void (*Scan)(VGK::CQ_NDDataSet&)>
void ScanWord() {
  if (VGK::CQ_NDDataSet* ds = GetOptionDataSet()) Scan(*ds);
}

// Words bound to NothingWord are still found, so a lookup tells them apart from unknown words.
const EngineWord kWords[] = {
    {"ScanCars", ScanWord<ScanCars>},
    {"ScanRims", ScanWord<ScanRims>},
    {"ScanVinyls", ScanWord<ScanVinyls>},
    {"ScanTracks", ScanTracksWord},
    {"VersionNo", VersionNoWord},
    {"EnableSplitFakePC", EnableSplitFakePCWord},
    {"DisableSplitFakePC", DisableSplitFakePCWord},
    {"PCName", PCNameWord},
    {"Format", NothingWord},
    {"SavePortInfos", SavePortInfosWord},
    {"DefaultPortInfos", DefaultPortInfosWord},
    {"ConfigPort", ConfigPortWord},
    {"GetPortInfos", GetPortInfosWord},
    {"Rumble", RumbleWord},
    {"SoundVolume", SoundVolumeWord},
    {"CheckPlayList", CheckPlayListWord},
    {"CacheMusic", NothingWord},
    {"CacheMusicReady", CacheMusicReadyWord},
    {"StartPlayList", StartPlayListWord},
    {"StopMusic", StopMusicWord},
    {"PlayTrack", PlayTrackWord},
    {"PlayVideo", PlayVideoWord},
    {"ShowScroller", ShowScrollerWord},
};

// A column's data rows: its cell count minus the label row.
int DataRows(int table, int column) {
  VGK::CQ_NDDataSet* ds = GetOptionDataSet();
  if (!ds) return 0;
  const VGK::CNDColumn& c = VGK::FindColumn(VGK::FindTable(*ds, table), column);
  // A column without even a label row gives -1, so callers must test for <= 0 rather than 0.
  return static_cast<int>(c.Cells.size()) - 1;
}

bool IsZeroOrEmpty(int table, int column, int row) {
  const VGK::CNDVariant& v = EngineWordsCell(table, column, row);
  return VGK::IsEmptyVariant(&v) || VGK::IsZeroVariant(v) || VGK::VariantToText(v)[0] == '\0';
}

}  // namespace

bool IsSafeDataPath(const char* name) {
  if (!name || !name[0]) return false;
  const std::size_t length = std::strlen(name);
  if (length >= 260 || name[0] == '/' || name[0] == '\\' || std::strchr(name, ':')) return false;
  std::size_t start = 0;
  // The loop runs one step past the last character so that the final part is checked too. In
  // "a/.." the part starting at 2 ends at 4, has length 2 and is refused, while "a..b" passes.
  for (std::size_t i = 0; i <= length; ++i) {
    if (i == length || name[i] == '/' || name[i] == '\\') {
      if (i - start == 2 && name[start] == '.' && name[start + 1] == '.') return false;
      start = i + 1;
    }
  }
  return true;
}

const EngineWord* FindEngineWord(const char* command) {
  if (!command) return nullptr;
  for (const EngineWord& w : kWords)
    if (plat::EqualsNoCase(command, w.Word)) return &w;
  return nullptr;
}

const EngineWord* EngineWordTable(int* count) {
  if (count) *count = static_cast<int>(sizeof(kWords) / sizeof(kWords[0]));
  return kWords;
}

void CheckPlayList() {
  const int songs = DataRows(kPlayListTable, 1);
  if (songs <= 0) return;
  // The data set cannot be null here, since DataRows gives 0 without one.
  const int forced = VGK::FindTable(*GetOptionDataSet(), kForcedPlayTable).GetDataRowCount();
  if (forced <= 0) {
    // With no forced rows, column 2 alone decides: zero or empty leaves the song out.
    for (int j = 1; j <= songs; ++j) EngineWordsSetCellInt(kPlayListTable, 5, j, IsZeroOrEmpty(kPlayListTable, 2, j) ? 1 : 0);
    return;
  }
  std::vector<SortPair> a, b;
  a.reserve(static_cast<std::size_t>(songs));
  b.reserve(static_cast<std::size_t>(forced));
  for (int j = 1; j <= songs; ++j) {
    // Songs switched off in column 2 may still play if a forced row carries their key, so they are
    // collected for the merge; the others are settled at once.
    if (IsZeroOrEmpty(kPlayListTable, 2, j)) {
      SortPair p{};
      p.IntKey = EngineWordsCellInt(kPlayListTable, 1, j);
      p.Value = j;
      a.push_back(p);
    } else {
      EngineWordsSetCellInt(kPlayListTable, 5, j, 0);
    }
  }
  for (int k = 1; k <= forced; ++k) {
    if (!IsZeroOrEmpty(kForcedPlayTable, 5, k)) continue;
    SortPair p{};
    p.IntKey = EngineWordsCellInt(kForcedPlayTable, 4, k);
    p.Value = k;
    b.push_back(p);
  }
  // The merge needs both lists ascending by key, as its cursor never moves back.
  HeapSortIntPairs(a.data(), static_cast<int>(a.size()));
  HeapSortIntPairs(b.data(), static_cast<int>(b.size()));
  std::size_t cursor = 0;
  for (const SortPair& song : a) {
    while (!b.empty() && b[cursor].IntKey < song.IntKey && cursor + 1 < b.size()) ++cursor;
    // With song keys 3, 5, 9 and forced keys 5, 9, song 3 is left out, 5 matches at once, and 9
    // matches after one cursor step. The cursor stays put on a match, so songs sharing a key all
    // play; with no forced entries left, each song here is left out.
    const bool plays = !b.empty() && b[cursor].IntKey == song.IntKey;
    // Value kept the song's row through the sort, so the answer lands beside the right song.
    EngineWordsSetCellInt(kPlayListTable, 5, song.Value, plays ? 0 : 1);
  }
}
