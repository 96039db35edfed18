// The sample front end on a real (virtual) display whose screen has another
// size than the game's mode: full screen at 1024 x 768 on a 1280 x 800
// screen that no window manager looks after, and an 800 x 600 window that
// the window system makes 1000 x 600. The game lays out and draws for its
// mode, the window covers the screen in full screen, the picture is scaled
// into the window with its aspect kept (black bars), and the pointer on the
// screen reaches the element drawn under it. Each case runs in a child
// process of this test program under its own Xvfb server (the other tests
// run without a display); the X screen as shown is saved as
// build/test/pictures/frontend-fullscreen-<case>.tga.
#include "PlayerTestSupport.h"

#include "MOSKCommon/Vgk/VGK_Element.h"
#include "graphics/GraphicsDevice.h"
#include "graphics/TgaFile.h"
#include "graphics/video/CKAVVideo.h"
#include "input/FrontEndMessages.h"
#include "platform/Window.h"
#include "platform/WindowPicture.h"
#include "player/Player.h"
#include "race/RaceSession.h"
#include "support/SampleContent.h"
#include "support/Spawn.h"
#include "support/TempDir.h"
#include "support/Pictures.h"
#include "support/VirtualScreen.h"
#include "system/Config.h"

#include <SDL.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <thread>
#include <vector>

namespace fs = std::filesystem;
using namespace testsupport;

namespace playertest {
// The X side of an SDL window and of the screen (FullScreenX11.cpp: the X
// headers' macros stay out of the test's own file): the window's place on the
// screen as the X server has it, and the screen's pixels (0xAARRGGBB, rows top first).
bool X11WindowPlace(SDL_Window* window, int* x, int* y, int* width, int* height);
bool CaptureX11Screen(SDL_Window* window, int* width, int* height, std::vector<std::uint32_t>* pixels);
// A window manager's stand-in on the display (null when none could start):
// it maps the windows that ask to be shown and grants nothing else.
struct StandInWindowManager;
StandInWindowManager* StartStandInWindowManager();
void StopStandInWindowManager(StandInWindowManager* wm);
}  // namespace playertest

namespace {

constexpr int kScreenW = 1280, kScreenH = 800;

struct Case {
  const char* name;
  int width, height;
  bool windowed;
  int givenW, givenH;  // the window system's size of the window (0: as asked, or the screen in full screen)
};
const Case kCases[] = {
    {"1024-on-1280-nowm", 1024, 768, false, 0, 0},
    {"800x600-window", 800, 600, true, 1000, 600},
};

CMOSKPlayerimpl* gPlayer = nullptr;

LRESULT ChildWndProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (gPlayer) PlayerKeyHandler(msg, wParam, lParam, gPlayer);
  return DefWindowProcA(hwnd, msg, wParam, lParam);
}

void Pump() {
  MSG m;
  while (PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&m);
}

void Frames(CMOSKPlayerimpl& player, int n) {
  for (int i = 0; i < n; ++i) {
    Pump();
    ASSERT_TRUE(UpdatePlayerFrame(&player, 16));
    player.viewer.Render();
    std::this_thread::sleep_for(std::chrono::milliseconds(16));
  }
}

std::string Focus(CMOSKPlayerimpl& player) { return player.processor.Ports[1].Focus; }

}  // namespace

// The parent: a screen of another size, the sample content, one child per case.
TEST(FullScreenPicture, TheGamesModeOnAScreenOfAnotherSize) {
  // No window manager runs on it: nobody but the game places the game's window.
  VirtualScreen screen(kScreenW, kScreenH, 100);
  ASSERT_TRUE(screen.Up()) << "Xvfb (package xvfb) is needed";
  TempDir run;
  ASSERT_TRUE(MakeSampleContent(run.Path(), {"--no-demo-replays", "--no-film"}));
  char self[4096] = {};
  const ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
  ASSERT_GT(n, 0);
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    ChildOptions o;
    o.env = {{"DISPLAY", screen.Name()},
             {"SDL_VIDEODRIVER", "x11"},
             {"SDL_AUDIODRIVER", "dummy"},
             {"M42_FULLSCREEN_CASE", c.name},
             {"M42_FULLSCREEN_RUN", run.Path()}};
    const int pid = StartChild({self, "--gtest_filter=FullScreenPicture.OneCaseOnTheVirtualScreen"}, o);
    ChildGuard guard(pid);
    EXPECT_EQ(WaitChild(pid, 120000), 0) << "the case failed (its output is above)";
  }
  ChildOptions o;
  o.env = {{"DISPLAY", screen.Name()}, {"SDL_VIDEODRIVER", "x11"}, {"M42_FULLSCREEN_WM", "1"}};
  const int pid = StartChild({self,
                              "--gtest_filter=FullScreenPicture.AWindowManagerPlacesTheWindowItself:"
                              "FullScreenPicture.AWindowShownInFullScreenCoversTheScreen"},
                             o);
  ChildGuard guard(pid);
  EXPECT_EQ(WaitChild(pid, 120000), 0) << "the window placement cases failed (their output is above)";
}

// The child: where a window manager runs, the window is left to it; once it
// is gone, the window is put where SDL reports it (started by the test above).
TEST(FullScreenPicture, AWindowManagerPlacesTheWindowItself) {
  if (!std::getenv("M42_FULLSCREEN_WM")) GTEST_SKIP() << "runs as a child of TheGamesModeOnAScreenOfAnotherSize";
  ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_VIDEO), 0) << SDL_GetError();
  playertest::StandInWindowManager* wm = playertest::StartStandInWindowManager();
  ASSERT_NE(wm, nullptr);
  SDL_Window* sdl = SDL_CreateWindow("full screen", 0, 0, 1024, 768, SDL_WINDOW_SHOWN);
  ASSERT_NE(sdl, nullptr) << SDL_GetError();
  ASSERT_EQ(SDL_SetWindowFullscreen(sdl, SDL_WINDOW_FULLSCREEN_DESKTOP), 0) << SDL_GetError();
  int w = 0, h = 0;
  SDL_GetWindowSize(sdl, &w, &h);
  EXPECT_EQ(w, kScreenW) << "SDL reports the screen's size at once";
  EXPECT_EQ(h, kScreenH);
  int x = -1, y = -1, xw = 0, xh = 0;
  EXPECT_FALSE(plat::PlaceUnmanagedWindow(sdl)) << "the window manager places the window";
  ASSERT_TRUE(playertest::X11WindowPlace(sdl, &x, &y, &xw, &xh));
  EXPECT_EQ(xw, 1024) << "the stand-in grants nothing";
  EXPECT_EQ(xh, 768);
  playertest::StopStandInWindowManager(wm);
  EXPECT_TRUE(plat::PlaceUnmanagedWindow(sdl)) << "nobody else places the window now";
  ASSERT_TRUE(playertest::X11WindowPlace(sdl, &x, &y, &xw, &xh));
  EXPECT_EQ(x, 0);
  EXPECT_EQ(y, 0);
  EXPECT_EQ(xw, kScreenW);
  EXPECT_EQ(xh, kScreenH);
  EXPECT_FALSE(plat::PlaceUnmanagedWindow(sdl)) << "already there";
  SDL_DestroyWindow(sdl);
  SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

// The child: a window made full screen while hidden takes the screen's size
// in SDL's eyes only when it is shown, with no device reset to follow; it is
// put there then (started by the test above).
TEST(FullScreenPicture, AWindowShownInFullScreenCoversTheScreen) {
  if (!std::getenv("M42_FULLSCREEN_WM")) GTEST_SKIP() << "runs as a child of TheGamesModeOnAScreenOfAnotherSize";
  WNDCLASSA wc{};
  wc.lpfnWndProc = ChildWndProc;
  wc.lpszClassName = "FullScreenShownLater";
  ASSERT_NE(RegisterClassA(&wc), 0);
  HWND hwnd = CreateWindowExA(0, "FullScreenShownLater", "full screen", 0, 0, 0, 1024, 768, nullptr, nullptr, nullptr,
                              nullptr);
  ASSERT_NE(hwnd, nullptr);
  SDL_Window* sdl = plat::GetSDLWindow(hwnd);
  ASSERT_EQ(SDL_SetWindowFullscreen(sdl, SDL_WINDOW_FULLSCREEN_DESKTOP), 0) << SDL_GetError();
  int x = -1, y = -1, w = 0, h = 0;
  ASSERT_TRUE(playertest::X11WindowPlace(sdl, &x, &y, &w, &h));
  EXPECT_EQ(w, 1024) << "hidden, the window keeps its size";
  ShowWindow(hwnd, SW_SHOW);
  WaitFor(
      [&] {
        Pump();
        return playertest::X11WindowPlace(sdl, &x, &y, &w, &h) && w == kScreenW && h == kScreenH;
      },
      5000);
  EXPECT_EQ(x, 0);
  EXPECT_EQ(y, 0);
  EXPECT_EQ(w, kScreenW);
  EXPECT_EQ(h, kScreenH);
  DestroyWindow(hwnd);
  UnregisterClassA("FullScreenShownLater", nullptr);
}

// The child: one case, started by the test above (skipped on its own).
TEST(FullScreenPicture, OneCaseOnTheVirtualScreen) {
  const char* name = std::getenv("M42_FULLSCREEN_CASE");
  const char* runFolder = std::getenv("M42_FULLSCREEN_RUN");
  if (!name || !runFolder) GTEST_SKIP() << "runs as a child of TheGamesModeOnAScreenOfAnotherSize";
  const Case* found = nullptr;
  for (const Case& c : kCases)
    if (std::string(c.name) == name) found = &c;
  ASSERT_NE(found, nullptr);
  const Case& c = *found;
  ScopedCwd cwd(runFolder);

  ConfigSettings.Xres = c.width;
  ConfigSettings.Yres = c.height;
  ConfigSettings.WinXres = c.width;
  ConfigSettings.WinYres = c.height;
  ConfigSettings.Windowed = c.windowed ? 1 : 0;
  ConfigSettings.AntiAlias = 0;
  ConfigSettings.UseBackBuffers = 1;
  ConfigSettings.UseSwapMode = 0;
  ConfigSettings.TexRes = 2;
  ConfigSettings.Wide = 0;
  ConfigSettings.SquarePixels = 0;
  RaceSession.EngineFree = 1;

  WNDCLASSA wc{};
  wc.lpfnWndProc = ChildWndProc;
  wc.lpszClassName = "FullScreenTestWindow";
  ASSERT_NE(RegisterClassA(&wc), 0);
  GameWindow = CreateWindowExA(0, "FullScreenTestWindow", "full screen", WS_VISIBLE, 0, 0, c.width, c.height, nullptr,
                               nullptr, nullptr, nullptr);
  ASSERT_NE(GameWindow, nullptr);
  ShowWindow(GameWindow, c.windowed ? SW_SHOWNORMAL : SW_SHOWMAXIMIZED);
  ASSERT_TRUE(plat::HasDisplay());
  ASSERT_TRUE(CreateGraphicsDevice()) << plat::gfx::LastError();
  SDL_Window* sdl = plat::GetSDLWindow(GameWindow);
  if (c.givenW) SDL_SetWindowSize(sdl, c.givenW, c.givenH);
  // The window where the X server has it, not where SDL says it is: in full
  // screen it covers the screen although no window manager runs to do it.
  const int wantW = c.windowed ? c.givenW : kScreenW, wantH = c.windowed ? c.givenH : kScreenH;
  int placeX = -1, placeY = -1, shownW = 0, shownH = 0;
  WaitFor(
      [&] {
        Pump();
        return playertest::X11WindowPlace(sdl, &placeX, &placeY, &shownW, &shownH) && shownW == wantW &&
               shownH == wantH;
      },
      5000);
  EXPECT_EQ(shownW, wantW) << "the X window's width";
  EXPECT_EQ(shownH, wantH) << "the X window's height";
  if (!c.windowed) {
    EXPECT_EQ(placeX, 0);
    EXPECT_EQ(placeY, 0);
  }
  int reportedW = 0, reportedH = 0;
  SDL_GetWindowSize(sdl, &reportedW, &reportedH);
  EXPECT_EQ(reportedW, shownW) << "SDL's size of the window is the X server's";
  EXPECT_EQ(reportedH, shownH);
  // The game sees its mode, not the window system's size.
  RECT client{};
  ASSERT_TRUE(GetClientRect(GameWindow, &client));
  EXPECT_EQ(client.right, c.width);
  EXPECT_EQ(client.bottom, c.height);

  {
    CMOSKPlayerimpl player;
    gPlayer = &player;
    ASSERT_TRUE(player.Start("FrontEnd\\runtime.mnu", nullptr, GameWindow));
    player.viewer.ShowDebugLines = false;
    EXPECT_EQ(player.viewer.ClientWidth, c.width);
    EXPECT_EQ(player.viewer.ClientHeight, c.height);
    theVideoPlayer.SetWindow(GameWindow);
    Frames(player, 2);
    VideoWndProc(GameWindow, WM_KEYDOWN, VK_SPACE, 0);
    Frames(player, 60);
    ASSERT_EQ(Focus(player), "HmRennen");

    // The picture the device presented, and the X screen right after it.
    plat::gfx::KeepWindowPictures(true);
    Frames(player, 1);
    int w = 0, h = 0;
    std::vector<std::uint32_t> px;
    ASSERT_TRUE(plat::gfx::LastWindowPicture(GraphicsDevice.Device, &w, &h, &px));
    plat::gfx::KeepWindowPictures(false);
    int sw = 0, sh = 0;
    std::vector<std::uint32_t> screenPx;
    ASSERT_TRUE(playertest::CaptureX11Screen(sdl, &sw, &sh, &screenPx));
    testsupport::SavePicture(std::string("frontend-fullscreen-") + c.name, sw, sh, screenPx);
    ASSERT_EQ(sw, kScreenW);
    ASSERT_EQ(sh, kScreenH);
    ASSERT_EQ(w, reportedW);
    ASSERT_EQ(h, reportedH);
    // The screen shows the whole presented picture where the window is.
    auto onScreen = [&](int x, int y) -> std::uint32_t {
      x += placeX;
      y += placeY;
      if (x < 0 || y < 0 || x >= sw || y >= sh) return 0x1000000u;  // off the screen: matches no colour
      return screenPx[static_cast<std::size_t>(y) * sw + x] & 0xFFFFFFu;
    };
    int differing = 0;
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) differing += onScreen(x, y) != (px[static_cast<std::size_t>(y) * w + x] & 0xFFFFFFu);
    EXPECT_LT(differing, w * h / 100) << "pixels of the presented picture the screen shows otherwise";
    const plat::PictureRect fit = plat::FitPicture(c.width, c.height, shownW, shownH);
    EXPECT_LT(fit.width, shownW) << "bars at the sides: the screen is wider than the mode";
    EXPECT_EQ(fit.height, shownH);
    // On the screen the bars are black and the picture fills its rectangle
    // to all four edges.
    int barInk = 0, leftEdge = 0, rightEdge = 0, topEdge = 0, bottomEdge = 0;
    for (int y = 0; y < shownH; ++y) {
      for (int x = 0; x < fit.x - 1; ++x) barInk += onScreen(x, y) != 0;
      for (int x = fit.x + fit.width + 1; x < shownW; ++x) barInk += onScreen(x, y) != 0;
      leftEdge += onScreen(fit.x + 1, y) != 0;
      rightEdge += onScreen(fit.x + fit.width - 2, y) != 0;
    }
    for (int x = fit.x; x < fit.x + fit.width; ++x) {
      topEdge += onScreen(x, fit.y + 1) != 0;
      bottomEdge += onScreen(x, fit.y + fit.height - 2) != 0;
    }
    EXPECT_EQ(barInk, 0);
    EXPECT_GT(leftEdge, shownH / 2) << "the picture's left edge at the bar";
    EXPECT_GT(rightEdge, shownH / 2) << "the picture's right edge at the bar";
    EXPECT_GT(topEdge, fit.width / 2) << "the picture's top row";
    EXPECT_GT(bottomEdge, fit.width / 2) << "the picture's bottom row";

    // The pointer on the screen over a button gives that button the focus.
    auto* target = dynamic_cast<VGK::CQ_Element*>(player.project.FindObject("HmBeenden"));
    ASSERT_NE(target, nullptr);
    const VGK::BoundingBox b = target->GetBounds();
    const VGK::DisplaySettings& display = player.project.Display;
    const float clientX = (b.X + b.Width / 2 - display.DisplayOffset4x3.X) * c.width / display.DisplaySize4x3.X;
    const float clientY = (b.Y + b.Height / 2 - display.DisplayOffset4x3.Y) * c.height / display.DisplaySize4x3.Y;
    const int pointerX = placeX + fit.x + static_cast<int>(clientX * fit.width / c.width);
    const int pointerY = placeY + fit.y + static_cast<int>(clientY * fit.height / c.height);
    ASSERT_EQ(SDL_WarpMouseGlobal(pointerX, pointerY), 0);
    Frames(player, 3);
    EXPECT_EQ(Focus(player), "HmBeenden") << "pointer at " << pointerX << ", " << pointerY << " on the screen";

    // A child window's picture (a film) covers the client area as the game
    // sees it: the picture's rectangle, not the bars beside it.
    constexpr int kFilmW = 64, kFilmH = 48;
    const std::vector<std::uint32_t> film(kFilmW * kFilmH, 0xFF20C040u);
    ASSERT_TRUE(plat::SetChildPicture(GameWindow, [&](plat::ChildPicture* p) {
      p->pixels = film.data();
      p->width = kFilmW;
      p->height = kFilmH;
      p->pitch = kFilmW * 4;
      p->serial = 1;
      return true;
    }));
    Frames(player, 1);
    ASSERT_TRUE(playertest::CaptureX11Screen(sdl, &sw, &sh, &screenPx));
    plat::ClearChildPicture(GameWindow);
    int filmInArea = 0, filmBeside = 0;
    for (int y = 0; y < shownH; ++y)
      for (int x = 0; x < shownW; ++x) {
        const bool isFilm = onScreen(x, y) == 0x20C040u;
        const bool inArea = x >= fit.x && x < fit.x + fit.width && y >= fit.y && y < fit.y + fit.height;
        (inArea ? filmInArea : filmBeside) += isFilm;
      }
    EXPECT_EQ(filmInArea, fit.width * fit.height) << "the film fills the picture's rectangle";
    EXPECT_EQ(filmBeside, 0) << "the film leaves the bars black";

    theVideoPlayer.Stop();
    theVideoPlayer.SetWindow(nullptr);
    player.Shutdown();
    gPlayer = nullptr;
  }
  ReleaseGraphics();
  GraphicsDevice = GraphicsDeviceRecord{};
  DestroyWindow(GameWindow);
  GameWindow = nullptr;
}
