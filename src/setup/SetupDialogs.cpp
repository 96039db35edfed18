/*
 * Drives the setup tool: it picks a language, lists the display modes, loads the settings and lets
 * two dialogs edit them until the message loop ends. Control events arrive through MainDialogProc
 * and AdvancedDialogProc, whose command handlers change values and push what follows from them
 * back to the controls. The main dialog edits the shared SetupSettings directly, while the
 * advanced one edits a working copy in AdvancedDialogState that its OK copies over. Config.ini is
 * written by the main dialog's OK and Play alone, so leaving by Cancel writes nothing.
 */
#include "setup/SetupDialogs.h"

#include "platform/Path.h"
#include "platform/Process.h"
#include "platform/Profile.h"
#include "platform/System.h"
#include "setup/SetupSettings.h"

#include <cstdint>
#include <cstdio>

std::string Language = "English";
AdvancedDialogStateRecord AdvancedDialogState;
// One minute. When it runs out the start still counts as a success, because StartGameProgram
// ignores the result of the wait.
DWORD GameIdleTimeoutMs = 60000;

namespace {

// Set while the width handler writes its own edit: the change notification that writing causes
// must not run the handler again (a width of 0 would rewrite "0" for ever).
bool gRewritingWidth = false;

struct LocalisedControl {
  int id;
  const char* key;
};

// The bare numbers are labels that nothing but the translation touches. The keys skip IDC_STATIC4,
// so a key cannot be worked out from its id.
const LocalisedControl kLocalisedControls[] = {
    {1023, "IDC_STATIC1"},       {1024, "IDC_STATIC2"},     {1025, "IDC_STATIC3"},
    {1026, "IDC_STATIC5"},       {1027, "IDC_STATIC6"},     {1028, "IDC_STATIC7"},
    {1029, "IDC_STATIC8"},       {kIdFullScreen, "IDC_FULLSCREEN1"}, {kIdWideScreen, "IDC_WIDESCREEN1"},
    {kIdAntiAlias, "IDC_ANTIALIAS1"}, {kIdPlayVideos, "IDC_PLAYVIDEOS1"}, {kIdCenterWindow, "IDC_CENTERW1"},
    {kIdWideWindow, "IDC_WIDEWINDOW1"}, {kIdAdvanced, "IDC_PROFI1"}, {kIdSound, "IDC_DOSOUND1"},
    {kIdQuadro, "IDC_DOQUADRO1"}, {kIdMusic, "IDC_DOMUSIC1"},   {kIdDefaults, "IDC_RESET1"},
    {kIdPlay, "IDC_PLAY1"},       {kIdCancel, "IDCANCEL"},     {kIdOk, "IDOK"},
};

// count says how many of the four key slots are filled; the slots after it are null and must not
// be looked up.
struct LocalisedList {
  int id;
  const char* keys[4];
  int count;
};

// The position of a key is the stored setting: MainCommand saves the selected index, so choosing
// "GrassMed" stores 2. Reordering keys changes what existing files mean, and a longer list also
// needs its range in SetupSettings.cpp widened, or CheckRanges puts the new value back to the
// default.
const LocalisedList kLocalisedLists[] = {
    {kIdTexRes, {"TexResLow", "TexResMed", "TexResHigh"}, 3},
    {kIdEnvMode, {"EnvMap0", "EnvMap1", "EnvMap2", "EnvMap3"}, 4},
    {kIdViewDist, {"ViewDistVLow", "ViewDistLow", "ViewDistMed", "ViewDistHigh"}, 4},
    {kIdGrass, {"GrassOff", "GrassLow", "GrassMed"}, 3},
    {kIdCarShadow, {"CarShadow3DOff", "CarShadow3DPlayer", "CarShadow3DKI"}, 3},
};

// An indeterminate box counts as unchecked.
bool IsChecked(DialogControls& d, int id) { return d.GetCheck(id) == kChecked; }

// The edit's number as an unsigned 32-bit value; 0 when it holds anything but digits (blanks
// around them aside) or a number too large, as the dialog's integer reader does.
std::uint32_t ReadUnsigned(const std::string& text) {
  // b and e close in on the text between the blanks; if they meet, the edit is empty or all blanks
  // and reads as 0.
  size_t b = 0, e = text.size();
  while (b < e && (text[b] == ' ' || text[b] == '\t')) ++b;
  while (e > b && (text[e - 1] == ' ' || text[e - 1] == '\t')) --e;
  if (b == e) return 0;
  std::uint64_t v = 0;
  for (size_t i = b; i < e; ++i) {
    if (text[i] < '0' || text[i] > '9') return 0;
    v = v * 10 + static_cast<std::uint64_t>(text[i] - '0');
    // Checking after every digit keeps v small enough that the next step cannot overflow 64 bits:
    // 4294967295 passes, 4294967296 gives 0.
    if (v > UINT32_MAX) return 0;
  }
  return static_cast<std::uint32_t>(v);
}

void SelectMode(DialogControls& d) { d.SelectListEntry(kIdModeList, DisplayModeList.selected); }

// Centring and the wide window matter only in a window, the wide screen only in full screen, so
// one group is enabled exactly when the other is not.
void EnableWindowOptions(DialogControls& d) {
  const bool w = SetupSettings.Windowed;
  d.Enable(kIdCenterWindow, w);
  d.Enable(kIdWideWindow, w);
  d.Enable(kIdWideScreen, !w);
}

// Stores the width while the user is still typing. With a desktop 1920 wide, typing 1280 stores
// 1280 and updates the height alone, so the text under the cursor is left as it is; typing 2500
// stores 1920 and rewrites the edit; an empty or unreadable edit gets the last stored width back.
void WindowWidthChanged(DialogControls& d) {
  if (gRewritingWidth) return;
  const std::uint32_t typed = ReadUnsigned(d.GetText(kIdWindowWidth));
  gRewritingWidth = true;
  if (typed == 0) {
    ShowWindowedSize(d, false);
  } else {
    const bool clamped = typed > AdapterInfo.desktopWidth;
    const std::uint32_t m = clamped ? AdapterInfo.desktopWidth : typed;
    // A clamped width is shown even if WinXres already equals the desktop width, since the edit
    // still holds the larger number. The comparison is made in 64 bits so that signed and unsigned
    // values do not mix.
    if (clamped || static_cast<std::int64_t>(m) != SetupSettings.WinXres) {
      SetupSettings.WinXres = static_cast<int>(m);
      ShowWindowedSize(d, !clamped);
    }
  }
  gRewritingWidth = false;
}

void AskForAdvancedDialog(SetupShell& shell, DialogControls& d) {
  const std::string caption = ReadLocalisedText("ProfiMsgT", 64);
  std::string text = ReadLocalisedText("ProfiMsg", 512);
  // A value in the language file is a single line, so '@' marks where the message breaks.
  for (char& c : text)
    if (c == '@') c = '\n';
  if (!shell.AskOkCancel(d, text, caption)) return;
  shell.RunAdvancedDialog(d);
  // The advanced OK can change Windowed and AntiAlias, which have boxes in the main dialog too.
  // After its Cancel this shows the same values again.
  RefreshMainDialog(d);
}

// OK and "Play !": a file that could not be written would make the game start this tool again (it
// finds no or a foreign DeviceID), so the user is told and the dialog stays open.
bool SaveOrReport(SetupShell& shell, DialogControls& d) {
  if (WriteSetupConfig()) return true;
  char text[600];
  const std::string message =
      ReadLocalisedText("WriteErrorMsg", 256, "Config.ini could not be written; the game is not started.");
  std::snprintf(text, sizeof text, "%s\n%s", message.c_str(), SetupFilePath("Config.ini").c_str());
  shell.ShowMessage(&d, text, "Error");
  return false;
}

// Each control's event changes SetupSettings at once, in memory; the file follows only when
// SaveOrReport runs.
void MainCommand(SetupShell& shell, DialogControls& d, int id) {
  SetupSettingsRecord& s = SetupSettings;
  switch (id) {
    case kIdOk:
      if (SaveOrReport(shell, d)) d.PostClose();
      break;
    case kIdCancel:
      d.PostClose();
      break;
    case kIdPlay:
      // The settings are saved before the game is started, because it reads them from Config.ini.
      // A failed save keeps the dialog open, whereas after a failed start it closes once the
      // message is dismissed.
      if (!SaveOrReport(shell, d)) break;
      if (!StartGameProgram())
        shell.ShowMessage(&d, ReadLocalisedText("StartErrorMsg", 256, "The game program could not be started."),
                          "Error");
      d.PostClose();
      break;
    case kIdDefaults:
      // True leaves the file unread, so the built-in values return in memory and the old ones stay
      // on disk until OK or Play.
      ReadSetupConfig(true);
      RefreshMainDialog(d);
      SelectMode(d);
      ShowWindowedSize(d, false);
      break;
    case kIdModeList: {
      const int sel = d.ListSelection(id);
      if (sel < 0 || sel >= DisplayModeList.count) break;
      const DisplayModeEntry& e = DisplayModeList.entries[sel];
      s.Xres = static_cast<int>(e.width);
      s.Yres = static_cast<int>(e.height);
      s.ColorMode = static_cast<int>(e.format);
      break;
    }
    case kIdFullScreen:
      s.Windowed = !IsChecked(d, id);
      // Must follow the assignment to Windowed, from which the interval is chosen.
      ResetPresentationOptions();
      EnableWindowOptions(d);
      break;
    case kIdTexRes:
    case kIdEnvMode:
    case kIdViewDist:
    case kIdGrass:
    case kIdCarShadow: {
      const int sel = d.ListSelection(id);
      if (sel < 0) break;
      // The case labels admit just these five ids, so the last branch can only be the car shadow
      // list.
      int& field = id == kIdTexRes    ? s.TexRes
                   : id == kIdEnvMode ? s.EnvMode
                   : id == kIdViewDist ? s.ViewDist
                   : id == kIdGrass    ? s.GrassDetail
                                       : s.CarShadow3D;
      field = sel;
      break;
    }
    case kIdWideScreen: s.WideScreen = IsChecked(d, id); break;
    case kIdPlayVideos: s.PlayVideos = IsChecked(d, id); break;
    case kIdAntiAlias:
      // The box knows on and off only: ticking it stores 1, the "2X" entry of the advanced list,
      // and "4X" can be chosen only there. The reset after it returns the swap mode to 0, the one
      // mode that goes with antialiasing.
      s.AntiAlias = IsChecked(d, id) ? 1 : 0;
      ResetPresentationOptions();
      break;
    case kIdLogging: s.Logging = IsChecked(d, id); break;
    case kIdWideWindow:
      s.WideWindow = IsChecked(d, id);
      ShowWindowedSize(d, true);
      break;
    case kIdWindowWidth: WindowWidthChanged(d); break;
    case kIdCopyWidth:
      s.WinXres = s.Xres;
      ShowWindowedSize(d, false);
      break;
    case kIdQuadro: s.QuadroOut = IsChecked(d, id); break;
    case kIdSound:
      s.SoundEnable = IsChecked(d, id);
      // Without sound the two boxes are greyed but keep their values, which apply again when sound
      // is switched back on.
      d.Enable(kIdMusic, s.SoundEnable);
      d.Enable(kIdQuadro, s.SoundEnable);
      break;
    case kIdMusic: s.MusicEnable = IsChecked(d, id); break;
    case kIdCenterWindow: s.DoCenterWindow = IsChecked(d, id); break;
    case kIdSquarePixels: s.SquarePixels = IsChecked(d, id); break;
    case kIdAdvanced: AskForAdvancedDialog(shell, d); break;
    case kIdVideoCodec: {
      const int sel = d.ListSelection(id);
      if (sel < 0) break;
      s.WMV8 = sel == 0;
      break;
    }
    default: break;
  }
}

// A list of the advanced dialog: its value from the selection (-1 when there is none).
int AdvancedListValue(DialogControls& d, int id) {
  const int sel = d.ListSelection(id);
  if (sel < 0) return -1;
  // The back buffer list starts at "1", so its entry 0 means one buffer; in the other lists the
  // index is the value.
  return id == kIdAdvBackBuffers ? sel + 1 : sel;
}

// Changes the working copy and then settles conflicts, with the value just chosen winning and the
// other giving way. The rules are that antialiasing needs swap mode 0, swap modes 2 and 3 allow
// one back buffer, and a window needs interval 0.
void AdvancedCommand(DialogControls& d, int id) {
  AdvancedDialogStateRecord& a = AdvancedDialogState;
  int* field = nullptr;
  switch (id) {
    case kIdAdvWindowed: field = &a.windowed; break;
    case kIdAdvAntiAlias: field = &a.antialias; break;
    case kIdAdvSwapMode: field = &a.swapMode; break;
    case kIdAdvBackBuffers: field = &a.backBuffers; break;
    case kIdAdvInterval: field = &a.interval; break;
    case kIdAdvAnisotropic: field = &a.anisotropic; break;
    case kIdAdvDefault:
      a.antialias = 0;
      a.windowed = 0;
      a.backBuffers = 1;
      a.swapMode = 0;
      a.interval = 1;
      RefreshAdvancedDialog(d);
      return;
    case kIdOk: {
      // The only place where the working copy reaches SetupSettings. The file is not written here
      // but by the main dialog's OK or Play.
      SetupSettingsRecord& s = SetupSettings;
      s.Windowed = a.windowed != 0;
      s.AntiAlias = a.antialias;
      s.UseBackBuffers = a.backBuffers;
      s.UseSwapMode = a.swapMode;
      s.UseInterval = a.interval;
      s.AnisotropicFilter = a.anisotropic;
      d.EndDialog(1);
      return;
    }
    case kIdCancel: d.EndDialog(0); return;
    default: return;
  }
  // Only the six list ids get this far, so field is set.
  const int v = AdvancedListValue(d, id);
  if (v < 0 || v == *field) return;
  *field = v;
  bool changed = false;
  switch (id) {
    case kIdAdvWindowed:
      if (a.windowed != 0 && a.interval != 0) a.interval = 0, changed = true;
      break;
    case kIdAdvAntiAlias:
      if (a.antialias != 0 && a.swapMode != 0) a.swapMode = 0, changed = true;
      break;
    case kIdAdvSwapMode:
      if (a.antialias != 0 && a.swapMode != 0) a.antialias = 0, changed = true;
      // Choosing SWAP_COPY (2) with three back buffers leaves one. In the back buffer case below
      // the same conflict is settled the other way: choosing three buffers under SWAP_COPY returns
      // the swap mode to 0.
      if (a.swapMode >= 2 && a.backBuffers > 1) a.backBuffers = 1, changed = true;
      break;
    case kIdAdvBackBuffers:
      if (a.swapMode >= 2 && a.backBuffers > 1) a.swapMode = 0, changed = true;
      break;
    case kIdAdvInterval:
      if (a.windowed != 0 && a.interval != 0) a.windowed = 0, changed = true;
      break;
    default: break;
  }
  // The list the user changed already shows its value; the others need a refresh only if a rule
  // moved one of them.
  if (changed) RefreshAdvancedDialog(d);
}

}  // namespace

// The file is looked up on every call, so a change of Language takes effect with the next text.
std::string ReadLocalisedText(const char* key, DWORD size, const char* fallback) {
  std::string buffer(size ? size : 1, '\0');
  const std::string path = SetupFilePath("SetUp_Vozo.ini");
  const DWORD n = GetPrivateProfileStringA(Language.c_str(), key, fallback, buffer.data(), size, path.c_str());
  // The call returns the number of characters copied without the terminator, so this cuts off the
  // unused zero bytes.
  buffer.resize(n);
  return buffer;
}

// A Language key in the Debug section overrides the system. The lower ten bits of a language id
// are the primary language, and 7 is German: 0x0407 (Germany) and 0x0C07 (Austria) both give
// "Deutsch".
void PickLanguage() {
  char text[256];
  const std::string path = SetupFilePath("SetUp_Vozo.ini");
  GetPrivateProfileStringA("Debug", "Language", "???", text, sizeof text, path.c_str());
  if (plat::EqualsNoCase(text, "???"))
    Language = (GetUserDefaultLangID() & 0x3FF) == 7 ? "Deutsch" : "English";
  else
    Language = text;
}

void LocaliseMainDialog(DialogControls& d) {
  for (const LocalisedControl& c : kLocalisedControls) d.SetText(c.id, ReadLocalisedText(c.key, 256));
  // The square-pixels box came later than the other texts: a language file
  // without its key keeps the box's own English label instead of a blank one.
  const std::string squarePixels = ReadLocalisedText("IDC_SQUAREPIX1", 256, "");
  if (!squarePixels.empty()) d.SetText(kIdSquarePixels, squarePixels);
}

// Shows the boxes and option lists. The mode list and the window size are left out, so a caller
// that changes them must also call SelectMode and ShowWindowedSize.
void RefreshMainDialog(DialogControls& d) {
  const SetupSettingsRecord& s = SetupSettings;
  d.SetCheck(kIdFullScreen, !s.Windowed);
  d.SetCheck(kIdCenterWindow, s.DoCenterWindow);
  d.SetCheck(kIdSquarePixels, s.SquarePixels);
  d.SetCheck(kIdWideScreen, s.WideScreen);
  d.SetCheck(kIdWideWindow, s.WideWindow);
  d.SetCheck(kIdPlayVideos, s.PlayVideos);
  d.SetCheck(kIdAntiAlias, s.AntiAlias != 0);
  d.SetCheck(kIdLogging, s.Logging);
  d.SetCheck(kIdSound, s.SoundEnable);
  d.SetCheck(kIdMusic, s.MusicEnable);
  d.SetCheck(kIdQuadro, s.QuadroOut);
  EnableWindowOptions(d);
  d.Enable(kIdMusic, s.SoundEnable);
  d.Enable(kIdQuadro, s.SoundEnable);
  // A value from the file beyond the offered entries (its meaning is the game's) shows no selection.
  d.SelectListEntry(kIdTexRes, s.TexRes);
  d.SelectListEntry(kIdEnvMode, s.EnvMode);
  d.SelectListEntry(kIdViewDist, s.ViewDist);
  d.SelectListEntry(kIdGrass, s.GrassDetail);
  d.SelectListEntry(kIdCarShadow, s.CarShadow3D);
  d.SelectListEntry(kIdVideoCodec, s.WMV8 ? 0 : 1);
}

// Also derives WinYres, so it must run after every change of WinXres or WideWindow: a width of
// 1024 gives 768, or 576 when wide, with fractions dropped. heightOnly leaves the width edit
// alone, as is needed while the user types in it.
void ShowWindowedSize(DialogControls& d, bool heightOnly) {
  SetupSettingsRecord& s = SetupSettings;
  const std::int64_t w = s.WinXres;
  s.WinYres = static_cast<int>(s.WideWindow ? w * 9 / 16 : w * 3 / 4);
  if (!heightOnly) d.SetText(kIdWindowWidth, std::to_string(s.WinXres));
  d.SetText(kIdWindowHeight, std::to_string(s.WinYres));
}

// Keeps the rules AdvancedCommand enforces: interval 0 in a window, and swap mode 0, which suits
// any antialiasing or buffer count.
void ResetPresentationOptions() {
  SetupSettingsRecord& s = SetupSettings;
  s.UseBackBuffers = 1;
  s.UseSwapMode = 0;
  s.UseInterval = s.Windowed ? 0 : 1;
}

void RefreshAdvancedDialog(DialogControls& d) {
  const AdvancedDialogStateRecord& a = AdvancedDialogState;
  d.SelectListEntry(kIdAdvWindowed, a.windowed);
  d.SelectListEntry(kIdAdvAntiAlias, a.antialias);
  d.SelectListEntry(kIdAdvSwapMode, a.swapMode);
  // Undoes the offset of AdvancedListValue: one buffer is entry 0.
  d.SelectListEntry(kIdAdvBackBuffers, a.backBuffers - 1);
  d.SelectListEntry(kIdAdvInterval, a.interval);
  d.SelectListEntry(kIdAdvAnisotropic, a.anisotropic);
}

int MainDialogProc(SetupShell& shell, DialogControls& d, DialogMessage message, int id) {
  switch (message) {
    case DialogMessage::InitDialog: {
      LocaliseMainDialog(d);
      // Entries go in the order of DisplayModeList, because MainCommand uses the selected index to
      // look the mode up there.
      for (int i = 0; i < DisplayModeList.count; ++i) {
        char text[32];
        std::snprintf(text, sizeof text, "%ix%i", static_cast<int>(DisplayModeList.entries[i].width),
                      static_cast<int>(DisplayModeList.entries[i].height));
        d.AddListEntry(kIdModeList, text);
      }
      SelectMode(d);
      // The lists must be filled before RefreshMainDialog, which selects entries in them.
      for (const LocalisedList& l : kLocalisedLists)
        for (int i = 0; i < l.count; ++i) d.AddListEntry(l.id, ReadLocalisedText(l.keys[i], 64));
      d.AddListEntry(kIdVideoCodec, "WMV8");
      d.AddListEntry(kIdVideoCodec, "WMV9");
      ShowWindowedSize(d, false);
      RefreshMainDialog(d);
      d.SetText(kIdAdapterText, AdapterInfo.description);
      return 0;
    }
    case DialogMessage::Command:
      MainCommand(shell, d, id);
      return 0;
    // OK, Cancel and Play get here too, through PostClose; quitting ends the message loop in
    // SetupMain.
    case DialogMessage::Close:
      shell.PostQuit();
      return 1;
  }
  return 0;
}

int AdvancedDialogProc(DialogControls& d, DialogMessage message, int id) {
  switch (message) {
    case DialogMessage::InitDialog: {
      const SetupSettingsRecord& s = SetupSettings;
      // A fresh copy at each opening, so edits dropped by Cancel do not come back. The values are
      // matched by position and must follow the order of the record's fields.
      AdvancedDialogState = AdvancedDialogStateRecord{s.Windowed ? 1 : 0, s.AntiAlias,      s.UseSwapMode,
                                                      s.UseBackBuffers,   s.UseInterval, s.AnisotropicFilter};
      // As in the main dialog, the entry's index is the stored value, except for the back buffers.
      static const struct {
        int id;
        const char* entries[4];
        int count;
      } kLists[] = {{kIdAdvWindowed, {"FALSE", "TRUE"}, 2},
                    {kIdAdvAntiAlias, {"OFF", "2X", "4X"}, 3},
                    {kIdAdvSwapMode, {"SWAP_DISCARD", "SWAP_FLIP", "SWAP_COPY", "SWAP_COPY_VSYNC"}, 4},
                    {kIdAdvBackBuffers, {"1", "2", "3"}, 3},
                    {kIdAdvInterval, {"INTERVAL_DEFAULT", "INTERVAL_IMMEDIATE", "INTERVAL_ONE"}, 3},
                    {kIdAdvAnisotropic, {"OFF", "DYNAMIC", "FULL"}, 3}};
      for (const auto& l : kLists)
        for (int i = 0; i < l.count; ++i) d.AddListEntry(l.id, l.entries[i]);
      char ids[64];
      std::snprintf(ids, sizeof ids, "VendorID: 0x%04x / DeviceID: 0x%04x", static_cast<unsigned>(AdapterInfo.vendorId),
                    static_cast<unsigned>(AdapterInfo.deviceId));
      d.SetText(kIdAdvIds, ids);
      RefreshAdvancedDialog(d);
      return 0;
    }
    case DialogMessage::Command:
      AdvancedCommand(d, id);
      return 0;
    case DialogMessage::Close:
      // Closing by the frame is the dialog's Cancel.
      AdvancedCommand(d, kIdCancel);
      return 0;
  }
  return 0;
}

bool StartGameProgram() {
  plat::ProcessInfo info;
  // By its bare name: the current folder, then beside this program; never a search of PATH.
  if (!plat::StartProcessByName("M42_pc.exe", &info)) return false;
  plat::WaitForInputIdle(info, GameIdleTimeoutMs);
  plat::CloseProcessHandles(&info);
  return true;
}

// Enumeration has to precede the reading of the settings, which compares the adapter's id, limits
// the window to the desktop and picks a listed mode. The result is 0 on every path, failures
// included.
int SetupMain(SetupShell& shell) {
  PickLanguage();
  if (!EnumerateAdapterModes()) {
    shell.ShowMessage(nullptr, "Unable to access\nDirect3D Caps", "Error");
    return 0;
  }
  ReadSetupConfig(false);
  if (!shell.CreateMainDialog()) return 0;
  shell.RunMessageLoop();
  return 0;
}
