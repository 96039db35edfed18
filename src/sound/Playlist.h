// The music play list: the rows of the soundtrack table in a shuffled order,
// or once a forced track of the forced-track table.
//
// Threads: the main thread builds the list (through "StartPlayList") only
// while the music thread is stopped, and sets the forced track only then;
// the music thread takes the next track and rebuilds the list on first use.
// The flags are atomic, the list itself is not shared at the same time.
#pragma once
#include "system/Sort.h"

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

namespace VGK {
class CQ_NDDataSet;
}

struct PlaylistRecord {
  std::vector<SortPair> pairs;  // (key, track index); track index i is soundtrack row i + 1
  std::int32_t size = 0;
  std::atomic<bool> changed{true};  // set at program start: the first use builds the list
  std::atomic<std::int32_t> forcedTrack{0};  // a row of the forced-track table; 0 or less = none
};
extern PlaylistRecord Playlist;

// Counts the soundtrack rows; a changed count (or the first call) gives a
// new shuffle, an unchanged one keeps the old order.
void BuildPlaylist(const VGK::CQ_NDDataSet& dataSet);
// The file of the next track: the forced track once, else the track with the
// lowest key, which then moves behind the middle of the order. "XXX" (a name
// that does not open) for an empty list.
std::string NextPlaylistTrack(const VGK::CQ_NDDataSet& dataSet);
void SetForcedTrack(std::int32_t row);
// Forgets the list; the next use builds it again (tests, and a new data set).
void ResetPlaylist();
