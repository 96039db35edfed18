/*
 * Keeps save games as folders below a device folder and reads and writes whole files in them.
 * InitSaveGame or InitLoadGame checks the names and fills Current; WriteSaveGameFile,
 * ReadSaveGameFile and SetSaveGameFileAside then work in Current.folder and refuse when it is
 * empty. Both set-up calls and DeleteSaveGame clear Current before anything else, so a failed call
 * leaves no save game selected. Listing and drive queries take a device path of their own and do
 * not touch Current.
 */
#include "MOSKCommon/Vgk/VGK_MemoryDevice.h"

#include "MOSKCommon/Vgk/VGK_Log.h"
#include "MOSKCommon/Vgk/VGK_NDChunkFile.h"
#include "platform/Path.h"
#include "platform/Time.h"
#include "system/CKAVFile.h"
#include "system/Log.h"

#include <chrono>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <system_error>

namespace VGK {

mem_device memdevice;

namespace {

namespace fs = std::filesystem;

// The code the system gives for "the folder is already there"; the log line
// of an existing device folder quotes it.
constexpr int kErrorAlreadyExists = 183;

testhooks::SaveRenameHook gSaveRenameHook = nullptr;

void Log(const std::string& text) { LogStyled(kStyleGeneral, text); }

// A clear code prints as 2, the number that the fixed "error 2" messages below also carry.
std::string ErrorNumber(const std::error_code& ec) { return std::to_string(ec ? ec.value() : 2); }

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

std::string Join(const std::string& folder, const std::string& name) { return folder + "\\" + name; }

bool EndsWithNoCase(const std::string& text, const std::string& suffix) {
  // Without this test the unsigned subtraction below would wrap for a suffix longer than the text.
  if (suffix.size() > text.size()) return false;
  return plat::EqualsNoCase(std::string_view(text).substr(text.size() - suffix.size()), suffix);
}

// One folder level, like CreateDirectory: 1 created, 0 it was there already, -1 failed.
int MakeFolder(const std::string& gamePath, std::error_code& ec) {
  // Only the last level is made, so the parent folder must exist already. The outcome rests on ec:
  // create_directory returns false both for an existing folder and for a failure, and only the
  // failure sets ec.
  ec.clear();
  const std::string native = plat::ResolvePath(gamePath);
  if (fs::create_directory(native, ec)) return 1;
  if (!ec) return 0;  // already a folder (a file of that name gives an error)
  return -1;
}

void LocalTimeOf(const std::string& native, SaveGameEntry& e) {
  std::error_code ec;
  const auto ft = fs::last_write_time(native, ec);
  // On failure the entry keeps its zeros, and the listing still shows the save game.
  if (ec) return;
  const auto sys = std::chrono::file_clock::to_sys(ft);
  // The file clock may count in finer steps than the system clock, and to_time_t takes only the
  // system clock's own duration, hence the cast.
  const std::time_t t = std::chrono::system_clock::to_time_t(
      std::chrono::time_point_cast<std::chrono::system_clock::duration>(sys));
  SYSTEMTIME local{};
  if (!plat::LocalTimeOfSeconds(static_cast<std::int64_t>(t), &local)) return;
  e.year = local.wYear;
  e.month = local.wMonth;
  e.day = local.wDay;
  e.hour = local.wHour;
  e.minute = local.wMinute;
  e.second = local.wSecond;
}

std::string TwoDigits(int n) {
  char buffer[16];
  std::snprintf(buffer, sizeof buffer, "%02d", n);
  return buffer;
}

void DeleteNative(const fs::path& path) {
  std::error_code ec;
  // symlink_status looks at the link itself, so a link to a folder is not taken for a directory
  // and its contents are not walked.
  const fs::file_status st = fs::symlink_status(path, ec);
  if (ec) return;
  if (fs::is_directory(st)) {
    // The names are collected before anything is deleted, because removing entries during the
    // iteration could make it skip some. Children go first, since remove takes a directory only
    // when it is empty.
    std::vector<fs::path> children;
    for (fs::directory_iterator it(path, ec), end; !ec && it != end; it.increment(ec)) children.push_back(it->path());
    for (const auto& child : children) DeleteNative(child);
  }
  fs::remove(path, ec);  // a link goes as a link: its target stays
}

}  // namespace

// ------------------------------------------------------------ name rules

bool IsValidSaveName(const std::string& name) {
  if (name.empty() || name == "." || name.find("..") != std::string::npos) return false;
  for (const char c : name) {
    // Where char is signed, an umlaut is negative and would count as a control character; the cast
    // keeps such names valid.
    const auto u = static_cast<unsigned char>(c);
    if (IsSeparator(c) || c == ':' || u < 32) return false;
  }
  return true;
}

char ForbiddenNewSaveChar(const std::string& name) {
  const std::size_t at = name.find_first_of(kForbiddenInNewSaveNames);
  return at == std::string::npos ? '\0' : name[at];
}

bool IsValidDevicePath(const std::string& path) {
  if (path.empty()) return false;
  // Devices live below the game's folder: a path from content must not
  // reach anywhere else.
  if (IsSeparator(path[0])) return false;
  std::size_t start = 0;
  // The test is <= because a trailing separator leaves start equal to path.size(), an empty last
  // component that compare still accepts. Whole components are compared: "a\..\b" yields "a", then
  // ".." and is refused, while "a..b" passes.
  while (start <= path.size()) {
    std::size_t stop = start;
    while (stop < path.size() && !IsSeparator(path[stop])) ++stop;
    if (path.compare(start, stop - start, "..") == 0) return false;
    for (std::size_t i = start; i < stop; ++i)
      if (static_cast<unsigned char>(path[i]) < 32) return false;
    start = stop + 1;
  }
  return true;
}

// --------------------------------------------------------------- helpers

void DeleteFolderRecursive(const std::string& path) {
  std::string p = path;
  // DeleteSaveGame passes the folder with a trailing separator. It is dropped so that the path
  // names the entry itself; on POSIX systems a trailing slash would make a link resolve to its
  // target.
  if (!p.empty() && IsSeparator(p.back())) p.pop_back();
  if (p.empty()) return;
  DeleteNative(fs::path(plat::ResolvePath(p)));
}

bool ProbeWritable(const std::string& folder) {
  // Tries tst0000.tmp up to tst03E7.tmp (999 in hex). A name already taken leads to the next one;
  // an open that fails although no such file exists means the folder cannot be written, so trying
  // on is pointless.
  for (int n = 0; n < 1000; ++n) {
    char name[32];
    std::snprintf(name, sizeof name, "tst%04X.tmp", n);
    const std::string path = Join(folder, name);
    std::FILE* f = plat::OpenFile(path, "wbx");  // a new file only; never one that is there
    if (!f) {
      if (plat::FileExists(path)) continue;
      return false;
    }
    static const char kText[] = "kill me!";
    std::fwrite(kText, 1, sizeof kText - 1, f);
    std::fclose(f);
    return plat::DeletePath(path);
  }
  return false;
}

std::string FormatBlockCount(std::uint32_t n) {
  // The cap leaves at most five digits, so one dot is enough: 4711 has four digits, the dot goes
  // in at position 1 and gives "4.711"; 60000 becomes "50000", "50.000" and then "50.000+".
  std::string text = std::to_string(n > 50000 ? 50000u : n);
  if (text.size() > 3) text.insert(text.size() - 3, ".");
  if (n > 50000) text += "+";
  return text;
}

void ListFiles(const std::string& folder, const std::string& suffix, std::vector<std::string>& out) {
  // An empty folder gets no separator, as a leading one would turn the relative name into a path
  // from the root.
  const std::string separator = (!folder.empty() && !IsSeparator(folder.back())) ? "\\" : "";
  for (const std::string& name : plat::ListDirectory(folder)) {
    if (!EndsWithNoCase(name, suffix)) continue;
    const std::string path = folder + separator + name;
    if (plat::IsRegularFile(path)) out.push_back(path);
  }
}

// ------------------------------------------------------------ mem_device

int mem_device::InitSaveGame(const std::string& id1, const std::string& savegame_name2, int roamable3,
                             const std::string& iconpath4) {
  (void)iconpath4;
  ClearCurrent();
  if (!IsValidDevicePath(id1) || !IsValidSaveName(savegame_name2)) {
    Log("Spielstand '" + savegame_name2 + "' auf '" + id1 + "' abgelehnt: ung\xfcltiger Name\n");
    return 0;
  }
  // Checked only here, for saves being made; the character comes back as '\0', and so as false,
  // when the name has none.
  if (const char c = ForbiddenNewSaveChar(savegame_name2)) {
    Log("Spielstand '" + savegame_name2 + "' abgelehnt: das Zeichen '" + std::string(1, c) +
        "' ist in Dateinamen nicht erlaubt\n");
    return 0;
  }
  std::error_code ec;
  const int device = MakeFolder(id1, ec);
  if (device < 0) {
    Log("Erzeugen oder \xd6" "ffnen von '" + id1 + "' hat nicht geklappt, error " + ErrorNumber(ec) + "\n");
    return 0;
  }
  if (device == 0) Log("Devicepath'" + id1 + "' gab's schon " + std::to_string(kErrorAlreadyExists) + "\n");

  const std::string path = Join(id1, savegame_name2);
  // A device folder made just above stays even if this step fails. An existing save folder is
  // reused with its files in place.
  const int save = MakeFolder(path, ec);
  if (save < 0) {
    Log("Erzeugen von '" + path + "' hat nicht geklappt, error " + ErrorNumber(ec) + "\n");
    return 0;
  }
  if (save == 0) ProbeWritable(path);  // tries the old folder once; the outcome does not depend on it

  // Set only after both folders are there. The folder ends in a separator because the file methods
  // append the file name directly.
  Current = SaveGameSlot{id1, savegame_name2, path + "\\", roamable3};
  return 1;
}

int mem_device::InitLoadGame(const std::string& id1, const std::string& savegame_name2, int roamable3) {
  ClearCurrent();
  std::string device = id1;
  // One leading '>' is dropped before the checks, so ">Saves" opens "Saves", and Current.id1 holds
  // the path without it.
  if (!device.empty() && device[0] == '>') device.erase(0, 1);
  const std::string path = Join(device, savegame_name2);
  // The order matters: IsDirectory runs only once both names have passed, so a refused name never
  // reaches the disk.
  if (!IsValidDevicePath(device) || !IsValidSaveName(savegame_name2) || !plat::IsDirectory(path)) {
    Log("\xd6" "ffnen von '" + path + "' hat nicht geklappt, error 2\n");
    return 0;
  }
  Current = SaveGameSlot{device, savegame_name2, path + "\\", roamable3};
  return 1;
}

int mem_device::DeleteSaveGame(const std::string& id1, const std::string& savegame_name2, int roamable3) {
  (void)roamable3;
  ClearCurrent();
  if (id1.empty()) return 0;
  if (!IsValidDevicePath(id1) || !IsValidSaveName(savegame_name2)) {
    Log("Spielstand '" + savegame_name2 + "' auf '" + id1 + "' nicht gel\xf6scht: ung\xfcltiger Name\n");
    return 0;
  }
  const std::string path = Join(id1, savegame_name2);
  // The result of the removal is not known here, so 1 is returned even if some files could not be
  // deleted.
  if (plat::FileExists(path)) DeleteFolderRecursive(path + "\\");
  return 1;
}

std::vector<SaveGameEntry> mem_device::enumerate_savegames(const std::string& id1, const std::string& filter) {
  std::vector<SaveGameEntry> result;
  if (id1.empty()) {
    LastListing.clear();
    return result;
  }
  static const char kDeviceLetters[] = " UFGHIJKLMT";
  // This only logs. A device whose first character is not in the list is still enumerated below.
  if (std::string_view(kDeviceLetters).find(id1[0]) == std::string_view::npos)
    Log("***************************************************************************\n" + id1 +
        " ist keine deviceID.\n");

  if (!IsValidDevicePath(id1) || !plat::IsDirectory(id1)) {
    Log("\xd6" "ffnen von '" + id1 + "' hat nicht geklappt, error 2\n");
  } else {
    for (const std::string& name : plat::ListDirectory(id1)) {
      const std::string path = Join(id1, name);
      if (!plat::IsDirectory(path)) continue;
      // A folder without a matching file is left out; the comparison of the name's end ignores
      // case.
      if (!filter.empty()) {
        std::vector<std::string> files;
        ListFiles(path, filter, files);
        if (files.empty()) continue;
      }
      SaveGameEntry e;
      e.name = name;
      LocalTimeOf(plat::ResolvePath(path), e);
      e.blocks = FormatBlockCount(kSaveGameBlocks);
      e.i_blocks = kSaveGameBlocks;
      e.s_minute = TwoDigits(e.minute);
      result.push_back(std::move(e));
    }
  }
  // Stored after a refused or missing device too, so the last listing is then empty rather than
  // left from an earlier call.
  LastListing = result;
  return result;
}

bool mem_device::WriteSaveGameFile(const std::string& fileName, const std::string& bytes) {
  if (Current.folder.empty()) {
    Log("Spielstanddatei '" + fileName + "' nicht geschrieben: kein Spielstand eingerichtet\n");
    return false;
  }
  if (!IsValidSaveName(fileName)) {
    Log("Spielstanddatei '" + fileName + "' nicht geschrieben: ung\xfcltiger Name\n");
    return false;
  }
  // Keeps the size within the 32 bits that ReadSaveGameFile can take back.
  if (bytes.size() > static_cast<std::size_t>(UINT32_MAX)) return false;
  const std::string target = Current.folder + fileName;
  // The scratch file lies in the same folder, so the rename stays within one file system and can
  // swap the file in as one step.
  const std::string scratch = target + ".tmp";
  // Needed because mode "x" below refuses to open a file that already exists; one stale scratch
  // file would otherwise block every later save.
  plat::DeletePath(scratch);  // left over from a save that was cut short
  std::FILE* f = plat::OpenFile(scratch, "wbx");
  if (!f) {
    Log("Spielstanddatei '" + target + "' nicht geschrieben: Datei nicht angelegt\n");
    return false;
  }
  // On the disk before the rename: else a power cut right after it can leave
  // the new name on an empty or half-written file, and the old save gone.
  bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  // The close stands first in the condition so that it runs even after a failed write; the other
  // way round, the handle would stay open.
  ok = plat::CloseFileToDisk(f) && ok;
  if (ok && gSaveRenameHook && !gSaveRenameHook(plat::ResolvePath(scratch), plat::ResolvePath(target)))
    return false;  // cut short: the scratch file stays, as after a crash
  if (ok) ok = plat::RenamePath(scratch, target);
  // Covers a failed write, close or rename. The target has not been replaced in these cases, so
  // only the scratch file is removed.
  if (!ok) {
    plat::DeletePath(scratch);
    Log("Spielstanddatei '" + target + "' nicht geschrieben: Schreibfehler\n");
    return false;
  }
  // The rename itself reaches the disk with the folder.
  if (!plat::SyncFolderOf(target)) {
    // The new file already bears the target's name here; false tells the caller that it might not
    // survive a power cut.
    Log("Spielstanddatei '" + target + "' nicht geschrieben: Ordner nicht auf die Platte geschrieben\n");
    return false;
  }
  return true;
}

int mem_device::ReadSaveGameFile(const std::string& fileName, std::string& bytes) {
  // Cleared first, and again after a short read, so bytes is empty for every result but
  // kSaveReadOk.
  bytes.clear();
  if (Current.folder.empty() || !IsValidSaveName(fileName)) return kSaveReadMissing;
  const std::string path = Current.folder + fileName;
  if (!plat::IsRegularFile(path)) return kSaveReadMissing;
  CKAVFile file;
  if (!file.Open(CKAVFile::kRead, path.c_str())) return kSaveReadMissing;
  const long size = file.GetSize();
  // Zero and negative sizes are sorted out before the cast, which would turn a negative one into a
  // huge value. What passes also fits the 32-bit count given to Read.
  if (size <= 0 || static_cast<unsigned long long>(size) >= (1ull << 32)) return kSaveReadMissing;
  // Save files hold data sets; anything far larger is no file of ours.
  if (static_cast<unsigned long long>(size) > kMaxDatasetFileSize) {
    Log("Spielstanddatei '" + path + "' zu gro\xdf\n");
    return kSaveReadMissing;
  }
  try {
    bytes.resize(static_cast<std::size_t>(size));
  } catch (const std::bad_alloc&) {
    return kSaveReadFailed;
  }
  const auto n = static_cast<std::uint32_t>(size);
  if (file.Read(bytes.data(), n) != n) {
    bytes.clear();
    return kSaveReadFailed;
  }
  return kSaveReadOk;
}

std::string mem_device::SetSaveGameFileAside(const std::string& fileName) {
  if (Current.folder.empty() || !IsValidSaveName(fileName)) return {};
  const std::string path = Current.folder + fileName;
  if (!plat::IsRegularFile(path)) return {};
  for (int n = 1; n <= 99; ++n) {
    // For "a.dat" the names run "a.dat.defekt", "a.dat.defekt2" up to "a.dat.defekt99". Taken
    // names are skipped, but a failed rename ends the search, and that case is logged like having
    // no free name.
    const std::string aside = fileName + ".defekt" + (n > 1 ? std::to_string(n) : std::string());
    if (plat::FileExists(Current.folder + aside)) continue;
    if (!plat::RenamePath(path, Current.folder + aside)) break;
    // The move has already happened, so a failed sync does not change the result.
    plat::SyncFolderOf(path);
    return aside;
  }
  Log("Spielstanddatei '" + path + "' nicht beiseitegelegt\n");
  return {};
}

MemoryDeviceInfo mem_device::GetDriveInfo(const std::string& device) {
  MemoryDeviceInfo info;
  if (!plat::FileExists(device)) {
    Log("mem_device::GetDriveInfo(): Verzeichnis '" + device + "' existiert nicht!");
    return info;
  }
  info.id_ = device;
  info.zustand_ = 1;
  info.mounted_ = 1;
  info.personification_ = "Device" + device;
  std::error_code ec;
  const fs::space_info space = fs::space(plat::ResolvePath(device), ec);
  std::uint32_t total = 0, freeBlocks = 0;
  if (ec) {
    Log("GetDiskFreeSpaceEx() ging nicht - drive '" + device + "'\n");
  } else {
    auto blocks = [](std::uintmax_t bytes) {
      // A shift by 14 divides by 16384, the block size, and rounds down: 1000000 bytes give 61
      // blocks. Counts beyond 32 bits are held at the maximum instead of wrapping.
      const std::uintmax_t b = bytes >> 14;
      return b > UINT32_MAX ? std::uint32_t{UINT32_MAX} : static_cast<std::uint32_t>(b);
    };
    total = blocks(space.capacity);
    freeBlocks = blocks(space.available);
    if (total > 0) --total;
    // One block was just taken off the total, so an empty disk could show more free than total.
    // With 10 blocks, all available, total is 9 and free is cut to 9; used then comes out as 0
    // instead of wrapping below zero.
    if (freeBlocks > total) freeBlocks = total;
  }
  info.i_blocks_ = total;
  info.i_free_blocks_ = freeBlocks;
  info.i_used_blocks_ = total - freeBlocks;
  info.blocks_ = FormatBlockCount(info.i_blocks_);
  info.used_blocks_ = FormatBlockCount(info.i_used_blocks_);
  info.free_blocks_ = FormatBlockCount(info.i_free_blocks_);
  return info;
}

namespace testhooks {
void SetSaveRenameHook(SaveRenameHook hook) { gSaveRenameHook = hook; }
}  // namespace testhooks

}  // namespace VGK
