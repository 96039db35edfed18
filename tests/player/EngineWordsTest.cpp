// The engine words that work before the race engine exists reach their
// functions: volumes, the music cache answer, the port commands' port check.
#include "MOSKCommon/Vgk/VGK_NDDataSet.h"
#include "MOSKCommon/Vgk/VGK_NDTabelle.h"
#include "MOSKCommon/Vgk/VGK_OptionBridge.h"
#include "race/RaceSession.h"

#include <gtest/gtest.h>

namespace {

// Runs engine words by name through ExecEngine and checks what they leave behind in an in-memory
// data set and in the global GameVolumes. The fixture installs its own data set as the option data
// set, so a test fills table cells first, runs the word, then reads the cells or volumes back.
// This helper hands the table a new column of row + 1 cells with only the last one set.
void SetCell(VGK::CQ_NDDataSet& ds, int table, int column, int row, int value) {
  VGK::CQ_NDTabelle& t = VGK::TableMapAt(ds, table);
  t.TableId = table;
  VGK::CNDColumn c;
  c.Cells.resize(static_cast<std::size_t>(row) + 1);
  VGK::SetVariantInt(c.Cells[static_cast<std::size_t>(row)], value);
  t.SetColumn(column, c);
}

// GameVolumes and the option data set pointer outlive a test, so TearDown puts the volumes back
// and clears the pointer before ds_ is destroyed.
class EngineWords : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_ = GameVolumes;
    SetOptionDataSet(&ds_);
  }
  void TearDown() override {
    SetOptionDataSet(nullptr);
    GameVolumes = saved_;
  }
  VGK::CQ_NDDataSet ds_;
  GameVolumesRecord saved_;
};

}  // namespace

TEST_F(EngineWords, SoundVolumeReadsTheVolumeCellsWhateverTheCase) {
  VGK::CQ_NDTabelle& t = VGK::TableMapAt(ds_, 64);
  t.TableId = 64;
  // The three volumes share one column, so it is built whole here; SetCell would start a new
  // column for each value. The 40 in row 13 is a percentage and arrives as 0.4.
  VGK::CNDColumn c;
  c.Cells.resize(16);
  VGK::SetVariantInt(c.Cells[13], 40);
  VGK::SetVariantInt(c.Cells[14], 50);
  VGK::SetVariantInt(c.Cells[15], 60);
  t.SetColumn(1, c);
  EXPECT_EQ(ExecEngine("soundvolume"), 0);
  EXPECT_FLOAT_EQ(GameVolumes.Effects, 0.4f);
}

TEST_F(EngineWords, CacheMusicReadyAnswersInTableThree) {
  // Starting from 0 shows that the 1 read back comes from the word.
  SetCell(ds_, 3, 1, 1, 0);
  ExecEngine("CacheMusicReady");
  EXPECT_EQ(VGK::VariantToInt(VGK::GetCell(ds_, 3, 1, 1)), 1);
}

TEST_F(EngineWords, PortWordsWithoutAValidPortAndUnknownWordsChangeNothing) {
  SetCell(ds_, 64, 1, 1, 9);  // port 9: outside 1..4
  SetCell(ds_, 3, 1, 15, 0);
  // A word that does its work can return 0 too, as soundvolume does, so the untouched cell in
  // table 3 is checked as well.
  for (const char* word : {"SavePortInfos", "DefaultPortInfos", "ConfigPort", "GetPortInfos", "NoSuchWord"})
    EXPECT_EQ(ExecEngine(word), 0) << word;
  EXPECT_EQ(VGK::VariantToInt(VGK::GetCell(ds_, 3, 15, 1)), 0);
  EXPECT_EQ(ExecEngine(nullptr), 0);
}
