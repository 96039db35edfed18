// The player's options live in front-end table 64 (and two cells of table 3),
// edited by the menus. The race does not read the table; these functions copy
// between the table and the game's own settings:
//
//   LoadOptionsFromDataset(dataSet);   // table -> GameOptions, RaceSetup, GameVolumes
//   StoreOptionsToDataset(dataSet);    // what the race changes (views, HUD) -> table
//   ApplyVolumeOptions(dataSet);       // the three volume cells -> GameVolumes, music, output
//   MuteGameSound();                   // all game sound silent
//
// The forms without a data set work on the front-end player's data set (set
// with SetOptionDataSet) and do nothing while there is none. Main thread only.
//
// Cells are read as integers (int, float truncated, text by its leading
// number; a missing cell reads 0). A flag is on exactly when its cell reads 2;
// the automatic instant replays and the track walls are on unless their cell
// reads 1.
#pragma once

#include <cstdint>

namespace VGK {
class CQ_NDDataSet;
}

// The three volume factors of the game (1.0 = 100 %).
struct GameVolumesRecord {
  float Effects = 0.8f;  // cars, crashes, race and loose-object sounds
  float Music = 0.6f;    // the music volume is GainToVolumeDb(Music x 0.66)
  float Ambient = 0.8f;  // traffic, scenario and moving-object sounds
};
extern GameVolumesRecord GameVolumes;

// Pads are indexed 1..4 (index 0 unused), views 0..4 (0 the player's main view).
struct GameOptionsRecord {
  bool PadRumble[5] = {};
  bool PadAutoReverse[5] = {};
  std::int32_t PortView[5] = {};
  bool UseMiles = false;
  // The rear-view mirror (the race's MirrorOn): the race toggles it and
  // stores it back, so the next race starts with the player's choice.
  bool HudOption = false;
  std::int32_t OpponentLevel = 0;
  bool GearOption = false;
  bool RacingLineOn = false;
  std::int32_t RacingLineMode = 0;
  bool AutomaticGears = false;
  bool MiniMap = false;
  bool SplitSideBySide = false;
  // The training race's guide: the guide model on the track points ahead.
  bool IdealLineMarkers = false;
  // The instant replays the race asks for by itself (crashes, jumps,
  // drifts, flights); the replay button plays whatever this says.
  bool AutoInstantReplay = true;  // on until the options say otherwise
  bool OpponentPointer = false;
  bool TimedCarReset = false;
  bool RaceDamage = false;
  // The driving assist of human cars (the race's DrivingAssist): 0 off,
  // 1 the throttle eases before curves, 2 the brake helps as well.
  std::int32_t DrivingAssist = 0;
  // The soft walls that keep human cars on the road (the race's
  // TrackWallsOption); on unless the player switched them off.
  std::uint8_t TrackWalls = 1;
};
extern GameOptionsRecord GameOptions;

// The damage option as the crashes read it (1 = on; on until the options are
// loaded): without it no crash damage values, zone damage or dents.
extern std::uint8_t DamageOption;

// The option cells (table 64 unless named otherwise).
namespace OptionCells {
inline constexpr int kOptionsTable = 64;
inline constexpr int kEngineTable = 3;
inline constexpr int kMainColumn = 1;
inline constexpr int kArcadeColumn = 2;  // row 1 arcade level; row 4 the mission value written back
inline constexpr int kRumbleColumn = 3;  // rows 1..4 per pad
inline constexpr int kViewColumn = 6;    // rows 1..4 per pad
inline constexpr int kUseMilesRow = 2, kTrackWallsRow = 3, kDifficultyRow = 4, kHudRow = 5, kOpponentLevelRow = 6, kGearRow = 7,
                     kDrivingAssistRow = 8,
                     kRacingLineRow = 9, kMainViewRow = 10, kGearboxRow = 11, kMiniMapRow = 12,
                     kEffectsVolumeRow = 13, kMusicVolumeRow = 14, kAmbientVolumeRow = 15, kSplitRow = 16,
                     kIdealLineRow = 17, kAutoReplayRow = 25, kOpponentPointerRow = 26, kTimedResetRow = 27;
inline constexpr int kMissionValueRow = 4;  // column 2
inline constexpr int kTrafficRow = 21, kDamageRow = 22;  // table 3, column 1
}  // namespace OptionCells

void LoadOptionsFromDataset(VGK::CQ_NDDataSet& dataSet);
void StoreOptionsToDataset(VGK::CQ_NDDataSet& dataSet);
void ApplyVolumeOptions(VGK::CQ_NDDataSet& dataSet);
void MuteGameSound();

void SetOptionDataSet(VGK::CQ_NDDataSet* dataSet);
VGK::CQ_NDDataSet* GetOptionDataSet();
void LoadOptionsFromDataset();
void StoreOptionsToDataset();
void ApplyVolumeOptions();

// The race re-applies its mission goals (speed goals in km/h or mph) right
// after UseMiles is read; it installs its ApplyMissionGoals here. Null: none.
using MissionGoalsHook = void (*)();
void SetMissionGoalsHook(MissionGoalsHook hook);
