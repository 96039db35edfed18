// Save folders on the emulated memory devices: set-up, listing, files,
// deletion, refused names and saves that are cut short.
#include "MOSKCommon/Vgk/VGK_MemoryDevice.h"
#include "MOSKCommon/Vgk/VgkTestUtil.h"
#include "platform/Path.h"
#include "support/FakeConsole.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <memory>

#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

using namespace VGK;
namespace fs = std::filesystem;

namespace {

// Runs the global memdevice against a temporary folder that is made the current directory, so the
// relative device "U" becomes a real folder there. InitSaveGame or InitLoadGame chooses the
// current save, and WriteSaveGameFile and ReadSaveGameFile then work inside it by bare file name,
// so tests set up a save first and compare return values with what is on the disk. The current
// save and the two hooks outlive a test, so the fixture clears them. Tests of interrupted writes
// use the rename hook and the disk-sync hook to stop or watch a write at a chosen moment.
class MemoryDeviceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // memdevice is shared by all tests of the program, so a save chosen by an earlier one could
    // still be current here.
    memdevice.ClearCurrent();
    // Device paths are relative to the game's folder.
    cwd = std::make_unique<testsupport::ScopedCwd>(dir.Path());
    // A relative path: its folder does not exist yet, and InitSaveGame creates it below the
    // directory entered just before.
    device = "U";
  }
  // gtest runs this even when an ASSERT ended the test body early, so a hook set in a test cannot
  // reach the next one.
  void TearDown() override {
    testhooks::SetSaveRenameHook(nullptr);
    plat::SetDiskSyncHook(nullptr);
    memdevice.ClearCurrent();
    cwd.reset();
  }
  // The path counts from the temporary folder, not from the device, so a file of a save is asked
  // for as "U/Slot1/name".
  bool Exists(const std::string& relative) const { return fs::exists(dir.Path() + "/" + relative); }

  // Declared before cwd because members are destroyed in reverse order: the folder has to outlast
  // the guard that works inside it.
  testsupport::TempDir dir;
  std::unique_ptr<testsupport::ScopedCwd> cwd;
  std::string device;
};

// 50000 is the last count shown exactly; from 50001 on the text stays "50.000+", up to the largest
// 32-bit value. Below the cap the dot splits off the last three digits, so 4711 gives "4.711" and
// 999 gets none.
TEST(MemoryDeviceFormat, BlockCountsGetAThousandsDotAndACap) {
  const struct {
    std::uint32_t n;
    const char* text;
  } cases[] = {{0, "0"}, {999, "999"}, {1000, "1.000"}, {4711, "4.711"}, {50000, "50.000"}, {50001, "50.000+"},
               {70000, "50.000+"}, {4294967295u, "50.000+"}};
  for (const auto& c : cases) EXPECT_EQ(FormatBlockCount(c.n), c.text) << c.n;
}

TEST_F(MemoryDeviceTest, SaveSetUpCreatesTheDeviceAndTheSaveFolder) {
  EXPECT_EQ(memdevice.InitSaveGame(device, "Slot1", 7, "icon"), 1);
  EXPECT_TRUE(fs::is_directory(device + "/Slot1"));
  EXPECT_EQ(memdevice.GetCurrent().id1, device);
  EXPECT_EQ(memdevice.GetCurrent().savegame_name2, "Slot1");
  EXPECT_EQ(memdevice.GetCurrent().folder, device + "\\Slot1\\");
  EXPECT_EQ(memdevice.GetCurrent().roamable3, 7);
}

TEST_F(MemoryDeviceTest, SaveSetUpOnAnExistingSaveKeepsItsFilesAndLeavesNoProbe) {
  ASSERT_EQ(memdevice.InitSaveGame(device, "Slot1", 0, ""), 1);
  ASSERT_TRUE(memdevice.WriteSaveGameFile("a.sav", "old"));
  vgktest::LogCapture log;
  EXPECT_EQ(memdevice.InitSaveGame(device, "Slot1", 0, ""), 1);
  // The log line only notes that the device folder was there before; the set-up still returns 1.
  EXPECT_TRUE(log.Contains("Devicepath'" + device + "' gab's schon 183\n"));
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(device + "/Slot1")) names.push_back(e.path().filename().string());
  // Comparing the whole listing, not just looking for a.sav, also catches a stray file that the
  // second set-up left in the folder.
  EXPECT_EQ(names, std::vector<std::string>{"a.sav"});
}

TEST_F(MemoryDeviceTest, LoadSetUpOfAMissingSaveFailsAndClearsTheCurrentSave) {
  ASSERT_EQ(memdevice.InitSaveGame(device, "Slot1", 0, ""), 1);
  EXPECT_EQ(memdevice.InitLoadGame(device, "Nope", 0), 0);
  // The failed load also drops Slot1, which was current until then, so later reads and writes
  // cannot land in the save chosen before.
  EXPECT_TRUE(memdevice.GetCurrent().folder.empty());
  EXPECT_EQ(memdevice.InitLoadGame(device, "Slot1", 0), 1);
  EXPECT_EQ(memdevice.GetCurrent().folder, device + "\\Slot1\\");
  // A leading '>' of the device path is dropped.
  EXPECT_EQ(memdevice.InitLoadGame(">" + device, "Slot1", 0), 1);
}

TEST_F(MemoryDeviceTest, FilesRoundTripAndEmptyOrMissingFilesReadAsMissing) {
  ASSERT_EQ(memdevice.InitSaveGame(device, "Slot1", 0, ""), 1);
  // The explicit length 3 keeps the zero byte and the y; built from the plain literal, the string
  // would end after x and the test would not cover binary content.
  ASSERT_TRUE(memdevice.WriteSaveGameFile("a.sav", std::string("x\0y", 3)));
  std::string bytes;
  EXPECT_EQ(memdevice.ReadSaveGameFile("a.sav", bytes), kSaveReadOk);
  EXPECT_EQ(bytes, std::string("x\0y", 3));
  ASSERT_TRUE(memdevice.WriteSaveGameFile("empty.sav", ""));
  // An empty file gives the same result as an absent one, so a caller cannot tell the two apart by
  // the return value.
  EXPECT_EQ(memdevice.ReadSaveGameFile("empty.sav", bytes), kSaveReadMissing);
  EXPECT_EQ(memdevice.ReadSaveGameFile("none.sav", bytes), kSaveReadMissing);
  // A folder of the file's name is no file.
  fs::create_directory(device + "/Slot1/dir.sav");
  EXPECT_EQ(memdevice.ReadSaveGameFile("dir.sav", bytes), kSaveReadMissing);
  // bytes held three characters after the first read, so a read that finds nothing has to empty
  // the caller's string rather than leave old content in it.
  EXPECT_TRUE(bytes.empty());
}

TEST_F(MemoryDeviceTest, DeleteRemovesOnlyTheNamedSave) {
  ASSERT_EQ(memdevice.InitSaveGame(device, "Slot1", 0, ""), 1);
  ASSERT_TRUE(memdevice.WriteSaveGameFile("a.sav", "1"));
  // Nested folders make the deletion work through several levels; removing just the files of the
  // save would leave them standing.
  fs::create_directories(device + "/Slot1/sub/deeper");
  ASSERT_EQ(memdevice.InitSaveGame(device, "Slot2", 0, ""), 1);
  ASSERT_TRUE(memdevice.WriteSaveGameFile("a.sav", "2"));

  EXPECT_EQ(memdevice.DeleteSaveGame(device, "Slot1", 0), 1);
  EXPECT_FALSE(fs::exists(device + "/Slot1"));
  EXPECT_TRUE(fs::exists(device + "/Slot2/a.sav"));
  // Slot2 was the current save, not the deleted Slot1: a deletion clears the current save
  // whichever one it was.
  EXPECT_TRUE(memdevice.GetCurrent().folder.empty());
  EXPECT_EQ(memdevice.DeleteSaveGame(device, "Slot1", 0), 1);  // not there: still 1
  // An empty device is refused with 0, whereas a save that is already gone counts as deleted and
  // gives 1.
  EXPECT_EQ(memdevice.DeleteSaveGame("", "Slot2", 0), 0);
}

TEST_F(MemoryDeviceTest, DeleteRemovesLinksAndNeverWhatTheyPointAt) {
  const std::string outside = dir.Path() + "/outside";
  fs::create_directories(outside);
  dir.Write("outside/keep.txt", "keep");
  ASSERT_EQ(memdevice.InitSaveGame(device, "Slot1", 0, ""), 1);
  // One link lies inside a save and the next one stands in the place of a whole save folder; both
  // lead to the same outside folder.
  fs::create_directory_symlink(outside, device + "/Slot1/link");
  fs::create_directory_symlink(outside, device + "/LinkedSave");

  EXPECT_EQ(memdevice.DeleteSaveGame(device, "Slot1", 0), 1);
  EXPECT_EQ(memdevice.DeleteSaveGame(device, "LinkedSave", 0), 1);
  EXPECT_FALSE(fs::exists(device + "/Slot1"));
  // symlink_status looks at the link itself. A plain exists would follow it and would also report
  // false for a link that remained but pointed nowhere.
  EXPECT_FALSE(fs::exists(fs::symlink_status(device + "/LinkedSave")));
  EXPECT_EQ(dir.Read("outside/keep.txt"), "keep");
}

TEST_F(MemoryDeviceTest, HostileSaveNamesAreRefusedByEveryOperation) {
  dir.Write("victim/keep.txt", "keep");
  // Creates the device folder and gives "Real/../../victim" an existing folder to climb out of, so
  // a refusal cannot come merely from a missing path.
  ASSERT_EQ(memdevice.InitSaveGame(device, "Real", 0, ""), 1);
  // The list mixes empty and dot names, both kinds of separator, a drive prefix, a control
  // character and absolute paths. "x.." and "..x" would not leave the device, yet they are refused
  // too.
  const std::string names[] = {"", ".", "..", "../victim", "..\\victim", "a/b", "a\\b", "x..", "..x",
                               "C:victim", std::string("a\nb"), "/tmp", "\\victim", "Real/../../victim"};
  for (const std::string& name : names) {
    SCOPED_TRACE("name '" + name + "'");
    EXPECT_EQ(memdevice.InitSaveGame(device, name, 0, ""), 0);
    // "Real" was current before the first name, so the refused set-up itself has to clear it.
    EXPECT_TRUE(memdevice.GetCurrent().folder.empty());
    EXPECT_EQ(memdevice.InitLoadGame(device, name, 0), 0);
    EXPECT_EQ(memdevice.DeleteSaveGame(device, name, 0), 0);
  }
  EXPECT_EQ(dir.Read("victim/keep.txt"), "keep");
  EXPECT_TRUE(fs::is_directory(device + "/Real"));
  std::vector<std::string> entries;
  for (const auto& e : fs::directory_iterator(device)) entries.push_back(e.path().filename().string());
  // A refused name must not leave a folder behind in the device either, so the full listing is
  // compared.
  EXPECT_EQ(entries, std::vector<std::string>{"Real"});
}

// A new save gets no name that another system refuses as a file name; a
// save already on the disk under such a name still loads and deletes.
TEST_F(MemoryDeviceTest, NewSavesRefuseNamesOtherSystemsRefuseOldOnesStillLoad) {
  // Created before the refused set-ups so that their messages are there to be drained after the
  // loop.
  testsupport::FakeConsole console;
  for (const char* name : {"Maus|", "a<b", "a>b", "a\"b", "wer?", "*"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(memdevice.InitSaveGame(device, name, 0, ""), 0);
    EXPECT_TRUE(memdevice.GetCurrent().folder.empty());
    EXPECT_FALSE(Exists(device + "/" + name));
  }
  // This message belongs to the first name, "Maus|"; the text of the whole loop is searched once.
  EXPECT_NE(console.DrainText().find("'|' ist in Dateinamen nicht erlaubt"), std::string::npos);
  // Written straight to the disk because InitSaveGame would refuse the name. Loading and deleting
  // have to keep accepting it, or such a save could be neither used nor removed.
  dir.Write("U/Alt|/Spielstand.nds", "old");
  ASSERT_EQ(memdevice.InitLoadGame(device, "Alt|", 0), 1);
  std::string bytes;
  EXPECT_EQ(memdevice.ReadSaveGameFile("Spielstand.nds", bytes), kSaveReadOk);
  EXPECT_EQ(bytes, "old");
  EXPECT_EQ(memdevice.DeleteSaveGame(device, "Alt|", 0), 1);
  EXPECT_FALSE(Exists("U/Alt|"));
  EXPECT_EQ(memdevice.InitSaveGame(device, "Maus", 0, ""), 1) << "the plain name";
}

TEST_F(MemoryDeviceTest, HostileDevicePathsAreRefused) {
  // victim/Slot looks like a complete save outside the device: a device path that got through
  // would find "Slot" there, and the deletion would take keep.txt with it.
  dir.Write("victim/Slot/keep.txt", "keep");
  const std::string devices[] = {"",   device + "/..", device + "\\..\\victim", "../x",
                                 "..", device + "/a\tb", dir.Path() + "/victim", "\\victim"};
  for (const std::string& d : devices) {
    SCOPED_TRACE("device '" + d + "'");
    EXPECT_EQ(memdevice.InitSaveGame(d, "Slot", 0, ""), 0);
    EXPECT_EQ(memdevice.InitLoadGame(d, "Slot", 0), 0);
    EXPECT_EQ(memdevice.DeleteSaveGame(d, "Slot", 0), 0);
  }
  EXPECT_EQ(dir.Read("victim/Slot/keep.txt"), "keep");
}

TEST_F(MemoryDeviceTest, FileNamesInsideASaveFollowTheSameRule) {
  ASSERT_EQ(memdevice.InitSaveGame(device, "Slot1", 0, ""), 1);
  // Lies one level above the save, exactly where "../secret.txt" leads from U/Slot1, so a name
  // that got through would read or overwrite it.
  dir.Write("U/secret.txt", "secret");
  std::string bytes;
  for (const char* name : {"../secret.txt", "..\\secret.txt", "", "sub/a.sav", "a\\b"}) {
    SCOPED_TRACE(name);
    EXPECT_FALSE(memdevice.WriteSaveGameFile(name, "x"));
    // A refused name has no result code of its own; it reads as missing.
    EXPECT_EQ(memdevice.ReadSaveGameFile(name, bytes), kSaveReadMissing);
  }
  EXPECT_EQ(dir.Read("U/secret.txt"), "secret");
}

TEST_F(MemoryDeviceTest, WithoutASaveGameNothingIsWrittenIntoTheCurrentFolder) {
  testsupport::ScopedCwd cwd(dir.Path());
  // A regular file holds the name, so no folder can be created under it and the set-up fails after
  // the name itself was accepted.
  dir.Write("blocker", "a file where the device folder would be");
  EXPECT_EQ(memdevice.InitSaveGame("blocker", "Slot", 0, ""), 0);  // the device set-up fails
  EXPECT_FALSE(memdevice.WriteSaveGameFile("opt.sav", "data"));
  // With no current save the folder is empty, and folder plus name would be just "opt.sav" in the
  // working directory. Neither that file nor its scratch file may appear.
  EXPECT_FALSE(Exists("opt.sav"));
  EXPECT_FALSE(Exists("opt.sav.tmp"));
  dir.Write("here.sav", "game folder file");
  std::string bytes;
  EXPECT_EQ(memdevice.ReadSaveGameFile("here.sav", bytes), kSaveReadMissing);
}

// Rename hook, called with the scratch path and the target path. Returning false makes
// WriteSaveGameFile fail before the scratch file takes the target's name.
bool StopBeforeRename(const std::string& scratch, const std::string&) {
  // A crash half-way through: the scratch file holds part of the new save.
  std::FILE* f = std::fopen(scratch.c_str(), "r+b");
  if (f) {
    // "r+b" opens the file without emptying it, so only the first five bytes change: "version two,
    // longer" becomes "TRUNCon two, longer".
    std::fputs("TRUNC", f);
    std::fclose(f);
  }
  return false;
}

TEST_F(MemoryDeviceTest, ASaveCutShortLeavesThePreviousSaveWhole) {
  ASSERT_EQ(memdevice.InitSaveGame(device, "Slot1", 0, ""), 1);
  ASSERT_TRUE(memdevice.WriteSaveGameFile("opt.sav", "version one"));
  testhooks::SetSaveRenameHook(&StopBeforeRename);
  EXPECT_FALSE(memdevice.WriteSaveGameFile("opt.sav", "version two, longer"));
  // Has to go before the later write, which is expected to get through its rename.
  testhooks::SetSaveRenameHook(nullptr);

  std::string bytes;
  ASSERT_EQ(memdevice.InitLoadGame(device, "Slot1", 0), 1);
  EXPECT_EQ(memdevice.ReadSaveGameFile("opt.sav", bytes), kSaveReadOk);
  EXPECT_EQ(bytes, "version one");
  // The next save replaces the leftover scratch file and completes.
  ASSERT_EQ(memdevice.InitSaveGame(device, "Slot1", 0, ""), 1);
  EXPECT_TRUE(memdevice.WriteSaveGameFile("opt.sav", "version three"));
  EXPECT_EQ(memdevice.ReadSaveGameFile("opt.sav", bytes), kSaveReadOk);
  EXPECT_EQ(bytes, "version three");
  // The scratch file is the target's name plus ".tmp"; a completed rename leaves none behind.
  EXPECT_FALSE(fs::exists(device + "/Slot1/opt.sav.tmp"));
}

namespace {

// The sync hook is a plain function without a context argument, so its record and its switch live
// in globals. Each entry is the kind of sync followed by the content of opt.sav at that moment.
std::vector<std::string> gSaveDiskSteps;
bool gFailSaveFileSync = false;

// Reads the file under its final name, not the scratch file, so the recorded content shows whether
// the rename has happened yet. The path is relative and relies on the fixture's working directory.
bool RecordSaveDiskStep(bool folder) {
  std::ifstream f("U/Slot1/opt.sav", std::ios::binary);
  gSaveDiskSteps.push_back(std::string(folder ? "folder:" : "file:") +
                           std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()));
  // With the switch set, the sync of the file reports failure while that of the folder still
  // succeeds.
  return folder || !gFailSaveFileSync;
}

}  // namespace

// The save is on the disk before it takes the old one's name, and the folder
// after the rename; a save that cannot be written out fails with a log line.
TEST_F(MemoryDeviceTest, ASaveIsOnTheDiskBeforeTheRenameAndTheFolderAfterIt) {
  ASSERT_EQ(memdevice.InitSaveGame(device, "Slot1", 0, ""), 1);
  ASSERT_TRUE(memdevice.WriteSaveGameFile("opt.sav", "old"));
  gSaveDiskSteps.clear();
  gFailSaveFileSync = false;
  plat::SetDiskSyncHook(&RecordSaveDiskStep);
  EXPECT_TRUE(memdevice.WriteSaveGameFile("opt.sav", "new"));
  // "file:old" shows the new data being synced while the old save still holds the name;
  // "folder:new" shows the folder synced once the rename is done. Another order would change the
  // recorded content.
  EXPECT_EQ(gSaveDiskSteps, (std::vector<std::string>{"file:old", "folder:new"}));

  gFailSaveFileSync = true;
  testsupport::FakeConsole console;
  ASSERT_TRUE(console.Bound());
  EXPECT_FALSE(memdevice.WriteSaveGameFile("opt.sav", "newer"));
  plat::SetDiskSyncHook(nullptr);
  std::string bytes;
  EXPECT_EQ(memdevice.ReadSaveGameFile("opt.sav", bytes), kSaveReadOk);
  EXPECT_EQ(bytes, "new");
  // A failed sync removes its scratch file, unlike the write stopped by the rename hook, which
  // leaves one for the next save to replace.
  EXPECT_FALSE(Exists("U/Slot1/opt.sav.tmp"));
  const std::string log = console.DrainText();
  EXPECT_NE(log.find("opt.sav' nicht geschrieben"), std::string::npos) << log;
}

TEST_F(MemoryDeviceTest, AFailedWriteKeepsTheOldFile) {
  ASSERT_EQ(memdevice.InitSaveGame(device, "Slot1", 0, ""), 1);
  ASSERT_TRUE(memdevice.WriteSaveGameFile("opt.sav", "old"));
  // The target cannot be replaced: a folder stands where the scratch file goes.
  fs::create_directory(device + "/Slot1/opt.sav.tmp");
  // The content matters: an empty folder could be cleared away by a plain remove, a filled one
  // cannot.
  fs::create_directory(device + "/Slot1/opt.sav.tmp/x");
  EXPECT_FALSE(memdevice.WriteSaveGameFile("opt.sav", "new"));
  EXPECT_EQ(dir.Read("U/Slot1/opt.sav"), "old");
}

TEST_F(MemoryDeviceTest, ListingReportsEverySaveWith4711BlocksAndItsTime) {
  // B is saved before A, so the order A, B expected below comes from sorting by name and not from
  // the order of creation.
  ASSERT_EQ(memdevice.InitSaveGame(device, "B", 0, ""), 1);
  ASSERT_TRUE(memdevice.WriteSaveGameFile("game.sav", "1"));
  ASSERT_EQ(memdevice.InitSaveGame(device, "A", 0, ""), 1);
  ASSERT_TRUE(memdevice.WriteSaveGameFile("other.dat", "1"));
  dir.Write("U/loose.sav", "a file beside the saves is no save");
  const std::time_t now = std::time(nullptr);
  std::tm tm{};
  localtime_r(&now, &tm);

  const auto all = memdevice.enumerate_savegames(device, "");
  ASSERT_EQ(all.size(), 2u);
  EXPECT_EQ(all[0].name, "A");
  EXPECT_EQ(all[1].name, "B");
  for (const auto& e : all) {
    // The count is the same for both saves although each holds a single byte, so it does not
    // reflect the real size.
    EXPECT_EQ(e.blocks, "4.711");
    EXPECT_EQ(e.i_blocks, 4711);
    EXPECT_EQ(e.year, tm.tm_year + 1900);
    EXPECT_GE(e.month, 1);
    EXPECT_LE(e.month, 12);
    // The text form is padded to two digits: minute 7 is "07", which reads back as 7.
    ASSERT_EQ(e.s_minute.size(), 2u);
    EXPECT_EQ(std::stoi(e.s_minute), e.minute);
  }
  EXPECT_EQ(memdevice.GetLastListing().size(), 2u);

  // The suffix is tested against the files inside each save: B stays for its game.sav, A drops out
  // because it holds just other.dat.
  const auto filtered = memdevice.enumerate_savegames(device, ".SAV");  // suffixes match without regard to case
  ASSERT_EQ(filtered.size(), 1u);
  EXPECT_EQ(filtered[0].name, "B");
  EXPECT_TRUE(memdevice.enumerate_savegames("", "").empty());
  // A listing that finds nothing also replaces the remembered one, so no stale entries remain.
  EXPECT_TRUE(memdevice.GetLastListing().empty());
  EXPECT_TRUE(memdevice.enumerate_savegames(device + "/none", "").empty());
}

TEST_F(MemoryDeviceTest, ADevicePathOutsideTheDeviceLettersIsListedAfterALogLine) {
  testsupport::ScopedCwd cwd(dir.Path());
  ASSERT_EQ(memdevice.InitSaveGame("Cdrive", "S", 0, ""), 1);
  vgktest::LogCapture log;
  const auto list = memdevice.enumerate_savegames("Cdrive", "");
  // The message is a notice and not a refusal: the listing goes on and finds the save.
  EXPECT_TRUE(log.Contains("Cdrive ist keine deviceID.\n"));
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0].name, "S");
}

TEST_F(MemoryDeviceTest, ListFilesAppendsMatchingFilesOnly) {
  dir.Write("f/a.sav", "1");
  dir.Write("f/b.txt", "1");
  // Its name matches the suffix, but folders are left out of the result.
  fs::create_directory(dir.Path() + "/f/c.sav");
  std::vector<std::string> out;
  ListFiles(dir.Path() + "/f", ".sav", out);
  // The name is joined with a backslash whatever separators the folder was given with.
  EXPECT_EQ(out, std::vector<std::string>{dir.Path() + "/f\\a.sav"});
}

TEST_F(MemoryDeviceTest, ProbeLeavesNothingBehind) {
  fs::create_directories(device);
  EXPECT_TRUE(ProbeWritable(device));
  EXPECT_TRUE(fs::is_empty(device));
  // The probe does not create a missing folder; it reports it as not writable.
  EXPECT_FALSE(ProbeWritable(device + "/missing"));
}

TEST_F(MemoryDeviceTest, DriveInfoCountsBlocksOfTheDisk) {
  vgktest::LogCapture log;
  const MemoryDeviceInfo none = memdevice.GetDriveInfo(device + "/missing");
  EXPECT_TRUE(log.Contains("mem_device::GetDriveInfo(): Verzeichnis '" + device + "/missing' existiert nicht!"));
  // State 0 with an empty id is the answer for a folder that does not exist.
  EXPECT_EQ(none.zustand_, 0);
  EXPECT_TRUE(none.id_.empty());

  const MemoryDeviceInfo info = memdevice.GetDriveInfo(dir.Path());
  EXPECT_EQ(info.id_, dir.Path());
  EXPECT_EQ(info.zustand_, 1);
  EXPECT_EQ(info.mounted_, 1);
  EXPECT_EQ(info.personification_, "Device" + dir.Path());
  EXPECT_GT(info.i_blocks_, 0u);
  EXPECT_LE(info.i_free_blocks_, info.i_blocks_);
  // The used count follows from the other two, which is why the free count may not exceed the
  // total: the unsigned subtraction would wrap around.
  EXPECT_EQ(info.i_used_blocks_, info.i_blocks_ - info.i_free_blocks_);
  // The text goes through FormatBlockCount, so a large disk shows "50.000+" while the numeric
  // field keeps the full count.
  EXPECT_EQ(info.blocks_, FormatBlockCount(info.i_blocks_));
}

}  // namespace
