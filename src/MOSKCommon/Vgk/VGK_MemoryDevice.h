// Save games on emulated memory devices. A memory device is a folder (its
// device id, a path); a save game is a sub-folder of it; the saved data are
// files in that sub-folder, written and read whole. The data-set commands
// "SaveGame_Init", "LoadGame_Init", "DeleteSaveGame", "ListSaveGames",
// "Export_Start" and "Merge" use the one global object `memdevice`.
//
// Device ids and save names come from data-set cells, that is from content
// and player input, so they are checked before any file is touched:
// - a save name is one plain folder name: not empty, no '\', '/' or ':',
//   no control character, not "." and nothing containing "..";
// - a device path is not empty and has no ".." component;
// - a file name inside a save game follows the save-name rule;
// - a save made anew has no character that other systems refuse in a file
//   name (see ForbiddenNewSaveChar).
// A refused name fails the operation like a file-system failure would.
// Without a current save game (none set up, or its set-up failed) nothing is
// written or read: the files never land in the game's own folder.
//
// Files are written beside their target first and then renamed over it, so
// a save that is cut short keeps the previous one whole.
//
// Main thread only.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace VGK {

// Sizes of devices are counted in blocks of this many bytes.
inline constexpr std::uint32_t kMemoryBlockBytes = 16384;
// Every listed save game reports this block count.
inline constexpr std::int32_t kSaveGameBlocks = 4711;

struct SaveGameSlot {
  std::string id1;             // the device path
  std::string savegame_name2;  // the save name
  std::string folder;          // the save folder ending in '\'; empty: no save game
  std::int32_t roamable3 = 0;  // kept, not used
};

struct SaveGameEntry {
  std::string name;  // the save folder's name
  std::int32_t year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;  // last write, local time
  std::string blocks;  // FormatBlockCount(4711)
  std::int32_t i_blocks = kSaveGameBlocks;
  std::string s_minute;  // the minute as two digits
};

struct MemoryDeviceInfo {
  std::string id_;
  std::int32_t zustand_ = 0;
  std::int32_t mounted_ = 0;
  std::string personification_;
  std::string blocks_, used_blocks_, free_blocks_;
  std::uint32_t i_blocks_ = 0, i_used_blocks_ = 0, i_free_blocks_ = 0;
  std::int32_t serial_ = 0;
};

// Results of ReadSaveGameFile.
enum : int { kSaveReadOk = 0, kSaveReadFailed = 1, kSaveReadMissing = 2 };

class mem_device {
 public:
  // 1 when the save folder exists or was created and is now the current save
  // game, else 0 (also for a refused device path or save name). iconpath4 is
  // not used.
  int InitSaveGame(const std::string& id1, const std::string& savegame_name2, int roamable3,
                   const std::string& iconpath4);
  // 1 when the save folder exists and is now the current save game, else 0.
  int InitLoadGame(const std::string& id1, const std::string& savegame_name2, int roamable3);
  // Removes the one save folder named, nothing else; 1 also when it did not
  // exist, 0 for an empty or refused device path or save name.
  int DeleteSaveGame(const std::string& id1, const std::string& savegame_name2, int roamable3);
  // The save folders of the device; with a filter only those holding a file
  // whose name ends with it. Kept as the last listing.
  std::vector<SaveGameEntry> enumerate_savegames(const std::string& id1, const std::string& filter);
  // Writes the bytes as a file of the current save game (through a file
  // beside it that is then renamed over it); false without a current save
  // game, for a refused file name or when the write fails.
  bool WriteSaveGameFile(const std::string& fileName, const std::string& bytes);
  // kSaveReadOk; kSaveReadFailed when the read failed; kSaveReadMissing when
  // the file is not there, empty or 4 GB or larger, or there is no current
  // save game, or the name is refused.
  int ReadSaveGameFile(const std::string& fileName, std::string& bytes);
  // A file of the current save game that could not be read back moves out
  // of the way under a name of its own (fileName + ".defekt", then
  // ".defekt2", ...; an earlier one is never overwritten), so that the next
  // save writes a whole new file and the player's bytes stay on the disk.
  // The new name, or empty when there was no such file or the rename failed.
  std::string SetSaveGameFileAside(const std::string& fileName);
  // The size of the disk that holds the device; nothing in the game asks.
  MemoryDeviceInfo GetDriveInfo(const std::string& device);

  void ClearCurrent() { Current = SaveGameSlot{}; }
  const SaveGameSlot& GetCurrent() const { return Current; }
  const std::vector<SaveGameEntry>& GetLastListing() const { return LastListing; }
  const std::vector<MemoryDeviceInfo>& GetDevices() const { return Devices; }

 private:
  std::vector<MemoryDeviceInfo> Devices;  // stays empty in this program
  std::vector<SaveGameEntry> LastListing;
  SaveGameSlot Current;
};

// The one memory device of the run.
extern mem_device memdevice;

// The name rules above.
bool IsValidSaveName(const std::string& name);
// A new save is a folder that every system can hold: besides the rules
// above, its name has none of these characters (the first found is returned,
// '\0' when none). Saves already on the disk stay loadable and deletable
// whatever their names hold.
inline constexpr const char* kForbiddenInNewSaveNames = "<>\"|?*";
char ForbiddenNewSaveChar(const std::string& name);
bool IsValidDevicePath(const std::string& path);

// Removes the folder and everything below it. Links are removed as links and
// never followed, so nothing outside the folder is touched. Failures are
// ignored.
void DeleteFolderRecursive(const std::string& path);
// Writes and deletes a scratch file "tst..." in the folder; true when the
// delete succeeded.
bool ProbeWritable(const std::string& folder);
// Decimal text of min(n, 50000) with '.' before the last three digits, and
// '+' when n is over 50000: 999, 4.711, 50.000, 50.000+.
std::string FormatBlockCount(std::uint32_t n);
// Appends folder + separator + name for every file (not folder) of the folder
// whose name ends with the suffix, in name order.
void ListFiles(const std::string& folder, const std::string& suffix, std::vector<std::string>& out);

namespace testhooks {
// Tests only: called after a save file's bytes are written and before it is
// renamed into place; returning false stops the save there, as a crash
// would (the half-done scratch file is left behind). Null: none.
using SaveRenameHook = bool (*)(const std::string& scratchPath, const std::string& targetPath);
void SetSaveRenameHook(SaveRenameHook hook);
}  // namespace testhooks

}  // namespace VGK
