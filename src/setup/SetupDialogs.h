// The setup tool's program flow and the rules of its two dialogs. Nothing here
// knows the toolkit: a dialog is reached through DialogControls and the
// program's windowing through SetupShell, which the toolkit shell (and the
// tests' fake) implement. Texts are Windows-1252 bytes.
#pragma once
#include "platform/Win32Types.h"

#include <string>

// Control ids of the main dialog (resource 101).
enum MainControl : int {
  kIdOk = 1,
  kIdCancel = 2,
  kIdPlay = 3,
  kIdDefaults = 4,
  kIdModeList = 1000,
  kIdFullScreen = 1001,
  kIdTexRes = 1002,
  kIdWideScreen = 1003,
  kIdPlayVideos = 1004,
  kIdAntiAlias = 1005,
  kIdLogging = 1006,
  kIdWideWindow = 1007,
  kIdWindowWidth = 1008,
  kIdWindowHeight = 1009,
  kIdCopyWidth = 1010,
  kIdQuadro = 1011,
  kIdSound = 1012,
  kIdMusic = 1013,
  kIdCenterWindow = 1014,
  kIdAdapterText = 1015,
  kIdSquarePixels = 1016,
  kIdAdvanced = 1017,
  kIdViewDist = 1019,
  kIdGrass = 1020,
  kIdCarShadow = 1021,
  kIdVideoCodec = 1022,
  kIdEnvMode = 1034,
};

// Control ids of the advanced dialog (resource 103).
enum AdvancedControl : int {
  kIdAdvDefault = 3,
  kIdAdvWindowed = 1016,
  kIdAdvAntiAlias = 1017,
  kIdAdvSwapMode = 1018,
  kIdAdvBackBuffers = 1019,
  kIdAdvInterval = 1020,
  kIdAdvAnisotropic = 1021,
  kIdAdvIds = 1022,
};

enum CheckState : int { kUnchecked = 0, kChecked = 1, kIndeterminate = 2 };

enum class DialogMessage { InitDialog, Command, Close };

// One open dialog as the rules see it.
class DialogControls {
 public:
  virtual ~DialogControls() = default;
  virtual void SetText(int id, const std::string& text) = 0;
  virtual std::string GetText(int id) = 0;
  virtual void SetCheck(int id, bool checked) = 0;
  virtual int GetCheck(int id) = 0;
  virtual void Enable(int id, bool enabled) = 0;
  virtual void AddListEntry(int id, const std::string& text) = 0;
  // An index outside the list leaves no entry selected.
  virtual void SelectListEntry(int id, int index) = 0;
  // -1 when no entry is selected.
  virtual int ListSelection(int id) = 0;
  // The main dialog: a close request is posted to it (it arrives later as DialogMessage::Close).
  virtual void PostClose() = 0;
  // The advanced dialog: ends its modal loop with this result.
  virtual void EndDialog(int result) = 0;
};

// What the program needs of the windowing system.
class SetupShell {
 public:
  virtual ~SetupShell() = default;
  // Creates dialog 101 (calling MainDialogProc with InitDialog) and shows it; false when it cannot.
  virtual bool CreateMainDialog() = 0;
  // Handles messages until PostQuit, then destroys the main dialog.
  virtual void RunMessageLoop() = 0;
  virtual void PostQuit() = 0;
  // A message box with an OK button only; owner null: none.
  virtual void ShowMessage(DialogControls* owner, const std::string& text, const std::string& caption) = 0;
  // OK and Cancel, the information icon, Cancel the default; true for OK.
  virtual bool AskOkCancel(DialogControls& owner, const std::string& text, const std::string& caption) = 0;
  // Dialog 103, modal, owned by the main dialog, with AdvancedDialogProc; its result.
  virtual int RunAdvancedDialog(DialogControls& owner) = 0;
};

// The values the advanced dialog edits, copied back only by its OK.
struct AdvancedDialogStateRecord {
  int windowed = 0;
  int antialias = 0;
  int swapMode = 0;
  int backBuffers = 1;
  int interval = 1;
  int anisotropic = 0;
};

extern std::string Language;  // section of SetUp_Vozo.ini
extern AdvancedDialogStateRecord AdvancedDialogState;
// How long "Play !" waits for the started game to wait for input.
extern DWORD GameIdleTimeoutMs;

int SetupMain(SetupShell& shell);
void PickLanguage();
// A text of the language section ("???" when the file or the key is missing), cut to size - 1 bytes.
std::string ReadLocalisedText(const char* key, DWORD size, const char* fallback = "???");
void LocaliseMainDialog(DialogControls& dialog);
// The procedures return what the dialog procedure would: 1 for Close of the main dialog, else 0.
int MainDialogProc(SetupShell& shell, DialogControls& dialog, DialogMessage message, int id);
int AdvancedDialogProc(DialogControls& dialog, DialogMessage message, int id);
void RefreshMainDialog(DialogControls& dialog);
void ShowWindowedSize(DialogControls& dialog, bool heightOnly);
void ResetPresentationOptions();
void RefreshAdvancedDialog(DialogControls& dialog);
// Starts "M42_pc.exe" beside the tool and waits (with a time-out) until it waits for input.
bool StartGameProgram();
