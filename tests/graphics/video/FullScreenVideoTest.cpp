// The engine's blocking full-screen video: the PlayVideos switch, the WMV
// name, the end by itself, by a key pressed and released while it plays, a
// lost device or a quit request, and the picture's place on normal and 16:9
// displays.
#include "VideoTestSupport.h"

#include "graphics/video/CKAVVideo.h"
#include "graphics/video/VideoStream.h"
#include "platform/media/MediaWriter.h"

#include <vector>

using videotest::VideoTest;

namespace {

void At(DWORD start, DWORD ms, std::function<void()> f) {
  videotest::OnTick = [start, ms, f, done = false](DWORD now) mutable {
    if (!done && now - start >= ms) {
      done = true;
      f();
    }
  };
}

class FullScreenVideo : public VideoTest {
 protected:
  static void SetUpTestSuite() {
    VideoTest::SetUpTestSuite();
    std::string error;
    ASSERT_TRUE(plat::media::WriteTestVideo(Folder() + "/intro.wmv", 1.0, 64, 48, 25, 0.0, &error)) << error;
  }
  // The name the engine passes: the file on disk is intro.wmv.
  static std::string AviName() { return Folder() + "/intro.avi"; }
};

}  // namespace

TEST_F(FullScreenVideo, SwitchedOffVideosReturnFalseWithoutDrawing) {
  ConfigSettings.PlayVideos = 0;
  GraphicsDevice.Device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFFFF0000u, 1.0f, 0);
  EXPECT_FALSE(PlayFullScreenVideo(AviName().c_str(), false));
  EXPECT_EQ(Pixel(10, 10) & 0xFFFFFFu, 0xFF0000u);
}

TEST_F(FullScreenVideo, PlaysTheWmvOfTheGivenNameToItsEnd) {
  videotest::Step = 2;
  const DWORD start = videotest::Now;
  std::uint8_t inputOffDuring = 0;
  At(start, 500, [&] { inputOffDuring = WindowInput.FrontEndInputOff; });
  EXPECT_TRUE(PlayFullScreenVideo(AviName().c_str(), false));
  EXPECT_NEAR(static_cast<double>(videotest::Now - start), 1000.0, 80.0);
  EXPECT_EQ(inputOffDuring, 1);
  EXPECT_EQ(WindowInput.FrontEndInputOff, 0);
  std::vector<std::uint8_t> px(64 * 48 * 4);
  ASSERT_TRUE(plat::gfx::ReadRenderTarget(GraphicsDevice.Device, 0, 0, 64, 48, px.data()));
  EXPECT_EQ(plat::media::ReadTestVideoFrameNumber(px.data(), 64 * 4, 64, 48), 24);
  // Only the WMV is looked for: sample.avi exists, sample.wmv does not.
  EXPECT_FALSE(PlayFullScreenVideo(SamplePath().c_str(), false));
}

// A key ends the video when it goes down and comes up while the video
// plays: the release of a key held from before (the one that started the
// video) does not, nor does the repeat of such a key.
TEST_F(FullScreenVideo, EndsEarlyOnKeyPressAndReleaseDeviceLossOrQuit) {
  struct Row {
    const char* what;
    bool expected;
    bool early;
  } rows[] = {{"key", false, true},
              {"release of a key held from before", true, false},
              {"repeat and release of a key held from before", true, false},
              {"lost", false, true},
              {"quit", true, true}};
  for (const Row& r : rows) {
    videotest::Step = 2;
    const std::string what = r.what;
    const DWORD start = videotest::Now;
    At(start, 300, [&] {
      if (what == "key") {
        PostMessageA(window, WM_KEYDOWN, 'X', 0);
        PostMessageA(window, WM_KEYUP, 'X', 0);
      } else if (what == "release of a key held from before") {
        PostMessageA(window, WM_KEYUP, VK_RETURN, 0);
      } else if (what == "repeat and release of a key held from before") {
        PostMessageA(window, WM_KEYDOWN, VK_RETURN, LPARAM(1) << 30);
        PostMessageA(window, WM_KEYUP, VK_RETURN, 0);
      } else if (what == "lost") {
        plat::gfx::ForceCooperativeLevel(D3DERR_DEVICELOST);
      } else {
        WindowInput.QuitRequested = 1;
      }
    });
    EXPECT_EQ(PlayFullScreenVideo(AviName().c_str(), false), r.expected) << what;
    if (r.early) {
      EXPECT_LT(videotest::Now - start, 450u) << what;
    } else {
      EXPECT_GT(videotest::Now - start, 900u) << what << ": played to its end";
    }
    EXPECT_EQ(WindowInput.FrontEndInputOff, 0) << what;
    plat::gfx::ForceCooperativeLevel(D3D_OK);
    WindowInput.QuitRequested = 0;
  }
}

TEST_F(FullScreenVideo, DamagedOrMissingFilesFail) {
  testsupport::TempDir dir;
  dir.Write("bad.wmv", std::string(2000, '\x30'));
  for (const std::string& n : {dir.Path() + "/bad.avi", dir.Path() + "/none.avi"}) {
    videotest::Step = 1;
    const DWORD start = videotest::Now;
    EXPECT_FALSE(PlayFullScreenVideo(n.c_str(), false)) << n;
    EXPECT_LT(videotest::Now - start, 20u);
    EXPECT_EQ(WindowInput.FrontEndInputOff, 0);
  }
}

TEST(VideoQuadLayout, PictureAndTextureRangeOnNormalAndWideDisplays) {
  struct Row {
    int videoW, videoH;
    UINT texW, texH;
    bool wide, crop;
    video::VideoQuad want;
  } rows[] = {
      {640, 480, 1024, 512, false, false, {0, 0, 800, 600, 0, 0, 0.625f, 0.9375f}},
      {640, 480, 640, 480, false, true, {0, 0, 800, 600, 0, 0, 1, 1}},
      {640, 480, 1024, 512, true, true, {0, 0, 800, 600, 0, 0.1171875f, 0.625f, 0.8203125f}},
      {640, 480, 1024, 512, true, false, {100, 0, 700, 600, 0, 0, 0.625f, 0.9375f}},
  };
  for (const Row& r : rows) {
    const video::VideoQuad q = video::FullScreenVideoQuad(r.videoW, r.videoH, r.texW, r.texH, 800, 600, r.wide, r.crop);
    EXPECT_FLOAT_EQ(q.x0, r.want.x0);
    EXPECT_FLOAT_EQ(q.y0, r.want.y0);
    EXPECT_FLOAT_EQ(q.x1, r.want.x1);
    EXPECT_FLOAT_EQ(q.y1, r.want.y1);
    EXPECT_FLOAT_EQ(q.u0, r.want.u0);
    EXPECT_FLOAT_EQ(q.v0, r.want.v0);
    EXPECT_FLOAT_EQ(q.u1, r.want.u1);
    EXPECT_FLOAT_EQ(q.v1, r.want.v1);
  }
}
