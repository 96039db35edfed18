// The race's on-screen texts in the data sets the game runs on: the front
// end's, as makecontent writes it, holds every text the race reads, in German
// and in English, and the race shows the English ones once the language
// switch has moved the standard column; the sample data set holds the German
// ones.
#include "MOSKCommon/Vgk/VGK_NDChunkFile.h"
#include "MOSKCommon/Vgk/VGK_NDDataSet.h"
#include "MOSKCommon/Vgk/VGK_SampleDataSet.h"
#include "frontend/FrontEndData.h"
#include "race/RaceTextContent.h"
#include "race/hud/HudNotices.h"
#include "race/rules/Laps.h"
#include "support/TempDir.h"
#include "vehicles/Cars.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <set>
#include <string>
#include <vector>

namespace {

// Every id the race reads from the standard text table. The notices' ids
// come from the race's own choosers, over every reason and race type.
std::set<int> IdsTheRaceReads() {
  std::set<int> ids = {
      125, 529, 1074,  // the split and checkpoint-bonus messages
      206, 573, 574,   // the referee: boost refilled, fox hunt decided
      534, 575,        // the results: gap of a car that is out, mission lost
      542, 544, 545, 546, 547, 548, 549, 570, 571, 572, 576, 577, 587, 588, 967,  // the display's labels
      552,                                                                        // the speed readout
      586,                                                                        // the gate box notice
  };
  for (int reason = -1; reason <= 8; ++reason) ids.insert(OutReasonTextId(reason));
  for (int type = 0; type <= 20; ++type)
    for (bool fox : {false, true})
      for (float remaining : {-1.0f, 0.0f, 1.0f}) ids.insert(WaypointTextId(type, fox, remaining));
  return ids;
}

bool Shown(const std::string& text) { return !text.empty() && text != ">>LEER<<"; }

class RaceTexts : public testing::Test {
 protected:
  void TearDown() override {
    SetCarDataSet(nullptr);
    Cars[0].Resets.Message[0] = 0;
  }
  // The front end's data set as makecontent writes it and the game loads it.
  void LoadFrontEndDataSet() {
    const std::string path = dir_.Path() + "/runtime.nds";
    ASSERT_TRUE(content::WriteFrontEndDataSet(path));
    ASSERT_TRUE(VGK::LoadDatasetFile(data_, path));
    ASSERT_EQ(data_.StandardUID.Table, 200);
    ASSERT_EQ(data_.StandardUID.Column, 1) << "German until the language switch runs";
  }
  std::string Split(float difference) {
    ShowSplitTime(Cars[0], difference);
    return Cars[0].Resets.Message;
  }

  testsupport::TempDir dir_;
  VGK::CQ_NDDataSet data_;
};

TEST_F(RaceTexts, FrontEndDataSetHoldsEveryRaceTextInBothLanguages) {
  LoadFrontEndDataSet();
  // A text for every id the race reads, and none for an id it does not.
  const std::set<int> read = IdsTheRaceReads();
  std::set<int> listed;
  for (const content::RaceText& t : content::RaceTexts()) listed.insert(t.Id);
  std::vector<int> missing, unread;
  std::ranges::set_difference(read, listed, std::back_inserter(missing));
  std::ranges::set_difference(listed, read, std::back_inserter(unread));
  EXPECT_EQ(missing, std::vector<int>{});
  EXPECT_EQ(unread, std::vector<int>{});
  for (const content::RaceText& t : content::RaceTexts()) {
    SCOPED_TRACE(testing::Message() << "text " << t.Id);
    const std::string german = VGK::GetCellText(data_, 200, t.Id, 1);
    const std::string english = VGK::GetCellText(data_, 200, t.Id, 2);
    EXPECT_TRUE(Shown(german));
    EXPECT_TRUE(Shown(english));
    // Not overwritten by a menu text of the same id.
    EXPECT_EQ(german, t.German);
    EXPECT_EQ(english, t.English);
    // A car's message holds 67 characters, with a number and a unit beside it.
    EXPECT_LE(english.size(), 40u);
    EXPECT_LE(german.size(), 40u);
  }
  // The two columns are the two languages, not one copied.
  const struct {
    int Id;
    const char* German;
    const char* English;
  } kSome[] = {{542, "Runde", "Lap"}, {967, "Rekordrunde", "Record lap"}, {541, "Zeit abgelaufen", "Time's up"}};
  for (const auto& s : kSome) {
    EXPECT_EQ(VGK::GetCellText(data_, 200, s.Id, 1), s.German);
    EXPECT_EQ(VGK::GetCellText(data_, 200, s.Id, 2), s.English);
  }
  // The menu keeps its own texts beside them.
  EXPECT_EQ(VGK::GetCellText(data_, 200, 1, 2), "Single race");
}

TEST_F(RaceTexts, RaceShowsTheLanguageTheStandardColumnPicks) {
  LoadFrontEndDataSet();
  SetCarDataSet(&data_);
  EXPECT_EQ(StandardText(542), "Runde");
  EXPECT_EQ(Split(-1.5f), "Zwischenzeit -1.50 Sek.");
  // What the menu's language switch does for English: "stdUID( 200:2:0 )".
  data_.SetStandardUID(VGK::CellAddress{200, 2, 0});
  for (int id : IdsTheRaceReads()) {
    SCOPED_TRACE(testing::Message() << "text " << id);
    EXPECT_TRUE(Shown(StandardText(id)));
    EXPECT_EQ(StandardText(id), VGK::GetCellText(data_, 200, id, 2));
  }
  EXPECT_EQ(StandardText(542), "Lap");
  EXPECT_EQ(StandardText(OutReasonTextId(4)), "Too much damage");
  EXPECT_EQ(Split(0.25f), "Split 0.25 sec");
  data_.SetStandardUID(VGK::CellAddress{200, 1, 0});
  EXPECT_EQ(StandardText(OutReasonTextId(1)), "Zeit abgelaufen");
}

TEST_F(RaceTexts, SampleDataSetHoldsTheGermanRaceTexts) {
  VGK::BuildSampleDataSet(data_);
  SetCarDataSet(&data_);
  for (const content::RaceText& t : content::RaceTexts()) {
    SCOPED_TRACE(testing::Message() << "text " << t.Id);
    EXPECT_EQ(StandardText(t.Id), t.German);
  }
  // Its own texts stay where they were.
  EXPECT_EQ(StandardText(1), "Weiter");
}

}  // namespace
