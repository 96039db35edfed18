// The replay overlay drawn over a grey picture on the game's device with the
// sample "stdstuff" textures: cinema bars (the film strip in an instant
// replay), shrinking during the instant replay's ending, and the whole logo
// at the top right. Picture:
// build/test/pictures/replay-overlay.tga.
#include "graphics/TextureTestDevice.h"

#include "race/replay/InstantReplay.h"
#include "race/replay/ReplayCameras.h"
#include "race/replay/ReplayFiles.h"
#include "race/replay/ReplayPlayer.h"
#include "support/Pictures.h"

#include <gtest/gtest.h>

// The test programs build their files together: the file-local names of
// this file stay apart from those of the others in a named namespace.
namespace replay_overlay_test {

namespace {

constexpr int kW = 640, kH = 480;
constexpr std::uint32_t kScene = 0xFF808080u;

class ReplayOverlayTest : public TextureDeviceTest {
 protected:
  void SetUp() override {
    Start(true, kW, kH);
    savedCamera_ = CurrentCamera;
    CurrentCamera = &MainCamera;
    MainCamera.ViewportX = MainCamera.ViewportY = 0.0f;
    MainCamera.ViewportWidth = MainCamera.ScreenWidth = kW;
    MainCamera.ViewportHeight = MainCamera.ScreenHeight = kH;
    MainCamera.Viewport = D3DVIEWPORT9{0, 0, kW, kH, 0.0f, 1.0f};
    SetCameraScreenRect(MainCamera, RECT{0, 0, kW, kH});
    ReplayPlayback.EndTime = 10.0f;
  }
  void TearDown() override {
    ReplayPlayer.Instant = ReplayPlayer.Ending = 0;
    CurrentCamera = savedCamera_;
    TextureDeviceTest::TearDown();
  }
  // One frame: the grey scene, the overlay, read back.
  std::vector<std::uint32_t> Draw(bool instant, bool ending, float time) {
    ReplayPlayer.Instant = instant;
    ReplayPlayer.Ending = ending;
    PlaybackTime = time;
    BeginFrame();
    Dev()->Clear(0, nullptr, D3DCLEAR_TARGET, kScene, 1.0f, 0);
    DrawReplayOverlay();
    std::vector<std::uint32_t> px = Pixels();
    EndFrame();
    return px;
  }
  // Rows from the top (and from the bottom) that nothing left grey: the bars.
  static int BarRows(const std::vector<std::uint32_t>& px, bool fromBottom) {
    int rows = 0;
    for (int i = 0; i < kH; ++i) {
      const int y = fromBottom ? kH - 1 - i : i;
      // The logo's column is left out: it lies over the top bar.
      const std::uint32_t p = px[static_cast<std::size_t>(y) * kW + kW / 2] & 0xFFFFFFu;
      if (p == (kScene & 0xFFFFFFu)) break;
      ++rows;
    }
    return rows;
  }
  // Bright pixels (the logo's white letters) inside a rectangle.
  static int BrightPixels(const std::vector<std::uint32_t>& px, int x0, int y0, int x1, int y1) {
    int n = 0;
    for (int y = y0; y < y1; ++y)
      for (int x = x0; x < x1; ++x) {
        const std::uint32_t p = px[static_cast<std::size_t>(y) * kW + x];
        if ((p & 0xFFu) > 0xA0u && (p >> 8 & 0xFFu) > 0xA0u && (p >> 16 & 0xFFu) > 0xA0u) ++n;
      }
    return n;
  }
  static bool AnyLit(const std::vector<std::uint32_t>& px, int y0, int y1) {
    for (int y = y0; y < y1; ++y)
      for (int x = 0; x < kW; ++x)
        if (px[static_cast<std::size_t>(y) * kW + x] & 0xFFFFFFu) return true;
    return false;
  }
  Camera* savedCamera_ = nullptr;
};

TEST_F(ReplayOverlayTest, BarsAndFilmStrip) {
  const std::vector<std::uint32_t> film = Draw(true, false, 3.37f);
  testsupport::SavePicture("replay-overlay", kW, kH, film);
  EXPECT_EQ(BarRows(film, false), 60) << "an eighth of the height";
  EXPECT_EQ(BarRows(film, true), 60);
  EXPECT_TRUE(AnyLit(film, kH - 28, kH)) << "the film strip shows in the bottom bar";

  const std::vector<std::uint32_t> plain = Draw(false, false, 3.37f);
  EXPECT_EQ(BarRows(plain, false), 60);
  EXPECT_EQ(BarRows(plain, true), 60);
  EXPECT_FALSE(AnyLit(plain, kH - 28, kH)) << "outside an instant replay the bars are plain black";
}

TEST_F(ReplayOverlayTest, TheLogoShowsWhole) {
  // The logo's rectangle (16, 46)-(96, 66) at the top right anchor, scaled
  // from the 800 x 600 layout: x from 640 - 624 x 0.8, y from 46 x 0.8.
  const std::vector<std::uint32_t> px = Draw(false, false, 3.37f);
  const int x0 = 140, x1 = 205, y0 = 36, y1 = 54;
  const int letters = BrightPixels(px, x0, y0, x1, y1);
  EXPECT_GT(letters, 40) << "the logo's letters show, not just its first texel";
  EXPECT_LT(letters, (x1 - x0) * (y1 - y0) / 2) << "the letters over the logo's dark ground";
  EXPECT_EQ(BrightPixels(px, 0, 0, x0 - 4, y1), 0) << "nothing of the logo left of its rectangle";
}

TEST_F(ReplayOverlayTest, TheEndingShrinksTheBarsToNothing) {
  struct Case {
    float time;
    int rows;
  } cases[] = {{9.0f, 60}, {9.625f, 30}, {9.85f, 12}, {10.0f, 0}};
  for (const Case& c : cases) {
    const std::vector<std::uint32_t> px = Draw(true, true, c.time);
    EXPECT_NEAR(BarRows(px, true), c.rows, 2) << c.time;
  }
}

}  // namespace

}  // namespace replay_overlay_test
