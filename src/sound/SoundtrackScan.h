// The soundtrack scan: lists the music files the player put into "MyMusic"
// (directly, or one sub-folder per album) as rows of a front-end table, and
// keeps a number for every album and song in small INI files inside
// "MyMusic" so that the numbers stay the same from run to run.
//
// Table layout (row 0 is the header row, data rows from 1):
//   1 "album"    album folder name, or "MyMusic" for files directly in it
//   2 "titel"    file name without its extension (the name a player reads)
//   3 "PlayTime" always "1:00"
//   4 "id"       (album id << 16) | song id, album id 0 for "MyMusic" itself
//   5            not touched (the front end's title-music flag)
//   6 "File"     "MyMusic\<album>\<file>" or "MyMusic\<file>"
#pragma once
#include <string>
#include <string_view>

namespace VGK {
class CQ_NDDataSet;
class CQ_NDTabelle;
}  // namespace VGK

constexpr int kSoundtrackTable = 84;   // the play list the front end shows and the music thread plays
constexpr int kForcedTrackTable = 85;  // tracks the front end can force to play once
constexpr int kSoundtrackColumnAlbum = 1;
constexpr int kSoundtrackColumnTitle = 2;
constexpr int kSoundtrackColumnPlayTime = 3;
constexpr int kSoundtrackColumnId = 4;
constexpr int kSoundtrackColumnTitleMusic = 5;
constexpr int kSoundtrackColumnFile = 6;

// Rebuilds the whole table; does nothing for the shared empty table.
void ScanSoundtracks(VGK::CQ_NDTabelle& table);
// The same on a table of a data set (nothing when the table does not exist).
void ScanSoundtracks(VGK::CQ_NDDataSet& dataSet, int tableId = kSoundtrackTable);
// Appends the music files of one album folder (null: of "MyMusic" itself).
void ScanAlbumFolder(VGK::CQ_NDTabelle& table, const char* album);

// The extension with its "." taken from the last "." within the last six
// characters of the name (not its first character); false when there is none.
bool GetFileExtension(std::string_view name, std::string& extension);
// ".WAV", ".WMA", ".MP3", ".MP2", ".OGG", ".AC3", ".AIF", ".AIFF" in any case.
bool IsMusicExtension(std::string_view extension);

// The INI key under which a folder or file name keeps its id. Names that the
// INI format cannot hold as a key ('=' anywhere, a leading ';' or '[', blanks
// at either end, control characters) have those bytes and every '%' written
// as %XX, so every name gets a key of its own; other names are their own key.
std::string SoundtrackIdKey(std::string_view name);
// False for names that cannot be written as a game path below "MyMusic"
// (a '\' would be read as a folder separator); such entries are skipped.
bool IsSafeSoundtrackName(std::string_view name);
