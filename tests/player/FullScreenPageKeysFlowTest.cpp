// The pages that run their own frames over the whole screen while the front
// end waits, the credits' text page and a full-screen video, end on the
// Escape the player presses and releases while they run, and that key goes
// no further: the main menu they come back to keeps its focus, and Return
// there opens the same page again instead of quitting the game from
// "Beenden", where the menu's Escape takes the focus.
#include "RaceFlowSupport.h"

#include "race/state/RaceLinks.h"

#include <fstream>
#include <sstream>
#include <thread>

namespace full_screen_page_keys_flow_test {

namespace {

// A key of the player's plan: ms after the page began.
struct PlannedKey {
  DWORD ms;
  SDL_Scancode key;
  bool down;
};

// The flow's clock moves once per front-end frame, and a page runs all its
// own frames inside one: while an engine command runs, every reading of the
// clock moves it on by a fixed step, so the page's frames take a few steps
// each. The player's keys go to the window system on a plan measured from
// the page's start, kept up after the page ended (then on the frame clock).
struct PageClock {
  static PageClock& Get() {
    static PageClock clock;
    return clock;
  }
  static DWORD Now() {
    PageClock& c = Get();
    if (std::this_thread::get_id() != c.main) return raceflow::FakeNow().load();
    const DWORD now = c.inPage ? (raceflow::FakeNow() += c.step) : raceflow::FakeNow().load();
    while (c.next < c.plan.size() && now - c.pageStart >= c.plan[c.next].ms) {
      const PlannedKey& k = c.plan[c.next++];
      raceflow::PostKey(k.key, k.down);
    }
    return now;
  }
  // The front end's engine commands, each run noted; a page's start starts the plan.
  static int Engine(const char* command) {
    PageClock& c = Get();
    c.commands.push_back(command);
    c.inPage = true;
    c.pageStart = raceflow::FakeNow();
    c.next = 0;
    const int result = c.engine(command);
    c.inPage = false;
    return result;
  }
  bool PlanDone() const { return next == plan.size(); }

  std::thread::id main;
  DWORD step = 5;
  std::vector<PlannedKey> plan;
  std::size_t next = 0;
  DWORD pageStart = 0;
  bool inPage = false;
  std::vector<std::string> commands;
  int (*engine)(const char*) = nullptr;
};

class FullScreenPageKeysFlow : public raceflow::RaceFlowFixture {
 protected:
  void SetUp() override {
    RaceFlowFixture::SetUp();
    if (HasFatalFailure()) return;
    // The sample menu plays no full-screen video of its own, though its data
    // set lists one for "PlayVideo" (table 99, row 1): in this run folder the
    // soundtrack button plays it.
    const std::string path = dir_.Path() + "/FrontEnd/runtime.mnu";
    std::stringstream text;
    text << std::ifstream(path, std::ios::binary).rdbuf();
    std::string menu = text.str();
    const std::size_t at = menu.find("Script HmMusikWahl()");
    ASSERT_NE(at, std::string::npos);
    menu.replace(at, menu.find('\n', at) - at,
                 "Script HmMusikWahl() { NDDataSet.Gleich( 3:1:11, 1 ); ExecEngine( \"PlayVideo\" ); }");
    std::ofstream(path, std::ios::binary) << menu;
    PageClock& c = PageClock::Get();
    c = PageClock{};
    c.main = std::this_thread::get_id();
    c.engine = RaceLinks.ExecEngine;
    RaceLinks.ExecEngine = &PageClock::Engine;
    plat::SetTickSourceForTest(&PageClock::Now);
  }
  void TearDown() override {
    if (PageClock::Get().engine) RaceLinks.ExecEngine = PageClock::Get().engine;
    RaceFlowFixture::TearDown();
  }
  // Return pressed on the focused button through the window system: frames
  // until the page it opens has ended and the player's plan is done.
  void OpenPage() {
    PageClock& c = PageClock::Get();
    const std::size_t before = c.commands.size();
    raceflow::PostKey(SDL_SCANCODE_RETURN, true);
    FramesUntil([&] { return c.commands.size() > before && c.PlanDone(); }, 400);
    ASSERT_GT(c.commands.size(), before) << "Return opened no page";
    Frames(10);
  }
};

struct PageCase {
  const char* what;
  const char* button;
  const char* command;
  // The page's clock step: 5 ms gives short frames, 40 ms the long frames of
  // a slow machine, in which several key events arrive together.
  DWORD msPerReading;
};

// The player holds Return for a tenth of a second into the page it opens,
// then taps Escape a second into it.
TEST_F(FullScreenPageKeysFlow, TheEscapeThatEndsAPageStaysOutOfTheMainMenu) {
  const PageCase cases[] = {
      {"credits", "HmAbspann", "ShowScroller", 5},
      {"credits at a low frame rate", "HmAbspann", "ShowScroller", 40},
      {"video", "HmMusik", "PlayVideo", 5},
      {"video at a low frame rate", "HmMusik", "PlayVideo", 40},
  };
  StartControllers();
  StartPlayer();
  QuickFrames(true);
  PageClock& c = PageClock::Get();
  c.plan = {{100, SDL_SCANCODE_RETURN, false}, {1000, SDL_SCANCODE_ESCAPE, true}, {1100, SDL_SCANCODE_ESCAPE, false}};
  for (const PageCase& p : cases) {
    SCOPED_TRACE(p.what);
    c.step = p.msPerReading;
    for (int i = 0; i < 8 && Focus() != p.button; ++i) Key(VK_UP);
    FocusDownTo(p.button);
    if (HasFatalFailure()) return;
    c.commands.clear();
    OpenPage();
    if (HasFatalFailure()) return;
    ASSERT_EQ(c.commands, std::vector<std::string>{p.command});
    // 1: the page was left before its end.
    EXPECT_EQ(CellInt(3, 1, 12), 1);
    EXPECT_EQ(Top(), "Hauptmenue");
    EXPECT_EQ(Focus(), p.button) << "the Escape reached the menu";
    // Return opens the same page again (and Escape leaves it again).
    OpenPage();
    if (HasFatalFailure()) return;
    EXPECT_EQ(player_->processor.ExitRequested, 0) << "Return quit the game";
    EXPECT_EQ(c.commands, (std::vector<std::string>{p.command, p.command}));
    EXPECT_EQ(Focus(), p.button);
  }
}

// The intro film plays over the main menu, which runs under it: the Escape
// a player skips it with ends it and goes no further, so the menu keeps its
// focus and the next Return opens the focused button's page.
TEST_F(FullScreenPageKeysFlow, TheEscapeThatSkipsTheIntroFilmStaysOutOfTheMainMenu) {
  StartControllers();
  StartPlayer(/*skipIntro=*/false);
  if (HasFatalFailure()) return;
  ASSERT_EQ(theVideoPlayer.Playing, 1) << "the intro film plays";
  const std::string focus = Focus();
  ASSERT_EQ(focus, "HmRennen");
  raceflow::PostKey(SDL_SCANCODE_ESCAPE, true);
  Frames(3);
  raceflow::PostKey(SDL_SCANCODE_ESCAPE, false);
  Frames(10);
  EXPECT_EQ(theVideoPlayer.Playing, 0) << "Escape skipped the film";
  EXPECT_EQ(Top(), "Hauptmenue");
  EXPECT_EQ(Focus(), focus) << "the Escape reached the menu";
  Key(VK_RETURN);
  EXPECT_TRUE(FramesUntil([&] { return Top() != "Hauptmenue"; }, 60)) << "Return opened no page";
  EXPECT_EQ(player_->processor.ExitRequested, 0) << "Return quit the game";
  EXPECT_EQ(Top(), "Rennen");
}

}  // namespace

}  // namespace full_screen_page_keys_flow_test
