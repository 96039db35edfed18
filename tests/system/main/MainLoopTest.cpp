/*
 * Checks how tick counts become a frame time and how window messages end up in the global
 * WindowInput record. The plain tests call MainWndProc directly with a null window, while the
 * WindowPump tests post messages or push SDL events and let PumpMessages deliver them. A call of
 * PumpMessages drops the key of the call before, so keys and characters must be read after each
 * call that returned true. WindowInput outlives a single test, so each test that reads it starts
 * from a fresh record.
 */
#include "race/RaceSession.h"
#include "system/Config.h"
#include "system/main/mainX.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

// Differences up to 500 ms count as they are, so 500 stays 500 while 501 becomes 100. The
// subtraction is unsigned and survives the wrap of the tick counter: 0x10 - 0xFFFFFFF0 is 0x20, or
// 32 ms.
TEST(FrameTime, StallsCountAsOneHundredMilliseconds) {
  struct Case {
    DWORD previous, now;
    int ms;
  } cases[] = {{0, 2000, 100}, {0, 500, 500}, {0, 501, 100}, {1000, 1016, 16}, {0xFFFFFFF0u, 0x10, 32}, {5, 5, 0}};
  for (const auto& c : cases) EXPECT_EQ(FrameTimeFromTicks(c.previous, c.now), c.ms) << c.previous << " " << c.now;
}

TEST(MainWndProc, RecordsKeysCharactersAndClose) {
  WindowInput = WindowInputRecord{};
  MainWndProc(nullptr, WM_KEYDOWN, 0x1B, 0);
  EXPECT_EQ(WindowInput.LastKey, 0x1B);
  EXPECT_EQ(WindowInput.KeyCode, 0x1B);
  EXPECT_EQ(WindowInput.KeyEventSeen, 1);
  // The low byte is taken and sign-extended.
  MainWndProc(nullptr, WM_KEYDOWN, 0x1C0, 0);
  // 0x1C0 keeps 0xC0 = 192, which as a signed byte is 192 - 256 = -64.
  EXPECT_EQ(WindowInput.LastKey, -64);
  MainWndProc(nullptr, WM_CHAR, 0xE4, 0);  // a-umlaut in Windows-1252
  EXPECT_EQ(WindowInput.LastChar, static_cast<signed char>(0xE4));
  // CharCode holds the unsigned 228 where LastChar holds -28 for the same character.
  EXPECT_EQ(WindowInput.CharCode, 0xE4);
  EXPECT_EQ(WindowInput.KeyUpSeen, 0);
  MainWndProc(nullptr, WM_KEYUP, 0x1B, 0);
  EXPECT_EQ(WindowInput.KeyUpSeen, 1);
  EXPECT_EQ(MainWndProc(nullptr, WM_SYSCOMMAND, SC_KEYMENU, 0), 0);
  EXPECT_EQ(MainWndProc(nullptr, WM_SYSCOMMAND, SC_SCREENSAVE, 0), 1);
  // Windows uses the low four bits of a system command itself, so the command must be recognised
  // whatever they hold; the 2 stands for such bits.
  EXPECT_EQ(MainWndProc(nullptr, WM_SYSCOMMAND, SC_MONITORPOWER | 2, 0), 1);
  EXPECT_EQ(WindowInput.QuitRequested, 0);
  EXPECT_EQ(MainWndProc(nullptr, WM_CLOSE, 0, 0), 0);
  EXPECT_EQ(WindowInput.QuitRequested, 1);
}

TEST(MainWndProc, MouseFollowsUnlessLocked) {
  WindowInput = WindowInputRecord{};
  MouseLock = 0;
  // The position travels as two signed 16-bit halves: -5 becomes 0xFFFB and would read as 65531
  // without sign extension.
  MainWndProc(nullptr, WM_MOUSEMOVE, 0, MAKELPARAM(-5, 300));
  EXPECT_EQ(WindowInput.MouseX, -5);
  EXPECT_EQ(WindowInput.MouseY, 300);
  MouseLock = 1;
  MainWndProc(nullptr, WM_MOUSEMOVE, 0, MAKELPARAM(40, 50));
  EXPECT_EQ(WindowInput.MouseX, -5);
  EXPECT_EQ(WindowInput.MouseY, 300);
  MouseLock = 0;
}

class WindowPump : public ::testing::Test {
 protected:
  void SetUp() override {
    WNDCLASSA wc;
    wc.lpfnWndProc = MainWndProc;
    wc.lpszClassName = "PumpTestClass";
    RegisterClassA(&wc);
    hwnd_ = CreateWindowExA(0, "PumpTestClass", "pump test", WS_POPUP, 0, 0, 320, 240, nullptr, nullptr, nullptr,
                            nullptr);
    ASSERT_NE(hwnd_, nullptr) << SDL_GetError();
    // Messages left from creating the window are delivered first and the record is cleared
    // afterwards, because delivering them writes to the record too.
    while (PumpMessages()) {
    }
    WindowInput = WindowInputRecord{};
  }
  void TearDown() override {
    // The window goes first: a window class cannot be unregistered while a window of it exists.
    DestroyWindow(hwnd_);
    UnregisterClassA("PumpTestClass", nullptr);
  }
  HWND hwnd_ = nullptr;
};

TEST_F(WindowPump, OneMessagePerCall) {
  PostMessageA(hwnd_, WM_KEYDOWN, 'A', 0);
  PostMessageA(hwnd_, WM_CHAR, 'a', 0);
  EXPECT_TRUE(PumpMessages());
  EXPECT_EQ(WindowInput.LastKey, 'A');
  EXPECT_EQ(WindowInput.LastChar, 0);
  EXPECT_TRUE(PumpMessages());
  EXPECT_EQ(WindowInput.LastKey, 0);  // cleared by the call
  EXPECT_EQ(WindowInput.LastChar, 'a');
  EXPECT_FALSE(PumpMessages());
}

TEST_F(WindowPump, SdlEventsBecomeWindowMessages) {
  SDL_Event e;
  SDL_zero(e);
  e.type = SDL_KEYDOWN;
  e.key.windowID = SDL_GetWindowID(plat::GetSDLWindow(hwnd_));
  e.key.keysym.scancode = SDL_SCANCODE_RETURN;
  e.key.keysym.sym = SDLK_RETURN;
  SDL_PushEvent(&e);
  SDL_zero(e);
  e.type = SDL_TEXTINPUT;
  e.text.windowID = SDL_GetWindowID(plat::GetSDLWindow(hwnd_));
  std::snprintf(e.text.text, sizeof e.text.text, "%s", "\xc3\xbc\xe2\x82\xac");  // u-umlaut and the euro sign in UTF-8
  SDL_PushEvent(&e);
  SDL_zero(e);
  e.type = SDL_MOUSEMOTION;
  e.motion.windowID = SDL_GetWindowID(plat::GetSDLWindow(hwnd_));
  e.motion.x = 123;
  e.motion.y = 45;
  SDL_PushEvent(&e);

  // One typed character a frame: three frames' passes over the queue.
  int chars[8] = {};
  int n = 0;
  int lastKey = 0;
  // A false from PumpMessages ends one frame's pass even though typed characters are still
  // waiting. Enter and the two letters of the single text event therefore need three passes, which
  // the count after each pass confirms.
  for (int frame = 0; frame < 3; ++frame) {
    while (PumpMessages()) {
      if (WindowInput.LastKey) lastKey = WindowInput.LastKey;
      // LastChar is signed, so 0xFC would be stored as -4 without the cast.
      if (WindowInput.LastChar && n < 8) chars[n++] = static_cast<unsigned char>(WindowInput.LastChar);
    }
    EXPECT_EQ(n, frame + 1);
  }
  EXPECT_EQ(lastKey, VK_RETURN);
  ASSERT_EQ(n, 3);
  EXPECT_EQ(chars[0], 13);    // Enter gives its control character
  EXPECT_EQ(chars[1], 0xFC);  // Windows-1252 bytes
  EXPECT_EQ(chars[2], 0x80);
  EXPECT_EQ(WindowInput.MouseX, 123);
  EXPECT_EQ(WindowInput.MouseY, 45);
}

// A letter held down: the window system repeats its key down and its text
// faster than the frames run. Each frame's pass takes one of the letters and
// drops the other repeats, so the letter typed after the hold arrives in the
// next frame instead of behind all of them.
TEST_F(WindowPump, AHeldLettersRepeatsDoNotHoldBackTheNextLetter) {
  const Uint32 window = SDL_GetWindowID(plat::GetSDLWindow(hwnd_));
  auto key = [window](SDL_Scancode scancode, bool down, bool repeat) {
    SDL_Event e;
    SDL_zero(e);
    e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
    e.key.windowID = window;
    e.key.state = down ? SDL_PRESSED : SDL_RELEASED;
    e.key.repeat = repeat ? 1 : 0;
    e.key.keysym.scancode = scancode;
    SDL_PushEvent(&e);
  };
  auto text = [window](const char* typed) {
    SDL_Event e;
    SDL_zero(e);
    e.type = SDL_TEXTINPUT;
    e.text.windowID = window;
    std::snprintf(e.text.text, sizeof e.text.text, "%s", typed);
    SDL_PushEvent(&e);
  };
  key(SDL_SCANCODE_T, true, false);
  text("t");
  for (int i = 0; i < 6; ++i) {
    key(SDL_SCANCODE_T, true, true);
    text("t");
  }
  key(SDL_SCANCODE_T, false, false);
  key(SDL_SCANCODE_Z, true, false);
  text("z");
  key(SDL_SCANCODE_Z, false, false);

  // Seven "t" were pushed, the first press and six repeats. An empty third frame shows that the
  // six surplus ones were dropped and not merely delayed.
  std::string frames[3];
  for (std::string& typed : frames) {
    while (PumpMessages())
      if (WindowInput.LastChar) typed += static_cast<char>(WindowInput.LastChar);
  }
  EXPECT_EQ(frames[0], "t");
  EXPECT_EQ(frames[1], "z") << "the letter after the hold";
  EXPECT_EQ(frames[2], "");
}

TEST_F(WindowPump, WindowCloseSetsQuitRequested) {
  SDL_Event e;
  SDL_zero(e);
  e.type = SDL_WINDOWEVENT;
  e.window.event = SDL_WINDOWEVENT_CLOSE;
  e.window.windowID = SDL_GetWindowID(plat::GetSDLWindow(hwnd_));
  SDL_PushEvent(&e);
  while (PumpMessages()) {
  }
  EXPECT_EQ(WindowInput.QuitRequested, 1);
}
