#include "sound/SoundtrackScan.h"

#include "MOSKCommon/Vgk/VGK_NDDataSet.h"
#include "platform/Path.h"
#include "platform/Profile.h"
#include "system/Log.h"

#include <cstdint>
#include <cstdio>
#include <limits>
#include <string>
#include <vector>

namespace {

constexpr const char* kMusicFolder = "MyMusic";
constexpr std::size_t kShownNameLength = 24;
constexpr char kEllipsis = '\x85';  // "..." as one character of the Windows-1252 page

struct ColumnSpec {
  int id;
  const char* label;
};
constexpr ColumnSpec kColumns[] = {
    {kSoundtrackColumnAlbum, "album"}, {kSoundtrackColumnTitle, "titel"}, {kSoundtrackColumnPlayTime, "PlayTime"},
    {kSoundtrackColumnId, "id"},       {kSoundtrackColumnFile, "File"},
};

VGK::CNDColumn& ColumnAt(VGK::CQ_NDTabelle& table, int id) {
  VGK::CNDColumn& c = VGK::ColumnMapAt(table, id);
  if (!VGK::IsEmptyColumn(&c) && c.Id < 0) c.Id = id;
  return c;
}

std::string ShortAlbum(const std::string& name) {
  if (name.size() <= kShownNameLength) return name;
  return name.substr(0, kShownNameLength - 1) + kEllipsis;
}

// The title a player reads: the song's name without its file extension
// (which says nothing about the song; the file column keeps the whole path),
// shortened at the front.
std::string ShortTitle(const std::string& name, const std::string& extension) {
  const std::string song =
      extension.size() < name.size() ? name.substr(0, name.size() - extension.size()) : name;
  if (song.size() <= kShownNameLength) return song;
  return kEllipsis + song.substr(song.size() - (kShownNameLength - 1));
}

// The id of a key in section "UIDs"; a missing one (or one reading 0) gets
// "CurrentID" + 1, which is written back under both keys. A counter that is
// negative or already at the largest id hands out nothing: the entry stays
// without an id (0) and the file is left as it is, so no wrapped or negative
// id is ever stored.
std::int32_t IdFor(const std::string& iniFile, const std::string& key) {
  auto id = static_cast<std::int32_t>(GetPrivateProfileIntA("UIDs", key.c_str(), 0, iniFile.c_str()));
  if (id != 0) return id;
  const auto current = static_cast<std::int32_t>(GetPrivateProfileIntA("Current", "CurrentID", 0, iniFile.c_str()));
  if (current < 0 || current == std::numeric_limits<std::int32_t>::max()) {
    DebugWrite(kStyleGeneral, "ListSoundtracks: " + iniFile + ": \"CurrentID\" " + std::to_string(current) +
                                  " gives no new id; '" + key + "' stays without one\n");
    return 0;
  }
  id = current + 1;
  const std::string text = std::to_string(id);
  WritePrivateProfileStringA("Current", "CurrentID", text.c_str(), iniFile.c_str());
  WritePrivateProfileStringA("UIDs", key.c_str(), text.c_str(), iniFile.c_str());
  return id;
}

// "<album>_SongUid_DB.ini", unless that is longer than a file name may be:
// then the album's first 200 bytes and a hash of the whole name, so that a
// long album still keeps its song ids in a file of its own.
std::string SongIdFileName(const std::string& album) {
  constexpr std::size_t kMaxFileName = 255;
  const std::string suffix = "_SongUid_DB.ini";
  if (album.size() + suffix.size() <= kMaxFileName) return album + suffix;
  std::uint32_t hash = 2166136261u;  // FNV-1a
  for (unsigned char c : album) hash = (hash ^ c) * 16777619u;
  char hex[10];
  std::snprintf(hex, sizeof hex, "~%08X", hash);
  return album.substr(0, 200) + hex + suffix;
}

void LogSkipped(const std::string& what, const std::string& name) {
  DebugWrite(kStyleGeneral, "ListSoundtracks: " + what + " '" + name + "' skipped (name not usable as a path)\n");
}

}  // namespace

bool GetFileExtension(std::string_view name, std::string& extension) {
  if (name.size() <= 1) return false;
  const std::size_t first = name.size() > 6 ? name.size() - 6 : 1;
  for (std::size_t i = name.size(); i-- > first;) {
    if (name[i] == '.') {
      extension.assign(name.substr(i));
      return true;
    }
  }
  return false;
}

bool IsMusicExtension(std::string_view extension) {
  static const char* const kKnown[] = {".WAV", ".WMA", ".MP3", ".MP2", ".OGG", ".AC3", ".AIF", ".AIFF"};
  for (const char* k : kKnown)
    if (plat::EqualsNoCase(extension, k)) return true;
  return false;
}

bool IsSafeSoundtrackName(std::string_view name) {
  return !name.empty() && name.find('\\') == std::string_view::npos && name != "." && name != "..";
}

std::string SoundtrackIdKey(std::string_view name) {
  auto escaped = [&](std::size_t i) {
    const auto c = static_cast<unsigned char>(name[i]);
    if (c < 0x20 || c == 0x7f || c == '=' || c == '%') return true;
    if (i == 0 && (c == ';' || c == '[' || c == ' ')) return true;
    return i + 1 == name.size() && c == ' ';
  };
  bool any = false;
  for (std::size_t i = 0; i < name.size() && !any; ++i) any = escaped(i);
  if (!any) return std::string(name);
  static const char kHex[] = "0123456789ABCDEF";
  std::string key;
  for (std::size_t i = 0; i < name.size(); ++i) {
    if (!escaped(i)) {
      key.push_back(name[i]);
      continue;
    }
    const auto c = static_cast<unsigned char>(name[i]);
    key.push_back('%');
    key.push_back(kHex[c >> 4]);
    key.push_back(kHex[c & 15]);
  }
  return key;
}

void ScanSoundtracks(VGK::CQ_NDDataSet& dataSet, int tableId) { ScanSoundtracks(VGK::FindTable(dataSet, tableId)); }

void ScanSoundtracks(VGK::CQ_NDTabelle& table) {
  if (VGK::IsEmptyTable(&table)) return;
  for (const ColumnSpec& spec : kColumns) {
    VGK::CNDColumn& c = ColumnAt(table, spec.id);
    VGK::SetRowCount(c, 1);
    VGK::SetColumnLabel(c, spec.label);
  }
  for (int id : {kSoundtrackColumnAlbum, kSoundtrackColumnTitle, kSoundtrackColumnPlayTime, kSoundtrackColumnFile})
    VGK::SetVariantString(VGK::GetColumnCell(0, ColumnAt(table, id)), "");
  VGK::SetVariantInt(VGK::GetColumnCell(0, ColumnAt(table, kSoundtrackColumnId)), 0);

  ScanAlbumFolder(table, nullptr);
  for (const std::string& name : plat::ListDirectory(kMusicFolder)) {
    if (!IsSafeSoundtrackName(name)) {
      // Not even asked whether it is a folder: the path would lead elsewhere.
      LogSkipped("entry", name);
      continue;
    }
    if (plat::IsDirectory(std::string(kMusicFolder) + "\\" + name)) ScanAlbumFolder(table, name.c_str());
  }
}

void ScanAlbumFolder(VGK::CQ_NDTabelle& table, const char* album) {
  if (VGK::IsEmptyTable(&table)) return;
  // The id files sit in "MyMusic" of the current directory; the relative
  // path names the same files as the full one.
  const std::string base = kMusicFolder;
  std::string albumName = kMusicFolder;
  std::string folder = kMusicFolder;
  std::int32_t albumId = 0;
  if (album) {
    if (plat::EqualsNoCase(album, kMusicFolder)) return;
    if (!IsSafeSoundtrackName(album)) {
      LogSkipped("album", album);
      return;
    }
    albumName = album;
    folder = base + "\\" + albumName;
    albumId = IdFor(base + "\\AlbUid_DB.ini", SoundtrackIdKey(albumName));
  }
  const std::vector<std::string> entries = plat::ListDirectory(folder);
  if (entries.empty()) return;
  const std::string songIdFile = base + "\\" + SongIdFileName(albumName);

  for (const std::string& name : entries) {
    std::string extension;
    if (!GetFileExtension(name, extension) || !IsMusicExtension(extension)) continue;
    if (!IsSafeSoundtrackName(name)) {
      LogSkipped("file", name);
      continue;
    }
    if (plat::IsDirectory(folder + "\\" + name)) continue;
    const std::int32_t songId = IdFor(songIdFile, SoundtrackIdKey(name));

    int r = VGK::GetRowCount(ColumnAt(table, kSoundtrackColumnAlbum));
    if (r < 1) r = 1;
    for (const ColumnSpec& spec : kColumns) VGK::SetRowCount(ColumnAt(table, spec.id), r + 1);
    auto cell = [&](int column) -> VGK::CNDVariant& { return VGK::GetColumnCell(r, ColumnAt(table, column)); };
    VGK::SetVariantString(cell(kSoundtrackColumnAlbum), ShortAlbum(albumName).c_str());
    VGK::SetVariantString(cell(kSoundtrackColumnTitle), ShortTitle(name, extension).c_str());
    VGK::SetVariantString(cell(kSoundtrackColumnPlayTime), "1:00");
    // The song number has 16 bits; a larger one must not spill into the album's.
    const std::uint32_t id =
        (static_cast<std::uint32_t>(albumId) << 16) | (static_cast<std::uint32_t>(songId) & 0xffffu);
    VGK::SetVariantInt(cell(kSoundtrackColumnId), static_cast<std::int32_t>(id));
    const std::string path = album ? base + "\\" + albumName + "\\" + name : base + "\\" + name;
    VGK::SetVariantString(cell(kSoundtrackColumnFile), path.c_str());
  }
}
