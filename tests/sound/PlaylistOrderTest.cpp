// The play list: shuffled order under the game's random numbers, no track
// twice in a row, forced tracks played once, rebuilt only when the number of
// soundtrack rows changes.
#include "MOSKCommon/Vgk/VGK_NDDataSet.h"
#include "sound/Playlist.h"
#include "sound/SoundtrackScan.h"
#include "system/GameRandom.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace {

class PlaylistOrder : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetPlaylist();
    savedRandom = GetGameRandomState();
    SetGameRandomState(12345);
  }
  void TearDown() override {
    ResetPlaylist();
    SetGameRandomState(savedRandom);
  }

  // Table 84 with one data row per file (column 1 counts the rows, column 6 holds the paths).
  void Tracks(const std::vector<std::string>& files) { FillTable(kSoundtrackTable, files); }
  void Forced(const std::vector<std::string>& files) { FillTable(kForcedTrackTable, files); }
  void FillTable(int id, const std::vector<std::string>& files) {
    VGK::CQ_NDTabelle& t = VGK::TableMapAt(dataSet, id);
    for (int c : {1, 6}) {
      VGK::CNDColumn& column = VGK::ColumnMapAt(t, c);
      VGK::SetRowCount(column, static_cast<int>(files.size()) + 1);
      VGK::SetVariantString(column.Cells[0], "");
      for (std::size_t i = 0; i < files.size(); ++i)
        VGK::SetVariantString(column.Cells[i + 1], c == 6 ? files[i].c_str() : "album");
    }
  }
  std::vector<std::string> Picks(int n) {
    std::vector<std::string> out;
    for (int i = 0; i < n; ++i) out.push_back(NextPlaylistTrack(dataSet));
    return out;
  }

  VGK::CQ_NDDataSet dataSet;
  std::uint32_t savedRandom = 0;
};

TEST_F(PlaylistOrder, SameSeedSameOrderAndNoTrackTwiceInARow) {
  Tracks({"a", "b", "c", "d", "e"});
  const auto first = Picks(200);
  ResetPlaylist();
  SetGameRandomState(12345);
  EXPECT_EQ(Picks(200), first);

  std::map<std::string, int> count;
  for (std::size_t i = 0; i < first.size(); ++i) {
    ++count[first[i]];
    if (i > 0) {
      EXPECT_NE(first[i], first[i - 1]) << "pick " << i;
    }
  }
  // Every track comes round, none is starved.
  ASSERT_EQ(count.size(), 5u);
  for (const auto& [track, n] : count) EXPECT_GE(n, 20) << track;

  // Another seed gives another order.
  ResetPlaylist();
  SetGameRandomState(777);
  EXPECT_NE(Picks(200), first);
}

TEST_F(PlaylistOrder, KeysComeFromTheGameRandomNumbers) {
  // From state 1 the first three numbers are 203, 1397 and 21655: keys 2, 2, 1.
  SetGameRandomState(1);
  Tracks({"a", "b", "c"});
  BuildPlaylist(dataSet);
  ASSERT_EQ(Playlist.size, 3);
  EXPECT_EQ(Playlist.pairs[0].IntKey, 2);
  EXPECT_EQ(Playlist.pairs[1].IntKey, 2);
  EXPECT_EQ(Playlist.pairs[2].IntKey, 1);
  // The lowest key plays first.
  EXPECT_EQ(NextPlaylistTrack(dataSet), "c");
}

TEST_F(PlaylistOrder, TwoTracksAlternate) {
  Tracks({"a", "b"});
  const auto picks = Picks(10);
  for (std::size_t i = 1; i < picks.size(); ++i) EXPECT_NE(picks[i], picks[i - 1]);
}

TEST_F(PlaylistOrder, OneTrackRepeatsAndAnEmptyListGivesANameThatDoesNotOpen) {
  Tracks({"only"});
  EXPECT_EQ(Picks(3), (std::vector<std::string>{"only", "only", "only"}));
  EXPECT_EQ(Playlist.size, 1);

  ResetPlaylist();
  Tracks({});
  EXPECT_EQ(NextPlaylistTrack(dataSet), "XXX");
  ResetPlaylist();
  VGK::CQ_NDDataSet none;
  EXPECT_EQ(NextPlaylistTrack(none), "XXX");
  EXPECT_EQ(Playlist.size, 0);
}

TEST_F(PlaylistOrder, ForcedTrackPlaysOnceThenTheShuffleGoesOn) {
  Tracks({"a", "b", "c"});
  Forced({"forced1", "forced2"});
  const auto before = Picks(1);
  SetForcedTrack(2);
  EXPECT_EQ(NextPlaylistTrack(dataSet), "forced2");
  EXPECT_EQ(Playlist.forcedTrack.load(), 0);
  const auto after = Picks(6);
  for (const auto& t : after) EXPECT_TRUE(t == "a" || t == "b" || t == "c") << t;
  // The forced track did not count as a pick of the shuffle.
  EXPECT_NE(after[0], before[0]);

  // A forced row without a cell gives a name that will not open (the thread counts a failure).
  SetForcedTrack(9);
  EXPECT_EQ(NextPlaylistTrack(dataSet), "");
  SetForcedTrack(-1);
  EXPECT_NE(NextPlaylistTrack(dataSet), "");
}

TEST_F(PlaylistOrder, ReorderedRowsKeepTheShuffleAnAddedRowRebuildsIt) {
  Tracks({"a", "b", "c", "d"});
  BuildPlaylist(dataSet);
  const auto keys = Playlist.pairs;
  // Same number of rows: the order of indices stays (the table's paths are read anew).
  Tracks({"d", "c", "b", "a"});
  BuildPlaylist(dataSet);
  ASSERT_EQ(Playlist.pairs.size(), keys.size());
  for (std::size_t i = 0; i < keys.size(); ++i) {
    EXPECT_EQ(Playlist.pairs[i].IntKey, keys[i].IntKey);
    EXPECT_EQ(Playlist.pairs[i].Value, keys[i].Value);
  }
  Tracks({"a", "b", "c", "d", "e"});
  BuildPlaylist(dataSet);
  EXPECT_EQ(Playlist.size, 5);
  std::vector<int> indices;
  for (const auto& p : Playlist.pairs) {
    indices.push_back(p.Value);
    EXPECT_GE(p.IntKey, 0);
    EXPECT_LT(p.IntKey, 5);
  }
  EXPECT_EQ(indices, (std::vector<int>{0, 1, 2, 3, 4}));
}

TEST_F(PlaylistOrder, NonTextPathCellsGiveNoPath) {
  Tracks({"a"});
  VGK::SetVariantInt(VGK::GetCell(dataSet, kSoundtrackTable, 1, 6), 42);
  EXPECT_EQ(NextPlaylistTrack(dataSet), "");
}

}  // namespace
