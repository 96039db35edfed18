// The sample front end on a real (virtual) display whose screen has another
// size than the game's mode: full screen at 1024 x 768 on a 1280 x 800
// screen, and an 800 x 600 window that the window system makes 1000 x 600.
// The game lays out and draws for its mode, the picture is scaled into the
// window with its aspect kept (black bars), and a mouse position on the
// screen reaches the element drawn under it. Each case runs in a child
// process of this test program under its own Xvfb server (the other tests
// run without a display); the window as shown is saved as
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
#include "system/Config.h"

#include <SDL.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <thread>

namespace fs = std::filesystem;
using namespace testsupport;

namespace playertest {
// Moves and sizes an SDL window's X window directly (FullScreenX11.cpp: the
// X headers' macros stay out of the test's own file).
bool PlaceX11Window(SDL_Window* window, int x, int y, int width, int height);
}  // namespace playertest

namespace {

constexpr int kScreenW = 1280, kScreenH = 800;

// An Xvfb server on a display number nobody uses, ended with the test.
class ScreenOfAnotherSize {
 public:
  ScreenOfAnotherSize() {
    if (!fs::exists("/usr/bin/Xvfb")) return;
    const std::string size = std::to_string(kScreenW) + "x" + std::to_string(kScreenH) + "x24";
    for (int attempt = 0; attempt < 40 && pid_ < 0; ++attempt) {
      const int n = 100 + (::getpid() + attempt * 11) % 800;
      const std::string socket = "/tmp/.X11-unix/X" + std::to_string(n);
      if (fs::exists(socket) || fs::exists("/tmp/.X" + std::to_string(n) + "-lock")) continue;
      ChildOptions o;
      o.stderrFile = "/dev/null";
      const int pid = StartChild({"/usr/bin/Xvfb", ":" + std::to_string(n), "-screen", "0", size, "-nolisten", "tcp"}, o);
      if (pid <= 0) continue;
      const bool up = WaitFor([&] { return fs::exists(socket) || WaitChild(pid, 0) != -1; }, 10000);
      if (up && fs::exists(socket) && WaitChild(pid, 0) == -1) {
        pid_ = pid;
        name_ = ":" + std::to_string(n);
      } else {
        KillChild(pid);
      }
    }
  }
  ~ScreenOfAnotherSize() {
    int status;
    if (pid_ <= 0 || ::waitpid(pid_, &status, WNOHANG) != 0) return;
    ::kill(pid_, SIGTERM);
    if (WaitChild(pid_, 5000) == -1) KillChild(pid_);
  }
  bool Up() const { return pid_ > 0; }
  const std::string& Name() const { return name_; }

 private:
  int pid_ = -1;
  std::string name_;
};

struct Case {
  const char* name;
  int width, height;
  bool windowed;
  int givenW, givenH;  // the window system's size of the window (0: as asked, or the screen in full screen)
};
const Case kCases[] = {
    {"1024x768", 1024, 768, false, 0, 0},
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
  ScreenOfAnotherSize screen;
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
  if (!c.windowed) {
    // The virtual display runs no window manager: the test does what one
    // does with a window that asks for full screen, it covers the screen.
    ASSERT_TRUE(playertest::PlaceX11Window(sdl, 0, 0, kScreenW, kScreenH));
  }
  int shownW = 0, shownH = 0;
  const int wantW = c.windowed ? c.givenW : kScreenW, wantH = c.windowed ? c.givenH : kScreenH;
  WaitFor(
      [&] {
        Pump();
        SDL_GetWindowSize(sdl, &shownW, &shownH);
        return shownW == wantW && shownH == wantH;
      },
      5000);
  ASSERT_EQ(shownW, wantW) << "the window system's size of the window";
  ASSERT_EQ(shownH, wantH);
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

    // The window as the player sees it.
    plat::gfx::KeepWindowPictures(true);
    Frames(player, 1);
    int w = 0, h = 0;
    std::vector<std::uint32_t> px;
    ASSERT_TRUE(plat::gfx::LastWindowPicture(GraphicsDevice.Device, &w, &h, &px));
    plat::gfx::KeepWindowPictures(false);
    testsupport::SavePicture(std::string("frontend-fullscreen-") + c.name, w, h, px);
    ASSERT_EQ(w, shownW);
    ASSERT_EQ(h, shownH);
    const plat::PictureRect fit = plat::FitPicture(c.width, c.height, w, h);
    EXPECT_LT(fit.width, w) << "bars at the sides: the screen is wider than the mode";
    EXPECT_EQ(fit.height, h);
    // The bars are black; the picture fills its rectangle to both edges.
    auto at = [&](int x, int y) { return px[static_cast<std::size_t>(y) * w + x] & 0xFFFFFFu; };
    int barInk = 0, leftEdge = 0, rightEdge = 0;
    for (int y = 0; y < h; ++y) {
      for (int x = 0; x < fit.x - 1; ++x) barInk += at(x, y) != 0;
      for (int x = fit.x + fit.width + 1; x < w; ++x) barInk += at(x, y) != 0;
      leftEdge += at(fit.x + 1, y) != 0;
      rightEdge += at(fit.x + fit.width - 2, y) != 0;
    }
    EXPECT_EQ(barInk, 0);
    EXPECT_GT(leftEdge, h / 2) << "the picture's left edge at the bar";
    EXPECT_GT(rightEdge, h / 2) << "the picture's right edge at the bar";

    // The mouse on the screen over a button gives that button the focus.
    auto* target = dynamic_cast<VGK::CQ_Element*>(player.project.FindObject("HmBeenden"));
    ASSERT_NE(target, nullptr);
    const VGK::BoundingBox b = target->GetBounds();
    const VGK::DisplaySettings& display = player.project.Display;
    const float clientX = (b.X + b.Width / 2 - display.DisplayOffset4x3.X) * c.width / display.DisplaySize4x3.X;
    const float clientY = (b.Y + b.Height / 2 - display.DisplayOffset4x3.Y) * c.height / display.DisplaySize4x3.Y;
    SDL_Event e{};
    e.type = SDL_MOUSEMOTION;
    e.motion.windowID = SDL_GetWindowID(sdl);
    e.motion.x = fit.x + static_cast<int>(clientX * fit.width / c.width);
    e.motion.y = fit.y + static_cast<int>(clientY * fit.height / c.height);
    ASSERT_EQ(SDL_PushEvent(&e), 1);
    Frames(player, 3);
    EXPECT_EQ(Focus(player), "HmBeenden") << "mouse at " << e.motion.x << ", " << e.motion.y;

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
