#include "MOSKCommon/Vgk/VGK_OptionBridge.h"

#include "MOSKCommon/Vgk/VGK_NDDataSet.h"
#include "input/Controllers.h"
#include "race/state/RaceSession.h"
#include "race/state/RaceState.h"
#include "sound/MusicThread.h"
#include "sound/SoundSys.h"
#include "world/StreetNetwork.h"

#include <algorithm>

#include <climits>

GameVolumesRecord GameVolumes;
GameOptionsRecord GameOptions;
std::uint8_t DamageOption = 1;

namespace {

using namespace OptionCells;

constexpr float kMusicGainScale = 0.66f;

VGK::CQ_NDDataSet* gOptionDataSet = nullptr;
MissionGoalsHook gMissionGoalsHook = nullptr;

int Option(const VGK::CQ_NDDataSet& d, int row, int column = kMainColumn) {
  return VGK::GetCellInt(d, kOptionsTable, row, column);
}
bool Flag(const VGK::CQ_NDDataSet& d, int row, int column = kMainColumn) { return Option(d, row, column) == 2; }
// Settings are stored one above their value; a cell may hold any number, so
// the step saturates instead of overflowing.
std::int32_t MinusOne(int v) { return v == INT_MIN ? INT_MIN : v - 1; }
std::int32_t PlusOne(int v) { return v == INT_MAX ? INT_MAX : v + 1; }
// A view cell holds the camera mode + 1. One the options never chose (0) or
// any value outside the race's views reads as the near chase view, so every
// load of the options leaves each player a view the race can show.
std::int32_t ViewOption(int cell) {
  const std::int32_t v = MinusOne(cell);
  return v < kViewHood || v > kViewRear ? kViewChaseNear : v;
}

// The music thread reads the music factor itself when it starts; point it at
// ours and hand over the new volume.
void SetMusicVolume(std::int32_t volume) {
  SetMusicGainSource(&GameVolumes.Music);
  HandOverMusicVolume(volume);
}

}  // namespace

void ApplyVolumeOptions(VGK::CQ_NDDataSet& dataSet) {
  GameVolumes.Effects = static_cast<float>(Option(dataSet, kEffectsVolumeRow)) * 0.01f;
  GameVolumes.Music = static_cast<float>(Option(dataSet, kMusicVolumeRow)) * 0.01f;
  GameVolumes.Ambient = static_cast<float>(Option(dataSet, kAmbientVolumeRow)) * 0.01f;
  SetMusicVolume(GainToVolumeDb(GameVolumes.Music * kMusicGainScale));
  MuteSoundOutput(false);
}

void MuteGameSound() {
  GameVolumes.Effects = 0.0f;
  GameVolumes.Music = 0.0f;
  GameVolumes.Ambient = 0.0f;
  SetMusicVolume(GainToVolumeDb(0.0f));
  MuteSoundOutput(true);
}

void LoadOptionsFromDataset(VGK::CQ_NDDataSet& d) {
  GameOptionsRecord& o = GameOptions;
  for (int p = 1; p <= 4; ++p) {
    o.PadRumble[p] = Flag(d, p, kRumbleColumn);
    o.PadAutoReverse[p] = PortInfos[p - 1].AutoRueck != 0;
    o.PortView[p] = ViewOption(Option(d, p, kViewColumn));
  }
  o.PortView[0] = ViewOption(Option(d, kMainViewRow));
  o.SplitSideBySide = Flag(d, kSplitRow);
  // The training race's guide: on unless the cell says off (1), so that
  // options saved before the page had its switch (0 there) show it.
  o.IdealLineMarkers = Option(d, kIdealLineRow) != 1;
  o.HudOption = Flag(d, kHudRow);
  o.UseMiles = Flag(d, kUseMilesRow);
  if (gMissionGoalsHook) gMissionGoalsHook();
  const int level = MinusOne(Option(d, kOpponentLevelRow));
  o.OpponentLevel = level < 0 ? 0 : level;
  o.GearOption = Flag(d, kGearRow);
  o.RacingLineOn = Option(d, kRacingLineRow) != 1;
  RaceSetup.OpponentLevel = Option(d, kDifficultyRow);
  RaceSetup.RealismLevel = Option(d, 1, kArcadeColumn);
  RaceSetup.TrafficAmount = VGK::GetCellInt(d, kEngineTable, kTrafficRow, kMainColumn);
  // The traffic's share of its settings' vehicles, in percent (0: no traffic).
  TrafficDensity = std::clamp(RaceSetup.TrafficAmount, 0, 100);
  o.AutomaticGears = Option(d, kGearboxRow) != 2;
  o.MiniMap = Flag(d, kMiniMapRow);
  o.RaceDamage = VGK::GetCellInt(d, kEngineTable, kDamageRow, kMainColumn) == 1;
  DamageOption = o.RaceDamage ? 1 : 0;
  o.RacingLineMode = Option(d, kRacingLineRow);
  o.TimedCarReset = Flag(d, kTimedResetRow);
  o.OpponentPointer = Flag(d, kOpponentPointerRow);
  // On unless the cell says off (1): options saved before the page had
  // the switch hold 0 there, and get the game's default.
  o.AutoInstantReplay = Option(d, kAutoReplayRow) != 1;
  // The assist is stored one above its level (the front end's list row);
  // an empty cell is no assist.
  o.DrivingAssist = std::clamp(MinusOne(Option(d, kDrivingAssistRow)), 0, 2);
  // The walls stay on unless the cell says off (1), as the racing line does.
  o.TrackWalls = Option(d, kTrackWallsRow) != 1 ? 1 : 0;
  ApplyVolumeOptions(d);
}

void StoreOptionsToDataset(VGK::CQ_NDDataSet& d) {
  // SetCellInt skips a missing cell and turns a text cell into an int.
  for (int p = 1; p <= 4; ++p) VGK::SetCellInt(d, kOptionsTable, p, kViewColumn, PlusOne(GameOptions.PortView[p]));
  VGK::SetCellInt(d, kOptionsTable, kMainViewRow, kMainColumn, PlusOne(GameOptions.PortView[0]));
  VGK::SetCellInt(d, kOptionsTable, kHudRow, kMainColumn, GameOptions.HudOption ? 2 : 1);
  if (RaceSetup.TargetMission && RaceSetup.MissionOption >= 0)
    VGK::SetCellInt(d, kOptionsTable, kMissionValueRow, kArcadeColumn, RaceSetup.MissionOption);
}

void SetOptionDataSet(VGK::CQ_NDDataSet* dataSet) { gOptionDataSet = dataSet; }
VGK::CQ_NDDataSet* GetOptionDataSet() { return gOptionDataSet; }

void LoadOptionsFromDataset() {
  if (gOptionDataSet) LoadOptionsFromDataset(*gOptionDataSet);
}
void StoreOptionsToDataset() {
  if (gOptionDataSet) StoreOptionsToDataset(*gOptionDataSet);
}
void ApplyVolumeOptions() {
  if (gOptionDataSet) ApplyVolumeOptions(*gOptionDataSet);
}

void SetMissionGoalsHook(MissionGoalsHook hook) { gMissionGoalsHook = hook; }
