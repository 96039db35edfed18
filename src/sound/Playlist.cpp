#include "sound/Playlist.h"

#include "MOSKCommon/Vgk/VGK_NDDataSet.h"
#include "sound/SoundtrackScan.h"
#include "system/GameRandom.h"

#include <new>

PlaylistRecord Playlist;

namespace {

// The path text of a cell. Only text cells name a file; anything else gives
// a name that does not open. (The number-to-text conversion of the cells uses
// one shared buffer, which the music thread must not touch.)
std::string PathCell(const VGK::CQ_NDDataSet& dataSet, int table, int row) {
  const VGK::CNDVariant& cell = VGK::GetCell(dataSet, table, row, kSoundtrackColumnFile);
  if (VGK::IsEmptyVariant(&cell) || !VGK::IsTextType(cell.Type) || !cell.Payload.Text) return std::string();
  return cell.Payload.Text;
}

}  // namespace

void BuildPlaylist(const VGK::CQ_NDDataSet& dataSet) {
  const int n = VGK::GetRowCount(VGK::FindColumn(VGK::FindTable(dataSet, kSoundtrackTable), kSoundtrackColumnAlbum));
  Playlist.changed = false;
  if (n == Playlist.size + 1) return;
  Playlist.pairs.clear();
  Playlist.size = n - 1;
  if (Playlist.size <= 0) {
    Playlist.size = 0;
    return;
  }
  try {
    Playlist.pairs.resize(static_cast<std::size_t>(Playlist.size));
  } catch (const std::bad_alloc&) {
    Playlist.pairs.clear();
    Playlist.size = 0;
    return;
  }
  for (std::int32_t i = 0; i < Playlist.size; ++i) {
    Playlist.pairs[static_cast<std::size_t>(i)].IntKey = GameRandom() % Playlist.size;
    Playlist.pairs[static_cast<std::size_t>(i)].Value = i;
  }
}

std::string NextPlaylistTrack(const VGK::CQ_NDDataSet& dataSet) {
  const std::int32_t forced = Playlist.forcedTrack.load();
  if (forced > 0) {
    Playlist.forcedTrack = 0;
    return PathCell(dataSet, kForcedTrackTable, forced);
  }
  if (Playlist.changed.exchange(false)) BuildPlaylist(dataSet);
  const std::int32_t size = Playlist.size;
  if (size <= 0) return "XXX";
  SortPair* p = Playlist.pairs.data();
  if (size >= 2) {
    HeapSortIntPairs(p, size);
    const std::int32_t first = p[0].IntKey;
    for (std::int32_t i = 0; i < size; ++i) p[i].IntKey -= first;
    // The track played now goes behind the middle, so it does not come again soon.
    p[0].IntKey = p[size / 2].IntKey + GameRandom() % size + 1;
  }
  return PathCell(dataSet, kSoundtrackTable, p[0].Value + 1);
}

void SetForcedTrack(std::int32_t row) { Playlist.forcedTrack = row; }

void ResetPlaylist() {
  Playlist.pairs.clear();
  Playlist.size = 0;
  Playlist.forcedTrack = 0;
  Playlist.changed = true;
}
