// Full-window video in the game window: started by PlayFile, which returns at
// once; kept going by the main loop (message pump and presents); shown over
// the window's picture; ended at the stream's end (seen by the once-a-second
// timer), by Enter or Space (which the window then does not see), by Stop or
// by the window's destruction; refused
// at once, leaving the window as it was, for files it cannot play.
#include "VideoTestSupport.h"

#include "graphics/video/CKAVVideo.h"
#include "graphics/video/VideoGraph.h"
#include "platform/media/MediaWriter.h"

#include <vector>

using videotest::VideoTest;

namespace {

class FullWindowVideo : public VideoTest {
 protected:
  FullWindowVideo() { deviceOnWindow = true; }

  // One pass of the game's main loop: every waiting message handled, then a
  // frame presented (its picture is grey, so the video's can be told apart).
  void Frame() {
    MSG m;
    while (PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&m);
    IDirect3DDevice9* dev = GraphicsDevice.Device;
    dev->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF808080u, 1.0f, 0);
    dev->Present(nullptr, nullptr, nullptr, nullptr);
  }
  // Runs the main loop for ms on the fake clock, 20 ms per frame.
  void RunFor(DWORD ms) {
    const DWORD end = videotest::Now + ms;
    while (static_cast<LONG>(end - videotest::Now) > 0) {
      Frame();
      videotest::Now += 20;
    }
  }
  // Runs the main loop until the video has stopped (at most limitMs); the time it took.
  DWORD RunUntilStopped(DWORD limitMs) {
    const DWORD start = videotest::Now;
    while (theVideoPlayer.Playing && videotest::Now - start < limitMs) {
      Frame();
      videotest::Now += 20;
    }
    return videotest::Now - start;
  }
  // The frame number in the picture over the window (-1 when none is shown).
  int FrameOverWindow() {
    const plat::ChildPictureSource* source = plat::ChildPictureFor(plat::GetSDLWindow(window));
    plat::ChildPicture pic;
    if (!source || !(*source)(&pic)) return -1;
    return plat::media::ReadTestVideoFrameNumber(static_cast<const std::uint8_t*>(pic.pixels), pic.pitch, pic.width, pic.height);
  }
  bool WindowHasItsOwnProcedure() {
    return GetWindowLongPtrA(window, GWLP_WNDPROC) == reinterpret_cast<LONG_PTR>(&videotest::TestWndProc);
  }
};

TEST_F(FullWindowVideo, StartsAtOncePlaysOnTheMainLoopAndEndsAtTheTimerAfterTheStream) {
  const DWORD start = videotest::Now;
  ASSERT_EQ(theVideoPlayer.PlayFile(SamplePath().c_str()), 1);
  EXPECT_EQ(videotest::Now, start) << "PlayFile does not wait for the video";
  EXPECT_EQ(theVideoPlayer.Playing, 1);
  EXPECT_EQ(theVideoPlayer.FileName, SamplePath());
  EXPECT_EQ(GetWindowLongPtrA(window, GWLP_WNDPROC), reinterpret_cast<LONG_PTR>(&VideoWndProc));
  // Paused on the first frame, then on the clock: 25 frames a second.
  EXPECT_EQ(FrameOverWindow(), 0);
  RunFor(500);
  EXPECT_NEAR(FrameOverWindow(), 12, 1);
  const int shownBefore = plat::gfx::ChildPicturesShown(GraphicsDevice.Device);
  EXPECT_GE(shownBefore, 24) << "every present shows the video over the window";
  RunFor(440);
  EXPECT_EQ(FrameOverWindow(), 23);
  ASSERT_NE(theVideoPlayer.Graph, nullptr);
  EXPECT_GE(theVideoPlayer.Graph->FramesShown(), 24);
  // The end of the stream is seen by the timer, once a second.
  const DWORD untilStopped = RunUntilStopped(3000);
  EXPECT_LE(videotest::Now - start, 2100u);
  EXPECT_LT(untilStopped, 1200u);
  EXPECT_EQ(theVideoPlayer.Playing, 0);
  EXPECT_EQ(theVideoPlayer.Graph, nullptr);
  EXPECT_TRUE(WindowHasItsOwnProcedure());
  EXPECT_EQ(FrameOverWindow(), -1) << "the picture goes with the video";
  const int shown = plat::gfx::ChildPicturesShown(GraphicsDevice.Device);
  Frame();
  EXPECT_EQ(plat::gfx::ChildPicturesShown(GraphicsDevice.Device), shown);
  // The timer went with it: the window's own procedure sees no timer message.
  RunFor(2500);
  EXPECT_EQ(videotest::Timers, 0);
  EXPECT_EQ(videotest::KeyDowns, 0);
}

TEST_F(FullWindowVideo, EnterSpaceOrEscapeEndsTheVideoWithoutReachingTheWindowOtherKeysReachIt) {
  struct Row {
    int key;
    bool ends;
  } rows[] = {{VK_SPACE, true}, {VK_RETURN, true}, {VK_ESCAPE, true}, {'A', false}, {VK_LEFT, false}};
  for (const Row& r : rows) {
    videotest::KeyDowns = 0;
    ASSERT_EQ(theVideoPlayer.PlayFile(SamplePath().c_str()), 1) << r.key;
    RunFor(300);
    PostMessageA(window, WM_KEYDOWN, static_cast<WPARAM>(r.key), 0);
    Frame();
    EXPECT_EQ(theVideoPlayer.Playing, r.ends ? 0 : 1) << r.key;
    EXPECT_EQ(WindowHasItsOwnProcedure(), r.ends) << r.key;
    EXPECT_EQ(videotest::KeyDowns, r.ends ? 0 : 1) << "only a key that does not end the video reaches the window: "
                                                   << r.key;
    theVideoPlayer.Stop();
    EXPECT_TRUE(WindowHasItsOwnProcedure());
  }
}

TEST_F(FullWindowVideo, OtherTimersAndMessagesGoToTheWindowsOwnProcedure) {
  ASSERT_EQ(theVideoPlayer.PlayFile(SamplePath().c_str()), 1);
  SetTimer(window, 7, 100, nullptr);
  PostMessageA(window, WM_KEYUP, VK_SPACE, 0);
  RunFor(250);
  EXPECT_EQ(videotest::KeyUps, 1);
  EXPECT_EQ(videotest::Timers, 2) << "timer 7 twice; the video's own timer is not passed on";
  EXPECT_EQ(theVideoPlayer.Playing, 1);
  KillTimer(window, 7);
  theVideoPlayer.Stop();
}

TEST_F(FullWindowVideo, TheWindowsDestructionEndsTheVideo) {
  HWND other = CreateWindowExA(0, "VideoTestWindow", "other", 0, 0, 0, 32, 24, nullptr, nullptr, nullptr, nullptr);
  ASSERT_NE(other, nullptr);
  theVideoPlayer.SetWindow(other);
  ASSERT_EQ(theVideoPlayer.PlayFile(SamplePath().c_str()), 1);
  RunFor(100);
  DestroyWindow(other);
  EXPECT_EQ(theVideoPlayer.Playing, 0);
  EXPECT_EQ(theVideoPlayer.Graph, nullptr);
  RunFor(1100);  // no timer of the gone window, nothing shown anywhere
  EXPECT_EQ(videotest::Timers, 0);
  // A window that is gone is refused from then on.
  EXPECT_EQ(theVideoPlayer.PlayFile(SamplePath().c_str()), 0);
}

TEST_F(FullWindowVideo, RefusalsAndFailuresLeaveTheWindowAsItWas) {
  testsupport::TempDir dir;
  const std::string damaged = dir.Write("damaged.avi", std::string("RIFF\x10\0\0\0AVI LIST", 16) + std::string(500, 'Z'));
  const std::string empty = dir.Write("empty.wmv", "");
  struct Row {
    std::string name;
    bool nullName;
  } rows[] = {{dir.Path() + "/missing.avi", false}, {damaged, false}, {empty, false}, {"", false}, {"", true},
              {dir.Path(), false}};
  for (const Row& r : rows) {
    PostMessageA(window, WM_USER + 7, 0, 0);  // must still be waiting afterwards
    const DWORD start = videotest::Now;
    EXPECT_EQ(theVideoPlayer.PlayFile(r.nullName ? nullptr : r.name.c_str()), 0) << r.name;
    EXPECT_EQ(videotest::Now, start) << r.name;
    EXPECT_EQ(theVideoPlayer.Playing, 0);
    EXPECT_EQ(theVideoPlayer.Graph, nullptr);
    EXPECT_TRUE(WindowHasItsOwnProcedure()) << r.name;
    EXPECT_EQ(plat::ChildPictureFor(plat::GetSDLWindow(window)), nullptr);
    MSG m;
    ASSERT_TRUE(PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE)) << r.name;
    EXPECT_EQ(m.message, static_cast<UINT>(WM_USER + 7));
  }
  // No timer was left behind.
  RunFor(2100);
  EXPECT_EQ(videotest::Timers, 0);
  // Without a window nothing plays either.
  theVideoPlayer.SetWindow(nullptr);
  EXPECT_EQ(theVideoPlayer.PlayFile(SamplePath().c_str()), 0);
  // After all the refusals a good file plays and Enter ends it; the next
  // Enter reaches the window once (no procedure calling itself).
  theVideoPlayer.SetWindow(window);
  ASSERT_EQ(theVideoPlayer.PlayFile(SamplePath().c_str()), 1);
  RunFor(200);
  PostMessageA(window, WM_KEYDOWN, VK_RETURN, 0);
  Frame();
  EXPECT_EQ(theVideoPlayer.Playing, 0);
  EXPECT_EQ(videotest::KeyDowns, 0);
  EXPECT_TRUE(WindowHasItsOwnProcedure());
  PostMessageA(window, WM_KEYDOWN, VK_RETURN, 0);
  Frame();
  EXPECT_EQ(videotest::KeyDowns, 1);
}

TEST_F(FullWindowVideo, SecondVideoDuringPlaybackIsRefusedAndTheFirstGoesOn) {
  ASSERT_EQ(theVideoPlayer.PlayFile(SamplePath().c_str()), 1);
  const video::VideoGraph* first = theVideoPlayer.Graph.get();
  RunFor(200);
  EXPECT_EQ(theVideoPlayer.PlayFile(SamplePath().c_str()), 0);
  EXPECT_EQ(theVideoPlayer.Playing, 1);
  EXPECT_EQ(theVideoPlayer.Graph.get(), first);
  RunFor(300);
  EXPECT_NEAR(FrameOverWindow(), 12, 1);
  EXPECT_LT(RunUntilStopped(3000), 2000u);
  EXPECT_TRUE(WindowHasItsOwnProcedure());
}

TEST_F(FullWindowVideo, StopEndsTheVideoAndDoesNothingWhenIdle) {
  theVideoPlayer.Stop();
  EXPECT_EQ(theVideoPlayer.Playing, 0);
  EXPECT_TRUE(WindowHasItsOwnProcedure());
  ASSERT_EQ(theVideoPlayer.PlayFile(SamplePath().c_str()), 1);
  RunFor(300);
  theVideoPlayer.Stop();
  EXPECT_EQ(theVideoPlayer.Playing, 0);
  EXPECT_TRUE(WindowHasItsOwnProcedure());
  EXPECT_EQ(FrameOverWindow(), -1);
  theVideoPlayer.Stop();
  // It plays again from the start.
  ASSERT_EQ(theVideoPlayer.PlayFile(SamplePath().c_str()), 1);
  EXPECT_EQ(FrameOverWindow(), 0);
  theVideoPlayer.Stop();
}

}  // namespace
