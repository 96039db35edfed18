/*
 * Runs the game from start to exit. WinMain brings an already running game to the front or else
 * reads the configuration, creates the window and calls RunGame, which sets up graphics, sound and
 * controllers, runs the front end and shuts the parts down again. MainWndProc records keys,
 * characters, mouse position and the wish to quit in the shared WindowInput. FrontEndLoop steps
 * and draws frames until the player frame ends it or QuitRequested is set. The window must exist
 * before the graphics device and is destroyed after the graphics are released.
 */
#include "system/main/mainX.h"

#include "graphics/DeviceHooks.h"
#include "graphics/GraphicsDevice.h"
#include "input/Controllers.h"
#include "platform/Com.h"
#include "platform/MessageBox.h"
#include "platform/Process.h"
#include "platform/System.h"
#include "platform/Time.h"
#include "physics/CollShapes.h"
#include "player/Player.h"
#include "race/state/RaceLinks.h"
#include "race/state/RaceSession.h"
#include "sound/MusicThread.h"
#include "sound/SoundSys.h"
#include "system/Config.h"
#include "system/ContentRoot.h"
#include "system/Log.h"
#include "system/TextTokenizer.h"
#include "world/Scenario.h"

#include <cctype>
#include <cstring>
#include <string>

namespace {

// FindGameWindow recognises a running game by both strings, so they have to be the ones WinMain
// creates its window with.
const char kWindowClass[] = "ZDLVekWndClass_M42";
const char kWindowTitle[] = "Drelm for Marzu 42 - Vasko";

HICON gIcon = nullptr;

// Objects the game builds before WinMain: the shared unit sphere of the
// physics debug drawing and the scenario's convex slots. The device drains
// window messages through the game's own pump while it is lost.
struct StaticInit {
  StaticInit() {
    BuildSphereMesh(UnitSphereMesh, 1.0f, 11);
    InitScenarioConvexSlots();
    DeviceMessagePump = PumpMessages;
  }
} gStaticInit;

}  // namespace


// Called by EnumWindows for one top-level window after another: TRUE goes on, FALSE stops the
// search. foundFlag carries the address of a std::uint8_t that the caller has set to 0; it is
// written only on a match.
BOOL FindGameWindow(HWND window, LPARAM foundFlag) {
  char className[128] = {};
  char title[128] = {};
  GetClassNameA(window, className, sizeof className);
  GetWindowTextA(window, title, sizeof title);
  if (std::strcmp(className, kWindowClass) != 0 || std::strcmp(title, kWindowTitle) != 0) return TRUE;
  ShowWindow(window, SW_RESTORE);
  SetForegroundWindow(window);
  BringWindowToTop(window);
  *reinterpret_cast<std::uint8_t*>(foundFlag) = 1;
  return FALSE;
}

// Waits for the tool to be ready for input, not for its end; false means that it could not be
// started.
bool StartSetupTool() {
  plat::ProcessInfo info;
  if (!plat::StartProcessByName("M42_Setup.exe", &info)) return false;
  plat::WaitForInputIdle(info, 0xFFFFFFFF);
  plat::CloseProcessHandles(&info);
  return true;
}

LRESULT MainWndProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (!WindowInput.FrontEndInputOff) {
    PlayerKeyHandler(msg, wParam, lParam, FrontEndPlayer.Impl);
  }
  switch (msg) {
    case WM_PAINT: {
      PAINTSTRUCT ps;
      // BeginPaint marks the window as painted; without it Windows would keep sending WM_PAINT.
      HDC dc = BeginPaint(hwnd, &ps);
      HBRUSH black = CreateSolidBrush(0);
      RECT client;
      GetClientRect(hwnd, &client);
      FillRect(dc, &client, black);
      DeleteObject(black);
      EndPaint(hwnd, &ps);
      return DefWindowProcA(hwnd, msg, wParam, lParam);
    }
    case WM_CLOSE:
      // The window stays open for now: FrontEndLoop sees the flag and ends, and WinMain destroys
      // the window after RunGame has returned.
      WindowInput.QuitRequested = 1;
      return 0;
    case WM_KEYDOWN:
      WindowInput.LastKey = static_cast<signed char>(wParam & 0xFF);
      // KeyCode keeps the key when PumpMessages clears LastKey.
      WindowInput.KeyCode = WindowInput.LastKey;
      WindowInput.KeyEventSeen = 1;
      // Bit 30 is set when the key was already down, so auto-repeat does not count as a new press.
      if (!(lParam & (LPARAM(1) << 30))) WindowInput.KeyPressSeen = 1;
      break;
    case WM_KEYUP:
      WindowInput.KeyUpSeen = 1;
      break;
    case WM_CHAR:
      WindowInput.LastChar = static_cast<signed char>(wParam & 0xFF);
      WindowInput.KeyEventSeen = 1;
      WindowInput.CharCode = static_cast<std::uint8_t>(wParam & 0xFF);
      break;
    case WM_SYSCOMMAND:
      // Windows uses the low four bits of the command itself, so they are masked off before
      // comparing.
      switch (wParam & 0xFFF0) {
        // Swallowed so that the Alt key does not open the window menu and hold up the game; the
        // two commands below are answered here so that the screen saver and monitor power-off do
        // not set in.
        case SC_KEYMENU: return 0;
        case SC_SCREENSAVE:
        case SC_MONITORPOWER: return 1;
        default: break;
      }
      break;
    case WM_MOUSEMOVE: {
      const int x = GET_X_LPARAM(lParam), y = GET_Y_LPARAM(lParam);
      if (MouseLock) {
        // SetCursorPos can cause another WM_MOUSEMOVE; the comparison ends that exchange once the
        // cursor is back at the held position.
        if (x != WindowInput.MouseX || y != WindowInput.MouseY) {
          POINT p{WindowInput.MouseX, WindowInput.MouseY};
          ClientToScreen(hwnd, &p);
          SetCursorPos(p.x, p.y);
        }
      } else {
        WindowInput.MouseX = x;
        WindowInput.MouseY = y;
      }
      break;
    }
    default:
      break;
  }
  return DefWindowProcA(hwnd, msg, wParam, lParam);
}

bool PumpMessages() {
  WindowInput.LastKey = 0;
  WindowInput.LastChar = 0;
  MSG msg;
  if (!PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) return false;
  // This queues WM_CHAR as a message of its own, so one key press shows up in LastKey and LastChar
  // in different calls.
  TranslateMessage(&msg);
  DispatchMessageA(&msg);
  return true;
}

int FrameTimeFromTicks(DWORD previous, DWORD now) {
  // From 0xFFFFFFF0 to 0x10 this gives 32.
  const DWORD ms = now - previous;  // unsigned: the tick count's wrap-around is harmless
  return ms > 500 ? 100 : static_cast<int>(ms);
}

void (*FrontEndFrameHook)() = nullptr;

void FrontEndLoop() {
  DWORD previous = GetTickCount();
  for (;;) {
    SetMouseObjectVisible(&FrontEndPlayer, &bFrontEndInputEnable);
    if (!HandleDeviceLost()) {
      // Restarts the clock, so that the time spent without a device is not stepped afterwards.
      previous = GetTickCount();
    } else {
      const int frameMs = FrameTimeFromTicks(previous, GetTickCount());
      previous = GetTickCount();
      const bool keepGoing = UpdatePlayerFrame(FrontEndPlayer.Impl, frameMs);
      PollControllers(false);
      PollMenuInput();
      // Asked again, since the device can be lost while the frame is being updated.
      if (HandleDeviceLost()) FrontEndPlayer.Impl->viewer.Render();
      if (FrontEndFrameHook) FrontEndFrameHook();
      // Tested after drawing, so the last frame still reaches the screen and the hook.
      if (!keepGoing) break;
    }
    if (WindowInput.QuitRequested) break;
  }
}

void FrontEndMain() {
  DebugWrite(kStyleGeneral, "FrontEndMain() in mainX ohne _XBOX!\n");
  if (!FrontEndPlayer.Impl) return;
  FrontEndPlayer.Impl->viewer.ShowDebugLines = false;
  // Shutdown below belongs to a successful Start; a failed one leaves without it.
  if (!FrontEndPlayer.Start(GameInstance, GameWindow)) return;
  FrontEndLoop();
  DebugWrite(kStyleFrontEnd, "====vor Cleanup\n");
  FrontEndPlayer.Impl->Shutdown();
  DebugWrite(kStyleFrontEnd, "====nach Cleanup\n");
}

namespace {

void SetPlayerNames() {
  char name[64] = {};
  DWORD size = sizeof name;
  if (!GetUserNameA(name, &size)) {
    // The failed call may have changed size, so it is set again for the second attempt.
    size = sizeof name;
    if (!GetComputerNameA(name, &size)) std::strcpy(name, "MyName");
  }
  name[sizeof name - 1] = 0;
  // PlayerName needs 12 bytes: 11 characters and the terminator. A longer name is cut.
  std::memcpy(PlayerName, name, 11);
  PlayerName[11] = 0;
  // Number plates take '!' to 'Z' only; everything else shows as '?'.
  std::memset(PlateName, 0, sizeof PlateName);
  for (int i = 0; i < 11 && name[i]; ++i) {
    // A name such as "pit stop" becomes "PIT?STOP", as the blank lies below '!'. The cast keeps
    // characters above 127 from reaching toupper as negative numbers.
    const int c = std::toupper(static_cast<unsigned char>(name[i]));
    PlateName[i] = (c >= '!' && c <= 'Z') ? static_cast<char>(c) : '?';
  }
}

}  // namespace

// Returns early when no graphics device can be made, before sound, controllers and logo list
// exist, so there is nothing of theirs to undo. After the front end the music thread is stopped
// before DirectSound is released, and the graphics go last.
void RunGame() {
  RaceLinks.ResetCheatKeys();
  SetPlayerNames();
  SetContentRoot();
  if (!ConfigSettings.Windowed) ShowCursor(FALSE);
  if (!CreateGraphicsDevice()) {
    MessageBoxA(GameWindow, "Could not create Direct3D device!", "Error", MB_ICONWARNING);
    return;
  }
  SoundSysInit();
  InitControllers();
  RaceSetup.RealismLevel = 50;
  RaceSetup.OpponentLevel = 90;
  LogoList = new (std::nothrow) TextTokenizer();
  if (LogoList) LoadTextFile(LogoList, "Logos\\VinylsLogoList.txt");

  FrontEndMain();

  DebugWrite(kStyleGeneral, "RunGame: shutdown: logo list\n");
  delete LogoList;
  // Cleared so that no reader is left with a pointer to the deleted list.
  LogoList = nullptr;
  if (!RaceSession.EngineFree) {
    DebugWrite(kStyleGeneral, "RunGame: shutdown: race session\n");
    RaceLinks.UnloadRaceSession();
  }
  DebugWrite(kStyleGeneral, "RunGame: shutdown: controllers\n");
  ShutdownControllers();
  DebugWrite(kStyleGeneral, "RunGame: shutdown: music\n");
  StopMusicThread();
  DebugWrite(kStyleGeneral, "RunGame: shutdown: sound\n");
  ReleaseDirectSound();
  DebugWrite(kStyleGeneral, "RunGame: shutdown: graphics\n");
  ReleaseGraphics();
  DebugWrite(kStyleGeneral, "RunGame: shutdown done\n");
}

int WinMain(HINSTANCE instance, HINSTANCE, char*, int) {
  GameInstance = instance;
  plat::InstallQuitSignals();

  std::uint8_t found = 0;
  // Has to run before the game's own window exists, or the search would find that one.
  EnumWindows(FindGameWindow, reinterpret_cast<LPARAM>(&found));
  if (found) return 0;

  CoInitialize(nullptr);
  timeBeginPeriod(1);

  // False also covers settings made for another adapter: the setup tool is started and this run
  // ends.
  if (!ConfigReader()) {
    if (!StartSetupTool())
      MessageBoxA(nullptr, "Could not find configuration utility!", "Error", MB_ICONWARNING);
    return 0;
  }

  gIcon = LoadIconA(instance, 101);
  WNDCLASSA wc;
  wc.style = CS_HREDRAW | CS_VREDRAW;
  wc.lpfnWndProc = MainWndProc;
  wc.hInstance = instance;
  wc.hIcon = gIcon;
  wc.hCursor = ConfigSettings.Windowed ? LoadCursorA(nullptr, IDC_ARROW) : nullptr;
  wc.lpszClassName = kWindowClass;
  RegisterClassA(&wc);

  const DWORD style = WS_POPUP | WS_CAPTION | WS_SYSMENU;
  RECT rect;
  int x = 0, y = 0;
  if (ConfigSettings.DoCenterWindow && ConfigSettings.Windowed) {
    rect.left = (GetSystemMetrics(SM_CXSCREEN) - ConfigSettings.WinXres) / 2;
    rect.top = (GetSystemMetrics(SM_CYSCREEN) - ConfigSettings.WinYres) / 2;
    rect.right = rect.left + ConfigSettings.WinXres;
    rect.bottom = rect.top + ConfigSettings.WinYres;
    // Grows the rectangle outwards so that the client area keeps the size asked for. On a 1920
    // wide screen a 1280 wide picture spans 320 to 1600; the frame then moves left and top a
    // little further out.
    AdjustWindowRectEx(&rect, WS_POPUP | WS_CAPTION, FALSE, WS_EX_CLIENTEDGE);
    x = rect.left;
    y = rect.top;
  } else {
    const int w = ConfigSettings.Windowed ? ConfigSettings.WinXres : ConfigSettings.Xres;
    const int h = ConfigSettings.Windowed ? ConfigSettings.WinYres : ConfigSettings.Yres;
    rect = RECT{0, 0, w, h};
    AdjustWindowRectEx(&rect, WS_POPUP | WS_CAPTION, FALSE, WS_EX_CLIENTEDGE);
  }
  GameWindow = CreateWindowExA(WS_EX_CLIENTEDGE, kWindowClass, kWindowTitle, style, x, y, rect.right - rect.left,
                               rect.bottom - rect.top, nullptr, nullptr, instance, nullptr);
  if (!GameWindow) {
    MessageBoxA(nullptr, "Could not initialize application!", "Error", MB_ICONWARNING);
    return 0;
  }
  ShowWindow(GameWindow, ConfigSettings.Windowed ? SW_SHOWNORMAL : SW_SHOWMAXIMIZED);
  SetForegroundWindow(GameWindow);
  BringWindowToTop(GameWindow);
  SetActiveWindow(GameWindow);
  SetFocus(GameWindow);

  // Handles the messages that creating and showing the window has queued, before the long loading
  // in RunGame.
  while (PumpMessages()) {
  }
  RunGame();

  DestroyWindow(GameWindow);
  GameWindow = nullptr;
  DestroyIcon(gIcon);
  timeEndPeriod(1);
  CoUninitialize();
  return 0;
}
