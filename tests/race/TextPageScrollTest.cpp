// The text page on the device: the page file's checks, the scroll loop's
// length, the keys that end it early, the result cell of the engine word, and
// a picture of the sample credits page mid-scroll.
#include "../graphics/TextureTestDevice.h"

#include "MOSKCommon/Vgk/VGK_NDDataSet.h"
#include "MOSKCommon/Vgk/VGK_NDTabelle.h"
#include "MOSKCommon/Vgk/VGK_OptionBridge.h"
#include "graphics/VectorFont.h"
#include "platform/Time.h"
#include "platform/Window.h"
#include "race/RaceSession.h"
#include "race/TextPage.h"
#include "support/Pictures.h"
#include "system/main/mainX.h"

#include <algorithm>
#include <functional>
#include <string>

// The test programs build their files together: the file-local names of
// this file stay apart from those of the others in a named namespace.
namespace text_page_scroll_test {

namespace {

DWORD gNow = 0;
DWORD gStep = 20;
std::function<void(DWORD)> gOnTick;

DWORD FakeClock() {
  gNow += gStep;
  if (gOnTick) gOnTick(gNow);
  return gNow;
}

class TextPageScroll : public TextureDeviceTest {
 protected:
  void SetUp() override {
    Start(true, 160, 120);
    WindowInput = WindowInputRecord{};
    gNow = 1000;
    gStep = 20;
    gOnTick = nullptr;
    plat::SetTickSourceForTest(FakeClock);
    WNDCLASSA wc{};
    wc.lpfnWndProc = MainWndProc;
    wc.lpszClassName = "TextPageTestWindow";
    RegisterClassA(&wc);
    window_ = CreateWindowExA(0, "TextPageTestWindow", "page", 0, 0, 0, 160, 120, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(window_, nullptr);
    CurrentCamera = &MainCamera;
  }
  void TearDown() override {
    gOnTick = nullptr;
    plat::SetTickSourceForTest(nullptr);
    if (window_) DestroyWindow(window_);
    UnregisterClassA("TextPageTestWindow", nullptr);
    MSG m;
    while (PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE)) {
    }
    WindowInput = WindowInputRecord{};
    TextureDeviceTest::TearDown();
  }
  // Runs the action once when the fake clock passes `at` ms after now.
  void At(DWORD at, std::function<void()> action) {
    const DWORD when = gNow + at;
    gOnTick = [when, action, done = false](DWORD now) mutable {
      if (!done && now >= when) {
        done = true;
        action();
      }
    };
  }

 public:
  void Key(UINT msg, WPARAM key, bool repeat = false) {
    PostMessageA(window_, msg, key, repeat ? LPARAM(1) << 30 : 0);
  }

 protected:
  HWND window_ = nullptr;
};

class TextPagePicture : public TextureDeviceTest {
 protected:
  void SetUp() override { Start(true, 800, 600); }
};

}  // namespace

TEST_F(TextPageScroll, PageFilesThatCannotBeShownFailAtOnce) {
  dir_.Write("Texte/Leer.txt", "");
  dir_.Write("Texte/Gross.txt", std::string(kTextPageMaxBytes + 1, 'a'));
  dir_.Write("Texte/Gut.txt", "Ende\n");
  struct Case {
    const char* name;
    bool readable;
  } cases[] = {{"", false},
               {"Texte\\Fehlt.txt", false},
               {"Texte\\Leer.txt", false},
               {"Texte\\Gross.txt", false},
               {"..\\Texte\\Gut.txt", false},
               {"Texte\\..\\..\\Gut.txt", false},
               {"/Texte/Gut.txt", false},
               {"C:Texte\\Gut.txt", false},
               {"texte\\GUT.TXT", true}};
  for (const Case& c : cases) {
    std::string text;
    EXPECT_EQ(ReadTextPageFile(c.name, &text), c.readable) << c.name;
    EXPECT_EQ(text, c.readable ? "Ende\n" : "") << c.name;
    if (c.readable) continue;
    const DWORD before = gNow;
    EXPECT_FALSE(ShowScroller(c.name)) << c.name;
    EXPECT_EQ(gNow, before) << c.name << ": no frame was run";
  }
}

// One word of size 20 on a 600-unit screen: (600 + 20) / 55 seconds; only a
// key that goes down after the page opened ends it, on its release.
TEST_F(TextPageScroll, RunsForItsDurationUnlessAKeyIsPressedAfterItOpened) {
  dir_.Write("Texte/Wort.txt", "Ende\n");
  const float duration = TextPageDuration(600.0f, 20.0f);
  ASSERT_NEAR(duration, 620.0f / 55.0f, 1e-4f);
  struct Case {
    const char* what;
    std::function<void(TextPageScroll&)> act;  // at 2 s
    bool ended;
  } cases[] = {
      {"nothing", [](TextPageScroll&) {}, true},
      {"release of the opening key", [](TextPageScroll& t) { t.Key(WM_KEYUP, VK_RETURN); }, true},
      {"auto-repeat of the opening key, then its release",
       [](TextPageScroll& t) {
         t.Key(WM_KEYDOWN, VK_RETURN, true);
         t.Key(WM_KEYUP, VK_RETURN);
       },
       true},
      {"press without release yet", [](TextPageScroll& t) { t.Key(WM_KEYDOWN, VK_SPACE); }, true},
      {"press and release", [](TextPageScroll& t) {
         t.Key(WM_KEYDOWN, VK_SPACE);
         t.Key(WM_KEYUP, VK_SPACE);
       }, false},
      {"quit", [](TextPageScroll&) { WindowInput.QuitRequested = 1; }, false},
  };
  for (const Case& c : cases) {
    WindowInput = WindowInputRecord{};
    const DWORD start = gNow;
    At(2000, [&] { c.act(*this); });
    EXPECT_EQ(ShowScroller("Texte\\Wort.txt"), c.ended) << c.what;
    const double ms = static_cast<double>(gNow - start);
    if (c.ended) {
      EXPECT_GE(ms, duration * 1000.0) << c.what;
      EXPECT_LT(ms, duration * 1000.0 + 300.0) << c.what;
    } else {
      EXPECT_LT(ms, 2400.0) << c.what;
    }
    EXPECT_EQ(HudScaling, 0) << c.what;
    EXPECT_FLOAT_EQ(HudScaleX, 1.0f) << c.what;
  }
}

// A long stall counts as 0.2 s, so the page cannot jump past its lines.
TEST_F(TextPageScroll, AStallAdvancesAtMostAFifthOfASecond) {
  dir_.Write("Texte/Wort.txt", "Ende\n");
  int frames = 0;
  gStep = 1000;  // every clock reading a second later
  gOnTick = [&](DWORD) { ++frames; };
  EXPECT_TRUE(ShowScroller("Texte\\Wort.txt"));
  // 11.27 s at 0.2 s per loop pass; each pass reads the clock several times.
  EXPECT_GE(frames, 56);
}

TEST_F(TextPageScroll, TheEngineWordReportsTheOutcomeInTableThree) {
  dir_.Write("Texte/Wort.txt", "Ende\n");
  VGK::CQ_NDDataSet ds;
  for (int table : {3, 99}) {
    VGK::CQ_NDTabelle& t = VGK::TableMapAt(ds, table);
    t.TableId = table;
    VGK::CNDColumn col;
    col.Cells.resize(17);
    for (auto& cell : col.Cells) VGK::SetVariantInt(cell, 0);
    t.SetColumn(1, col);
  }
  SetOptionDataSet(&ds);
  struct Case {
    const char* name;
    bool pressKey;
    int result;
  } cases[] = {{"Texte\\Wort.txt", false, 0}, {"Texte\\Wort.txt", true, 1}, {"Texte\\..\\..\\Wort.txt", false, 1}};
  for (const Case& c : cases) {
    VGK::SetVariantInt(VGK::GetCell(ds, 3, 11, 1), 2);
    VGK::SetVariantString(VGK::GetCell(ds, 99, 2, 1), c.name);
    VGK::SetVariantInt(VGK::GetCell(ds, 3, 12, 1), 7);
    WindowInput = WindowInputRecord{};
    At(500, [&] {
      if (!c.pressKey) return;
      Key(WM_KEYDOWN, 'X');
      Key(WM_KEYUP, 'X');
    });
    ExecEngine("ShowScroller");
    EXPECT_EQ(VGK::GetCellInt(ds, 3, 12, 1), c.result) << c.name << " key " << c.pressKey;
  }
  SetOptionDataSet(nullptr);
}

// The sample credits page on an 800 x 600 screen (one pixel per unit), drawn
// with its middle on the screen: text in its colours, underlines as bars.
TEST_F(TextPagePicture, CreditsPageMidScroll) {
  ASSERT_NE(VectorFont, nullptr);
  CurrentCamera = &MainCamera;
  const TextPageLayout page = LayoutTextPage(
      SampleCreditsPage(), 800.0f, [](const std::string& s, float size) { return VectorTextWidth(s.c_str(), size); });
  ASSERT_GT(page.Height, 100.0f);
  const float offset = page.Height / 2 - 300.0f;
  std::size_t first = 0;
  BeginFrame();
  DrawTextPageFrame(page, offset, first);
  const std::vector<std::uint32_t> px = Pixels();
  EndFrame();
  SetHudAnchor(0);
  testsupport::SavePicture("credits-page", 800, 600, px);

  auto at = [&](float x, float y) {
    return px[static_cast<std::size_t>(y) * 800 + static_cast<std::size_t>(x)] & 0xFFFFFFu;
  };
  int lit = 0;
  for (std::uint32_t p : px) lit += (p & 0xFFFFFFu) != 0;
  EXPECT_GT(lit, 500);
  // Every underlined run has a bar of its colour under it across its width.
  int bars = 0;
  for (const TextPageRun& r : page.Runs) {
    if (!r.Underline) continue;
    const float w = VectorTextWidth(r.Text.c_str(), r.Size);
    const float y = r.Y + 0.175f * r.Size - offset + 0.0375f * r.Size;
    ASSERT_GT(y, 0.0f);
    ASSERT_LT(y, 600.0f);
    int match = 0, total = 0;
    for (float x = r.X + 1; x < r.X + w - 1; x += 1.0f, ++total) match += at(x, y) == (r.Colour & 0xFFFFFFu);
    EXPECT_GT(match, total * 9 / 10) << r.Text;
    ++bars;
  }
  EXPECT_EQ(bars, 2);
  // Above the first visible line the screen is black.
  for (int x = 0; x < 800; x += 7) EXPECT_EQ(at(static_cast<float>(x), 0), 0u);
}

// Each run of the sample credits page drawn alone: its letters stand
// between y - size and its baseline y, so lines of the page never cross
// each other; the whole page is saved as it shows on screen.
TEST_F(TextPagePicture, CreditsLinesStandBetweenTheirTopAndBaseline) {
  ASSERT_NE(VectorFont, nullptr);
  CurrentCamera = &MainCamera;
  const TextPageLayout page = LayoutTextPage(
      SampleCreditsPage(), 800.0f, [](const std::string& s, float size) { return VectorTextWidth(s.c_str(), size); });
  const float offset = -40.0f;
  ASSERT_LT(page.Height - offset, 600.0f) << "the whole page fits the screen";
  std::size_t first = 0;
  BeginFrame();
  DrawTextPageFrame(page, offset, first);
  testsupport::SavePicture("frontend-credits", 800, 600, Pixels());
  EndFrame();
  int checked = 0;
  for (const TextPageRun& r : page.Runs) {
    if (r.Text.empty()) continue;
    SCOPED_TRACE(r.Text);
    TextPageLayout one;
    one.Runs = {r};
    one.Runs[0].Underline = false;
    std::size_t f = 0;
    BeginFrame();
    DrawTextPageFrame(one, offset, f);
    const std::vector<std::uint32_t> px = Pixels();
    EndFrame();
    int top = 600, bottom = -1;
    for (int y = 0; y < 600; ++y)
      for (int x = 0; x < 800; ++x)
        if ((px[static_cast<std::size_t>(y) * 800 + static_cast<std::size_t>(x)] & 0xFFFFFFu) != 0) {
          top = std::min(top, y);
          bottom = std::max(bottom, y);
        }
    ASSERT_GE(bottom, 0) << "nothing drawn";
    const float baseline = r.Y - offset;
    EXPECT_GE(top, static_cast<int>(baseline - r.Size) - 1);
    EXPECT_LE(bottom, static_cast<int>(baseline) + 1);
    EXPECT_LE(top, static_cast<int>(baseline - 0.6f * r.Size)) << "the letters fill their line";
    ++checked;
  }
  EXPECT_GE(checked, 6);
  SetHudAnchor(0);
}

}  // namespace text_page_scroll_test
