// The rules of the setup dialogs, driven through a fake control model.
#include "SetupFakes.h"
#include "support/Spawn.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>

using namespace setuptest;
using testsupport::ScopedCwd;
using testsupport::TempDir;

namespace {

// The [Debug] section names the language and [English] holds its texts. IDC_STATIC1 ends up on
// control 1023, and the @ in ProfiMsg becomes a line break when the question is shown. There is no
// IDC_SQUAREPIX1 key under [English]; the last test of the file relies on that.
const char kLanguageFile[] =
    "[Debug]\r\nLanguage=English\r\n"
    "[English]\r\nIDC_STATIC1=Resolution:\r\nIDC_FULLSCREEN1=Fullscreen\r\nIDOK=OK\r\nIDCANCEL=Cancel\r\n"
    "TexResLow=Low\r\nTexResMed=Medium\r\nTexResHigh=High\r\nProfiMsgT=Careful\r\nProfiMsg=Line one@Line two\r\n";

// Settings, adapter data and language are program-wide globals, so they are put back before each
// test. The test runs inside its own temporary directory, where the tool's relative file names
// such as Config.ini resolve.
class SetupDialogsTest : public ::testing::Test {
 protected:
  // ResetAdapter comes first because it replaces the whole fake adapter and empties AdapterInfo
  // and the mode list. Enumeration then fills both again, and Open needs AdapterInfo for the
  // DeviceID it writes.
  void SetUp() override {
    ResetAdapter();
    Adapter().desktopWidth = 1600;
    ASSERT_TRUE(EnumerateAdapterModes());
    Language = "English";
    // Set again for each test because one test lowers it to 300.
    GameIdleTimeoutMs = 5000;
  }
  void TearDown() override { SetDirect3DCreator(nullptr); }

  // Reads the settings from this Config.ini and opens the main dialog on them.
  void Open(const std::string& resolutionKeys = "") {
    // The DeviceID is built from AdapterInfo, so the file names the adapter enumerated last. A
    // test that changes the fake adapter's ids has to enumerate again before it calls Open.
    dir.Write("Config.ini", "[Resolution]\r\nDeviceID=" + SetupAdapterIdText(AdapterInfo.vendorId, AdapterInfo.deviceId) +
                                "\r\n" + resolutionKeys);
    ReadSetupConfig(false);
    // Creating the dialog sends InitDialog, which fills the controls from SetupSettings, so the
    // file must have been read by then.
    shell.CreateMainDialog();
  }
  // Calls the dialog procedure directly, as a control's notification would. The handler reads the
  // control's state back, so a test sets a selection or check first and sends the command second.
  void Command(int id) { MainDialogProc(shell, shell.main, DialogMessage::Command, id); }
  void Click(int id, bool checked) {
    shell.main.check[id] = checked ? kChecked : kUnchecked;
    Command(id);
  }
  // Stores the text in the map instead of calling SetText, so the typing neither raises
  // setTextCount nor fires onTextChanged. What is counted afterwards are the handler's own writes.
  void Type(const std::string& text) {
    shell.main.text[kIdWindowWidth] = text;  // the typing itself, then its notification
    Command(kIdWindowWidth);
  }

  // dir must be declared before cwd, whose initialiser takes dir.Path(). Destruction runs in
  // reverse, so cwd is gone before the directory object is.
  TempDir dir;
  ScopedCwd cwd{dir.Path()};
  FakeShell shell;
};

TEST_F(SetupDialogsTest, OpeningShowsTheSettingsAndTheModeList) {
  dir.Write("SetUp_Vozo.ini", kLanguageFile);
  Open("Xres=1024\r\nYres=768\r\nTexRes=2\r\nFullScreen=0\r\nWinXres=1280\r\nWideWindow=1\r\n");
  FakeDialog& d = shell.main;
  // The fake adapter reports 1024x768 before 800x600, but the list shows the smaller mode first.
  // Entry 1 is therefore 1024x768, the mode in the file.
  EXPECT_EQ(d.lists[kIdModeList], (std::vector<std::string>{"800x600", "1024x768"}));
  EXPECT_EQ(d.selection[kIdModeList], 1);
  EXPECT_EQ(d.lists[kIdTexRes], (std::vector<std::string>{"Low", "Medium", "High"}));
  EXPECT_EQ(d.selection[kIdTexRes], 2);
  EXPECT_EQ(d.lists[kIdVideoCodec], (std::vector<std::string>{"WMV8", "WMV9"}));
  // The file says nothing about the codec, so this is the default, WMV9.
  EXPECT_EQ(d.selection[kIdVideoCodec], 1);
  EXPECT_EQ(d.text[1023], "Resolution:");
  EXPECT_EQ(d.text[kIdCancel], "Cancel");
  EXPECT_EQ(d.text[kIdAdapterText], "Test Adapter");
  EXPECT_EQ(d.text[kIdWindowWidth], "1280");
  // WideWindow=1 selects the 16:9 shape: 1280 * 9 / 16 = 720.
  EXPECT_EQ(d.text[kIdWindowHeight], "720");
  EXPECT_EQ(d.check[kIdFullScreen], kUnchecked);
  // FullScreen=0 enables the two window options and disables the wide-screen box, which belongs to
  // full screen.
  EXPECT_TRUE(d.enabled[kIdCenterWindow]);
  EXPECT_TRUE(d.enabled[kIdWideWindow]);
  EXPECT_FALSE(d.enabled[kIdWideScreen]);
}

TEST_F(SetupDialogsTest, WithoutLanguageFileEveryTextReadsQuestionMarks) {
  Open();
  FakeDialog& d = shell.main;
  for (int id : {1023, 1029, int{kIdFullScreen}, int{kIdAdvanced}, int{kIdDefaults}, int{kIdPlay}, int{kIdCancel}, int{kIdOk}})
    EXPECT_EQ(d.text[id], "???") << id;
  // The number of entries does not hang on the language file; only their texts do. The check for
  // an empty list keeps the inner loop from passing without having compared anything.
  for (int id : {kIdTexRes, kIdEnvMode, kIdViewDist, kIdGrass, kIdCarShadow}) {
    ASSERT_FALSE(d.lists[id].empty()) << id;
    for (const std::string& e : d.lists[id]) EXPECT_EQ(e, "???") << id;
  }
}

// A value beyond the offered entries reads as the default: the lists show
// the default selected, never an empty selection the tool would write back.
TEST_F(SetupDialogsTest, ValuesBeyondTheOfferedEntriesShowTheDefault) {
  // TexRes has three entries, so 7 is past the end and falls back to 0. EnvMode and CarShadow3D
  // fall back to 1, from below the range and from the largest int.
  Open("TexRes=7\r\nEnvMode=-1\r\nCarShadow3D=2147483647\r\n");
  EXPECT_EQ(shell.main.selection[kIdTexRes], 0);
  EXPECT_EQ(shell.main.selection[kIdEnvMode], 1);
  EXPECT_EQ(shell.main.selection[kIdCarShadow], 1);
  // The setting itself is corrected, not just the list, so a later save writes the default rather
  // than 7.
  EXPECT_EQ(SetupSettings.TexRes, 0);
}

TEST_F(SetupDialogsTest, WindowHeightFollowsWidthAndShape) {
  // The height is width * 3 / 4, or width * 9 / 16 when wide, rounded down: 1366 gives 1024 from
  // 1024.5 and 768 from 768.375. For the last row the product 2147483647 * 3 = 6442450941 does not
  // fit in 32 bits, so the calculation needs a wider type to reach 1610612735.
  const struct {
    int width;
    bool wide;
    const char* height;
  } cases[] = {{1280, false, "960"}, {1280, true, "720"}, {1366, false, "1024"}, {1366, true, "768"},
               {2147483647, false, "1610612735"}};
  for (const auto& c : cases) {
    SetupSettings.WinXres = c.width;
    SetupSettings.WideWindow = c.wide;
    FakeDialog d;
    ShowWindowedSize(d, false);
    EXPECT_EQ(d.text[kIdWindowWidth], std::to_string(c.width));
    EXPECT_EQ(d.text[kIdWindowHeight], c.height);
    FakeDialog heightOnly;
    // With true only the height is written. count() looks the width up without inserting it, so 0
    // proves that edit was never touched.
    ShowWindowedSize(heightOnly, true);
    EXPECT_EQ(heightOnly.text.count(kIdWindowWidth), 0u);
  }
}

TEST_F(SetupDialogsTest, WindowWidthEdit) {
  const struct {
    const char* stored;  // WinXres in the file
    const char* typed;
    int width;            // WinXres afterwards
    const char* shown;    // the edit afterwards
    int rewrites;         // writes of the edit by the handler
  } cases[] = {
      {"1000", "1200", 1200, "1200", 0},  // taken as typed: only the height follows
      {"1000", "1000", 1000, "1000", 0},  // the current width: nothing
      {"1000", "1601", 1600, "1600", 1},  // above the desktop: clamped and written back
      {"1000", "99999999999", 1000, "1000", 1},  // no number: the current width comes back
      {"1000", "", 1000, "1000", 1},
      {"1600", "1700", 1600, "1600", 1},  // clamped to what it already is: still written back
      {"0", "", 640, "640", 1},           // a stored 0 reads as the default, put back once
      {"-5", "", 640, "640", 1},
  };
  for (const auto& c : cases) {
    // A fresh shell drops the controls and counters of the previous row; Open then hooks up the
    // new dialog's notifications.
    shell = FakeShell{};
    Open(std::string("WinXres=") + c.stored + "\r\n");
    // Opening the dialog fills the width edit through SetText as well. Clearing the counts here
    // leaves just the writes caused by the typing.
    shell.main.setTextCount.clear();
    Type(c.typed);
    SCOPED_TRACE(std::string(c.stored) + " <- '" + c.typed + "'");
    EXPECT_EQ(SetupSettings.WinXres, c.width);
    EXPECT_EQ(shell.main.text[kIdWindowWidth], c.shown);
    // A write by the handler notifies the handler again. For 1601 the first pass stores 1600 and
    // writes it back, the nested pass finds the current width and does nothing, and the count
    // stays at 1.
    EXPECT_EQ(shell.main.setTextCount[kIdWindowWidth], c.rewrites);
    // The product is taken in long long, and the windows here are all 4:3, so 1600 shows 1200 and
    // 640 shows 480.
    EXPECT_EQ(shell.main.text[kIdWindowHeight], std::to_string(static_cast<long long>(c.width) * 3 / 4));
  }
}

TEST_F(SetupDialogsTest, ArrowCopiesTheFullScreenWidth) {
  Open("Xres=1024\r\nYres=768\r\nWinXres=640\r\n");
  // The arrow takes over Xres alone. The height then follows from the 4:3 window shape, 1024 * 3 /
  // 4 = 768.
  Command(kIdCopyWidth);
  EXPECT_EQ(SetupSettings.WinXres, 1024);
  EXPECT_EQ(shell.main.text[kIdWindowWidth], "1024");
  EXPECT_EQ(shell.main.text[kIdWindowHeight], "768");
}

TEST_F(SetupDialogsTest, FullScreenAndAntialiasResetThePresentationOptions) {
  // Touching either box resets back buffers to 1 and swap mode to 0, even when the click leaves
  // the state as it was, as in the second row. The interval becomes 1 in full screen and 0 in a
  // window. The full-screen box leaves the antialias level of 2 alone.
  const struct {
    int control;
    bool checked;
    bool windowed;
    int interval;
    int antiAlias;
  } cases[] = {
      {kIdFullScreen, true, false, 1, 2},
      {kIdFullScreen, false, true, 0, 2},
      {kIdAntiAlias, true, true, 0, 1},
      {kIdAntiAlias, false, true, 0, 0},
  };
  for (const auto& c : cases) {
    shell = FakeShell{};
    // Opened anew for each row, because the click before it has already reset the values 3, 2 and
    // 2 that the row needs to start from.
    Open("FullScreen=0\r\nAntiAlias=2\r\nUseBackBuffers=3\r\nUseSwapMode=2\r\nUseInterval=2\r\n");
    Click(c.control, c.checked);
    EXPECT_EQ(SetupSettings.Windowed, c.windowed);
    EXPECT_EQ(SetupSettings.UseBackBuffers, 1);
    EXPECT_EQ(SetupSettings.UseSwapMode, 0);
    EXPECT_EQ(SetupSettings.UseInterval, c.interval);
    EXPECT_EQ(SetupSettings.AntiAlias, c.antiAlias);
  }
  // Full screen enables the wide-screen box and disables the window options.
  EXPECT_EQ(shell.main.check[kIdAntiAlias], kUnchecked);
  // The dialog is still the one from the last row, windowed, so this click really changes the
  // mode.
  Click(kIdFullScreen, true);
  EXPECT_TRUE(shell.main.enabled[kIdWideScreen]);
  EXPECT_FALSE(shell.main.enabled[kIdCenterWindow]);
  EXPECT_FALSE(shell.main.enabled[kIdWideWindow]);
}

TEST_F(SetupDialogsTest, AntialiasOf4XShowsCheckedAndComesBackAs2X) {
  Open("AntiAlias=2\r\n");
  // One box stands for three levels. Level 2 shows as checked like level 1, so after unchecking to
  // 0 the box can only bring back 1.
  EXPECT_EQ(shell.main.check[kIdAntiAlias], kChecked);
  Click(kIdAntiAlias, false);
  EXPECT_EQ(SetupSettings.AntiAlias, 0);
  Click(kIdAntiAlias, true);
  EXPECT_EQ(SetupSettings.AntiAlias, 1);
}

TEST_F(SetupDialogsTest, ChecksListsAndTheirCommands) {
  Open();
  // Pairs each box with the bool it controls by a pointer to member, so one loop covers them all.
  // A new plain box needs just another row.
  const struct {
    int id;
    bool SetupSettingsRecord::*field;
  } checks[] = {{kIdWideScreen, &SetupSettingsRecord::WideScreen}, {kIdPlayVideos, &SetupSettingsRecord::PlayVideos},
                {kIdLogging, &SetupSettingsRecord::Logging},       {kIdQuadro, &SetupSettingsRecord::QuadroOut},
                {kIdMusic, &SetupSettingsRecord::MusicEnable},     {kIdCenterWindow, &SetupSettingsRecord::DoCenterWindow},
                {kIdSquarePixels, &SetupSettingsRecord::SquarePixels}};
  for (const auto& c : checks) {
    Click(c.id, true);
    EXPECT_TRUE(SetupSettings.*c.field) << c.id;
    // Only the exact checked state counts as checked.
    shell.main.check[c.id] = kIndeterminate;
    Command(c.id);
    EXPECT_FALSE(SetupSettings.*c.field) << c.id;
  }
  // Switching sound off also disables the two boxes that depend on it, music and quadro.
  Click(kIdSound, false);
  EXPECT_FALSE(SetupSettings.SoundEnable);
  EXPECT_FALSE(shell.main.enabled[kIdMusic]);
  EXPECT_FALSE(shell.main.enabled[kIdQuadro]);

  const struct {
    int id;
    int SetupSettingsRecord::*field;
  } lists[] = {{kIdTexRes, &SetupSettingsRecord::TexRes},
               {kIdEnvMode, &SetupSettingsRecord::EnvMode},
               {kIdViewDist, &SetupSettingsRecord::ViewDist},
               {kIdGrass, &SetupSettingsRecord::GrassDetail},
               {kIdCarShadow, &SetupSettingsRecord::CarShadow3D}};
  for (const auto& l : lists) {
    // In these lists the entry's index is the setting's value, so choosing entry 2 stores 2.
    shell.main.selection[l.id] = 2;
    Command(l.id);
    EXPECT_EQ(SetupSettings.*l.field, 2) << l.id;
    shell.main.selection[l.id] = -1;  // no selection: nothing changes
    Command(l.id);
    EXPECT_EQ(SetupSettings.*l.field, 2) << l.id;
  }
  // The codec list maps onto a bool the other way round: entry 0 sets WMV8 to true and entry 1
  // stands for WMV9.
  shell.main.selection[kIdVideoCodec] = 0;
  Command(kIdVideoCodec);
  EXPECT_TRUE(SetupSettings.WMV8);
  // Entry 1 of the ascending mode list, so both Xres and Yres change with one selection.
  shell.main.selection[kIdModeList] = 1;
  Command(kIdModeList);
  EXPECT_EQ(SetupSettings.Xres, 1024);
  EXPECT_EQ(SetupSettings.Yres, 768);
}

TEST_F(SetupDialogsTest, DefaultsButtonResetsTheDialog) {
  // Each value differs from its default, so every check below sees a real change.
  Open("Xres=1024\r\nYres=768\r\nWinXres=1200\r\nTexRes=2\r\nFullScreen=0\r\n");
  shell.main.setTextCount.clear();
  Command(kIdDefaults);
  EXPECT_EQ(shell.main.selection[kIdModeList], 0);
  EXPECT_EQ(SetupSettings.Xres, 800);
  EXPECT_EQ(shell.main.selection[kIdTexRes], 0);
  EXPECT_EQ(shell.main.check[kIdFullScreen], kChecked);
  EXPECT_EQ(shell.main.text[kIdWindowWidth], "640");
  // The reset writes the width once. That write notifies the edit handler, which finds 640 already
  // current and must not write again.
  EXPECT_EQ(shell.main.setTextCount[kIdWindowWidth], 1);
}

// The advanced dialog: every rule, as the user's choice in one list and what the others show after it.
TEST_F(SetupDialogsTest, AdvancedRules) {
  // windowed is an int so that it compares directly with the dialog state and its list index.
  // backBuffers is a count starting at 1, while the lists count from 0.
  struct Values {
    int windowed, antialias, swapMode, backBuffers, interval;
  };
  // The choice just made wins and conflicting options give way. Swap mode copy (2) chosen with 3
  // buffers and antialias 1 drops to one buffer and antialias 0, while flip (1) keeps its 3
  // buffers. Going windowed forces interval 0, and choosing interval 2 in a window leaves windowed
  // mode. Two buffers chosen with copy-vsync (3) put the swap mode back to 0.
  const struct {
    const char* what;
    Values before;
    int list;
    int index;
    Values after;
  } cases[] = {
      {"windowed with immediate interval", {0, 0, 0, 1, 1}, kIdAdvWindowed, 1, {1, 0, 0, 1, 0}},
      {"interval one while windowed", {1, 0, 0, 1, 0}, kIdAdvInterval, 2, {0, 0, 0, 1, 2}},
      {"4X with flip", {0, 0, 1, 1, 1}, kIdAdvAntiAlias, 2, {0, 2, 0, 1, 1}},
      {"copy with 3 buffers and antialias", {0, 1, 0, 3, 1}, kIdAdvSwapMode, 2, {0, 0, 2, 1, 1}},
      {"2 buffers with copy-vsync", {0, 0, 3, 1, 1}, kIdAdvBackBuffers, 1, {0, 0, 0, 2, 1}},
      {"flip keeps 3 buffers", {0, 0, 0, 3, 1}, kIdAdvSwapMode, 1, {0, 0, 1, 3, 1}},
      {"the selected entry again", {1, 2, 0, 1, 0}, kIdAdvAntiAlias, 2, {1, 2, 0, 1, 0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // InitDialog copies SetupSettings into AdvancedDialogState, so the starting values must be in
    // place before it is sent.
    SetupSettings.Windowed = c.before.windowed != 0;
    SetupSettings.AntiAlias = c.before.antialias;
    SetupSettings.UseSwapMode = c.before.swapMode;
    SetupSettings.UseBackBuffers = c.before.backBuffers;
    SetupSettings.UseInterval = c.before.interval;
    FakeDialog d;
    AdvancedDialogProc(d, DialogMessage::InitDialog, 0);
    // The selection changes before the command is sent, since the handler reads the new choice
    // from the list.
    d.selection[c.list] = c.index;
    AdvancedDialogProc(d, DialogMessage::Command, c.list);
    const AdvancedDialogStateRecord& a = AdvancedDialogState;
    EXPECT_EQ(a.windowed, c.after.windowed);
    EXPECT_EQ(a.antialias, c.after.antialias);
    EXPECT_EQ(a.swapMode, c.after.swapMode);
    EXPECT_EQ(a.backBuffers, c.after.backBuffers);
    EXPECT_EQ(a.interval, c.after.interval);
    // What the lists show is the state.
    EXPECT_EQ(d.selection[kIdAdvWindowed], a.windowed);
    EXPECT_EQ(d.selection[kIdAdvAntiAlias], a.antialias);
    EXPECT_EQ(d.selection[kIdAdvSwapMode], a.swapMode);
    // Entry 0 means one buffer, so a count of 3 shows as index 2.
    EXPECT_EQ(d.selection[kIdAdvBackBuffers], a.backBuffers - 1);
    EXPECT_EQ(d.selection[kIdAdvInterval], a.interval);
  }
}

TEST_F(SetupDialogsTest, AdvancedDialogOkCancelAndDefault) {
  // The ids have to be enumerated before the dialog can show them. The device id 0x5a checks the
  // padding to four digits, 0x005a.
  Adapter().vendor = 0x1002;
  Adapter().device = 0x5a;
  ASSERT_TRUE(EnumerateAdapterModes());
  Open("FullScreen=1\r\nAntiAlias=1\r\nAnisotropicFilter=2\r\n");
  // Runs inside RunAdvancedDialog, after InitDialog has filled the lists, and plays the user's
  // part up to the closing button.
  shell.inAdvanced = [](FakeDialog& d) {
    EXPECT_EQ(d.text[kIdAdvIds], "VendorID: 0x1002 / DeviceID: 0x005a");
    EXPECT_EQ(d.lists[kIdAdvSwapMode].size(), 4u);
    d.selection[kIdAdvWindowed] = 1;
    AdvancedDialogProc(d, DialogMessage::Command, kIdAdvWindowed);
    AdvancedDialogProc(d, DialogMessage::Command, kIdCancel);
  };
  shell.main.check[kIdFullScreen] = kUnchecked;  // something for the refresh to put right
  Command(kIdAdvanced);
  EXPECT_EQ(shell.questions, 1);
  EXPECT_EQ(shell.lastQuestion, "???");  // no language file
  EXPECT_EQ(shell.advancedRuns, 1);
  // Choices in the advanced dialog stay in AdvancedDialogState until OK, so Cancel drops the
  // windowed choice made above.
  EXPECT_FALSE(SetupSettings.Windowed);
  EXPECT_EQ(shell.main.check[kIdFullScreen], kChecked);  // refreshed after Cancel too

  // Default first undoes the windowed choice, giving windowed 0 and interval 1 while anisotropic
  // reads 2 as in the file. The choices made after it are the ones OK carries over.
  shell.inAdvanced = [](FakeDialog& d) {
    d.selection[kIdAdvWindowed] = 1;
    AdvancedDialogProc(d, DialogMessage::Command, kIdAdvWindowed);
    AdvancedDialogProc(d, DialogMessage::Command, kIdAdvDefault);
    EXPECT_EQ(AdvancedDialogState.windowed, 0);
    EXPECT_EQ(AdvancedDialogState.interval, 1);
    EXPECT_EQ(AdvancedDialogState.anisotropic, 2);
    d.selection[kIdAdvWindowed] = 1;
    AdvancedDialogProc(d, DialogMessage::Command, kIdAdvWindowed);
    d.selection[kIdAdvAnisotropic] = 0;
    AdvancedDialogProc(d, DialogMessage::Command, kIdAdvAnisotropic);
    AdvancedDialogProc(d, DialogMessage::Command, kIdOk);
    // A FakeDialog starts with endResult -1, so 1 shows that OK really ended the dialog.
    // RunAdvancedDialog returns this value to the main dialog.
    EXPECT_EQ(d.endResult, 1);
  };
  Command(kIdAdvanced);
  EXPECT_TRUE(SetupSettings.Windowed);
  EXPECT_EQ(SetupSettings.AntiAlias, 0);
  // Follows from going windowed, which forces the interval to 0; nobody chose it in the list.
  EXPECT_EQ(SetupSettings.UseInterval, 0);
  EXPECT_EQ(SetupSettings.AnisotropicFilter, 0);
  EXPECT_EQ(shell.main.check[kIdFullScreen], kUnchecked);

  shell.answer = false;  // Cancel to the question opens nothing
  Command(kIdAdvanced);
  EXPECT_EQ(shell.advancedRuns, 2);
}

TEST_F(SetupDialogsTest, AdvancedQuestionIsLocalisedWithLineBreaks) {
  dir.Write("SetUp_Vozo.ini", kLanguageFile);
  Open();
  // Refusing the question keeps the advanced dialog closed, as the text and caption are all this
  // test looks at.
  shell.answer = false;
  Command(kIdAdvanced);
  EXPECT_EQ(shell.lastQuestion, "Line one\nLine two");
  EXPECT_EQ(shell.lastQuestionCaption, "Careful");
}

TEST_F(SetupDialogsTest, LeavingTheMainDialog) {
  Open("Xres=1024\r\nYres=768\r\n");
  // Kept as a whole so that Cancel can be shown to leave every byte of the file alone.
  const std::string before = dir.Read("Config.ini");
  // Changes SetupSettings in memory; the file is written by OK or Play.
  Click(kIdFullScreen, false);
  Command(kIdCancel);
  EXPECT_EQ(shell.main.closePosted, 1);
  EXPECT_EQ(dir.Read("Config.ini"), before);
  // PostClose in the fake only counts, so the Close message is sent by hand. It is this message,
  // not the button, that ends the program through PostQuit.
  EXPECT_EQ(MainDialogProc(shell, shell.main, DialogMessage::Close, 0), 1);
  EXPECT_TRUE(shell.quit);

  // The fake dialog still works after Close, and the unsaved full-screen change is still in
  // SetupSettings, so OK now writes FullScreen=0.
  Command(kIdOk);
  EXPECT_EQ(shell.main.closePosted, 2);
  EXPECT_NE(dir.Read("Config.ini").find("FullScreen=0\r\n"), std::string::npos);
}

// Writes a bash script under the game's file name into the temporary directory, which is also the
// current one. It needs the execute bit to be startable as a program.
void WriteStandInGame(const TempDir& dir, const std::string& body) {
  const std::string path = dir.Write("m42_pc", "#!/bin/bash\n" + body);
  ::chmod(path.c_str(), 0755);
}

TEST_F(SetupDialogsTest, PlayWritesTheFileThenStartsTheGame) {
  Open("Xres=800\r\nYres=600\r\n");
  // The stand-in game keeps what it found, then waits for input.
  WriteStandInGame(dir, "cp Config.ini seen.ini\nprintf x >&\"$M42_IDLE_FD\"\n");
  // The file on disk still says 800 here. The script copies Config.ini when it starts, so finding
  // 1024 in seen.ini proves the settings were saved before the launch. Its one byte to the
  // descriptor in M42_IDLE_FD is the signal that the game has become idle.
  shell.main.selection[kIdModeList] = 1;
  Command(kIdModeList);
  Command(kIdPlay);
  // The script is a separate process, so its copy is polled for, up to five seconds.
  EXPECT_TRUE(testsupport::WaitFor([&] { return std::filesystem::exists(dir.Path() + "/seen.ini"); }, 5000));
  EXPECT_NE(dir.Read("seen.ini").find("Xres=1024\r\n"), std::string::npos);
  EXPECT_TRUE(shell.messages.empty());
  EXPECT_EQ(shell.main.closePosted, 1);
}

TEST_F(SetupDialogsTest, AFailedWriteKeepsTheGameFromStarting) {
  Open();
  WriteStandInGame(dir, "touch started\n");
  // A directory of the same name makes opening the file for writing fail whatever rights the test
  // runs with. The file has to go first, or the directory could not be created.
  std::filesystem::remove(dir.Path() + "/Config.ini");
  std::filesystem::create_directory(dir.Path() + "/Config.ini");
  for (int button : {kIdPlay, kIdOk}) {
    shell.messages.clear();
    Command(button);
    ASSERT_EQ(shell.messages.size(), 1u);
    // rfind from position 0 compares just the start of the string. FakeShell stores messages as
    // caption, colon, text, so this checks the caption.
    EXPECT_EQ(shell.messages[0].rfind("Error: ", 0), 0u) << shell.messages[0];
    // The dialog stays open after a failed save, so the user's choices are not lost.
    EXPECT_EQ(shell.main.closePosted, 0);
  }
  // That something did not start can only be seen after giving it time to do so.
  testsupport::SleepMs(200);
  EXPECT_FALSE(std::filesystem::exists(dir.Path() + "/started"));
}

TEST_F(SetupDialogsTest, AGameThatCannotStartIsReportedAndAGameThatNeverIdlesIsNotWaitedForEver) {
  Open();
  // The settings are saved, so the dialog still closes after reporting that the game could not be
  // started.
  Command(kIdPlay);  // no game beside the test
  ASSERT_EQ(shell.messages.size(), 1u);
  EXPECT_EQ(shell.main.closePosted, 1);

  // This script never signals idle and outlives the 300 ms limit set below. Running into the limit
  // is no error: there is no message and the dialog closes as usual.
  WriteStandInGame(dir, "sleep 1\n");
  GameIdleTimeoutMs = 300;
  shell.messages.clear();
  Command(kIdPlay);
  EXPECT_TRUE(shell.messages.empty());
  EXPECT_EQ(shell.main.closePosted, 2);
}

TEST_F(SetupDialogsTest, PickLanguage) {
  const struct {
    const char* file;  // null: no file
    const char* lang;
    const char* expected;
  } cases[] = {
      {"[Debug]\r\nLanguage=Francais\r\n", "de_DE.UTF-8", "Francais"},
      {nullptr, "de_DE.UTF-8", "Deutsch"},
      {nullptr, "en_GB.UTF-8", "English"},
      {nullptr, "fr_FR", "English"},
      {"[Debug]\r\nLanguage=???\r\n", "de_AT", "Deutsch"},
      {"[Debug]\r\nlanguage=Deutsch\r\n", "en_US", "Deutsch"},
  };
  const char* saved = std::getenv("LANG");
  // Copied because the pointer from getenv may no longer be valid once the environment is changed.
  // LC_ALL and LC_MESSAGES are cleared next since they take precedence over LANG by POSIX rules.
  const std::string savedLang = saved ? saved : "";
  ::unsetenv("LC_ALL");
  ::unsetenv("LC_MESSAGES");
  for (const auto& c : cases) {
    // The file of an earlier row would otherwise answer for a row that has none.
    std::filesystem::remove(dir.Path() + "/SetUp_Vozo.ini");
    if (c.file) dir.Write("SetUp_Vozo.ini", c.file);
    ::setenv("LANG", c.lang, 1);
    PickLanguage();
    EXPECT_EQ(Language, c.expected) << (c.file ? c.file : "(no file)") << " " << c.lang;
  }
  if (saved) ::setenv("LANG", savedLang.c_str(), 1);
  else ::unsetenv("LANG");
}

TEST_F(SetupDialogsTest, ProgramFlow) {
  FakeShell ok;
  EXPECT_EQ(SetupMain(ok), 0);
  EXPECT_TRUE(ok.created);
  EXPECT_TRUE(ok.looped);
  EXPECT_TRUE(ok.messages.empty());

  // Makes the capability query fail. The program then reports one message and stops before
  // creating the dialog, yet still returns 0.
  Adapter().failCaps = true;
  FakeShell failing;
  EXPECT_EQ(SetupMain(failing), 0);
  EXPECT_FALSE(failing.created);
  ASSERT_EQ(failing.messages.size(), 1u);
  EXPECT_EQ(failing.messages[0], "Error: Unable to access\nDirect3D Caps");
  // Holds for both runs: going through the program without pressing a saving button creates no
  // file.
  EXPECT_FALSE(std::filesystem::exists(dir.Path() + "/Config.ini"));
}

}  // namespace

// The square-pixels box reads its text from the language file like the
// others; a file without its key leaves the box's own label.
TEST_F(SetupDialogsTest, SquarePixelsIsLocalisedWhenTheFileHasItsKey) {
  // The key exists under [Deutsch] and is absent under [English], so the same file serves both
  // halves of the test.
  dir.Write("SetUp_Vozo.ini", std::string("[Deutsch]\r\nIDC_SQUAREPIX1=Quadratische Pixel\r\n") + kLanguageFile);
  Language = "Deutsch";
  // Stands for the label the box brings along. It is set before the dialog opens so that
  // InitDialog has something to replace or keep.
  shell.main.text[kIdSquarePixels] = "Square pixels";
  Open();
  EXPECT_EQ(shell.main.text[kIdSquarePixels], "Quadratische Pixel");
  Language = "English";
  FakeShell other;
  other.main.text[kIdSquarePixels] = "Square pixels";
  ReadSetupConfig(false);
  other.CreateMainDialog();
  EXPECT_EQ(other.main.text[kIdSquarePixels], "Square pixels");
}
