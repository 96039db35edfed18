// Window timers (WM_TIMER from the pump once due, behind waiting messages,
// never piling up), swapping a window's procedure, and the picture a window
// can carry over its client area.
#include "platform/Time.h"
#include "platform/Window.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

namespace {

DWORD gNow = 5000;
DWORD FakeClock() { return gNow; }

int gFirstCalls = 0;
int gSecondCalls = 0;
LRESULT FirstProc(HWND h, UINT m, WPARAM w, LPARAM l) {
  ++gFirstCalls;
  return DefWindowProcA(h, m, w, l);
}
LRESULT SecondProc(HWND, UINT, WPARAM, LPARAM) {
  ++gSecondCalls;
  return 42;
}

class WindowTimers : public ::testing::Test {
 protected:
  void SetUp() override {
    gNow = 5000;
    gFirstCalls = gSecondCalls = 0;
    plat::SetTickSourceForTest(FakeClock);
    WNDCLASSA wc{};
    wc.lpfnWndProc = FirstProc;
    wc.lpszClassName = "TimerTestWindow";
    RegisterClassA(&wc);
    window = CreateWindowExA(0, "TimerTestWindow", "timers", 0, 0, 0, 32, 32, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(window, nullptr);
    Drain();
  }
  void TearDown() override {
    if (plat::GetSDLWindow(window)) DestroyWindow(window);
    UnregisterClassA("TimerTestWindow", nullptr);
    Drain();
    plat::SetTickSourceForTest(nullptr);
  }
  void Drain() {
    MSG m;
    while (PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE)) {
    }
  }
  // The timer ids handed out by the pump now, in order.
  std::vector<WPARAM> TimersNow() {
    std::vector<WPARAM> ids;
    MSG m;
    while (PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE)) {
      EXPECT_EQ(m.message, WM_TIMER);
      EXPECT_EQ(m.hwnd, window);
      ids.push_back(m.wParam);
    }
    return ids;
  }
  HWND window = nullptr;
};

// Keys typed within one frame: the game keeps one typed character per pass
// over the queue (until the queue reports empty), so a second character ends
// the pass and comes first in the next; nothing is dropped or reordered.
using WindowQueue = WindowTimers;
TEST_F(WindowQueue, OneTypedCharacterPerPassOverTheQueue) {
  using Seen = std::vector<std::pair<UINT, WPARAM>>;
  auto pass = [] {
    Seen seen;
    MSG m;
    while (PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE)) seen.emplace_back(m.message, m.wParam);
    return seen;
  };
  PostMessageA(window, WM_KEYDOWN, 'A', 0);
  PostMessageA(window, WM_CHAR, 'a', 0);
  PostMessageA(window, WM_KEYUP, 'A', 0);
  PostMessageA(window, WM_CHAR, 'b', 0);
  PostMessageA(window, WM_CHAR, 'c', 0);
  PostMessageA(window, WM_USER, 7, 0);
  EXPECT_EQ(pass(), (Seen{{WM_KEYDOWN, 'A'}, {WM_CHAR, 'a'}, {WM_KEYUP, 'A'}}));
  EXPECT_EQ(pass(), (Seen{{WM_CHAR, 'b'}}));
  EXPECT_EQ(pass(), (Seen{{WM_CHAR, 'c'}, {WM_USER, 7}}));
  EXPECT_TRUE(pass().empty());
}

// A held key's repeats come faster than slow frames: the pass takes one
// character and drops the other repeats instead of holding them over, so
// the keys after the hold are not kept waiting behind them. A typed
// character is still held over.
TEST_F(WindowQueue, RepeatsOfAHeldKeyBeyondThePassesCharacterAreDropped) {
  using Seen = std::vector<std::pair<UINT, WPARAM>>;
  auto pass = [] {
    Seen seen;
    MSG m;
    while (PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE)) seen.emplace_back(m.message, m.wParam);
    return seen;
  };
  const LPARAM repeat = 1 | (LPARAM(1) << 30);
  PostMessageA(window, WM_KEYDOWN, VK_ESCAPE, 1);
  PostMessageA(window, WM_CHAR, 27, 1);
  for (int i = 0; i < 3; ++i) {
    PostMessageA(window, WM_KEYDOWN, VK_ESCAPE, repeat);
    PostMessageA(window, WM_CHAR, 27, repeat);
  }
  PostMessageA(window, WM_KEYUP, VK_ESCAPE, repeat | (LPARAM(1) << 31));
  PostMessageA(window, WM_KEYDOWN, VK_RETURN, 1);
  PostMessageA(window, WM_CHAR, 13, 1);
  PostMessageA(window, WM_USER, 7, 0);
  EXPECT_EQ(pass(), (Seen{{WM_KEYDOWN, VK_ESCAPE},
                          {WM_CHAR, 27},
                          {WM_KEYDOWN, VK_ESCAPE},
                          {WM_KEYDOWN, VK_ESCAPE},
                          {WM_KEYDOWN, VK_ESCAPE},
                          {WM_KEYUP, VK_ESCAPE},
                          {WM_KEYDOWN, VK_RETURN}}));
  EXPECT_EQ(pass(), (Seen{{WM_CHAR, 13}, {WM_USER, 7}}));
  EXPECT_TRUE(pass().empty());
  // A repeat first in its pass is the pass's character.
  PostMessageA(window, WM_CHAR, 27, repeat);
  PostMessageA(window, WM_CHAR, 'a', 1);
  EXPECT_EQ(pass(), (Seen{{WM_CHAR, 27}}));
  EXPECT_EQ(pass(), (Seen{{WM_CHAR, 'a'}}));
  EXPECT_TRUE(pass().empty());
}

TEST_F(WindowTimers, FireOnceDueAndAgainEachInterval) {
  EXPECT_EQ(SetTimer(window, 0x1234, 1000, nullptr), 0x1234u);
  gNow += 999;
  EXPECT_TRUE(TimersNow().empty());
  gNow += 1;
  EXPECT_EQ(TimersNow(), std::vector<WPARAM>{0x1234});
  EXPECT_TRUE(TimersNow().empty()) << "one message per interval";
  gNow += 1000;
  EXPECT_EQ(TimersNow(), std::vector<WPARAM>{0x1234});
  // Far behind: one message, not one per missed interval.
  gNow += 10000;
  EXPECT_EQ(TimersNow(), std::vector<WPARAM>{0x1234});
  EXPECT_TRUE(TimersNow().empty());
}

TEST_F(WindowTimers, WaitBehindOtherMessagesAndFilters) {
  SetTimer(window, 1, 100, nullptr);
  gNow += 200;
  PostMessageA(window, WM_USER, 0, 0);
  MSG m;
  ASSERT_TRUE(PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE));
  EXPECT_EQ(m.message, WM_USER);
  // A filter that leaves WM_TIMER out does not see it; peeking without removal keeps it due.
  EXPECT_FALSE(PeekMessageA(&m, nullptr, WM_KEYDOWN, WM_KEYUP, PM_REMOVE));
  ASSERT_TRUE(PeekMessageA(&m, nullptr, 0, 0, PM_NOREMOVE));
  EXPECT_EQ(m.message, WM_TIMER);
  ASSERT_TRUE(PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE));
  EXPECT_EQ(m.message, WM_TIMER);
  EXPECT_EQ(m.wParam, 1u);
}

TEST_F(WindowTimers, KillRestartAndRefusals) {
  SetTimer(window, 1, 100, nullptr);
  SetTimer(window, 2, 300, nullptr);
  gNow += 50;
  SetTimer(window, 1, 500, nullptr);  // the same id starts again with the new interval
  gNow += 300;
  EXPECT_EQ(TimersNow(), std::vector<WPARAM>{2});
  gNow += 200;
  EXPECT_EQ(TimersNow(), std::vector<WPARAM>{1});
  EXPECT_TRUE(KillTimer(window, 2));
  EXPECT_FALSE(KillTimer(window, 2));
  gNow += 1000;
  EXPECT_EQ(TimersNow(), std::vector<WPARAM>{1});
  EXPECT_EQ(SetTimer(nullptr, 3, 100, nullptr), 0u);
  EXPECT_FALSE(KillTimer(nullptr, 1));
  // The window's destruction takes its timers with it.
  DestroyWindow(window);
  gNow += 1000;
  MSG m;
  EXPECT_FALSE(PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE));
}

TEST_F(WindowTimers, DispatchedTimersReachTheProcedure) {
  SetTimer(window, 9, 10, nullptr);
  gNow += 10;
  MSG m;
  ASSERT_TRUE(PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE));
  const int before = gFirstCalls;
  DispatchMessageA(&m);
  EXPECT_EQ(gFirstCalls, before + 1);
}

TEST_F(WindowTimers, ProcedureSwapReturnsThePreviousOneAndCallWindowProcForwards) {
  EXPECT_EQ(GetWindowLongPtrA(window, GWLP_WNDPROC), reinterpret_cast<LONG_PTR>(&FirstProc));
  EXPECT_EQ(SetWindowLongPtrA(window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&SecondProc)),
            reinterpret_cast<LONG_PTR>(&FirstProc));
  const int first = gFirstCalls;
  EXPECT_EQ(SendMessageA(window, WM_USER, 0, 0), 42);
  EXPECT_EQ(gSecondCalls, 1);
  EXPECT_EQ(gFirstCalls, first);
  CallWindowProcA(&FirstProc, window, WM_USER, 0, 0);
  EXPECT_EQ(gFirstCalls, first + 1);
  EXPECT_EQ(SetWindowLongPtrA(window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&FirstProc)),
            reinterpret_cast<LONG_PTR>(&SecondProc));
  // Other indices, null and foreign handles change nothing.
  EXPECT_EQ(SetWindowLongPtrA(window, -16, 0), 0);
  EXPECT_EQ(SetWindowLongPtrA(nullptr, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&SecondProc)), 0);
  EXPECT_EQ(GetWindowLongPtrA(window, GWLP_WNDPROC), reinterpret_cast<LONG_PTR>(&FirstProc));
}

TEST_F(WindowTimers, ChildPictureBelongsToItsWindowUntilClearedOrDestroyed) {
  int calls = 0;
  EXPECT_FALSE(plat::SetChildPicture(nullptr, [&](plat::ChildPicture*) { return ++calls, true; }));
  EXPECT_EQ(plat::ChildPictureFor(plat::GetSDLWindow(window)), nullptr);
  ASSERT_TRUE(plat::SetChildPicture(window, [&](plat::ChildPicture*) { return ++calls, true; }));
  const plat::ChildPictureSource* source = plat::ChildPictureFor(plat::GetSDLWindow(window));
  ASSERT_NE(source, nullptr);
  plat::ChildPicture pic;
  EXPECT_TRUE((*source)(&pic));
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(plat::ChildPictureFor(nullptr), nullptr);
  plat::ClearChildPicture(window);
  EXPECT_EQ(plat::ChildPictureFor(plat::GetSDLWindow(window)), nullptr);
  plat::SetChildPicture(window, [&](plat::ChildPicture*) { return false; });
  SDL_Window* sdl = plat::GetSDLWindow(window);
  DestroyWindow(window);
  EXPECT_EQ(plat::ChildPictureFor(sdl), nullptr);
}

}  // namespace
