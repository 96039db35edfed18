// The option bridge between front-end table 64 and the game's settings, in
// both directions.
#include "MOSKCommon/Vgk/VGK_NDChunkFile.h"
#include "MOSKCommon/Vgk/VGK_NDDataSet.h"
#include "MOSKCommon/Vgk/VGK_OptionBridge.h"
#include "frontend/FrontEndData.h"
#include "input/Controllers.h"
#include "race/RaceSession.h"
#include "sound/MusicThread.h"
#include "sound/SoundSys.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

using namespace VGK;

namespace {

// Table 64 with columns 1, 2, 3 and 6 of 30 int cells, and table 3 column 1.
class OptionBridgeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (int id : {64, 3}) {
      CQ_NDTabelle& t = TableMapAt(ds, id);
      t.TableId = id;
      const std::vector<int> columns = id == 64 ? std::vector<int>{1, 2, 3, 6} : std::vector<int>{1};
      for (int c : columns) ColumnMapAt(t, c).Id = c;
      t.SetRowCount(30);
    }
    GameOptions = GameOptionsRecord{};
    GameVolumes = GameVolumesRecord{};
    savedSetup = RaceSetup;
    for (int p = 0; p < kControllerPorts; ++p) savedAutoRueck[p] = PortInfos[p].AutoRueck;
  }
  void TearDown() override {
    RaceSetup = savedSetup;
    for (int p = 0; p < kControllerPorts; ++p) PortInfos[p].AutoRueck = savedAutoRueck[p];
    SetMissionGoalsHook(nullptr);
    GameVolumes = GameVolumesRecord{};
    SetMusicGainSource(nullptr);
  }
  void Set(int row, int column, int value, int table = 64) { ASSERT_TRUE(SetCellInt(ds, table, row, column, value)); }
  int Get(int row, int column, int table = 64) { return GetCellInt(ds, table, row, column); }

  CQ_NDDataSet ds;
  RaceSetupRecord savedSetup;
  std::int32_t savedAutoRueck[kControllerPorts] = {};
};

TEST_F(OptionBridgeTest, VolumeCellsBecomeFactorsWhateverTheirType) {
  Set(13, 1, 100);
  Set(14, 1, 50);
  Set(15, 1, 0);
  ApplyVolumeOptions(ds);
  EXPECT_FLOAT_EQ(GameVolumes.Effects, 1.0f);
  EXPECT_FLOAT_EQ(GameVolumes.Music, 0.5f);
  EXPECT_FLOAT_EQ(GameVolumes.Ambient, 0.0f);

  SetCellText(ds, 64, 13, 1, "75");
  SetCellFloat(ds, 64, 15, 1, 75.9f);
  Set(14, 1, 100);
  ApplyVolumeOptions(ds);
  EXPECT_FLOAT_EQ(GameVolumes.Effects, 0.75f);
  EXPECT_FLOAT_EQ(GameVolumes.Ambient, 0.75f);
  EXPECT_EQ(CurrentMusicVolume(), -360);  // GainToVolumeDb(0.66)
}

TEST_F(OptionBridgeTest, MuteSilencesAndTheNextApplyRestoresFromTheTable) {
  Set(13, 1, 80);
  Set(14, 1, 60);
  Set(15, 1, 40);
  ApplyVolumeOptions(ds);
  const std::int32_t music = CurrentMusicVolume();
  MuteGameSound();
  EXPECT_EQ(GameVolumes.Effects, 0.0f);
  EXPECT_EQ(GameVolumes.Music, 0.0f);
  EXPECT_EQ(GameVolumes.Ambient, 0.0f);
  EXPECT_EQ(CurrentMusicVolume(), -10000);
  ApplyVolumeOptions(ds);
  EXPECT_FLOAT_EQ(GameVolumes.Effects, 0.8f);
  EXPECT_FLOAT_EQ(GameVolumes.Music, 0.6f);
  EXPECT_FLOAT_EQ(GameVolumes.Ambient, 0.4f);
  EXPECT_EQ(CurrentMusicVolume(), music);
  EXPECT_EQ(music, GainToVolumeDb(0.6f * 0.66f));
}

TEST_F(OptionBridgeTest, TableToGameReadsEveryCellWithItsConversion) {
  Set(2, 3, 2);   // pad 2 rumbles
  Set(1, 3, 1);   // pad 1 does not
  Set(3, 6, 3);   // pad 3 view 2
  Set(10, 1, 1);  // main view 0
  Set(2, 1, 2);   // miles
  Set(4, 1, 77);  // difficulty
  Set(5, 1, 2);   // HUD option
  Set(6, 1, 0);   // opponent level floored at 0
  Set(7, 1, 2);
  Set(9, 1, 3);
  Set(11, 1, 2);  // manual gears
  Set(12, 1, 2);
  Set(16, 1, 2);
  Set(17, 1, 1);  // 1 is not on
  Set(25, 1, 2);
  Set(26, 1, 2);
  Set(27, 1, 2);
  Set(1, 2, 64);  // arcade level
  Set(21, 1, 3, 3);
  Set(22, 1, 1, 3);
  PortInfos[3].AutoRueck = 1;
  PortInfos[0].AutoRueck = 0;
  LoadOptionsFromDataset(ds);

  const GameOptionsRecord& o = GameOptions;
  EXPECT_FALSE(o.PadRumble[1]);
  EXPECT_TRUE(o.PadRumble[2]);
  EXPECT_FALSE(o.PadAutoReverse[1]);
  EXPECT_TRUE(o.PadAutoReverse[4]);
  EXPECT_EQ(o.PortView[3], 2);
  EXPECT_EQ(o.PortView[4], 1);  // a zero cell: never chosen, the near chase
  EXPECT_EQ(o.PortView[0], 0);
  EXPECT_TRUE(o.UseMiles);
  EXPECT_TRUE(o.HudOption);
  EXPECT_EQ(o.OpponentLevel, 0);
  EXPECT_TRUE(o.GearOption);
  EXPECT_TRUE(o.RacingLineOn);
  EXPECT_EQ(o.RacingLineMode, 3);
  EXPECT_FALSE(o.AutomaticGears);
  EXPECT_TRUE(o.MiniMap);
  EXPECT_TRUE(o.SplitSideBySide);
  EXPECT_FALSE(o.IdealLineMarkers);
  EXPECT_TRUE(o.AutoInstantReplay);
  EXPECT_TRUE(o.OpponentPointer);
  EXPECT_TRUE(o.TimedCarReset);
  EXPECT_TRUE(o.RaceDamage);
  EXPECT_EQ(RaceSetup.OpponentLevel, 77);
  EXPECT_EQ(RaceSetup.RealismLevel, 64);
  EXPECT_EQ(RaceSetup.TrafficAmount, 3);
}

// The driving assist is stored one above its level (the in-race menu's list
// row), clamped to 0..2; the track walls are on unless their cell says 1.
TEST_F(OptionBridgeTest, DrivingAssistAndTrackWallsCells) {
  const struct {
    int assistCell, wallsCell;
    int assist;
    int walls;
  } cases[] = {{0, 0, 0, 1}, {1, 1, 0, 0}, {2, 2, 1, 1}, {3, 0, 2, 1}, {99, 1, 2, 0}, {-5, 7, 0, 1}};
  for (const auto& c : cases) {
    Set(8, 1, c.assistCell);
    Set(3, 1, c.wallsCell);
    LoadOptionsFromDataset(ds);
    EXPECT_EQ(GameOptions.DrivingAssist, c.assist) << c.assistCell;
    EXPECT_EQ(GameOptions.TrackWalls, c.walls) << c.wallsCell;
  }
}

TEST_F(OptionBridgeTest, RacingLineRowOneMeansNoRacingLine) {
  Set(9, 1, 1);
  Set(6, 1, 4);
  LoadOptionsFromDataset(ds);
  EXPECT_FALSE(GameOptions.RacingLineOn);
  EXPECT_EQ(GameOptions.RacingLineMode, 1);
  EXPECT_EQ(GameOptions.OpponentLevel, 3);
  EXPECT_TRUE(GameOptions.AutomaticGears);  // row 11 reads 0
}

// The sample game starts with the automatic gearbox: a player who never
// touches the gear keys must not race in first gear. The options page shows
// the row through the inverted on/off list ("an" for anything but 2).
TEST_F(OptionBridgeTest, TheSampleFrontEndStartsWithTheAutomaticGearbox) {
  CQ_NDDataSet sample;
  content::BuildFrontEndDataSet(sample);
  LoadOptionsFromDataset(sample);
  EXPECT_TRUE(GameOptions.AutomaticGears);
  EXPECT_EQ(GetCellText(sample, 203, GetCellInt(sample, 64, 11, 1), 3), "[92]") << "the page shows \"an\"";
  EXPECT_EQ(GetCellText(sample, 200, 92, 1), "an");
}

// The automatic instant replays and the training race's guide along the
// racing line are on in the sample's options as makecontent writes its data
// set, and stay on for an options save from before the page had their
// switches (their cells hold 0); only the page's off (1) turns them off. The
// page's rows read the cells the same way.
TEST_F(OptionBridgeTest, TheSampleOptionsHaveTheirLaterSwitchesOnUnlessSwitchedOff) {
  testsupport::TempDir dir;
  const std::string path = dir.Path() + "/Datenset.nds";
  ASSERT_TRUE(content::WriteFrontEndDataSet(path));
  CQ_NDDataSet sample;
  ASSERT_TRUE(LoadDatasetFile(sample, path));
  const struct {
    const char* label;
    int row, display;
    bool GameOptionsRecord::*flag;
  } switches[] = {{"Auto-Wiederholung", 25, 127, &GameOptionsRecord::AutoInstantReplay},
                  {"Trainingslinie", 17, 128, &GameOptionsRecord::IdealLineMarkers}};
  const struct {
    const char* name;
    int cell;  // -1: as written
    bool on;
  } cases[] = {{"as written", -1, true},
               {"an options save from before the switch", 0, true},
               {"switched off on the page", 1, false},
               {"switched on again", 2, true}};
  for (const auto& sw : switches) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(sw.label) + ": " + c.name);
      if (c.cell >= 0) {
        ASSERT_TRUE(SetCellInt(sample, 64, sw.row, 1, c.cell));
      }
      GameOptions.*sw.flag = !c.on;
      LoadOptionsFromDataset(sample);
      EXPECT_EQ(GameOptions.*sw.flag, c.on);
      EXPECT_EQ(GetResolvedCellText(CellAddress{201, 1, sw.display}, sample),
                std::string(sw.label) + (c.on ? ": an" : ": aus"));
    }
  }
}

// Every load of the options leaves each player a view the race shows: a
// view cell holds the camera mode + 1, and one never chosen (0) or outside
// the modes 0..5 reads as the near chase (1).
TEST_F(OptionBridgeTest, ViewCellsOutsideTheViewsReadAsTheNearChase) {
  const struct {
    int cell, view;
  } cases[] = {{0, 1}, {1, 0}, {4, 3}, {5, 4}, {6, 5}, {7, 1}, {8, 1}, {-3, 1}, {INT_MAX, 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.cell);
    Set(10, 1, c.cell);
    for (int pad = 1; pad <= 4; ++pad) Set(pad, 6, c.cell);
    LoadOptionsFromDataset(ds);
    for (int slot = 0; slot <= 4; ++slot) EXPECT_EQ(GameOptions.PortView[slot], c.view) << "slot " << slot;
  }
}

TEST_F(OptionBridgeTest, MissingTablesReadAsZero) {
  CQ_NDDataSet empty;
  GameOptions.HudOption = true;
  LoadOptionsFromDataset(empty);
  EXPECT_FALSE(GameOptions.HudOption);
  EXPECT_EQ(GameOptions.PortView[0], 1);
  EXPECT_EQ(GameOptions.PortView[1], 1);
  EXPECT_EQ(GameOptions.OpponentLevel, 0);
  EXPECT_TRUE(GameOptions.RacingLineOn);
  EXPECT_FALSE(GameOptions.RaceDamage);
  EXPECT_EQ(GameVolumes.Music, 0.0f);
  StoreOptionsToDataset(empty);  // nothing to write, nothing created
  EXPECT_TRUE(empty.Tables.empty());
}

TEST_F(OptionBridgeTest, GameToTableWritesViewsHudAndTheMissionValue) {
  SetCellText(ds, 64, 3, 6, "3");
  LoadOptionsFromDataset(ds);
  EXPECT_EQ(GameOptions.PortView[3], 2);
  GameOptions.PortView[1] = 4;  // the race cycled pad 1's view
  GameOptions.PortView[0] = 1;
  GameOptions.HudOption = false;
  RaceSetup.TargetMission = 0;
  RaceSetup.MissionOption = 12;
  StoreOptionsToDataset(ds);
  EXPECT_EQ(Get(1, 6), 5);
  EXPECT_EQ(GetCell(ds, 64, 3, 6).Type, kVariantInt);  // the text cell became an int
  EXPECT_EQ(Get(3, 6), 3);
  EXPECT_EQ(Get(10, 1), 2);
  EXPECT_EQ(Get(5, 1), 1);
  EXPECT_EQ(Get(4, 2), 0);  // no mission: untouched
  RaceSetup.TargetMission = 1;
  GameOptions.HudOption = true;
  StoreOptionsToDataset(ds);
  EXPECT_EQ(Get(4, 2), 12);
  EXPECT_EQ(Get(5, 1), 2);
  // A target race that is no table mission ("Destroy") has no mission value (-1): the cell keeps its value.
  RaceSetup.MissionOption = -1;
  StoreOptionsToDataset(ds);
  EXPECT_EQ(Get(4, 2), 12);
}

TEST_F(OptionBridgeTest, MissionGoalsAreReappliedRightAfterUseMiles) {
  static bool seenMiles = false;
  static bool seenLevelYet = true;
  SetMissionGoalsHook([] {
    seenMiles = GameOptions.UseMiles;
    seenLevelYet = GameOptions.OpponentLevel != 0;  // read after UseMiles
  });
  Set(2, 1, 2);
  Set(6, 1, 5);
  LoadOptionsFromDataset(ds);
  EXPECT_TRUE(seenMiles);
  EXPECT_FALSE(seenLevelYet);
}

TEST_F(OptionBridgeTest, ExtremeCellValuesDoNotOverflow) {
  Set(10, 1, INT_MIN);
  Set(6, 1, INT_MIN);
  Set(1, 6, INT_MIN);
  LoadOptionsFromDataset(ds);
  EXPECT_EQ(GameOptions.PortView[0], 1);
  EXPECT_EQ(GameOptions.OpponentLevel, 0);
  GameOptions.PortView[2] = INT_MAX;
  StoreOptionsToDataset(ds);
  EXPECT_EQ(Get(2, 6), INT_MAX);
}

TEST_F(OptionBridgeTest, TheFormsWithoutADataSetUseTheRegisteredOne) {
  SetOptionDataSet(nullptr);
  GameOptions.HudOption = true;
  LoadOptionsFromDataset();  // none registered: nothing happens
  EXPECT_TRUE(GameOptions.HudOption);
  Set(5, 1, 1);
  SetOptionDataSet(&ds);
  LoadOptionsFromDataset();
  EXPECT_FALSE(GameOptions.HudOption);
  GameOptions.HudOption = true;
  StoreOptionsToDataset();
  EXPECT_EQ(Get(5, 1), 2);
  SetOptionDataSet(nullptr);
}

}  // namespace
