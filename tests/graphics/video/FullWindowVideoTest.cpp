// Full-window video in the game window: played to its end on the clock, ended
// by Enter or Space, by the window going away or a quit request, and refused
// at once (leaving the window and the input state alone) for files it cannot play.
#include "VideoTestSupport.h"

#include "graphics/video/CKAVVideo.h"
#include "platform/media/MediaWriter.h"

#include <vector>

using videotest::VideoTest;

namespace {

// The frame number on the back buffer (-1 when none can be read).
int FrameOnScreen() {
  std::vector<std::uint8_t> px(64 * 48 * 4);
  if (!plat::gfx::ReadRenderTarget(GraphicsDevice.Device, 0, 0, 64, 48, px.data())) return -1;
  return plat::media::ReadTestVideoFrameNumber(px.data(), 64 * 4, 64, 48);
}

// Runs f once when the fake clock passes start + ms.
void At(DWORD start, DWORD ms, std::function<void()> f) {
  videotest::OnTick = [start, ms, f, done = false](DWORD now) mutable {
    if (!done && now - start >= ms) {
      done = true;
      f();
    }
  };
}

}  // namespace

TEST_F(VideoTest, FullWindowVideoPlaysToItsEndOnTheClock) {
  videotest::Step = 2;
  const DWORD start = videotest::Now;
  std::uint8_t inputOffDuring = 0;
  At(start, 500, [&] { inputOffDuring = WindowInput.FrontEndInputOff; });
  EXPECT_EQ(theVideoPlayer.PlayFile(SamplePath().c_str()), 1);
  const DWORD elapsed = videotest::Now - start;
  EXPECT_NEAR(static_cast<double>(elapsed), 1000.0, 80.0);
  EXPECT_GE(theVideoPlayer.FramesShown, 24);
  EXPECT_LE(theVideoPlayer.FramesShown, 25);
  EXPECT_EQ(theVideoPlayer.Playing, 0);
  EXPECT_EQ(theVideoPlayer.Skipped, 0);
  EXPECT_EQ(inputOffDuring, 1);
  EXPECT_EQ(WindowInput.FrontEndInputOff, 0);
  EXPECT_EQ(FrameOnScreen(), 24);
}

TEST_F(VideoTest, EnterOrSpaceEndsTheFullWindowVideoOtherKeysDoNot) {
  struct Row {
    int key;
    bool ends;
  } rows[] = {{VK_SPACE, true}, {VK_RETURN, true}, {'A', false}, {VK_ESCAPE, false}};
  for (const Row& r : rows) {
    videotest::Step = 2;
    videotest::KeyDowns = 0;
    const DWORD start = videotest::Now;
    At(start, 300, [&] {
      PostMessageA(window, WM_KEYDOWN, static_cast<WPARAM>(r.key), 0);
      PostMessageA(window, WM_KEYUP, static_cast<WPARAM>(r.key), 0);
    });
    EXPECT_EQ(theVideoPlayer.PlayFile(SamplePath().c_str()), 1);
    const DWORD elapsed = videotest::Now - start;
    EXPECT_EQ(theVideoPlayer.Skipped, r.ends ? 1 : 0) << r.key;
    if (r.ends) {
      EXPECT_LT(elapsed, 400u) << r.key;
      EXPECT_GE(FrameOnScreen(), 6) << r.key;
      EXPECT_LE(FrameOnScreen(), 9) << r.key;
    } else {
      EXPECT_GT(elapsed, 900u) << r.key;
    }
    EXPECT_EQ(videotest::KeyDowns, 1) << "the key still reaches the window";
    EXPECT_EQ(WindowInput.FrontEndInputOff, 0);
  }
}

TEST_F(VideoTest, FullWindowVideoEndsWhenTheWindowGoesAwayOrQuitIsAsked) {
  for (int quit = 1; quit >= 0; --quit) {
    videotest::Step = 2;
    const DWORD start = videotest::Now;
    At(start, 300, [&] {
      if (quit)
        WindowInput.QuitRequested = 1;
      else
        DestroyWindow(window);
    });
    WindowInput.QuitRequested = 0;
    EXPECT_EQ(theVideoPlayer.PlayFile(SamplePath().c_str()), 1);
    EXPECT_LT(videotest::Now - start, 400u);
    EXPECT_EQ(theVideoPlayer.Playing, 0);
  }
  EXPECT_EQ(videotest::Destroys, 1);
  // A window that is gone is refused from then on.
  theVideoPlayer.SetWindow(window);
  EXPECT_EQ(theVideoPlayer.PlayFile(SamplePath().c_str()), 0);
}

TEST_F(VideoTest, FullWindowVideoRefusesAtOnceAndLeavesTheWindowAsItWas) {
  testsupport::TempDir dir;
  const std::string damaged = dir.Write("damaged.avi", std::string("RIFF\x10\0\0\0AVI LIST", 16) + std::string(500, 'Z'));
  const std::string empty = dir.Write("empty.wmv", "");
  struct Row {
    std::string name;
    bool nullName;
  } rows[] = {{dir.Path() + "/missing.avi", false}, {damaged, false}, {empty, false}, {"", false}, {"", true},
              {dir.Path(), false}};
  for (const Row& r : rows) {
    videotest::Step = 1;
    WindowInput.FrontEndInputOff = 0;
    PostMessageA(window, WM_USER + 7, 0, 0);  // must still be waiting afterwards
    const DWORD start = videotest::Now;
    EXPECT_EQ(theVideoPlayer.PlayFile(r.nullName ? nullptr : r.name.c_str()), 0) << r.name;
    EXPECT_LT(videotest::Now - start, 20u) << r.name;
    EXPECT_EQ(theVideoPlayer.Playing, 0);
    EXPECT_EQ(WindowInput.FrontEndInputOff, 0);
    MSG m;
    ASSERT_TRUE(PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE)) << r.name;
    EXPECT_EQ(m.message, static_cast<UINT>(WM_USER + 7));
  }
  // Without a window nothing plays either.
  theVideoPlayer.SetWindow(nullptr);
  EXPECT_EQ(theVideoPlayer.PlayFile(SamplePath().c_str()), 0);
  // After all the refusals a good file plays normally.
  theVideoPlayer.SetWindow(window);
  videotest::Step = 4;
  EXPECT_EQ(theVideoPlayer.PlayFile(SamplePath().c_str()), 1);
  EXPECT_GE(theVideoPlayer.FramesShown, 20);
}

TEST_F(VideoTest, SecondFullWindowVideoDuringPlaybackIsRefused) {
  videotest::Step = 2;
  const DWORD start = videotest::Now;
  std::int32_t nested = -1;
  At(start, 200, [&] { nested = theVideoPlayer.PlayFile(SamplePath().c_str()); });
  EXPECT_EQ(theVideoPlayer.PlayFile(SamplePath().c_str()), 1);
  EXPECT_EQ(nested, 0);
  EXPECT_GT(videotest::Now - start, 900u);  // the first one went on to its end
}

TEST_F(VideoTest, StopEndsTheFullWindowVideoAndDoesNothingWhenIdle) {
  theVideoPlayer.Stop();
  EXPECT_EQ(theVideoPlayer.Playing, 0);
  videotest::Step = 2;
  const DWORD start = videotest::Now;
  At(start, 300, [] { theVideoPlayer.Stop(); });
  EXPECT_EQ(theVideoPlayer.PlayFile(SamplePath().c_str()), 1);
  EXPECT_LT(videotest::Now - start, 400u);
}
